#pragma once
#include "model/KNURL.h"
#include "player/video/CustomPlayerViewController.h"

#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class KNVideoID;
class KDiPhotoVideoURL;

class QWidget;
namespace media {
class PlayerItem;
}

// Plays natively decoded videos on the platform player screen: resolves the
// address (with a bearer token where the source needs one, or the Photos
// library's file), resumes from the saved position, saves the played time on
// every pause and at the end, and runs the caller's completion once after the
// item played to its end. A failing item shows the player's error and ends
// there: the completion does not run. One instance; main thread only.
class KDMoviePlayer : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void()>;

    static KDMoviePlayer& shared();

    // Starts the video; `videoID` may be null (nothing resumed or saved),
    // `completion` may be empty.
    void play(const KNURLPtr& url, const std::shared_ptr<KNVideoID>& videoID, Completion completion);
    // The Photos path of play().
    void loadAssetForUrl(const std::shared_ptr<KDiPhotoVideoURL>& url, const std::shared_ptr<KNVideoID>& videoID,
                         Completion completion);
    // Sets up and presents the screen for `asset` (taken over).
    void playAsset(media::PlayerItem* asset, const std::shared_ptr<KNVideoID>& videoID, Completion completion);
    // Writes the played time unless the same time and length were written last.
    void updateTime();
    // Ends the playback; with `dismiss` the screen is dismissed animated and
    // the completion runs after that.
    void finishAndDismiss(bool dismiss);
    void itemDidFinishPlaying();
    // The item could not play (to its end): the error is shown, the screen
    // goes, the completion does not run.
    void itemDidFailToPlay(const QString& error);
    void userDismissedPlayer();
    // Ends the playback from outside: no completion.
    void stop();
    void destroyPlayer();

    std::shared_ptr<KNVideoID> videoID() const { return m_videoID; }
    CustomPlayerViewController* player() const { return m_player; }
    bool hasCompletion() const { return bool(m_completion); }
    bool started() const { return m_started; }
    std::shared_ptr<KNVideoID> lastVideoID() const { return m_lastVideoID; }
    int lastTime() const { return m_lastTime; }
    int lastDuration() const { return m_lastDuration; }
    // The "Please wait..." overlay while an address is being prepared.
    QWidget* progressOverlay() const { return m_progress; }

    KDMoviePlayer(const KDMoviePlayer&) = delete;
    KDMoviePlayer& operator=(const KDMoviePlayer&) = delete;

private:
    KDMoviePlayer() = default;
    void presented();
    void stopObserving();
    void showProgress();
    void hideProgress();

    std::shared_ptr<KNVideoID> m_videoID;
    QPointer<CustomPlayerViewController> m_player;
    Completion m_completion;
    bool m_started = false;
    std::shared_ptr<KNVideoID> m_lastVideoID;
    int m_lastTime = -1;
    int m_lastDuration = -1;
    QList<QMetaObject::Connection> m_observers;
    QPointer<QWidget> m_progress;
};
