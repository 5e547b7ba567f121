#include "platform/smb/SmbClient.h"

#include "platform/smb/NetbiosLookup.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QHostAddress>

#include <libsmbclient.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace smb {

namespace {

// The functions of libsmbclient this code calls, looked up once when the
// first context is made, so that the program does not load the library (and
// the many it brings) before SMB is used.
#define SMB_FUNCTIONS(X)                                                                                               \
    X(smbc_new_context)                                                                                                \
    X(smbc_init_context)                                                                                               \
    X(smbc_free_context)                                                                                               \
    X(smbc_setDebug)                                                                                                   \
    X(smbc_setTimeout)                                                                                                 \
    X(smbc_setPort)                                                                                                    \
    X(smbc_setUser)                                                                                                    \
    X(smbc_setConfiguration)                                                                                           \
    X(smbc_setOptionProtocols)                                                                                         \
    X(smbc_setOptionUserData)                                                                                          \
    X(smbc_getOptionUserData)                                                                                          \
    X(smbc_setOptionNoAutoAnonymousLogin)                                                                              \
    X(smbc_setOptionUseKerberos)                                                                                       \
    X(smbc_setOptionUseNTHash)                                                                                         \
    X(smbc_setFunctionAuthDataWithContext)                                                                             \
    X(smbc_setFunctionAddCachedServer)                                                                                 \
    X(smbc_setFunctionGetCachedServer)                                                                                 \
    X(smbc_setFunctionRemoveCachedServer)                                                                              \
    X(smbc_setFunctionPurgeCachedServers)                                                                              \
    X(smbc_getFunctionRemoveUnusedServer)                                                                              \
    X(smbc_getFunctionOpen)                                                                                            \
    X(smbc_getFunctionRead)                                                                                            \
    X(smbc_getFunctionLseek)                                                                                           \
    X(smbc_getFunctionClose)                                                                                           \
    X(smbc_getFunctionUnlink)                                                                                          \
    X(smbc_getFunctionRmdir)                                                                                           \
    X(smbc_getFunctionOpendir)                                                                                         \
    X(smbc_getFunctionClosedir)                                                                                        \
    X(smbc_getFunctionReaddirPlus)                                                                                     \
    X(smbc_getFunctionReaddir)

struct Library {
#define SMB_MEMBER(name) decltype(&::name) name = nullptr;
    SMB_FUNCTIONS(SMB_MEMBER)
#undef SMB_MEMBER
};

// Loaded once; nullptr when libsmbclient is missing or lacks a function.
const Library* library()
{
    static const Library* loaded = [] () -> const Library* {
        void* handle = ::dlopen("libsmbclient.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            qWarning().noquote() << QStringLiteral("[SMB] libsmbclient cannot be loaded: %1").arg(QString::fromLocal8Bit(::dlerror()));
            return nullptr;
        }
        auto* table = new Library;
        bool complete = true;
#define SMB_RESOLVE(name)                                                                                              \
    table->name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name));                                         \
    complete = complete && table->name;
        SMB_FUNCTIONS(SMB_RESOLVE)
#undef SMB_RESOLVE
        if (!complete) {
            qWarning("[SMB] libsmbclient lacks a function this program needs");
            ::dlclose(handle);
            delete table;
            return nullptr;
        }
        // Thread-local state for every context, before the first one exists,
        // where the library still asks for it (Debian's Samba 4.17 has it
        // built in and no longer exports the call).
        using ThreadPosix = void (*)();
        if (auto threadPosix = reinterpret_cast<ThreadPosix>(::dlsym(handle, "smbc_thread_posix")))
            threadPosix();
        return table;
    }();
    return loaded;
}

// Every call into the library: without its thread set-up (which Debian's
// build does not export) its per-call memory stack is shared by all threads,
// so calls on different contexts at once corrupt it.
std::recursive_mutex& libraryMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

// "Set the protocol range, connect": the range is process-wide in Samba.
std::mutex& connectMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Name lookups of the library itself would follow the system's smb.conf
// (broadcasts and WINS). It is only ever handed addresses; this configuration
// keeps it from looking anything up another way should one slip through.
// The configuration is the library's, process-wide, and starts again from
// the system's smb.conf when its last context is freed: loaded for every
// context.
void loadPrivateConfiguration(const Library* lib, SMBCCTX* context)
{
    char path[] = "/tmp/vantroc-smbclient-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0)
        return;
    static const char text[] = "[global]\n  name resolve order = host\n  log level = 0\n";
    const bool written = ::write(fd, text, sizeof text - 1) == ssize_t(sizeof text - 1);
    ::close(fd);
    if (written && lib->smbc_setConfiguration(context, path) != 0)
        qWarning("[SMB] private client configuration not loaded");
    ::unlink(path);
}

void copyField(char* destination, int length, const QByteArray& value)
{
    if (length <= 0)
        return;
    const int n = std::min<int>(length - 1, int(value.size()));
    std::memcpy(destination, value.constData(), size_t(n));
    destination[n] = '\0';
}

// The library's own server cache keys connections by server, share,
// workgroup and user only: it would hand a second server on another port of
// the same address, or a log-on with another password, the connection made
// for the first. This cache also keys by port and password.
struct CachedServer {
    SMBCSRV* server;
    QByteArray name, share, workgroup, user, passwordHash;
    quint16 port;
};

} // namespace

struct ContextState {
    LibraryContext* owner = nullptr;
    QList<CachedServer> cache;
};

namespace {

ContextState* stateOf(SMBCCTX* context)
{
    return static_cast<ContextState*>(library()->smbc_getOptionUserData(context));
}

} // namespace

// ---- addresses ---------------------------------------------------------------------------

QStringList componentsFromPath(const QString& path)
{
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

static QByteArray encodeComponent(const QString& component)
{
    return QUrl::toPercentEncoding(component);
}

QByteArray Target::libraryUrl() const
{
    QByteArray text = "smb://";
    const bool ipv6 = server.contains(QLatin1Char(':'));
    text += ipv6 ? "[" + server.toLatin1() + "]" : server.toLatin1();
    if (!share.isEmpty())
        text += '/' + encodeComponent(share);
    for (const QString& component : componentsFromPath(path))
        text += '/' + encodeComponent(component);
    return text;
}

Target Target::child(const QString& name) const
{
    Target result = *this;
    result.path = path.isEmpty() ? name : path + QLatin1Char('/') + name;
    return result;
}

QString Target::logText() const
{
    QString text = QStringLiteral("smb://") + host;
    if (port)
        text += QStringLiteral(":%1").arg(port);
    if (!share.isEmpty())
        text += QLatin1Char('/') + share;
    if (!path.isEmpty())
        text += QLatin1Char('/') + path;
    return text;
}

static QString resolveServer(const QString& host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal.toString();
    const QString netbios = netbiosLookup(host);
    if (netbios != host)
        return netbios;
    addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.toUtf8().constData(), nullptr, &hints, &found) != 0 || !found)
        return host;
    QString address;
    for (addrinfo* each = found; each; each = each->ai_next) {
        const QHostAddress candidate(each->ai_addr);
        if (address.isEmpty() || candidate.protocol() == QAbstractSocket::IPv4Protocol)
            address = candidate.toString();
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol)
            break;
    }
    ::freeaddrinfo(found);
    return address.isEmpty() ? host : address;
}

bool makeTarget(const QUrl& url, Target* target)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("smb"), Qt::CaseInsensitive) != 0 || url.host().isEmpty())
        return false;
    Target result;
    result.host = url.host();
    result.port = url.port() > 0 && url.port() < 65536 ? quint16(url.port()) : 0;
    const QStringList components = componentsFromPath(url.path(QUrl::FullyDecoded));
    if (!components.isEmpty()) {
        result.share = components.first();
        result.path = components.mid(1).join(QLatin1Char('/'));
    }
    result.user = url.userName(QUrl::FullyDecoded);
    result.password = url.password(QUrl::FullyDecoded);
    result.server = resolveServer(result.host);
    *target = result;
    return true;
}

Credentials Credentials::forTarget(const Target& target)
{
    Credentials credentials;
    credentials.workgroup = "WORKGROUP";
    if (target.user.isEmpty()) {
        credentials.user = "Guest";
        credentials.passwordHash = ntHash(QString());
    } else {
        credentials.user = target.user.toUtf8();
        credentials.passwordHash = ntHash(target.password);
    }
    return credentials;
}

QByteArray ntHash(const QString& password)
{
    QByteArray utf16le;
    utf16le.reserve(password.size() * 2);
    for (const QChar unit : password) {
        utf16le.append(char(unit.unicode() & 0xff));
        utf16le.append(char(unit.unicode() >> 8));
    }
    return QCryptographicHash::hash(utf16le, QCryptographicHash::Md4).toHex();
}

bool isPlainEntryName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// ---- contexts ----------------------------------------------------------------------------

namespace {

void authenticate(SMBCCTX* context, const char*, const char*, char* workgroup, int workgroupLength, char* user,
                  int userLength, char* password, int passwordLength)
{
    const ContextState* state = stateOf(context);
    if (!state || !state->owner)
        return;
    const Credentials& credentials = state->owner->credentials();
    copyField(workgroup, workgroupLength, credentials.workgroup);
    copyField(user, userLength, credentials.user);
    copyField(password, passwordLength, credentials.passwordHash);
}

int addCachedServer(SMBCCTX* context, SMBCSRV* server, const char* name, const char* share, const char* workgroup,
                    const char* user)
{
    ContextState* state = stateOf(context);
    state->cache.append({server, name, share, workgroup, user, state->owner->credentials().passwordHash, state->owner->port()});
    return 0;
}

SMBCSRV* getCachedServer(SMBCCTX* context, const char* name, const char* share, const char* workgroup, const char* user)
{
    const ContextState* state = stateOf(context);
    for (const CachedServer& each : state->cache)
        if (each.name == name && each.share == share && each.workgroup == workgroup && each.user == user
            && each.port == state->owner->port() && each.passwordHash == state->owner->credentials().passwordHash)
            return each.server;
    return nullptr;
}

int removeCachedServer(SMBCCTX* context, SMBCSRV* server)
{
    ContextState* state = stateOf(context);
    for (qsizetype i = 0; i < state->cache.size(); ++i)
        if (state->cache.at(i).server == server) {
            state->cache.removeAt(i);
            return 0;
        }
    return 1;
}

int purgeCachedServers(SMBCCTX* context)
{
    ContextState* state = stateOf(context);
    const auto removeUnused = library()->smbc_getFunctionRemoveUnusedServer(context);
    int couldNotPurgeAll = 0;
    const QList<CachedServer> servers = state->cache;
    for (const CachedServer& each : servers)
        if (removeUnused(context, each.server))
            couldNotPurgeAll = 1;
    return couldNotPurgeAll;
}

} // namespace

std::unique_ptr<LibraryContext> LibraryContext::create(Generation generation, int timeoutMs)
{
    const Library* lib = library();
    if (!lib) {
        errno = ENOSYS;
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(connectMutex()); // initialisation touches process-wide state
    std::lock_guard<std::recursive_mutex> calls(libraryMutex());
    SMBCCTX* context = lib->smbc_new_context();
    if (!context) {
        errno = ENOMEM;
        return nullptr;
    }
    lib->smbc_setDebug(context, 0);
    lib->smbc_setUser(context, "Guest"); // never the local login name
    lib->smbc_setOptionUseKerberos(context, false);
    lib->smbc_setOptionUseNTHash(context, true);
    lib->smbc_setOptionNoAutoAnonymousLogin(context, true);
    lib->smbc_setFunctionAuthDataWithContext(context, authenticate);
    lib->smbc_setFunctionAddCachedServer(context, addCachedServer);
    lib->smbc_setFunctionGetCachedServer(context, getCachedServer);
    lib->smbc_setFunctionRemoveCachedServer(context, removeCachedServer);
    lib->smbc_setFunctionPurgeCachedServers(context, purgeCachedServers);
    std::unique_ptr<LibraryContext> result(new LibraryContext(generation, context, timeoutMs));
    lib->smbc_setOptionUserData(context, result->m_state.get());
    if (!lib->smbc_init_context(context)) {
        const int error = errno;
        lib->smbc_free_context(context, 1);
        result->m_context = nullptr;
        errno = error ? error : EINVAL;
        return nullptr;
    }
    lib->smbc_setDebug(context, 0);
    lib->smbc_setTimeout(context, timeoutMs);
    loadPrivateConfiguration(lib, context);
    return result;
}

LibraryContext::LibraryContext(Generation generation, _SMBCCTX* context, int timeoutMs)
    : m_generation(generation)
    , m_context(context)
    , m_state(std::make_unique<ContextState>())
    , m_timeoutMs(timeoutMs)
{
    m_state->owner = this;
}

LibraryContext::~LibraryContext()
{
    std::lock_guard<std::recursive_mutex> calls(libraryMutex());
    if (m_context)
        library()->smbc_free_context(m_context, 1);
}

void LibraryContext::setCredentials(const Credentials& credentials) { m_credentials = credentials; }

void LibraryContext::setTimeout(int timeoutMs)
{
    m_timeoutMs = timeoutMs;
    library()->smbc_setTimeout(m_context, timeoutMs);
}

void LibraryContext::useTarget(const Target& target)
{
    m_port = target.port;
    m_server = target.server.toUtf8();
    library()->smbc_setPort(m_context, target.port);
}

void LibraryContext::dropCachedConnections()
{
    const auto removeUnused = library()->smbc_getFunctionRemoveUnusedServer(m_context);
    const QList<CachedServer> servers = m_state->cache;
    for (const CachedServer& each : servers) {
        if ((each.name != m_server && each.name != "[" + m_server + "]") || each.port != m_port)
            continue;
        // One with a file open stays until that file closes, but no new
        // call is made on it.
        if (removeUnused(m_context, each.server) != 0)
            removeCachedServer(m_context, each.server);
    }
}

// What the library makes of a connection the server closed or reset.
static bool droppedConnection(int error)
{
    return error == ECONNABORTED || error == ECONNRESET || error == EPIPE || error == ENOTCONN;
}

// A failure that took the whole time limit is a time-out, whatever the
// library made of it.
static bool failed(const void* result) { return result == nullptr; }
static bool failed(long long result) { return result < 0; }

template <typename Call>
auto LibraryContext::timed(Call call)
{
    std::lock_guard<std::recursive_mutex> calls(libraryMutex());
    const auto start = std::chrono::steady_clock::now();
    errno = 0;
    auto result = call();
    const int error = errno;
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (failed(result)) {
        errno = elapsed.count() >= m_timeoutMs * 9 / 10 ? ETIMEDOUT : (error ? error : EIO);
    }
    return result;
}

template <typename Call>
auto LibraryContext::connecting(Call call)
{
    std::lock_guard<std::mutex> lock(connectMutex());
    std::lock_guard<std::recursive_mutex> calls(libraryMutex());
    const char* protocol = m_generation == Generation::SMB1 ? "NT1" : nullptr;
    if (m_generation == Generation::SMB1)
        library()->smbc_setOptionProtocols(m_context, protocol, protocol);
    else
        library()->smbc_setOptionProtocols(m_context, "SMB2_02", "SMB3");
    const auto start = std::chrono::steady_clock::now();
    auto result = timed(call);
    // The library checks a cached connection only once per time limit, so a
    // server that restarted or went away within it fails the call on the
    // connection it dropped: the call is made once more on a new one (the
    // library may have let the dropped one go itself), which works or fails
    // for the true reason. Only a failure that came at once is tried again,
    // so that both calls together stay within what the program allows one.
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (failed(result) && droppedConnection(errno) && elapsed < std::chrono::milliseconds(m_timeoutMs / 10)) {
        dropCachedConnections();
        result = timed(call);
    }
    return result;
}

SMBCFILE* LibraryContext::open(const Target& target, int flags, mode_t mode)
{
    useTarget(target);
    const QByteArray url = target.libraryUrl();
    const auto fn = library()->smbc_getFunctionOpen(m_context);
    return connecting([&] { return fn(m_context, url.constData(), flags, mode); });
}

ssize_t LibraryContext::read(SMBCFILE* file, void* buffer, size_t size)
{
    const auto fn = library()->smbc_getFunctionRead(m_context);
    return timed([&] { return fn(m_context, file, buffer, size); });
}

off_t LibraryContext::lseek(SMBCFILE* file, off_t offset, int whence)
{
    const auto fn = library()->smbc_getFunctionLseek(m_context);
    return timed([&] { return fn(m_context, file, offset, whence); });
}

int LibraryContext::close(SMBCFILE* file)
{
    const auto fn = library()->smbc_getFunctionClose(m_context);
    return timed([&] { return fn(m_context, file); });
}

int LibraryContext::unlink(const Target& target)
{
    useTarget(target);
    const QByteArray url = target.libraryUrl();
    const auto fn = library()->smbc_getFunctionUnlink(m_context);
    return connecting([&] { return fn(m_context, url.constData()); });
}

int LibraryContext::rmdir(const Target& target)
{
    useTarget(target);
    const QByteArray url = target.libraryUrl();
    const auto fn = library()->smbc_getFunctionRmdir(m_context);
    return connecting([&] { return fn(m_context, url.constData()); });
}

bool LibraryContext::list(const Target& target, QList<Entry>* entries)
{
    useTarget(target);
    const Library* lib = library();
    const QByteArray url = target.libraryUrl();
    const auto opendir = lib->smbc_getFunctionOpendir(m_context);
    SMBCFILE* folder = connecting([&] { return opendir(m_context, url.constData()); });
    if (!folder)
        return false;
    std::lock_guard<std::recursive_mutex> calls(libraryMutex());
    if (target.share.isEmpty()) {
        // A host's shares come as plain entries only (no attributes).
        const auto readdir = lib->smbc_getFunctionReaddir(m_context);
        while (const smbc_dirent* dirent = readdir(m_context, folder)) {
            if (dirent->smbc_type == SMBC_FILE_SHARE && dirent->name[0])
                entries->append(Entry{QString::fromUtf8(static_cast<const char*>(dirent->name)), true, false});
        }
        lib->smbc_getFunctionClosedir(m_context)(m_context, folder);
        return true;
    }
    const auto readdirplus = lib->smbc_getFunctionReaddirPlus(m_context);
    // Entries come one at a time as the library holds them: there is no
    // caller's buffer that a long name could overflow.
    errno = 0;
    while (const libsmb_file_info* info = readdirplus(m_context, folder)) {
        if (!info->name)
            continue;
        const QString name = QString::fromUtf8(info->name);
        if (name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        Entry entry;
        entry.name = name;
        entry.isFolder = info->attrs & 0x10;       // FILE_ATTRIBUTE_DIRECTORY
        entry.isLink = info->attrs & 0x400;        // FILE_ATTRIBUTE_REPARSE_POINT
        entries->append(entry);
    }
    lib->smbc_getFunctionClosedir(m_context)(m_context, folder);
    return true;
}

bool LibraryContext::removeTree(const Target& target, bool foldersFirst)
{
    QList<Entry> entries;
    if (!list(target, &entries))
        return false;
    if (foldersFirst)
        std::stable_partition(entries.begin(), entries.end(), [](const Entry& entry) { return entry.isFolder; });
    for (const Entry& entry : entries) {
        if (!isPlainEntryName(entry.name)) {
            // A name that would address something else than this entry.
            qWarning().noquote() << QStringLiteral("[SMB] not removing an entry with an unusable name in %1").arg(target.logText());
            continue;
        }
        if (entry.isLink) {
            // Whatever a link or junction points to may lie outside this
            // folder: it is left alone, and so the folder stays.
            qWarning().noquote() << QStringLiteral("[SMB] not removing a link in %1").arg(target.logText());
            continue;
        }
        const Target child = target.child(entry.name);
        if (entry.isFolder) {
            if (!removeTree(child, foldersFirst))
                return false;
        } else {
            unlink(child);
        }
    }
    return rmdir(target) == 0;
}

} // namespace smb
