#include "platform/smb/KNSamba.h"

#include "platform/smb/KNSambaContext.h"
#include "platform/smb/SmbClient.h"
#include "platform/smb/SmbReadAhead.h"

#include <QHash>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <memory>

namespace {

struct OpenFile {
    smb::FileId file = 0;
    quint64 context = 0; // the serial of the context it is open on
    smb::Credentials credentials;
    smb::Target target;
    bool readAhead = false; // opened read-only, and read ahead when read in order
    off_t end = -1; // the size of the file as last learnt; -1 before the first read
    // The program's offset (reads.offset) follows the library's, which moves
    // by reads and seeks only, except while reads come from the read-ahead.
    smb::SequentialReads reads;
};

// Under the KNSambaContext lock.
QHash<int, OpenFile>& openFiles()
{
    static QHash<int, OpenFile> files;
    return files;
}
int g_lastDescriptor = 0;

class Locked {
public:
    Locked() { KNSambaContext::shared().lock(); }
    ~Locked() { KNSambaContext::shared().unlock(); }
};

// The slot's context with the credentials of `target`, or null (errno set).
smb::Context* contextFor(unsigned slot, const smb::Credentials& credentials)
{
    smb::Context* context = KNSambaContext::shared().setContext(slot);
    if (!context) {
        if (!errno)
            errno = ENOSYS;
        return nullptr;
    }
    context->setCredentials(credentials);
    return context;
}

// The file slot's context when the file is open on it, else null (errno
// EIO): a context whose worker died is replaced, and its files with it.
smb::Context* contextOf(const OpenFile& file)
{
    smb::Context* context = contextFor(KNSambaContext::fileSlot, file.credentials);
    if (context && context->serial() != file.context) {
        errno = EIO;
        return nullptr;
    }
    return context;
}

} // namespace

bool KNSamba::removeFile(const QString& url)
{
    smb::Target target;
    if (!smb::makeTarget(QUrl(url), &target))
        return false;
    Locked locked;
    smb::Context* context = contextFor(KNSambaContext::removalSlot, smb::Credentials::forTarget(target));
    return context && context->unlink(target) >= 0;
}

bool KNSamba::removeFolder(const QString& url)
{
    smb::Target target;
    if (!smb::makeTarget(QUrl(url), &target))
        return false;
    Locked locked;
    smb::Context* context = contextFor(KNSambaContext::removalSlot, smb::Credentials::forTarget(target));
    return context && context->removeTree(target, false);
}

int sambaOpen(const char* url, int flags, mode_t mode, const smb::Cancel* cancel, bool mayReadAhead)
{
    smb::Target target;
    if (!url || !smb::makeTarget(QUrl(QString::fromUtf8(url)), &target)) {
        errno = EINVAL;
        return -1;
    }
    Locked locked;
    const smb::Credentials credentials = smb::Credentials::forTarget(target);
    smb::Context* context = contextFor(KNSambaContext::fileSlot, credentials);
    if (!context)
        return -1;
    const smb::FileId file = context->open(target, flags, mode, cancel);
    if (!file)
        return -1;
    const int fd = ++g_lastDescriptor;
    OpenFile opened;
    opened.file = file;
    opened.context = context->serial();
    opened.credentials = credentials;
    opened.target = target;
    opened.readAhead = mayReadAhead && (flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_TRUNC));
    openFiles().insert(fd, opened);
    KNSambaContext::shared().increaseContext(KNSambaContext::fileSlot);
    return fd;
}

// Puts the library's offset back where the program's is after reads from
// the read-ahead; false (errno set) when it cannot.
bool catchUp(smb::Context* context, OpenFile& file, const smb::Cancel* cancel)
{
    return file.reads.catchUp(
        [&](qint64 offset) { return qint64(context->lseek(file.file, off_t(offset), SEEK_SET, cancel)); });
}

ssize_t sambaRead(int fd, void* buffer, size_t count, const smb::Cancel* cancel)
{
    Locked locked;
    const auto it = openFiles().find(fd);
    if (it == openFiles().end()) {
        errno = EBADF;
        return -1;
    }
    smb::Context* context = contextOf(*it);
    if (!context)
        return -1;
    if (const qint64 n = it->reads.readAhead(buffer, count); n != smb::ReadAhead::kUnserved)
        return ssize_t(n);
    if (!catchUp(context, *it, cancel))
        return -1;
    // The library splits a large SMB1 read into several requests in flight at
    // once. Started at the end of the file, such a read leaves replies behind
    // that make the library drop the connection, and with it every other file
    // open on it. So a read never asks past the end as last learnt, and the end
    // is learnt again when a read reaches it (the file may have grown).
    const off_t offset = off_t(it->reads.offset);
    if (offset >= it->end) {
        const off_t end = context->lseek(it->file, 0, SEEK_END, cancel);
        if (end < 0 || context->lseek(it->file, offset, SEEK_SET, cancel) < 0)
            return -1;
        it->end = end;
        if (offset >= end)
            return 0;
    }
    const ssize_t n = context->read(it->file, buffer, std::min<size_t>(count, size_t(it->end - offset)), cancel);
    it->reads.readOwn(n);
    // Read from its start on: it is read to its end, ahead from here on.
    if (n > 0 && it->readAhead && it->reads.aheadDue())
        it->reads.startAhead(smb::Generation::SMB1, KNSambaContext::timeoutForSlot(KNSambaContext::fileSlot),
                             it->target, it->credentials, n, it->end);
    return n;
}

off_t sambaLseek(int fd, off_t offset, int whence, const smb::Cancel* cancel)
{
    Locked locked;
    const auto it = openFiles().find(fd);
    if (it == openFiles().end()) {
        errno = EBADF;
        return -1;
    }
    smb::Context* context = contextOf(*it);
    if (!context || !catchUp(context, *it, cancel))
        return -1;
    const off_t result = context->lseek(it->file, offset, whence, cancel);
    if (result >= 0)
        it->reads.seeked(result);
    return result;
}

int sambaClose(int fd)
{
    Locked locked;
    OpenFile file = openFiles().take(fd);
    file.reads.ahead.reset(); // its connections end first
    if (!file.file) {
        errno = EBADF;
        return -1;
    }
    smb::Context* context = contextOf(file);
    if (!context)
        return -1; // went with its context, which was counted afresh
    const int result = context->close(file.file);
    KNSambaContext::shared().decreaseContext(KNSambaContext::fileSlot);
    return result;
}
