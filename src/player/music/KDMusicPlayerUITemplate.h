#pragma once

#include "browser/KDPullToDismissViewController.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "player/music/KDMusicPlayerUIDelegate.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <memory>

class KDMediaInfo;
class QKeyEvent;
class KDMusicPlayerArtworkLoader;
class KDMusicPlayerPlaylistsDelegate;
class MusicPlayer2AirPlayView;
class MusicPlayer2BlurView;
class MusicPlayer2CoverArtView;
class MusicPlayer2Slider;
class MusicPlayer2SystemVolumeView;
class MusicPlayer2VolumeView;
namespace ui {
class ActivityIndicator;
class Button;
class ImageView;
class Label;
} // namespace ui

// The full-screen music player screen that every music queue's screen is
// built on: cover (with its blurred background and tilted copy) or queue
// list, track texts and "n / count", transport buttons, time slider with
// played and remaining time, a volume slider (the program's output or the
// screen's own for remote renderers), the audio-output button, an extra
// options sheet and a mirror of the texts on a second screen.
//
// It shows what it is told through the display operations below and calls
// the hooks (virtual, empty here) when the user acts; subclasses bind the
// hooks to their queue. Indexes are never trusted: a current index outside
// the list shows "Not Playing". Which side (cover or list) shows is shared by
// every music screen of the process: a screen opens on the side the last
// one was left on. Main thread.
class KDMusicPlayerUITemplate : public KDPullToDismissViewControllerObjC,
                                public ui::TableViewDataSource,
                                public ui::TableViewDelegate {
    Q_OBJECT
public:
    using ItemList = QList<std::shared_ptr<KDMediaInfo>>;

    explicit KDMusicPlayerUITemplate(QObject* parent = nullptr);
    ~KDMusicPlayerUITemplate() override;

    // What a queue tells the screen.
    void setMediaItems(const ItemList& items, bool animated);
    void setCurrentItem(qint64 index, bool animated);
    void updateCover(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader);
    void updateTimeSlider(qint64 progress, qint64 duration);
    void showActivityIndicator(bool show);
    // true: the play symbol; false: pause.
    void updatePlayButton(bool play);
    void setRendererName(const QString& name);
    // 0 ... 100; negative disables the own volume slider.
    void setVolume(int volume);

    // Set-up by a subclass in its viewDidLoad.
    void useSystemVolumeSlider(bool system);
    void showStopButton();
    void hidePlaylistsButtons();
    void hideRearrangementButtons();
    bool rearrangementEnabled() const { return m_rearrangement; }

    // Display steps.
    void updateMediaInfo(bool animated);
    void updateName(const QString& name, const QString& artist, const QString& album);
    void updateCurrent(int current, int count);
    void setTime(qint64 time, qint64 duration);
    void updateRepeatButton();
    void updateShuffleButton();
    void showSongsList();
    void showCoverArt();
    // Shows the mirror on KDExternalScreen::screen(), or drops it when there is none.
    void screenDidChange();
    // The shared side flag (true: list).
    static bool listShown();
    static void setListShown(bool shown);

    // Hooks.
    virtual void onPlayMediaItemAtIndex(int index) { Q_UNUSED(index); }
    virtual void onSeek(float percent) { Q_UNUSED(percent); }
    virtual void onDeleteMediaItemAtIndex(int index) { Q_UNUSED(index); }
    virtual void onMoveMediaItemAtIndex(int from, int to) { Q_UNUSED(from); Q_UNUSED(to); }
    virtual void onPlay() {}
    virtual void onStop() {}
    virtual void onNext() {}
    virtual void onPrevious() {}
    virtual void onRepeat() { updateRepeatButton(); }
    virtual void onShuffle() { updateShuffleButton(); }
    virtual void onShowPlaylists() {}
    virtual void onAddItemToPlaylist(const std::shared_ptr<KDMediaInfo>& item) { Q_UNUSED(item); }
    virtual void mpVolumeChanged(int volume) { Q_UNUSED(volume); }

    // The playlists screens over this screen, playing on `delegate`; with a
    // record they add it to a playlist. A popover centred on the pad.
    void showPlaylistsSheet(KDMusicPlayerPlaylistsDelegate* delegate, const std::shared_ptr<KDMediaInfo>& itemToAdd);

    // Actions of the controls.
    void onBack();
    void onShowSongsList();
    void onExtraOptions();
    // A list edit: delete (swipe or the Delete key) and move (drag by the handle).
    void commitDeleteAtRow(int row);
    void moveRow(int from, int to);

    // State, for subclasses and tests.
    const ItemList& items() const { return m_items; }
    int current() const { return m_current; }
    int duration() const { return m_duration; }
    bool sliderEditInProgress() const { return m_sliderEditInProgress; }

    // The views.
    MusicPlayer2CoverArtView* coverArtImage() const { return m_coverArtImage; }
    MusicPlayer2BlurView* blurView() const { return m_blurView; }
    ui::ImageView* additionalCover() const { return m_additionalCover; }
    QWidget* coverArtImageHolder() const { return m_coverArtImageHolder; }
    QWidget* tableViewHolder() const { return m_tableViewHolder; }
    ui::TableView* tableView() const { return m_tableView; }
    ui::Label* songNumberLabel() const { return m_songNumberLabel; }
    ui::Label* nameLabel() const { return m_nameLabel; }
    ui::Label* artistAlbumLabel() const { return m_artistAlbumLabel; }
    ui::Label* albumLabel() const { return m_albumLabel; }
    ui::Label* rendererLabel() const { return m_rendererLabel; }
    ui::Label* timeLabel() const { return m_timeLabel; }
    ui::Label* playedTimeLabel() const { return m_playedTimeLabel; }
    ui::Label* remainingTimeLabel() const { return m_remainingTimeLabel; }
    MusicPlayer2Slider* timeSlider() const { return m_timeSlider; }
    ui::ActivityIndicator* activityIndicator() const { return m_activityIndicator; }
    ui::Button* backButton() const { return m_backButton; }
    ui::Button* songlistButton() const { return m_songlistButton; }
    ui::Button* playlistsButton() const { return m_playlistsButton; }
    ui::Button* dotsButton() const { return m_dotsButton; }
    ui::Button* repeatButton() const { return m_repeatButton; }
    ui::Button* shuffleButton() const { return m_shuffleButton; }
    ui::Button* previousButton() const { return m_previousButton; }
    ui::Button* playButton() const { return m_playButton; }
    ui::Button* stopButton() const { return m_stopButton; }
    ui::Button* nextButton() const { return m_nextButton; }
    QWidget* volumeView() const { return m_volumeView; }
    MusicPlayer2SystemVolumeView* volumeSlider() const { return m_volumeSlider; }
    MusicPlayer2VolumeView* customVolumeSlider() const { return m_customVolumeSlider; }
    MusicPlayer2AirPlayView* airPlayView() const { return m_airPlayView; }
    QWidget* externalWindow() const { return m_externalWindow; }
    ui::Label* externalNameLabel() const { return m_externalNameLabel; }
    ui::Label* externalArtistLabel() const { return m_externalArtistLabel; }
    ui::Label* externalAlbumLabel() const { return m_externalAlbumLabel; }
    // The name of the image a button shows ("mp2RepeatOn.png", ...).
    static QString imageName(const QWidget* button);

    // Table.
    int numberOfRowsInSection(ui::TableView* tableView, int section) override;
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;
    void didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath) override;

    bool prefersStatusBarHidden() const override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;

protected:
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A sideways drag over the shown list is the list's (a swipe deletes a
    // row); pulling the screen down takes every other drag.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer* recognizer) override;
    // Stops the screen's observations (tags, screens); subclasses call it
    // when they go.
    void removeTemplateObservers();

private:
    void audioInfoUpdated(const KDMediaInfo* record);
    void reloadList();
    void setButtonImage(ui::Button* button, const QString& name);
    void dropExternalWindow();
    void layoutPad(const QRect& bounds);
    void layoutPhone(const QRect& bounds, int contentWidth);
    int rowAt(const QPoint& viewportPos) const;
    // The screen's keys (those its focused control leaves): true when used.
    bool handleKey(const QKeyEvent* event);

    ItemList m_items;
    int m_current = -1;
    int m_duration = 0;
    qint64 m_progress = 0; // seconds played, as last shown
    bool m_sliderEditInProgress = false;
    QString m_cachedArtist;
    QString m_cachedAlbum;
    bool m_rearrangement = true;
    bool m_rendererShown = false;
    bool m_stopShown = false;
    bool m_playShown = true; // the play button offers to play (as updatePlayButton was last told)
    bool m_playlistsHidden = false;
    bool m_observing = false;
    bool m_listStale = false; // rows changed while the list was hidden
    QList<QMetaObject::Connection> m_screenConnections;
    int m_dragFrom = -1;

    QWidget* m_mainView = nullptr;
    MusicPlayer2BlurView* m_blurView = nullptr;
    ui::Button* m_backButton = nullptr;
    ui::Button* m_songlistButton = nullptr;
    QWidget* m_volumeView = nullptr;
    MusicPlayer2AirPlayView* m_airPlayView = nullptr;
    QWidget* m_coverArtView = nullptr;
    QWidget* m_coverArtImageHolder = nullptr;
    MusicPlayer2CoverArtView* m_coverArtImage = nullptr;
    QWidget* m_tableViewHolder = nullptr;
    ui::TableView* m_tableView = nullptr;
    QWidget* m_additionalCoverHolder = nullptr;
    ui::ImageView* m_additionalCover = nullptr;
    ui::Label* m_songNumberLabel = nullptr;
    QWidget* m_songInfoView = nullptr;
    ui::Label* m_nameLabel = nullptr;
    ui::Label* m_artistAlbumLabel = nullptr;
    ui::Label* m_albumLabel = nullptr;
    ui::Label* m_rendererLabel = nullptr;
    QWidget* m_controlsView = nullptr;
    ui::Button* m_repeatButton = nullptr;
    ui::Button* m_shuffleButton = nullptr;
    ui::ActivityIndicator* m_activityIndicator = nullptr;
    MusicPlayer2Slider* m_timeSlider = nullptr;
    ui::Label* m_timeLabel = nullptr;
    ui::Label* m_playedTimeLabel = nullptr;
    ui::Label* m_remainingTimeLabel = nullptr;
    ui::Button* m_playlistsButton = nullptr;
    ui::Button* m_previousButton = nullptr;
    ui::Button* m_playButton = nullptr;
    ui::Button* m_stopButton = nullptr;
    ui::Button* m_nextButton = nullptr;
    ui::Button* m_dotsButton = nullptr;
    MusicPlayer2SystemVolumeView* m_volumeSlider = nullptr;
    MusicPlayer2VolumeView* m_customVolumeSlider = nullptr;

    QPointer<QWidget> m_externalWindow;
    QPointer<ui::Label> m_externalNameLabel;
    QPointer<ui::Label> m_externalArtistLabel;
    QPointer<ui::Label> m_externalAlbumLabel;
    QPointer<ui::ImageView> m_externalCover;
};

// The template as a queue's screen: the queue's reports
// (KDMusicPlayerUIDelegate) go straight to the template's own views. A screen
// of a renderer's queue (a Cast receiver, a DLNA renderer) calls
// setShowsRenderer(true) so that the renderer's name and volume reach its
// views too; the device's own screens never show them. Main thread.
class KDMusicPlayerUITemplateDelegate : public KDMusicPlayerUITemplate, public KDMusicPlayerUIDelegate {
public:
    using KDMusicPlayerUITemplate::KDMusicPlayerUITemplate;

    void setMediaItems(const ItemList& items, bool animated) override
    {
        KDMusicPlayerUITemplate::setMediaItems(items, animated);
    }
    void setCurrentItem(qint64 index, bool animated) override
    {
        KDMusicPlayerUITemplate::setCurrentItem(index, animated);
    }
    void updateCover(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader) override
    {
        KDMusicPlayerUITemplate::updateCover(loader);
    }
    void updateTimeSlider(qint64 progress, qint64 duration) override
    {
        KDMusicPlayerUITemplate::updateTimeSlider(progress, duration);
    }
    void showActivityIndicator(bool show) override { KDMusicPlayerUITemplate::showActivityIndicator(show); }
    void updatePlayButton(bool play) override { KDMusicPlayerUITemplate::updatePlayButton(play); }
    void setRendererName(const QString& name) override
    {
        if (m_showsRenderer)
            KDMusicPlayerUITemplate::setRendererName(name);
    }
    void setVolume(float volume) override
    {
        if (m_showsRenderer)
            KDMusicPlayerUITemplate::setVolume(int(volume));
    }

protected:
    void setShowsRenderer(bool shows) { m_showsRenderer = shows; }

private:
    bool m_showsRenderer = false;
};
