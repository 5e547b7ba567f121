#pragma once

#include "platform/foundation/SetAsideFiles.h"

#include <QList>
#include <QString>

// Tells the user, once, what stored files or values could not be read and
// were set aside (see foundation::SetAsideFiles), and where they are kept:
// those found before it was made, at the first turn of the event loop, and
// those set aside later as they are. Lives with the main window. Main thread only.
class KDSetAsideAlert {
public:
    KDSetAsideAlert();
    ~KDSetAsideAlert();
    KDSetAsideAlert(const KDSetAsideAlert&) = delete;
    KDSetAsideAlert& operator=(const KDSetAsideAlert&) = delete;

    // Shows what is listed, if anything, in one alert; true when it did.
    static bool showListed();
    // The alert's text for what was set aside: each with what it was, its
    // reason and where it is kept, paths below the application's home written
    // from there.
    static QString messageFor(const QList<foundation::SetAsideFiles::Entry>& entries);
    // A path below the application's home as the user finds it there, any
    // other whole. The alerts wrap their lines between words: a long name may
    // also break after its slashes, dots and dashes (zero-width spaces mark where).
    static QString shownPath(const QString& path);
};
