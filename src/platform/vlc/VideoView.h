#pragma once
#include "platform/vlc/VideoFrame.h"

#include <QImage>
#include <QMutex>
#include <QWidget>

namespace vlc {

// The drawable of a MediaPlayer: the engine decodes into memory frames
// (VideoFrame) which this widget paints, fitted (scale factor 0) or at the given
// scale, centred, with the forced aspect ratio or the source aspect applied.
// Works offscreen and when never shown.
class VideoView : public QWidget {
    Q_OBJECT
public:
    explicit VideoView(QWidget* parent = nullptr);
    ~VideoView() override;

    // The last decoded frame as an image (null before the first frame).
    QImage currentFrame() const;
    // The last decoded frame as the engine wrote it, shared, not copied.
    VideoFrame currentPicture() const;
    // Display size in video pixels after the aspect ratio (empty before the first frame).
    QSizeF displaySize() const;
    int framesShown() const;

    void setAspectRatio(const QString& ratio);
    void setScaleFactor(float factor);

signals:
    // Emitted on the GUI thread for the first frame of each media.
    void firstFrameDecoded();
    void frameDecoded();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class MediaPlayer;
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vlc
