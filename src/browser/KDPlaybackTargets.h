#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

class KDListViewElement;
class KDMediaInfo;
class KDMusicPlayerRemoteControlProtocol;
class KDRenderer;
class QObject;
namespace ui {
class ViewController;
}

// Kinds of playback target, numbered as the targets' own type.
enum KDPlaybackTargetKind : qint32 {
    KDPlaybackTargetDevice = 0,
    KDPlaybackTargetDLNA = 1,
    KDPlaybackTargetCast = 2,
};

// What the area that owns the playback targets (this device, DLNA renderers,
// Cast receivers) offers the browser and the players: which target is
// current, what it plays, and the remote players of the targets other than
// this device. The players play on this device themselves. Main thread only.
class KDPlaybackTargetProvider {
public:
    using TargetPtr = std::shared_ptr<KDRenderer>;
    using MediaList = QList<std::shared_ptr<KDMediaInfo>>;

    virtual ~KDPlaybackTargetProvider() = default;

    // The chosen target, never null.
    virtual TargetPtr currentTarget() const = 0;
    // The chosen target when it is still reachable; otherwise warns the user,
    // falls back to this device and answers nullptr.
    virtual TargetPtr checkedCurrentTarget() const = 0;
    // This device's own target.
    virtual TargetPtr deviceTarget() const = 0;
    // The notification posted when another target is chosen.
    virtual QString currentTargetChangedNotification() const = 0;

    virtual qint32 kind(const TargetPtr& target) const = 0;
    virtual QString name(const TargetPtr& target) const = 0;
    virtual bool isSameTarget(const TargetPtr& a, const TargetPtr& b) const = 0;
    virtual bool canPlayElement(const TargetPtr& target, const std::shared_ptr<KDListViewElement>& element) const = 0;
    virtual void showUnsupportedWarningForElement(const TargetPtr& target,
                                                  const std::shared_ptr<KDListViewElement>& element) const = 0;

    // Remote targets only. Opens the video screen of `media` on the target.
    virtual void openVideo(const TargetPtr& target, const std::shared_ptr<KDMediaInfo>& media) = 0;
    // Opens the pictures from `start`; answers the picture player to hand to
    // addPictures, or nullptr when the target keeps one of its own.
    virtual QObject* openPictures(const TargetPtr& target, const MediaList& list, qsizetype start) = 0;
    virtual void addPictures(const TargetPtr& target, QObject* player, const MediaList& list) = 0;

    // The music queue of a remote kind: start, stop, append, a new screen of
    // it (owned by the caller) and its remote control (nullptr: none).
    virtual void playMusic(const TargetPtr& target, const MediaList& list, qsizetype start) = 0;
    virtual void stopMusic(qint32 kind) = 0;
    virtual void addMusic(qint32 kind, const MediaList& list) = 0;
    virtual ui::ViewController* newMusicScreen(qint32 kind) = 0;
    virtual KDMusicPlayerRemoteControlProtocol* musicRemoteControl(qint32 kind) = 0;
};

// The one place the browser and the players ask about playback targets. The
// provider registers as the program loads; until one has, there is no
// target: nothing is current, nothing plays and every request is refused
// quietly. Main thread only; the registry keeps the provider for the life of
// the process.
class KDPlaybackTargets {
public:
    using TargetPtr = KDPlaybackTargetProvider::TargetPtr;

    // Installs `provider` (nullptr: none) and answers the one it replaces.
    static std::unique_ptr<KDPlaybackTargetProvider>
    registerProvider(std::unique_ptr<KDPlaybackTargetProvider> provider);
    // The registered provider, or nullptr.
    static KDPlaybackTargetProvider* provider();

    static TargetPtr currentTarget();
    static TargetPtr checkedCurrentTarget();
    static TargetPtr deviceTarget();
    // Empty without a provider.
    static QString currentTargetChangedNotification();
    // Calls `changed` on the default notification center each time another
    // target is chosen; the observation belongs to `owner`, which removes it
    // from that center. Nothing without a provider.
    static void observeCurrentTarget(const void* owner, std::function<void()> changed);

    // The kind of a target; this device for a null target.
    static qint32 kind(const TargetPtr& target);
    static QString name(const TargetPtr& target);
    // False when either is null.
    static bool isSameTarget(const TargetPtr& a, const TargetPtr& b);
    // False for a null target.
    static bool canPlayElement(const TargetPtr& target, const std::shared_ptr<KDListViewElement>& element);
    static void showUnsupportedWarningForElement(const TargetPtr& target,
                                                 const std::shared_ptr<KDListViewElement>& element);
    // The analytics label of a play on the target: "on_device",
    // "on_dlna_renderer" or "on_chromecast".
    static QString eventLabel(const TargetPtr& target);

    KDPlaybackTargets() = delete;
};
