/*
 * Starts, watches and collects the child processes that test servers are made of, using
 * posix_spawn and Linux's /proc. runTool() runs a command to its end and returns its output;
 * spawn() leaves a server running, which the caller then follows with waitForTcpPort() and must
 * collect with reap(). The searches read /proc afresh on each call, so their results are
 * snapshots, and a process that ends meanwhile is skipped or yields no match. No state is kept
 * between calls.
 */
#include "servers/ServerProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QThread>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Both spawning functions pass it on, so children
// inherit the test's environment.
extern char** environ;

namespace testservers {

namespace {

// Port and address go in network byte order; port 0 lets the kernel choose one.
sockaddr_in loopback(quint16 port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// The argument array for posix_spawn. The pointers lead into the buffers of storage, so they are
// taken once storage is complete, and the object must live until the spawn call returns. The null
// pointer marks the end of the array.
struct Argv {
    explicit Argv(const QStringList& command)
    {
        for (const QString& part : command)
            storage.append(part.toLocal8Bit());
        for (QByteArray& part : storage)
            pointers.push_back(part.data());
        pointers.push_back(nullptr);
    }
    QList<QByteArray> storage;
    std::vector<char*> pointers;
};

// For "42 (a) b) S 7 ..." the last ")" is the one after "b"; two characters on, the rest is "S 7
// ...", and field 1 gives 7. Returns -1 when the process is gone, which matches no real process
// id.
pid_t parentOf(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": comm may hold spaces and parentheses.
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toInt() : -1;
}

// Process folders have purely numeric names; others, such as "self", fail the conversion.
QList<pid_t> allProcesses()
{
    QList<pid_t> list;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool ok = false;
        const int pid = name.toInt(&ok);
        if (ok)
            list.append(pid);
    }
    return list;
}

} // namespace

// Binds to port 0, asks which port the kernel chose and gives it up again, so another process can
// take it before the caller's server does. Returns 0 on failure.
quint16 freeTcpPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = loopback(0);
    quint16 port = 0;
    if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port = ntohs(address.sin_port);
    }
    if (fd >= 0)
        ::close(fd);
    return port;
}

// Blocks until the command ends and returns its exit code, or -1 when it could not be started or a
// signal ended it. Standard output and error arrive mixed in *output. The whole input is written
// before any output is read, so it should be short enough for the pipe's buffer.
int runTool(const QStringList& command, const QByteArray& input, QString* output)
{
    int in[2];
    int out[2];
    // Close-on-exec keeps the child from inheriting the spare pipe ends; with its own copy of
    // in[1] it would never see the end of its input. The copies made by dup2 as 0, 1 and 2 stay
    // open.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    Argv argv(command);
    pid_t pid = -1;
    // Searches PATH, so commands can be given by bare name; spawn() does not and needs a full
    // path.
    const int spawned = ::posix_spawnp(&pid, argv.pointers[0], &actions, nullptr, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (spawned == 0 && !input.isEmpty())
        (void)!::write(in[1], input.constData(), size_t(input.size()));
    ::close(in[1]);
    QByteArray text;
    char buffer[4096];
    // Reads until every writing end is closed, which is why the parent closed its own out[1]
    // above. This comes before waitpid, as a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR);)
        if (n > 0)
            text.append(buffer, n);
    ::close(out[0]);
    if (output)
        *output = QString::fromLocal8Bit(text);
    // Without a child there is nothing to wait for; the pipes are already closed here.
    if (spawned != 0)
        return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

pid_t spawn(const QStringList& command, const QString& logFile)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = logFile.toLocal8Bit();
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appending keeps the output of earlier runs when a server is restarted with the same log
    // file.
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // A process group of its own: servers signal their whole group when they
    // stop (smbd does), which must not reach the test.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means that the child's own process id becomes the id of the new group.
    posix_spawnattr_setpgroup(&attributes, 0);
    Argv argv(command);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv.pointers[0], &actions, &attributes, argv.pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return spawned == 0 ? pid : -1;
}

// Works in two steps: collect the inodes of sockets listening on the port, then look for one of
// them among the open descriptors of the process and its descendants. No connection is made, so
// the server under test sees no extra client.
bool listensOn(pid_t pid, quint16 port)
{
    // The sockets listening on the port, by inode, as the process's own
    // network namespace lists them ("local_address rem_address st ... inode").
    QSet<QByteArray> listening;
    for (const char* table : {"tcp", "tcp6"}) {
        QFile file(QStringLiteral("/proc/%1/net/%2").arg(pid).arg(QLatin1String(table)));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine(); // the heading
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // State 0A is LISTEN. Field 1 is the local address, field 9 the inode.
            if (fields.size() < 10 || fields.at(3) != "0A")
                continue;
            const QByteArray& local = fields.at(1);
            bool ok = false;
            // "0100007F:1F90" gives 0x1F90, port 8080. A failed conversion returns 0, so ok is
            // checked too.
            if (local.mid(local.lastIndexOf(':') + 1).toUShort(&ok, 16) == port && ok)
                listening.insert("socket:[" + fields.at(9) + ']');
        }
    }
    if (listening.isEmpty())
        return false;
    QList<pid_t> owners = descendants(pid);
    if (!owners.contains(pid))
        owners.prepend(pid);
    for (pid_t owner : std::as_const(owners)) {
        const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(owner));
        // The System filter is what makes QDir list links that lead to sockets.
        for (const QString& entry : descriptors.entryList(QDir::System | QDir::NoDotAndDotDot)) {
            char target[64] = {};
            // readlink adds no terminator, so the returned size sets the length; a target such as
            // "socket:[12345]" fits easily.
            const ssize_t size =
                ::readlink(QFile::encodeName(descriptors.filePath(entry)).constData(), target, sizeof target - 1);
            if (size > 0 && listening.contains(QByteArray(target, int(size))))
                return true;
        }
    }
    return false;
}

// Looks every 20 ms and gives up early when the child has ended. That waitpid also collects the
// child, and a later reap() then gets ECHILD and counts it as done.
bool waitForTcpPort(quint16 port, pid_t pid, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        // Only the child's own listener counts: the port may have gone to
        // another test's server since it was found free, and that one
        // would accept the connections meant for this child.
        if (listensOn(pid, port))
            return true;
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return false;
        QThread::msleep(20);
    }
    return false;
}

// Sends no signal, it only waits. ECHILD means the child was collected before, which is success
// here. The first look comes before the time check, so a timeout of 0 still tests once.
bool reap(pid_t pid, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QThread::msleep(10);
    }
}

// The list grows while the loop walks it, hence the index instead of an iterator. With 20 a child
// of 10 and 30 a child of 20, descendants(10) goes from 10 to 10, 20 and then 10, 20, 30. The
// process itself comes first, even if it no longer exists.
QList<pid_t> descendants(pid_t pid)
{
    QHash<pid_t, pid_t> parents;
    for (pid_t each : allProcesses())
        parents.insert(each, parentOf(each));
    QList<pid_t> found {pid};
    for (qsizetype i = 0; i < found.size(); ++i)
        for (auto it = parents.cbegin(); it != parents.cend(); ++it)
            if (it.value() == found.at(i) && !found.contains(it.key()))
                found.append(it.key());
    return found;
}

// Compares the file name of the executable behind /proc/<pid>/exe, not the command line, and
// leaves out the calling process. An unreadable link gives an empty name.
QList<pid_t> childrenRunning(const QString& program)
{
    QList<pid_t> found;
    for (pid_t pid : descendants(::getpid()))
        if (pid != ::getpid() && QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid))).fileName() == program)
            found.append(pid);
    return found;
}

// Compares whole arguments, so "/tmp/x/smb.conf" is found by itself or in
// "--configfile=/tmp/x/smb.conf", but not in "/tmp/x/smb.conf.bak".
QList<pid_t> processesNaming(const QString& text)
{
    QList<pid_t> found;
    // The arguments end in a zero byte, so the split below yields an empty last piece; an empty
    // text would match every process.
    if (text.isEmpty())
        return found;
    const QByteArray wanted = text.toLocal8Bit();
    for (pid_t pid : allProcesses()) {
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> arguments = cmdline.readAll().split('\0');
        for (const QByteArray& argument : arguments)
            if (argument == wanted || argument.endsWith("=" + wanted)) {
                found.append(pid);
                break;
            }
    }
    return found;
}

} // namespace testservers
