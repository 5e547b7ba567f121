#pragma once

#include "model/KDMediaInfo.h"

#include <QList>
#include <QString>

namespace foundation {
struct Notification;
}

// The items the user played, newest first, at most 100, kept as a keyed
// archive of the whole list under the user-defaults key "KDHistoryList".
// Records of manual servers and cloud accounts that no longer exist are
// dropped when the store loads and when such a server or account is removed.
// Posts nothing. Main thread only.
class KDHistory {
public:
    static KDHistory& shared(); // loads the stored list on first use
    static void resetShared();  // tests: the next shared() loads again

    static QString userDefaultsKey(); // "KDHistoryList"
    static constexpr qsizetype maximumCount = 100;

    // When history recording is on: replaces the first stored record equal
    // to `info` (location equal; serverID, file name and path each equal or
    // both none) by putting `info` in front, keeps the newest 100, saves.
    void addHistory(const KDMediaInfoPtr& info);
    // Removes that very record object, then saves.
    void removeHistory(const KDMediaInfoPtr& info);
    void clearHistory();
    // The stored list, newest first.
    QList<KDMediaInfoPtr> allHistory() const { return m_history; }
    // Removal of a manual server or cloud account (its id is the value):
    // drops its records and saves.
    void customServerRemoved(const foundation::Notification& notification);
    // Writes the list and synchronises the user defaults.
    void save();

    ~KDHistory();
    KDHistory(const KDHistory&) = delete;
    KDHistory& operator=(const KDHistory&) = delete;

private:
    KDHistory();

    QList<KDMediaInfoPtr> m_history;
};
