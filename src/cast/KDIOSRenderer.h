#pragma once

#include "cast/KDRenderer.h"

#include <memory>

// This device as a playback target: type 0, empty uuid, named after the
// device's kind ("iPad" on the large-screen idiom, else "iPhone") as it is
// when the instance is made. One instance for the process; it is never
// archived.
class KDIOSRenderer : public KDRenderer {
public:
    static std::shared_ptr<KDIOSRenderer> shared();

    // The word for this kind of device under the current idiom: "iPad" on
    // the large-screen idiom, else "iPhone".
    static QString idiomName();

    // Every row except media-server pictures whose MIME type this device
    // cannot show.
    bool canPlayElement(const KDListViewElementPtr& element) const override;
    // "This media file cannot be played on your <name>."; for media-server
    // rows an alert that also offers the row's diagnostics command.
    void showUnsupportedWarningForElement(const KDListViewElementPtr& element) override;

    QStringList archiveClassChain() const override;

private:
    KDIOSRenderer();
};
