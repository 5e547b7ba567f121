#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace app {

// Hands the addresses of a second start of the program to the instance that is
// already running, over a local socket that only the same user can reach: the
// socket lies in a folder of this user closed to others, and each side checks
// the other's credentials against our own user id before anything is read or
// sent. A socket of another user, or one nobody listens on, is never written
// to; the next instance replaces it.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket path of the instance using `homePath` (one running instance
    // per application home): in $XDG_RUNTIME_DIR when that is a folder of
    // this user closed to others, else in <home>/Library/Run.
    static QString serverName(const QString& homePath);

    // Sends `arguments` (absolute addresses) to the instance listening on the
    // socket path `name`; true when it confirmed them. False at once when none
    // listens, or when the socket or its listener belongs to another user.
    // `timeoutMs` bounds connecting and sending; the confirmation of a
    // listener that took the connection is waited for longer (30 s at least).
    static bool sendToRunningInstance(const QString& name, const QStringList& arguments, int timeoutMs = 2000);

    // Turns command-line arguments into absolute address texts: addresses
    // with a scheme stay as they are, anything else is a file path resolved
    // against `workingDirectory`.
    static QStringList addressesFromArguments(const QStringList& arguments, const QString& workingDirectory);

    // Starts listening on the socket path `name` (its folder is made 0700 when
    // missing), replacing a stale socket left by an instance that ended without
    // removing it and a socket of another user. False when another instance of
    // this user listens, or when the folder is open to other users.
    bool listen(const QString& name);
    bool isListening() const;

signals:
    // Addresses sent by a later start, in the order given.
    void addressesReceived(const QStringList& addresses);

private:
    void onNewConnection();
    QLocalServer* m_server = nullptr;
};

} // namespace app
