#pragma once

#include "platform/foundation/Dispatch.h"
#include "platform/foundation/KeyedArchiver.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

// One media server seen: its UUID, the description address first recorded
// for it and when it was last seen. Archived as "KNDLNACacheServer" with the
// keys "uuid", "urlString" and "date".
class KNDLNACacheServer : public foundation::Coding {
public:
    QString uuid;
    QString urlString;
    QDateTime date;

    // "<KNDLNACacheServer: uuid, address, date>"
    QString description() const;

    QStringList archiveClassChain() const override;
    void encodeWithCoder(foundation::KeyedArchiver& coder) const override;
    static void registerArchiveClass();
};

using KNDLNACacheServerPtr = std::shared_ptr<KNDLNACacheServer>;

// The media servers seen in the last seven days, in order of first sighting,
// stored as a keyed archive of the list under "KNDLNACacheKey" in the user
// defaults. Records leave when another server is seen more than seven days
// after their own last sighting, and when their UUID is seen on another host
// than their address's: one of the two hosts answered for the other, and
// nobody can tell which, so no address is kept for that UUID for the rest of
// the run (the next run records it anew). Main thread only.
//
// Room: at most 16 records per host (the host of the description address)
// and 128 in all, so that a host announcing ever new UUIDs cannot grow the
// cache or the user defaults. A host over its share loses its oldest
// sighting; when the cache is over its size, the host holding the most (the
// one just seen first, among equals) loses its oldest sighting, so a host
// with few servers keeps them through another's flood. The record just seen
// never goes. A stored list over these bounds (an earlier version kept every
// server) is cut to them as it loads, and saved so. The UUIDs seen on two
// hosts are remembered for the run up to 1024, the oldest forgotten first.
//
// Saving: a sighting only marks the cache changed; it is archived and handed
// to the user defaults once, kSaveDelayMs after the first unsaved sighting
// (so at most that often however many servers come), and at once when the
// cache goes (its browser goes as the program ends).
class KNDLNACache {
public:
    static constexpr qint64 kExpirySeconds = 604800;
    static constexpr int kMaxServersPerHost = 16;
    static constexpr int kMaxServers = 128;
    static constexpr int kMaxContestedUUIDs = 1024;
    static constexpr int kSaveDelayMs = 3000;

    KNDLNACache(); // loads
    ~KNDLNACache(); // saves what is not saved yet
    KNDLNACache(const KNDLNACache&) = delete;
    KNDLNACache& operator=(const KNDLNACache&) = delete;

    // Records a sighting now (see the class comment); saved later.
    void addServerUUID(const QString& uuid, const QString& url);
    // The same with the time of the sighting given.
    void addServerUUID(const QString& uuid, const QString& url, const QDateTime& now);
    QList<KNDLNACacheServerPtr> allServers() const { return m_servers; }

    void load();
    // Archives the list and synchronises the user defaults now.
    void save();

private:
    // Drops records over the bounds; never the record of `recorded`.
    // Whether any was dropped.
    bool keepWithinBounds(const QString& recorded, const QString& recordedHost);
    void remember(const QString& contestedUUID);
    void saveLater();

    QList<KNDLNACacheServerPtr> m_servers;
    QSet<QString> m_contested;         // UUIDs seen on two hosts in this run
    QList<QString> m_contestedInOrder; // the same, oldest first
    bool m_unsaved = false;
    std::optional<foundation::Dispatch::DelayedCall> m_pendingSave;
};
