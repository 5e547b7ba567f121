#pragma once

#include "platform/foundation/KeyedArchiver.h"

#include <QString>

#include <memory>

// Kinds of playback target (KDRenderer::type()).
enum KDRendererType : qint32 {
    KDRendererTypeDevice = 0,
    KDRendererTypeDLNA = 1,
    KDRendererTypeChromecast = 2,
};

// A place where media plays: this device, a DLNA media renderer or a Cast
// device. Two targets are the same target when their type and uuid are equal.
class KDRenderer : public foundation::Coding {
public:
    ~KDRenderer() override = default;
    KDRenderer(const KDRenderer&) = delete;
    KDRenderer& operator=(const KDRenderer&) = delete;

    qint32 type() const { return m_type; }
    // Empty for this device, the UPnP device UUID of a DLNA renderer, the
    // device identifier of a Cast device.
    QString uuid() const { return m_uuid; }
    // The friendly name shown to the user.
    QString name() const { return m_name; }
    // An icon path template ("%Resources%/...").
    QString icon() const { return m_icon; }

    // Same type and same uuid (string equality).
    bool isSameRenderer(const KDRenderer& other) const;

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

protected:
    KDRenderer(qint32 type, const QString& uuid, const QString& name, const QString& icon);

    qint32 m_type = KDRendererTypeDevice;
    QString m_uuid;
    QString m_name;
    QString m_icon;
};

using KDRendererPtr = std::shared_ptr<KDRenderer>;

Q_DECLARE_METATYPE(KDRendererPtr)
