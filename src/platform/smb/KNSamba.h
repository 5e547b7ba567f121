#pragma once

#include <QString>

#include <sys/types.h>

// SMB1 (NT1) access on libsmbclient, every call under the one lock of
// KNSambaContext and on one of its context slots. Addresses are smb
// addresses with optional credentials; the credentials go to the log-on
// only. Results are the library's: descriptors >= 0 or -1 with errno.
class KNSamba {
public:
    static bool removeFile(const QString& url);
    // Removes the folder and its tree in listing order; a sub-folder that
    // cannot be removed stops it. Entries with names that are not plain names
    // and links are never touched, so the folder then stays.
    static bool removeFolder(const QString& url);
};

namespace smb {
class Cancel;
}

// Open files through slot 2. Descriptors are this process's own numbers.
// A file opened read-only and read from its start for a while, each read
// where the last ended, is read ahead from a few MiB on, once it has a few
// tens of MiB left (smb::SequentialReads), on connections of its own
// (smb::ReadAhead), which no read waits for and which end when it has been read
// to its end, at a seek that moves its offset, or at its close; reads return
// the same bytes and failures as without them.
// A file opened without `mayReadAhead` is never read ahead.
// With a cancel token a call returns at once with ECANCELED once the token is
// cancelled (smb::Cancel); the other files on the slot carry on.
int sambaOpen(const char* url, int flags, mode_t mode, const smb::Cancel* cancel = nullptr, bool mayReadAhead = true);
ssize_t sambaRead(int fd, void* buffer, size_t count, const smb::Cancel* cancel = nullptr);
off_t sambaLseek(int fd, off_t offset, int whence, const smb::Cancel* cancel = nullptr);
int sambaClose(int fd);
