/*
 * Builds the record of one media server; the host is taken from the description address once, at
 * construction, and is not recomputed.
 */
#include "access/dlna/KNDLNAMediaServer.h"

#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNUtils.h"

KNDLNAMediaServer::KNDLNAMediaServer(const QString& uuid, const QString& name, std::shared_ptr<KNCoverArt> cover,
                                     const QString& descriptionUrl)
    : m_uuid(uuid)
    , m_name(name)
    , m_cover(std::move(cover))
    , m_descriptionUrl(descriptionUrl)
    , m_ipAddress(KNUtils::ipFromURL(descriptionUrl))
{
}

std::shared_ptr<KNDLNAMediaServer> KNDLNAMediaServer::serverWithUUID(const QString& uuid, const QString& name,
                                                                     const QString& icon, const QString& descriptionUrl)
{
    std::shared_ptr<KNCoverArt> cover;
    // isEmpty() is also true for a null string, so a server announced without an icon skips the
    // URL wrapper and keeps a null cover.
    if (!icon.isEmpty())
        cover = KNCoverArt::coverWithUrl(KNHTTPThumbnailURL::initWithString(icon));
    return std::make_shared<KNDLNAMediaServer>(uuid, name, cover, descriptionUrl);
}
