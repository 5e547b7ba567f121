#include "platform/upnp/Soap.h"

#include "platform/upnp/XmlLimits.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace upnp {

namespace {
const QString kEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");
}

QByteArray soapRequest(const QString& serviceType, const QString& action, const ActionArguments& arguments)
{
    QByteArray body;
    QXmlStreamWriter writer(&body);
    writer.writeStartDocument();
    writer.writeNamespace(kEnvelopeNs, QStringLiteral("s"));
    writer.writeStartElement(kEnvelopeNs, QStringLiteral("Envelope"));
    writer.writeAttribute(kEnvelopeNs, QStringLiteral("encodingStyle"),
                          QStringLiteral("http://schemas.xmlsoap.org/soap/encoding/"));
    writer.writeStartElement(kEnvelopeNs, QStringLiteral("Body"));
    writer.writeNamespace(serviceType, QStringLiteral("u"));
    writer.writeStartElement(serviceType, action);
    for (const auto& [name, value] : arguments)
        writer.writeTextElement(name, value);
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndElement();
    writer.writeEndDocument();
    return body;
}

SoapResponse parseSoapResponse(const QByteArray& body, const QString& action)
{
    SoapResponse response;
    if (body.size() > kMaxXmlBytes) {
        response.errorDescription = QStringLiteral("response too large");
        return response;
    }
    QXmlStreamReader reader(body);
    int depth = 0;
    int responseDepth = -1;
    bool inFault = false;
    bool sawEnvelope = false;
    bool closed = false;
    QString current;
    QString value;
    const QString responseName = action + QStringLiteral("Response");
    while (readLimited(reader, depth)) {
        if (reader.isStartElement()) {
            if (depth == 1) {
                if (reader.name() != QLatin1String("Envelope") || reader.namespaceUri() != kEnvelopeNs)
                    reader.raiseError(QStringLiteral("not a SOAP envelope"));
                sawEnvelope = true;
            } else if (depth == 3 && reader.name() == responseName) {
                responseDepth = depth;
            } else if (depth == 3 && reader.name() == QLatin1String("Fault")) {
                inFault = true;
            } else if (responseDepth > 0 && depth == responseDepth + 1) {
                current = reader.name().toString();
                value.clear();
            } else if (inFault) {
                current = reader.name().toString();
                value.clear();
            }
        } else if (reader.isCharacters()) {
            if (!current.isEmpty()) {
                value += reader.text();
                if (value.size() > kMaxXmlBytes)
                    reader.raiseError(QStringLiteral("value too large"));
            }
        } else if (reader.isEndElement()) {
            if (responseDepth > 0 && depth == responseDepth && !current.isEmpty()) {
                response.arguments.insert(current, value);
                current.clear();
            } else if (responseDepth > 0 && depth == responseDepth - 1) {
                closed = true;
                responseDepth = -1;
            } else if (inFault && !current.isEmpty()) {
                if (current == QLatin1String("errorCode"))
                    response.errorCode = value.trimmed().toInt();
                else if (current == QLatin1String("errorDescription"))
                    response.errorDescription = value.trimmed();
                current.clear();
            }
        }
    }
    if (reader.hasError() || !sawEnvelope) {
        response.ok = false;
        response.arguments.clear();
        response.errorDescription = reader.hasError() ? reader.errorString() : QStringLiteral("empty response");
        return response;
    }
    if (inFault) {
        if (response.errorDescription.isEmpty())
            response.errorDescription = QStringLiteral("SOAP fault");
        response.arguments.clear();
        return response;
    }
    response.ok = closed;
    if (!closed)
        response.errorDescription = QStringLiteral("no %1 in the response").arg(responseName);
    return response;
}

} // namespace upnp
