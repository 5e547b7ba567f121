#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>

namespace smb {
class Cancel;
class Context;
using FileId = qint64;
}

// One file open through SMB2/3, with the connection that serves it alone.
// Used by one thread at a time (its own lock serialises the rest); after
// KNSMB2::close every call on it fails.
class KNSMB2File {
public:
    static std::shared_ptr<KNSMB2File> fileWithContext(std::unique_ptr<smb::Context> context, smb::FileId fh);
    KNSMB2File();
    ~KNSMB2File();

    std::unique_ptr<smb::Context> context; // null once closed
    smb::FileId fh = 0;
    std::mutex mutex;

    // Where it is read from and how it has been read so far (KNSMB2.cpp).
    struct Reading;
    std::unique_ptr<Reading> reading;
};

// Blocking SMB2/3 file operations (SMB2_02 up to SMB3) on libsmbclient.
// Every open file and every removal has a connection of its own, made for it
// (or left by a listing of the same share, see Context::takeConnected)
// and shut down when it is done, in a worker process of its own (smb::Context):
// files on different threads proceed in parallel, and a silent server holds
// only the calls on its own files. Connecting and every request have a time
// limit (timeLimitMs);
// a call that runs out of it fails with errno ETIMEDOUT. Failures are
// reported by results only (nullptr, false, -1) with errno set; nothing is
// retried. A call made with a cancel token returns at once with ECANCELED
// once the token is cancelled (smb::Cancel); a file whose call was given up
// on is then only closed, which drops its connection without waiting for the
// server. Class operations only; any thread.
class KNSMB2 {
public:
    // Opens a file read-only. The address needs a share and a path in it
    // (at least two path components); otherwise nothing is sent. Without a
    // user in the address the log-on is anonymous (a guest share takes it).
    // Without `mayReadAhead` it is never read ahead (see read()).
    static std::shared_ptr<KNSMB2File> open(const QUrl& url, const smb::Cancel* cancel = nullptr,
                                            bool mayReadAhead = true);
    // Bytes read (0 at end of file) or -1. `size` is asked of the server in
    // one request (up to 16 MiB). A file read from its start for a while,
    // each read where the last ended, is read ahead from a few MiB on, once
    // it has a few tens of MiB left (smb::SequentialReads), on connections of
    // its own (smb::ReadAhead, with the file's log-on and time limit), which
    // no read waits for and which end when it has been read to its end, at
    // a seek that moves its offset, or at its close; reads return the same
    // bytes and failures as without them (a read may then return fewer bytes
    // than asked for before the end of the file).
    static qint64 read(KNSMB2File* file, void* buffer, qint64 size, const smb::Cancel* cancel = nullptr);
    // The new offset, or -1. Never reads.
    static qint64 seek(KNSMB2File* file, qint64 offset, int whence, const smb::Cancel* cancel = nullptr);
    // Closes the file and its connection.
    static void close(KNSMB2File* file);

    static bool removeFile(const QString& url);
    // Removes the folder and its whole tree: sub-folders first, each
    // recursively (the first that cannot be removed stops the removal), then
    // the files. Entries with names that are not plain names ("/", "\\",
    // NUL, "." or "..") and links are never touched, so the folder then stays.
    static bool removeFolder(const QString& url);

    static QStringList componentsFromPath(const QString& path);

    // The time limit on connecting and on every request (30 s).
    static int timeLimitMs();
    // Tests shorten it; applies to connections made afterwards.
    static void setTimeLimitMs(int milliseconds);
    static constexpr int defaultTimeLimitMs = 30000;
};
