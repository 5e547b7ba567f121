#include "platform/upnp/Soap.h"

#include "platform/upnp/XmlLimits.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <cstring>

namespace upnp {

namespace {

const QString kEnvelopeNs = QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/");

// Character data as XML reads it: the five predefined entities and character
// references decoded, line ends normalised. False for any other markup
// ("<", an unknown or unterminated entity), which the full reader then handles.
bool unescapeText(QByteArrayView raw, QString& out)
{
    if (raw.contains('<'))
        return false;
    // Without a carriage return, a plain run ends only at the next "&".
    const bool returns = raw.contains('\r');
    QByteArray plain;
    plain.resize(raw.size());
    char* to = plain.data();
    const char* from = raw.data();
    const char* const end = from + raw.size();
    while (from < end) {
        // Plain runs are copied whole; only "&" and "\r" need a look.
        const char* stop = from;
        if (!returns) {
            stop = static_cast<const char*>(std::memchr(from, '&', size_t(end - from)));
            if (!stop)
                stop = end;
        } else {
            while (stop < end && *stop != '&' && *stop != '\r')
                ++stop;
        }
        std::memcpy(to, from, size_t(stop - from));
        to += stop - from;
        from = stop;
        if (from == end)
            break;
        if (*from == '\r') {
            *to++ = '\n';
            from += from + 1 < end && from[1] == '\n' ? 2 : 1;
            continue;
        }
        const char* semicolon = static_cast<const char*>(std::memchr(from, ';', size_t(std::min<qsizetype>(end - from, 13))));
        if (!semicolon)
            return false;
        const QByteArrayView name(from + 1, semicolon - from - 1);
        if (name == "lt")
            *to++ = '<';
        else if (name == "gt")
            *to++ = '>';
        else if (name == "amp")
            *to++ = '&';
        else if (name == "quot")
            *to++ = '"';
        else if (name == "apos")
            *to++ = '\'';
        else if (name.startsWith('#')) {
            bool ok = false;
            const uint code = name.startsWith("#x") ? name.sliced(2).toByteArray().toUInt(&ok, 16) : name.sliced(1).toByteArray().toUInt(&ok, 10);
            if (!ok || code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                return false;
            // A reference is never shorter than the UTF-8 it stands for ("&#xFFFF;" is 8 bytes, 3 in UTF-8).
            const char32_t ch = code;
            const QByteArray utf8 = QString::fromUcs4(&ch, 1).toUtf8();
            std::memcpy(to, utf8.constData(), size_t(utf8.size()));
            to += utf8.size();
        } else {
            return false;
        }
        from = semicolon + 1;
    }
    out = QString::fromUtf8(plain.constData(), to - plain.constData());
    return true;
}

// The body without the text of its one <Result> argument, which comes back
// decoded in `result`; false when the body is not of that simple shape.
bool cutResult(const QByteArray& body, QByteArray& reduced, QString& result)
{
    if (body.startsWith("<?xml")) {
        const QByteArray declaration = body.left(body.indexOf("?>")).toLower();
        if (declaration.contains("encoding") && !declaration.contains("utf-8"))
            return false;
    }
    const qsizetype open = body.indexOf("<Result>");
    if (open < 0)
        return false;
    const qsizetype start = open + 8;
    const qsizetype close = body.indexOf("</Result>", start);
    if (close < 0 || body.indexOf("<Result>", close) >= 0)
        return false;
    if (!unescapeText(QByteArrayView(body).sliced(start, close - start), result))
        return false;
    reduced = body.left(start) + body.mid(close);
    return true;
}

} // namespace

namespace {

// Names and namespace names written as they are: letters, digits and a few
// marks, nothing that needs escaping.
bool plainName(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (!((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == ':' || u == '.'
              || u == '-' || u == '_' || u == '/'))
            return false;
    }
    return !text.isEmpty();
}

// Argument text with no character that QXmlStreamWriter treats apart
// beyond "<", ">", "&" and '"': no control character, none outside the BMP.
bool plainText(QStringView text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0xD800 && u <= 0xDFFF) || u >= 0xFFFE)
            return false;
    }
    return true;
}

} // namespace

QByteArray soapRequestByWriter(const QString& serviceType, const QString& action, const ActionArguments& arguments)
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

QByteArray soapRequest(const QString& serviceType, const QString& action, const ActionArguments& arguments)
{
    // The usual request is put together directly, byte for byte as the
    // stream writer writes it (which is slow for so little); anything out
    // of the ordinary is left to the writer.
    bool plain = plainName(serviceType) && plainName(action) && !serviceType.startsWith(kEnvelopeNs);
    for (const auto& [name, value] : arguments)
        plain = plain && plainName(name) && !name.contains(QLatin1Char(':')) && plainText(value);
    if (!plain)
        return soapRequestByWriter(serviceType, action, arguments);
    QByteArray body;
    body.reserve(512);
    body += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
            "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body xmlns:u=\"";
    body += serviceType.toLatin1() + "\"><u:" + action.toLatin1();
    if (arguments.isEmpty()) {
        body += "/></s:Body></s:Envelope>\n";
        return body;
    }
    body += '>';
    for (const auto& [name, value] : arguments) {
        const QByteArray tag = name.toLatin1();
        body += '<' + tag + '>';
        body += value.toHtmlEscaped().toUtf8(); // <, >, & and ", as the writer escapes text
        body += "</" + tag + '>';
    }
    body += "</u:" + action.toLatin1() + "></s:Body></s:Envelope>\n";
    return body;
}

namespace {

SoapResponse parseEnvelope(const QByteArray& body, const QString& action)
{
    SoapResponse response;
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

} // namespace

SoapResponse parseSoapResponse(const QByteArray& body, const QString& action)
{
    if (body.size() > kMaxXmlBytes) {
        SoapResponse response;
        response.errorDescription = QStringLiteral("response too large");
        return response;
    }
    // A page's Result is one long escaped text; the stream reader is slow on
    // its many entities, so it is decoded apart and the rest read as usual.
    QByteArray reduced;
    QString result;
    if (cutResult(body, reduced, result)) {
        SoapResponse response = parseEnvelope(reduced, action);
        if (response.ok && response.arguments.contains(QStringLiteral("Result"))) {
            response.arguments.insert(QStringLiteral("Result"), result);
            return response;
        }
    }
    return parseEnvelope(body, action);
}

} // namespace upnp
