#pragma once

#include "platform/ui/ImageView.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPointer>
#include <QSize>
#include <QString>

#include <QVariantAnimation>

class QTimer;

// The picture behind the whole main screen: one of the backgrounds of the
// resources ("res/backgrounds/"), or a picture the user picked, shown aspect
// fill under a black dimming layer at alpha 0.25. Backgrounds whose name
// begins with "+Animated+" are shown on a square of the main screen's
// diagonal plus 10 points, centred in the parent, that turns slowly around
// its centre. The choice is kept in the user defaults under
// "KDBackgroundNameKey" ("%Gallery%" for the picked picture, stored as
// "background.png" in the application-support folder). Main thread only.
//
// The picture is decoded at the size it is drawn (the parent's bounds, or the
// square's side), never larger than its file, and decoded again when the
// view grows past that size. The square is sized again whenever its parent is
// resized, so that it covers the current window. The turn redraws a few times
// a second (one turn lasts minutes), and not at all while the window is
// hidden or minimised.
class KDBackgrounder : public ui::ImageView {
    Q_OBJECT
public:
    static constexpr const char* BackgroundNameKey = "KDBackgroundNameKey";
    static constexpr const char* GalleryName = "%Gallery%";
    static constexpr const char* AnimatedPrefix = "+Animated+";
    static constexpr const char* DefaultBackground = "Blue.jpg";
    static constexpr const char* PickedPictureFile = "background.png";

    // The one background, created on first use and kept for the process.
    static KDBackgrounder* shared();

    // A new background (the singleton uses this too). Moves a picked picture
    // left in the caches folder to the application-support folder when none is
    // there yet.
    explicit KDBackgrounder(QWidget* parent = nullptr);
    ~KDBackgrounder() override;

    // Reads the setting and shows that background ("Blue.jpg" when the name
    // is missing, empty or its file unreadable).
    void loadBackground();
    // Stores the name, synchronises the user defaults and reloads.
    void setBackgroundName(const QString& name);
    // Stores a picked picture as PNG and makes it the background. The new file
    // replaces the old one only once it is completely written; on failure the
    // previous background stays, an error alert shows and the answer is false.
    // An image that cannot be encoded is ignored (false, no alert).
    bool setBackgroundImage(const QImage& image);

    // Sizes the square and starts turning, only while animated.
    void restoreAnimations();
    void startRotating();
    void stopRotating();

    bool isAnimated() const { return m_animated; }
    void setAnimated(bool animated) { m_animated = animated; }

    // The rotation (0 to 2 pi radians, endless), nullptr while still. Its
    // current time is moved by the frame timer below rather than by Qt's
    // animation clock, so its state reads as stopped between frames.
    QVariantAnimation* rotationAnimation() const { return m_rotation; }
    // Whether the picture is turning (animated and started).
    bool isRotating() const { return m_rotation != nullptr; }
    // The frames of the turn, at most FramesPerSecond a second (a step of
    // 0.375 degrees on the 480 s turn: the pixels of the whole shown picture
    // are transformed anew for every frame); inactive while
    // the window is hidden or minimised.
    static constexpr int FramesPerSecond = 2;
    const QTimer* frameTimer() const { return m_frameTimer; }
    // The current angle of the picture in radians.
    qreal rotationAngle() const { return m_angle; }
    // The dimming layer over the picture.
    QWidget* dimmingView() const { return m_dimming; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followParent();
    void placeInParent();
    void placeSquare();
    int squareSide() const;
    // The size in pixels the picture is drawn at: the square's side while
    // animated, else the parent's bounds (the main screen's without one).
    QSize drawnPixelSize() const;
    // Shows the picture at `path` decoded for `drawn`; false when it cannot
    // be read.
    bool showPicture(const QString& path, const QSize& drawn);
    // Decodes the chosen picture for the size it is drawn at, or Blue when
    // its pixels cannot be read after all.
    void decodePicture();
    // Decodes again when the view has grown past the size decoded for.
    void decodeAgainIfGrown();
    bool shouldTurn() const;
    void updateTurning();
    void nextFrame();

    bool m_animated = false;
    qreal m_angle = 0;
    QPointer<QVariantAnimation> m_rotation;
    QTimer* m_frameTimer = nullptr;
    QElapsedTimer m_turnClock;
    QWidget* m_dimming = nullptr;
    QPointer<QWidget> m_watchedParent;
    QPointer<QWidget> m_watchedWindow;
    QString m_picturePath;
    QSize m_pictureSize; // the file's own size
    QSize m_decodedFor;  // the drawn size it was decoded for (empty: its own size)
};
