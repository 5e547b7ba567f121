#pragma once

#include <QList>

// The slideshow's settings in the user defaults ("ipSlideshowDelay",
// "ipSlideshowRepeat", "ipSlideshowShuffle"); every setter synchronises.
class KDImagePlayerSettings {
public:
    // 2, 3, 4, 5, 10, 20, 30, 40, 60 seconds.
    static QList<int> slideshowDelayVariants();
    // The stored delay when it is one of the variants, else 4.
    static int slideshowDelay();
    static void setSlideshowDelay(int seconds);
    static bool slideshowRepeat();
    static void setSlideshowRepeat(bool repeat);
    static bool slideshowShuffle();
    static void setSlideshowShuffle(bool shuffle);
};
