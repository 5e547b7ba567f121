/*
 * Runs pyftpdlib or vsftpd as a child process for a test and controls it with signals. start()
 * picks the kind, writes the script or configuration into the temporary folder and hands
 * startOnFreePort() a function that builds the arguments for a given port. That method pairs a
 * fresh port with a fresh process until waitUntilListening() has seen an FTP greeting, so m_port
 * and m_process describe the last attempt. The anonymous and send rate settings are read while the
 * arguments are built, so a later change does not reach a running server.
 */
#include "servers/FtpServer.h"

#include "servers/ServerProcess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <sys/stat.h>

namespace testservers {
namespace {

// Serves root() to one user and, unless told not to, to anonymous; LIST of a folder with a
// ".rawlist" file answers with that file's bytes; one with an ".endlesslist" file
// repeats that file's bytes without end.
const char kPyftpdlibScript[] = R"PY(
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

class RawListFS(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        endless = os.path.join(basedir, '.endlesslist')
        if os.path.isfile(endless):
            with open(endless, 'rb') as f:
                block = f.read()
            return iter(lambda: block, None)
        raw = os.path.join(basedir, '.rawlist')
        if os.path.isfile(raw):
            with open(raw, 'rb') as f:
                data = f.read()
            return (data[i:i + 65536] for i in range(0, len(data), 65536))
        return AbstractedFS.format_list(self, basedir, listing, ignore_err)

logging.basicConfig(level=logging.WARNING)
root, port, user, password, anonymous, rate = sys.argv[1:7]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, root, perm='elr')
if anonymous == 'yes':
    authorizer.add_anonymous(root, perm='elr')
handler = FTPHandler
handler.authorizer = authorizer
handler.abstracted_fs = RawListFS
if int(rate) > 0:
    ThrottledDTPHandler.write_limit = int(rate)
    handler.dtp_handler = ThrottledDTPHandler
handler.banner = 'test server ready'
server = FTPServer(('127.0.0.1', int(port)), handler)
server.serve_forever()
)PY";

// Port 0 lets the system choose. The probe closes on return, so the number is only known to have
// been free a moment ago; startOnFreePort() tries again when another process takes it in between.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

} // namespace

FtpServer::FtpServer(Kind kind)
    : m_kind(kind), m_dir(QDir::tempPath() + QStringLiteral("/vantroc-ftp-XXXXXX"))
{
    // The served folder lies one level below the temporary one, so the script, configuration and
    // logs sit beside it and stay out of listings. QTemporaryDir gives access to the owner alone,
    // and reaching root needs search permission on both levels, hence two chmod calls.
    m_root = QDir(m_dir.path()).filePath(QStringLiteral("root"));
    QDir().mkpath(m_root);
    // vsftpd serves anonymous logins as its unprivileged user.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    ::chmod(QFile::encodeName(m_root).constData(), 0755);
}

FtpServer::~FtpServer()
{
    // The server is ended before the members go, because destroying m_dir deletes the folder it
    // serves.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        resume();
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool FtpServer::start()
{
    return m_kind == Kind::Pyftpdlib ? startPyftpdlib() : startVsftpd();
}

bool FtpServer::isRunning() const
{
    // A paused server still counts as running. QProcess learns of an exit through the event loop
    // or a waitFor call, so this can stay true for a moment after the process has ended.
    return m_process && m_process->state() == QProcess::Running;
}

QString FtpServer::hostField() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

bool FtpServer::startPyftpdlib()
{
    const QString script = QDir(m_dir.path()).filePath(QStringLiteral("server.py"));
    if (!writeWhole(script, kPyftpdlibScript))
        return false;
    return startOnFreePort(QStringLiteral("/usr/bin/python3"), [&](quint16 port) {
        // The order must match the unpacking of sys.argv[1:7] in the script.
        return QStringList{script,
                           m_root,
                           QString::number(port),
                           user(),
                           password(),
                           m_anonymous ? QStringLiteral("yes") : QStringLiteral("no"),
                           QString::number(m_sendRate)};
    });
}

bool FtpServer::startVsftpd()
{
    const QString empty = QDir(m_dir.path()).filePath(QStringLiteral("empty"));
    QDir().mkpath(empty);
    const QString config = QDir(m_dir.path()).filePath(QStringLiteral("vsftpd.conf"));
    return startOnFreePort(QStringLiteral("/usr/sbin/vsftpd"), [&](quint16 port) {
        // The port is part of the file, so the file is written anew for each attempt. The second
        // arg() puts the three paths in as one pass, so a percent sign in a path is not taken for
        // a placeholder.
        const QString text = QStringLiteral("listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=%1\n"
                                            "background=NO\nanonymous_enable=YES\nno_anon_password=YES\n"
                                            "anon_root=%2\nlocal_enable=NO\nwrite_enable=NO\ndirlist_enable=YES\n"
                                            "seccomp_sandbox=NO\nsecure_chroot_dir=%3\npasv_enable=YES\n"
                                            "xferlog_enable=NO\nvsftpd_log_file=%4\nhide_ids=NO\n"
                                            "ftpd_banner=test server ready\n")
                                 .arg(port)
                                 .arg(m_root, empty, QDir(m_dir.path()).filePath(QStringLiteral("vsftpd.log")));
        // An empty list makes startOnFreePort() give up at once instead of trying another port.
        return writeWhole(config, text.toUtf8()) ? QStringList{config} : QStringList();
    });
}

bool FtpServer::startOnFreePort(const QString& program, const std::function<QStringList(quint16 port)>& arguments)
{
    const QString logFile = QDir(m_dir.path()).filePath(QStringLiteral("server.log"));
    for (int attempt = 1; attempt <= 5; ++attempt) {
        m_port = freePort();
        const QStringList list = arguments(m_port);
        if (list.isEmpty())
            return false;
        m_process = std::make_unique<QProcess>();
        m_process->setStandardOutputFile(QProcess::nullDevice());
        // The file is truncated at each start, so the message printed at the end shows the last
        // attempt only.
        m_process->setStandardErrorFile(logFile);
        m_process->start(program, list);
        if (waitUntilListening())
            return true;
        if (m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished(5000);
            break; // running but never listening: not a taken port
        }
    }
    QFile log(logFile);
    if (log.open(QIODevice::ReadOnly))
        std::fprintf(stderr, "[FtpServer] did not start: %s\n", log.readAll().constData());
    return false;
}

bool FtpServer::waitUntilListening()
{
    if (!m_process->waitForStarted(10000))
        return false;
    const pid_t pid = pid_t(m_process->processId());
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        // Its own listener only: the port may have gone to another test's
        // server, which would answer the probe instead.
        if (testservers::listensOn(pid, m_port)) {
            // An open port is not enough: the greeting must begin with 220, the FTP reply for a
            // ready service. A probe that fails is repeated until the deadline.
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, m_port);
            if (probe.waitForConnected(500) && probe.waitForReadyRead(2000) && probe.readAll().startsWith("220"))
                return true;
        }
        // Serves both as the pause between rounds and as the check for an early exit, after which
        // startOnFreePort() can move on to another port.
        if (m_process->waitForFinished(50))
            return false; // ended
    }
    return false;
}

bool FtpServer::writeFile(const QString& relativePath, const QByteArray& bytes) const
{
    const QString path = QDir(m_root).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeWhole(path, bytes);
}

QByteArray FtpServer::pattern(qint64 offset, qint64 size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) {
        const qint64 at = offset + i;
        // The byte depends on the absolute offset alone, so a partial download can be checked from
        // where it began. at / 251 keeps the content from repeating every 256 bytes: offset 0
        // gives 0, while offset 256 gives (1792 + 1) & 0xff = 1.
        bytes[i] = char((at * 7 + at / 251) & 0xff);
    }
    return bytes;
}

bool FtpServer::writePatternFile(const QString& relativePath, qint64 size) const
{
    const QString path = QDir(m_root).filePath(relativePath);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    for (qint64 at = 0; at < size; at += kChunk) {
        // The last chunk is cut to what is left: 2,500,000 bytes are written as two chunks of
        // 1,048,576 and one of 402,848. A size of 0 leaves an empty file.
        const QByteArray chunk = pattern(at, qMin(kChunk, size - at));
        if (file.write(chunk) != chunk.size())
            return false;
    }
    return true;
}

qint64 FtpServer::pid() const
{
    return m_process ? m_process->processId() : 0;
}

void FtpServer::pause()
{
    // Without this check pid() could be 0, and kill() with 0 signals the test's whole process
    // group.
    if (isRunning())
        ::kill(pid_t(pid()), SIGSTOP);
}

void FtpServer::resume()
{
    if (isRunning())
        ::kill(pid_t(pid()), SIGCONT);
}

void FtpServer::kill()
{
    if (!isRunning())
        return;
    ::kill(pid_t(pid()), SIGKILL);
    // The wait lets QProcess take note of the exit, so that isRunning() turns false.
    m_process->waitForFinished(5000);
}

} // namespace testservers
