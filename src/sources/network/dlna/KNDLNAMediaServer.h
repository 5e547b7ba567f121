#pragma once

#include <QMetaType>
#include <QString>

#include <memory>

class KNCoverArt;

// One media server found on the local network: its UUID, friendly name and
// the cover made from its icon (nullptr when it has none).
class KNDLNAMediaServer {
public:
    KNDLNAMediaServer(const QString& uuid, const QString& name, std::shared_ptr<KNCoverArt> cover)
        : m_uuid(uuid), m_name(name), m_cover(std::move(cover))
    {
    }

    QString uuid() const { return m_uuid; }
    QString name() const { return m_name; }
    std::shared_ptr<KNCoverArt> cover() const { return m_cover; }

private:
    QString m_uuid;
    QString m_name;
    std::shared_ptr<KNCoverArt> m_cover;
};

using KNDLNAMediaServerPtr = std::shared_ptr<KNDLNAMediaServer>;
Q_DECLARE_METATYPE(KNDLNAMediaServerPtr)
