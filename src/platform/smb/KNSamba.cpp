#include "platform/smb/KNSamba.h"

#include "platform/smb/KNSambaContext.h"
#include "platform/smb/SmbClient.h"

#include <QHash>
#include <QUrl>

#include <cerrno>

namespace {

struct OpenFile {
    _SMBCFILE* file = nullptr;
    smb::Credentials credentials;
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

int sambaOpen(const char* url, int flags, mode_t mode)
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
    _SMBCFILE* file = context->open(target, flags, mode);
    if (!file)
        return -1;
    const int fd = ++g_lastDescriptor;
    openFiles().insert(fd, {file, credentials});
    KNSambaContext::shared().increaseContext(KNSambaContext::fileSlot);
    return fd;
}

ssize_t sambaRead(int fd, void* buffer, size_t count)
{
    Locked locked;
    const auto it = openFiles().constFind(fd);
    if (it == openFiles().constEnd()) {
        errno = EBADF;
        return -1;
    }
    smb::Context* context = contextFor(KNSambaContext::fileSlot, it->credentials);
    return context ? context->read(it->file, buffer, count) : -1;
}

off_t sambaLseek(int fd, off_t offset, int whence)
{
    Locked locked;
    const auto it = openFiles().constFind(fd);
    if (it == openFiles().constEnd()) {
        errno = EBADF;
        return -1;
    }
    smb::Context* context = contextFor(KNSambaContext::fileSlot, it->credentials);
    return context ? context->lseek(it->file, offset, whence) : -1;
}

int sambaClose(int fd)
{
    Locked locked;
    const OpenFile file = openFiles().take(fd);
    if (!file.file) {
        errno = EBADF;
        return -1;
    }
    smb::Context* context = contextFor(KNSambaContext::fileSlot, file.credentials);
    const int result = context ? context->close(file.file) : -1;
    KNSambaContext::shared().decreaseContext(KNSambaContext::fileSlot);
    return result;
}
