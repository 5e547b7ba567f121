#pragma once

#include <QSizeF>

// The screen-size class layouts choose their sizes by. Both values are
// computed once, at their first read, from the main screen's bounds (see
// ui::Application::mainScreenSize) and the device idiom, and never follow
// later changes; each can be set afterwards. Main thread only.
class KDScreen {
public:
    // Width = the smaller, height = the larger side of the main screen's
    // bounds at first read (portrait-normalised points).
    static QSizeF size();
    static void setSize(const QSizeF& size);

    // 0 on the pad idiom; otherwise by size().width(): below 370 -> 1,
    // below 410 -> 2, else 3.
    static int type();
    static void setType(int type);

    // Forgets both values, so the next reads compute them again (tests).
    static void reset();
};
