#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <mutex>
#include <sys/types.h>

struct _SMBCCTX;
struct _SMBCFILE;

namespace smb {

class Cancel;
struct ContextState;

// One smb address taken apart for libsmbclient: the server as an address
// (never a name the library would look up itself), the port, the share and the
// path inside it, and the credentials, which go to the context's
// authentication callback and never into an address the library sees.
struct Target {
    QString host;     // as the address's host part reads
    QString server;   // resolved: dotted IPv4 (or IPv6 literal)
    quint16 port = 0; // 0: the library's default (445, then 139)
    QString share;
    QString path;     // inside the share, components joined by "/", no leading slash
    QString user;     // empty: none given
    QString password; // null: none given

    // smb://server/share/path with every component percent-encoded, as the
    // library decodes it; no user information.
    QByteArray libraryUrl() const;
    // The same with `child` (a name from a listing) appended to the path.
    Target child(const QString& name) const;
    // smb://host[:port]/share/path for logs: never user information.
    QString logText() const;
};

// The non-empty components of a path split at "/".
QStringList componentsFromPath(const QString& path);

// Takes an smb address apart and resolves its host (NetBIOS name query, then
// getaddrinfo). False when it does not parse as an smb address with a host.
// The share and path may be empty.
bool makeTarget(const QUrl& url, Target* target);

enum class Generation { SMB2, SMB1 };

// Credentials the authentication callback hands to the library. A context's
// callback reads the Credentials its owner points it at. The password goes
// to the library as its NT hash only (contexts are told so): libsmbclient
// refuses to log a named user on with an empty password in the clear, which
// a guest log-on needs, while the hash of the empty password is accepted.
struct Credentials {
    QByteArray user;         // "Guest" when the address has none
    QByteArray passwordHash; // NT hash in hex of the password; of "" for guests
    QByteArray workgroup;    // "WORKGROUP"
    static Credentials forTarget(const Target& target);
};

// The NT hash (MD4 of the UTF-16LE text) of a password, in lower-case hex.
QByteArray ntHash(const QString& password);

// One entry of a folder listing, or one file share of a host.
struct ListEntry {
    QString name;
    bool isFolder = false;
    bool isLink = false; // a reparse point (symbolic link, junction, mount point)
};

// A file open through a Context: a number of the context's own, 0 for none.
using FileId = qint64;

// One connection's worth of SMB: a libsmbclient context of one generation
// (SMB2_02..SMB3, or NT1 only) that lives in a worker process of its own
// ("vantroc-smb-worker", found beside the program), started for it and ended
// with it (a listing's may be handed on, see takeConnected). An SMB2/3
// worker whose context ended with no file open and no request timed out
// serves the next context instead, as the spare: it drops the library's
// context with its connections and log-ons and makes a fresh one, so the
// next file opens without a process start or the library's first-use work.
// libsmbclient
// keeps process-wide state that threads must not share (its per-call memory
// stack and the protocol range read when a connection negotiates), and
// Debian's build exports no thread set-up; in a process per context,
// contexts run in parallel and a silent server holds only the calls on its
// own context. The worker applies the time limit to connecting and to
// every request; a worker that stops answering for well beyond it is killed,
// and one that dies fails the call with errno EIO and every later call.
// Reading a file sequentially, the worker reads the next block ahead while
// the program copies the last one out (see Worker in SmbWorker.cpp); reads
// return the same bytes as without it.
// Without the worker or libsmbclient no context can be made (errno ENOSYS).
// A context is used by one thread at a time (its owner locks).
// The worker program a context starts: the one beside the running program,
// else the build folder's; empty when there is none.
QString workerProgram();

class Context {
public:
    // An SMB2/3 context is the spare one when there is one; the next spare
    // starts when a context ends, or at once with `nextSpareAtOnce` (a
    // folder listing: the file opened from it next finds one ready).
    static std::unique_ptr<Context> create(Generation generation, int timeoutMs, bool nextSpareAtOnce = false);
    // The SMB2/3 context a listing of the same share with the same log-on
    // left behind, still connected, or null. A listing's context is kept so
    // for a while when it ends (one at a time), so that the file opened from
    // the listing next skips connecting and logging on; an open that fails
    // on it is to be tried again on a fresh context (the server may have
    // dropped the connection meanwhile).
    static std::unique_ptr<Context> takeConnected(const Target& target, const Credentials& credentials, int timeoutMs);
    ~Context(); // ends the worker, which shuts its connections down, or hands it on
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    Generation generation() const { return m_generation; }
    // False once its worker has ended (then every call fails with EIO).
    bool isAlive() const;
    // Unique in the process, never reused.
    quint64 serial() const { return m_serial; }
    // Sent with every call that may connect.
    void setCredentials(const Credentials& credentials) { m_credentials = credentials; }
    const Credentials& credentials() const { return m_credentials; }
    void setTimeout(int timeoutMs) { m_timeoutMs = timeoutMs; }

    // As LibraryContext's: the library's results with its errno, or
    // ETIMEDOUT when the time limit passed. A read asks for at most 16 MiB.
    // With a cancel token, a call returns at once with ECANCELED when the
    // token is cancelled (see Cancel), and every call does once the
    // application's quit has begun (foundation::Quitting): the worker
    // finishes the request in its own time, and the next call reads and
    // drops that answer first.
    FileId open(const Target& target, int flags, mode_t mode, const Cancel* cancel = nullptr);
    ssize_t read(FileId file, void* buffer, size_t size, const Cancel* cancel = nullptr);
    off_t lseek(FileId file, off_t offset, int whence, const Cancel* cancel = nullptr);
    int close(FileId file);
    // A call was given up on (or, on a worker handed on, its reset sent) and
    // its answer has not been read yet.
    bool awaitsAnswer() const { return m_unanswered > 0; }
    int unlink(const Target& target);
    int rmdir(const Target& target);
    bool removeTree(const Target& target, bool foldersFirst);
    using Entry = ListEntry;
    // As LibraryContext's list; with a cancel token as open's.
    bool list(const Target& target, QList<Entry>* entries, const Cancel* cancel = nullptr);

private:
    Context(Generation generation, int timeoutMs);
    bool start();
    // Sends one request and waits for its answer (at most `limitMs`, or
    // without limit when negative); the answer's result, errno set, and
    // where a read's bytes start in the shared buffer.
    qint64 call(const QByteArray& request, int limitMs, quint32* position = nullptr, QByteArray* rest = nullptr,
                const Cancel* cancel = nullptr);
    QByteArray connectingRequest(quint8 operation, const Target& target) const;
    void end();
    // Starts the spare SMB2/3 context aside unless there is one.
    static void startSpare(int timeoutMs);
    // Hands this context's worker to a context kept connected; false when it
    // is not worth keeping.
    bool keepConnected();
    // Hands this context's worker, told to drop its connections and start
    // afresh, to the spare SMB2/3 context; false when it is not to be reused
    // (a file left open, a request that timed out, many contexts served).
    bool recycle();
    // A new context with this one's worker (its process, socket and shared
    // buffer, and the count of contexts it served); this one is left without.
    std::unique_ptr<Context> takeWorker();

    Generation m_generation;
    int m_timeoutMs;
    quint64 m_serial;
    Credentials m_credentials;
    pid_t m_pid = -1;
    int m_socket = -1;
    void* m_shared = nullptr; // the worker writes read bytes here, in two slots
    int m_unanswered = 0;     // calls given up on whose answers are still to come
    int m_openFiles = 0;      // opened and not yet closed
    bool m_timedOut = false;  // a request on it reached the time limit
    int m_contextsServed = 0; // by its worker before this one
    QByteArray m_connection;  // server, share and log-on a listing succeeded on; empty: none
};

// Serves one Context over the socket on descriptor 3, with the shared read
// buffer on descriptor 4, until the socket closes: the worker's main.
int runWorker(int argc, char** argv);

// A libsmbclient context in this process, used in the worker process only
// (see Context): one generation (SMB2_02..SMB3, or NT1 only), a time limit on
// connecting and on every request, debug level 0, automatic anonymous log-on
// off, passwords taken as NT hashes, and an authentication callback that reads
// `credentials()`. libsmbclient is loaded on first use; without it no context
// can be made and every call fails with errno ENOSYS.
//
// Samba's protocol range is process-wide and read when a connection
// negotiates: every call that may connect goes through `connecting()`, which
// holds one process-wide lock around "set the range, call". Other requests run
// outside it. A context is used by one thread at a time (its owner locks).
class LibraryContext {
public:
    static std::unique_ptr<LibraryContext> create(Generation generation, int timeoutMs);
    ~LibraryContext(); // shuts its connections down
    LibraryContext(const LibraryContext&) = delete;
    LibraryContext& operator=(const LibraryContext&) = delete;

    Generation generation() const { return m_generation; }
    void setCredentials(const Credentials& credentials);
    const Credentials& credentials() const { return m_credentials; }
    quint16 port() const { return m_port; }
    void setTimeout(int timeoutMs);
    int timeout() const { return m_timeoutMs; }

    // Each returns what the library returns; on failure errno is the
    // library's, or ETIMEDOUT when the time limit passed.
    _SMBCFILE* open(const Target& target, int flags, mode_t mode);
    ssize_t read(_SMBCFILE* file, void* buffer, size_t size);
    off_t lseek(_SMBCFILE* file, off_t offset, int whence);
    int close(_SMBCFILE* file);
    int unlink(const Target& target);
    int rmdir(const Target& target);

    using Entry = ListEntry;
    // Every entry of a folder but "." and "..", or the file shares of a host
    // (a target without a share); false when it cannot be listed.
    bool list(const Target& target, QList<Entry>* entries);

    // Removes a folder and everything in it, never following a link out of
    // it and refusing entries whose names are not plain names. With
    // `foldersFirst`, sub-folders go before the files beside them; otherwise
    // entries go in listing order. The first sub-folder that cannot be
    // removed stops the walk; a file that cannot be removed does not, but the
    // folder then stays. True when the folder is gone.
    bool removeTree(const Target& target, bool foldersFirst);

private:
    LibraryContext(Generation generation, _SMBCCTX* context, int timeoutMs);
    template <typename Call>
    auto connecting(Call call);
    template <typename Call>
    auto timed(Call call);

    void useTarget(const Target& target);
    // Drops the cached connections to the last target's server; one with a
    // file still open only leaves the cache (it ends with its last file).
    void dropCachedConnections();

    Generation m_generation;
    _SMBCCTX* m_context;
    std::unique_ptr<ContextState> m_state;
    int m_timeoutMs;
    Credentials m_credentials;
    quint16 m_port = 0;
    QByteArray m_server; // of the last target used, as the library names it
};

// True when a name from a listing is one the removal may append to a path.
bool isPlainEntryName(const QString& name);

} // namespace smb
