#pragma once

#include "platform/foundation/KeyedArchiver.h"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>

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
class KNDLNACache {
public:
    static constexpr qint64 kExpirySeconds = 604800;

    KNDLNACache(); // loads

    // Records a sighting now (see the class comment) and saves.
    void addServerUUID(const QString& uuid, const QString& url);
    // The same with the time of the sighting given.
    void addServerUUID(const QString& uuid, const QString& url, const QDateTime& now);
    QList<KNDLNACacheServerPtr> allServers() const { return m_servers; }

    void load();
    void save();

private:
    QList<KNDLNACacheServerPtr> m_servers;
    QSet<QString> m_contested; // UUIDs seen on two hosts in this run
};
