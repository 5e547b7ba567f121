#include "player/video/KDVLCMediaFactory.h"

#include "platform/vlc/HttpMediaReader.h"
#include "platform/vlc/Media.h"
#include "sources/network/ftp/KNFTPCredentials.h"
#include "sources/network/ftp/KNFTPMediaReader.h"
#include "sources/network/smb/KNSMBSettings.h"

#include <QMap>

std::shared_ptr<vlc::Media> makeVLCMedia(const QUrl& url, const QString& token)
{
    QUrl address = url;
    QMap<QString, QString> smbOptions;
    bool hasSmbOptions = false;

    if (url.isValid() && url.scheme() == QLatin1String("smb")) {
        const QString user = url.userName(QUrl::FullyDecoded);
        const QString password = url.password(QUrl::FullyDecoded);
        QUrl rebuilt = url;
        rebuilt.setUserInfo(QString());
        if (rebuilt.isValid()) {
            address = rebuilt;
            hasSmbOptions = true;
            smbOptions.insert(QStringLiteral("smb-user"), user.isNull() ? QStringLiteral("") : user);
            smbOptions.insert(QStringLiteral("smb-pwd"), password.isNull() ? QStringLiteral("") : password);
            smbOptions.insert(QStringLiteral("smb-domain"), QStringLiteral("WORKGROUP"));
        }
    }

    const bool hasToken = !token.isNull();
    const QString scheme = address.scheme().toLower();
    std::shared_ptr<vlc::Media> media;
    if (hasToken && address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        // The engine's own http access cannot send a bearer token: read
        // through a reader that does.
        const QUrl source = address;
        media = vlc::Media::mediaWithReader(
            source, [source, token] { return std::make_unique<vlc::HttpMediaReader>(source, token); });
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

    if (hasSmbOptions)
        media->addOptions(smbOptions);
    if (hasToken)
        media->addOptions({{QStringLiteral("http-token"), token}});
    if (!KNSMBSettings::shared().smb2())
        media->addOption(QStringLiteral("smb-force-v1"));
    return media;
}
