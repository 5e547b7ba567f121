/*
 * Mounts a size-limited tmpfs in a temporary folder and fills it with one file until writes fail
 * with ENOSPC. The constructor does not throw: it leaves a reason in m_unavailable, and m_mounted
 * decides whether fill() and the destructor act. The application's home may move onto the disk and
 * has to leave it before the unmount.
 */
#include "support/FullDisk.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/UserDefaults.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* kFiller = ".filler";

// Writes `bytes` chunks to `fd` until the disk refuses; true when it refused
// for want of space.
bool writeUntilFull(int fd, qsizetype chunk)
{
    const QByteArray bytes(chunk, 'f');
    for (;;) {
        const ssize_t n = ::write(fd, bytes.constData(), size_t(bytes.size()));
        // A short write still counts as progress; the refusal shows on a later call that can store
        // nothing.
        if (n > 0)
            continue;
        if (n < 0 && errno == EINTR)
            continue;
        return n < 0 && errno == ENOSPC;
    }
}

} // namespace

FullDisk::FullDisk(qint64 bytes)
{
    if (!m_dir.isValid()) {
        m_unavailable = QStringLiteral("no temporary folder for the small disk");
        return;
    }
    if (::geteuid() != 0) {
        m_unavailable = QStringLiteral("mounting the small tmpfs needs root");
        return;
    }
    const QByteArray where = QFile::encodeName(path());
    if (::mkdir(where.constData(), 0700) != 0) {
        m_unavailable = QStringLiteral("cannot make the mount point: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
    if (::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.constData()) != 0) {
        m_unavailable = QStringLiteral("cannot mount a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        return;
    }
    m_mounted = true;
}

FullDisk::~FullDisk()
{
    // The shared defaults go first, while the home is still on the mounted disk, then the old home
    // returns.
    if (!m_previousHome.isNull()) {
        foundation::UserDefaults::resetStandardUserDefaults();
        foundation::AppHome::setPath(m_previousHome);
    }
    if (m_mounted)
        ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
}

QString FullDisk::makeHome()
{
    // Only the first call saves the old home; a second would otherwise save the folder on this
    // disk and restore that.
    if (m_previousHome.isNull())
        m_previousHome = foundation::AppHome::path();
    foundation::UserDefaults::resetStandardUserDefaults();
    foundation::AppHome::setPath(path(QStringLiteral("home")));
    foundation::AppHome::ensure();
    return foundation::AppHome::path();
}

bool FullDisk::fill(qint64 leave)
{
    if (!m_mounted)
        return false;
    // O_APPEND makes a repeated fill() add to the filler already there.
    const int fd = ::open(QFile::encodeName(path(kFiller)).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // Large writes first, then single bytes for what is left of the last page.
    bool full = writeUntilFull(fd, 64 * 1024) && writeUntilFull(fd, 1);
    // Cutting the filler's end frees the space: a filler of 1000000 bytes with `leave` 4096 is cut
    // to 995904. A filler smaller than `leave` gives false, not a negative length.
    if (full && leave > 0) {
        const off_t size = ::lseek(fd, 0, SEEK_END);
        full = size >= leave && ::ftruncate(fd, size - leave) == 0;
    }
    ::close(fd);
    if (!full)
        return false;
    if (leave > 0)
        return true;
    // A new file cannot hold one byte.
    const QByteArray probe = QFile::encodeName(path(QStringLiteral(".probe")));
    const int test = ::open(probe.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Being unable even to create the file for want of space also counts as full.
    if (test < 0)
        return errno == ENOSPC;
    const bool refused = ::write(test, "x", 1) < 0 && errno == ENOSPC;
    ::close(test);
    ::unlink(probe.constData());
    return refused;
}

void FullDisk::release()
{
    QFile::remove(path(kFiller));
}

} // namespace testsupport
