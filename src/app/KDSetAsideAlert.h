#pragma once

#include <QList>
#include <QString>

// Tells the user, once, which stored files could not be read and were moved
// aside (see foundation::SetAsideFiles), and where they went: those found
// before it was made, at the first turn of the event loop, and those set
// aside later as they are. Lives with the main window. Main thread only.
class KDSetAsideAlert {
public:
    KDSetAsideAlert();
    ~KDSetAsideAlert();
    KDSetAsideAlert(const KDSetAsideAlert&) = delete;
    KDSetAsideAlert& operator=(const KDSetAsideAlert&) = delete;

    // Shows what is listed, if anything, in one alert; true when it did.
    static bool showListed();
    // The alert's text for files set aside: each with its reason and where it
    // went, paths below the application's home written from there.
    static QString messageFor(const QList<QString>& files, const QList<QString>& targets, const QList<QString>& reasons);
    // A path below the application's home as the user finds it there, any
    // other whole. The alerts wrap their lines between words: a long name may
    // also break after its slashes, dots and dashes (zero-width spaces mark where).
    static QString shownPath(const QString& path);
};
