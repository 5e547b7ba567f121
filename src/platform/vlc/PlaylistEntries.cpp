/*
 * Recognises a playlist and collects the addresses it names. The kind comes from the content type,
 * then the first bytes, then the path's suffix; given that kind and the body, one parser per
 * format walks the text in order. Each address found is resolved against the playlist's own before
 * it joins the result. The parsers keep nothing between calls but constant patterns and name
 * lists, and only the DASH one can return no value.
 */
#include "platform/vlc/PlaylistEntries.h"

#include <QRegularExpression>
#include <QStringList>
#include <QXmlStreamReader>

namespace vlc {
namespace {

// Trimming also drops the "\r" that a CRLF line may leave. A playlist at /live/index.m3u8 naming
// "seg1.ts" gives /live/seg1.ts; an absolute reference keeps its own scheme and host.
PlaylistEntry playlistEntryAt(const QUrl& playlist, const QString& reference, bool isPlaylist)
{
    return PlaylistEntry{playlist.resolved(QUrl(reference.trimmed())), isPlaylist};
}

QList<PlaylistEntry> m3uEntries(const QUrl& address, const QByteArray& body)
{
    // URI="..." and the other ...URI="..." attributes of a tag.
    static const QRegularExpression uriAttribute(QStringLiteral(R"re((?:^|[:,])\s*([A-Z0-9-]*URI)\s*=\s*"([^"]*)")re"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QList<PlaylistEntry> entries;
    // Set by a stream tag and cleared only by the next address line, so blank lines, comments and
    // other tags in between don't lose the mark.
    bool variantFollows = false;
    const QStringList lines = QString::fromUtf8(body).split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        QString line = raw.trimmed();
        // With a byte order mark in front, a "#" line would not be seen as a tag and would be
        // listed as an entry.
        if (line.startsWith(QChar(0xFEFF)))
            line.remove(0, 1);
        if (line.isEmpty())
            continue;
        if (!line.startsWith(QLatin1Char('#'))) {
            entries << playlistEntryAt(address, line, variantFollows);
            variantFollows = false;
            continue;
        }
        const QString tag = line.section(QLatin1Char(':'), 0, 0).toUpper();
        if (tag == QLatin1String("#EXT-X-STREAM-INF"))
            variantFollows = true;
        const bool namesPlaylist = tag == QLatin1String("#EXT-X-MEDIA") || tag == QLatin1String("#EXT-X-I-FRAME-STREAM-INF");
        QRegularExpressionMatchIterator it = uriAttribute.globalMatch(line);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            // The pattern also accepts longer names such as X-ASSET-URI, which are listed but not
            // as playlists. URI="a.m3u8" in #EXT-X-MEDIA is marked as one; URI="k" in #EXT-X-KEY
            // is not.
            const bool plainUri = match.captured(1).compare(QLatin1String("URI"), Qt::CaseInsensitive) == 0;
            entries << playlistEntryAt(address, match.captured(2), namesPlaylist && plainUri);
        }
    }
    return entries;
}

QList<PlaylistEntry> plsEntries(const QUrl& address, const QByteArray& body)
{
    static const QRegularExpression file(QStringLiteral(R"(^\s*File\d+\s*=(.*)$)"),
                                         QRegularExpression::CaseInsensitiveOption
                                             | QRegularExpression::MultilineOption);
    QList<PlaylistEntry> entries;
    // Entries keep the order of the text, not of their numbers: File2 written before File1 comes
    // first.
    QRegularExpressionMatchIterator it = file.globalMatch(QString::fromUtf8(body));
    while (it.hasNext())
        entries << playlistEntryAt(address, it.next().captured(1), false);
    return entries;
}

std::optional<QList<PlaylistEntry>> dashEntries(const QUrl& address, const QByteArray& body)
{
    static const QStringList addressElements{QStringLiteral("BaseURL"), QStringLiteral("Location"),
                                             QStringLiteral("PatchLocation")};
    static const QStringList addressAttributes{QStringLiteral("media"),    QStringLiteral("initialization"),
                                               QStringLiteral("index"),    QStringLiteral("sourceURL"),
                                               QStringLiteral("bitstreamSwitching"), QStringLiteral("href")};
    QList<PlaylistEntry> entries;
    QXmlStreamReader xml(body);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        // Attributes must be taken first, as readElementText() below moves the reader on to the
        // element's end. name() leaves out the prefix, so "href" matches xlink:href.
        for (const QXmlStreamAttribute& attribute : xml.attributes())
            if (addressAttributes.contains(attribute.name().toString()))
                entries << playlistEntryAt(address, attribute.value().toString(), false);
        // By default a child element inside the text would raise an error, and the whole manifest
        // would then give no value.
        if (addressElements.contains(xml.name().toString()))
            entries << playlistEntryAt(address, xml.readElementText(QXmlStreamReader::IncludeChildElements), false);
    }
    // An error also ends the loop above, so a manifest cut short arrives here with a partial list,
    // which is dropped.
    if (xml.hasError())
        return std::nullopt;
    return entries;
}

} // namespace

PlaylistKind playlistKind(const QUrl& address, const QByteArray& contentType, const QByteArray& head)
{
    // "Audio/MPEGURL; charset=utf-8" becomes "audio/mpegurl". An unlisted type such as text/plain
    // decides nothing and falls through to the bytes.
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    if (type == "application/vnd.apple.mpegurl" || type == "application/x-mpegurl" || type == "audio/mpegurl"
        || type == "audio/x-mpegurl")
        return PlaylistKind::M3U;
    if (type == "audio/x-scpls")
        return PlaylistKind::PLS;
    if (type == "application/dash+xml")
        return PlaylistKind::DASH;
    QByteArray start = head.trimmed();
    if (start.startsWith("\xEF\xBB\xBF"))
        start.remove(0, 3);
    if (start.startsWith("#EXTM3U"))
        return PlaylistKind::M3U;
    if (start.toLower().startsWith("[playlist]"))
        return PlaylistKind::PLS;
    // An XML declaration or comment may precede the root element, so "<MPD" is looked for anywhere
    // in `head`.
    if (start.startsWith("<") && head.contains("<MPD"))
        return PlaylistKind::DASH;
    // path() excludes the query, so "list.m3u8?id=1" still ends in ".m3u8".
    const QString path = address.path().toLower();
    if (path.endsWith(QLatin1String(".m3u8")) || path.endsWith(QLatin1String(".m3u")))
        return PlaylistKind::M3U;
    if (path.endsWith(QLatin1String(".pls")))
        return PlaylistKind::PLS;
    if (path.endsWith(QLatin1String(".mpd")))
        return PlaylistKind::DASH;
    return PlaylistKind::None;
}

std::optional<QList<PlaylistEntry>> playlistEntries(PlaylistKind kind, const QUrl& address, const QByteArray& body)
{
    switch (kind) {
    case PlaylistKind::M3U:
        return m3uEntries(address, body);
    case PlaylistKind::PLS:
        return plsEntries(address, body);
    case PlaylistKind::DASH:
        return dashEntries(address, body);
    case PlaylistKind::None:
        break;
    }
    return QList<PlaylistEntry>();
}

} // namespace vlc
