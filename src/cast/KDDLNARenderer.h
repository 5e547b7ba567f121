#pragma once

#include "cast/KDRenderer.h"

#include <QSet>
#include <QString>

#include <optional>

// Transport states of a DLNA renderer (KDDLNARenderer::state()).
enum KDDLNARendererState : qint32 {
    KDDLNARendererStateUnknown = -1,
    KDDLNARendererStateStopped = 0,       // "STOPPED" or "NO_MEDIA_PRESENT"
    KDDLNARendererStateTransitioning = 1, // "TRANSITIONING"
    KDDLNARendererStatePlaying = 2,       // "PLAYING"
    KDDLNARendererStateOther = 3,         // any other state, e.g. paused
};

// A UPnP/DLNA media renderer as a playback target (type 1). It plays only
// media-server rows, and while the "DMR Check" setting is on only those whose
// MIME type it reported. Archived as "KDDLNARenderer" with "mimeTypes" added
// (a sorted array of strings) when reported; the state is never archived.
class KDDLNARenderer : public KDRenderer {
public:
    // `cover` is the address of the device's icon, or a null string.
    static std::shared_ptr<KDDLNARenderer> rendererWithUUID(const QString& uuid, const QString& name,
                                                            const QString& cover);

    qint32 state() const { return m_state; }
    void setState(qint32 state) { m_state = state; }

    // The MIME types the renderer accepts; empty until it reported them.
    std::optional<QSet<QString>> mimeTypes() const { return m_mimeTypes; }
    void setMimeTypes(const std::optional<QSet<QString>>& mimeTypes) { m_mimeTypes = mimeTypes; }

    bool canPlayElement(const KDListViewElementPtr& element) const override;
    void showUnsupportedWarningForElement(const KDListViewElementPtr& element) override;

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    // Registers the decoder of "KDDLNARenderer" (once per process).
    static void registerArchiveClass();

private:
    KDDLNARenderer(const QString& uuid, const QString& name, const QString& icon, KNCoverArtPtr cover);

    qint32 m_state = KDDLNARendererStateUnknown;
    std::optional<QSet<QString>> m_mimeTypes;
};

using KDDLNARendererPtr = std::shared_ptr<KDDLNARenderer>;
