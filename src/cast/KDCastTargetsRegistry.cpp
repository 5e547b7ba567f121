/*
 * Lets the browser play on renderers through its general playback-target interface, without
 * knowing the players behind them. One provider object is registered as the program loads; its
 * methods branch on the renderer's type and pass videos, pictures and music to the Chromecast or
 * DLNA player. The provider holds no state of its own: the current target comes from the renderers
 * list, and running playback lives in the players. For the device itself, the opening and playing
 * methods do nothing.
 */
#include "cast/KDCastTargetsRegistry.h"

#include "browser/KDPlaybackTargets.h"
#include "cast/KDChromecastImagePlayer.h"
#include "cast/KDChromecastMusicPlayer.h"
#include "cast/KDChromecastMusicPlayerUI.h"
#include "cast/KDChromecastVideoPlayer.h"
#include "cast/KDDLNAMusicConroller.h"
#include "cast/KDDLNAMusicConrollerUI.h"
#include "cast/KDIOSRenderer.h"
#include "cast/KDRenderersList.h"
#include "cast/RemoteImagePlayer.h"
#include "cast/RemoteMoviePlayer.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNUtils.h"
#include "platform/ui/NavigationController.h"
#include "viewer/KDImagePlayerCommand.h"

#include <mutex>

// kind() returns the renderer's type unchanged as a playback target kind, and the music methods
// compare a kind they are given with renderer types. Both rely on these values being equal.
static_assert(qint32(KDPlaybackTargetDevice) == qint32(KDRendererTypeDevice));
static_assert(qint32(KDPlaybackTargetDLNA) == qint32(KDRendererTypeDLNA));
static_assert(qint32(KDPlaybackTargetCast) == qint32(KDRendererTypeChromecast));

namespace {

// The renderer's picture player's items of the records.
QList<RemoteImagePlayerItemPtr> remoteItems(const QList<KDMediaInfoPtr>& array)
{
    // One item per record, in the same order, so a start index into the record list also fits the
    // result.
    QList<RemoteImagePlayerItemPtr> items;
    for (const KDMediaInfoPtr& media : array) {
        auto item = std::make_shared<RemoteImagePlayerItem>();
        item->url = media->url();
        item->didl = media->didl();
        item->mime = media->mime();
        item->coverArt = KNCoverArt::coverWithUrl(media->albumArtURL());
        item->name = media->title();
        items.append(item);
    }
    return items;
}

// Methods that take a target dereference it without a test, so callers must pass a non-null one.
class CastTargets : public KDPlaybackTargetProvider {
public:
    TargetPtr currentTarget() const override { return KDRenderersList::shared().currentRenderer(); }
    TargetPtr checkedCurrentTarget() const override { return KDRenderersUtils::currentRenderer(); }
    TargetPtr deviceTarget() const override { return KDIOSRenderer::shared(); }
    QString currentTargetChangedNotification() const override
    {
        return KDRenderersList::rendererSettingsInfoUpdatedNotification();
    }

    qint32 kind(const TargetPtr& target) const override { return target->type(); }
    QString name(const TargetPtr& target) const override { return target->name(); }
    bool isSameTarget(const TargetPtr& a, const TargetPtr& b) const override { return a->isSameRenderer(*b); }
    bool canPlayElement(const TargetPtr& target, const KDListViewElementPtr& element) const override
    {
        return target->canPlayElement(element);
    }
    void showUnsupportedWarningForElement(const TargetPtr& target, const KDListViewElementPtr& element) const override
    {
        target->showUnsupportedWarningForElement(element);
    }

    void openVideo(const TargetPtr& target, const KDMediaInfoPtr& media) override
    {
        switch (target->type()) {
        case KDRendererTypeChromecast:
            // The player is made inside the test, so with no controller to present it on, none is
            // created.
            if (ui::ViewController* top = KNUtils::topViewController())
                top->presentViewController(KDChromecastVideoPlayer::playerWithRenderer(target, media), true);
            break;
        case KDRendererTypeDLNA: {
            // The player starts without a parent. If playOn() did not lead to its being presented,
            // it is deleted here; otherwise it outlives this call.
            auto* player = new RemoteMoviePlayer;
            player->playOn(target, media->url(), media->title(), media->didl());
            if (!player->isBeingPresented())
                delete player;
            break;
        }
        default:
            break;
        }
    }

    // Returns the Chromecast player so that the caller can hand it back to addPictures(). The DLNA
    // player is a shared object found again without help, so nullptr is the normal result there
    // and does not mean that opening failed.
    QObject* openPictures(const TargetPtr& target, const MediaList& list, qsizetype start) override
    {
        switch (target->type()) {
        case KDRendererTypeChromecast: {
            KDChromecastImagePlayer* player = KDChromecastImagePlayer::playerWithRenderer(target, list, start);
            player->presentInController(KNUtils::topViewController());
            return player;
        }
        case KDRendererTypeDLNA:
            RemoteImagePlayer::shared().playOn(target->uuid(), remoteItems(list), start);
            break;
        default:
            break;
        }
        return nullptr;
    }

    void addPictures(const TargetPtr& target, QObject* player, const MediaList& list) override
    {
        switch (target->type()) {
        case KDRendererTypeDLNA:
            // Only to a screen still showing: a closed one is gone, and no new one is made for them.
            if (RemoteImagePlayer::exists())
                RemoteImagePlayer::shared().update(remoteItems(list));
            break;
        case KDRendererTypeChromecast:
            // The cast gives null for a null pointer as well as for an object of another class, so
            // a caller may pass on whatever openPictures() returned. A player that is no longer
            // active takes no more pictures.
            if (auto* cast = qobject_cast<KDChromecastImagePlayer*>(player); cast && cast->active())
                cast->addImages(list);
            break;
        default:
            break;
        }
    }

    void playMusic(const TargetPtr& target, const MediaList& list, qsizetype start) override
    {
        // The two players are addressed differently: Chromecast gets the renderer object itself,
        // DLNA just its UUID, with the start index ahead of it.
        switch (target->type()) {
        case KDRendererTypeChromecast:
            KDChromecastMusicPlayer::shared().playOnRenderer(target, list, start);
            break;
        case KDRendererTypeDLNA:
            KDDLNAMusicConroller::shared().playWithItems(list, start, target->uuid());
            break;
        default:
            break;
        }
    }

    void stopMusic(qint32 kind) override
    {
        // A kind is enough here, since each kind has one shared music player whichever renderer it
        // plays on. The Chromecast player is asked for only if it exists, so stopping does not
        // bring one into being.
        if (kind == KDRendererTypeDLNA)
            KDDLNAMusicConroller::shared().stop();
        else if (kind == KDRendererTypeChromecast && KDChromecastMusicPlayer::exists())
            KDChromecastMusicPlayer::shared().stop();
    }

    void addMusic(qint32 kind, const MediaList& list) override
    {
        // The Cast queue takes no appended records.
        if (kind == KDRendererTypeDLNA)
            KDDLNAMusicConroller::shared().addToQueueWithItems(list);
    }

    ui::ViewController* newMusicScreen(qint32 kind) override
    {
        // Each call makes a new screen without a parent and hands it to the caller. Kinds other
        // than DLNA and Chromecast, the device included, have no screen here and give nullptr.
        if (kind == KDRendererTypeDLNA)
            return new KDDLNAMusicConrollerUI;
        if (kind == KDRendererTypeChromecast)
            return new KDChromecastMusicPlayerUI;
        return nullptr;
    }

    KDMusicPlayerRemoteControlProtocol* musicRemoteControl(qint32 kind) override
    {
        // The Cast queue has no remote control.
        return kind == KDRendererTypeDLNA ? &KDDLNAMusicConroller::shared() : nullptr;
    }
};

} // namespace

// Ownership of the provider passes to KDPlaybackTargets. The once flag makes further calls
// harmless, so this may be called by hand as well as by the static initializer below.
void KDCastTargetsRegistry::registerTargets()
{
    static std::once_flag once;
    std::call_once(once, [] { KDPlaybackTargets::registerProvider(std::make_unique<CastTargets>()); });
}

// The picture command keeps the Cast picture player it opened only as an
// object; the type check lives here, beside the player.
KDChromecastImagePlayer* KDImagePlayerCommand::chromecastPlayer() const
{
    // Null when the command holds no player or an object of another class, so callers must test
    // the result.
    return qobject_cast<KDChromecastImagePlayer*>(m_chromecastPlayer.data());
}

// Every program that links the Cast area keeps this file (the library asks
// the linker for this symbol), and so has the targets registered as it loads.
extern "C" void vantroc_cast_targets_registry()
{
}

namespace {

// Runs the registration during static initialization. Building the provider touches no renderer or
// player, as those are looked up inside its methods, so the order in which other files' statics
// are set up does not matter to it.
const bool g_castTargetsRegistered = (KDCastTargetsRegistry::registerTargets(), true);

} // namespace
