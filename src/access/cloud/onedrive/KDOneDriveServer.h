#pragma once

#include <QString>

#include <memory>

class KNOneDriveGraphManager;
namespace cloud {
struct GraphUser;
}

// One signed-in OneDrive account. Its identifier (the identity client's) is
// the key of the account everywhere: the serverID of its media records, the
// host of its URL strings, the value of the removal notification. It owns
// the account's Graph client, whose tokens it takes from the identity client.
// Main thread only.
class KDOneDriveServer : public std::enable_shared_from_this<KDOneDriveServer> {
public:
    KDOneDriveServer(const QString& identifier, const QString& name);

    QString identifier() const { return m_identifier; }
    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString details() const { return m_details; }
    void setDetails(const QString& v) { m_details = v; }
    QString serverDescription() const { return m_serverDescription; }
    // A changed description (an empty text differs from none) is written to
    // the info cache and announced with "oneDriveServerInfoUpdatedNotification".
    void setServerDescription(const QString& v);

    // The account's Graph client, made with the record (safe on any thread).
    std::shared_ptr<KNOneDriveGraphManager> graphManager() const;

    // Name, details and description from the info cache; without an entry,
    // asks the Graph service for the user (updateFromUser on an answer).
    void loadInfo();
    // Takes the user's display name (else principal name) as the name, the
    // earlier name or the mail as details, stores and announces them.
    void updateFromUser(const cloud::GraphUser& user);

private:
    void serverDescriptionDidChange(const QString& previous);

    QString m_identifier;
    QString m_name;
    QString m_details;
    QString m_serverDescription;
    std::shared_ptr<KNOneDriveGraphManager> m_graphManager;
};

using KDOneDriveServerPtr = std::shared_ptr<KDOneDriveServer>;
