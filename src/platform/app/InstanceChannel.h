#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;

namespace app {

// The claim of one application home by the one instance that runs on it: an
// exclusive lock on Library/Run/instance.lock in the home, held from the
// start until the process ends (the system lets go of it when the process
// dies). No process this one makes shares it: the descriptor is closed when
// another program starts and in every child made by fork() at once. A start that finds it held is a later start: it hands its addresses
// to the holder instead of running beside it. Where the holder listens for
// them is kept beside the lock (Library/Run/instance.address), so every start
// on the home finds it, whatever runtime folder it sees and whatever path it
// reaches the home by.
class InstanceClaim {
public:
    // Whether the lock file and its folder are made when missing (0700 and
    // 0600), or only a lock that is already there is used (a home that cannot
    // be written to may still be held by an instance that runs on it).
    enum class Lock { MakeMissing, OnlyExisting };

    // Opens the lock file of the home at `homePath` and tries to take the claim.
    explicit InstanceClaim(const QString& homePath, Lock lock = Lock::MakeMissing);
    // Lets go of the claim; a holder removes the address it published.
    ~InstanceClaim();
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;

    // Takes the claim when no other process holds it; true when this one
    // holds it. An address an earlier holder left behind goes at once.
    bool tryTake();
    bool isHeld() const { return m_held; }
    // False when the lock file could not be opened or its file system keeps
    // no locks: nothing tells whether another start holds the home.
    bool isUsable() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // The holder tells later starts that it listens on the socket path
    // `name`: written whole (a new file renamed over the old one), 0600, in
    // the lock's folder when that folder is this user's alone; a link found
    // in its place is replaced, never followed. Writes nothing (false) when
    // this process does not hold the claim.
    bool publish(const QString& name);
    // The socket path the holder published; empty when there is none, or
    // when the file is not a plain file of this user's alone. Whoever
    // connects there still checks that the listener is this user's.
    QString publishedName() const;
    // The process that holds the claim now: the one that took it, or, when
    // that one has ended, a process that still has the lock file open with
    // the lock on it (one it made: `leftBehind`); pid 0 when it cannot be told.
    struct Holder {
        qint64 pid = 0;
        bool leftBehind = false;
    };
    Holder holder() const;
    // The command name the system gives process `pid`; empty when it has none
    // or cannot be read.
    static QString processName(qint64 pid);

private:
    QString m_path;
    QString m_addressPath;
    int m_fd = -1;
    bool m_held = false;
};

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

    // What a start is, once it has asked: the instance of its home, a start
    // that handed its addresses to the instance, or one the holder of the
    // claim never answered.
    enum class Start { Instance, HandedOver, Unanswered };

    // Takes `claim` for this process, or hands `addresses` to the instance
    // that holds it, listening where it published, else (a holder that could
    // not write its address: a full disk) on `name`. The holder may still be
    // starting (it listens once its window is up) or ending (it lets go of the
    // claim): both are tried again until one succeeds or `waitMs` has
    // passed. Where the claim cannot be used at all, an instance that answers
    // takes the addresses, else this start is the instance.
    static Start claimOrHandOver(InstanceClaim& claim, const QString& name, const QStringList& addresses,
                                 int waitMs = 30000);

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
