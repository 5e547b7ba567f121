/*
 * Turns music records into extended M3U text and back. Writing goes from playlistDataWithItems to
 * m3uEntry, which puts tag lines above an address according to the record's location. Reading
 * splits the bytes into lines and gathers tags in a record under construction; the address line
 * completes it, with finishM3UEntry choosing the fields by the kind of URL object. Names in tags
 * are percent-escaped, because the reader splits at the first comma, dash or slash. On reading,
 * log-ons come from the saved servers or, for discovered SMB hosts, from the login store.
 */
#include "player/music/KDMediaInfoM3U.h"

#include "access/cloud/dropbox/KNDropboxURL.h"
#include "access/cloud/gdrive/KNGoogleDriveURL.h"
#include "access/cloud/onedrive/KNOneDriveURL.h"
#include "access/ftp/KNFTPURL.h"
#include "access/KDCustomServer.h"
#include "access/KDCustomServersList.h"
#include "access/local/KDLocalURL.h"
#include "access/smb/KNSMBLoginStore.h"
#include "access/smb/KNSMBURL.h"
#include "model/KDMediaInfo.h"
#include "model/KDURLsManager.h"
#include "model/KDUtils.h"
#include "model/KNHTTPURL.h"
#include "model/KNMediaFormats.h"
#include "platform/foundation/FileSystemPaths.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <QUrl>

#include <limits>

namespace {

// These prefixes are used by both the writer and applyM3UTagLine. Changing one makes playlists
// already on disk lose that tag.
const QString kExtInf = QStringLiteral("#EXTINF:");
const QString kExtMime = QStringLiteral("#EXTMIME:");
const QString kExtAlbum = QStringLiteral("#EXTALBUM:");
const QString kExtPath = QStringLiteral("#EXTPATH:");
const QString kExtServerID = QStringLiteral("#EXTSERVERID:");
// Stands in the server id's place for a share on a discovered host; finishM3UEntry treats it like
// an empty id.
const QString kAutoServer = QStringLiteral("AUTO");

// The writer and linesOfPlaylistData share this set, so no character that the reader splits at
// gets past the writer's escaping or removal.
bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool hasLineBreak(const QString& text)
{
    return std::any_of(text.begin(), text.end(), isLineBreak);
}

// A value the reader percent-decodes: "%" first, so that decoding gives the
// text back, then the part's separators and every control or line-break
// character, which would otherwise split the line.
QString escaped(const QString& text, const QString& separators)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'%' || separators.contains(c) || u < 0x20 || u == 0x7F || isLineBreak(c)) {
            // One escape for each UTF-8 byte, padded to two digits: "-" becomes %2D, a line feed
            // %0A and U+2028 becomes %E2%80%A8. Surrogates match none of the conditions, so pairs
            // are copied whole and are not converted half by half.
            for (const char byte : QString(c).toUtf8())
                out += QStringLiteral("%%1").arg(uchar(byte), 2, 16, QLatin1Char('0')).toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// A value written as it stands (MIME types, paths): line breaks cannot be
// written and are left out.
QString singleLine(const QString& text)
{
    QString out = text;
    out.removeIf(isLineBreak);
    return out;
}

QString xmlEscaped(const QString& text)
{
    QString out = text;
    // The ampersand goes first; done later, it would hit the entities just inserted and turn
    // "&lt;" into "&amp;lt;".
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'\'', QStringLiteral("&#x27;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    return out;
}

// "+12", "-1", "300": the number; anything else, or an overflow, 0.
qint32 strictInt32(const QString& text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-')) {
        negative = text.at(i) == u'-';
        ++i;
    }
    // Empty text or a lone sign has no digits.
    if (i == text.size())
        return 0;
    qint64 value = 0;
    for (; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c < u'0' || c > u'9')
            return 0;
        value = value * 10 + (c.unicode() - u'0');
        // Checked at each digit, so the 64-bit value cannot overflow however long the text is. One
        // above the maximum passes, because "-2147483648" needs it; the range check after the sign
        // turns a positive 2147483648 into 0.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            return 0;
    }
    if (negative)
        value = -value;
    if (value < std::numeric_limits<qint32>::min() || value > std::numeric_limits<qint32>::max())
        return 0;
    return qint32(value);
}

// "/a/b/" gives "b", a name without a slash gives itself, and "/" stays "/".
QString lastPathComponent(const QString& path)
{
    QString p = path;
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    const qsizetype slash = p.lastIndexOf(u'/');
    return slash >= 0 && p.size() > 1 ? p.mid(slash + 1) : p;
}

// "a.b.mp3" gives "a.b". A name whose only dot comes first, such as ".mp3", is kept whole, and
// extensionOf finds no extension in it.
QString withoutExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.left(dot) : name;
}

QString extensionOf(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot > 0 ? name.mid(dot + 1) : QString();
}

// The decoded path of a URL object's file address.
QString filePathOf(const KNURLPtr& url)
{
    if (auto local = std::dynamic_pointer_cast<KDLocalURL>(url)) {
        // A UTF-8 relative path gives the path without building an address.
        const QByteArray relative = local->relativePath();
        // An empty path or one that is not UTF-8 falls through to the path of the address.
        if (!relative.isEmpty() && foundation::isValidUtf8(relative))
            return KDUtils::documentsDirectory() + u'/' + QString::fromUtf8(relative);
        return local->url().path(QUrl::FullyDecoded);
    }
    if (auto smb = std::dynamic_pointer_cast<KNSMBURL>(url))
        return smb->url().path(QUrl::FullyDecoded);
    if (auto ftp = std::dynamic_pointer_cast<KNFTPURL>(url))
        return ftp->url().path(QUrl::FullyDecoded);
    if (auto http = std::dynamic_pointer_cast<KNHTTPURL>(url))
        return http->url().path(QUrl::FullyDecoded);
    if (auto dropbox = std::dynamic_pointer_cast<KNDropboxURL>(url))
        return dropbox->path();
    // Google Drive and OneDrive objects end up here, where the path is parsed out of their address
    // string.
    return QUrl(url->string()).path(QUrl::FullyDecoded);
}

// The host part of a manual server's host field: the field may go on with
// the share or folder the server opens, which the stored path already holds.
QString hostOnly(const QString& hostField)
{
    // "nas/music" gives "nas".
    const QString trimmed = hostField.trimmed();
    const qsizetype slash = trimmed.indexOf(u'/');
    return slash >= 0 ? trimmed.left(slash) : trimmed;
}

// Puts the saved server's present host and log-on into the address, so a playlist follows later
// changes to that server. If no server has this id, the address stays as read.
void manualServerRebuild(KDMediaInfo& media)
{
    const KDCustomServerPtr server = KDCustomServersList::shared().serverWithUUID(media.serverID());
    if (!server)
        return;
    media.setUrl(m3uURLWithHost(media, hostOnly(server->host()), server->user(), server->password()));
}

// The counterpart for discovered SMB hosts: the log-on is looked up by the host in the address.
void keychainRebuild(KDMediaInfo& media)
{
    auto smb = std::dynamic_pointer_cast<KNSMBURL>(media.url());
    if (!smb)
        return;
    const QString host = smb->url().host();
    const QString user = KNSMBLoginStore::userForHost(host);
    const QString password = KNSMBLoginStore::passwordForHost(host);
    // One remembered half is enough to go on; only when both are null is there nothing to put in.
    if (user.isNull() && password.isNull())
        return; // nothing remembered: the address as read
    // The null host makes m3uURLWithHost keep the address's own.
    media.setUrl(m3uURLWithHost(media, QString(), user, password));
}

} // namespace

// All or nothing: a single malformed escape, or bytes that are not UTF-8, return the text
// unchanged. So a title like "100% Pure", written by another program without escaping, survives.
QString m3uDecoded(const QString& text)
{
    if (!text.contains(u'%'))
        return text;
    QByteArray bytes;
    const QByteArray utf8 = text.toUtf8();
    bytes.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8.at(i);
        if (c != '%') {
            bytes += c;
            continue;
        }
        // An escape needs two more bytes, so "%4" at the end is malformed.
        if (i + 2 >= utf8.size())
            return text;
        const auto hex = [](char h) -> int {
            if (h >= '0' && h <= '9')
                return h - '0';
            if (h >= 'a' && h <= 'f')
                return h - 'a' + 10;
            if (h >= 'A' && h <= 'F')
                return h - 'A' + 10;
            return -1;
        };
        const int a = hex(utf8.at(i + 1));
        const int b = hex(utf8.at(i + 2));
        if (a < 0 || b < 0)
            return text;
        // "%41" gives 4 * 16 + 1 = 65, the letter A.
        bytes += char(a * 16 + b);
        // Skips the two digits; the loop's own step passes the percent sign.
        i += 2;
    }
    // Stateless makes a sequence cut off at the end an error, so "%E2%80" stays as written instead
    // of losing characters.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    return decoder.hasError() ? text : decoded;
}

QString m3uExtInfLine(const KDMediaInfo& media)
{
    // An unknown length is written as -1, which applyM3UTagLine raises to 0 again.
    const qint32 duration = media.duration() < 1 ? -1 : media.duration();
    QString line = kExtInf + QString::number(duration) + u',';
    // The reader takes the first dash as the end of the artist, so dashes inside the names are
    // escaped: artist "Low-Fi" and title "One" at 215 seconds give "#EXTINF:215,Low%2DFi-One".
    if (!media.artist().isNull())
        line += escaped(media.artist(), QStringLiteral("-")) + u'-';
    const QString title = !media.title().isNull() ? media.title() : media.filename();
    line += escaped(title, QStringLiteral("-"));
    return line + u'\n';
}

// Expects a record with a URL; m3uEntry has checked that before calling.
QString m3uURLStringWithoutCredentials(const KDMediaInfo& media)
{
    const QString stored = media.url()->string();
    const QUrl parsed(stored, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.isRelative())
        return stored;
    // Built from scheme, host, port and path alone, so user, password, query and fragment do not
    // come along.
    QUrl bare;
    bare.setScheme(parsed.scheme());
    bare.setHost(parsed.host());
    bare.setPort(parsed.port());
    // The path is decoded and set as decoded text, so that a literal percent sign is not taken for
    // an escape. "%25" becomes "%" here and "%25" again in the encoded result.
    bare.setPath(parsed.path(QUrl::FullyDecoded), QUrl::DecodedMode);
    const QString composed = bare.isValid() ? bare.toString(QUrl::FullyEncoded) : QString();
    return composed.isEmpty() ? stored : composed;
}

// Tag lines must stand above the address, since the reader closes the record at the address line.
// The blank line at the end only separates entries and is skipped on reading.
QString m3uEntry(const KDMediaInfo& media)
{
    if (!media.url())
        return {};
    const QString stored = media.url()->string();
    // An address that would span lines cannot be written as one entry.
    if (hasLineBreak(stored))
        return u"\n"_qs;
    QString entry;
    switch (media.location()) {
    // No tags are needed: the reader takes name and title of a local file from its path and asks
    // for its metadata to be loaded.
    case KDMediaLocationUnset:
    case KDMediaLocationDocuments:
        entry = stored + u'\n';
        break;
    case KDMediaLocationLibrary:
    case KDMediaLocationDropbox:
    case KDMediaLocationGoogleDrive:
    case KDMediaLocationOneDrive:
        entry = m3uExtInfLine(media) + stored + u'\n';
        break;
    case KDMediaLocationDLNA:
        if (!media.mime().isEmpty())
            entry += kExtMime + singleLine(media.mime()) + u'\n';
        // The reader splits at the first comma, so commas in the album are escaped while the art
        // address stays as it is. Art without an album gives a value that starts with the comma.
        if (!media.album().isNull() || media.albumArtURL()) {
            entry += kExtAlbum + escaped(media.album(), QStringLiteral(","));
            if (media.albumArtURL())
                entry += u',' + singleLine(media.albumArtURL()->string());
            entry += u'\n';
        }
        // Server id and path share one line and part at the first slash. Slashes in the id are
        // therefore escaped, and those in the path can stay.
        if (!media.serverID().isEmpty() && !media.path().isEmpty())
            entry += kExtPath + escaped(media.serverID(), QStringLiteral("/")) + u'/' + singleLine(media.path())
                     + u'\n';
        entry += m3uExtInfLine(media) + stored + u'\n';
        break;
    // The id "AUTO" sends the reader to the login store for the log-on.
    case KDMediaLocationSMBHost:
        entry = kExtServerID + kAutoServer + u'\n' + m3uURLStringWithoutCredentials(media) + u'\n';
        break;
    case KDMediaLocationSMBManual:
    case KDMediaLocationFTP:
        // Never with the log-on in the address: without a server id the
        // reader rebuilds it as for a discovered host (SMB) or goes without.
        if (!media.serverID().isEmpty())
            entry = kExtServerID + singleLine(media.serverID()) + u'\n';
        entry += m3uURLStringWithoutCredentials(media) + u'\n';
        break;
    // Other locations leave just the blank line, so the record does not come back on reading.
    default:
        break;
    }
    return entry + u'\n';
}

// Builds the DIDL-Lite description of one track, the XML used in UPnP. A null title, artist or
// album leaves its element out, while an empty one writes an empty element. Texts from the record
// pass through xmlEscaped, or an ampersand in an address would break the XML.
QString m3uDIDL(const KDMediaInfo& media)
{
    QString didl = QStringLiteral(
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
        "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
        "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\"><item restricted=\"1\">");
    if (!media.title().isNull())
        didl += QStringLiteral("<dc:title>") + xmlEscaped(media.title()) + QStringLiteral("</dc:title>");
    if (!media.artist().isNull())
        didl += QStringLiteral("<upnp:artist>") + xmlEscaped(media.artist()) + QStringLiteral("</upnp:artist>");
    if (!media.album().isNull())
        didl += QStringLiteral("<upnp:album>") + xmlEscaped(media.album()) + QStringLiteral("</upnp:album>");
    if (media.albumArtURL())
        didl += QStringLiteral("<upnp:albumArtURI>") + xmlEscaped(media.albumArtURL()->string())
                + QStringLiteral("</upnp:albumArtURI>");
    didl += QStringLiteral("<res ");
    if (media.duration() > 0) {
        const qint32 d = media.duration();
        // 3725 seconds give "1:02:05.000".
        didl += QStringLiteral("duration=\"%1:%2:%3.000\" ")
                    .arg(d / 3600)
                    .arg((d / 60) % 60, 2, 10, QLatin1Char('0'))
                    .arg(d % 60, 2, 10, QLatin1Char('0'));
    }
    const QString mime = media.mime();
    // The last field of protocolInfo; "*" states nothing further. The types are compared exactly,
    // so "audio/L16" with parameters after it keeps the "*".
    QString fourth = QStringLiteral("*");
    if (mime == u"audio/mpeg"_qs)
        fourth = QStringLiteral("DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;DLNA.ORG_CI=0");
    else if (mime == u"audio/L16"_qs)
        fourth = QStringLiteral("DLNA.ORG_PN=LPCM;DLNA.ORG_OP=01;DLNA.ORG_CI=0");
    didl += QStringLiteral("protocolInfo=\"http-get:*:") + xmlEscaped(mime.isEmpty() ? u"*"_qs : mime) + u':'
            + fourth + QStringLiteral("\">");
    didl += (media.url() ? xmlEscaped(media.url()->string()) : QString()) + QStringLiteral("</res>");
    didl += QStringLiteral("<upnp:class>object.item.audioItem.musicTrack</upnp:class></item></DIDL-Lite>");
    return didl;
}

// Gives the record's address with another log-on and, unless host is null, another host. It does
// not change the record; callers store the result themselves. Addresses other than FTP and SMB,
// and those that cannot be rebuilt, come back as they were, so the result is null only for a
// record without a URL.
KNURLPtr m3uURLWithHost(const KDMediaInfo& media, const QString& host, const QString& user,
                        const QString& password)
{
    const KNURLPtr own = media.url();
    if (auto ftp = std::dynamic_pointer_cast<KNFTPURL>(own)) {
        // The part after the last "@" is the host with its port; a user name in front of it is
        // dropped.
        const QString server = !host.isNull() ? host : ftp->url().authority(QUrl::FullyEncoded).section(u'@', -1);
        auto rebuilt = KNFTPURL::initWithHost(server, user, password, QString(), ftp->url().path(QUrl::FullyDecoded));
        if (!rebuilt)
            return own;
        // The id is kept on the URL object, so the new object needs it too. An id on the old
        // object goes before the record's.
        rebuilt->setServerID(ftp->serverID().isEmpty() ? media.serverID() : ftp->serverID());
        return rebuilt;
    }
    if (auto smb = std::dynamic_pointer_cast<KNSMBURL>(own)) {
        if (host.isNull()) {
            auto rebuilt = KNSMBURL::initWithUrl(smb->url(), user, password);
            return rebuilt ? KNURLPtr(rebuilt) : own;
        }
        auto rebuilt = KNSMBURL::initWithHost(host, user, password, QString(), smb->url().path(QUrl::FullyDecoded));
        return rebuilt ? KNURLPtr(rebuilt) : own;
    }
    return own;
}

// Called once per tag line, it adds to a record whose address is not yet known. An unknown tag
// matches no prefix and changes nothing. Both #EXTSERVERID and #EXTPATH set the server id, so the
// later line wins.
void applyM3UTagLine(KDMediaInfo& media, const QString& line)
{
    if (line.startsWith(kExtInf)) {
        const QString value = line.mid(kExtInf.size()).trimmed();
        QString rest = value;
        const qsizetype comma = value.indexOf(u',');
        if (comma >= 0) {
            // "215" gives 215; "-1" and anything that is not a plain number give 0. Without a
            // comma the duration is left alone and the whole value is taken as artist and title.
            media.setDuration(qMax<qint32>(0, strictInt32(value.left(comma))));
            rest = value.mid(comma + 1);
        }
        // Split first, decode after: in "Low%2DFi-One" the only dash is the separator, and the
        // artist becomes "Low-Fi". Decoding first would cut at the wrong dash.
        const qsizetype dash = rest.indexOf(u'-');
        if (dash >= 0) {
            media.setArtist(m3uDecoded(rest.left(dash)).trimmed());
            rest = rest.mid(dash + 1);
        }
        QString title = m3uDecoded(rest).trimmed();
        // Empty but not null, so that the isNull() checks in finishM3UEntry can tell an #EXTINF
        // without a title from a missing #EXTINF.
        media.setTitle(title.isNull() ? u""_qs : title);
    }
    if (line.startsWith(kExtMime))
        media.setMime(line.mid(kExtMime.size()).trimmed());
    if (line.startsWith(kExtAlbum)) {
        const QString value = line.mid(kExtAlbum.size()).trimmed();
        const qsizetype comma = value.indexOf(u',');
        if (comma >= 0) {
            const QString album = m3uDecoded(value.left(comma)).trimmed();
            media.setAlbum(album.isNull() ? u""_qs : album);
            media.setAlbumArtURL(KDURLsManager::createThumbnailURLWithString(value.mid(comma + 1).trimmed()));
        } else {
            const QString album = m3uDecoded(value);
            media.setAlbum(album.isNull() ? u""_qs : album);
        }
    }
    if (line.startsWith(kExtServerID))
        media.setServerID(line.mid(kExtServerID.size()).trimmed());
    if (line.startsWith(kExtPath)) {
        const QString value = line.mid(kExtPath.size()).trimmed();
        const qsizetype slash = value.indexOf(u'/');
        // Without a slash there is no telling id from path, so the line is ignored.
        if (slash >= 0) {
            media.setServerID(m3uDecoded(value.left(slash)).trimmed());
            media.setPath(value.mid(slash + 1).trimmed());
        }
    }
}

// Must run after the tags have been applied and the URL set. It returns false when there is no URL
// or its kind is not handled, and the caller then drops the entry.
bool finishM3UEntry(KDMediaInfo& media)
{
    media.setType(KDMediaTypeMusic);
    const KNURLPtr url = media.url();
    if (!url)
        return false;
    const QString name = lastPathComponent(filePathOf(url));

    // The file name replaces any title from #EXTINF; the same holds for FTP and SMB below.
    if (std::dynamic_pointer_cast<KDLocalURL>(url)) {
        media.setFilename(name);
        media.setTitle(withoutExtension(name));
        media.setNative(KNMediaFormats::musicExtensionNative(extensionOf(name)));
        media.setLoadMetadata(true);
        media.setLocation(KDMediaLocationDocuments);
        return true;
    }
    if (std::dynamic_pointer_cast<KNFTPURL>(url)) {
        media.setFilename(name);
        media.setTitle(withoutExtension(name));
        media.setNative(false);
        media.setLoadMetadata(true);
        media.setLocation(KDMediaLocationFTP);
        if (!media.serverID().isEmpty()) {
            // Set before the rebuild, which copies the id from the URL object. If the server is no
            // longer saved, the address as read still carries the id.
            std::dynamic_pointer_cast<KNFTPURL>(url)->setServerID(media.serverID());
            manualServerRebuild(media);
        }
        return true;
    }
    if (std::dynamic_pointer_cast<KNSMBURL>(url)) {
        media.setFilename(name);
        media.setTitle(withoutExtension(name));
        media.setNative(false);
        media.setLoadMetadata(true);
        // The location chosen here also decides how m3uEntry writes the record next time: with
        // "AUTO", or with the server's id.
        if (media.serverID().isEmpty() || media.serverID() == kAutoServer) {
            media.setLocation(KDMediaLocationSMBHost);
            keychainRebuild(media);
        } else {
            media.setLocation(KDMediaLocationSMBManual);
            manualServerRebuild(media);
        }
        return true;
    }
    if (std::dynamic_pointer_cast<KNHTTPURL>(url)) {
        if (media.title().isNull())
            media.setTitle(name);
        media.setFilename(media.title());
        const QString extension = extensionOf(name);
        // A type from #EXTMIME goes before one guessed from the extension.
        if (!media.mime().isEmpty()) {
            media.setNative(KNMediaFormats::musicMimeNative(media.mime()));
        } else {
            media.setMime(KNMediaFormats::musicMimeForExtension(extension));
            media.setNative(KNMediaFormats::musicExtensionNative(extension));
        }
        // Has to come after title and type are settled, because the description is built from
        // them.
        media.setDidl(m3uDIDL(media));
        media.setLocation(KDMediaLocationDLNA);
        return true;
    }
    if (std::dynamic_pointer_cast<KNDropboxURL>(url)) {
        if (media.title().isNull())
            media.setTitle(withoutExtension(name));
        media.setFilename(media.title());
        media.setNative(KNMediaFormats::musicExtensionNative(extensionOf(name)));
        media.setLoadMetadata(true);
        media.setLocation(KDMediaLocationDropbox);
        return true;
    }
    const bool drive = std::dynamic_pointer_cast<KNGoogleDriveURL>(url) != nullptr;
    // The address may hold no readable name, so the title from #EXTINF is kept and the path serves
    // only when there is none.
    if (drive || std::dynamic_pointer_cast<KNOneDriveURL>(url)) {
        if (media.title().isNull())
            media.setTitle(withoutExtension(name));
        media.setFilename(media.title());
        media.setLoadMetadata(true);
        media.setLocation(drive ? KDMediaLocationGoogleDrive : KDMediaLocationOneDrive);
        return true;
    }
    return false;
}

QByteArray playlistDataWithItems(const QList<KDMediaInfoPtr>& items)
{
    // On reading, this header passes for a tag line but matches none of the known prefixes.
    QByteArray data("#EXTM3U\n");
    for (const KDMediaInfoPtr& media : items) {
        if (!media || !media->url() || media->type() != KDMediaTypeMusic)
            continue;
        data += m3uEntry(*media).toUtf8();
    }
    return data;
}

// Tries the encodings in order and splits the text of the first that decodes without an error, so
// the strict ones must come before those that accept more.
QStringList linesOfPlaylistData(const QByteArray& data, bool legacyFile)
{
    // Strict UTF-8 first also for ".m3u": files this program wrote decode
    // as they were written, legacy files fail it and get their code page.
    QList<QByteArray> encodings{QByteArrayLiteral("UTF-8")};
    if (legacyFile) {
        if (QLocale().language() == QLocale::Russian)
            encodings.append(QByteArrayLiteral("windows-1251"));
        encodings.append(QByteArrayLiteral("windows-1252"));
        // Last, because it gives every byte a character and so cannot fail.
        encodings.append(QByteArrayLiteral("ISO-8859-1"));
    }
    for (const QByteArray& encoding : std::as_const(encodings)) {
        QStringDecoder decoder(encoding.constData(), QStringDecoder::Flag::Stateless);
        // Qt may have been built without this code page; the next one is tried.
        if (!decoder.isValid())
            continue;
        const QString text = decoder.decode(data);
        if (decoder.hasError())
            continue;
        QStringList lines;
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // A CR LF pair counts as two breaks: "a\r\nb" gives "a", "" and "b". The reader skips
            // the empty line.
            if (isLineBreak(text.at(i))) {
                lines.append(text.mid(start, i - start));
                start = i + 1;
            }
        }
        // What follows the last break is a line too, so empty data gives one empty line.
        lines.append(text.mid(start));
        return lines;
    }
    // Reached when data that is not a legacy file fails as UTF-8.
    return {};
}

// A file that cannot be opened gives no lines, just like one that cannot be decoded.
QStringList linesOfPlaylistWithName(const QString& name)
{
    QFile file(KDUtils::documentsFile(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return linesOfPlaylistData(file.readAll(), extensionOf(name) == u"m3u"_qs);
}

// Walks the lines with one record under construction: tag lines fill it and an address line closes
// it. Tags after the last address are dropped with the unfinished record.
QList<KDMediaInfoPtr> mediaItemsWithPlaylistLines(const QStringList& lines)
{
    QList<KDMediaInfoPtr> items;
    auto media = std::make_shared<KDMediaInfo>();
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        // A blank line does not reset the record, so tags and address may stand apart.
        if (line.isEmpty())
            continue;
        if (line.startsWith(u'#')) {
            // Other lines starting with "#" are comments and are passed over.
            if (line.startsWith(u"#EXT"_qs))
                applyM3UTagLine(*media, line);
            continue;
        }
        media->setUrl(KDURLsManager::createURLWithString(line));
        if (finishM3UEntry(*media))
            items.append(media);
        // A new record is begun even when the address was rejected; otherwise its tags would pass
        // to the next entry. An accepted record is now shared with the list and must not be
        // written to again.
        media = std::make_shared<KDMediaInfo>();
    }
    return items;
}
