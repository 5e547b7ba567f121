/*
 * Turns the XML a UPnP device serves about itself into a DeviceInfo tree. A streaming reader first
 * copies the wanted text, as written, into raw structs. Addresses are resolved and checked only
 * once the whole document is read, because URLBase may stand after the device that needs it. The
 * reading helpers are entered on an element's start tag and, in well-formed input, leave the
 * reader on its end tag; one shared depth counter tells them which end tag that is. Full lists
 * drop further entries rather than fail the document.
 */
#include "platform/upnp/DeviceDescription.h"

#include "platform/upnp/XmlLimits.h"

#include <QXmlStreamReader>

namespace upnp {

namespace {

struct RawService {
    QString type, id, control, event, scpd;
};

struct RawDevice {
    QString udn, type, name;
    QStringList icons; // in document order, at most 16
    QList<RawService> services;
    QList<RawDevice> embedded;
};

class Reader {
public:
    explicit Reader(const QByteArray& xml) : m_reader(xml) {}

    // The root element is at depth 1, so the URLBase and device that count are its children at
    // depth 2. After a false from a helper, error() gives the stream reader's own message unless
    // fail() has recorded one.
    bool read(RawDevice& root, QString& urlBase)
    {
        bool sawRoot = false;
        while (next()) {
            if (!m_reader.isStartElement())
                continue;
            const auto name = m_reader.name();
            if (!sawRoot) {
                if (name != QLatin1String("root"))
                    return fail(QStringLiteral("not a device description"));
                sawRoot = true;
                continue;
            }
            if (name == QLatin1String("URLBase") && m_depth == 2)
                urlBase = text();
            else if (name == QLatin1String("device") && m_depth == 2) {
                if (!readDevice(root))
                    return false;
            } else if (!skip())
                return false;
        }
        if (m_reader.hasError())
            return fail(m_reader.errorString());
        return sawRoot;
    }

    QString error() const { return m_error.isEmpty() ? m_reader.errorString() : m_error; }

private:
    bool next() { return readLimited(m_reader, m_depth); }

    // Keeps the first reason given, and returns false so that a caller can pass the failure on in
    // one statement.
    bool fail(const QString& why)
    {
        if (m_error.isEmpty())
            m_error = why;
        return false;
    }

    // Text of the current element; child elements are skipped.
    QString text()
    {
        // An end tag lowers the depth before it is compared: for an element at depth 3 its own end
        // tag gives 2, while a child's gives 3 and reading goes on.
        const int depth = m_depth;
        // The stream reader may deliver one text in several pieces, around a CDATA section for
        // instance, so they are joined first and trimmed once.
        QString value;
        while (next()) {
            if (m_reader.isCharacters())
                value += m_reader.text();
            else if (m_reader.isEndElement() && m_depth < depth)
                break;
        }
        return value.trimmed();
    }

    // Consumes an unwanted element with all it holds; otherwise the caller would take its
    // descendants for elements of its own.
    bool skip()
    {
        const int depth = m_depth;
        while (next())
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
        return !m_reader.hasError();
    }

    bool readDevice(RawDevice& device)
    {
        // The three list elements get no helper: their start tags are passed over and their
        // entries turn up in this same loop. With the device at depth 2, the end of iconList gives
        // 2, which is not below 2, so the loop goes on; the device's own end tag gives 1 and ends
        // it.
        const int depth = m_depth;
        while (next()) {
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
            if (!m_reader.isStartElement())
                continue;
            // A view into the reader's current token, so it must not be used once text(), skip()
            // or another helper has moved the reader on.
            const auto name = m_reader.name();
            if (name == QLatin1String("UDN"))
                device.udn = text();
            else if (name == QLatin1String("deviceType"))
                device.type = text();
            else if (name == QLatin1String("friendlyName"))
                device.name = text();
            else if (name == QLatin1String("iconList") || name == QLatin1String("serviceList")
                     || name == QLatin1String("deviceList"))
                continue; // read their children here
            else if (name == QLatin1String("icon")) {
                if (!readIcon(device))
                    return false;
            } else if (name == QLatin1String("service")) {
                RawService service;
                if (!readService(service))
                    return false;
                // A service past the 64th is still read to its end tag, which keeps the reader in
                // step; it is just not stored.
                if (device.services.size() < 64)
                    device.services.append(service);
            } else if (name == QLatin1String("device")) {
                // The inner call notes its own, greater depth, so the embedded device's end tag
                // ends that call and not this one.
                RawDevice embedded;
                if (!readDevice(embedded))
                    return false;
                if (device.embedded.size() < 32)
                    device.embedded.append(embedded);
            } else if (!skip())
                return false;
        }
        // The input ended or failed before the device's end tag, so a device cut off halfway is
        // not accepted.
        return false;
    }

    bool readIcon(RawDevice& device)
    {
        const int depth = m_depth;
        while (next()) {
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
            if (m_reader.isStartElement()) {
                if (m_reader.name() == QLatin1String("url")) {
                    const QString url = text();
                    if (device.icons.size() < 16)
                        device.icons.append(url);
                } else if (!skip())
                    return false;
            }
        }
        return false;
    }

    bool readService(RawService& service)
    {
        const int depth = m_depth;
        while (next()) {
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
            if (!m_reader.isStartElement())
                continue;
            const auto name = m_reader.name();
            if (name == QLatin1String("serviceType"))
                service.type = text();
            else if (name == QLatin1String("serviceId"))
                service.id = text();
            else if (name == QLatin1String("controlURL"))
                service.control = text();
            else if (name == QLatin1String("eventSubURL"))
                service.event = text();
            else if (name == QLatin1String("SCPDURL"))
                service.scpd = text();
            else if (!skip())
                return false;
        }
        return false;
    }

    QXmlStreamReader m_reader;
    int m_depth = 0;
    QString m_error;
};

QUrl resolveOnHost(const QUrl& base, const QString& address, const QUrl& descriptionUrl)
{
    // Resolving an empty address would give the base itself, and a missing controlURL would then
    // look like a real one.
    if (address.isEmpty())
        return {};
    // The result is checked, not the text, since an absolute address replaces the base altogether.
    // The check is against the description's address, whichever base was used.
    const QUrl resolved = base.resolved(QUrl(address));
    return isSameHostHttp(resolved, descriptionUrl) ? resolved : QUrl();
}

DeviceInfo convert(const RawDevice& raw, const QUrl& base, const QUrl& descriptionUrl)
{
    DeviceInfo device;
    // The UDN "uuid:abc" gives "abc"; one without the prefix is taken whole.
    device.uuid = raw.udn.startsWith(QLatin1String("uuid:")) ? raw.udn.mid(5) : raw.udn;
    device.deviceType = raw.type;
    device.friendlyName = raw.name;
    // The first icon on the description's own host: an icon is fetched
    // without asking, so it must not point the program at another host.
    for (const QString& icon : raw.icons) {
        const QUrl url = resolveOnHost(base, icon, descriptionUrl);
        if (!url.isEmpty()) {
            device.iconUrl = url.toString();
            break;
        }
    }
    device.descriptionUrl = descriptionUrl;
    // A service stays in the list even when its addresses are refused; those are then empty, and
    // users must check for that.
    for (const RawService& s : raw.services)
        device.services.append({s.type, s.id, resolveOnHost(base, s.control, descriptionUrl),
                                resolveOnHost(base, s.event, descriptionUrl),
                                resolveOnHost(base, s.scpd, descriptionUrl)});
    for (const RawDevice& e : raw.embedded)
        device.embedded.append(convert(e, base, descriptionUrl));
    return device;
}

} // namespace

// The first match in document order, among this device's own services and not those of embedded
// devices. A prefix that stops before the version matches every version. The pointer is into
// `services` and holds only while that list is unchanged.
const ServiceInfo* DeviceInfo::service(const QString& typePrefix) const
{
    for (const ServiceInfo& s : services)
        if (s.serviceType.startsWith(typePrefix))
            return &s;
    return nullptr;
}

// Only the host is compared: ports may differ, as may http and https.
bool isSameHostHttp(const QUrl& url, const QUrl& reference)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    // Without the test for an empty host, two addresses that both lack one would count as the same
    // host.
    return !url.host().isEmpty() && url.host().compare(reference.host(), Qt::CaseInsensitive) == 0;
}

std::optional<DeviceInfo> parseDeviceDescription(const QByteArray& xml, const QUrl& descriptionUrl, QString* error)
{
    const auto failWith = [&](const QString& why) -> std::optional<DeviceInfo> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    if (xml.size() > kMaxDescriptionBytes)
        return failWith(QStringLiteral("description too large"));
    Reader reader(xml);
    RawDevice raw;
    QString urlBase;
    if (!reader.read(raw, urlBase))
        return failWith(reader.error());
    // Only the root must have a UDN; an embedded device without one is kept, with an empty uuid.
    if (raw.udn.isEmpty())
        return failWith(QStringLiteral("device without UDN"));
    // A URLBase on another host is ignored rather than treated as an error, and relative addresses
    // then start from the description's own address.
    QUrl base = descriptionUrl;
    if (!urlBase.isEmpty() && isSameHostHttp(QUrl(urlBase), descriptionUrl))
        base = QUrl(urlBase);
    return convert(raw, base, descriptionUrl);
}

} // namespace upnp
