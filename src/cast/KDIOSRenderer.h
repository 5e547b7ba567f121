#pragma once

#include "cast/KDRenderer.h"

#include <memory>

// This computer as a playback target: type 0, empty uuid, named "This
// Computer"; its icon follows the idiom as it is when the instance is made: a
// desktop computer on the desktop's own idiom, a phone under the phone idiom.
// One instance for the process; it is never archived.
class KDIOSRenderer : public KDRenderer {
public:
    static std::shared_ptr<KDIOSRenderer> shared();

    // What the user reads for this device: the localised "This Computer".
    static QString displayName();

    // Every row except media-server pictures whose MIME type this device
    // cannot show.
    bool canPlayElement(const KDListViewElementPtr& element) const override;
    // "This media file cannot be played on this computer."; for media-server
    // rows an alert that also offers the row's diagnostics command.
    void showUnsupportedWarningForElement(const KDListViewElementPtr& element) override;

    QStringList archiveClassChain() const override;

private:
    KDIOSRenderer();
};
