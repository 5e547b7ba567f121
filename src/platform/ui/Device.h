#pragma once

#include <QMarginsF>
#include <QtGlobal>

namespace ui {

// The kind of device the interface is laid out for, and the pixel density of
// its main screen. The desktop window is of the large-screen ("pad") kind;
// tests can switch to the phone kind and force a density.
class Device {
public:
    enum class Idiom { Phone, Pad };

    static Idiom userInterfaceIdiom();
    static void setUserInterfaceIdiom(Idiom idiom);

    // Device pixels per logical pixel of the main screen (1 without a screen).
    static qreal scale();
    // Forces scale() (tests); 0 follows the screen again.
    static void setScale(qreal scale);

    // Insets of the main window's safe area in points: 0 on the desktop;
    // tests set others to lay out screens as on a phone with rounded corners.
    static QMarginsF safeAreaInsets();
    static void setSafeAreaInsets(const QMarginsF& insets);
};

} // namespace ui
