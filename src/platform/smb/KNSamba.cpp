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

// A file read from its start to its end is read ahead on connections of its
// own (smb::ReadAhead) once the reads have gone on from its start this far,
// and when this much is left after where the read-ahead starts; it starts
// this far after the read that started it (the reads up to there go on on
// the file's own connection while the others log on and open the file).
constexpr int kReadsBeforeReadingAhead = 2;
constexpr off_t kReadAheadLead = 8 * 1024 * 1024;
constexpr off_t kLeastReadAhead = 16 * 1024 * 1024;

struct OpenFile {
    smb::FileId file = 0;
    quint64 context = 0; // the serial of the context it is open on
    smb::Credentials credentials;
    smb::Target target;
    bool readOnly = false;
    off_t end = -1; // the size of the file as last learnt; -1 before the first read
    // The program's offset. It follows the library's, which moves by reads and
    // seeks only, except while reads come from the read-ahead (`behind`).
    off_t offset = 0;
    bool behind = false;
    // Reads so far, the first at the start of the file and each where the
    // last ended (`readEnd`); -1 once one was not.
    int readsFromStart = 0;
    off_t readEnd = 0;
    bool readAheadTried = false;
    std::shared_ptr<smb::ReadAhead> ahead;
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

int sambaOpen(const char* url, int flags, mode_t mode, const smb::Cancel* cancel)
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
    opened.readOnly = (flags & O_ACCMODE) == O_RDONLY && !(flags & (O_CREAT | O_TRUNC));
    openFiles().insert(fd, opened);
    KNSambaContext::shared().increaseContext(KNSambaContext::fileSlot);
    return fd;
}

// Puts the library's offset back where the program's is after reads from
// the read-ahead; false (errno set) when it cannot.
bool catchUp(smb::Context* context, OpenFile& file, const smb::Cancel* cancel)
{
    if (!file.behind)
        return true;
    if (context->lseek(file.file, file.offset, SEEK_SET, cancel) != file.offset)
        return false;
    file.behind = false;
    return true;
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
    if (it->ahead && it->offset >= it->ahead->start()) {
        const qint64 n = it->ahead->read(it->offset, buffer, count, cancel);
        if (n != smb::ReadAhead::kUnserved) {
            if (n > 0) {
                it->offset += off_t(n);
                it->readEnd = it->offset;
                it->behind = true;
            }
            return ssize_t(n);
        }
        it->ahead.reset(); // its connections end; this one reads on from here
    }
    if (!catchUp(context, *it, cancel))
        return -1;
    // The library splits a large SMB1 read into several requests in flight at
    // once. Started at the end of the file, such a read leaves replies behind
    // that make the library drop the connection, and with it every other file
    // open on it. So a read never asks past the end as last learnt, and the end
    // is learnt again when a read reaches it (the file may have grown).
    const off_t offset = it->offset;
    if (offset >= it->end) {
        const off_t end = context->lseek(it->file, 0, SEEK_END, cancel);
        if (end < 0 || context->lseek(it->file, offset, SEEK_SET, cancel) < 0)
            return -1;
        it->end = end;
        if (offset >= end)
            return 0;
    }
    const ssize_t n = context->read(it->file, buffer, std::min<size_t>(count, size_t(it->end - offset)), cancel);
    if (n > 0) {
        if (it->readsFromStart >= 0)
            it->readsFromStart = offset == it->readEnd ? it->readsFromStart + 1 : -1;
        it->offset += n;
        it->readEnd = it->offset;
    }
    if (n > 0 && it->readOnly && !it->readAheadTried && it->readsFromStart >= kReadsBeforeReadingAhead
        && it->end - it->offset >= kReadAheadLead + kLeastReadAhead) {
        // Read from its start on: it is read to its end, ahead from here on.
        // The first read-ahead starts where a run of reads of this size
        // reaches after the lead, so that none straddles its start.
        it->readAheadTried = true;
        const off_t lead = (kReadAheadLead + n - 1) / n * n;
        it->ahead = std::make_shared<smb::ReadAhead>(smb::Generation::SMB1,
                                                     KNSambaContext::timeoutForSlot(KNSambaContext::fileSlot),
                                                     it->target, it->credentials, it->offset + lead, it->end);
    }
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
    if (result >= 0 && result != it->offset)
        it->ahead.reset(); // a read after a seek comes afresh from the server
    if (result >= 0)
        it->offset = result;
    return result;
}

int sambaClose(int fd)
{
    Locked locked;
    OpenFile file = openFiles().take(fd);
    file.ahead.reset(); // its connections end first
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
