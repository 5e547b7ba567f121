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
    check.playlist = reader.isPlaylist();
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
