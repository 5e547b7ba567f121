/*
 * Builds a video screen out of plain widgets and keeps it in step with a player. The player may be
 * set before or after the view loads; connectPlayer() joins the two once both exist. Clicks, keys
 * and buttons call the player, and the player's signals come back through statusChanged() and
 * refreshControls(), which update the button, slider, times and hiding. A single-shot timer hides
 * the controls, and scheduleHide() decides whether it runs.
 */
#include "platform/media/PlayerViewController.h"

#include "platform/media/MediaKeys.h"
#include "platform/media/MediaModule.h"
#include "platform/media/Player.h"
#include "platform/media/PlayerItem.h"
#include "platform/ui/EscapeButton.h"
#include "platform/ui/GestureRecognizer.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

// Drops fractions and shows hours only when there are some: 3725.9 gives "1:02:05", 65 gives
// "01:05". Negative or non-finite times give "00:00".
QString clockText(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        seconds = 0;
    const qint64 s = qint64(seconds);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(s / 3600)
            .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
            .arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Fits the 32 pixel high controls with 6 pixels above and below, as viewDidLayoutSubviews() places
// them.
constexpr int kBarHeight = 44;
constexpr int kMargin = 12;
// How long the controls stay while playing, in milliseconds.
constexpr int kControlsShown = 3000;
// What Left and Right move the position by, in seconds.
constexpr double kKeySeek = 10;

} // namespace

PlayerViewController::PlayerViewController(QObject* parent) : ui::ViewController(parent)
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

PlayerViewController::~PlayerViewController()
{
    // The player is not owned and may live on, so it must let go of the video widget before the
    // screen is gone.
    if (m_player)
        m_player->setVideoOutput(nullptr);
}

void PlayerViewController::setPlayer(Player* player)
{
    // Setting the same player again must not connect its signals twice.
    if (player == m_player)
        return;
    for (const auto& c : m_connections)
        disconnect(c);
    m_connections.clear();
    // The old player gives up the widget before the new one is handed the same widget.
    if (m_player)
        m_player->setVideoOutput(nullptr);
    m_player = player;
    // Before that there is no video widget to hand over; viewDidLoad() connects the player then.
    if (isViewLoaded())
        connectPlayer();
}

void PlayerViewController::done()
{
    dismissViewControllerAnimated(true);
}

void PlayerViewController::viewDidLoad()
{
    QWidget* root = view();
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    root->setPalette(palette);

    // From back to front: the picture, the view that takes the pointer over
    // it, the bar and Done.
    m_videoWidget = createVideoWidget(root);
    m_gesturesView = new QWidget(root);
    // Without tracking, Qt sends moves only while a button is held, and eventFilter() shows the
    // controls for moves without one.
    m_gesturesView->setMouseTracking(true);
    m_gesturesView->installEventFilter(this);
    auto* singleClick = new ui::TapGestureRecognizer(m_gesturesView);
    auto* doubleClick = new ui::TapGestureRecognizer(m_gesturesView);
    doubleClick->setNumberOfTapsRequired(2);
    // A single click waits until a double click is ruled out; otherwise play or pause by double
    // click would also switch the controls.
    singleClick->requireGestureRecognizerToFail(doubleClick);
    singleClick->addTarget([this](ui::GestureRecognizer* tap) {
        if (tap->state() != ui::GestureRecognizer::Recognized)
            return;
        if (m_controlsVisible)
            setControlsVisible(false);
        else
            showControls();
    });
    doubleClick->addTarget([this](ui::GestureRecognizer* tap) {
        if (tap->state() == ui::GestureRecognizer::Recognized)
            togglePlayPause();
    });

    m_bar = new QWidget(root);
    m_bar->setAutoFillBackground(true);
    QPalette barPalette = m_bar->palette();
    // An alpha of 150 out of 255 lets about 40 percent of the picture through.
    barPalette.setColor(QPalette::Window, QColor(0, 0, 0, 150));
    m_bar->setPalette(barPalette);
    m_playPauseButton = new QPushButton(m_bar);
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    // Nothing can be dragged until refreshControls() learns the duration; the slider then counts
    // whole seconds.
    m_slider->setRange(0, 0);
    m_timeLabel = new QLabel(m_bar);
    m_timeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_doneButton = new QPushButton(tr("Done"), root);
    ui::setEscapeButton(m_doneButton);

    // The keys are the screen's: a focused control would take Space and the
    // arrows, and hidden controls cannot hold the keyboard.
    root->setFocusPolicy(Qt::ClickFocus);
    root->installEventFilter(this);
    for (QWidget* control : {static_cast<QWidget*>(m_playPauseButton), static_cast<QWidget*>(m_slider),
                             static_cast<QWidget*>(m_doneButton)})
        control->setFocusPolicy(Qt::NoFocus);

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(kControlsShown);
    connect(m_hideTimer, &QTimer::timeout, this, &PlayerViewController::hideTimerFired);

    connect(m_doneButton, &QPushButton::clicked, this, &PlayerViewController::done);
    connect(m_playPauseButton, &QPushButton::clicked, this, &PlayerViewController::togglePlayPause);
    // sliderMoved comes only from the user's dragging, so the setValue() calls in
    // refreshControls() do not seek.
    connect(m_slider, &QSlider::sliderMoved, this, [this](int value) {
        if (m_player)
            m_player->seek(value);
    });
    connect(m_slider, &QSlider::sliderPressed, m_hideTimer, qOverload<>(&QTimer::stop));
    // The slider no longer counts as down when this signal comes, so scheduleHide() may start the
    // timer.
    connect(m_slider, &QSlider::sliderReleased, this, &PlayerViewController::scheduleHide);

    // A player set before the view was loaded gets its video widget here. The refresh that follows
    // fills in the texts even without a player.
    connectPlayer();
    refreshControls();
}

bool PlayerViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (!isViewLoaded())
        return ui::ViewController::eventFilter(watched, event);
    if (watched == m_gesturesView && event->type() == QEvent::MouseMove) {
        const auto* move = static_cast<QMouseEvent*>(event);
        // Moves with a button held, and those Qt makes out of touches, do not show the controls.
        if (move->buttons() == Qt::NoButton && move->source() == Qt::MouseEventNotSynthesized)
            showControls();
    } else if (watched == view() && event->type() == QEvent::KeyPress) {
        // A key that handleKey() does not know goes on to the base class.
        if (handleKey(static_cast<QKeyEvent*>(event))) {
            event->accept();
            return true;
        }
    } else if (watched == view() && event->type() == QEvent::Show) {
        // The screen takes the keyboard so that its keys work at once.
        view()->setFocus(Qt::OtherFocusReason);
    }
    return ui::ViewController::eventFilter(watched, event);
}

bool PlayerViewController::handleKey(const QKeyEvent* event)
{
    const bool paused = !m_player || m_player->timeControlStatus() == Player::TimeControlStatus::paused;
    // An empty answer means no media key, and the ordinary keys are tried. A false one means the
    // key needs no change but is still used up. This comes before the modifier test, so modifiers
    // do not block media keys here.
    if (const std::optional<bool> toggles = mediaKeyTogglesPlayback(event->key(), paused)) {
        if (*toggles)
            togglePlayPause();
        return true;
    }
    // Arrow keys may carry the keypad flag; any other modifier is a different command.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        togglePlayPause();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        seekBy(event->key() == Qt::Key_Left ? -kKeySeek : kKeySeek);
        return true;
    case Qt::Key_Escape:
        done();
        return true;
    default:
        return false;
    }
}

void PlayerViewController::togglePlayPause()
{
    if (!m_player)
        return;
    // Waiting counts as playing: a second press during loading takes the wish to play back.
    // refreshControls() labels the button by the same rule.
    if (m_player->timeControlStatus() == Player::TimeControlStatus::paused)
        m_player->play();
    else
        m_player->pause();
}

void PlayerViewController::seekBy(double seconds)
{
    if (!m_player)
        return;
    // From 4 s, Left goes to 0; from 95 s of 100, Right goes to 100. While the duration is 0 there
    // is no upper limit. Before loading, currentTime() is the waiting seek, so two presses of
    // Right add up to 20 s.
    double to = std::max(0.0, m_player->currentTime() + seconds);
    const double duration = m_player->duration();
    if (std::isfinite(duration) && duration > 0)
        to = std::min(to, duration);
    m_player->seek(to);
    showControls();
}

void PlayerViewController::setControlsVisible(bool visible)
{
    m_controlsVisible = visible;
    // Hiding cancels the timer, but showing does not start it; callers that want the controls to
    // go again use scheduleHide().
    if (!visible)
        m_hideTimer->stop();
    m_bar->setVisible(visible);
    m_doneButton->setVisible(visible);
}

void PlayerViewController::showControls()
{
    setControlsVisible(true);
    scheduleHide();
}

void PlayerViewController::scheduleHide()
{
    // Each call starts the full time afresh, or leaves the timer stopped when not playing or while
    // the slider is held.
    m_hideTimer->stop();
    if (m_player && m_player->timeControlStatus() == Player::TimeControlStatus::playing && !m_slider->isSliderDown())
        m_hideTimer->start();
}

void PlayerViewController::hideTimerFired()
{
    // Paused controls stay up; the pointer on them keeps them a while longer.
    if (!m_player || m_player->timeControlStatus() != Player::TimeControlStatus::playing || m_slider->isSliderDown())
        return;
    // Checked again after each further interval until the pointer has left.
    if (m_bar->underMouse() || m_doneButton->underMouse()) {
        scheduleHide();
        return;
    }
    setControlsVisible(false);
}

void PlayerViewController::statusChanged()
{
    refreshControls();
    if (!m_player)
        return;
    // A pause always shows the controls; playing starts the time to hide them.
    if (m_player->timeControlStatus() == Player::TimeControlStatus::paused)
        setControlsVisible(true);
    // For a paused or waiting player this only stops the timer, so an earlier countdown cannot
    // hide the controls.
    scheduleHide();
}

void PlayerViewController::viewDidLayoutSubviews()
{
    if (!m_videoWidget)
        return;
    const QRect bounds = view()->rect();
    m_videoWidget->setGeometry(bounds);
    m_gesturesView->setGeometry(bounds);
    m_doneButton->setGeometry(kMargin, kMargin, 72, 32);
    m_bar->setGeometry(0, bounds.height() - kBarHeight, bounds.width(), kBarHeight);
    const int labelWidth = 120;
    m_playPauseButton->setGeometry(kMargin, 6, 72, 32);
    m_timeLabel->setGeometry(bounds.width() - kMargin - labelWidth, 6, labelWidth, 32);
    const int sliderX = kMargin + 72 + kMargin;
    // The slider fills what the button and label leave, with a margin on each side: at a width of
    // 800 it starts at 96 and is 560 wide, ending 12 before the label at 668. A narrow view gives
    // 0 instead of a negative width.
    m_slider->setGeometry(sliderX, 6, qMax(0, bounds.width() - sliderX - labelWidth - 2 * kMargin), 32);
}

void PlayerViewController::connectPlayer()
{
    // Called from both setPlayer() and viewDidLoad(); whichever comes second finds both parts. The
    // connections are kept so that setPlayer() can cut them.
    if (!m_player || !m_videoWidget)
        return;
    m_player->setVideoOutput(m_videoWidget);
    m_connections << connect(m_player, &Player::timeControlStatusChanged, this, &PlayerViewController::statusChanged)
                  << connect(m_player, &Player::currentTimeChanged, this, &PlayerViewController::refreshControls)
                  << connect(m_player, &Player::durationChanged, this, &PlayerViewController::refreshControls);
}

void PlayerViewController::refreshControls()
{
    if (!m_playPauseButton)
        return;
    const bool playing = m_player && m_player->timeControlStatus() != Player::TimeControlStatus::paused;
    m_playPauseButton->setText(playing ? tr("Pause") : tr("Play"));
    const double duration = m_player ? m_player->duration() : 0;
    const double time = m_player ? m_player->currentTime() : 0;
    // During a drag the playing position must not pull the handle away from the pointer; the time
    // text goes on changing.
    if (!m_slider->isSliderDown()) {
        // The range comes first, because setValue() limits the value to the range in force.
        m_slider->setRange(0, int(duration));
        m_slider->setValue(int(time));
    }
    m_timeLabel->setText(clockText(time) + QStringLiteral(" / ") + clockText(duration));
}

} // namespace media
