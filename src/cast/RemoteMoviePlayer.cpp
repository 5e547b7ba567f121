/*
 * Drives a film on a remote renderer through a RemoteHelper session and shows its position, name
 * and state. playOn() stores the request, presents the screen with its controls disabled and asks
 * the URL object for an address; startWithAddress() then creates the session and asks for the
 * volume. From there the rh... reports enable the controls and move the slider, while buttons,
 * slider and keys send commands back through the helper or, for the volume, through KDDLNABrowser.
 * m_helper marks a running session, and m_sliderEditInProgress keeps reports and a drag from
 * fighting over the slider. endSession() has to run before the screen is gone, so both Done and
 * the destructor call it.
 */
#include "cast/RemoteMoviePlayer.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDRenderer.h"
#include "model/KDFakeAudio.h"
#include "model/KDIconsManager.h"
#include "model/KNUtils.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/media/MediaKeys.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Device.h"
#include "platform/ui/EscapeButton.h"
#include "platform/ui/Label.h"
#include "platform/ui/Slider.h"
#include "player/music/KDRemoteControlReceiver.h"

#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

#include <utility>

namespace {

// What Left and Right move the position by, in seconds.
constexpr qint32 kKeySeek = 10;
// What an arrow moves the volume slider by.
constexpr float kVolumeStep = 5;

QImage namedImage(const char* name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/VideoPlayer/") + QLatin1String(name));
}

// The screen's background: dark grey at the top to black at the bottom.
class GradientView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The gradient runs over the current height, so both end colours stay at the edges
        // whatever size the view is given.
        QLinearGradient gradient(0, 0, 0, height());
        gradient.setColorAt(0, QColor(0x40, 0x40, 0x40));
        gradient.setColorAt(1, Qt::black);
        painter.fillRect(rect(), gradient);
    }
};

// A translucent dark bar.
QWidget* barView(QWidget* parent)
{
    auto* bar = new QWidget(parent);
    // A plain child widget paints no background of its own; without this the palette colour below
    // would have no effect.
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    // Alpha 110 of 255 is about 43 percent, so the gradient behind the bar stays visible.
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 110));
    bar->setPalette(palette);
    return bar;
}

// The dashes stand until the first position report, and show() puts them back for each new film.
ui::Label* timeLabel(QWidget* parent, Qt::Alignment alignment)
{
    auto* label = new ui::Label(parent);
    label->setTextColor(Qt::white);
    label->setTextAlignment(alignment | Qt::AlignVCenter);
    label->setText(QStringLiteral("--:--"));
    return label;
}

ui::Button* imageButton(QWidget* parent, const char* image)
{
    auto* button = new ui::Button(parent);
    button->setImage(namedImage(image));
    button->setShowsTouchWhenHighlighted(true);
    return button;
}

} // namespace

RemoteMoviePlayer::RemoteMoviePlayer()
{
    setModalPresentationStyle(ModalPresentationStyle::FullScreen);
}

RemoteMoviePlayer::~RemoteMoviePlayer()
{
    // Does nothing if Done has already ended the session.
    endSession(); // the renderer is stopped whichever way the screen goes
}

QWidget* RemoteMoviePlayer::loadView()
{
    return new GradientView;
}

void RemoteMoviePlayer::viewDidLoad()
{
    // Builds the widgets without positions; viewDidLayoutSubviews() places them. The bars are
    // children of the root, but the controls sit in inner containers so that the phone layout can
    // extend a bar under the safe area while keeping its controls inside it.
    QWidget* root = view();
    m_topView = barView(root);
    m_topControls = new QWidget(m_topView);
    m_bottomView = barView(root);
    m_bottomControls = new QWidget(m_bottomView);

    m_doneButton = new ui::Button(m_topControls);
    m_doneButton->setTitle(foundation::localized("Done"));
    m_doneButton->setTintColor(Qt::white);
    ui::setEscapeButton(m_doneButton);
    m_playedTimeLabel = timeLabel(m_topControls, Qt::AlignRight);
    m_elapsedTimeLabel = timeLabel(m_topControls, Qt::AlignLeft);
    m_slider = new ui::Slider(m_topControls);
    const QMarginsF sliderCaps(1, 0, 1, 0);
    m_slider->setThumbImage(namedImage("SliderThumb"));
    m_slider->setMinimumTrackImage(namedImage("SliderFull"), sliderCaps);
    m_slider->setMaximumTrackImage(namedImage("SliderEmpty"), sliderCaps);
    // The same step as seekBy() uses, so an arrow moves the position equally far whether the
    // slider or the screen has the focus.
    m_slider->setKeyboardStep(kKeySeek);

    m_nameLabel = new ui::Label(root);
    m_nameLabel->setTextColor(Qt::white);
    m_nameLabel->setTextAlignment(Qt::AlignCenter);
    QFont nameFont = m_nameLabel->font();
    nameFont.setPointSizeF(22);
    nameFont.setBold(true);
    m_nameLabel->setFont(nameFont);
    m_nameLabel->setLineBreakMode(ui::Label::LineBreakMode::TruncateTail);
    m_infoLabel = new ui::Label(root);
    m_infoLabel->setTextColor(QColor(0xc8, 0xc8, 0xc8));
    m_infoLabel->setTextAlignment(Qt::AlignCenter);
    m_infoLabel->setNumberOfLines(2);
    m_activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Large, root);
    m_activityIndicator->setColor(Qt::white);

    m_previousButton = imageButton(m_bottomControls, "Backward");
    m_playButton = imageButton(m_bottomControls, "Play");
    m_nextButton = imageButton(m_bottomControls, "Forward");
    m_volume = new ui::Slider(m_bottomControls);
    const QMarginsF volumeCaps(10, 0, 10, 0);
    m_volume->setThumbImage(namedImage("VolumeThumb"));
    m_volume->setMinimumTrackImage(namedImage("VolumeFull"), volumeCaps);
    m_volume->setMaximumTrackImage(namedImage("VolumeEmpty"), volumeCaps);
    // These units go to the renderer unscaled in onSetVolume(), and the volume it reports is put
    // on the slider the same way.
    m_volume->setRange(0, 100);
    m_volume->setKeyboardStep(kVolumeStep);

    // The screen takes the keys its controls leave; the buttons' arrows seek
    // instead of moving the focus.
    root->setFocusPolicy(Qt::ClickFocus);
    root->installEventFilter(this);
    // A filter sees a key before the button does. That lets handleKey() take Left and Right for
    // seeking, yet leave Space and Return to the focused button.
    m_doneButton->installEventFilter(this);
    m_playButton->installEventFilter(this);

    connect(m_doneButton, &QAbstractButton::clicked, this, [this] { onDone(); });
    connect(m_playButton, &QAbstractButton::clicked, this, [this] { onPlay(); });
    connect(m_slider, &ui::Slider::touchDown, this, [this] { onSliderEditingDidBegin(); });
    connect(m_slider, &ui::Slider::valueChanged, this, [this](float) { onSliderValueChanged(); });
    connect(m_slider, &ui::Slider::touchUp, this, [this](bool) { onSliderEditingDidEnd(); });
    // The renderer gets the volume when the thumb is let go, not at every step of a drag.
    connect(m_volume, &ui::Slider::touchUp, this, [this](bool) { onSetVolume(); });
}

void RemoteMoviePlayer::viewDidLayoutSubviews()
{
    // Before viewDidLoad() the widgets placed below do not exist yet.
    if (!isViewLoaded())
        return;
    if (ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad)
        layoutPad(view()->size());
    else
        layoutPhone(view()->size());
}

// Fixed bars of 64 and 96 with the rest measured from the edges or the middle. The slider leaves
// 176 on each side: at a width of 1024 it is 672 wide and ends at 848, 8 before the time label at
// 856.
void RemoteMoviePlayer::layoutPad(const QSize& size)
{
    const int w = size.width();
    const int h = size.height();
    m_topView->setGeometry(0, 0, w, 64);
    m_topControls->setGeometry(0, 0, w, 64);
    m_doneButton->setGeometry(12, 12, 72, 40);
    m_playedTimeLabel->setGeometry(96, 12, 72, 40);
    m_slider->setGeometry(176, 12, std::max(0, w - 352), 40);
    m_elapsedTimeLabel->setGeometry(w - 168, 12, 72, 40);
    m_bottomView->setGeometry(0, h - 96, w, 96);
    m_bottomControls->setGeometry(0, 0, w, 96);
    const int middle = w / 2;
    m_previousButton->setGeometry(middle - 132, 18, 60, 60);
    m_playButton->setGeometry(middle - 30, 18, 60, 60);
    m_nextButton->setGeometry(middle + 72, 18, 60, 60);
    // The volume slider is at most 240 wide and otherwise stops 12 short of the previous button.
    // At a width of 768 the middle is 384, so it gets 216 and ends at 240, with the button
    // starting at 252.
    m_volume->setGeometry(24, 28, std::min(240, std::max(0, middle - 168)), 40);
    m_nameLabel->setGeometry(40, h / 2 - 90, std::max(0, w - 80), 40);
    m_infoLabel->setGeometry(40, h / 2 - 40, std::max(0, w - 80), 50);
    m_activityIndicator->setGeometry(w / 2 - 18, h / 2 + 30, 37, 37);
}

// The bars reach the screen edges, while their controls stay within the safe area. Positions
// inside a controls container therefore count from its own corner and use the inner width, whereas
// the name and info labels are children of the root and must add the left inset themselves.
void RemoteMoviePlayer::layoutPhone(const QSize& size)
{
    const QMarginsF safe = ui::Device::safeAreaInsets();
    const int w = size.width();
    const int h = size.height();
    const int left = int(safe.left());
    const int right = int(safe.right());
    const int inner = std::max(0, w - left - right);
    const int top = int(safe.top());
    const int bottom = int(safe.bottom());
    const bool portrait = h >= w;

    m_topView->setGeometry(0, 0, w, top + 44);
    m_topControls->setGeometry(left, top, inner, 44);
    m_doneButton->setGeometry(4, 2, 60, 40);
    m_playedTimeLabel->setGeometry(66, 2, 56, 40);
    m_slider->setGeometry(126, 2, std::max(0, inner - 252), 40);
    m_elapsedTimeLabel->setGeometry(inner - 122, 2, 56, 40);

    // Portrait gives the volume slider a second row of 50 under the buttons; landscape fits it to
    // their left in one row.
    const int rows = portrait ? 2 : 1;
    const int barHeight = rows * 50;
    m_bottomView->setGeometry(0, h - bottom - barHeight, w, barHeight + bottom);
    m_bottomControls->setGeometry(left, 0, inner, barHeight);
    const int middle = inner / 2;
    m_previousButton->setGeometry(middle - 100, 3, 44, 44);
    m_playButton->setGeometry(middle - 22, 3, 44, 44);
    m_nextButton->setGeometry(middle + 56, 3, 44, 44);
    if (portrait)
        m_volume->setGeometry(20, 55, std::max(0, inner - 40), 40);
    else
        m_volume->setGeometry(12, 5, std::max(0, middle - 124), 40);

    // The middle of the space between the two bars. With a height of 812, insets of 47 and 34 and
    // the portrait bar of 100, it is 91 + 587 / 2 = 384 in whole numbers.
    const int centre = top + 44 + (h - top - 44 - bottom - barHeight) / 2;
    m_nameLabel->setGeometry(left + 16, centre - 70, std::max(0, inner - 32), 34);
    m_infoLabel->setGeometry(left + 16, centre - 32, std::max(0, inner - 32), 48);
    m_activityIndicator->setGeometry(w / 2 - 18, centre + 24, 37, 37);
}

// Hours appear from 3600 seconds on: 3725 gives "1:02:05" and 125 gives "2:05". Negative input
// counts as zero and gives "0:00".
QString RemoteMoviePlayer::secondsToString(qint32 seconds)
{
    if (seconds < 1)
        seconds = 0;
    if (seconds >= 3600)
        return QString::asprintf("%d:%.2d:%.2d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return QString::asprintf("%d:%.2d", seconds / 60, seconds % 60);
}

// The picture names what a press would do, so it is Play while nothing plays. The flag is kept as
// well because handleKey() needs the current state to judge media keys.
void RemoteMoviePlayer::updatePlayButon(bool play)
{
    m_showsPlayImage = play;
    if (m_playButton)
        m_playButton->setImage(namedImage(play ? "Play" : "Pause"));
}

void RemoteMoviePlayer::playOn(const std::shared_ptr<KDRenderer>& renderer, const KNURLPtr& url, const QString& name,
                               const QString& didl)
{
    // Without a URL nothing is touched, so a film already on the screen keeps its state.
    if (!url)
        return;
    m_renderer = renderer;
    m_url = url;
    m_name = name;
    m_didl = didl;
    setTitle(name);
    // Has to come before the label texts below, because it loads the view that creates the labels.
    show();
    const QString rendererName = renderer ? renderer->name() : QString();
    m_infoLabel->setText(foundation::localized("This video is playing on \"%@\"").replace(QStringLiteral("%@"), rendererName));
    m_nameLabel->setText(name);
    QPointer<RemoteMoviePlayer> self(this);
    url->generateURLWithCompletion([self](const QUrl& address, const QString&) {
        // The bearer token is not used: the renderer fetches the address itself.
        const auto deliver = [self, address] {
            // Checked on the main thread at the moment of use, since the screen may have been
            // deleted while the address was being made or the call was queued.
            if (self)
                self->startWithAddress(address);
        };
        if (foundation::Dispatch::isMainThread())
            deliver();
        else
            foundation::Dispatch::mainAsync(deliver);
    });
}

void RemoteMoviePlayer::startWithAddress(const QUrl& address)
{
    // An address that arrives when the screen is no longer presented is dropped, and so is one
    // that arrives while a session exists.
    if (!isBeingPresented() || m_helper)
        return;
    // Done is still disabled at this point, so the screen has to close itself when it cannot
    // start.
    if (address.isEmpty() || !m_renderer) {
        onDone();
        return;
    }
    const QString uuid = m_renderer->uuid();
    m_helper = RemoteHelper::initWithRenderer(uuid, address.toString(QUrl::FullyEncoded), m_didl);
    // Set before activate() so that a report made during activation is not lost.
    m_helper->setDelegate(this);
    m_helper->activate();
    m_rendererUUID = uuid;
    QPointer<RemoteMoviePlayer> self(this);
    KDDLNABrowser::shared().getVolume(uuid, [self](int volume) {
        // A negative volume leaves the slider disabled, as show() set it, so no level is offered
        // that the renderer did not report.
        if (!self || volume < 0)
            return;
        self->m_volume->setEnabled(true);
        self->m_volume->setValue(float(volume));
    });
}

void RemoteMoviePlayer::show()
{
    // Forces the view to load, as the lines below use its widgets.
    view();
    if (ui::ViewController* top = KNUtils::topViewController())
        top->presentViewController(this, true);
    // Each control returns when it has something to act on: Done and Play with a report from the
    // session, the position slider with a known duration, the volume slider with the volume the
    // renderer reports.
    m_doneButton->setEnabled(false);
    m_slider->setEnabled(false);
    m_previousButton->setEnabled(false);
    m_playButton->setEnabled(false);
    m_nextButton->setEnabled(false);
    m_volume->setEnabled(false);
    m_slider->setRange(0, 100);
    m_slider->setValue(0);
    m_activityIndicator->show();
    m_activityIndicator->startAnimating();
    updatePlayButon(true);
    m_playedTimeLabel->setText(QStringLiteral("--:--"));
    m_elapsedTimeLabel->setText(QStringLiteral("--:--"));
    m_sliderEditInProgress = false;
}

void RemoteMoviePlayer::hide()
{
    // This screen itself, not whatever is on top: the session's error alert
    // may be showing above it.
    if (ui::ViewController* presenter = presentingViewController())
        presenter->dismissViewControllerAnimated(true);
}

// Can be called repeatedly; without a helper it returns at once. The delegate is cleared after
// deactivate() so that the helper cannot report to this screen any more, should something else
// still hold it.
void RemoteMoviePlayer::endSession()
{
    if (!m_helper)
        return;
    m_helper->deactivate();
    m_helper->setDelegate(nullptr);
    m_helper.reset();
}

// Closes the screen but leaves the helper in place; the destructor or onDone() ends the session.
void RemoteMoviePlayer::rhPlaybackFailed()
{
    m_doneButton->setEnabled(true);
    m_activityIndicator->stopAnimating();
    hide();
}

void RemoteMoviePlayer::rhPlaybackStarted()
{
    m_doneButton->setEnabled(true);
    enablePlayButton();
    m_activityIndicator->stopAnimating();
    updatePlayButon(false);
}

void RemoteMoviePlayer::rhPlaybackStopped()
{
    m_doneButton->setEnabled(true);
    enablePlayButton();
    m_activityIndicator->stopAnimating();
    updatePlayButon(true);
}

void RemoteMoviePlayer::rhPositionChanged(qint32 position, qint32 duration)
{
    // A report during a drag would pull the thumb away from the user, so it is dropped whole,
    // labels included.
    if (m_sliderEditInProgress)
        return;
    m_slider->setEnabled(duration > 0);
    // The range comes before the value so that the position is set against the new duration. For
    // position 65 of 600 the labels read "1:05" and "-8:55"; without a duration the slider is
    // disabled and the second label shows dashes.
    m_slider->setRange(0, float(duration));
    m_slider->setValue(float(position));
    m_playedTimeLabel->setText(secondsToString(position));
    m_elapsedTimeLabel->setText(duration > 0 ? QStringLiteral("-") + secondsToString(duration - position)
                                             : QStringLiteral("--:--"));
}

// Leaves the picture alone: rhPlaybackStarted() or rhPlaybackStopped() changes it once the session
// reports the result.
void RemoteMoviePlayer::onPlay()
{
    // The session's next report enables the button again. A disabled button
    // would hand the focus on to the next control (Done, whose Space stops
    // the renderer): the screen holds it meanwhile and gives it back then.
    if (m_playButton->hasFocus()) {
        m_playKeepsFocus = true;
        view()->setFocus(Qt::OtherFocusReason);
    }
    m_playButton->setEnabled(false);
    if (m_helper)
        m_helper->playPause();
}

void RemoteMoviePlayer::enablePlayButton()
{
    // Enabling comes first because a disabled widget cannot take the focus. The flag is then
    // cleared even if the focus is not given back, so an old request cannot move the keyboard
    // later.
    m_playButton->setEnabled(true);
    // Unless the user has put the keyboard elsewhere meanwhile.
    if (std::exchange(m_playKeepsFocus, false) && view()->hasFocus())
        m_playButton->setFocus(Qt::OtherFocusReason);
}

// Runs the same three steps as a drag, so the labels and the seek follow one path: from 125, Right
// sets 135, shows "2:15" and seeks to the value read back from the slider. A real drag in progress
// wins, as finishing here would clear its flag early.
void RemoteMoviePlayer::seekBy(qint32 seconds)
{
    // As a drag of the position slider would, once the length is known.
    if (!m_slider->isEnabled() || m_slider->maximumValue() <= 0 || m_sliderEditInProgress)
        return;
    onSliderEditingDidBegin();
    m_slider->setValue(m_slider->value() + float(seconds));
    onSliderValueChanged();
    onSliderEditingDidEnd();
}

bool RemoteMoviePlayer::eventFilter(QObject* watched, QEvent* event)
{
    // Does not return here, so the show event still reaches the base class. A focus already inside
    // this view is left where it is.
    if (isViewLoaded() && watched == view() && event->type() == QEvent::Show) {
        // The screen takes the keyboard when it shows, so that its keys work
        // at once and none reach the screen below.
        QWidget* focus = view()->window()->focusWidget();
        if (!focus || !view()->isAncestorOf(focus))
            view()->setFocus(Qt::OtherFocusReason);
    }
    // Filters sit on the root view and two buttons, so a watched object other than the view means
    // that a button has the focus. Returning true stops the key from being handled further.
    if (event->type() == QEvent::KeyPress && isViewLoaded()
        && handleKey(static_cast<QKeyEvent*>(event), watched != view())) {
        event->accept();
        return true;
    }
    return ui::ViewController::eventFilter(watched, event);
}

// Returns whether the key is used up. Media keys are tested first and so work with any modifier.
bool RemoteMoviePlayer::handleKey(const QKeyEvent* event, bool onButton)
{
    // A disabled button means that a command is still awaiting its report. The key is then used up
    // without effect, as a second toggle could undo the first.
    const auto play = [this] {
        if (m_playButton->isEnabled())
            onPlay();
    };
    if (const std::optional<bool> toggles = media::mediaKeyTogglesPlayback(event->key(), m_showsPlayImage)) {
        // An empty result means not a media key. A false one is a media key that asks for no
        // change, which is swallowed without toggling.
        if (*toggles)
            play();
        return true;
    }
    // Arrow keys may carry the keypad flag; any other modifier is a different command.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (onButton)
            return false; // a focused button presses itself
        play();
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        seekBy(event->key() == Qt::Key_Left ? -kKeySeek : kKeySeek);
        return true;
    default:
        return false;
    }
}

// Serves the button and a failed start alike; the session is ended before the screen is dismissed.
void RemoteMoviePlayer::onDone()
{
    endSession();
    hide();
}

void RemoteMoviePlayer::onSetVolume()
{
    // The identifier is empty until startWithAddress() has started a session, so there is no
    // renderer to address before that.
    if (m_rendererUUID.isEmpty())
        return;
    KDDLNABrowser::shared().setVolume(m_rendererUUID, qint32(m_volume->value()), nullptr);
}

void RemoteMoviePlayer::onSliderEditingDidBegin()
{
    m_sliderEditInProgress = true;
}

// Previews the times while the thumb moves; nothing is sent to the renderer until the edit ends.
// Both numbers are cut to whole seconds, so at 90.5 of 600 the labels read "1:30" and "-8:29",
// which add up to one second less than the length.
void RemoteMoviePlayer::onSliderValueChanged()
{
    const float maximum = m_slider->maximumValue();
    if (maximum <= 0)
        return;
    const float value = m_slider->value();
    m_playedTimeLabel->setText(secondsToString(qint32(value)));
    m_elapsedTimeLabel->setText(QStringLiteral("-") + secondsToString(qint32(maximum - value)));
}

void RemoteMoviePlayer::onSliderEditingDidEnd()
{
    // From here on position reports may move the slider again.
    m_sliderEditInProgress = false;
    if (m_helper)
        m_helper->seek(qint32(m_slider->value()));
}

void RemoteMoviePlayer::viewDidAppear(bool animated)
{
    ui::ViewController::viewDidAppear(animated);
    // A short keep-alive while the renderer is first commanded.
    m_fakeAudio = std::make_unique<KDFakeAudioWrapper>();
    QPointer<RemoteMoviePlayer> self(this);
    foundation::Dispatch::mainAfter(1000, [self] {
        if (self)
            self->m_fakeAudio.reset();
    });
    // Off while this screen handles the media keys itself in handleKey(). viewWillDisappear()
    // turns the receiver on again, so the two calls must stay paired.
    KDRemoteControlReceiver::shared().setEnabled(false);
}

void RemoteMoviePlayer::viewWillDisappear(bool animated)
{
    KDRemoteControlReceiver::shared().setEnabled(true);
    ui::ViewController::viewWillDisappear(animated);
}
