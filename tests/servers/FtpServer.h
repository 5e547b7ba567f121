#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QProcess;

namespace testservers {

// A real FTP server on 127.0.0.1 and a free port, serving a temporary folder
// that the test fills, stopped (by its own process id) when the object goes.
//
// Pyftpdlib (Debian's python3-pyftpdlib): anonymous login and the user
// user()/password(); a failed login is answered after 3 s. A folder that holds
// a file named ".rawlist" answers LIST with that file's bytes as they stand,
// so a test can serve any listing form (DOS lines, links, a cut-off last line,
// 50,000 lines); one that holds ".endlesslist" sends that file's bytes over
// and over and never ends the listing. One process serves every connection,
// so pause() stalls the whole server and kill() drops it mid-transfer.
//
// Vsftpd: anonymous login only; names are sent and taken as raw bytes, so a
// file whose name is not UTF-8 can be listed and fetched.
class FtpServer {
public:
    enum class Kind { Pyftpdlib, Vsftpd };

    explicit FtpServer(Kind kind = Kind::Pyftpdlib);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    // Starts the server and waits until it accepts connections; false (with
    // the server's output on stderr) when it did not come up.
    bool start();
    bool isRunning() const;
    // Pyftpdlib: whether anonymous logins are served (yes by default); before start().
    void setAnonymousAllowed(bool allowed) { m_anonymous = allowed; }
    // Pyftpdlib: data connections send at most this many bytes a second (0:
    // no limit); 1 sends one byte about every 2 s. Before start().
    void setSendRateLimit(int bytesPerSecond) { m_sendRate = bytesPerSecond; }

    QString root() const { return m_root; } // the served folder
    quint16 port() const { return m_port; }
    // "127.0.0.1:<port>", as a user types it into a manual server.
    QString hostField() const;
    static QString user() { return QStringLiteral("vantroc"); }
    static QString password() { return QStringLiteral("p@ss w:rd/1"); }

    // Writes `bytes` to `relativePath` under root(), making its folders.
    bool writeFile(const QString& relativePath, const QByteArray& bytes) const;
    // A file of `size` bytes whose content is pattern(offset) at each offset.
    bool writePatternFile(const QString& relativePath, qint64 size) const;
    static QByteArray pattern(qint64 offset, qint64 size);

    void pause();  // SIGSTOP: the server stops answering, connections stay open
    void resume(); // SIGCONT
    void kill();   // SIGKILL, waits for the process to end
    qint64 pid() const;

private:
    bool startPyftpdlib();
    bool startVsftpd();
    // Starts `program` with the arguments made for a free port, again on
    // another port when the server ends before it listens (another test's
    // server took the port first).
    bool startOnFreePort(const QString& program, const std::function<QStringList(quint16 port)>& arguments);
    // Whether the started server listens on m_port and greets there.
    bool waitUntilListening();

    Kind m_kind;
    QTemporaryDir m_dir;
    QString m_root;
    quint16 m_port = 0;
    bool m_anonymous = true;
    int m_sendRate = 0;
    std::unique_ptr<QProcess> m_process;
};

} // namespace testservers
