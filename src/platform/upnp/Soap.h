#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <optional>

namespace upnp {

using ActionArguments = QList<QPair<QString, QString>>;

// The SOAP envelope of one UPnP action with its in-arguments, in order.
QByteArray soapRequest(const QString& serviceType, const QString& action, const ActionArguments& arguments);
// The same, always written by QXmlStreamWriter (soapRequest writes the usual
// request directly, byte for byte the same).
QByteArray soapRequestByWriter(const QString& serviceType, const QString& action, const ActionArguments& arguments);

// What a SOAP action answered.
struct SoapResponse {
    bool ok = false;           // a well-formed <actionResponse>
    QMap<QString, QString> arguments; // out-arguments by name
    int errorCode = 0;         // UPnPError errorCode of a fault, 0 otherwise
    QString errorDescription;  // of a fault, or why the body could not be read
};

// Reads the body of an action's answer: the out-arguments of
// <u:ACTIONResponse>, or the UPnP error of a fault. Malformed XML, a DTD, an
// entity reference, or a body over the XML limits is an error.
SoapResponse parseSoapResponse(const QByteArray& body, const QString& action);

// The two envelope readers parseSoapResponse goes through, apart (for the
// tests that hold one against the other): a quick one for the plain answers
// devices send (an envelope, a body, the action's answer and its arguments
// as plain text), with nothing for anything else, faults among them, and the
// one built on QXmlStreamReader, which reads all of XML.
std::optional<SoapResponse> parseSoapEnvelopeQuickly(const QByteArray& body, const QString& action);
SoapResponse parseSoapEnvelopeFully(const QByteArray& body, const QString& action);

} // namespace upnp
