/*
 * Keeps a slider and the audio session's output volume in step in both directions, and lays the
 * slider out around its track image. The constructor connects the two and then applies the images;
 * since the layout depends on the image sizes, each change of images also runs the layout again.
 */
#include "player/video/KDVLCVolumeView.h"

#include "model/KDIconsManager.h"
#include "platform/media/AudioSession.h"
#include "platform/ui/Slider.h"

#include <QResizeEvent>

#include <algorithm>

namespace {

QImage namedImage(const char* name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + QLatin1String(name));
}

} // namespace

KDVLCVolumeView::KDVLCVolumeView(QWidget* parent)
    : KDVLCVolumeView(false, parent)
{
}

KDVLCVolumeView::KDVLCVolumeView(bool simple, QWidget* parent)
    : QWidget(parent)
    , m_simple(simple)
    , m_slider(new ui::Slider(this))
{
    media::AudioSession* session = media::AudioSession::shared();
    // Set before the connection below exists, so showing the current volume does not report it
    // back to the session.
    m_slider->setValue(session->outputVolume());
    // The user's drags set the output volume; changes from elsewhere move the thumb.
    connect(m_slider, &ui::Slider::valueChanged, this, [](float volume) {
        media::AudioSession::shared()->reportOutputVolume(volume);
    });
    connect(session, &media::AudioSession::outputVolumeChanged, this, [this](float volume) {
        // While the user drags, volume changes from the session are ignored, so they cannot pull
        // the thumb away.
        if (!m_slider->isTracking())
            m_slider->setValue(volume);
    });
    awakeFromNib();
}

KDVLCVolumeView::~KDVLCVolumeView() = default;

void KDVLCVolumeView::setSimple(bool simple)
{
    if (simple == m_simple)
        return;
    m_simple = simple;
    awakeFromNib();
}

void KDVLCVolumeView::awakeFromNib()
{
    const QMarginsF caps(10, 0, 10, 0);
    m_slider->setMinimumTrackImage(namedImage("VideoPlayer/VolumeFull"), caps);
    m_slider->setMaximumTrackImage(namedImage("VideoPlayer/VolumeEmpty"), caps);
    m_slider->setThumbImage(namedImage(m_simple ? "VideoPlayer/VolumeThumbEmpty" : "VideoPlayer/VolumeThumb"));
    // A new thumb can have another height without the widget being resized, so the layout is run
    // by hand. Null is fine because the handler does not use its event.
    resizeEvent(nullptr);
}

QRectF KDVLCVolumeView::volumeSliderRectForBounds(const QRectF& bounds) const
{
    const QImage track = m_slider->minimumTrackImage();
    // Counted in points: a 40-pixel image with a device pixel ratio of 2 is 20 high.
    const qreal imageHeight = track.isNull() ? 0 : track.deviceIndependentSize().height();
    const qreal h = imageHeight > 0 ? imageHeight : 20;
    return QRectF(0, (bounds.height() - h) / 2, bounds.width(), h);
}

void KDVLCVolumeView::resizeEvent(QResizeEvent*)
{
    // The slider widget also holds its thumb, which may be taller than the
    // track: it grows around the track rectangle, keeping its centre.
    const QRectF track = volumeSliderRectForBounds(QRectF(rect()));
    const qreal thumbHeight = m_slider->thumbRect().height();
    // With a track 20 high and a thumb 30 high, the slider grows by 5 above and below; a lower
    // thumb adds nothing.
    const qreal grow = std::max<qreal>(0, (thumbHeight - track.height()) / 2);
    m_slider->setGeometry(track.adjusted(0, -grow, 0, grow).toAlignedRect());
}
