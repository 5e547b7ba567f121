/*
 * Builds and runs the music screen whatever queue stands behind it. A queue pushes items, current
 * index, times and play state in; these are kept in members and drawn by the update methods, while
 * buttons, keys, slider and list gestures end in on... methods that a subclass overrides. The list
 * is not edited here: a delete or move is only requested, and the rows change when the queue sends
 * its items again. Flags such as m_stopShown and s_listShown feed the layout methods, so a change
 * to one is followed by viewDidLayoutSubviews(). Widgets exist only after view() has loaded them.
 */
#include "player/music/KDMusicPlayerUITemplate.h"

#include "model/KDExternalScreen.h"
#include "model/KDMediaInfo.h"
#include "model/KDScreen.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/EscapeButton.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/Screens.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"
#include "player/music/KDMusicPlayerPlaylistsViewController.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/MusicPlayer2Views.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Shared by all instances, so a newly opened screen shows the side, list or cover, that was chosen
// last. It lives as long as the process and starts with the cover.
bool s_listShown = false;
// Key of the dynamic property that links setButtonImage(), which writes it, with imageName(),
// which reads it.
const char* const kImageName = "vantrocImageName";

bool isPad()
{
    return ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad;
}

// Long text shrinks to as little as 60 percent of the size: a label of 20 may go down to 12.
ui::Label* whiteLabel(QWidget* parent, qreal size, bool bold = false, Qt::Alignment align = Qt::AlignCenter)
{
    auto* label = new ui::Label(parent);
    label->setFont(ui::Label::systemFont(size, false, bold));
    label->setTextColor(Qt::white);
    label->setTextAlignment(align);
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.6);
    return label;
}

} // namespace

bool KDMusicPlayerUITemplate::listShown()
{
    return s_listShown;
}

void KDMusicPlayerUITemplate::setListShown(bool shown)
{
    s_listShown = shown;
}

KDMusicPlayerUITemplate::KDMusicPlayerUITemplate(QObject* parent)
    : KDPullToDismissViewControllerObjC(parent)
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

KDMusicPlayerUITemplate::~KDMusicPlayerUITemplate()
{
    // The notification callback and the screen connections call into this object, so they go
    // first. The external window has no parent widget that would delete it, so it is deleted here.
    removeTemplateObservers();
    dropExternalWindow();
}

// Gives the name last passed to setButtonImage(), and an empty string for a null button or one
// that never got a picture.
QString KDMusicPlayerUITemplate::imageName(const QWidget* button)
{
    return button ? button->property(kImageName).toString() : QString();
}

// The name is kept beside the picture because the image itself cannot tell which symbol it shows.
// Change button pictures through this method, or imageName() goes out of date.
void KDMusicPlayerUITemplate::setButtonImage(ui::Button* button, const QString& name)
{
    button->setProperty(kImageName, name);
    button->setImage(musicPlayerImage(name));
}

void KDMusicPlayerUITemplate::viewDidLoad()
{
    KDPullToDismissViewControllerObjC::viewDidLoad();
    QWidget* root = view();
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::black);
    root->setPalette(palette);
    root->setAutoFillBackground(true);

    // Siblings stack in the order they are created: the blur comes first so that it stays behind
    // m_mainView and its controls.
    m_blurView = new MusicPlayer2BlurView(root);
    m_mainView = new QWidget(root);
    // Each button starts as a child of m_mainView. The slots are lambdas calling the on...
    // methods, so a click reaches the override of a subclass.
    auto button = [this](const QString& image, const QString& tip, auto slot) {
        auto* b = new ui::Button(m_mainView);
        setButtonImage(b, image);
        b->setToolTip(tip);
        connect(b, &QAbstractButton::clicked, this, slot);
        return b;
    };
    m_backButton = button(QStringLiteral("mp2Back.png"), tr("Back"), [this] { onBack(); });
    m_songlistButton = button(QStringLiteral("mp2List.png"), tr("Songs"), [this] { onShowSongsList(); });
    m_playlistsButton = button(QStringLiteral("mp2Playlists.png"), tr("Playlists"), [this] { onShowPlaylists(); });
    m_dotsButton = button(QStringLiteral("mp2Dots.png"), tr("More"), [this] { onExtraOptions(); });
    ui::setEscapeButton(m_backButton);
    // The screen takes the keys its controls leave (see handleKey).
    root->setFocusPolicy(Qt::StrongFocus);

    m_coverArtView = new QWidget(m_mainView);
    m_additionalCoverHolder = new QWidget(m_coverArtView);
    m_additionalCover = new ui::ImageView(m_additionalCoverHolder);
    m_additionalCover->setContentMode(ui::ImageView::ContentMode::AspectFill);
    m_additionalCover->setClipsToBounds(true);
    m_additionalCover->setKeepsScaledCopy(true);
    // Created after m_additionalCoverHolder, and therefore drawn above it where the two overlap.
    m_coverArtImageHolder = new QWidget(m_coverArtView);
    m_coverArtImage = new MusicPlayer2CoverArtView(m_coverArtImageHolder);
    // updateCover() hands the loader to this view alone, so it has to know the blur and the second
    // picture as well.
    m_coverArtImage->setBlurView(m_blurView);
    m_coverArtImage->setAdditionalCover(m_additionalCover);
    m_tableViewHolder = new QWidget(m_coverArtView);
    m_tableView = new ui::TableView(ui::TableViewLayout::Style::Plain, m_tableViewHolder);
    m_tableView->setBackgroundColor(QColor(0, 0, 0, 110));
    m_tableView->setRowHeight(50);
    m_tableView->setDataSource(this);
    m_tableView->setDelegate(this);
    // Brings key presses made in the list to eventFilter(), where Delete and Backspace remove the
    // selected row.
    m_tableView->installEventFilter(this);
    m_tableView->setFocusPolicy(Qt::StrongFocus);
    // The check is needed here although commitDeleteAtRow() has its own: that one lets the current
    // row pass even when rearrangement is off, and a swipe must not.
    installSwipeToDelete(m_tableView, [this](const ui::IndexPath& indexPath) {
        if (m_rearrangement)
            commitDeleteAtRow(indexPath.item);
    });
    // The screen is built with the cover side up. viewWillAppear() turns to the list when
    // s_listShown says so, and reloadList() makes no rows until then.
    m_tableViewHolder->hide();

    m_songInfoView = new QWidget(m_mainView);
    m_songNumberLabel = whiteLabel(m_mainView, 14);
    m_nameLabel = whiteLabel(m_songInfoView, isPad() ? 28 : 20, true);
    m_artistAlbumLabel = whiteLabel(m_songInfoView, isPad() ? 20 : 16);
    m_albumLabel = whiteLabel(m_songInfoView, 16);
    // On a pad the album shares m_artistAlbumLabel with the artist, so its own label is used on
    // phones only.
    m_albumLabel->setVisible(!isPad());
    m_rendererLabel = whiteLabel(m_mainView, 14);
    m_rendererLabel->hide();

    m_controlsView = new QWidget(m_mainView);
    m_repeatButton = button(QStringLiteral("mp2Repeat.png"), tr("Repeat"), [this] { onRepeat(); });
    m_shuffleButton = button(QStringLiteral("mp2Shuffle.png"), tr("Shuffle"), [this] { onShuffle(); });
    m_shuffleButton->setCheckable(true);
    // Drops the connection the helper made before the next line makes its own. With both in place
    // one click would toggle shuffle twice and end where it began.
    disconnect(m_shuffleButton, &QAbstractButton::clicked, nullptr, nullptr);
    connect(m_shuffleButton, &QAbstractButton::clicked, this, [this] { onShuffle(); });
    m_previousButton = button(QStringLiteral("MusicPlayer/Controls/Previous"), tr("Previous"), [this] { onPrevious(); });
    m_playButton = button(QStringLiteral("MusicPlayer/Controls/Play"), tr("Play"), [this] { onPlay(); });
    m_stopButton = button(QStringLiteral("MusicPlayer/Controls/Stop"), tr("Stop"), [this] { onStop(); });
    m_stopButton->hide();
    m_nextButton = button(QStringLiteral("MusicPlayer/Controls/Next"), tr("Next"), [this] { onNext(); });
    // The helper made these children of m_mainView, but the layouts place them in the coordinates
    // of m_controlsView.
    for (ui::Button* b : {m_repeatButton, m_shuffleButton, m_previousButton, m_playButton, m_stopButton, m_nextButton})
        b->setParent(m_controlsView);
    m_activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Medium, m_mainView);
    m_activityIndicator->setColor(Qt::white);
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->stopAnimating();

    m_timeSlider = new MusicPlayer2Slider(m_mainView);
    m_timeLabel = whiteLabel(m_mainView, 13);
    m_playedTimeLabel = whiteLabel(m_mainView, 12, false, Qt::AlignLeft | Qt::AlignVCenter);
    m_remainingTimeLabel = whiteLabel(m_mainView, 12, false, Qt::AlignRight | Qt::AlignVCenter);
    // A pad has one label with played and total time; a phone has two, for the played and the
    // remaining time.
    m_timeLabel->setVisible(isPad());
    m_playedTimeLabel->setVisible(!isPad());
    m_remainingTimeLabel->setVisible(!isPad());
    // From here until touchUp, updateTimeSlider() stores what the queue sends but leaves handle
    // and labels to the user.
    connect(m_timeSlider, &ui::Slider::touchDown, this, [this] { m_sliderEditInProgress = true; });
    // Only previews the time while the handle moves; the seek waits for the release. The value is
    // a percentage: 50 with a duration of 240 s shows 2:00.
    connect(m_timeSlider, &ui::Slider::valueChanged, this, [this](float value) {
        if (m_duration > 0)
            setTime(qint64(double(value) * m_duration / 100.0), m_duration);
    });
    // The flag falls before onSeek(), so that a time update arriving during the seek moves the
    // slider again instead of being held back.
    connect(m_timeSlider, &ui::Slider::touchUp, this, [this](bool) {
        m_sliderEditInProgress = false;
        onSeek(m_timeSlider->value());
    });

    m_volumeView = new QWidget(m_mainView);
    m_airPlayView = new MusicPlayer2AirPlayView(m_mainView);

    if (KDScreen::type() == 0) {
        m_coverArtImageHolder->setGraphicsEffect(nullptr);
    }
    // A queue may have sent items before the view existed, when updateMediaInfo() returns early.
    // This draws whatever was kept, or "Not Playing" with an index outside the list.
    setTime(0, 0);
    updateMediaInfo(false);
}

bool KDMusicPlayerUITemplate::prefersStatusBarHidden() const
{
    return KDScreen::type() == 0;
}

// Computes all positions anew from the view's size and the current flags, so it can be called as
// often as needed. The setters call it directly after changing a flag; before the view is loaded
// it does nothing.
void KDMusicPlayerUITemplate::viewDidLayoutSubviews()
{
    if (!isViewLoaded())
        return;
    const QRect bounds = view()->rect();
    m_blurView->setGeometry(bounds);
    m_mainView->setGeometry(bounds);
    // Type 0 takes the pad design. The others share one phone layout and differ in content width,
    // with 414 for each type not named here.
    switch (KDScreen::type()) {
    case 0:
        layoutPad(bounds);
        break;
    case 1:
        layoutPhone(bounds, 320);
        break;
    case 2:
        layoutPhone(bounds, 375);
        break;
    default:
        layoutPhone(bounds, 414);
        break;
    }
}

void KDMusicPlayerUITemplate::layoutPad(const QRect& bounds)
{
    // A 1024 x 768 design centred in the view.
    const int ox = (bounds.width() - 1024) / 2;
    // A view of 1366 x 1024 gives offsets of 171 and 128. In a view smaller than the design they
    // turn negative and the edges fall outside on both sides.
    const int oy = (bounds.height() - 768) / 2;
    auto at = [&](QWidget* w, int x, int y, int width, int height) { w->setGeometry(ox + x, oy + y, width, height); };
    at(m_backButton, 20, 20, 44, 44);
    at(m_songlistButton, 960, 20, 44, 44);
    at(m_coverArtView, 60, 110, 520, 520);
    // Children of m_coverArtView take positions relative to it, so they bypass at(), which would
    // add the offsets a second time.
    m_additionalCoverHolder->setGeometry(40, 40, 440, 440);
    m_additionalCover->setGeometry(m_additionalCoverHolder->rect());
    m_coverArtImageHolder->setGeometry(20, 20, 480, 480);
    m_coverArtImage->setGeometry(m_coverArtImageHolder->rect());
    m_tableViewHolder->setGeometry(0, 0, 520, 520);
    m_tableView->setGeometry(m_tableViewHolder->rect());
    at(m_songInfoView, 600, 130, 400, 140);
    const int nameY = m_rendererShown ? 35 : 55;
    const int artistY = m_rendererShown ? 90 : 110;
    m_nameLabel->setGeometry(0, nameY - 20, 400, 40);
    m_artistAlbumLabel->setGeometry(0, artistY - 15, 400, 30);
    const QPoint numberCentre = s_listShown ? QPoint(276, 500) : QPoint(250, 453);
    at(m_songNumberLabel, 600 + numberCentre.x() - 250 - 60, 90, 120, 24);
    at(m_rendererLabel, 600, 90, 400, 24);
    at(m_controlsView, 600, 330, 400, 60);
    const int buttons = m_stopShown ? 6 : 5;
    // Centres the row with 56 per button, 44 wide plus a gap of 12: five buttons start at 60, six
    // at 32.
    int x = (400 - buttons * 56) / 2;
    for (ui::Button* b : {m_repeatButton, m_previousButton, m_playButton, m_stopButton, m_nextButton, m_shuffleButton}) {
        // Skipped before x advances, so the hidden stop button leaves no gap.
        if (b == m_stopButton && !m_stopShown)
            continue;
        b->setGeometry(x, 8, 44, 44);
        x += 56;
    }
    at(m_activityIndicator, 790, 400, 20, 20);
    at(m_timeSlider, 600, 440, 400, 36);
    const int dotsRight = 1004;
    at(m_playlistsButton, 600, 490, 44, 44);
    at(m_dotsButton, dotsRight - 44, 490, 44, 44);
    // Keeps the label clear of the dots button, whose left edge is at 960: the text ends at 944,
    // or at 999 when that button is hidden.
    const int timeRight = m_playlistsHidden ? dotsRight - 5 : dotsRight - 60;
    at(m_timeLabel, timeRight - 140, 500, 140, 24);
    at(m_volumeView, 60, 650, 520, 60);
    at(m_airPlayView, 600, 660, 36, 36);
    // Centres a slider 36 high in the volume strip: with a height of 60, 12 is taken off above and
    // below. At most one of the two sliders exists.
    const QRect vol = m_volumeView->rect();
    if (m_volumeSlider)
        m_volumeSlider->setGeometry(vol.adjusted(0, vol.height() / 2 - 18, 0, -(vol.height() / 2 - 18)));
    if (m_customVolumeSlider)
        m_customVolumeSlider->setGeometry(vol.adjusted(0, vol.height() / 2 - 18, 0, -(vol.height() / 2 - 18)));
}

void KDMusicPlayerUITemplate::layoutPhone(const QRect& bounds, int contentWidth)
{
    // A wider view centres the column, a narrower one shrinks it: 500 wide with a content width of
    // 375 gives ox 62 and w 375, while 300 gives ox 0 and w 300.
    const int ox = qMax(0, (bounds.width() - contentWidth) / 2);
    const int w = qMin(contentWidth, bounds.width());
    auto at = [&](QWidget* widget, int x, int y, int width, int height) {
        widget->setGeometry(ox + x, y, width, height);
    };
    at(m_backButton, 8, 20, 44, 44);
    at(m_songlistButton, w - 52, 20, 44, 44);
    const int side = w - 40;
    at(m_coverArtView, 20, 70, side, side);
    m_additionalCoverHolder->setGeometry(16, 16, side - 32, side - 32);
    m_additionalCover->setGeometry(m_additionalCoverHolder->rect());
    m_coverArtImageHolder->setGeometry(0, 0, side, side);
    m_coverArtImage->setGeometry(m_coverArtImageHolder->rect());
    m_tableViewHolder->setGeometry(0, 0, side, side);
    m_tableView->setGeometry(m_tableViewHolder->rect());
    // Running top edge: each block is placed from y and then moves it on, so a changed step shifts
    // everything below. With w 375 the cover side is 335, the slider sits at 415, the controls at
    // 547 and the volume at 603.
    int y = 80 + side;
    at(m_timeSlider, 20, y, w - 40, 24);
    at(m_playedTimeLabel, 20, y + 24, 80, 16);
    at(m_remainingTimeLabel, w - 100, y + 24, 80, 16);
    y += 44;
    // Number and renderer label share one place; setRendererName() shows one of them and hides the
    // other.
    at(m_songNumberLabel, 20, y, w - 40, 18);
    at(m_rendererLabel, 20, y, w - 40, 18);
    at(m_songInfoView, 20, y + 18, w - 40, 66);
    m_nameLabel->setGeometry(0, 0, w - 40, 26);
    m_artistAlbumLabel->setGeometry(0, 26, w - 40, 20);
    m_albumLabel->setGeometry(0, 46, w - 40, 20);
    y += 88;
    at(m_controlsView, 0, y, w, 52);
    const int buttons = m_stopShown ? 6 : 5;
    // Six buttons just fit the narrowest design: with w 320 they start at 4, and five start at 30.
    int x = (w - buttons * 52) / 2;
    for (ui::Button* b : {m_repeatButton, m_previousButton, m_playButton, m_stopButton, m_nextButton, m_shuffleButton}) {
        if (b == m_stopButton && !m_stopShown)
            continue;
        b->setGeometry(x, 4, 44, 44);
        x += 52;
    }
    at(m_activityIndicator, w / 2 - 10, y - 18, 20, 20);
    y += 56;
    at(m_volumeView, 40, y, w - 80, 20);
    at(m_airPlayView, w - 36, y - 8, 32, 32);
    at(m_playlistsButton, 8, y + 28, 44, 44);
    at(m_dotsButton, w - 52, y + 28, 44, 44);
    // The combined time label belongs to the pad design and takes no room here.
    m_timeLabel->setGeometry(0, 0, 0, 0);
    if (m_volumeSlider)
        m_volumeSlider->setGeometry(m_volumeView->rect());
    if (m_customVolumeSlider)
        m_customVolumeSlider->setGeometry(m_volumeView->rect());
}

void KDMusicPlayerUITemplate::viewWillAppear(bool animated)
{
    KDPullToDismissViewControllerObjC::viewWillAppear(animated);
    view(); // loads the view
    // The settings may have changed while the screen was away, so both buttons are drawn from them
    // at each appearance.
    updateRepeatButton();
    updateShuffleButton();
    reloadList();
    // Guards against registering twice when the screen appears again. removeTemplateObservers()
    // resets the flag; until it has run, a later appearance makes no new connections.
    if (!m_observing) {
        m_observing = true;
        m_screenConnections << connect(qGuiApp, &QGuiApplication::screenAdded, this, [this] { screenDidChange(); });
        // Qt emits this signal while the removal is still under way, so the check waits for the
        // event loop. With this object as context the call is dropped if the screen is deleted
        // first.
        m_screenConnections << connect(qGuiApp, &QGuiApplication::screenRemoved, this,
                                       [this] { QTimer::singleShot(0, this, [this] { screenDidChange(); }); });
        // Registered under `this` as the token, which removeTemplateObservers() uses to take it
        // out. The callback gets the record as a plain pointer, and audioInfoUpdated() picks out
        // the ones in the list.
        foundation::NotificationCenter::defaultCenter().addObserver(
            KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), nullptr,
            [this](const foundation::Notification& n) { audioInfoUpdated(static_cast<const KDMediaInfo*>(n.object)); },
            this);
    }
    // A display connected before the screen appeared sends no signal any more, so it is looked for
    // once here.
    screenDidChange();
    // s_listShown may come from an earlier screen while this one still has its cover side up;
    // showSongsList() brings the two together and fills the list.
    if (s_listShown && m_tableViewHolder->isHidden())
        showSongsList();
    viewDidLayoutSubviews();
}

void KDMusicPlayerUITemplate::viewDidAppear(bool animated)
{
    KDPullToDismissViewControllerObjC::viewDidAppear(animated);
    // Dragging a slider must not pull the whole screen away. The volume slider is tested because
    // it exists only after useSystemVolumeSlider().
    QList<QWidget*> ignored{m_timeSlider};
    if (m_volumeSlider)
        ignored << m_volumeSlider;
    if (m_customVolumeSlider)
        ignored << m_customVolumeSlider;
    setIngnorePullToDismissViews(ignored);
}

void KDMusicPlayerUITemplate::viewWillDisappear(bool animated)
{
    KDPullToDismissViewControllerObjC::viewWillDisappear(animated);
    // While the screen has a parent controller and is not being presented, the external window and
    // the connections stay.
    if (isBeingPresented() || !parentViewController()) {
        for (const QMetaObject::Connection& c : std::as_const(m_screenConnections))
            disconnect(c);
        m_screenConnections.clear();
        dropExternalWindow();
    }
}

void KDMusicPlayerUITemplate::removeTemplateObservers()
{
    // Both registrations go together with the flag, so that the next viewWillAppear() sets up the
    // complete set again. Calling this twice does no harm.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    for (const QMetaObject::Connection& c : std::as_const(m_screenConnections))
        disconnect(c);
    m_screenConnections.clear();
    m_observing = false;
}

// --- what a queue tells the screen

void KDMusicPlayerUITemplate::setMediaItems(const ItemList& items, bool animated)
{
    // m_current stays as it is until setCurrentItem() follows, so it may point past a shorter
    // list. With index 7 and three new items the screen shows "3 / 3" and "Not Playing" in
    // between.
    m_items = items;
    updateMediaInfo(animated);
}

void KDMusicPlayerUITemplate::setCurrentItem(qint64 index, bool animated)
{
    // Narrowed by clamping, since a plain cast could turn a huge index into a valid row. Negative
    // values stay negative and mean no current item.
    m_current = int(qBound(qint64(INT_MIN), index, qint64(INT_MAX)));
    updateMediaInfo(animated);
    // Scrolls after updateMediaInfo() has reloaded the rows. A stale list is left alone because
    // showSongsList() scrolls by itself when it fills it.
    if (!animated && m_current >= 0 && m_current < m_items.size() && isViewLoaded() && !m_listStale)
        m_tableView->scrollToRowAtIndexPath(ui::IndexPath{0, m_current}, ui::CollectionView::ScrollPosition::CenteredVertically, true);
}

void KDMusicPlayerUITemplate::updateCover(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader)
{
    // Loads the view if need be, because a queue may call before the screen was ever shown. The
    // setters below start with the same call for the same reason.
    view();
    m_coverArtImage->setCoverLoader(loader);
}

void KDMusicPlayerUITemplate::updateTimeSlider(qint64 progress, qint64 duration)
{
    view();
    // Without a known length there is nothing to seek in: a drag under way is given up and the
    // slider is locked. m_duration 0 also turns off the slider's time preview and the arrow keys.
    if (duration < 1) {
        m_sliderEditInProgress = false;
        m_timeSlider->setEnabled(false);
        m_timeSlider->setValue(0);
        m_duration = 0;
        setTime(progress, 0);
        return;
    }
    m_duration = int(duration);
    // Stored even during a drag, because the arrow keys step from m_progress; only the drawing
    // below is held back.
    m_progress = progress;
    if (m_sliderEditInProgress)
        return;
    m_timeSlider->setEnabled(true);
    // Integer division moves the handle in whole percents: 50 s of 240 s gives 20, not 20.8. The
    // labels still get the exact seconds.
    m_timeSlider->setValue(float(progress * 100 / duration));
    setTime(progress, duration);
}

void KDMusicPlayerUITemplate::showActivityIndicator(bool show)
{
    view();
    if (show)
        m_activityIndicator->startAnimating();
    else
        m_activityIndicator->stopAnimating();
}

void KDMusicPlayerUITemplate::updatePlayButton(bool play)
{
    view();
    // handleKey() reads this flag as "paused", so the symbol and the effect of the media keys
    // cannot drift apart.
    m_playShown = play;
    setButtonImage(m_playButton, play ? QStringLiteral("MusicPlayer/Controls/Play")
                                      : QStringLiteral("MusicPlayer/Controls/Pause"));
    m_playButton->setToolTip(play ? tr("Play") : tr("Pause"));
}

void KDMusicPlayerUITemplate::setRendererName(const QString& name)
{
    view();
    // An empty name means playback on this device and brings the song number back. The layout runs
    // again because on a pad the title and artist move up by 20 while a renderer is shown.
    m_rendererShown = !name.isEmpty();
    if (m_rendererShown) {
        m_rendererLabel->setText(tr("is playing on %1").arg(name));
        m_rendererLabel->show();
        m_songNumberLabel->hide();
    } else {
        m_rendererLabel->hide();
        m_songNumberLabel->show();
    }
    viewDidLayoutSubviews();
}

void KDMusicPlayerUITemplate::setVolume(int volume)
{
    if (!m_customVolumeSlider)
        return;
    // A negative volume means that none is known: the slider is locked and keeps its last
    // position.
    if (volume < 0) {
        m_customVolumeSlider->setEnabled(false);
        return;
    }
    m_customVolumeSlider->setEnabled(true);
    m_customVolumeSlider->setValue(float(volume));
}

// --- set-up

void KDMusicPlayerUITemplate::useSystemVolumeSlider(bool system)
{
    view();
    if (m_volumeSlider || m_customVolumeSlider)
        return; // exactly one, once
    if (system) {
        m_volumeSlider = new MusicPlayer2SystemVolumeView(m_volumeView);
    } else {
        m_customVolumeSlider = new MusicPlayer2VolumeView(m_volumeView);
        // The volume is sent once, on release, not for each step of the drag.
        connect(m_customVolumeSlider, &ui::Slider::touchUp, this,
                [this](bool) { mpVolumeChanged(int(m_customVolumeSlider->value())); });
        m_airPlayView->hide();
    }
    viewDidLayoutSubviews();
}

void KDMusicPlayerUITemplate::showStopButton()
{
    view();
    // Set before the layout runs, which makes room for a sixth button. handleKey() also reads it
    // to decide what the Stop key does.
    m_stopShown = true;
    m_stopButton->show();
    viewDidLayoutSubviews();
}

void KDMusicPlayerUITemplate::hidePlaylistsButtons()
{
    view();
    // Lets the pad layout move the time label into the room of the hidden dots button.
    m_playlistsHidden = true;
    m_playlistsButton->hide();
    m_dotsButton->hide();
    viewDidLayoutSubviews();
}

void KDMusicPlayerUITemplate::hideRearrangementButtons()
{
    // Turns off move handles, swipe and the Delete key together, since they all test this flag.
    // The current row can still be deleted through the options sheet.
    m_rearrangement = false;
    if (isViewLoaded())
        reloadList();
}

// isHidden() is true only for a holder that was itself hidden. isVisible() would not do: it is
// false too while the whole screen is not up yet, as in viewWillAppear(), and the list would
// wrongly count as stale.
void KDMusicPlayerUITemplate::reloadList()
{
    // The list is filled when it shows: a screen opening on the cover side
    // makes no rows.
    m_listStale = m_tableViewHolder->isHidden();
    if (!m_listStale)
        m_tableView->reloadData();
}

// --- display steps

void KDMusicPlayerUITemplate::updateMediaInfo(bool animated)
{
    Q_UNUSED(animated); // the list is redrawn at once
    if (!isViewLoaded())
        return;
    reloadList();
    const int count = int(m_items.size());
    // Gets the unchecked index, as updateCurrent() limits it itself; the title below needs the
    // range check before it reads m_items.
    updateCurrent(m_current, count);
    if (m_current >= 0 && m_current < count) {
        const auto& item = m_items.at(m_current);
        updateName(item->title(), item->artist(), item->album());
    } else {
        updateName(tr("Not Playing"), QString(), QString());
    }
}

void KDMusicPlayerUITemplate::updateCurrent(int current, int count)
{
    // Turns the index from zero-based to one-based and limits it to 0 up to count: index 4 of 12
    // shows "5 / 12", index -1 shows "0 / 12". The sum is made in 64 bits because setCurrentItem()
    // may store INT_MAX.
    const qint64 shown = qMin<qint64>(qint64(current) + 1, count);
    m_songNumberLabel->setText(QString::asprintf("%d / %d", int(qMax<qint64>(shown, 0)), count));
}

void KDMusicPlayerUITemplate::updateName(const QString& name, const QString& artist, const QString& album)
{
    // Only a null string becomes dashes; one that is present but empty stays empty.
    const QString a = artist.isNull() ? QStringLiteral("---") : artist;
    const QString b = album.isNull() ? QStringLiteral("---") : album;
    m_nameLabel->setText(name);
    if (isPad()) {
        m_artistAlbumLabel->setText(QStringLiteral("%1 - %2").arg(a, b));
    } else {
        m_artistAlbumLabel->setText(a);
        m_albumLabel->setText(b);
    }
    // The external labels are made and dropped together, so testing one covers all three.
    if (m_externalNameLabel) {
        m_externalNameLabel->setText(name);
        m_externalArtistLabel->setText(a);
        m_externalAlbumLabel->setText(b);
    }
    // Kept as received, null included, for an external window that is made later in the track.
    m_cachedArtist = artist;
    m_cachedAlbum = album;
}

void KDMusicPlayerUITemplate::setTime(qint64 time, qint64 duration)
{
    // Minutes are not split into hours: 125 s gives "2:05" and 3725 s gives "62:05".
    auto mmss = [](qint64 s) { return QString::asprintf("%d:%.2d", int(s / 60), int(s % 60)); };
    m_timeLabel->setText(mmss(time) + u'/' + mmss(duration));
    m_playedTimeLabel->setText(mmss(time));
    // Progress may run past the duration, or the duration may be 0; the remaining time then stays
    // at "-0:00".
    const qint64 left = duration - time < 1 ? 0 : duration - time;
    m_remainingTimeLabel->setText(u'-' + mmss(left));
}

void KDMusicPlayerUITemplate::updateRepeatButton()
{
    // A stored value outside 0 to 2 leaves the present picture in place.
    switch (KDMusicPlayerSettings::shared().repeat()) {
    case 0:
        setButtonImage(m_repeatButton, QStringLiteral("mp2Repeat.png"));
        break;
    case 1:
        setButtonImage(m_repeatButton, QStringLiteral("mp2RepeatOn.png"));
        break;
    case 2:
        setButtonImage(m_repeatButton, QStringLiteral("mp2RepeatOn1.png"));
        break;
    default:
        break;
    }
}

void KDMusicPlayerUITemplate::updateShuffleButton()
{
    const bool on = KDMusicPlayerSettings::shared().shuffle();
    // A click has already toggled the checkable button by itself; this sets it to what the
    // settings hold. setChecked() does not emit clicked, so onShuffle() is not called again.
    m_shuffleButton->setChecked(on);
    m_shuffleButton->setWindowOpacity(on ? 1.0 : 0.5);
    // The dimmed image is made once: every new screen shows it.
    static const QImage dimmed = [] {
        // Alpha is scaled along with the colours, 255 becoming 114, so no colour value ends up
        // above its alpha in a premultiplied image. The loop reads rows as QRgb and therefore
        // needs a picture with 32 bits per pixel.
        QImage dim = musicPlayerImage(QStringLiteral("mp2Shuffle.png")).copy();
        for (int y = 0; y < dim.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(dim.scanLine(y));
            for (int x = 0; x < dim.width(); ++x)
                row[x] = qRgba(qRed(row[x]) * 45 / 100, qGreen(row[x]) * 45 / 100, qBlue(row[x]) * 45 / 100,
                               qAlpha(row[x]) * 45 / 100);
        }
        return dim;
    }();
    m_shuffleButton->setImage(on ? musicPlayerImage(QStringLiteral("mp2Shuffle.png")) : dimmed);
}

void KDMusicPlayerUITemplate::showSongsList()
{
    // Fills a stale list only after the holder is shown and laid out: reloadList() skips a hidden
    // holder, and centring the current row needs the table's final height.
    s_listShown = true;
    setButtonImage(m_songlistButton, QStringLiteral("mp2BackToCoverArt.png"));
    m_tableViewHolder->show();
    m_tableViewHolder->raise();
    m_coverArtImageHolder->hide();
    m_additionalCoverHolder->hide();
    viewDidLayoutSubviews();
    if (m_listStale) {
        reloadList();
        if (m_current >= 0 && m_current < m_items.size())
            m_tableView->scrollToRowAtIndexPath(ui::IndexPath{0, m_current},
                                                ui::CollectionView::ScrollPosition::CenteredVertically, false);
    }
}

// The rows stay in the table. If no reload is asked for meanwhile, turning back to the list shows
// them again without rebuilding or scrolling.
void KDMusicPlayerUITemplate::showCoverArt()
{
    s_listShown = false;
    setButtonImage(m_songlistButton, QStringLiteral("mp2List.png"));
    m_tableViewHolder->hide();
    m_coverArtImageHolder->show();
    m_additionalCoverHolder->show();
    viewDidLayoutSubviews();
}

void KDMusicPlayerUITemplate::onShowSongsList()
{
    // Both are tested because s_listShown is shared: another screen may have set it while this one
    // still shows its cover.
    if (s_listShown && !m_tableViewHolder->isHidden())
        showCoverArt();
    else
        showSongsList();
}

void KDMusicPlayerUITemplate::onBack()
{
    dismissViewControllerAnimated(true);
}

void KDMusicPlayerUITemplate::dropExternalWindow()
{
    // The cover and labels are children of the window and die with it, so their pointers are
    // cleared as well. That happens even if the window is already gone, which makes repeated calls
    // harmless.
    if (m_externalWindow)
        delete m_externalWindow.data();
    m_externalWindow = nullptr;
    m_externalNameLabel = nullptr;
    m_externalArtistLabel = nullptr;
    m_externalAlbumLabel = nullptr;
    m_externalCover = nullptr;
}

// Brings the external window in line with the displays present: it is closed without one, made
// when one appears, and otherwise left untouched. It may therefore run on every appearance and
// every screen signal.
void KDMusicPlayerUITemplate::screenDidChange()
{
    QScreen* screen = KDExternalScreen::screen();
    if (!screen) {
        dropExternalWindow();
        return;
    }
    if (m_externalWindow)
        return;
    auto* window = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // Closing the window only hides it; deleting it is left to dropExternalWindow().
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setScreen(screen);
    window->setGeometry(screen->geometry());
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window->setPalette(palette);
    window->setAutoFillBackground(true);
    auto* container = new QWidget(window);
    container->setObjectName(QStringLiteral("externalContainer"));
    // Centres a block of 1200 x 500, with the cover in the left 500 and the text from 550 on. On a
    // display of 1920 x 1080 it starts at 360, 290.
    container->setGeometry((screen->geometry().width() - 1200) / 2, (screen->geometry().height() - 500) / 2, 1200, 500);
    // The cover the main window shows, kept in step by the cover view.
    auto* cover = new ui::ImageView(container);
    cover->setObjectName(QStringLiteral("externalCover"));
    cover->setContentMode(ui::ImageView::ContentMode::AspectFit);
    cover->setGeometry(0, 0, 500, 500);
    m_externalCover = cover;
    m_coverArtImage->setExternalCover(cover);
    auto label = [container](int y, qreal size) {
        auto* l = new ui::Label(container);
        l->setFont(ui::Label::systemFont(size));
        l->setTextColor(Qt::white);
        l->setGeometry(550, y, 600, 80);
        return l;
    };
    m_externalNameLabel = label(130, 50);
    m_externalArtistLabel = label(210, 35);
    m_externalAlbumLabel = label(290, 35);
    m_externalNameLabel->setText(m_nameLabel->text());
    // Artist and album come from the cache, as a pad joins them in one label and they could not be
    // read back from there. The dashes follow the same null rule as updateName().
    m_externalArtistLabel->setText(m_cachedArtist.isNull() ? QStringLiteral("---") : m_cachedArtist);
    m_externalAlbumLabel->setText(m_cachedAlbum.isNull() ? QStringLiteral("---") : m_cachedAlbum);
    m_externalWindow = window;
    ui::Screens::showWithoutActivating(window);
}

// --- list

int KDMusicPlayerUITemplate::numberOfRowsInSection(ui::TableView*, int)
{
    return int(m_items.size());
}

ui::TableViewCell* KDMusicPlayerUITemplate::cellForRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    const int row = indexPath.item;
    if (row < 0 || row >= m_items.size()) {
        // A request for a row outside the list still needs a cell. It has its own identifier so
        // that it never comes back as a music cell.
        auto* empty = tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Empty"));
        return empty ? empty : new ui::TableViewCell(ui::TableViewCell::Style::Default, QStringLiteral("Empty"));
    }
    auto* cell = qobject_cast<MusicPlayer2TableCell*>(tableView->dequeueReusableCellWithIdentifier(QStringLiteral("Cell")));
    if (!cell)
        cell = new MusicPlayer2TableCell(QStringLiteral("Cell"));
    const auto& item = m_items.at(row);
    cell->setIndex(row + 1, item->title(), item->artist(), item->album(), item->duration());
    cell->setActive(row == m_current);
    // Cells are reused for other rows, so the row is written each time; eventFilter() reads it to
    // learn which row a drag starts from.
    cell->setProperty("vantrocRow", row);
    if (!m_rearrangement)
        cell->setAccessoryView(nullptr);
    else if (!cell->accessoryView())
        cell = [&] {
            // A reused cell whose handle was taken away is replaced instead of repaired. The new
            // cell starts blank, so index, active mark and row have to be set again.
            delete cell;
            auto* fresh = new MusicPlayer2TableCell(QStringLiteral("Cell"));
            fresh->setIndex(row + 1, item->title(), item->artist(), item->album(), item->duration());
            fresh->setActive(row == m_current);
            fresh->setProperty("vantrocRow", row);
            return fresh;
        }();
    if (QWidget* handle = cell->accessoryView()) {
        // The handle of a reused cell already has this filter; removing it first leaves a single
        // installation.
        handle->removeEventFilter(this);
        handle->installEventFilter(this);
    }
    return cell;
}

void KDMusicPlayerUITemplate::didSelectRowAtIndexPath(ui::TableView* tableView, const ui::IndexPath& indexPath)
{
    tableView->deselectRowAtIndexPath(indexPath, true);
    if (indexPath.item >= 0 && indexPath.item < m_items.size())
        onPlayMediaItemAtIndex(indexPath.item);
}

// With rearrangement off only the current row may go, which is what the options sheet relies on.
// m_items is not touched here; the row disappears when the queue sends its new list.
void KDMusicPlayerUITemplate::commitDeleteAtRow(int row)
{
    if (!m_rearrangement && row != m_current)
        return;
    if (row >= 0 && row < m_items.size())
        onDeleteMediaItemAtIndex(row);
}

void KDMusicPlayerUITemplate::moveRow(int from, int to)
{
    // A row dropped on itself and an index outside the list are ignored. As with deleting, the
    // order changes on screen only when the queue answers.
    if (!m_rearrangement || from == to || from < 0 || to < 0 || from >= m_items.size() || to >= m_items.size())
        return;
    onMoveMediaItemAtIndex(from, to);
}

// Compares in the table's own coordinates, so scrolling is accounted for. Rows without a visible
// cell are passed over, and a point beside all rows gives -1.
int KDMusicPlayerUITemplate::rowAt(const QPoint& pos) const
{
    for (int row = 0; row < m_items.size(); ++row) {
        ui::TableViewCell* cell = m_tableView->cellForRowAtIndexPath(ui::IndexPath{0, row});
        if (cell && cell->isVisible()
            && QRect(cell->mapTo(m_tableView, QPoint(0, 0)), cell->size()).contains(pos))
            return row;
    }
    return -1;
}

bool KDMusicPlayerUITemplate::eventFilter(QObject* watched, QEvent* event)
{
    // Dragging a row by its move handle: the row lifts, and is moved to the
    // row under the pointer when released.
    auto* handle = qobject_cast<QWidget*>(watched);
    MusicPlayer2TableCell* handleCell = nullptr;
    // Climbs from the watched widget to the cell around it, because the handle need not be a
    // direct child. The filter also sees the list and the screen's view, for which no handle cell
    // is found.
    for (QWidget* w = handle ? handle->parentWidget() : nullptr; w && !handleCell; w = w->parentWidget())
        handleCell = qobject_cast<MusicPlayer2TableCell*>(w);
    if (handleCell && handleCell->accessoryView() == handle && m_rearrangement) {
        if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_dragFrom = handleCell->property("vantrocRow").toInt();
            handleCell->dragStateDidChange(true);
            return true;
        }
        if (event->type() == QEvent::MouseButtonRelease && m_dragFrom >= 0) {
            // The drag is over whatever follows, so m_dragFrom is reset before moveRow() can lead
            // to a reload of the list.
            const int from = std::exchange(m_dragFrom, -1);
            handleCell->dragStateDidChange(false);
            // The handle receives the release wherever the pointer is, so the position goes
            // through global coordinates into the table. Pressed on row 2 and released over row 5
            // this becomes moveRow(2, 5); outside all rows nothing moves.
            const QPoint at = m_tableView->mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            const int to = rowAt(at);
            if (to >= 0)
                moveRow(from, to);
            return true;
        }
    }
    // isViewLoaded() is asked first because view() would load the view just for the comparison.
    if (isViewLoaded() && watched == view()) {
        if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
        // The screen takes the keyboard when it shows, so that its keys work
        // at once and none reach the screen below.
        if (event->type() == QEvent::Show) {
            QWidget* focus = view()->window()->focusWidget();
            if (!focus || !view()->isAncestorOf(focus))
                view()->setFocus(Qt::OtherFocusReason);
        }
    }
    // With a row selected, Backspace deletes here and is consumed, while handleKey() takes the
    // same key as "back". Without a selection the event passes on.
    if (watched == m_tableView && event->type() == QEvent::KeyPress && m_rearrangement) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) {
            const auto selected = m_tableView->indexPathsForSelectedItems();
            if (!selected.isEmpty()) {
                commitDeleteAtRow(selected.first().item);
                return true;
            }
        }
    }
    return KDPullToDismissViewControllerObjC::eventFilter(watched, event);
}

// Returns true also for a key that has nothing to do at the moment, such as Play during playback,
// so that it does not travel on to other receivers. False leaves the key to the base class.
bool KDMusicPlayerUITemplate::handleKey(const QKeyEvent* event)
{
    // Arrow keys may carry the keypad flag; any other modifier is a different command.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const bool paused = m_playShown;
    if (modifiers == Qt::AltModifier && event->key() == Qt::Key_Left) {
        onBack();
        return true;
    }
    // The media keys are handled before the modifier check below and so work with any modifier
    // held.
    switch (event->key()) {
    case Qt::Key_MediaTogglePlayPause:
        onPlay();
        return true;
    case Qt::Key_MediaPlay:
        if (paused)
            onPlay();
        return true;
    case Qt::Key_MediaPause:
        if (!paused)
            onPlay();
        return true;
    case Qt::Key_MediaStop:
        // Without a stop button the key pauses, by way of onPlay(), and only if something is
        // playing; otherwise it would start playback.
        if (m_stopShown)
            onStop();
        else if (!paused)
            onPlay();
        return true;
    case Qt::Key_MediaNext:
        onNext();
        return true;
    case Qt::Key_MediaPrevious:
        onPrevious();
        return true;
    default:
        break;
    }
    if (modifiers != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        onPlay();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        // Ten seconds back or on, within the track.
        if (m_duration < 1 || !m_timeSlider->isEnabled())
            return true;
        const qint64 step = event->key() == Qt::Key_Left ? -10 : 10;
        // Limits the target to the track: 5 s with Left gives 0, and 235 s of 240 s with Right
        // gives 240.
        const qint64 to = std::clamp<qint64>(m_progress + step, 0, m_duration);
        // onSeek() takes a percentage: 60 s of 240 s is 25. m_progress changes only with the next
        // updateTimeSlider(), so a second press before that aims at the same second.
        onSeek(float(double(to) * 100.0 / m_duration));
        return true;
    }
    case Qt::Key_Escape:
    case Qt::Key_Backspace:
        onBack();
        return true;
    default:
        return false;
    }
}

bool KDMusicPlayerUITemplate::gestureRecognizerShouldBegin(ui::GestureRecognizer* recognizer)
{
    if (recognizer == pullToDismissGestureRecognizer() && m_tableViewHolder->isVisible()) {
        const QPointF moved = pullToDismissGestureRecognizer()->translationInView();
        // Subtracting the movement gives the point where the gesture began. At 200, 120 after
        // moving 60, 10 it began at 140, 110; if that lies in the list, the mostly sideways
        // movement is left to the row swipe.
        const QPointF at = recognizer->locationInView(m_tableView) - moved;
        if (m_tableView->rect().contains(at.toPoint()) && std::abs(moved.x()) > std::abs(moved.y()))
            return false;
    }
    return KDPullToDismissViewControllerObjC::gestureRecognizerShouldBegin(recognizer);
}

void KDMusicPlayerUITemplate::audioInfoUpdated(const KDMediaInfo* record)
{
    if (!record || !isViewLoaded())
        return;
    bool currentHit = false;
    for (int i = 0; i < m_items.size(); ++i) {
        // Compared by address only, so a record that is not in the list is never read. The loop
        // runs on after a hit because a record may stand in several rows.
        if (m_items.at(i).get() != record)
            continue;
        if (i == m_current)
            currentHit = true;
        // A row without a cell needs nothing here; it reads the new values from the record when
        // its cell is made.
        if (auto* cell = qobject_cast<MusicPlayer2TableCell*>(m_tableView->cellForRowAtIndexPath(ui::IndexPath{0, i})))
            cell->setIndex(i + 1, record->title(), record->artist(), record->album(), record->duration());
    }
    if (currentHit)
        updateMediaInfo(false);
}

// --- extra options

void KDMusicPlayerUITemplate::onExtraOptions()
{
    if (m_current < 0 || m_current >= m_items.size())
        return;
    // The copied shared pointer keeps the record alive while the sheet is open, even if the queue
    // drops it meanwhile.
    const auto item = m_items.at(m_current);
    auto* sheet = new ui::AlertController(item->title(), QString(), ui::AlertController::StyleActionSheet);
    sheet->addAction(std::make_shared<ui::AlertAction>(tr("Add to a Playlist"), ui::AlertAction::StyleDefault,
                                                       [this, item] { onAddItemToPlaylist(item); }));
    const int row = m_current;
    sheet->addAction(std::make_shared<ui::AlertAction>(tr("Delete"), ui::AlertAction::StyleDestructive,
                                                       [this, row] { commitDeleteAtRow(row); }));
    sheet->addAction(std::make_shared<ui::AlertAction>(tr("Cancel"), ui::AlertAction::StyleCancel));
    // Where the sheet appears as a popover, it needs a view and a rectangle to be anchored to.
    sheet->popoverPresentationController()->setSourceView(m_dotsButton);
    sheet->popoverPresentationController()->setSourceRect(m_dotsButton->rect());
    presentViewController(sheet, true);
}

void KDMusicPlayerUITemplate::showPlaylistsSheet(KDMusicPlayerPlaylistsDelegate* delegate,
                                                 const std::shared_ptr<KDMediaInfo>& itemToAdd)
{
    ui::NavigationController* navigation = KDMusicPlayerPlaylistsViewController::controller();
    if (auto* playlists = KDMusicPlayerPlaylistsViewController::playlistsScreen(navigation)) {
        // Set before the controller is presented, so the playlists screen knows its queue from the
        // start. itemToAdd is null when the sheet is opened from onShowPlaylists().
        playlists->setDelegate(delegate);
        playlists->setItemToAdd(itemToAdd);
    }
    if (isPad()) {
        navigation->setModalPresentationStyle(ModalPresentationStyle::Popover);
        navigation->popoverPresentationController()->setSourceView(view());
        // An empty rectangle in the middle of the view, together with no permitted arrows, anchors
        // the popover to the centre and not to a button.
        navigation->popoverPresentationController()->setSourceRect(QRectF(QPointF(view()->rect().center()), QSizeF(0, 0)));
        navigation->popoverPresentationController()->setPermittedArrowDirections({});
    } else {
        navigation->setModalPresentationStyle(ModalPresentationStyle::FormSheet);
    }
    // If the presentation is refused, nothing has taken over the controller, so it is deleted
    // here.
    if (!presentViewController(navigation, true))
        delete navigation;
}
