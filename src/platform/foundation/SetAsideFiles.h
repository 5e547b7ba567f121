#pragma once

#include <QList>
#include <QString>

namespace foundation {

// Stored files that could not be read and were moved aside so that the
// program could go on (the preferences, the secrets file): what the user is
// told once, with where each went.
//
// record() lists one and, on the main thread, posts setAsideNotification()
// on the default notification centre (at once when called there). take()
// hands the list over and empties it, so each is told once: the program takes
// them when its window is up, and again at each later notification.
// Safe to call from any thread.
class SetAsideFiles {
public:
    struct Entry {
        QString file;   // where it was
        QString target; // where it is now
        QString reason; // why it could not be read
    };

    // "VTFilesSetAsideNotification".
    static QString setAsideNotification();

    static void record(const QString& file, const QString& target, const QString& reason);
    static QList<Entry> take();
};

} // namespace foundation
