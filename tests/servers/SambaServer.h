#pragma once

#include <QString>
#include <QTemporaryDir>

#include <sys/types.h>

// A private Samba file server for tests: smbd as root on 127.0.0.1 and a free
// port, with its own configuration, state folders and password database in a
// temporary folder. It speaks either SMB1 only (NT1) or SMB2 and later only.
//
// Two shares, whose folders the test fills directly on disk:
// - "private": only the fixture's users (made with useradd -M, in the
//   server's own password database) may log on: user() with password(),
//   the same account as mappedUser() (a name with ";", which no Unix account
//   can have), and passwordlessUser(), whose password is empty;
// - "public": guests may log on.
// On both, entries named "kept-by-server..." are hidden from clients and never
// deleted, so a folder holding one cannot be removed.
// Both serve files as root, so whatever the test writes there can be read,
// changed and removed over SMB.
//
// The users are made for the life of the object and removed again; every
// process the fixture starts (smbd, its per-connection children and the
// helpers smbd spawns, which name the configuration file) is stopped by its
// process id. Nothing listens anywhere but loopback.
class SambaServer {
public:
    enum class Generation { SMB1, SMB2 };

    explicit SambaServer(Generation generation);
    ~SambaServer();
    SambaServer(const SambaServer&) = delete;
    SambaServer& operator=(const SambaServer&) = delete;

    // Starts smbd and waits until it accepts connections; false with the
    // reason in error() when it could not (the port stays the same across
    // restarts).
    bool start();
    // Stops smbd and every process that belongs to it.
    void stop();
    bool isRunning() const { return m_pid > 0; }

    // SIGSTOP / SIGCONT to smbd and its connection processes: connections
    // stay open but nothing is answered.
    void pause();
    void resume();
    // SIGKILL to smbd and its connection processes, as a crash would.
    void kill();

    QString error() const { return m_error; }
    quint16 port() const { return m_port; }
    Generation generation() const { return m_generation; }
    QString user() const { return m_user; }
    QString password() const { return m_password; }
    // Logs on as user(), with password(), through the server's user map.
    QString mappedUser() const { return QStringLiteral("vt;user"); }
    // Logs on with the empty password.
    QString passwordlessUser() const { return m_passwordlessUser; }

    // Folders on disk behind the shares.
    QString privatePath() const;
    QString publicPath() const;

    // smb://[user:password@]127.0.0.1:port/share/path, each segment of `path`
    // percent-encoded.
    QString url(const QString& share, const QString& path, bool withCredentials = true) const;
    QString url(const QString& share, const QString& path, const QString& user, const QString& password) const;

    // smbd, its descendants and helpers naming our config.
    QList<pid_t> processes() const;
    // Log-ons (session set-ups) the server has accepted since it was first
    // started, as its log records each one when it is made.
    int logOns() const;

private:
    bool setUp();
    bool addUser(const QString& name, bool* made);
    bool runSmbpasswd(const QStringList& arguments, const QByteArray& input);
    void signalAll(int signal);

    Generation m_generation;
    QTemporaryDir m_dir;
    QString m_conf;
    QString m_user;
    QString m_password;
    quint16 m_port = 0;
    pid_t m_pid = -1;
    QString m_passwordlessUser;
    bool m_userMade = false;
    bool m_passwordlessUserMade = false;
    bool m_ready = false;
    QString m_error;
};
