#include "library/KDDownloadFiles.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace downloadfiles {

namespace {

constexpr int kMaximumNameBytes = 255;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Copies `from` beside `to` under a hidden name, then renames it into place
// without replacing; `from` goes only once the copy is in place.
MoveResult copyAcross(const QByteArray& from, const QByteArray& to, QString* reason)
{
    const QFileInfo target(QFile::decodeName(to));
    const QByteArray hidden = QFile::encodeName(
        target.absoluteDir().filePath(QStringLiteral(".%1.part").arg(QUuid::createUuid().toString(QUuid::Id128))));
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        if (reason)
            *reason = errnoText(errno);
        return MoveResult::Failed;
    }
    const int out = ::open(hidden.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        if (reason)
            *reason = errnoText(error);
        return MoveResult::Failed;
    }
    QByteArray buffer(1048576, Qt::Uninitialized);
    int error = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer.constData() + done, size_t(n - done));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                error = errno;
                break;
            }
            done += w;
        }
        if (error)
            break;
    }
    if (!error && ::fsync(out) != 0)
        error = errno;
    if (::close(out) != 0 && !error)
        error = errno;
    ::close(in);
    if (error) {
        ::unlink(hidden.constData());
        if (reason)
            *reason = errnoText(error);
        return MoveResult::Failed;
    }
    if (::renameat2(AT_FDCWD, hidden.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) != 0) {
        error = errno;
        if (error == EINVAL || error == ENOSYS) {
            if (::link(hidden.constData(), to.constData()) == 0)
                error = 0;
            else
                error = errno;
        }
        ::unlink(hidden.constData());
        if (error == EEXIST)
            return MoveResult::Exists;
        if (error) {
            if (reason)
                *reason = errnoText(error);
            return MoveResult::Failed;
        }
    }
    ::unlink(from.constData());
    return MoveResult::Moved;
}

} // namespace

QString safeComponent(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("_");
    return name;
}

QString fittedName(const QString& base, const QString& suffix)
{
    QString cut = base;
    const qsizetype suffixBytes = suffix.toUtf8().size();
    while (!cut.isEmpty() && cut.toUtf8().size() + suffixBytes > kMaximumNameBytes) {
        cut.chop(1);
        if (!cut.isEmpty() && cut.back().isHighSurrogate())
            cut.chop(1);
    }
    return cut + suffix;
}

MoveResult moveWithoutReplacing(const QString& from, const QString& to, QString* reason)
{
    const QByteArray f = QFile::encodeName(from);
    const QByteArray t = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return MoveResult::Moved;
    int error = errno;
    if (error == EEXIST)
        return MoveResult::Exists;
    if (error == EINVAL || error == ENOSYS) {
        // A file system without the no-replace rename: a link fails on an
        // existing name just the same.
        if (::link(f.constData(), t.constData()) == 0) {
            ::unlink(f.constData());
            return MoveResult::Moved;
        }
        error = errno;
        if (error == EEXIST)
            return MoveResult::Exists;
    }
    if (error == EXDEV)
        return copyAcross(f, t, reason);
    if (reason)
        *reason = errnoText(error);
    return MoveResult::Failed;
}

} // namespace downloadfiles
