#pragma once

#include "platform/foundation/KeyedArchiver.h"

#include <QSet>
#include <QString>

#include <memory>

class KNCoverArt;
using KNCoverArtPtr = std::shared_ptr<KNCoverArt>;
class KDListViewElement;
using KDListViewElementPtr = std::shared_ptr<KDListViewElement>;

// Kinds of playback target (KDRenderer::type()).
enum KDRendererType : qint32 {
    KDRendererTypeDevice = 0,
    KDRendererTypeDLNA = 1,
    KDRendererTypeChromecast = 2,
};

// A place where media plays: this device, a DLNA media renderer or a Cast
// device. Two targets are the same target when their type and uuid are equal.
// Archived with the keys "type", "uuid", "name", "icon" and "cover" (the
// cover's thumbnail address; absent without a cover). Main thread only.
class KDRenderer : public foundation::Coding {
public:
    ~KDRenderer() override;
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
    // The device's own picture, or nullptr.
    KNCoverArtPtr cover() const { return m_cover; }

    // Same type and same uuid (string equality).
    bool isSameRenderer(const KDRenderer& other) const;
    bool isSameRenderer(qint32 type, const QString& uuid) const;

    // Whether this target plays the row; a refused row is shown as
    // unsupported and tapping it shows showUnsupportedWarningForElement().
    // The base refuses everything.
    virtual bool canPlayElement(const KDListViewElementPtr& element) const;
    // Tells the user why this target does not play the row. The base does
    // nothing.
    virtual void showUnsupportedWarningForElement(const KDListViewElementPtr& element);

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;

protected:
    KDRenderer(qint32 type, const QString& uuid, const QString& name, const QString& icon,
               KNCoverArtPtr cover = nullptr);

    // The cover of a device picture address: nullptr for a null or empty
    // address or one that is not an http(s) address.
    static KNCoverArtPtr coverWithAddress(const QString& address);
    // The fields every target archives; false when the uuid is missing.
    struct ArchivedFields {
        QString uuid;
        QString name;
        QString icon;
        KNCoverArtPtr cover;
    };
    static bool decodeFields(foundation::KeyedUnarchiver& coder, ArchivedFields& fields);

    // A set of strings as a sorted array for an archive, and back; elements
    // that are not strings are skipped.
    static QVariantList archivedStringSet(const QSet<QString>& set);
    static QSet<QString> stringSetFromArchive(const QVariant& value);

    // The localised English text with every "%@" replaced by the name.
    QString textWithName(const char* english) const;

    qint32 m_type = KDRendererTypeDevice;
    QString m_uuid;
    QString m_name;
    QString m_icon;
    KNCoverArtPtr m_cover;
};

using KDRendererPtr = std::shared_ptr<KDRenderer>;

Q_DECLARE_METATYPE(KDRendererPtr)
