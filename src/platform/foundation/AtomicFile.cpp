#include "platform/foundation/AtomicFile.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace foundation {

namespace {

constexpr int kMaxLinks = 40;
constexpr int kNameTries = 100;

// The file a write to `path` replaces: the end of its chain of links, which
// may not exist yet.
QString resolvedTarget(const QString& path)
{
    QString target = QDir::cleanPath(QDir(path).absolutePath());
    for (int hop = 0; hop < kMaxLinks; ++hop) {
        const QFileInfo info(target);
        if (!info.isSymLink())
            return target;
        const QString next = info.symLinkTarget();
        if (next.isEmpty())
            return target;
        target = next;
    }
    return target; // a loop: the rename below replaces the last link seen
}

// The last failure logged for each path; gone once a write to it succeeds.
struct FailureLog {
    QMutex mutex;
    QHash<QString, QString> last;
};

FailureLog& failureLog()
{
    static FailureLog* log = new FailureLog; // never destroyed: writes may run at exit
    return *log;
}

void noteFailure(const char* tag, const QString& path, const QString& error)
{
    FailureLog& log = failureLog();
    QMutexLocker lock(&log.mutex);
    auto it = log.last.find(path);
    if (it != log.last.end() && it.value() == error)
        return;
    log.last.insert(path, error);
    qWarning().noquote() << tag << "Cannot write" << path << ":" << error << "- its earlier contents are kept";
}

void noteSuccess(const QString& path)
{
    FailureLog& log = failureLog();
    QMutexLocker lock(&log.mutex);
    log.last.remove(path);
}

bool writeAll(int fd, QByteArrayView bytes)
{
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// Opens a new file of a free hidden name beside `target`; -1 with errno set
// when none can be made. `*name` gets its path.
int openTemporary(const QString& target, mode_t mode, QByteArray* name)
{
    const QFileInfo info(target);
    const QString prefix = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.');
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        *name = QFile::encodeName(prefix + QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 36));
        const int fd = ::open(name->constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes the file; 0, or the errno of the step that failed.
int save(const QString& path, std::initializer_list<QByteArrayView> parts, AtomicFile::Kind kind)
{
    const QString target = resolvedTarget(path);
    const QByteArray encodedTarget = QFile::encodeName(target);

    // The mode the new file is made with, and the one it is given afterwards
    // (none: the umask decides).
    mode_t createMode = 0600;
    int finalMode = 0600;
    if (kind == AtomicFile::Kind::Export) {
        struct stat existing {};
        if (::stat(encodedTarget.constData(), &existing) == 0) {
            finalMode = int(existing.st_mode & 07777);
        } else {
            createMode = 0666;
            finalMode = -1;
        }
    }

    QByteArray temporary;
    const int fd = openTemporary(target, createMode, &temporary);
    if (fd < 0)
        return errno;
    int error = 0;
    if (finalMode >= 0 && ::fchmod(fd, mode_t(finalMode)) != 0)
        error = errno;
    qint64 total = 0;
    for (QByteArrayView part : parts) {
        if (error)
            break;
        if (!writeAll(fd, part))
            error = errno;
        total += part.size();
    }
    // The data must be on the disk before the name points at it: a file
    // system may report a full disk only now.
    const bool synced = kind != AtomicFile::Kind::Cache;
    if (!error && synced && ::fsync(fd) != 0)
        error = errno;
    if (!error) {
        struct stat written {};
        if (::fstat(fd, &written) != 0)
            error = errno;
        else if (written.st_size != total)
            error = EIO;
    }
    if (::close(fd) != 0 && !error && errno != EINTR)
        error = errno;
    if (!error && ::rename(temporary.constData(), encodedTarget.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(temporary.constData());
        return error;
    }
    // A crash before the rename reaches the disk leaves the earlier file,
    // which is whole too.
    return 0;
}

} // namespace

bool AtomicFile::write(const QString& path, QByteArrayView bytes, const char* tag, Kind kind, QString* error)
{
    return write(path, {bytes}, tag, kind, error);
}

bool AtomicFile::write(const QString& path, std::initializer_list<QByteArrayView> parts, const char* tag, Kind kind,
                       QString* error)
{
    const int failure = save(path, parts, kind);
    if (failure == 0) {
        noteSuccess(path);
        return true;
    }
    const QString cause = qt_error_string(failure);
    if (error)
        *error = cause;
    noteFailure(tag, path, cause);
    return false;
}

} // namespace foundation
