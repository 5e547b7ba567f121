/*
 * Draws the music screen's pictures in code and builds its views from them: blurred background,
 * cover, sliders, output chooser and track cell. musicPlayerImage() is the common source of icons
 * and of the placeholder cover. A cover travels from the artwork loader to
 * MusicPlayer2CoverArtView, which shows it and passes the same picture to the blur view and up to
 * two further image views. The blur view runs it through blurredImage(), but only while the
 * application is active. The system volume slider and the output chooser both work on the shared
 * audio session.
 */
#include "player/music/MusicPlayer2Views.h"

#include "platform/ui/GestureRecognizer.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/media/AudioSession.h"
#include "platform/media/MediaModule.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Device.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"

#include <QGuiApplication>
#include <QHash>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

bool isPad()
{
    return ui::Device::userInterfaceIdiom() == ui::Device::Idiom::Pad;
}

// Sizes are in drawing units with two pixels to each: canvas(32, 28) holds 64 by 56 pixels. The
// ratio is set before a painter opens the image, so the callers draw in units. The fill is needed
// because a new QImage holds undefined pixels.
QImage canvas(int w, int h)
{
    QImage image(w * 2, h * 2, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(2);
    image.fill(Qt::transparent);
    return image;
}

void drawArrows(QPainter& p, bool one)
{
    p.setPen(QPen(Qt::white, 2));
    // Qt counts arc angles in sixteenths of a degree, so 360 * 16 is the full ellipse.
    p.drawArc(QRectF(4, 6, 24, 16), 0, 360 * 16);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(24, 2), QPointF(30, 6), QPointF(24, 10)}));
    if (one) {
        p.setFont(ui::Label::systemFont(9, false, true));
        p.drawText(QRectF(4, 6, 24, 16), Qt::AlignCenter, QStringLiteral("1"));
    }
}

// Picks a drawing by name, with or without a ".png" ending, and returns a null image for a name it
// does not know. A new icon needs a branch here, and its name must match the one asked for
// exactly, including case.
QImage drawImage(const QString& name)
{
    const QString base = name.endsWith(u".png"_qs) ? name.chopped(4) : name;
    if (base == u"mp2Repeat"_qs || base == u"mp2RepeatOn"_qs || base == u"mp2RepeatOn1"_qs) {
        QImage image = canvas(32, 28);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The plain repeat icon shares its shape with the two "On" ones and differs from them by
        // being dimmed.
        p.setOpacity(base == u"mp2Repeat"_qs ? 0.45 : 1.0);
        drawArrows(p, base == u"mp2RepeatOn1"_qs);
        return image;
    }
    if (base == u"mp2CoverArt"_qs) {
        QImage image = canvas(200, 200);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(QRectF(0, 0, 200, 200), QColor(60, 60, 66));
        p.setPen(QPen(QColor(140, 140, 150), 8));
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(110, 50), QPointF(110, 135));
        p.drawLine(QPointF(110, 50), QPointF(145, 62));
        p.setBrush(QColor(140, 140, 150));
        p.drawEllipse(QPointF(92, 140), 20, 15);
        return image;
    }
    if (base == u"mp2List"_qs || base == u"mp2BackToCoverArt"_qs || base == u"mp2Dots"_qs
        || base == u"mp2Playlists"_qs || base == u"mp2MoveCell"_qs) {
        // The move handle is the odd one in this group: it has its own 22 by 9 canvas and a
        // thinner, translucent pen, while the rest share a 28 by 28 canvas and a solid white one.
        const bool move = base == u"mp2MoveCell"_qs;
        QImage image = move ? canvas(22, 9) : canvas(28, 28);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(move ? QColor(255, 255, 255, 150) : QColor(Qt::white), move ? 1.5 : 2));
        if (move) {
            for (qreal y : {1.5, 4.5, 7.5})
                p.drawLine(QPointF(1, y), QPointF(21, y));
        } else if (base == u"mp2Dots"_qs) {
            p.setBrush(Qt::white);
            for (qreal x : {6.0, 14.0, 22.0})
                p.drawEllipse(QPointF(x, 14), 2, 2);
        } else if (base == u"mp2BackToCoverArt"_qs) {
            p.drawRect(QRectF(5, 5, 18, 18));
            p.drawEllipse(QPointF(14, 14), 4, 4);
        } else {
            for (qreal y : {7.0, 14.0, 21.0})
                p.drawLine(QPointF(base == u"mp2Playlists"_qs ? 9 : 4, y), QPointF(24, y));
        }
        return image;
    }
    if (base.startsWith(u"MusicPlayer/Controls/"_qs)) {
        // 21 is the length of the prefix tested above, so what remains is the bare control name.
        // Both must change together, as must the 22 used for the playlist icons further down.
        const QString control = base.mid(21);
        QImage image = canvas(44, 44);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        if (control == u"Play"_qs) {
            p.drawPolygon(QPolygonF({QPointF(14, 10), QPointF(34, 22), QPointF(14, 34)}));
        } else if (control == u"Pause"_qs) {
            p.drawRect(QRectF(13, 10, 6, 24));
            p.drawRect(QRectF(25, 10, 6, 24));
        } else if (control == u"Stop"_qs) {
            p.drawRect(QRectF(12, 12, 20, 20));
        } else if (control == u"Next"_qs || control == u"Previous"_qs) {
            if (control == u"Previous"_qs) {
                // Mirrors the drawing below instead of repeating it: x becomes 44 - x, so the bar
                // drawn from 35 to 38 lands between 6 and 9 and the triangles point left.
                p.translate(44, 0);
                p.scale(-1, 1);
            }
            p.drawPolygon(QPolygonF({QPointF(8, 12), QPointF(22, 22), QPointF(8, 32)}));
            p.drawPolygon(QPolygonF({QPointF(21, 12), QPointF(35, 22), QPointF(21, 32)}));
            p.drawRect(QRectF(35, 12, 3, 20));
        } else {
            return {};
        }
        return image;
    }
    if (base == u"mp2Shuffle"_qs) {
        QImage image = canvas(32, 28);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(3, 7), QPointF(27, 21));
        p.drawLine(QPointF(3, 21), QPointF(27, 7));
        return image;
    }
    if (base == u"mp2Back"_qs) {
        QImage image = canvas(28, 28);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 2.5));
        p.drawLine(QPointF(6, 10), QPointF(14, 18));
        p.drawLine(QPointF(14, 18), QPointF(22, 10));
        return image;
    }
    if (base == u"mp2SliderThumb"_qs || base == u"mp2VolumeThumb"_qs) {
        QImage image = canvas(18, 18);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 14, 14));
        return image;
    }
    if (base == u"mp2SliderFull"_qs || base == u"mp2SliderEmpty"_qs || base == u"mp2VolumeFull"_qs
        || base == u"mp2VolumeEmpty"_qs || base == u"mp2VolumeEmpty7"_qs) {
        QImage image = canvas(32, 4);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // The word "Full" in the name selects the solid white track; the other track names get the
        // same shape in faint white.
        p.setBrush(base.contains(u"Full"_qs) ? QColor(Qt::white) : QColor(255, 255, 255, 70));
        p.drawRoundedRect(QRectF(0, 0, 32, 4), 2, 2);
        return image;
    }
    if (base.startsWith(u"MusicPlayer/Playlists/"_qs)) {
        const QString kind = base.mid(22);
        QImage image = canvas(45, 45);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // The background is a filled tile of its own. The other playlist icons are bare strokes on
        // a transparent canvas of the same size, so they can be laid over it without scaling.
        if (kind == u"Background"_qs) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(90, 90, 100));
            p.drawRoundedRect(QRectF(0, 0, 45, 45), 5, 5);
            return image;
        }
        p.setPen(QPen(QColor(70, 70, 80), 3, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        if (kind == u"Add"_qs || kind == u"AddTrack"_qs) {
            p.drawLine(QPointF(22.5, 12), QPointF(22.5, 33));
            p.drawLine(QPointF(12, 22.5), QPointF(33, 22.5));
        } else if (kind == u"Playlist"_qs) {
            for (qreal y : {14.0, 22.5, 31.0})
                p.drawLine(QPointF(12, y), QPointF(33, y));
        } else if (kind == u"Music"_qs) {
            p.drawLine(QPointF(26, 10), QPointF(26, 30));
            p.drawLine(QPointF(26, 10), QPointF(34, 13));
            p.setBrush(QColor(70, 70, 80));
            p.drawEllipse(QPointF(21, 31), 5, 4);
        } else {
            return {};
        }
        return image;
    }
    if (base == u"logo_white"_qs) {
        QImage image = canvas(500, 500);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(Qt::white, 24));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(250, 250), 200, 200);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(200, 150), QPointF(340, 250), QPointF(200, 350)}));
        return image;
    }
    return {};
}

} // namespace

// Keeps each drawn picture for the life of the program, null results included, so an unknown name
// is tried once. The key is the name as given: with and without ".png" are two entries. The
// returned QImage shares its pixels with the cached one until somebody modifies it. The cache has
// no lock, so calls must come from one thread.
QImage musicPlayerImage(const QString& name)
{
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it == cache.end())
        it = cache.insert(name, drawImage(name));
    return *it;
}

QImage blurredImage(const QImage& source)
{
    if (source.isNull() || source.width() < 1 || source.height() < 1)
        return source;
    // A picture of a device pixel ratio below 1 is a larger one reduced for
    // display (the cover loader's): the radius counts the larger one's pixels.
    const double radius = (isPad() ? 3.5 : 40.0) * std::min<qreal>(1.0, source.devicePixelRatio());
    // Every new music screen blurs the same placeholder cover first: the last
    // result is kept for the same picture (an image changed since has another
    // cache key) and the same radius.
    static qint64 lastKey = 0;
    // Together with the key and the result this forms a cache of one entry. The radius is part of
    // the match because it also depends on the device and the pixel ratio: off the pad, a ratio of
    // 0.5 turns 40 into 20.
    static double lastRadius = 0;
    static QImage lastResult;
    if (!lastResult.isNull() && source.cacheKey() == lastKey && radius == lastRadius)
        return lastResult;
    // A Gaussian of sigma = radius / 2 applied as three box passes per axis
    // (the usual box approximation), edges clamped so the size stays.
    const double sigma = radius / 2.0;
    const int passes = 3;
    // Finds the odd box widths whose three passes together come closest to the Gaussian. For
    // radius 40, sigma is 20 and ideal is about 40.01; its floor, 40, is even, so wl is 39 and wu
    // is 41. mIdeal is then 1.5 and m is 2: two passes of width 39 and one of 41. Widths must be
    // odd so that a window has a centre pixel and the picture does not shift.
    const double ideal = std::sqrt(12.0 * sigma * sigma / passes + 1.0);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const double mIdeal = (12.0 * sigma * sigma - passes * wl * wl - 4.0 * passes * wl - 3.0 * passes) / (-4.0 * wl - 4.0);
    const int m = int(std::round(mIdeal));

    // Averaging is done on premultiplied colours, so transparent pixels add no colour of their own
    // to their neighbours. The channels are read and written back raw, without undoing the
    // multiplication.
    QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    // One scratch buffer serves rows and columns alike, hence the longer side.
    std::vector<std::array<int, 4>> line(size_t(qMax(w, h)));
    auto boxLine = [&](auto get, auto set, int count, int r) {
        // Running sum over a window of 2r + 1 with clamped edges.
        std::array<int, 4> sum{0, 0, 0, 0};
        // Starts one step to the left of the first window, so that the loop below can treat index
        // 0 like the others. With r = 1 and values 10, 20, 30 the sum starts at 30; adding 20 and
        // dropping 10 gives 40, then 60, then 80, which divided by 3 yields 13, 20 and 26. The
        // cost per pixel does not grow with the radius.
        for (int i = -r - 1; i < r; ++i) {
            const auto v = get(qBound(0, i, count - 1));
            for (int c = 0; c < 4; ++c)
                sum[c] += v[c];
        }
        const int span = 2 * r + 1;
        for (int i = 0; i < count; ++i) {
            const auto in = get(qMin(i + r, count - 1));
            const auto out = get(qMax(i - r - 1, 0));
            for (int c = 0; c < 4; ++c) {
                sum[c] += in[c] - out[c];
                line[size_t(i)][size_t(c)] = sum[c] / span;
            }
        }
        for (int i = 0; i < count; ++i)
            set(i, line[size_t(i)]);
    };
    auto channels = [](QRgb px) { return std::array<int, 4>{qRed(px), qGreen(px), qBlue(px), qAlpha(px)}; };
    auto pack = [](const std::array<int, 4>& v) { return qRgba(v[0], v[1], v[2], v[3]); };
    for (int pass = 0; pass < passes; ++pass) {
        // A width of 2r + 1 gives r: 39 becomes 19 and 41 becomes 20. A width of 1 gives r = 0,
        // which would copy the picture onto itself, so that pass is skipped.
        const int r = ((pass < m ? wl : wu) - 1) / 2;
        if (r < 1)
            continue;
        for (int y = 0; y < h; ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            std::vector<QRgb> copy(row, row + w);
            boxLine([&](int i) { return channels(copy[size_t(i)]); }, [&](int i, const auto& v) { row[i] = pack(v); }, w,
                    r);
        }
        // Columns read what the row loop has just written. A box blur splits into the two
        // directions, so this gives the square window at the cost of two lines.
        for (int x = 0; x < w; ++x) {
            std::vector<QRgb> copy(static_cast<size_t>(h));
            for (int y = 0; y < h; ++y)
                copy[size_t(y)] = reinterpret_cast<const QRgb*>(image.constScanLine(y))[x];
            boxLine([&](int i) { return channels(copy[size_t(i)]); },
                    [&](int i, const auto& v) { reinterpret_cast<QRgb*>(image.scanLine(i))[x] = pack(v); }, h, r);
        }
    }
    image.setDevicePixelRatio(source.devicePixelRatio());
    // The key stored is the source's, since that is what the next call can compare; the blurred
    // picture has a key of its own.
    lastKey = source.cacheKey();
    lastRadius = radius;
    lastResult = image;
    return image;
}

// --- MusicPlayer2BlurView

MusicPlayer2BlurView::MusicPlayer2BlurView(QWidget* parent)
    : ui::ImageView(parent)
{
    setContentMode(ContentMode::AspectFill);
    setClipsToBounds(true);
    // Every new music screen shows the same placeholder first, over the whole screen.
    setKeepsScaledCopy(true);
    // It covers the whole screen, whose background is black: nothing below
    // it needs drawing first.
    setOpaqueColor(Qt::black);
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                &MusicPlayer2BlurView::applicationStateChanged);
}

void MusicPlayer2BlurView::setImage(const QImage& image)
{
    // A newer picture replaces one still waiting, so at most the latest is blurred on activation.
    // The optional tells "nothing waiting" from "a null image waiting": the second must still
    // clear the view once the application is active.
    m_cachedImage.reset();
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        m_cachedImage = image;
        return;
    }
    ui::ImageView::setImage(image.isNull() ? image : blurredImage(image));
}

void MusicPlayer2BlurView::applicationStateChanged(Qt::ApplicationState state)
{
    if (state != Qt::ApplicationActive || !m_cachedImage)
        return;
    // The slot is emptied as it is read, so a further activation does not blur and set the same
    // picture again.
    const QImage pending = *std::exchange(m_cachedImage, std::nullopt);
    ui::ImageView::setImage(pending.isNull() ? pending : blurredImage(pending));
}

// --- MusicPlayer2CoverArtView

MusicPlayer2CoverArtView::MusicPlayer2CoverArtView(QWidget* parent)
    : ui::ImageView(parent)
{
    setContentMode(ContentMode::AspectFill);
    setClipsToBounds(true);
    setKeepsScaledCopy(true);
    // White behind the picture, filled only where a picture shows through.
    setOpaqueColor(Qt::white);
    m_activityIndicator = new ui::ActivityIndicator(ui::ActivityIndicator::Style::Medium, this);
    m_activityIndicator->setColor(Qt::gray);
    m_activityIndicator->setHidesWhenStopped(true);
    m_activityIndicator->stopAnimating();
    ui::ImageView::setImage(musicPlayerImage(QStringLiteral("mp2CoverArt.png")));
    // The observer listens to completions from all loaders, so the callback compares the sender
    // with the loader held now; a late result from a cover already replaced is ignored. The last
    // argument is the key by which the destructor removes the observer.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDMusicPlayerArtworkLoader::artworkLoadCompletedNotification(), nullptr,
        [this](const foundation::Notification& n) {
            if (m_coverLoader && n.object == m_coverLoader.get())
                updateImage();
        },
        this);
}

MusicPlayer2CoverArtView::~MusicPlayer2CoverArtView()
{
    // The callback captures this view, so it must be gone from the notification center before the
    // view is.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

void MusicPlayer2CoverArtView::setCoverLoader(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader)
{
    m_coverLoader = loader;
    updateImage();
}

// The view gets the present picture at once, since updateImage() runs only on a new loader or a
// finished load. The two setters below do the same.
void MusicPlayer2CoverArtView::setBlurView(MusicPlayer2BlurView* view)
{
    m_blurView = view;
    if (view)
        view->setImage(image());
}

void MusicPlayer2CoverArtView::setAdditionalCover(ui::ImageView* view)
{
    m_additionalCover = view;
    if (view)
        view->setImage(image());
}

void MusicPlayer2CoverArtView::setExternalCover(ui::ImageView* view)
{
    m_externalCover = view;
    if (view)
        view->setImage(image());
}

// Chooses between the loader's picture and the placeholder, then pushes the choice to this view
// and to whichever others are set. Calling it again is harmless. The spinner turns only while the
// placeholder stands in for a cover still loading; with no loader, or one that ended without a
// picture, the placeholder shows alone.
void MusicPlayer2CoverArtView::updateImage()
{
    QImage picture = m_coverLoader ? m_coverLoader->image() : QImage();
    if (!picture.isNull()) {
        m_activityIndicator->stopAnimating();
    } else {
        picture = musicPlayerImage(QStringLiteral("mp2CoverArt.png"));
        if (m_coverLoader && m_coverLoader->loading())
            m_activityIndicator->startAnimating();
        else
            m_activityIndicator->stopAnimating();
    }
    // The base class setter is named explicitly, as in the constructor: the attached views are
    // updated separately below.
    ui::ImageView::setImage(picture);
    if (m_blurView)
        m_blurView->setImage(picture);
    if (m_additionalCover)
        m_additionalCover->setImage(picture);
    if (m_externalCover)
        m_externalCover->setImage(picture);
}

void MusicPlayer2CoverArtView::resizeEvent(QResizeEvent* event)
{
    ui::ImageView::resizeEvent(event);
    const QSize s = m_activityIndicator->sizeHint();
    m_activityIndicator->setGeometry((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
}

// --- sliders

namespace {

// What an arrow key moves a volume slider by, of 100.
constexpr float kVolumeKeyStep = 5;

// Gives a slider its pictures and a range of 0 to 100, so the values of the sliders built here are
// percentages. The callers set a starting value afterwards, once that range is in place.
void styleSlider(ui::Slider* slider, const char* thumb, const char* full, const char* empty, qreal caps)
{
    slider->setThumbImage(musicPlayerImage(QLatin1String(thumb)));
    slider->setMinimumTrackImage(musicPlayerImage(QLatin1String(full)), QMarginsF(caps, 0, caps, 0));
    slider->setMaximumTrackImage(musicPlayerImage(QLatin1String(empty)), QMarginsF(caps, 0, caps, 0));
    slider->setRange(0, 100);
}

} // namespace

MusicPlayer2Slider::MusicPlayer2Slider(QWidget* parent)
    : ui::Slider(parent)
{
    styleSlider(this, "mp2SliderThumb.png", "mp2SliderFull.png", "mp2SliderEmpty.png", isPad() ? 15 : 1);
    setValue(0);
    // Starts at zero and does not respond until some other code enables it.
    setEnabled(false);
}

MusicPlayer2VolumeView::MusicPlayer2VolumeView(QWidget* parent)
    : ui::Slider(parent)
{
    styleSlider(this, "mp2VolumeThumb.png", "mp2VolumeFull.png", "mp2VolumeEmpty.png", 15);
    setKeyboardStep(kVolumeKeyStep);
    setValue(50);
}

MusicPlayer2SystemVolumeView::MusicPlayer2SystemVolumeView(QWidget* parent)
    : ui::Slider(parent)
{
    styleSlider(this, "mp2VolumeThumb.png", "mp2VolumeFull.png", "mp2VolumeEmpty7.png", 15);
    setKeyboardStep(kVolumeKeyStep);
    auto* session = media::AudioSession::shared();
    // Set before the connections are made, so that showing the session's volume is not reported
    // back to it as a change. The session counts from 0 to 1 and the slider from 0 to 100: a
    // volume of 0.35 shows as 35.
    setValue(session->outputVolume() * 100);
    connect(this, &ui::Slider::valueChanged, session,
            [session](float value) { session->reportOutputVolume(qBound(0.0f, value / 100.0f, 1.0f)); });
    connect(session, &media::AudioSession::outputVolumeChanged, this, [this](float volume) {
        // While the user drags, the slider leads: a volume reported by the session in the meantime
        // would pull the thumb from under the finger.
        if (!isTracking())
            setValue(volume * 100);
    });
}

// --- swipe to delete

void installSwipeToDelete(ui::TableView* tableView, std::function<void(const ui::IndexPath&)> deleteRow)
{
    auto* swipe = new ui::SwipeGestureRecognizer(tableView);
    swipe->setDirection(ui::SwipeGestureRecognizer::Left);
    swipe->addTarget([tableView, deleteRow = std::move(deleteRow)](ui::GestureRecognizer* recognizer) {
        // The target may be called for other states of the gesture too; acting on Recognized alone
        // deletes one row for one swipe.
        if (recognizer->state() != ui::GestureRecognizer::Recognized)
            return;
        // The position is relative to the visible part, while the rows are looked up in the
        // table's own coordinates. Adding the origin of bounds converts it: at an origin of 300, a
        // swipe at y 50 looks for the row at 350.
        const QPointF at = recognizer->locationInView(tableView->viewport()) + tableView->bounds().topLeft();
        // Any point across the row's width counts, as the swipe may end past its cells.
        if (const auto indexPath = tableView->indexPathForItemAtPoint(QPointF(tableView->bounds().width() / 2, at.y())))
            deleteRow(*indexPath);
    });
}

// --- MusicPlayer2AirPlayView

MusicPlayer2AirPlayView::MusicPlayer2AirPlayView(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setToolTip(tr("Audio Output"));
}

QList<QPair<QByteArray, QString>> MusicPlayer2AirPlayView::outputs() const
{
    // The system's default first (an empty id: the music follows whatever the
    // system's default becomes), then every output by its own name.
    QList<QPair<QByteArray, QString>> list;
    list.append({QByteArray(), tr("System Default")});
    for (const media::AudioOutputDevice& device : media::audioOutputs())
        list.append({device.id, device.description});
    return list;
}

void MusicPlayer2AirPlayView::chooseOutput(const QByteArray& id)
{
    // Both engines follow the session's device themselves.
    media::AudioSession::shared()->setOutputDevice(id);
}

void MusicPlayer2AirPlayView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Built anew on each press, so it lists the outputs present at that moment. It lives on the
    // stack, which works because exec() returns only after the menu has closed.
    QMenu menu(this);
    const QByteArray chosen = media::AudioSession::shared()->outputDevice();
    for (const auto& [id, name] : outputs()) {
        QAction* action = menu.addAction(name, this, [this, id = id] { chooseOutput(id); });
        action->setCheckable(true);
        // An empty chosen id ticks the default entry, whose id is empty as well. If the chosen
        // output is no longer listed, no entry is ticked.
        action->setChecked(id == chosen);
    }
    menu.exec(mapToGlobal(QPoint(0, height())));
}

void MusicPlayer2AirPlayView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 1.5));
    // The frame ends 8 above the bottom edge and the triangle's tip starts 10 above it, so the tip
    // reaches 2 into the frame at whatever size the view has.
    const QRectF r = QRectF(rect()).adjusted(4, 4, -4, -8);
    p.drawRoundedRect(r, 2, 2);
    p.setBrush(Qt::white);
    p.drawPolygon(QPolygonF({QPointF(width() / 2.0, height() - 10.0), QPointF(width() / 2.0 - 6, height() - 2.0),
                             QPointF(width() / 2.0 + 6, height() - 2.0)}));
}

// --- MusicPlayer2TableCell

MusicPlayer2TableCell::MusicPlayer2TableCell(const QString& reuseIdentifier, QWidget* parent)
    : ui::TableViewCell(ui::TableViewCell::Style::Subtitle, reuseIdentifier, parent)
{
    // The base cell's own labels are not used: this cell places its own in place(), and the hidden
    // ones must not show behind them.
    textLabel()->hide();
    if (detailTextLabel())
        detailTextLabel()->hide();
    const bool pad = isPad();
    const qreal s = pad ? 16 : 14;
    // The minimum is a factor of the font size, so callers divide the smallest size they accept by
    // the full one: 8 / 14 lets a 14-point label shrink to 8 points and no further.
    auto label = [&](QWidget* owner, qreal size, bool bold, qreal minimum, qreal white) {
        auto* l = new ui::Label(owner);
        l->setFont(ui::Label::systemFont(size, false, bold));
        l->setTextColor(QColor::fromRgbF(white, white, white));
        l->setAdjustsFontSizeToFitWidth(true);
        l->setMinimumScaleFactor(minimum);
        return l;
    };
    m_index = label(this, s, true, 8 / s, 1.0);
    m_index->setTextAlignment(Qt::AlignCenter);
    m_textBox = new QWidget(this);
    m_name = label(m_textBox, s, true, pad ? 12.0 / 16 : 11.0 / 14, 1.0);
    const qreal small = pad ? 12 : 11;
    m_artistAlbum = label(m_textBox, small, false, 9 / small, 0.9);
    m_duration = label(this, s, true, 8 / s, 1.0);
    m_duration->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* handle = new ui::ImageView(musicPlayerImage(QStringLiteral("mp2MoveCell.png")));
    handle->setFixedSize(22, 9);
    handle->setObjectName(QStringLiteral("moveHandle"));
    setAccessoryView(handle);
}

// A negative length means unknown. Hours appear only above 3600: 125 gives "2:05", 3600 still
// gives "60:00" and 3601 gives "1:00:01".
QString MusicPlayer2TableCell::durationText(int seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    if (seconds <= 3600)
        return QString::asprintf("%d:%.02d", seconds / 60, seconds % 60);
    return QString::asprintf("%d:%.02d:%.02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

// The dash appears only between two present parts; with one missing the other stands alone, and
// with both missing the text is empty, which place() takes as the sign to drop the second line.
QString MusicPlayer2TableCell::artistAlbumText(const QString& artist, const QString& album)
{
    if (!artist.isEmpty() && !album.isEmpty())
        return QStringLiteral("%1 - %2").arg(artist, album);
    if (!artist.isEmpty())
        return artist;
    return album.isEmpty() ? QString(u""_qs) : album;
}

void MusicPlayer2TableCell::setIndex(int index, const QString& name, const QString& artist, const QString& album,
                                     int duration)
{
    m_index->setText(QStringLiteral("%1.").arg(index));
    m_name->setText(name);
    m_duration->setText(durationText(duration));
    m_artistAlbum->setText(artistAlbumText(artist, album));
    // The layout depends on whether the second line has text, so it is redone after the texts are
    // set and not just on a resize. A reused cell may change from two lines to one.
    place();
}

void MusicPlayer2TableCell::setActive(bool active)
{
    m_active = active;
    setAutoFillBackground(active);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, active ? QColor::fromRgbF(0.8, 0.8, 0.8, 0.3) : QColor(Qt::transparent));
    setPalette(palette);
    update();
}

void MusicPlayer2TableCell::dragStateDidChange(bool dragging)
{
    // The text turns from light to dark while the row is dragged. The resting values 1.0 and 0.9
    // repeat those given to the labels in the constructor and must stay equal to them, or a row
    // would change shade after its first drag.
    const qreal main = dragging ? 0.0 : 1.0;
    const qreal line = dragging ? 0.1 : 0.9;
    for (ui::Label* l : {m_index, m_name, m_duration})
        l->setTextColor(QColor::fromRgbF(main, main, main));
    m_artistAlbum->setTextColor(QColor::fromRgbF(line, line, line));
}

void MusicPlayer2TableCell::resizeEvent(QResizeEvent* event)
{
    ui::TableViewCell::resizeEvent(event);
    place();
}

// The number and the duration keep fixed widths at the two ends and the text box takes up changes
// in width. In a cell 320 wide the box is 197 wide and the duration ends at 280, which leaves 40
// for the move handle. The box is held at zero width in cells narrower than 123.
void MusicPlayer2TableCell::place()
{
    const bool pad = isPad();
    const int w = width();
    const int h = height();
    m_index->setGeometry(10, 0, 32, h);
    m_textBox->setGeometry(53, h / 2 - 16, qMax(0, w - 123), 33);
    const bool line = !m_artistAlbum->text().isEmpty();
    // Without a second line the name gets nearly the whole 33-high box; with one it keeps to the
    // upper 18 or 20, and the artist line takes the 13 below.
    m_name->setGeometry(0, 0, m_textBox->width(), line ? (pad ? 20 : 18) : (pad ? 33 : 32));
    m_artistAlbum->setGeometry(0, pad ? 20 : 19, m_textBox->width(), 13);
    m_artistAlbum->setVisible(line);
    m_duration->setGeometry(w - 60 - 30, 0, 50, h);
}
