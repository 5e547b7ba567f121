#pragma once

#include "cast/RemoteHelper.h"
#include "model/KNURL.h"
#include "platform/ui/ViewController.h"

#include <QPointer>

#include <memory>

class KDFakeAudioWrapper;
class KDRenderer;
class QKeyEvent;
class QWidget;
namespace ui {
class ActivityIndicator;
class Button;
class Label;
class Slider;
}

// The full-screen screen of one video playing on a DLNA renderer: where it
// plays ("This video is playing on "NAME""), its title, the played and
// remaining time with a position slider (enabled only while the duration is
// known; a drag shows the time under the thumb and seeks when released),
// play/pause, the renderer's volume, and Done. It drives one RemoteHelper,
// made once the record's address is known; the session reports playing,
// paused or stopped and the position. A failed open closes the screen; the
// end of the video leaves it open at 0:00 with the play image. Done (or the
// screen's destruction) stops the renderer and closes at once.
//
// From the keyboard: Space and Return play or pause, the media keys play,
// pause or stop, Left and Right seek 10 seconds back or on (wherever the
// focus is but on a slider, whose arrows move it), Escape is Done. Tab goes
// round Done, the position slider, play and the volume slider, each with the
// focus ring. Play keeps the keyboard while it waits for the renderer.
//
// Presented over the top screen by playOn(); owned by its presenter and
// deleted after it is dismissed. On the pad (the desktop) the bars are laid
// out for a large window; on the phone around the safe area, the bottom bar
// in two rows in portrait and one in landscape. Main thread only.
class RemoteMoviePlayer : public ui::ViewController, public RemoteHelperDelegate {
    Q_OBJECT
public:
    RemoteMoviePlayer();
    ~RemoteMoviePlayer() override;

    // Nothing (and no presentation) without an address object; otherwise
    // shows the screen and starts the video once the address is known.
    void playOn(const std::shared_ptr<KDRenderer>& renderer, const KNURLPtr& url, const QString& name,
                const QString& didl);
    void show();
    void hide();

    // "H:MM:SS" from an hour on, else "M:SS"; below 1 counts as 0.
    static QString secondsToString(qint32 seconds);
    // The play image for true, the pause image for false.
    void updatePlayButon(bool play);

    // Actions.
    void onDone();
    void onPlay();
    void onSetVolume();
    void onSliderEditingDidBegin();
    void onSliderEditingDidEnd();
    void onSliderValueChanged();

    // RemoteHelperDelegate
    void rhPlaybackFailed() override;
    void rhPlaybackStarted() override;
    void rhPlaybackStopped() override;
    void rhPositionChanged(qint32 position, qint32 duration) override;

    // The session and what it was given.
    std::shared_ptr<RemoteHelper> helper() const { return m_helper; }
    std::shared_ptr<KDRenderer> renderer() const { return m_renderer; }
    KNURLPtr url() const { return m_url; }
    QString name() const { return m_name; }
    QString didl() const { return m_didl; }
    QString rendererUUID() const { return m_rendererUUID; }
    bool sliderEditInProgress() const { return m_sliderEditInProgress; }
    // True while the play button shows the play image.
    bool showsPlayImage() const { return m_showsPlayImage; }

    // Outlets.
    QWidget* topView() const { return m_topView; }
    QWidget* bottomView() const { return m_bottomView; }
    ui::Button* doneButton() const { return m_doneButton; }
    ui::Label* nameLabel() const { return m_nameLabel; }
    ui::Label* playedTimeLabel() const { return m_playedTimeLabel; }
    ui::Label* elapsedTimeLabel() const { return m_elapsedTimeLabel; }
    ui::Slider* slider() const { return m_slider; }
    ui::ActivityIndicator* activityIndicator() const { return m_activityIndicator; }
    ui::Button* previousButton() const { return m_previousButton; }
    ui::Button* playButton() const { return m_playButton; }
    ui::Button* nextButton() const { return m_nextButton; }
    ui::Slider* volume() const { return m_volume; }
    ui::Label* infoLabel() const { return m_infoLabel; }

    int preferredStatusBarStyle() const override { return 1; } // light content
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool handleKey(const QKeyEvent* event, bool onButton);
    void seekBy(qint32 seconds);
    void enablePlayButton();
    void startWithAddress(const QUrl& address);
    void endSession();
    void layoutPad(const QSize& size);
    void layoutPhone(const QSize& size);

    std::shared_ptr<KDRenderer> m_renderer;
    KNURLPtr m_url;
    QString m_name;
    QString m_didl;
    QString m_rendererUUID;
    std::shared_ptr<RemoteHelper> m_helper;
    bool m_sliderEditInProgress = false;
    bool m_showsPlayImage = true;
    // Play had the keyboard when it was pressed: it gets it back when enabled.
    bool m_playKeepsFocus = false;
    std::unique_ptr<KDFakeAudioWrapper> m_fakeAudio;

    QWidget* m_topView = nullptr;
    QWidget* m_topControls = nullptr;
    QWidget* m_bottomView = nullptr;
    QWidget* m_bottomControls = nullptr;
    ui::Button* m_doneButton = nullptr;
    ui::Label* m_nameLabel = nullptr;
    ui::Label* m_playedTimeLabel = nullptr;
    ui::Label* m_elapsedTimeLabel = nullptr;
    ui::Slider* m_slider = nullptr;
    ui::ActivityIndicator* m_activityIndicator = nullptr;
    ui::Button* m_previousButton = nullptr;
    ui::Button* m_playButton = nullptr;
    ui::Button* m_nextButton = nullptr;
    ui::Slider* m_volume = nullptr;
    ui::Label* m_infoLabel = nullptr;
};
