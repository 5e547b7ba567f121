#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace app {

// Hands the addresses of a second start of the program to the instance that is
// already running, over a local socket that only the same user can reach: the
// socket is created with user-only access and every peer's credentials are
// checked against our own user id before anything it sends is read.
class InstanceChannel : public QObject {
    Q_OBJECT
public:
    explicit InstanceChannel(QObject* parent = nullptr);
    ~InstanceChannel() override;

    // The socket name of the instance using `homePath` (one running instance
    // per application home).
    static QString serverName(const QString& homePath);

    // Sends `arguments` (absolute addresses) to the instance listening on
    // `name`; true when it confirmed them. False at once when none listens.
    static bool sendToRunningInstance(const QString& name, const QStringList& arguments, int timeoutMs = 2000);

    // Turns command-line arguments into absolute address texts: addresses
    // with a scheme stay as they are, anything else is a file path resolved
    // against `workingDirectory`.
    static QStringList addressesFromArguments(const QStringList& arguments, const QString& workingDirectory);

    // Starts listening on `name`, replacing a stale socket left by an instance
    // that ended without removing it. False when another instance listens.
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
