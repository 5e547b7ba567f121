#pragma once
#include "platform/vlc/VideoFrame.h"
#include "platform/vlc/VideoView.h"

#include <QRectF>
#include <QSize>
#include <QString>

namespace vlc {

struct VideoView::Private {
    VideoFrame frame;     // the last frame, as decoded (possibly downscaled)
    mutable QImage image; // `frame` as RGB32, made when first asked for
    FrameConverter converter; // YUV frames straight into the window
    QImage scaled;        // the frame converted at the size last painted, when not straight into the window
    QImage rightColumns;  // the columns right of the last exact width, when the rest goes straight in
    QSize sourceSize;     // the video's own size in pixels
    int sarNum = 0;       // sample aspect of the source; 0 in either: square pixels
    int sarDen = 0;
    QString aspectRatio;  // forced display aspect ("16:9"); null: the source's
    float scaleFactor = 0;
    int framesShown = 0;

    // Display aspect (width / height) of a ratio text "w:h" or "1.85"; 0 when unusable.
    static double parseRatio(const QString& ratio);
    // Where the picture is drawn in `view` (empty without a frame).
    QRectF pictureRect(const VideoView* view) const;
    // The pixels the picture covers: pictureRect with its edges rounded.
    QRect pictureTarget(const VideoView* view) const;
    void setFrame(const VideoFrame& next);
    const QImage& frameImage() const;
    // Converts the frame straight into the pixels `painter` paints on when it
    // may write all of `target` there; false when it cannot.
    bool paintDirectly(QPainter& painter, const QRect& target);
};

} // namespace vlc
