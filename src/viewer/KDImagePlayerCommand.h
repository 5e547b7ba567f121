#pragma once

#include "browser/KDCommand.h"
#include "model/KNURL.h"
#include "viewer/ZGPhoto.h"

#include <QList>
#include <QPointer>
#include <QUrl>

#include <memory>

class KDChromecastImagePlayer;
class ZGPhotoBrowser;

// The play command of picture rows: shows the listed pictures from the tapped
// one on the current playback target. On this device it opens the picture
// browser full screen over the top screen; the share and delete choice
// follows the records' locations (Documents: delete, no extra share action;
// Photos: delete, "Save to Vantroc", no "Save As…"; any other: "Save to
// Vantroc", no delete). On a DLNA renderer the shared remote picture player
// shows them, and records loaded later join it. On a Cast device it opens the
// Cast picture player, which receives later records while it is active.
class KDImagePlayerCommand : public KDCommand {
public:
    KDImagePlayerCommand(); // type 5, "Play"

    // The same command showing only the chosen record ("Play Selected Item").
    static std::shared_ptr<KDImagePlayerCommand> playOneCommand();

    bool playOne() const { return m_playOne; }
    // Also names the command.
    void setPlayOne(bool playOne);
    // The target of the last playMediaArray, or nullptr.
    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    // The browser this command opened (not in play-one mode), while it is open.
    ZGPhotoBrowser* iOSPlayer() const;
    // The Cast picture player this command opened, while it exists.
    KDChromecastImagePlayer* chromecastPlayer() const;

    // Nothing without a current target or with a start outside the list.
    // Logs "play_image", adds the tapped record to history.
    void playMediaArray(const QList<KDMediaInfoPtr>& array, qsizetype start) override;
    // More records for the pictures this command opened (not in play-one
    // mode, not before a play, not after the browser closed).
    void addToMediaArray(const QList<KDMediaInfoPtr>& array) override;

    // Opens the picture browser over local files, in order, at the first.
    static void playImagesInPlaceWithUrls(const QList<QUrl>& urls);

    // The browser picture of one record, or nullptr (a Photos record whose
    // picture is gone). A Photos record without an asset gets it.
    static ZGPhotoPtr photoForMedia(const KDMediaInfoPtr& media);

private:
    void iOSPlayArray(const QList<KDMediaInfoPtr>& array, qsizetype start);

    bool m_playOne = false;
    std::shared_ptr<KDRenderer> m_renderer;
    QPointer<QObject> m_iOSPlayer; // a ZGPhotoBrowser
    QPointer<QObject> m_chromecastPlayer; // a KDChromecastImagePlayer, given by the target's provider
};
