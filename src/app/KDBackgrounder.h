#pragma once

#include "platform/ui/ImageView.h"

#include <QImage>
#include <QPointer>
#include <QString>

#include <QVariantAnimation>

// The picture behind the whole main screen: one of the backgrounds of the
// resources ("res/backgrounds/"), or a picture the user picked, shown aspect
// fill under a black dimming layer at alpha 0.25. Backgrounds whose name
// begins with "+Animated+" are shown on a square of the main screen's
// diagonal plus 10 points, centred in the parent, that turns slowly around
// its centre. The choice is kept in the user defaults under
// "KDBackgroundNameKey" ("%Gallery%" for the picked picture, stored as
// "background.png" in the application-support folder). Main thread only.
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

    // The running rotation (0 to 2 pi radians, endless), nullptr while still.
    QVariantAnimation* rotationAnimation() const { return m_rotation; }
    // The current angle of the picture in radians.
    qreal rotationAngle() const { return m_angle; }
    // The dimming layer over the picture.
    QWidget* dimmingView() const { return m_dimming; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void followParent();
    void placeInParent();

    bool m_animated = false;
    qreal m_angle = 0;
    QPointer<QVariantAnimation> m_rotation;
    QWidget* m_dimming = nullptr;
    QPointer<QWidget> m_watchedParent;
};
