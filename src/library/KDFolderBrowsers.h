#pragma once

#include "browser/KDCommand.h"

#include <QList>
#include <QString>

#include <functional>

class KDMediaInfo;

// The commands that browse a folder of a stored record's place, by record
// location. Favourite and history rows open folders through it, without
// knowing the sources' browse screens: the sources register one maker per
// location as the program loads, before any row is made. A location with no
// maker gets no command (its folder rows open nothing). Main thread.
class KDFolderBrowsers {
public:
    // Makes the command that browses `folder` on the server (or library) of
    // `record`; may return nullptr when the server is gone.
    using Maker = std::function<KDCommandPtr(const KDMediaInfo& record, const QString& folder)>;

    // Serves `locations` with `maker`, replacing a maker registered before.
    static void registerMaker(const QList<qint32>& locations, Maker maker);

    // The command browsing `folder` of `record`'s location; nullptr when no
    // maker serves it.
    static KDCommandPtr commandForFolder(const KDMediaInfo& record, const QString& folder);

    KDFolderBrowsers() = delete;
};
