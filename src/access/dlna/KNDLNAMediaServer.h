#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

class KNCoverArt;

// One media server online: its UUID, friendly name, the cover made from its
// icon address (nullptr when it has none), the address of its device
// description and that address's host, and the sorting flags it supports
// (0 until its sort capabilities arrive). Made and changed by the DLNA
// browser on the main thread.
class KNDLNAMediaServer {
public:
    // `icon` may be null.
    static std::shared_ptr<KNDLNAMediaServer> serverWithUUID(const QString& uuid, const QString& name,
                                                             const QString& icon, const QString& descriptionUrl);

    KNDLNAMediaServer(const QString& uuid, const QString& name, std::shared_ptr<KNCoverArt> cover,
                      const QString& descriptionUrl = QString());

    QString uuid() const { return m_uuid; }
    QString name() const { return m_name; }
    std::shared_ptr<KNCoverArt> cover() const { return m_cover; }
    QString descriptionUrl() const { return m_descriptionUrl; }
    QString ipAddress() const { return m_ipAddress; }
    qint32 sortCapabilities() const { return m_sortCapabilities; }
    void setSortCapabilities(qint32 flags) { m_sortCapabilities = flags; }

private:
    QString m_uuid;
    QString m_name;
    std::shared_ptr<KNCoverArt> m_cover;
    QString m_descriptionUrl;
    QString m_ipAddress;
    qint32 m_sortCapabilities = 0;
};

using KNDLNAMediaServerPtr = std::shared_ptr<KNDLNAMediaServer>;
Q_DECLARE_METATYPE(KNDLNAMediaServerPtr)
