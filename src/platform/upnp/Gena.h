#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace upnp {

using StateVariables = QList<QPair<QString, QString>>;

// Reads the body of a GENA event (<e:propertyset> of <e:property> elements)
// into its variables, in order. A "LastChange" variable (AVTransport,
// RenderingControl) is replaced by the variables of its inner <Event>
// document: each child of an <InstanceID> with its "val" attribute. Nothing
// for malformed XML, a DTD or entity reference, or a body over the XML limits.
std::optional<StateVariables> parseEventBody(const QByteArray& body);

// What a device's answer to SUBSCRIBE grants: its SID (empty when the header
// is absent) and the seconds of its TIMEOUT header ("Second-1800"), or
// `fallback` for "Second-infinite", a missing, malformed or non-positive value.
struct SubscribeAnswer {
    QString sid;
    int seconds = 0;
};
SubscribeAnswer parseSubscribeAnswer(const QByteArray& sidHeader, const QByteArray& timeoutHeader, int fallback);

} // namespace upnp
