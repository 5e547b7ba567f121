#pragma once

#include "cast/KDRenderer.h"

#include <QSet>
#include <QString>

// A Google Cast device as a playback target (type 2). It plays rows of media
// servers, Dropbox and OneDrive, and while the "DMR Check" setting is on only
// those whose MIME type is in its set. The set follows from the device's
// capabilities. Archived as "KDChromecastRenderer" with "mimeTypes" added (a
// sorted array of strings).
class KDChromecastRenderer : public KDRenderer {
public:
    // `cover` is the address of the device's first icon, or a null string.
    // Video out adds the video and picture types, audio out the audio types.
    static std::shared_ptr<KDChromecastRenderer> rendererWithUUID(const QString& uuid, const QString& name,
                                                                  const QString& cover, bool videoOutSupport,
                                                                  bool audioOutSupport);

    QSet<QString> mimeTypes() const { return m_mimeTypes; }

    bool canPlayElement(const KDListViewElementPtr& element) const override;
    void showUnsupportedWarningForElement(const KDListViewElementPtr& element) override;

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    // Registers the decoder of "KDChromecastRenderer" (once per process).
    static void registerArchiveClass();

private:
    KDChromecastRenderer(const QString& uuid, const QString& name, const QString& icon, KNCoverArtPtr cover);

    QSet<QString> m_mimeTypes;
};

using KDChromecastRendererPtr = std::shared_ptr<KDChromecastRenderer>;
