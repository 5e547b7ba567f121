#pragma once

#include <QHash>
#include <QString>

#include <optional>

// What is remembered of each OneDrive account between launches: its name,
// details line and the user's description, in the user defaults under
// "KDOneDriveServersCacheKey" as a binary property list (a dictionary from
// account identifier to {"name", "details"?, "serverDescription"?}). Loaded
// once per process, keeping only the entries of accounts the identity client
// still holds; a stored value that cannot be read is ignored and replaced at
// the next write. Main thread only.
class KDOneDriveServersCache {
public:
    struct Info {
        QString name;
        QString details;           // null: not set
        QString serverDescription; // null: not set
    };

    static KDOneDriveServersCache& shared();
    static void resetShared(); // tests: the next shared() loads again
    static QString userDefaultsKey(); // "KDOneDriveServersCacheKey"

    std::optional<Info> info(const QString& identifier) const;
    // Replaces the entry and writes the whole cache at once.
    void setInfo(const Info& info, const QString& identifier);

    QHash<QString, Info> cache() const { return m_cache; }

private:
    KDOneDriveServersCache();

    QHash<QString, Info> m_cache;
};
