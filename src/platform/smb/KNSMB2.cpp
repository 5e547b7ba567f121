#include "platform/smb/KNSMB2.h"

#include "platform/smb/SmbClient.h"
#include "platform/smb/SmbReadAhead.h"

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

struct KNSMB2File::Reading {
    // Where the file was opened, as its own connection was: read-ahead
    // connections are made the same way. No target: it is not read ahead.
    bool canReadAhead = false;
    smb::Target target;
    smb::Credentials credentials;
    int timeLimitMs = 0;
    qint64 end = -1; // the size as last learnt; -1 before it is needed
    // The program's offset (reads.offset) follows the library's, which moves
    // by reads and seeks only, except while reads come from the read-ahead.
    smb::SequentialReads reads;
    // A read was given up on: the close only drops the connection. The
    // worker may still wait for the server on it, for the read or for the
    // block it reads ahead after the last one answered (see Worker), even
    // when the read was cancelled before it was sent.
    bool gaveUp = false;
};

namespace {

// Puts the library's offset back where the program's is after reads from
// the read-ahead; false (errno set) when it cannot.
bool putOffsetBack(KNSMB2File* file, const smb::Cancel* cancel)
{
    return file->reading->reads.catchUp(
        [&](qint64 offset) { return qint64(file->context->lseek(file->fh, off_t(offset), SEEK_SET, cancel)); });
}

// After a read of `count` bytes on the file's own connection: once read from
// its start far enough, with enough left, the rest is read ahead.
void startReadingAhead(KNSMB2File* file, qint64 count, const smb::Cancel* cancel)
{
    KNSMB2File::Reading& reading = *file->reading;
    if (!reading.canReadAhead || !reading.reads.aheadDue())
        return;
    if (reading.end < reading.reads.offset) {
        // The size, learnt once; the library's offset is put back after.
        const off_t end = file->context->lseek(file->fh, 0, SEEK_END, cancel);
        reading.reads.behind = true; // until put back, by the next call if not now
        if (end < 0)
            return;
        reading.end = end;
        putOffsetBack(file, cancel);
    }
    reading.reads.startAhead(smb::Generation::SMB2, reading.timeLimitMs, reading.target, reading.credentials, count,
                             reading.end);
}

} // namespace

std::shared_ptr<KNSMB2File> KNSMB2File::fileWithContext(std::unique_ptr<smb::Context> context, smb::FileId fh)
{
    auto file = std::make_shared<KNSMB2File>();
    file->context = std::move(context);
    file->fh = fh;
    return file;
}

KNSMB2File::KNSMB2File()
    : reading(std::make_unique<Reading>())
{
}

KNSMB2File::~KNSMB2File() = default;

int KNSMB2::timeLimitMs() { return g_timeLimitMs.load(); }
void KNSMB2::setTimeLimitMs(int milliseconds) { g_timeLimitMs.store(milliseconds); }

QStringList KNSMB2::componentsFromPath(const QString& path) { return smb::componentsFromPath(path); }

std::shared_ptr<KNSMB2File> KNSMB2::open(const QUrl& url, const smb::Cancel* cancel, bool mayReadAhead)
{
    smb::Target target;
    if (!fileTarget(url, &target))
        return nullptr;
    // A listing of the same share may have left its connection: a failure
    // on it, the time limit too (a connection kept across a change of network
    // can go silent), is tried again afresh unless the open was cancelled.
    const int timeLimitMs = g_timeLimitMs.load();
    const auto opened = [&](std::unique_ptr<smb::Context> context, smb::FileId fh) {
        auto file = KNSMB2File::fileWithContext(std::move(context), fh);
        file->reading->canReadAhead = mayReadAhead;
        file->reading->target = target;
        file->reading->credentials = smb::Credentials::forTarget(target);
        file->reading->timeLimitMs = timeLimitMs;
        return file;
    };
    if (auto kept = smb::Context::takeConnected(target, smb::Credentials::forTarget(target), timeLimitMs)) {
        if (const smb::FileId fh = kept->open(target, O_RDONLY, 0, cancel))
            return opened(std::move(kept), fh);
        if (errno == ECANCELED)
            return nullptr;
    }
    auto context = connectTo(target);
    if (!context)
        return nullptr;
    const smb::FileId fh = context->open(target, O_RDONLY, 0, cancel);
    if (!fh)
        return nullptr; // the context and its connection go with it
    return opened(std::move(context), fh);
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
    KNSMB2File::Reading& reading = *file->reading;
    if (const qint64 n = reading.reads.readAhead(buffer, size_t(std::min(size, kLargestRead)));
        n != smb::ReadAhead::kUnserved)
        return n;
    const ssize_t result = putOffsetBack(file, cancel)
        ? file->context->read(file->fh, buffer, size_t(std::min(size, kLargestRead)), cancel)
        : -1;
    if (result < 0) {
        if (errno == ECANCELED)
            reading.gaveUp = true;
        return -1;
    }
    if (result > 0) {
        reading.reads.readOwn(result);
        if (reading.end >= 0 && reading.reads.offset > reading.end)
            reading.end = -1; // the file has grown
        startReadingAhead(file, result, cancel);
    }
    return result;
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
    KNSMB2File::Reading& reading = *file->reading;
    // From the start or the end the library's offset need not be put back.
    if (whence == SEEK_CUR && !putOffsetBack(file, cancel))
        return -1;
    const off_t result = file->context->lseek(file->fh, off_t(offset), whence, cancel);
    if (result < 0)
        return -1;
    reading.reads.seeked(result);
    if (whence == SEEK_END)
        reading.end = result - offset;
    return result;
}

void KNSMB2::close(KNSMB2File* file)
{
    if (!file)
        return;
    std::lock_guard<std::mutex> lock(file->mutex);
    if (!file->context)
        return;
    file->reading->reads.ahead.reset(); // its connections end first
    // After a call given up on, the worker may still wait for the server:
    // the connection goes with its worker instead.
    if (!file->context->awaitsAnswer() && !file->reading->gaveUp)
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
