#include "player/video/KDVLCMediaFactory.h"

#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPMediaReader.h"
#include "access/smb/KNSMBMediaReader.h"
#include "access/smb/KNSMBSettings.h"
#include "platform/vlc/HttpMediaReader.h"
#include "platform/vlc/Media.h"

#include <optional>

std::shared_ptr<vlc::Media> makeVLCMedia(const QUrl& url, const QString& token)
{
    QUrl address = url;
    std::optional<KNSMBCredentials> smbLogin;
    if (url.isValid() && url.scheme() == QLatin1String("smb")) {
        // Credentials written into the address move to the reader's memory;
        // an address without them logs on as its server was last opened.
        QUrl rebuilt = url;
        rebuilt.setUserInfo(QString());
        if (rebuilt.isValid()) {
            address = rebuilt;
            const QString user = url.userName(QUrl::FullyDecoded);
            smbLogin = user.isEmpty() ? KNSMBCredentials::forAddress(rebuilt)
                                      : KNSMBCredentials{user, url.password(QUrl::FullyDecoded)};
        }
    }

    const bool hasToken = !token.isNull();
    const QString scheme = address.scheme().toLower();
    const bool secure = scheme == QLatin1String("https");
    std::shared_ptr<vlc::Media> media;
    if (address.isValid() && (secure || (hasToken && scheme == QLatin1String("http")))) {
        // The engine's own http access cannot send a bearer token, and
        // follows any redirect, from https down to plain http too: read
        // through a reader that sends the token and never leaves https. The
        // token stays in the reader's memory: the engine gets neither an
        // address nor an option with it, where its log and option lists
        // could show it.
        const QUrl source = address;
        media = vlc::Media::mediaWithReader(
            source, [source, token] { return std::make_unique<vlc::HttpMediaReader>(source, token); });
    } else if (smbLogin) {
        // The engine reads smb through the project's SMB access: the log-on
        // stays in memory, out of the address and the engine's options.
        const QUrl source = address;
        const KNSMBCredentials login = *smbLogin;
        media = vlc::Media::mediaWithReader(
            source, [source, login] { return std::make_unique<KNSMBMediaReader>(source, login); });
    } else if (address.isValid() && scheme == QLatin1String("ftp")) {
        // The engine reads ftp through our reader, which logs in as the
        // manual server's user: the login stays in memory, out of the address
        // and the engine's options.
        QUrl source = address;
        source.setUserInfo(QString());
        const KNFTPCredentials login = KNFTPCredentials::forAddress(source);
        media = vlc::Media::mediaWithReader(
            source, [source, login] { return std::make_unique<KNFTPMediaReader>(source, login); });
    } else {
        media = vlc::Media::mediaWithURL(address);
    }

    if (!KNSMBSettings::shared().smb2())
        media->addOption(QStringLiteral("smb-force-v1"));
    return media;
}

namespace {

bool isPlaylist(const QUrl& address, const QByteArray& contentType, const QByteArray& head)
{
    static const QList<QByteArray> types{"application/vnd.apple.mpegurl", "application/x-mpegurl", "audio/mpegurl",
                                         "audio/x-mpegurl", "application/dash+xml", "audio/x-scpls"};
    const QByteArray type = contentType.split(';').value(0).trimmed().toLower();
    if (types.contains(type))
        return true;
    const QByteArray start = head.trimmed();
    if (start.startsWith("#EXTM3U") || start.startsWith("[playlist]") || (start.startsWith("<") && head.contains("<MPD")))
        return true;
    static const QStringList suffixes{QStringLiteral(".m3u8"), QStringLiteral(".m3u"), QStringLiteral(".mpd"),
                                      QStringLiteral(".pls")};
    const QString path = address.path().toLower();
    for (const QString& suffix : suffixes)
        if (path.endsWith(suffix))
            return true;
    return false;
}

} // namespace

KDHttpsAddressCheck checkHttpsAddress(const QUrl& url)
{
    KDHttpsAddressCheck check;
    vlc::HttpMediaReader reader(url);
    quint64 size = 0;
    if (!reader.open(&size)) {
        check.failureReason = reader.failureReason();
        return check;
    }
    check.opened = true;
    check.address = reader.effectiveUrl().isValid() ? reader.effectiveUrl() : url;
    QByteArray head(512, '\0');
    qint64 got = 0;
    while (got < head.size()) {
        const qint64 count = reader.read(head.data() + got, head.size() - got);
        if (count <= 0)
            break;
        got += count;
    }
    head.truncate(got);
    check.playlist = isPlaylist(check.address, reader.contentType(), head);
    reader.close();
    return check;
}

std::shared_ptr<vlc::Media> makeVLCPlaylistMedia(const QUrl& checkedAddress)
{
    std::shared_ptr<vlc::Media> media = vlc::Media::mediaWithURL(checkedAddress);
    if (!KNSMBSettings::shared().smb2())
        media->addOption(QStringLiteral("smb-force-v1"));
    return media;
}
