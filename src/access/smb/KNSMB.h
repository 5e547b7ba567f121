#pragma once

#include <QHash>
#include <QString>
#include <QUrl>

#include <memory>
#include <atomic>
#include <mutex>

class KNSMB2File;
namespace smb {
class Cancel;
}

// One file open through KNSMB: an SMB1 descriptor, or an SMB2/3 file (which
// then decides, whatever the descriptor holds).
class KNSMBCacheFile {
public:
    static std::shared_ptr<KNSMBCacheFile> fileWithSMB1Handler(int smb1Handler, std::shared_ptr<KNSMB2File> smb2File);

    int smb1Handler = -1;
    std::shared_ptr<KNSMB2File> smb2File;
};

// File access on SMB servers of either protocol generation through small
// integer handles, in the manner of a POSIX file API, and removal of files
// and folders by address. Every call picks SMB2/3 or SMB1 per server (host
// and port, serverKey()): the generation that last served the server, else
// the SMB2 switch (KNSMBSettings); when it fails the other one is tried once,
// and the one that worked is remembered. When both fail the server is
// forgotten. Two servers on one address (an SMB1 NAS and an SMB2/3
// container on another port) are remembered apart. The memory lives in this
// process only.
//
// Addresses are smb addresses ("smb://[user[:password]@]host[:port]/share/path");
// credentials in them go to the log-on only and never into a log line.
// Handles are 1, 2, 3... in the order of successful opens and never reused
// while the process lives; a failed open takes none. Results: -1 for handle
// operations (errno from the failed call), false for removals.
//
// Any thread: the generation memory and the handle table share one lock;
// calls on the network run outside it and block their caller (SMB2/3 files
// in parallel, SMB1 calls one at a time). A call made with a cancel token
// returns at once with ECANCELED once the token is cancelled (smb::Cancel);
// a cancelled open tries no other generation and leaves the generation
// memory as it was.
class KNSMB {
public:
    static KNSMB& shared();
    // Tests: the next shared() starts with an empty memory and no handles.
    static void resetShared();

    // A handle >= 1, or -1. `flags` and `mode` go to SMB1 only (SMB2/3 opens
    // read-only). Without `mayReadAhead` the file is never read ahead on
    // connections of its own: for a reader that reads it in order and keeps
    // its own connection busy anyway.
    int open(const char* address, int flags, quint16 mode, const smb::Cancel* cancel = nullptr,
             bool mayReadAhead = true);
    // Bytes read, 0 at end of file, or -1.
    qint64 read(int handle, void* buffer, quint64 size, const smb::Cancel* cancel = nullptr);
    // The new offset, or -1; whence 0 from the start, 1 from the current
    // offset, 2 from the end (so seek(h, 0, 2) gives the size).
    qint64 seek(int handle, qint64 offset, int whence, const smb::Cancel* cancel = nullptr);
    // Closes an open handle; anything else does nothing.
    void close(int handle);
    bool removeFile(const QString& address);
    // The folder and its whole tree.
    bool removeFolder(const QString& address);

    // The key the generation of an address's server is remembered under:
    // "host:port", the host in lower case and 445 (the SMB port) for an
    // address without one. Null for an address without a host.
    static QString serverKey(const QUrl& address);

    // YES when SMB2/3 is to be tried first for the server (a serverKey()):
    // the remembered generation, else the switch. A null server follows the
    // switch.
    bool isSMB2Host(const QString& server);
    // Remembers the generation that served the server; a null one is ignored.
    void saveHost(const QString& server, bool isSMB2);
    // Forgets one server; a null one is ignored.
    void resetHost(const QString& server);
    // Forgets every server.
    void resetServersCache();
    int getNextFileIndex();

    // Server key to YES for SMB2/3, NO for SMB1.
    QHash<QString, bool> serversCache() const;
    int openFileCount() const;
    // Reads of open files under way on any thread.
    int readsUnderWay() const;

    KNSMB(const KNSMB&) = delete;
    KNSMB& operator=(const KNSMB&) = delete;

private:
    KNSMB() = default;
    std::shared_ptr<KNSMBCacheFile> fileForHandle(int handle) const;
    bool remove(const QString& address, bool folder);

    mutable std::mutex m_mutex;
    std::atomic<int> m_readsUnderWay{0};
    int m_lastFileIndex = 0;
    QHash<QString, bool> m_serversCache;
    QHash<int, std::shared_ptr<KNSMBCacheFile>> m_filesCache;
};
