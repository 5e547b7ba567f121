/*
 * Turns a slider value between 0 and 1 into a playback position and back. Time reports come in
 * through updateWithTime, which moves the thumb, fills the two labels and works out the length in
 * seconds. During a drag the direction reverses: the thumb's value and that length give the times
 * shown. A flag raised at touch-down and cleared at release keeps reports from pulling the thumb
 * away from the finger.
 */
#include "player/video/KDVLCSlider.h"

#include "model/KDIconsManager.h"
#include "platform/ui/Label.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/video/KDVLCExtensions.h"
#include "player/video/KDVLCVideoPlayer.h"

#include <cstdlib>

namespace {

QImage namedImage(const char* name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + QLatin1String(name));
}

// "00:00" for a time of 0, else the clock text (negative times with a minus sign).
QString dragTimeText(qint64 seconds)
{
    if (seconds == 0)
        return QStringLiteral("00:00");
    // vlc::Time counts milliseconds here, while the slider works in whole seconds.
    return fixedStringValue(vlc::Time(seconds * 1000));
}

} // namespace

KDVLCSlider::KDVLCSlider(QWidget* parent)
    : ui::Slider(parent)
{
    const QMarginsF caps(1, 0, 1, 0);
    setThumbImage(namedImage("VideoPlayer/SliderThumb"));
    setMinimumTrackImage(namedImage("VideoPlayer/SliderFull"), caps);
    setMaximumTrackImage(namedImage("VideoPlayer/SliderEmpty"), caps);
    connect(this, &ui::Slider::touchDown, this, [this] { touchDown(); });
    connect(this, &ui::Slider::valueChanged, this, [this](float) { valueChanged(); });
    connect(this, &ui::Slider::touchUp, this, [this](bool) { touchUp(); });
}

KDVLCSlider::~KDVLCSlider() = default;

ui::Label* KDVLCSlider::playedTimeLabel() const { return m_playedTimeLabel; }
void KDVLCSlider::setPlayedTimeLabel(ui::Label* label) { m_playedTimeLabel = label; }
ui::Label* KDVLCSlider::remainingTimeLabel() const { return m_remainingTimeLabel; }
void KDVLCSlider::setRemainingTimeLabel(ui::Label* label) { m_remainingTimeLabel = label; }
KDVLCVideoPlayer* KDVLCSlider::delegate() const { return m_delegate; }
void KDVLCSlider::setDelegate(KDVLCVideoPlayer* player) { m_delegate = player; }

void KDVLCSlider::updateWithTime(std::optional<vlc::Time> time, std::optional<vlc::Time> remaining,
                                 std::optional<float> position)
{
    if (m_editInProgress)
        return;
    setValue(position.value_or(0.0f));
    if (m_playedTimeLabel)
        m_playedTimeLabel->setText(time ? fixedStringValue(*time) : QStringLiteral("--:--"));
    if (remaining && remaining->hasValue()) {
        setEnabled(true);
        if (m_remainingTimeLabel)
            m_remainingTimeLabel->setText(fixedStringValue(*remaining));
        const qint64 played = time ? time->intValue() / 1000 : 0;
        // Both parts are cut to whole seconds before they are added: 65400 ms played and -114600
        // ms remaining give 65 + 114 = 179. The absolute value lets a remaining time that counts
        // up from a negative number add to the length.
        m_duration = int(played + std::llabs(remaining->intValue() / 1000));
    } else {
        // The last known duration stays for jumps by position.
        setEnabled(false);
        if (m_remainingTimeLabel)
            m_remainingTimeLabel->setText(QStringLiteral("--:--"));
    }
}

void KDVLCSlider::touchDown()
{
    m_editInProgress = true;
    if (m_delegate)
        m_delegate->cancelHUDHide();
}

void KDVLCSlider::valueChanged()
{
    // Without a known length the thumb's place cannot be turned into a time, so the labels keep
    // their text.
    if (m_duration <= 0)
        return;
    const qint64 played = qint64(double(value()) * m_duration);
    // Negative on purpose, so that the text carries a minus sign: a value of 0.25 with a duration
    // of 200 gives 50 played and -150 remaining.
    const qint64 remaining = qint64((double(value()) - 1.0) * m_duration);
    if (m_playedTimeLabel)
        m_playedTimeLabel->setText(dragTimeText(played));
    if (m_remainingTimeLabel)
        m_remainingTimeLabel->setText(dragTimeText(remaining));
}

void KDVLCSlider::touchUp()
{
    // Cleared before the early return, so that time reports move the thumb again even when there
    // is no player to seek.
    m_editInProgress = false;
    if (!m_delegate || !m_delegate->vlcPlayer())
        return;
    vlc::MediaPlayer* player = m_delegate->vlcPlayer();
    m_delegate->setCachedPosition(player->isPlaying() ? std::nullopt : std::optional<float>(value()));
    player->setPosition(value());
    m_delegate->scheduleHUDHide();
}
