#pragma once
#include "platform/vlc/VideoView.h"

#include <QRectF>
#include <QSize>
#include <QString>

namespace vlc {

struct VideoView::Private {
    QImage frame;         // the last frame, as decoded (possibly downscaled)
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
};

} // namespace vlc
