#pragma once

#include <QString>

#include <memory>

// One signed-in OneDrive account. Its identifier (the identity client's) is
// the key of the account everywhere: the serverID of its media records, the
// host of its URL strings, the value of the removal notification.
class KDOneDriveServer {
public:
    KDOneDriveServer(const QString& identifier, const QString& name);

    QString identifier() const { return m_identifier; }
    QString name() const { return m_name; }
    void setName(const QString& v) { m_name = v; }
    QString details() const { return m_details; }
    void setDetails(const QString& v) { m_details = v; }
    QString serverDescription() const { return m_serverDescription; }
    void setServerDescription(const QString& v) { m_serverDescription = v; }

private:
    QString m_identifier;
    QString m_name;
    QString m_details;
    QString m_serverDescription;
};

using KDOneDriveServerPtr = std::shared_ptr<KDOneDriveServer>;
