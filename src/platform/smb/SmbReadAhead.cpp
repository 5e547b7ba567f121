/*
 * Fetches later pieces of a file on background threads and hands them out in order to one
 * sequential reader. SequentialReads keeps the reader's position: readOwn() records reads made on
 * the file's own connection, aheadDue() answers yes at most once, and startAhead() then builds the
 * ReadAhead. Its threads run run(), which takes piece numbers and files the results in m_done
 * under m_mutex, while read() empties that map and advances m_current, which lets the threads go
 * further. A piece that has not come yet leaves the ReadAhead in place, but an unserved read makes
 * SequentialReads drop it.
 */
#include "platform/smb/SmbReadAhead.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace smb {

ReadAhead::ReadAhead(Generation generation, int timeoutMs, const Target& target, const Credentials& credentials,
                     off_t start, off_t end)
    : m_generation(generation)
    , m_timeoutMs(timeoutMs)
    , m_target(target)
    , m_credentials(credentials)
    , m_start(start)
    , m_end(std::max(start, end))
    , m_pieces((m_end - m_start + kPieceSize - 1) / kPieceSize)
    , m_offset(start)
{
    // Set before a thread exists: each one counts itself down as it ends, and read() takes 0 to
    // mean that no more pieces will come.
    m_running = kReaders;
    m_threads.reserve(kReaders);
    for (int i = 0; i < kReaders; ++i)
        m_threads.emplace_back([this] { run(); });
}

ReadAhead::~ReadAhead()
{
    {
        // Under the lock, so that a thread between testing its wait condition and falling asleep
        // cannot miss the notification.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stop.cancel(); // a call waiting on a worker returns at once
    m_room.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
}

qint64 ReadAhead::pieceSize(qint64 index) const
{
    // The last piece may be short: a range of 5 MiB gives pieces of 2, 2 and 1 MiB.
    return std::min<qint64>(kPieceSize, m_end - (m_start + index * kPieceSize));
}

void ReadAhead::run()
{
    // The context, its worker and its connection end with this thread.
    std::unique_ptr<Context> context = Context::create(m_generation, m_timeoutMs);
    FileId file = 0;
    if (context) {
        context->setCredentials(m_credentials);
        file = context->open(m_target, O_RDONLY, 0, &m_stop);
    }
    off_t at = 0; // the library's offset on this connection; -1 when unknown
    while (file) {
        qint64 index = 0;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // With the reader in piece 0, pieces 0 to 5 may be taken; piece 6 waits until
            // m_current is 1.
            m_room.wait(lock, [this] {
                return m_stopping || m_nextToTake >= m_pieces || m_nextToTake < m_current + kWindow;
            });
            if (m_stopping || m_nextToTake >= m_pieces)
                break;
            index = m_nextToTake++;
        }
        const off_t offset = m_start + index * kPieceSize;
        const qint64 size = pieceSize(index);
        Piece piece;
        piece.bytes.resize(size);
        qint64 got = 0;
        // A thread that takes neighbouring pieces needs no seek; one that goes from piece 0 to
        // piece 3 does, as others took those between.
        if (at != offset && context->lseek(file, offset, SEEK_SET, &m_stop) != offset)
            piece.error = errno ? errno : EIO;
        while (!piece.error && got < size) {
            const ssize_t n = context->read(file, piece.bytes.data() + got, size_t(size - got), &m_stop);
            if (n < 0)
                piece.error = errno ? errno : EIO;
            // Zero is the end of the file: the piece stays short without an error, which read()
            // recognises by its size.
            if (n <= 0)
                break;
            got += n;
        }
        at = piece.error ? -1 : offset + got;
        piece.bytes.truncate(got);
        const bool failed = piece.error != 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (index >= m_current) // else the reader has gone past it
                m_done[index] = std::move(piece);
        }
        if (failed)
            break; // the reader stops at this piece: nothing after it is wanted
    }
    // This close() is given no Cancel, so after a cancel it could hold up the destructor's join;
    // the open file then goes with the context.
    if (file && !m_stop.isCancelled() && !context->awaitsAnswer())
        context->close(file);
    // Ended before the lock is taken, so that the reader is not held up by it.
    context.reset();
    std::lock_guard<std::mutex> lock(m_mutex);
    --m_running;
}

qint64 ReadAhead::read(off_t offset, void* buffer, size_t size)
{
    if (m_finished || offset < m_offset || offset >= m_end) {
        m_finished = true;
        return kUnserved;
    }
    if (size == 0)
        return 0;
    const qint64 index = (offset - m_start) / kPieceSize;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (index > m_current) {
        // Pieces before this one are not wanted any more.
        m_done.erase(m_done.begin(), m_done.lower_bound(index));
        m_current = index;
        m_room.notify_all();
    }
    const auto it = m_done.find(index);
    if (it == m_done.end()) {
        // Asked only after the map: pieces that ended threads left behind are still served.
        if (m_running == 0) {
            m_finished = true;
            return kUnserved;
        }
        // The caller reads this piece itself; the threads go on past it.
        m_nextToTake = std::max(m_nextToTake, index + kBeyondReader);
        return kNotYet;
    }
    const Piece& piece = it->second;
    if (piece.error) {
        // Whatever failed on a connection of the read-ahead (its time limit
        // included, which a loaded server can pass on a large piece), the
        // caller reads on its own and learns for itself.
        m_finished = true;
        return kUnserved;
    }
    const qint64 within = offset - (m_start + index * kPieceSize);
    if (within >= piece.bytes.size()) {
        m_finished = true; // the file ended early
        return kUnserved;
    }
    // A read stops at the piece's end: 1 MiB asked with 512 KiB left gives 512 KiB.
    const qint64 n = std::min<qint64>(qint64(size), piece.bytes.size() - within);
    std::memcpy(buffer, piece.bytes.constData() + within, size_t(n));
    m_offset = offset + off_t(n);
    if (within + n == piece.bytes.size()) {
        if (piece.bytes.size() < pieceSize(index))
            m_finished = true; // the file ended early: nothing after it is the file's
        // `piece` refers into this entry, so nothing may use it from here on.
        m_done.erase(it);
        m_current = index + 1;
        m_room.notify_all();
    }
    return n;
}

qint64 SequentialReads::readAhead(void* buffer, size_t size)
{
    if (!ahead || offset < ahead->start())
        return ReadAhead::kUnserved;
    const qint64 n = ahead->read(off_t(offset), buffer, size);
    if (n == ReadAhead::kNotYet)
        return ReadAhead::kUnserved;
    if (n == ReadAhead::kUnserved) {
        ahead.reset(); // its connections end
    } else if (n > 0) {
        offset += n;
        readEnd = offset;
        behind = true;
    }
    return n;
}

namespace {
std::atomic<int> g_readingBeforeAheadMs {SequentialReads::kReadingBeforeAheadMs};
}

int SequentialReads::readingBeforeAheadMs() { return g_readingBeforeAheadMs.load(); }
void SequentialReads::setReadingBeforeAheadMs(int milliseconds) { g_readingBeforeAheadMs.store(milliseconds); }

void SequentialReads::readOwn(qint64 count)
{
    if (count <= 0)
        return;
    // No bytes counted yet means this is the first read, which starts the clock.
    if (readEnd == 0)
        aheadAfter = std::chrono::steady_clock::now() + std::chrono::milliseconds(readingBeforeAheadMs());
    // Once false it stays false; the first read must start at 0, as readEnd does.
    inOrder = inOrder && offset == readEnd;
    offset += count;
    readEnd = offset;
}

bool SequentialReads::aheadDue()
{
    if (aheadTried || !inOrder || readEnd < kReadBeforeAhead || std::chrono::steady_clock::now() < aheadAfter)
        return false;
    aheadTried = true;
    return true;
}

void SequentialReads::startAhead(Generation generation, int timeoutMs, const Target& target,
                                 const Credentials& credentials, qint64 count, qint64 end)
{
    if (count <= 0 || end - offset < kAheadLead + kLeastAhead)
        return;
    // Reads of 3 MiB give a lead of 9 MiB, the first multiple not below 8.
    const qint64 lead = (kAheadLead + count - 1) / count * count;
    ahead = std::make_shared<ReadAhead>(generation, timeoutMs, target, credentials, off_t(offset + lead), off_t(end));
}

void SequentialReads::seeked(qint64 result)
{
    // The seek has set the library's offset itself, so there is nothing left to catch up.
    behind = false;
    if (result != offset)
        ahead.reset();
    offset = result;
}

} // namespace smb
