/*
 * Runs an smbd for tests and takes it through its life: prepare once, start, freeze or kill, stop,
 * start again. The first start() runs setUp(), which writes the configuration, makes two Unix
 * accounts and enters them in the server's password database; these survive restarts until the
 * destructor deletes the accounts. The configuration path m_conf ties the parts together: smbd and
 * smbpasswd are given it, and leftover processes are found by it on their command lines. m_pid is
 * above 0 from a successful spawn until stop() or kill() sets it back to -1. Set-up and start
 * failures leave their reason in m_error.
 */
#include "servers/SambaServer.h"

#include "servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUrl>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// Numbers the fixtures of one test process, so that two of them alive together get different user
// names; atomic, so this also holds across threads.
std::atomic<int> g_instance{0};

// Fills %1 to %4 only. Each arg() replaces the lowest marker left, so the order of the calls is
// folder, port, lowest and highest protocol. The result still holds %5 and %6, the users allowed
// on "private", which the caller must fill.
QString configText(SambaServer::Generation generation, const QString& dir, quint16 port)
{
    // For SMB1 both protocol limits are NT1, which shuts out SMB2 clients; otherwise the range
    // SMB2_02 to SMB3 shuts out SMB1 clients.
    const bool smb1 = generation == SambaServer::Generation::SMB1;
    QString text = QStringLiteral(
        "[global]\n"
        "  interfaces = 127.0.0.1\n"
        "  bind interfaces only = yes\n"
        "  smb ports = %2\n"
        "  disable netbios = yes\n"
        "  server role = standalone server\n"
        "  workgroup = WORKGROUP\n"
        "  server min protocol = %3\n"
        "  server max protocol = %4\n"
        "  map to guest = bad user\n"
        "  guest account = nobody\n"
        "  username map = %1/users.map\n"
        "  passdb backend = tdbsam:%1/private/passdb.tdb\n"
        "  private dir = %1/private\n"
        "  lock directory = %1/lock\n"
        "  state directory = %1/state\n"
        "  cache directory = %1/cache\n"
        "  pid directory = %1/pid\n"
        "  ncalrpc dir = %1/ncalrpc\n"
        "  binddns dir = %1/bind-dns\n"
        "  usershare path = %1/usershares\n"
        "  log file = %1/log/smbd.log\n"
        // Level 3 of the authentication audit records every log-on (logOns()).
        "  log level = 1 auth_audit:3\n"
        "  load printers = no\n"
        "  printing = bsd\n"
        "  printcap name = /dev/null\n"
        "  disable spoolss = yes\n"
        "  mangled names = no\n"
        "  smb1 unix extensions = no\n"
        "  kernel oplocks = no\n"
        "  veto files = /kept-by-server*/\n"
        "[private]\n"
        "  path = %1/shares/private\n"
        "  valid users = %5 %6\n"
        "  read only = no\n"
        "  force user = root\n"
        "[public]\n"
        "  path = %1/shares/public\n"
        "  guest ok = yes\n"
        "  read only = no\n"
        "  force user = root\n");
    return text.arg(dir)
        .arg(port)
        .arg(smb1 ? QStringLiteral("NT1") : QStringLiteral("SMB2_02"))
        .arg(smb1 ? QStringLiteral("NT1") : QStringLiteral("SMB3"));
}

// Replaces an existing file, which start() relies on when it rewrites the configuration for a new
// port. The size is compared in UTF-8 bytes, as characters beyond ASCII take more than one.
bool writeText(const QString& path, const QString& text)
{
    QFile file(path);
    const QByteArray bytes = text.toUtf8();
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Process id 4242, first fixture and random value 0xab12 give "vtsmb4242x0r00ab12"; the user with
// the empty password gets the same name with "n" at the end. Nothing is created here, the accounts
// are made by setUp().
SambaServer::SambaServer(Generation generation)
    : m_generation(generation)
{
    // A process killed at its time limit leaves its users behind, and a later
    // one may get the same id: a random part keeps the names apart.
    m_user = QStringLiteral("vtsmb%1x%2r%3")
                 .arg(::getpid())
                 .arg(g_instance.fetch_add(1))
                 .arg(QRandomGenerator::global()->bounded(1u << 24), 6, 16, QLatin1Char('0'));
    // In a URL a raw "#" would begin the fragment, so url() has to percent-encode the password:
    // ";" becomes %3B and "#" becomes %23.
    m_password = QStringLiteral("Pa55;w0rd#%1").arg(::getpid());
    m_passwordlessUser = m_user + QLatin1Char('n');
}

// The server goes first, so that it no longer serves accounts that are being deleted. The
// temporary folder is removed after this body, when the members are destroyed, and by then smbd
// has been told to end.
SambaServer::~SambaServer()
{
    stop();
    if (m_userMade)
        testservers::runTool({QStringLiteral("userdel"), m_user});
    if (m_passwordlessUserMade)
        testservers::runTool({QStringLiteral("userdel"), m_passwordlessUser});
}

QString SambaServer::privatePath() const { return m_dir.path() + QStringLiteral("/shares/private"); }
QString SambaServer::publicPath() const { return m_dir.path() + QStringLiteral("/shares/public"); }

// Sets *made only after useradd succeeded, so the destructor deletes just the accounts this object
// created, even when a later step of setUp() fails.
bool SambaServer::addUser(const QString& name, bool* made)
{
    QString output;
    if (testservers::runTool({QStringLiteral("useradd"), QStringLiteral("-M"), QStringLiteral("-N"),
                              QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), name},
                             {}, &output)
        != 0) {
        m_error = QStringLiteral("useradd failed: ") + output;
        return false;
    }
    *made = true;
    return true;
}

// The -c option makes smbpasswd work on the password database named in m_conf instead of the
// system's own, so the configuration must be written before this is called.
bool SambaServer::runSmbpasswd(const QStringList& arguments, const QByteArray& input)
{
    QString output;
    if (testservers::runTool(QStringList{QStringLiteral("smbpasswd"), QStringLiteral("-c"), m_conf} + arguments, input,
                             &output)
        != 0) {
        m_error = QStringLiteral("smbpasswd failed: ") + output;
        return false;
    }
    return true;
}

// The order matters: folders, configuration, Unix account, then Samba password, as smbpasswd needs
// both the configuration and an existing Unix account. m_ready is set after the last step, so
// restarts skip all of this and keep port, users and passwords.
bool SambaServer::setUp()
{
    if (m_ready)
        return true;
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return false;
    }
    m_port = testservers::freeTcpPort();
    const QString base = m_dir.path();
    for (const char* sub : {"private", "lock", "state", "cache", "pid", "ncalrpc", "bind-dns", "usershares", "log",
                            "shares/private", "shares/public"})
        QDir().mkpath(base + QLatin1Char('/') + QLatin1String(sub));
    // smbd refuses a private folder that others may read.
    QFile::setPermissions(base + QStringLiteral("/private"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The temporary folder is 0700; the share folders must be reachable by
    // the server's processes whatever user they run as.
    QFile::setPermissions(base, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                    | QFileDevice::ExeOther | QFileDevice::ExeGroup);
    m_conf = base + QStringLiteral("/smb.conf");
    if (!writeText(m_conf, configText(m_generation, base, m_port).arg(m_user, m_passwordlessUser))) {
        m_error = QStringLiteral("cannot write the configuration");
        return false;
    }

    // ";" separates names in the map file unless the name is quoted.
    if (!writeText(base + QStringLiteral("/users.map"),
                   QStringLiteral("%1 = \"%2\"\n").arg(m_user, mappedUser()))) {
        m_error = QStringLiteral("cannot write the user map");
        return false;
    }

    if (!addUser(m_user, &m_userMade))
        return false;
    // With -s, smbpasswd reads the new password and its repetition from standard input, one line
    // each.
    const QByteArray twice = (m_password + QLatin1Char('\n') + m_password + QLatin1Char('\n')).toUtf8();
    if (!runSmbpasswd({QStringLiteral("-s"), QStringLiteral("-a"), m_user}, twice))
        return false;
    // The empty password, stored as its hash like any other. An account
    // with none at all (smbpasswd -n) passes the password check but fails
    // the NTLMSSP integrity check, which needs a stored hash.
    if (!addUser(m_passwordlessUser, &m_passwordlessUserMade)
        || !runSmbpasswd({QStringLiteral("-s"), QStringLiteral("-a"), m_passwordlessUser}, "\n\n"))
        return false;
    m_ready = true;
    return true;
}

// Returns at once while m_pid is set, so a restart needs stop() or kill() first.
bool SambaServer::start()
{
    if (m_pid > 0)
        return true;
    if (!setUp())
        return false;
    // The port was free when it was picked, but another test's server may
    // take it before smbd binds it: then smbd starts again on another one.
    for (int attempt = 1;; ++attempt) {
        // In the foreground smbd stays the process that was spawned, so m_pid can be waited for
        // and its connection processes are found as its descendants. The path after -s is what
        // processesNaming() looks for.
        m_pid = testservers::spawn({QStringLiteral("/usr/sbin/smbd"), QStringLiteral("--foreground"),
                                    QStringLiteral("--no-process-group"), QStringLiteral("-s"), m_conf},
                                   m_dir.path() + QStringLiteral("/log/stdout.log"));
        if (m_pid <= 0) {
            m_error = QStringLiteral("smbd did not start");
            return false;
        }
        if (testservers::waitForTcpPort(m_port, m_pid, 20000))
            return true;
        // The log is read before the file may be removed below, because it tells a lost port from
        // other failures.
        QFile log(m_dir.path() + QStringLiteral("/log/smbd.log"));
        log.open(QIODevice::ReadOnly);
        const QByteArray said = log.readAll();
        log.close();
        stop();
        // Attempts 1 to 4 may lead to another try, so smbd is started at most five times.
        if (attempt < 5 && said.contains("Address already in use")) {
            // Otherwise the old message would still be in the log, and a later failure with
            // another cause would look like a lost port.
            QFile::remove(log.fileName());
            m_port = testservers::freeTcpPort();
            // Only the port changes; accounts and password database do not depend on it. If the
            // file cannot be written, the code falls through to the error.
            if (writeText(m_conf, configText(m_generation, m_dir.path(), m_port).arg(m_user, m_passwordlessUser)))
                continue;
        }
        m_error = QStringLiteral("smbd does not accept connections: ") + QString::fromUtf8(said.right(2000));
        return false;
    }
}

// Joins two searches without duplicates. The descendants cover connection processes; the command
// lines cover processes that were handed to another parent when theirs ended. With m_pid at -1
// only the second search runs.
QList<pid_t> SambaServer::processes() const
{
    QList<pid_t> list;
    if (m_pid > 0)
        list = testservers::descendants(m_pid);
    for (pid_t pid : testservers::processesNaming(m_conf))
        if (!list.contains(pid))
            list.append(pid);
    return list;
}

// Counts from the start of the log on each call, so a test compares the values before and after a
// step. Lines are trimmed because Samba indents the message below its header line. Refused log-ons
// carry another status and are not counted; without a log the result is 0.
int SambaServer::logOns() const
{
    QFile log(m_dir.path() + QStringLiteral("/log/smbd.log"));
    if (!log.open(QIODevice::ReadOnly))
        return 0;
    int count = 0;
    while (!log.atEnd()) {
        const QByteArray line = log.readLine();
        if (line.trimmed().startsWith("Auth: [") && line.contains("status [NT_STATUS_OK]"))
            ++count;
    }
    return count;
}

void SambaServer::signalAll(int signal)
{
    for (pid_t pid : processes())
        ::kill(pid, signal);
}

// SIGSTOP cannot be caught or ignored. The kernel keeps the sockets open and can still complete
// new TCP connections, but smbd reads nothing from them.
void SambaServer::pause() { signalAll(SIGSTOP); }
void SambaServer::resume() { signalAll(SIGCONT); }

// Signals before reaping, while the descendants can still be traced from m_pid. Port, accounts and
// folders stay, so start() can bring the same server back.
void SambaServer::kill()
{
    signalAll(SIGKILL);
    if (m_pid > 0)
        testservers::reap(m_pid, 5000);
    m_pid = -1;
}

// Without a configuration path no process was ever started. Otherwise this may be called at any
// time, also after kill() or a failed start.
void SambaServer::stop()
{
    if (m_conf.isEmpty())
        return;
    // Taken before the first signal: once smbd has ended, its children have another parent and can
    // no longer be reached through m_pid.
    const QList<pid_t> all = processes();
    // SIGTERM stays pending in a process halted by pause(), so SIGCONT has to wake it.
    for (pid_t pid : all) {
        ::kill(pid, SIGCONT);
        ::kill(pid, SIGTERM);
    }
    if (m_pid > 0 && !testservers::reap(m_pid, 5000)) {
        ::kill(m_pid, SIGKILL);
        testservers::reap(m_pid, 5000);
    }
    // Reset before the last search, which then goes by the command line alone.
    m_pid = -1;
    // Whatever still names our configuration (helpers smbd spawned) goes too.
    for (pid_t pid : processes())
        ::kill(pid, SIGKILL);
}

// Null strings for user and password leave out the whole "user:password@" part, which makes it a
// guest URL.
QString SambaServer::url(const QString& share, const QString& path, bool withCredentials) const
{
    return withCredentials ? url(share, path, m_user, m_password) : url(share, path, QString(), QString());
}

QString SambaServer::url(const QString& share, const QString& path, const QString& user, const QString& password) const
{
    QString text = QStringLiteral("smb://");
    if (!user.isEmpty()) {
        text += QString::fromLatin1(QUrl::toPercentEncoding(user));
        if (!password.isNull())
            text += QLatin1Char(':') + QString::fromLatin1(QUrl::toPercentEncoding(password));
        text += QLatin1Char('@');
    }
    text += QStringLiteral("127.0.0.1:%1/").arg(m_port) + share;
    for (const QString& segment : path.split(QLatin1Char('/'), Qt::SkipEmptyParts))
        text += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return text;
}
