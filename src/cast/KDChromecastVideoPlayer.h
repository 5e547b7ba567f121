#pragma once

#include "cast/KDChromecastSessionManager.h"
#include "platform/ui/ViewController.h"

#include <QPointer>
#include <QUrl>

#include <memory>
#include <optional>

class KDRenderer;
class KDMediaInfo;
class KDChromecastProgressButton;
class QTimer;
namespace cast {
struct MediaInformation;
class RemoteMediaClient;
} // namespace cast
namespace ui {
class ActivityIndicator;
class Button;
class Label;
class NavigationController;
class Slider;
class Toolbar;
} // namespace ui

// The screen of one video playing on a Cast device: it connects, has the
// default media receiver load the video's address (resuming 2 s before the
// remembered position), shows position and remaining time, offers play,
// pause, 30-second steps, seeking and the device volume, and writes the
// played time back. It closes when the receiver goes idle, when the user
// stops, when the start fails, when the device is gone or when the session
// ends from elsewhere. The receiver's idle reason decides what is stored:
// FINISHED marks the video watched, ERROR alerts "Initialization failed" and
// keeps the stored position, any other reason stores the position. While it
// shows, lock-screen commands are not forwarded to the music queues.
class KDChromecastVideoPlayer : public ui::ViewController, public KDChromecastSessionManagerDelegate {
    Q_OBJECT
public:
    // A full-screen navigation controller whose root is the screen for
    // `media` on `renderer`; the caller presents it.
    static ui::NavigationController* playerWithRenderer(const std::shared_ptr<KDRenderer>& renderer,
                                                        const std::shared_ptr<KDMediaInfo>& media);
    // "%d:%.2d" below an hour, else "%d:%.2d:%.2d"; below 1 counts as 0.
    static QString secondsToString(qint64 seconds);

    ~KDChromecastVideoPlayer() override;

    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    std::shared_ptr<KDMediaInfo> media() const { return m_media; }
    std::optional<QUrl> generatedURL() const { return m_generatedURL; }
    bool waitingForURL() const { return m_waitingForURL; }
    int state() const { return m_state; }
    KDChromecastSessionManager* sessionManager() const { return m_sessionManager; }

    ui::Label* playedTimeLabel() const { return m_playedTimeLabel; }
    ui::Label* elapsedTimeLabel() const { return m_elapsedTimeLabel; }
    ui::Label* titleLabel() const { return m_titleLabel; }
    ui::Label* chromecastLabel() const { return m_chromecastLabel; }
    ui::Slider* slider() const { return m_slider; }
    ui::Button* volumeButton() const { return m_volumeButton; }
    int volumeIcon() const { return m_volumeIcon; }
    ui::Button* playButton() const { return m_playButton; }
    ui::Button* pauseButton() const { return m_pauseButton; }
    ui::Button* rewindButton() const { return m_rewindButton; }
    ui::Button* fastForwardButton() const { return m_fastForwardButton; }
    ui::Toolbar* toolbar() const { return m_toolbar; }
    ui::ActivityIndicator* activityIndicator() const { return m_activityIndicator; }
    KDChromecastProgressButton* chromecastProgress() const { return m_chromecastProgress; }

    void play();
    void pause();
    void rewind();
    void fastForward();
    void stopPlayback();
    void onSliderEditingDidBegin();
    void onSliderValueChanged();
    void onSliderEditingDidEnd();
    void showVolume();
    void updatePlaybackTime();

    // The load sent for the video (the receiver's default start when unset).
    cast::MediaInformation createMediaInfo() const;

    void sessionManagerDidStartCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidFailToStartSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidSuspendCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidResumeCastSession(KDChromecastSessionManager* manager) override;
    void sessionManagerDidEndCastSession(KDChromecastSessionManager* manager) override;

protected:
    QWidget* loadView() override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    KDChromecastVideoPlayer(std::shared_ptr<KDRenderer> renderer, std::shared_ptr<KDMediaInfo> media);

    void startPlayback();
    void addressReady(const QUrl& url);
    void loadMedia();
    void mediaStatusUpdated();
    void togglePlayButton(bool showPlay);
    void enableToolbar(bool enable);
    void updateVolume(std::optional<double> level);
    void savePlaybackTime();
    void resetPlaybackTime();
    void stopPlaybackAndSaveTime(bool save);
    void listen(bool on);
    cast::RemoteMediaClient* mediaClient() const;
    void close();

    std::shared_ptr<KDRenderer> m_renderer;
    std::shared_ptr<KDMediaInfo> m_media;
    std::optional<QUrl> m_generatedURL;
    bool m_waitingForURL = false;
    int m_state = 0;
    QPointer<KDChromecastSessionManager> m_sessionManager;
    QTimer* m_updateTimer = nullptr;
    bool m_sliderEditInProgress = false;
    bool m_closed = false;
    int m_volumeIcon = -1;
    QMetaObject::Connection m_statusConnection;

    ui::Label* m_playedTimeLabel = nullptr;
    ui::Label* m_elapsedTimeLabel = nullptr;
    ui::Label* m_titleLabel = nullptr;
    ui::Label* m_chromecastLabel = nullptr;
    ui::Slider* m_slider = nullptr;
    ui::Button* m_volumeButton = nullptr;
    ui::Button* m_playButton = nullptr;
    ui::Button* m_pauseButton = nullptr;
    ui::Button* m_rewindButton = nullptr;
    ui::Button* m_fastForwardButton = nullptr;
    ui::Toolbar* m_toolbar = nullptr;
    ui::ActivityIndicator* m_activityIndicator = nullptr;
    KDChromecastProgressButton* m_chromecastProgress = nullptr;
};
