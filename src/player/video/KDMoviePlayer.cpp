/*
 * Takes a video from its address to the end of playback. play() resolves the address and gives an
 * item to playAsset, which presents a screen; once that is up, presented() starts the player and
 * attaches the observers. The item's end, its failure, the screen's disappearance or stop() then
 * leads to a teardown that first stops observing, turns the remote control receiver back on, saves
 * the position if there is one, and lets the screen go. These steps share m_player, m_videoID and
 * m_completion, which describe the current video.
 */
#include "player/video/KDMoviePlayer.h"

#include "access/local/KDiPhotoVideoURL.h"
#include "model/KNAlertUtils.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNUtils.h"
#include "model/KNVideoID.h"
#include "model/KNVideoTimeInfo.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/photos/Asset.h"
#include "platform/ui/ActivityIndicator.h"
#include "player/music/KDRemoteControlReceiver.h"
#include "player/video/CustomPlayerViewController.h"

#include <QDebug>
#include <QFileInfo>
#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <cmath>

namespace {

QString downloadFailed()
{
    return foundation::localized("Download failed");
}

// Whole seconds of a player time; an undefined value counts as 0.
int wholeSeconds(double seconds)
{
    // Converting NaN or infinity to int is undefined, so they are caught first. Fractions are cut
    // off, not rounded: 59.9 gives 59.
    if (!std::isfinite(seconds) || seconds < 0)
        return 0;
    return int(seconds);
}

} // namespace

// Created on first use and never deleted, so no destructor runs at program exit.
KDMoviePlayer& KDMoviePlayer::shared()
{
    static KDMoviePlayer* player = new KDMoviePlayer;
    return *player;
}

// Photos videos branch off first because they need no address request. For the others, the current
// playback state stays untouched until an address has arrived and playAsset runs; on an error
// `completion` is simply dropped.
void KDMoviePlayer::play(const KNURLPtr& url, const std::shared_ptr<KNVideoID>& videoID, Completion completion)
{
    if (auto photo = std::dynamic_pointer_cast<KDiPhotoVideoURL>(url)) {
        loadAssetForUrl(photo, videoID, std::move(completion));
        return;
    }
    if (!url) {
        KNAlertUtils::showError(downloadFailed());
        return;
    }
    // Tells whether the callback already ran inside generateURLWithCompletion. It is shared
    // because the callback may also run after play() has returned. Without it, an address
    // delivered at once would bring up an overlay that nothing takes down.
    auto ran = std::make_shared<bool>(false);
    url->generateURLWithCompletion(
        [this, ran, videoID, completion = std::move(completion)](const QUrl& address, const QString& token) {
            *ran = true;
            hideProgress();
            if (address.isEmpty()) {
                KNAlertUtils::showError(downloadFailed());
                return;
            }
            media::PlayerItem::HeaderFields fields;
            if (!token.isNull())
                fields.insert("Authorization", QStringLiteral("Bearer %1").arg(token).toUtf8());
            playAsset(new media::PlayerItem(address, fields), videoID, completion);
        });
    if (!*ran)
        showProgress();
}

// Each failure returns before playAsset, so a video already held keeps its state.
void KDMoviePlayer::loadAssetForUrl(const std::shared_ptr<KDiPhotoVideoURL>& url,
                                    const std::shared_ptr<KNVideoID>& videoID, Completion completion)
{
    const std::shared_ptr<photos::Asset> asset = url ? url->getAsset() : nullptr;
    // The library's videos are files in the pictures folder: nothing to
    // download, so the file is played as it is.
    if (!asset || asset->mediaType() != photos::AssetMediaTypeVideo || !QFileInfo(asset->filePath()).isFile()) {
        KNAlertUtils::showError(downloadFailed());
        return;
    }
    playAsset(new media::PlayerItem(asset->fileURL()), videoID, std::move(completion));
}

void KDMoviePlayer::playAsset(media::PlayerItem* asset, const std::shared_ptr<KNVideoID>& videoID,
                              Completion completion)
{
    m_videoID = videoID;
    m_completion = std::move(completion);
    // No real time matches -1, and with no last video the first updateTime() of the new item is
    // not taken for a repeat.
    m_lastVideoID = nullptr;
    m_lastTime = -1;
    m_lastDuration = -1;

    // Must come before the new screen is stored, since it clears m_player and m_started.
    destroyPlayer();

    auto* screen = new CustomPlayerViewController;
    auto* avPlayer = new media::Player(asset, screen);
    screen->setPlayer(avPlayer);
    m_player = screen;

    // Resume at the saved second unless it lies within the last 4 seconds.
    int time = 0;
    int duration = 0;
    if (videoID) {
        if (KNVideoTimeInfoPtr info = KNPlayedTimeSettings::shared().videoInfoForVideoID(videoID)) {
            time = info->time();
            duration = info->duration();
        }
    }
    // With a length of 100, a saved 95 resumes (99 < 100) while 96 starts over (100 is not below
    // 100). No record leaves both at 0 and starts at the beginning.
    avPlayer->seek(time + 4 < duration && duration > 0 ? time : 0);

    ui::ViewController* top = KNUtils::topViewController();
    if (!top || !top->presentViewController(screen, true, [this, screen] {
            // The screen may have been released or replaced by the time this runs; starting it
            // then would act on the wrong player.
            if (screen == m_player)
                presented();
        })) {
        qWarning() << "[KDMoviePlayer] nothing to present the player on";
        // m_player is a QPointer, so it becomes null with this delete.
        delete screen;
        m_videoID = nullptr;
        m_completion = nullptr;
    }
}

void KDMoviePlayer::presented()
{
    // Each way of ending the playback, finishAndDismiss, itemDidFailToPlay and stop, must switch
    // this on again.
    KDRemoteControlReceiver::shared().setEnabled(false);
    media::Player* avPlayer = m_player->player();
    avPlayer->play();
    m_observers << connect(avPlayer, &media::Player::timeControlStatusChanged, this,
                           [this](media::Player::TimeControlStatus status) {
                               if (status == media::Player::TimeControlStatus::paused)
                                   updateTime();
                           });
    m_started = true;
    media::PlayerItem* item = avPlayer->currentItem();
    m_observers << connect(item, &media::PlayerItem::didPlayToEndTime, this, &KDMoviePlayer::itemDidFinishPlaying)
                << connect(item, &media::PlayerItem::failedToPlayToEndTime, this, &KDMoviePlayer::itemDidFailToPlay)
                << connect(item, &media::PlayerItem::statusChanged, this, [this, item](media::PlayerItem::Status s) {
                       if (s == media::PlayerItem::Status::failed)
                           itemDidFailToPlay(item->error());
                   });
    // Registered under `this`, which is what stopObserving() passes to remove it.
    foundation::NotificationCenter::defaultCenter().addObserver(
        CustomPlayerViewController::didPressDoneButtonNotification(), nullptr,
        [this](const foundation::Notification&) { userDismissedPlayer(); }, this);
    // The item may have failed before the observers were attached, in which case statusChanged
    // would not report it.
    if (item->status() == media::PlayerItem::Status::failed)
        itemDidFailToPlay(item->error());
}

// Can be called repeatedly: after the first call the list is empty.
void KDMoviePlayer::stopObserving()
{
    for (const auto& c : m_observers)
        disconnect(c);
    m_observers.clear();
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void KDMoviePlayer::updateTime()
{
    if (!m_videoID)
        return;
    media::PlayerItem* item = m_player && m_player->player() ? m_player->player()->currentItem() : nullptr;
    const int time = item ? wholeSeconds(item->currentTime()) : 0;
    const int duration = item ? wholeSeconds(item->duration()) : 0;
    // A pause at second 30 followed by a stop at second 30 therefore writes one record, not two.
    if (m_lastVideoID && m_videoID->isEqualToVideoId(m_lastVideoID.get()) && time == m_lastTime &&
        duration == m_lastDuration)
        return;
    m_lastVideoID = m_videoID;
    m_lastTime = time;
    m_lastDuration = duration;
    // An item of unknown length has no position worth keeping: a record of
    // 0 seconds would count as finished and hide the video's real place.
    if (duration < 1)
        return;
    KNPlayedTimeSettings::shared().setVideo(m_videoID, time, duration < 1 ? 0 : duration, std::nullopt,
                                            std::nullopt);
}

void KDMoviePlayer::finishAndDismiss(bool dismiss)
{
    // Has to precede the dismissal, whose viewWillDisappear posts the Done notification and would
    // otherwise lead back here through userDismissedPlayer().
    stopObserving();
    KDRemoteControlReceiver::shared().setEnabled(true);
    // Needs both m_videoID and m_player, so it runs before either is cleared.
    updateTime();
    m_videoID = nullptr;
    m_lastVideoID = nullptr;
    m_lastTime = -1;
    m_lastDuration = -1;
    if (!m_player)
        return;
    if (dismiss && m_player->presentingViewController()) {
        // The completion follows the dismissal, after this call has let the
        // screen go, so a next video it starts finds a clean state.
        m_player->dismissViewControllerAnimated(true, [this] {
            QTimer::singleShot(0, this, [this] {
                // A stop() made before this timer fires clears the completion and so cancels it.
                if (!m_completion)
                    return;
                // Moved out before the call, because the completion may start another video, which
                // stores its own completion in m_completion.
                Completion completion = std::move(m_completion);
                m_completion = nullptr;
                completion();
            });
        });
    }
    destroyPlayer();
}

void KDMoviePlayer::itemDidFinishPlaying()
{
    finishAndDismiss(true);
}

void KDMoviePlayer::itemDidFailToPlay(const QString& error)
{
    qWarning().noquote() << "[KDMoviePlayer] playback failed:" << error;
    // One failure can be signalled both by the status and by failedToPlayToEndTime; detaching
    // first keeps the error from being shown twice.
    stopObserving();
    KDRemoteControlReceiver::shared().setEnabled(true);
    // The position reached is kept when the item had started; an item that
    // never loaded has no position worth a record.
    media::PlayerItem* item = m_player && m_player->player() ? m_player->player()->currentItem() : nullptr;
    if (item && wholeSeconds(item->duration()) >= 1)
        updateTime();
    m_videoID = nullptr;
    m_lastVideoID = nullptr;
    m_lastTime = -1;
    m_lastDuration = -1;
    // The chain ends here.
    m_completion = nullptr;
    if (m_player && m_player->presentingViewController())
        m_player->dismissViewControllerAnimated(true);
    destroyPlayer();
    KNAlertUtils::showError(error);
}

// The screen is already on its way out, so it is not dismissed again. The completion is not run
// but stays stored until the next playAsset or stop() replaces or clears it.
void KDMoviePlayer::userDismissedPlayer()
{
    finishAndDismiss(false);
}

void KDMoviePlayer::stop()
{
    stopObserving();
    KDRemoteControlReceiver::shared().setEnabled(true);
    updateTime();
    m_videoID = nullptr;
    // A completion kept after Done must not outlive a stop either.
    m_completion = nullptr;
    // Without a screen the steps above still apply, so a completion waiting after a dismissal is
    // dropped too.
    if (!m_player)
        return;
    if (m_player->presentingViewController())
        m_player->dismissViewControllerAnimated(false);
    destroyPlayer();
}

// Only lets go of the screen and does not delete it. A late presentation callback for that screen
// then no longer matches m_player.
void KDMoviePlayer::destroyPlayer()
{
    if (!m_player)
        return;
    if (m_started)
        stopObserving();
    m_player = nullptr;
    m_started = false;
}

void KDMoviePlayer::showProgress()
{
    // One overlay serves overlapping requests.
    if (m_progress)
        return;
    ui::ViewController* top = KNUtils::topViewController();
    if (!top)
        return;
    QWidget* host = top->view();
    auto* overlay = new QWidget(host);
    // The style sheet selects by this name, so the dark rounded box is not repeated on the child
    // widgets.
    overlay->setObjectName(QStringLiteral("KDMoviePlayerProgress"));
    overlay->setAttribute(Qt::WA_StyledBackground);
    overlay->setStyleSheet(QStringLiteral("#KDMoviePlayerProgress { background: rgba(0,0,0,160); border-radius: 10px; }"
                                          " QLabel { color: white; }"));
    overlay->resize(160, 110);
    auto* spinner = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Large, overlay);
    spinner->setColor(Qt::white);
    // Centred by whole-number division: (160 - 37) / 2 gives 61.
    spinner->setGeometry((160 - 37) / 2, 18, 37, 37);
    spinner->startAnimating();
    auto* label = new QLabel(foundation::localized("Please wait..."), overlay);
    label->setAlignment(Qt::AlignCenter);
    label->setGeometry(0, 68, 160, 24);
    // Placed once from the host's present size: a host of 1000 by 600 puts it at 420, 245.
    overlay->move((host->width() - overlay->width()) / 2, (host->height() - overlay->height()) / 2);
    overlay->show();
    overlay->raise();
    m_progress = overlay;
}

void KDMoviePlayer::hideProgress()
{
    // Deleting the overlay takes its spinner and label along and resets the QPointer, so
    // showProgress() can build a new one.
    if (m_progress)
        delete m_progress.data();
}
