#pragma once

#include "platform/smb/SmbCancel.h"
#include "platform/smb/SmbClient.h"

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace smb {

// Reads one file ahead of a reader that goes through it to its end, on
// connections of its own: over SMB1 one connection has one read in flight
// at a time (libsmbclient waits for each read's replies before the next),
// while several connections keep the server busy the whole time.
//
// kReaders threads each own a Context (a worker process, with its own
// connection and log-on) on which they open the file read-only; each takes
// the next piece of kPieceSize bytes not yet taken, from `start` on up to
// `end`, and reads it whole. The reader gets the bytes back in the file's
// order, never more than kWindow pieces ahead of the piece it is in.
// The reader never waits for them: where its next bytes have not come yet
// (the threads are still logging on, or are slower than the file's own
// connection), it reads them on the file's own connection, and the threads
// go on kBeyondReader pieces past it. So reading ahead never makes a read
// slower than the file's own connection alone.
// A thread's connection ends after the last piece it reads; the object's
// end cancels what its threads wait for, joins them and so ends the rest.
// Nothing of it is shared with other files or contexts.
class ReadAhead {
public:
    static constexpr int kReaders = 3;
    static constexpr qint64 kPieceSize = 2 * 1024 * 1024;
    static constexpr qint64 kWindow = 2 * kReaders;
    static constexpr qint64 kBeyondReader = 2;

    ReadAhead(Generation generation, int timeoutMs, const Target& target, const Credentials& credentials, off_t start,
              off_t end);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    off_t start() const { return m_start; }

    // What read() returns when it cannot serve the offset: one before what
    // it handed out last, at or past the end it was given, after a piece
    // that ended short (the file ended early: the caller reads on itself and
    // learns what happened) or failed, or when none of its connections is
    // left. The object is then of no further use.
    static constexpr qint64 kUnserved = -2;
    // What read() returns when the bytes at the offset have not come yet:
    // the caller reads them itself, and asks again at its next read.
    static constexpr qint64 kNotYet = -3;

    // Copies up to `size` bytes at `offset` (at or after start(), and not
    // before where the last read ended) into `buffer` when they have come;
    // never waits. The count, kNotYet or kUnserved.
    qint64 read(off_t offset, void* buffer, size_t size);

private:
    struct Piece {
        QByteArray bytes;
        int error = 0;
    };

    void run();
    qint64 pieceSize(qint64 index) const;

    const Generation m_generation;
    const int m_timeoutMs;
    const Target m_target;
    const Credentials m_credentials;
    const off_t m_start;
    const off_t m_end;
    const qint64 m_pieces;

    Cancel m_stop; // cancels the threads' calls when the object ends

    std::mutex m_mutex;
    std::condition_variable m_room; // a piece was taken off, or the end came
    std::map<qint64, Piece> m_done; // pieces read and not yet handed out whole
    qint64 m_nextToTake = 0;        // the index of the next piece a thread may take
    qint64 m_current = 0;           // the index of the piece the reader is in
    int m_running = 0;              // threads that have not ended
    bool m_stopping = false;

    // The reader's side only.
    off_t m_offset;       // where the last read ended
    bool m_finished = false;

    std::vector<std::thread> m_threads;
};

// A file's reads as the read-ahead sees them, kept beside the file by its
// owner. A file read from its start, each read where the last ended, is read
// ahead once it has been read so for a while: kReadBeforeAhead bytes, over
// at least readingBeforeAheadMs() since the first read (an engine that probes
// a file and then seeks elsewhere does so within its first reads, and a file
// read whole within a second is done before the read-ahead's connections
// would have logged on: their start-up would only take time from its own).
// At least kAheadLead + kLeastAhead bytes must be left; the read-ahead starts
// kAheadLead on (rounded up to whole reads, so that none straddles its
// start), and the reads up to there go on on the file's own connection while
// the others log on and open the file. While reads come from the read-ahead
// the library's offset stays behind the program's (`behind`) and is put back
// before the file's own connection is used again.
struct SequentialReads {
    static constexpr qint64 kReadBeforeAhead = 4 * 1024 * 1024;
    static constexpr int kReadingBeforeAheadMs = 1000;
    static constexpr qint64 kAheadLead = 8 * 1024 * 1024;
    static constexpr qint64 kLeastAhead = 16 * 1024 * 1024;

    // kReadingBeforeAheadMs unless set; tests shorten it (for files whose
    // first read comes afterwards).
    static int readingBeforeAheadMs();
    static void setReadingBeforeAheadMs(int milliseconds);

    qint64 offset = 0; // the program's offset
    bool behind = false;
    bool inOrder = true; // every read so far from the start where the last ended (`readEnd`)
    qint64 readEnd = 0;
    std::chrono::steady_clock::time_point aheadAfter; // set by the first read
    bool aheadTried = false;
    std::shared_ptr<ReadAhead> ahead;

    // A read at the offset from the read-ahead: as ReadAhead::read, but
    // kUnserved for kNotYet too: the file's own connection reads then. After
    // ReadAhead's kUnserved the read-ahead is gone.
    qint64 readAhead(void* buffer, size_t size);
    // Puts the library's offset back with `seekTo(offset)` (the offset it
    // reached, -1 with errno set) when reads came from the read-ahead; false when it cannot.
    template <typename SeekTo>
    bool catchUp(SeekTo seekTo)
    {
        if (!behind)
            return true;
        if (seekTo(offset) != offset)
            return false;
        behind = false;
        return true;
    }
    // `count` bytes read on the file's own connection from the offset.
    void readOwn(qint64 count);
    // The reads on the file's own connection have just made the read-ahead
    // due: tried once.
    bool aheadDue();
    // Starts the read-ahead after a read of `count` bytes of a file of `end`
    // bytes when enough of it is left.
    void startAhead(Generation generation, int timeoutMs, const Target& target, const Credentials& credentials,
                    qint64 count, qint64 end);
    // The library's offset moved to `result` by a seek: a read after a seek
    // that moved it comes afresh from the server.
    void seeked(qint64 result);
};

} // namespace smb
