#include "platform/smb/KNSMB2.h"

#include "platform/smb/SmbClient.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>

namespace {

std::atomic<int> g_timeLimitMs {KNSMB2::defaultTimeLimitMs};

constexpr qint64 kLargestRead = 16 * 1024 * 1024;

// The address taken apart; false (errno EINVAL) without a share and a path.
bool fileTarget(const QUrl& url, smb::Target* target)
{
    if (!smb::makeTarget(url, target) || target->share.isEmpty() || target->path.isEmpty()) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// A fresh SMB2/3 context for the target, with its credentials; null when the
// library is missing.
std::unique_ptr<smb::Context> connectTo(const smb::Target& target)
{
    auto context = smb::Context::create(smb::Generation::SMB2, g_timeLimitMs.load());
    if (context)
        context->setCredentials(smb::Credentials::forTarget(target));
    return context;
}

} // namespace

std::shared_ptr<KNSMB2File> KNSMB2File::fileWithContext(std::unique_ptr<smb::Context> context, smb::FileId fh)
{
    auto file = std::make_shared<KNSMB2File>();
    file->context = std::move(context);
    file->fh = fh;
    return file;
}

KNSMB2File::~KNSMB2File() = default;

int KNSMB2::timeLimitMs() { return g_timeLimitMs.load(); }
void KNSMB2::setTimeLimitMs(int milliseconds) { g_timeLimitMs.store(milliseconds); }

QStringList KNSMB2::componentsFromPath(const QString& path) { return smb::componentsFromPath(path); }

std::shared_ptr<KNSMB2File> KNSMB2::open(const QUrl& url, const smb::Cancel* cancel)
{
    smb::Target target;
    if (!fileTarget(url, &target))
        return nullptr;
    // A listing of the same share may have left its connection: a failure
    // on it, the time limit too (a connection kept across a change of network
    // can go silent), is tried again afresh unless the open was cancelled.
    if (auto kept = smb::Context::takeConnected(target, smb::Credentials::forTarget(target), g_timeLimitMs.load())) {
        if (const smb::FileId fh = kept->open(target, O_RDONLY, 0, cancel))
            return KNSMB2File::fileWithContext(std::move(kept), fh);
        if (errno == ECANCELED)
            return nullptr;
    }
    auto context = connectTo(target);
    if (!context)
        return nullptr;
    const smb::FileId fh = context->open(target, O_RDONLY, 0, cancel);
    if (!fh)
        return nullptr; // the context and its connection go with it
    return KNSMB2File::fileWithContext(std::move(context), fh);
}

qint64 KNSMB2::read(KNSMB2File* file, void* buffer, qint64 size, const smb::Cancel* cancel)
{
    if (!file || size < 0) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> lock(file->mutex);
    if (!file->context) {
        errno = EBADF;
        return -1;
    }
    const ssize_t result = file->context->read(file->fh, buffer, size_t(std::min(size, kLargestRead)), cancel);
    return result < 0 ? -1 : result;
}

qint64 KNSMB2::seek(KNSMB2File* file, qint64 offset, int whence, const smb::Cancel* cancel)
{
    if (!file) {
        errno = EINVAL;
        return -1;
    }
    std::lock_guard<std::mutex> lock(file->mutex);
    if (!file->context) {
        errno = EBADF;
        return -1;
    }
    const off_t result = file->context->lseek(file->fh, off_t(offset), whence, cancel);
    return result < 0 ? -1 : result;
}

void KNSMB2::close(KNSMB2File* file)
{
    if (!file)
        return;
    std::lock_guard<std::mutex> lock(file->mutex);
    if (!file->context)
        return;
    // After a call given up on, the worker may still wait for the server:
    // the connection goes with its worker instead.
    if (!file->context->awaitsAnswer())
        file->context->close(file->fh);
    file->fh = 0;
    file->context.reset();
}

bool KNSMB2::removeFile(const QString& url)
{
    smb::Target target;
    if (!fileTarget(QUrl(url), &target))
        return false;
    auto context = connectTo(target);
    return context && context->unlink(target) == 0;
}

bool KNSMB2::removeFolder(const QString& url)
{
    smb::Target target;
    if (!fileTarget(QUrl(url), &target))
        return false;
    auto context = connectTo(target);
    return context && context->removeTree(target, true);
}
