#include "platform/upnp/Didl.h"

#include "platform/upnp/XmlLimits.h"

#include <QStringTokenizer>
#include <QXmlStreamReader>

#include <algorithm>

namespace upnp {

namespace {

const QString kDidlNs = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/");
const QString kDcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString kUpnpNs = QStringLiteral("urn:schemas-upnp-org:metadata-1-0/upnp/");
const QString kDlnaNs = QStringLiteral("urn:schemas-dlna-org:metadata-1-0/");
const QString kPvNs = QStringLiteral("http://www.pv.com/pvns/");
const QString kSecNs = QStringLiteral("http://www.sec.co.kr/");
// Where a page uses a prefix it never declares, the prefix is read in a
// namespace of this form, so that the object is still read.
const QString kUndeclaredNs = QStringLiteral("urn:undeclared-prefix:");
// A page naming more undeclared prefixes than this is refused.
constexpr int kMaxUndeclaredPrefixes = 32;

struct Prefix {
    QString prefix;
    QString uri;
};

// The prefixes servers use without always declaring them (minidlna's Search
// answers, for one, use pv: and sec: undeclared, though its Browse answers
// declare them).
QList<Prefix> vendorPrefixes()
{
    return {{QStringLiteral("dc"), kDcNs},
            {QStringLiteral("upnp"), kUpnpNs},
            {QStringLiteral("dlna"), kDlnaNs},
            {QStringLiteral("pv"), kPvNs},
            {QStringLiteral("sec"), kSecNs}};
}

bool isNameStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-') || c == QLatin1Char('.');
}

// Whether `text` holds a name with `prefix` ("<prefix:", " prefix:" before
// a name), as an element or attribute of the object would.
bool usesPrefix(QStringView text, QStringView prefix)
{
    const qsizetype length = prefix.size() + 1;
    for (qsizetype at = text.indexOf(prefix); at >= 0; at = text.indexOf(prefix, at + 1)) {
        if (at == 0 || at + length >= text.size() || text[at + prefix.size()] != QLatin1Char(':'))
            continue;
        const QChar before = text[at - 1];
        if ((before == QLatin1Char('<') || before == QLatin1Char('/') || before.isSpace()) && isNameStart(text[at + length]))
            return true;
    }
    return false;
}

// The prefixes of names in `text` (a name start after "<", "</" or white
// space, then "prefix:" and a name start), other than xml and xmlns, in the
// order first seen. Text that only looks like a name adds a prefix nothing
// uses, which is harmless. Nothing when there are too many.
std::optional<QStringList> prefixesIn(QStringView text)
{
    QStringList found;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar before = text[i - 1];
        if (!(before == QLatin1Char('<') || before == QLatin1Char('/') || before.isSpace()) || !isNameStart(text[i]))
            continue;
        qsizetype end = i;
        while (end < text.size() && isNameChar(text[end]))
            ++end;
        if (end + 1 < text.size() && text[end] == QLatin1Char(':') && isNameStart(text[end + 1])) {
            const QStringView prefix = text.sliced(i, end - i);
            if (prefix != QLatin1String("xml") && prefix != QLatin1String("xmlns") && !found.contains(prefix)) {
                if (found.size() >= kMaxUndeclaredPrefixes)
                    return std::nullopt;
                found.append(prefix.toString());
            }
        }
        i = end;
    }
    return found;
}

bool isSubtitleAttribute(QStringView name)
{
    return name.compare(QLatin1String("subtitleFileUri"), Qt::CaseInsensitive) == 0;
}

// The fields of protocolInfo ("protocol:network:mime:additional"): the MIME
// type and the DLNA profile and conversion flag of the additional field.
void readProtocolInfo(MediaResource& res)
{
    const QStringView info(res.protocolInfo);
    qsizetype colons[3];
    qsizetype found = 0;
    for (qsizetype i = 0; i < info.size() && found < 3; ++i)
        if (info[i] == QLatin1Char(':'))
            colons[found++] = i;
    if (found < 2)
        return;
    const qsizetype mimeEnd = found == 3 ? colons[2] : info.size();
    res.mimeType = info.sliced(colons[1] + 1, mimeEnd - colons[1] - 1).trimmed().toString();
    if (found < 3)
        return;
    for (QStringView param : info.sliced(colons[2] + 1).tokenize(QLatin1Char(';'))) {
        const qsizetype eq = param.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QStringView key = param.first(eq).trimmed();
        if (key == QLatin1String("DLNA.ORG_PN"))
            res.profileName = param.sliced(eq + 1).trimmed().toString();
        else if (key == QLatin1String("DLNA.ORG_CI"))
            res.conversion = param.sliced(eq + 1).trimmed().toString();
    }
}

MediaResource readResourceAttributes(const QXmlStreamAttributes& attributes)
{
    MediaResource res;
    for (const QXmlStreamAttribute& a : attributes) {
        const QStringView name = a.name();
        const QStringView value = a.value();
        if (name == QLatin1String("protocolInfo"))
            res.protocolInfo = value.toString();
        else if (name == QLatin1String("duration"))
            res.durationSeconds = parseDuration(value);
        else if (name == QLatin1String("size")) {
            bool ok = false;
            const qint64 size = value.toLongLong(&ok);
            res.size = ok && size >= 0 ? size : -1;
        } else if (name == QLatin1String("resolution"))
            res.resolution = value.toString();
        else if (isSubtitleAttribute(name))
            res.subtitleFileUri = value.toString();
    }
    readProtocolInfo(res);
    return res;
}

class Reader {
public:
    // `assumed`: prefixes read as declared where the document does not
    // declare them itself.
    Reader(const QString& xml, int maxObjects, const QList<Prefix>& assumed)
        : m_text(xml), m_reader(xml), m_maxObjects(maxObjects), m_assumed(assumed)
    {
        for (const Prefix& p : assumed)
            m_reader.addExtraNamespaceDeclaration(QXmlStreamNamespaceDeclaration(p.prefix, p.uri));
    }

    // Whether the document failed on something not well-formed (an
    // undeclared prefix is one).
    bool notWellFormed() const { return m_reader.error() == QXmlStreamReader::NotWellFormedError; }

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
                rememberRoot();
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
    bool next()
    {
        m_tokenStart = m_reader.characterOffset();
        return readLimited(m_reader, m_depth);
    }

    // The root's name and namespace declarations, which each object's own
    // document repeats (with the dc, upnp and dlna prefixes added when absent,
    // and any other assumed prefix the object uses).
    void rememberRoot()
    {
        const QString name = m_reader.qualifiedName().toString();
        m_rootOpen = QLatin1Char('<') + name;
        QStringList prefixes;
        for (const QXmlStreamNamespaceDeclaration& ns : m_reader.namespaceDeclarations()) {
            const QString prefix = ns.prefix().toString();
            prefixes.append(prefix);
            m_rootOpen += prefix.isEmpty() ? QStringLiteral(" xmlns=\"") : QStringLiteral(" xmlns:%1=\"").arg(prefix);
            m_rootOpen += ns.namespaceUri().toString().toHtmlEscaped() + QLatin1Char('"');
        }
        for (const Prefix& p : std::as_const(m_assumed)) {
            if (prefixes.contains(p.prefix))
                continue;
            if (p.prefix == QLatin1String("dc") || p.prefix == QLatin1String("upnp") || p.prefix == QLatin1String("dlna"))
                m_rootOpen += QStringLiteral(" xmlns:%1=\"%2\"").arg(p.prefix, p.uri.toHtmlEscaped());
            else
                m_undeclared.append(p);
        }
        m_rootClose = QStringLiteral("</") + name + QLatin1Char('>');
    }

    std::optional<QList<MediaObject>> fail(QString* error, const QString& why)
    {
        if (error)
            *error = why;
        return std::nullopt;
    }

    bool skip()
    {
        const int depth = m_depth;
        while (next())
            if (m_reader.isEndElement() && m_depth < depth)
                return true;
        return false;
    }

    QString text()
    {
        const int depth = m_depth;
        QString value;
        while (next()) {
            if (m_reader.isCharacters()) {
                if (value.isNull())
                    value = m_reader.text().toString(); // mostly the only piece
                else
                    value += m_reader.text();
            } else if (m_reader.isEndElement() && m_depth < depth)
                break;
        }
        return value.trimmed();
    }

    bool readObject(MediaObject& object)
    {
        // Where the start tag's "<" is: after text (minidlna writes a line
        // break before the first object) the reader has already taken it
        // when the tag's token begins.
        const qint64 objectStart = std::max<qint64>(0, m_text.lastIndexOf(QLatin1Char('<'), m_tokenStart));
        object.isContainer = m_reader.name() == QLatin1String("container");
        const QXmlStreamAttributes attributes = m_reader.attributes();
        object.id = attributes.value(QLatin1String("id")).toString();
        object.parentId = attributes.value(QLatin1String("parentID")).toString();
        const int depth = m_depth;
        bool ended = false;
        while (next()) {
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
        if (!ended || m_reader.hasError())
            return false;
        // The object's own text, as the server wrote it, inside a root like the page's.
        const QStringView body = QStringView(m_text).mid(objectStart, m_reader.characterOffset() - objectStart);
        QString didl;
        didl.reserve(m_rootOpen.size() + body.size() + m_rootClose.size() + 1);
        didl += m_rootOpen;
        for (const Prefix& p : std::as_const(m_undeclared))
            if (usesPrefix(body, p.prefix))
                didl += QStringLiteral(" xmlns:%1=\"%2\"").arg(p.prefix, p.uri.toHtmlEscaped());
        didl += QLatin1Char('>');
        didl += body;
        didl += m_rootClose;
        object.didl = didl;
        return true;
    }

    const QString& m_text;
    QXmlStreamReader m_reader;
    qint64 m_tokenStart = 0;
    QString m_rootOpen;  // "<DIDL-Lite xmlns...", as each object's document starts
    QString m_rootClose; // "</DIDL-Lite>"
    int m_depth = 0;
    int m_maxObjects;
    QList<Prefix> m_assumed;
    QList<Prefix> m_undeclared; // assumed, and not declared on the root
};

} // namespace

int parseDuration(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    const qsizetype first = trimmed.indexOf(QLatin1Char(':'));
    const qsizetype second = first < 0 ? -1 : trimmed.indexOf(QLatin1Char(':'), first + 1);
    if (second < 0 || trimmed.indexOf(QLatin1Char(':'), second + 1) >= 0)
        return -1;
    bool okH = false, okM = false, okS = false;
    const qint64 hours = trimmed.first(first).toLongLong(&okH);
    const int minutes = trimmed.sliced(first + 1, second - first - 1).toInt(&okM);
    QStringView secondsText = trimmed.sliced(second + 1);
    const qsizetype fraction = secondsText.indexOf(QLatin1Char('.'));
    if (fraction >= 0)
        secondsText.truncate(fraction);
    const int seconds = secondsText.toInt(&okS);
    if (!okH || !okM || !okS || hours < 0 || hours > 100000 || minutes < 0 || minutes > 59 || seconds < 0
        || seconds > 59)
        return -1;
    return int(hours * 3600 + minutes * 60 + seconds);
}

std::optional<QList<MediaObject>> parseDidl(const QString& xml, QString* error, int maxObjects)
{
    if (xml.size() > kMaxXmlBytes) {
        if (error)
            *error = QStringLiteral("DIDL-Lite document too large");
        return std::nullopt;
    }
    QList<Prefix> assumed = vendorPrefixes();
    {
        Reader reader(xml, maxObjects, assumed);
        QString firstError;
        if (auto objects = reader.read(&firstError))
            return objects;
        if (!reader.notWellFormed()) {
            if (error)
                *error = firstError;
            return std::nullopt;
        }
        // Perhaps a prefix nobody declared: read once more with every
        // prefix the text names assumed declared.
        const auto named = prefixesIn(xml);
        bool added = false;
        for (const QString& prefix : named.value_or(QStringList())) {
            if (std::any_of(assumed.cbegin(), assumed.cend(), [&](const Prefix& p) { return p.prefix == prefix; }))
                continue;
            assumed.append({prefix, kUndeclaredNs + prefix});
            added = true;
        }
        if (!added) {
            if (error)
                *error = firstError;
            return std::nullopt;
        }
    }
    Reader reader(xml, maxObjects, assumed);
    return reader.read(error);
}

std::optional<QList<MediaObject>> parseDidl(const QByteArray& xml, QString* error, int maxObjects)
{
    if (xml.size() > kMaxXmlBytes) {
        if (error)
            *error = QStringLiteral("DIDL-Lite document too large");
        return std::nullopt;
    }
    return parseDidl(QString::fromUtf8(xml), error, maxObjects);
}

} // namespace upnp
