/*
 * Turns the XML body of a device event into name and value pairs, and reads the headers that
 * answer a subscription. The event is walked by element depth: root 1, property 2, variable 3. A
 * value that is itself an escaped document gets a second reader, which appends to the same list,
 * so order is kept.
 */
#include "platform/upnp/Gena.h"

#include "platform/upnp/XmlLimits.h"

#include <QXmlStreamReader>

namespace upnp {

namespace {

const QString kEventNs = QStringLiteral("urn:schemas-upnp-org:event-1-0");

bool readLastChange(const QString& text, StateVariables& variables)
{
    QXmlStreamReader reader(text);
    int depth = 0;
    while (readLimited(reader, depth)) {
        // <Event><InstanceID val="0"><TransportState val="PLAYING"/>...
        if (reader.isStartElement() && depth == 3)
            variables.append({reader.name().toString(), reader.attributes().value(QLatin1String("val")).toString()});
    }
    // Pairs read before an error stay in the list; the caller then gives up the whole event.
    return !reader.hasError();
}

} // namespace

std::optional<StateVariables> parseEventBody(const QByteArray& body)
{
    if (body.size() > kMaxXmlBytes)
        return std::nullopt;
    QXmlStreamReader reader(body);
    int depth = 0;
    StateVariables variables;
    QString name;
    QString value;
    bool sawRoot = false;
    while (readLimited(reader, depth)) {
        if (reader.isStartElement()) {
            if (depth == 1) {
                if (reader.name() != QLatin1String("propertyset") || reader.namespaceUri() != kEventNs)
                    return std::nullopt;
                sawRoot = true;
            } else if (depth == 3) {
                name = reader.name().toString();
                value.clear();
            }
        } else if (reader.isCharacters() && depth == 3) {
            // The reader may hand over one text in several pieces, so they are joined.
            value += reader.text();
        } else if (reader.isEndElement() && depth == 2 && !name.isEmpty()) {
            // The variable's end tag is seen with depth already back at 2.
            if (name == QLatin1String("LastChange")) {
                if (!readLastChange(value, variables))
                    return std::nullopt;
            } else {
                variables.append({name, value});
            }
            name.clear();
        }
    }
    // A property set without properties gives an empty list, not nothing.
    if (reader.hasError() || !sawRoot)
        return std::nullopt;
    return variables;
}

SubscribeAnswer parseSubscribeAnswer(const QByteArray& sidHeader, const QByteArray& timeoutHeader, int fallback)
{
    SubscribeAnswer answer;
    answer.sid = QString::fromUtf8(sidHeader);
    answer.seconds = fallback;
    const QByteArray lower = timeoutHeader.trimmed().toLower();
    if (lower.startsWith("second-")) {
        bool ok = false;
        // "second-1800" leaves "1800" after its seven-character prefix; text that is no int clears
        // ok and the fallback stands.
        const int seconds = lower.mid(7).toInt(&ok);
        if (ok && seconds > 0)
            answer.seconds = seconds;
    }
    return answer;
}

} // namespace upnp
