/*
 * Connects the shared music player screen to the Cast queue. State flows in through attach(),
 * which subscribes to the queue's notifications, copies its present state into the template and
 * starts a half-second timer for the time slider; detach() undoes the subscription and the timer.
 * The two are paired with the view appearing and disappearing and with the application gaining and
 * losing the active state. User actions go the other way, straight to the queue, and most results
 * come back as notifications.
 */
#include "cast/KDChromecastMusicPlayerUI.h"

#include "cast/KDChromecastMusicPlayer.h"
#include "cast/KDRenderer.h"
#include "platform/foundation/NotificationCenter.h"

#include <QGuiApplication>
#include <QTimer>

#include <cmath>

namespace {

// Creates the queue if there is none yet, so the destructor's path through detach() and
// removeObservers() does without it.
KDChromecastMusicPlayer& queue()
{
    return KDChromecastMusicPlayer::shared();
}

bool isUsableDuration(double duration)
{
    return std::isfinite(duration) && duration > 0;
}

} // namespace

KDChromecastMusicPlayerUI::KDChromecastMusicPlayerUI(QObject* parent)
    : KDMusicPlayerUITemplateDelegate(parent)
{
    setShowsRenderer(true);
}

// The observers and the timer call back into this object, so they go before the template part is
// torn down.
KDChromecastMusicPlayerUI::~KDChromecastMusicPlayerUI()
{
    detach();
    removeObservers();
}

void KDChromecastMusicPlayerUI::viewDidLoad()
{
    KDMusicPlayerUITemplate::viewDidLoad();
    // The slider has to control the Cast device's volume, which mpVolumeChanged forwards, not that
    // of this machine.
    useSystemVolumeSlider(false);
    hidePlaylistsButtons();
    hideRearrangementButtons();
    showStopButton();
    KDMusicPlayerUITemplate::setRendererName(QString());
}

void KDChromecastMusicPlayerUI::viewWillAppear(bool animated)
{
    KDMusicPlayerUITemplate::viewWillAppear(animated);
    // The empty check keeps a repeated appearance from connecting twice, which would run attach()
    // twice per activation.
    if (m_appConnections.isEmpty() && qGuiApp) {
        m_appConnections << connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                    [this](Qt::ApplicationState state) {
                                        if (state == Qt::ApplicationActive)
                                            applicationDidBecomeActive();
                                        else
                                            applicationWillResignActive();
                                    });
    }
    attach();
}

void KDChromecastMusicPlayerUI::viewDidDisappear(bool animated)
{
    detach();
    removeObservers();
    removeTemplateObservers();
    KDMusicPlayerUITemplate::viewDidDisappear(animated);
}

void KDChromecastMusicPlayerUI::removeObservers()
{
    for (const QMetaObject::Connection& c : std::as_const(m_appConnections))
        disconnect(c);
    m_appConnections.clear();
}

void KDChromecastMusicPlayerUI::applicationWillResignActive()
{
    detach();
}

void KDChromecastMusicPlayerUI::applicationDidBecomeActive()
{
    attach();
}

// Safe to repeat, since it detaches first. It reads the whole state afresh because changes made
// while detached were not seen.
void KDChromecastMusicPlayerUI::attach()
{
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The queue's notifications are grouped under the timer's owner key so
    // that a detach drops them without touching the template's observations.
    detach();
    // The key is the address of the member, not of the timer it points to, so it stays the same
    // while timers come and go.
    center.addObserver(
        KDChromecastMusicPlayer::stateChangedNotification(), nullptr,
        [this](const foundation::Notification&) { chromecastMusicPlayerStateChanged(); }, &m_updateTimer);
    center.addObserver(
        KDChromecastMusicPlayer::currentMediaIndexChangedNotification(), nullptr,
        [this](const foundation::Notification&) { chromecastMusicPlayerCurrentMediaIndexChanged(); }, &m_updateTimer);
    center.addObserver(
        KDChromecastMusicPlayer::mediaListChangedNotification(), nullptr,
        [this](const foundation::Notification&) { chromecastMusicPlayerMediaListChanged(); }, &m_updateTimer);
    chromecastMusicPlayerStateChanged();
    // The list goes in before the index, which refers to its rows.
    KDMusicPlayerUITemplate::setMediaItems(queue().musicList(), false);
    chromecastMusicPlayerCurrentMediaIndexChanged();
    KDMusicPlayerUITemplate::setVolume(int(queue().currentVolume() * 100));
    const std::shared_ptr<KDRenderer> renderer = queue().renderer();
    KDMusicPlayerUITemplate::setRendererName(renderer ? renderer->name() : QString());
    m_updateTimer = new QTimer(this);
    m_updateTimer->setInterval(500);
    connect(m_updateTimer, &QTimer::timeout, this, &KDChromecastMusicPlayerUI::updatePlaybackTime);
    m_updateTimer->start();
    updatePlaybackTime();
}

// Also works when nothing is attached: the timer is tested, and the pointer is cleared so that a
// second call does not delete it again.
void KDChromecastMusicPlayerUI::detach()
{
    if (m_updateTimer) {
        m_updateTimer->stop();
        delete m_updateTimer;
        m_updateTimer = nullptr;
    }
    foundation::NotificationCenter::defaultCenter().removeObserver(&m_updateTimer);
}

void KDChromecastMusicPlayerUI::chromecastMusicPlayerStateChanged()
{
    switch (queue().state()) {
    case KDChromecastMusicPlayer::Stopped:
    case KDChromecastMusicPlayer::Paused:
        KDMusicPlayerUITemplate::showActivityIndicator(false);
        KDMusicPlayerUITemplate::updatePlayButton(true);
        break;
    // The play button keeps its last look while the activity indicator runs.
    case KDChromecastMusicPlayer::Connecting:
    case KDChromecastMusicPlayer::Buffering:
        KDMusicPlayerUITemplate::showActivityIndicator(true);
        break;
    case KDChromecastMusicPlayer::Playing:
        KDMusicPlayerUITemplate::showActivityIndicator(false);
        KDMusicPlayerUITemplate::updatePlayButton(false);
        break;
    default:
        break;
    }
    // Read again on each state change because the queue reports 1.0 while connecting; the device's
    // real level shows once a later state arrives.
    KDMusicPlayerUITemplate::setVolume(int(queue().currentVolume() * 100));
}

void KDChromecastMusicPlayerUI::chromecastMusicPlayerCurrentMediaIndexChanged()
{
    // The list is handed over again as well, because this notification also announces updated
    // information for the playing record and follows a rotation of the list.
    KDMusicPlayerUITemplate::setMediaItems(queue().musicList(), false);
    KDMusicPlayerUITemplate::setCurrentItem(queue().currentMediaIndex(), false);
    KDMusicPlayerUITemplate::updateCover(queue().artworkLoader());
}

void KDChromecastMusicPlayerUI::chromecastMusicPlayerMediaListChanged()
{
    KDMusicPlayerUITemplate::setMediaItems(queue().musicList(), false);
}

void KDChromecastMusicPlayerUI::updatePlaybackTime()
{
    const double position = queue().streamPosition();
    const double duration = queue().streamDuration();
    // An unknown duration is NaN, which must not be converted to an integer, so the slider gets 0
    // instead. A position of 63.7 in a track of 240.2 seconds becomes 63 of 240.
    if (isUsableDuration(duration))
        KDMusicPlayerUITemplate::updateTimeSlider(qint64(position), qint64(duration));
    else
        KDMusicPlayerUITemplate::updateTimeSlider(qint64(position), 0);
}

void KDChromecastMusicPlayerUI::onPlayMediaItemAtIndex(int index)
{
    queue().playMediaAtIndex(index);
}

// The percentage runs from 0 to 100: 25 in a track of 240 seconds seeks to 60. Without a usable
// duration the gesture is ignored, as there is no position to compute.
void KDChromecastMusicPlayerUI::onSeek(float percent)
{
    const double duration = queue().streamDuration();
    if (isUsableDuration(duration))
        queue().seek(duration * double(percent) / 100.0);
}

// The queue goes first, so the stored setting is already the new one when the template's own
// handler runs. onShuffle keeps the same order.
void KDChromecastMusicPlayerUI::onRepeat()
{
    queue().toggleRepeatMode();
    KDMusicPlayerUITemplate::onRepeat();
}

void KDChromecastMusicPlayerUI::onShuffle()
{
    queue().toggleShuffleMode();
    KDMusicPlayerUITemplate::onShuffle();
}

void KDChromecastMusicPlayerUI::onPlay()
{
    queue().togglePlayPause();
}

void KDChromecastMusicPlayerUI::onStop()
{
    queue().stop();
}

void KDChromecastMusicPlayerUI::onNext()
{
    queue().next();
}

void KDChromecastMusicPlayerUI::onPrevious()
{
    queue().previous();
}

// Turns the slider's whole percent into the queue's 0 to 1 scale, 35 into 0.35; the queue clamps
// values outside it.
void KDChromecastMusicPlayerUI::mpVolumeChanged(int volume)
{
    queue().setVolume(float(volume) / 100.0f);
}
