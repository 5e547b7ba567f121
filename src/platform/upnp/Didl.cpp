#include "platform/upnp/Didl.h"

#include "platform/upnp/XmlLimits.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace upnp {

namespace {

const QString kDidlNs = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/");
const QString kDcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kUpnpNs = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/upnp/");
const QString kDlnaNs = QStringLiteral("urn:schemas-dlna-org:metadata-1-0/");

bool isSubtitleAttribute(QStringView name)
{
    return name.compare(QLatin1String("subtitleFileUri"), Qt::CaseInsensitive) == 0;
}

MediaResource readResourceAttributes(const QXmlStreamAttributes& attributes)
{
    MediaResource res;
    for (const QXmlStreamAttribute& a : attributes) {
        const QStringView name = a.name();
        const QString value = a.value().toString();
        if (name == QLatin1String("protocolInfo"))
            res.protocolInfo = value;
        else if (name == QLatin1String("duration"))
            res.durationSeconds = parseDuration(value);
        else if (name == QLatin1String("size")) {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            res.size = ok && size >= 0 ? size : -1;
        } else if (name == QLatin1String("resolution"))
            res.resolution = value;
        else if (isSubtitleAttribute(name))
            res.subtitleFileUri = value;
    }
    const QStringList fields = res.protocolInfo.split(QLatin1Char(':'));
    if (fields.size() >= 3)
        res.mimeType = fields[2].trimmed();
    if (fields.size() >= 4) {
        for (const QString& param : fields.mid(3).join(QLatin1Char(':')).split(QLatin1Char(';'))) {
            const qsizetype eq = param.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            const QString key = param.left(eq).trimmed();
            if (key == QLatin1String("DLNA.ORG_PN"))
                res.profileName = param.mid(eq + 1).trimmed();
            else if (key == QLatin1String("DLNA.ORG_CI"))
                res.conversion = param.mid(eq + 1).trimmed();
        }
    }
    return res;
}

class Reader {
public:
    Reader(const QByteArray& xml, int maxObjects) : m_reader(xml), m_maxObjects(maxObjects) {}

    std::optional<QList<MediaObject>> read(QString* error)
    {
        QList<MediaObject> objects;
        bool sawRoot = false;
        while (next()) {
            if (!m_reader.isStartElement())
                continue;
            if (!sawRoot) {
                if (m_reader.name() != QLatin1String("DIDL-Lite") || m_reader.namespaceUri() != kDidlNs)
                    return fail(error, QStringLiteral("not a DIDL-Lite document"));
                sawRoot = true;
                continue;
            }
            const QStringView name = m_reader.name();
            if (m_depth == 2 && m_reader.namespaceUri() == kDidlNs
                && (name == QLatin1String("item") || name == QLatin1String("container"))) {
                if (objects.size() >= m_maxObjects)
                    return fail(error, QStringLiteral("too many objects"));
                MediaObject object;
                if (!readObject(object))
                    break;
                objects.append(std::move(object));
            } else if (!skip())
                break;
        }
        if (m_reader.hasError())
            return fail(error, m_reader.errorString());
        if (!sawRoot)
            return fail(error, QStringLiteral("empty document"));
        return objects;
    }

private:
    bool next() { return readLimited(m_reader, m_depth); }

    std::optional<QList<MediaObject>> fail(QString* error, const QString& why)
    {
        if (error)
            *error = why;
        return std::nullopt;
    }

    bool skip()
    {
        const int depth = m_depth;
        while (next()) {
            copyToken();
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
        }
        return false;
    }

    QString text()
    {
        const int depth = m_depth;
        QString value;
        while (next()) {
            copyToken();
            if (m_reader.isCharacters())
                value += m_reader.text();
            else if (m_reader.isEndElement() && m_depth < depth)
                break;
        }
        return value.trimmed();
    }

    // The object's own document is written while it is read.
    void copyToken()
    {
        if (m_writer && !m_reader.hasError())
            m_writer->writeCurrentToken(m_reader);
    }

    bool readObject(MediaObject& object)
    {
        QString didl;
        QXmlStreamWriter writer(&didl);
        writer.writeStartElement(kDidlNs, QStringLiteral("DIDL-Lite"));
        writer.writeDefaultNamespace(kDidlNs);
        writer.writeNamespace(kDcNs, QStringLiteral("dc"));
        writer.writeNamespace(kUpnpNs, QStringLiteral("upnp"));
        writer.writeNamespace(kDlnaNs, QStringLiteral("dlna"));
        m_writer = &writer;
        copyToken();

        object.isContainer = m_reader.name() == QLatin1String("container");
        const QXmlStreamAttributes attributes = m_reader.attributes();
        object.id = attributes.value(QLatin1String("id")).toString();
        object.parentId = attributes.value(QLatin1String("parentID")).toString();
        const int depth = m_depth;
        bool ended = false;
        while (next()) {
            copyToken();
            if (m_reader.isEndElement() && m_depth < depth) {
                ended = true;
                break;
            }
            if (!m_reader.isStartElement())
                continue;
            if (m_depth != depth + 1) {
                continue;
            }
            const QStringView name = m_reader.name();
            const QStringView ns = m_reader.namespaceUri();
            if (name == QLatin1String("title") && ns == kDcNs)
                object.title = text();
            else if (name == QLatin1String("class") && ns == kUpnpNs)
                object.objectClass = text();
            else if (name == QLatin1String("artist") && ns == kUpnpNs)
                object.artists.append(text());
            else if (name == QLatin1String("album") && ns == kUpnpNs)
                object.album = text();
            else if (name == QLatin1String("albumArtURI") && ns == kUpnpNs)
                object.albumArts.append(text());
            else if (name == QLatin1String("res") && ns == kDidlNs) {
                MediaResource res = readResourceAttributes(m_reader.attributes());
                res.uri = text();
                object.resources.append(res);
            } else if (name == QLatin1String("CaptionInfoEx") || name == QLatin1String("CaptionInfo")) {
                const QString value = text();
                if (object.captionInfo.isEmpty())
                    object.captionInfo = value;
            } else if (name.compare(QLatin1String("subtitlefile"), Qt::CaseInsensitive) == 0)
                object.subtitleFile = text();
            else if (name == QLatin1String("desc") && ns == kDidlNs
                     && m_reader.attributes().value(QLatin1String("id")) == QLatin1String("subtitle"))
                object.subtitleDescriptions.append(text());
            else if (!skip())
                break;
        }
        m_writer = nullptr;
        if (!ended || m_reader.hasError())
            return false;
        writer.writeEndElement();
        object.didl = didl;
        return true;
    }

    QXmlStreamReader m_reader;
    QXmlStreamWriter* m_writer = nullptr;
    int m_depth = 0;
    int m_maxObjects;
};

} // namespace

int parseDuration(const QString& text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 3)
        return -1;
    bool okH = false, okM = false, okS = false;
    const qint64 hours = parts[0].toLongLong(&okH);
    const int minutes = parts[1].toInt(&okM);
    QString secondsText = parts[2];
    const qsizetype fraction = secondsText.indexOf(QLatin1Char('.'));
    if (fraction >= 0)
        secondsText.truncate(fraction);
    const int seconds = secondsText.toInt(&okS);
    if (!okH || !okM || !okS || hours < 0 || hours > 100000 || minutes < 0 || minutes > 59 || seconds < 0
        || seconds > 59)
        return -1;
    return int(hours * 3600 + minutes * 60 + seconds);
}

std::optional<QList<MediaObject>> parseDidl(const QByteArray& xml, QString* error, int maxObjects)
{
    if (xml.size() > kMaxXmlBytes) {
        if (error)
            *error = QStringLiteral("DIDL-Lite document too large");
        return std::nullopt;
    }
    Reader reader(xml, maxObjects);
    return reader.read(error);
}

} // namespace upnp
