/*
 * Keeps the slideshow's delay, repeat and shuffle choices in the standard user defaults. The
 * getters read the store on each call, so no copy held here can go stale.
 */
#include "viewer/KDImagePlayerSettings.h"

#include "platform/foundation/UserDefaults.h"

namespace {

const QString kDelayKey = QStringLiteral("ipSlideshowDelay");
const QString kRepeatKey = QStringLiteral("ipSlideshowRepeat");
const QString kShuffleKey = QStringLiteral("ipSlideshowShuffle");

foundation::UserDefaults& defaults()
{
    return foundation::UserDefaults::standardUserDefaults();
}

} // namespace

QList<int> KDImagePlayerSettings::slideshowDelayVariants()
{
    return {2, 3, 4, 5, 10, 20, 30, 40, 60};
}

int KDImagePlayerSettings::slideshowDelay()
{
    const qint64 stored = defaults().integerForKey(kDelayKey);
    // A stored delay outside the list, such as 7, reads as 4, so callers get a value the options
    // screen can show as selected.
    return slideshowDelayVariants().contains(int(stored)) ? int(stored) : 4;
}

void KDImagePlayerSettings::setSlideshowDelay(int seconds)
{
    // Stored unchecked; slideshowDelay() filters when reading.
    defaults().setInteger(seconds, kDelayKey);
    defaults().synchronize();
}

bool KDImagePlayerSettings::slideshowRepeat()
{
    return defaults().boolForKey(kRepeatKey);
}

void KDImagePlayerSettings::setSlideshowRepeat(bool repeat)
{
    defaults().setBool(repeat, kRepeatKey);
    defaults().synchronize();
}

bool KDImagePlayerSettings::slideshowShuffle()
{
    return defaults().boolForKey(kShuffleKey);
}

void KDImagePlayerSettings::setSlideshowShuffle(bool shuffle)
{
    defaults().setBool(shuffle, kShuffleKey);
    defaults().synchronize();
}
