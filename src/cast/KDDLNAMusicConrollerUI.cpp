/*
 * Connects the music screen's buttons to the process-wide DLNA queue: each handler passes the
 * user's action to the queue, and what changes comes back through KDMusicPlayerUIDelegate. The
 * screen keeps no playback state of its own, only its connections to the application's state
 * signal. Appearing or becoming active attaches it, while disappearing, leaving the active state
 * or destruction detaches it. Seek goes straight to the queue's session and volume straight to the
 * DLNA browser, past the queue.
 */
#include "cast/KDDLNAMusicConrollerUI.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDDLNAMusicConroller.h"
#include "player/music/KDMusicPlayerSettings.h"

#include <QGuiApplication>

namespace {

KDDLNAMusicConroller& queue()
{
    return KDDLNAMusicConroller::shared();
}

} // namespace

KDDLNAMusicConrollerUI::KDDLNAMusicConrollerUI(QObject* parent)
    : KDMusicPlayerUITemplateDelegate(parent)
{
    setShowsRenderer(true);
}

KDDLNAMusicConrollerUI::~KDDLNAMusicConrollerUI()
{
    // The queue holds a plain pointer to its screen, so it must be cleared before this object
    // goes; otherwise the next push would reach a destroyed screen.
    removeObservers();
    detach();
}

void KDDLNAMusicConrollerUI::viewDidLoad()
{
    KDMusicPlayerUITemplate::viewDidLoad();
    useSystemVolumeSlider(false);
    KDMusicPlayerUITemplate::setRendererName(QString());
    showStopButton();
}

void KDDLNAMusicConrollerUI::viewWillAppear(bool animated)
{
    KDMusicPlayerUITemplate::viewWillAppear(animated);
    attach();
    // An appearance that follows another without a disappearance finds the list filled and adds no
    // second connection, so one state change still runs the handler once.
    if (m_appConnections.isEmpty() && qGuiApp) {
        m_appConnections << connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                                    [this](Qt::ApplicationState state) {
                                        // Every state but active counts as resigning, so hidden,
                                        // inactive and suspended all detach.
                                        if (state == Qt::ApplicationActive)
                                            applicationDidBecomeActive();
                                        else
                                            applicationWillResignActive();
                                    });
    }
}

void KDDLNAMusicConrollerUI::viewDidDisappear(bool animated)
{
    removeObservers();
    removeTemplateObservers();
    detach();
    // Asking exists() first keeps a closing screen from creating the queue through shared().
    if (KDDLNAMusicConroller::exists())
        queue().screenClosed();
    KDMusicPlayerUITemplate::viewDidDisappear(animated);
}

void KDDLNAMusicConrollerUI::attach()
{
    queue().setUiDelegate(this);
    queue().refreshUI();
}

void KDDLNAMusicConrollerUI::detach()
{
    // Clears the pointer only while it is this screen's: if another screen attached in the
    // meantime, a late detach of this one must not cut it off.
    if (KDDLNAMusicConroller::exists() && queue().uiDelegate() == this)
        queue().setUiDelegate(nullptr);
}

void KDDLNAMusicConrollerUI::removeObservers()
{
    for (const QMetaObject::Connection& c : std::as_const(m_appConnections))
        disconnect(c);
    m_appConnections.clear();
}

void KDDLNAMusicConrollerUI::applicationWillResignActive()
{
    detach();
}

void KDDLNAMusicConrollerUI::applicationDidBecomeActive()
{
    attach();
}

void KDDLNAMusicConrollerUI::onPlayMediaItemAtIndex(int index)
{
    queue().playItem(index);
}

void KDDLNAMusicConrollerUI::onSeek(float percent)
{
    const std::shared_ptr<KDRemoteHelper> session = queue().helper();
    if (!session || session->duration() <= 0)
        return;
    // Turns percent into whole seconds, dropping the fraction: 25 percent of 240 seconds seeks to
    // 60, and 33.3 percent of 200 seconds to 66.
    session->seek(qint64(double(percent) / 100.0 * double(session->duration())));
}

void KDDLNAMusicConrollerUI::onDeleteMediaItemAtIndex(int index)
{
    queue().deleteItem(index);
}

void KDDLNAMusicConrollerUI::onMoveMediaItemAtIndex(int from, int to)
{
    queue().moveItem(from, to);
}

void KDDLNAMusicConrollerUI::onPlay()
{
    queue().togglePlayPause();
}

void KDDLNAMusicConrollerUI::onStop()
{
    queue().stop();
}

void KDDLNAMusicConrollerUI::onNext()
{
    queue().next(true);
}

void KDDLNAMusicConrollerUI::onPrevious()
{
    queue().previous(true);
}

void KDDLNAMusicConrollerUI::onRepeat()
{
    // The queue reads the setting whenever it moves on.
    KDMusicPlayerSettings& settings = KDMusicPlayerSettings::shared();
    // Steps through 0, 1, 2 and back to 0, and is stored before the template's own handler runs.
    settings.setRepeat((settings.repeat() + 1) % 3);
    KDMusicPlayerUITemplate::onRepeat();
}

void KDDLNAMusicConrollerUI::onShuffle()
{
    queue().toggleShuffle();
    KDMusicPlayerUITemplate::onShuffle();
}

void KDDLNAMusicConrollerUI::onShowPlaylists()
{
    showPlaylistsSheet(&queue(), nullptr);
}

void KDDLNAMusicConrollerUI::onAddItemToPlaylist(const std::shared_ptr<KDMediaInfo>& item)
{
    showPlaylistsSheet(&queue(), item);
}

void KDDLNAMusicConrollerUI::mpVolumeChanged(int volume)
{
    // Not awaited: the slider keeps the user's value.
    if (const std::optional<QString> uuid = queue().rendererUUID())
        KDDLNABrowser::shared().setVolume(*uuid, volume, nullptr);
}
