/*
 * Routes file calls on SMB servers to KNSMB2 or to the samba functions and remembers which of the
 * two worked. open() and remove() ask isSMB2Host() which to try first, fall back to the other, and
 * record the outcome with saveHost() or resetHost(). A successful open is filed in m_filesCache
 * under a new handle; read(), seek() and close() look that handle up and stay with the generation
 * that opened it. m_mutex guards the tables and the handle counter and is released before any
 * network call.
 */
#include "access/smb/KNSMB.h"

#include "access/KNManualServerLogins.h"
#include "access/smb/KNSMBSettings.h"
#include "platform/smb/KNSamba.h"
#include "platform/smb/KNSMB2.h"
#include "platform/smb/SmbCancel.h"

#include <QDebug>
#include <QScopeGuard>
#include <QUrl>

#include <cerrno>
#include <cstring>

namespace {

// Guards the making and deleting of the shared instance, not its use: shared() returns a reference
// that outlives the lock, so no thread may still hold one when resetShared() runs.
std::mutex g_sharedMutex;

KNSMB*& sharedInstance()
{
    // A bare pointer, so the instance is not destroyed at process exit; only resetShared() deletes
    // it.
    static KNSMB* instance = nullptr;
    return instance;
}

// The port of an address that names none.
constexpr int kDefaultSmbPort = 445;

// The server key of an address, or a null string when it does not parse.
QString serverOf(const QString& address)
{
    // Strict parsing rejects a malformed address instead of repairing it. The null key that
    // results makes isSMB2Host() follow the switch, and saveHost() and resetHost() ignore it.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() ? KNSMB::serverKey(url) : QString();
}

void log(const QString& text) { qDebug().noquote() << text; }

// When both generations fail to open, the errno worth keeping is the one of
// the generation the server answered in (a refused log-on, a missing share or
// file). A server that does not speak a generation fails it at negotiation
// with an error that says nothing about the address (ECONNABORTED, EINVAL);
// a time-out says more than that. On a tie the first attempt's is kept.
int meaningfulError(int first, int second)
{
    const auto weight = [](int error) {
        switch (error) {
        case EACCES:
        case EPERM:
        case ENOENT:
        case ENODEV:
        case ENOTDIR:
        case EISDIR:
        case EBUSY:
        case ENAMETOOLONG:
            return 2;
        case ETIMEDOUT:
            return 1;
        default:
            return 0;
        }
    };
    // ECONNABORTED then EACCES weighs 0 against 2 and gives EACCES; ENOENT then EACCES is a tie at
    // 2 and keeps ENOENT.
    return weight(second) > weight(first) ? second : first;
}

} // namespace

std::shared_ptr<KNSMBCacheFile> KNSMBCacheFile::fileWithSMB1Handler(int smb1Handler, std::shared_ptr<KNSMB2File> smb2File)
{
    // open() passes a negative descriptor whenever smb2File is set, so a record never owns a file
    // of both generations.
    auto file = std::make_shared<KNSMBCacheFile>();
    file->smb1Handler = smb1Handler;
    file->smb2File = std::move(smb2File);
    return file;
}

KNSMB& KNSMB::shared()
{
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    KNSMB*& instance = sharedInstance();
    if (!instance)
        instance = new KNSMB;
    return *instance;
}

void KNSMB::resetShared()
{
    std::lock_guard<std::mutex> lock(g_sharedMutex);
    KNSMB*& instance = sharedInstance();
    delete instance;
    instance = nullptr;
}

QString KNSMB::serverKey(const QUrl& address)
{
    if (address.host().isEmpty())
        return QString();
    // port() is -1 when the address names none, which is why the default is handed over with it.
    return KNManualServerLogins::hostKey(address.host(), address.port(), kDefaultSmbPort);
}

bool KNSMB::isSMB2Host(const QString& server)
{
    if (!server.isNull()) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_serversCache.constFind(server);
        if (it != m_serversCache.constEnd()) {
            log(QStringLiteral("[KNSMB][Cache] isSMB2Host cached: %1 - %2").arg(server).arg(int(*it)));
            return *it;
        }
    }
    // Reached only for a null or unremembered server, and after the lock above has been released.
    const bool smb2 = KNSMBSettings::shared().smb2();
    log(QStringLiteral("[KNSMB][Cache] isSMB2Host default: %1 - %2").arg(server).arg(int(smb2)));
    return smb2;
}

void KNSMB::saveHost(const QString& server, bool isSMB2)
{
    if (server.isNull())
        return;
    log(QStringLiteral("[KNSMB][Cache] Save cache: %1 - %2").arg(server).arg(int(isSMB2)));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serversCache.insert(server, isSMB2);
}

void KNSMB::resetHost(const QString& server)
{
    if (server.isNull())
        return;
    log(QStringLiteral("[KNSMB][Cache] Reset cache for host: %1").arg(server));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serversCache.remove(server);
}

void KNSMB::resetServersCache()
{
    log(QStringLiteral("[KNSMB][Cache] Reset all"));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_serversCache = QHash<QString, bool>();
}

QHash<QString, bool> KNSMB::serversCache() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The caller gets a snapshot; later changes to the memory do not show in it.
    return m_serversCache;
}

int KNSMB::openFileCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int(m_filesCache.size());
}

int KNSMB::readsUnderWay() const
{
    return m_readsUnderWay.load();
}

int KNSMB::getNextFileIndex()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Draws on the same counter as open(), so each call uses up a handle number: after an open
    // that returned 1, this gives 2 and the next successful open gets 3.
    return ++m_lastFileIndex;
}

int KNSMB::open(const char* address, int flags, quint16 mode, const smb::Cancel* cancel, bool mayReadAhead)
{
    const QString string = QString::fromUtf8(address ? address : "");
    const QUrl url(string, QUrl::StrictMode);
    const QString server = serverOf(string);
    std::shared_ptr<KNSMB2File> smb2File;
    int smb1Handler = -1;
    // errno is read right after each attempt: logging may change it.
    int firstError = 0;
    int secondError = 0;
    const auto cancelled = [cancel] { return cancel && cancel->isCancelled(); };
    // For a server remembered as SMB1 the else branch runs: if sambaOpen fails and KNSMB2 then
    // opens the file, saveHost() below stores true and the next open starts with SMB2.
    if (isSMB2Host(server)) {
        smb2File = KNSMB2::open(url, cancel, mayReadAhead);
        firstError = errno;
        log(QStringLiteral("[KNSMB][Open] SMB 2 open: %1").arg(smb2File ? 1 : 0));
        if (!smb2File && !cancelled()) {
            smb1Handler = sambaOpen(address, flags, mode, cancel, mayReadAhead);
            secondError = errno;
            log(QStringLiteral("[KNSMB][Open] SMB 2 failed, try SMB 1 open: %1").arg(smb1Handler >= 0 ? 1 : 0));
        }
    } else {
        smb1Handler = sambaOpen(address, flags, mode, cancel, mayReadAhead);
        firstError = errno;
        log(QStringLiteral("[KNSMB][Open] SMB 1 open: %1").arg(smb1Handler >= 0 ? 1 : 0));
        if (smb1Handler < 0 && !cancelled()) {
            smb2File = KNSMB2::open(url, cancel, mayReadAhead);
            secondError = errno;
            log(QStringLiteral("[KNSMB][Open] SMB 1 failed, try SMB 2 open: %1").arg(smb2File ? 1 : 0));
        }
    }
    // Cancellation counts only when nothing was opened; a file opened just before the token was
    // cancelled is still returned. Leaving here skips resetHost(), since giving up says nothing
    // about the server. errno is set after the log line, which could change it.
    if (!smb2File && smb1Handler < 0 && cancelled()) {
        log(QStringLiteral("[KNSMB][Open] Cancelled"));
        errno = ECANCELED;
        return -1;
    }
    int result = -1;
    if (!smb2File && smb1Handler < 0) {
        resetHost(server);
    } else {
        // saveHost() takes m_mutex itself and the mutex is not recursive, so this call must stay
        // ahead of the lock below.
        saveHost(server, bool(smb2File));
        std::lock_guard<std::mutex> lock(m_mutex);
        // The number is drawn under the same lock as the insert, and only once a file is open, so
        // a failed open leaves no gap.
        result = ++m_lastFileIndex;
        m_filesCache.insert(result, KNSMBCacheFile::fileWithSMB1Handler(smb1Handler, smb2File));
    }
    if (result < 0) {
        const int error = meaningfulError(firstError, secondError);
        log(QStringLiteral("[KNSMB][Open] Open result: -1 (%1, %2: %3)")
                .arg(firstError)
                .arg(secondError)
                .arg(QString::fromLocal8Bit(strerror(error))));
        // Set after the logging so that the caller sees this value.
        errno = error;
    } else {
        log(QStringLiteral("[KNSMB][Open] Open result: %1").arg(result));
    }
    return result;
}

std::shared_ptr<KNSMBCacheFile> KNSMB::fileForHandle(int handle) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // An unknown handle gives a null pointer. The copy keeps the record alive for a caller in the
    // middle of a read or seek when another thread's close() takes it out of the table, though the
    // file itself may be closed meanwhile.
    return m_filesCache.value(handle);
}

qint64 KNSMB::read(int handle, void* buffer, quint64 size, const smb::Cancel* cancel)
{
    const auto file = fileForHandle(handle);
    if (!file) {
        errno = EBADF;
        return -1;
    }
    qint64 result;
    ++m_readsUnderWay;
    // Lowers the count on every way out of the function. Calls with an unknown handle have
    // returned before this and are not counted.
    const auto readEnded = qScopeGuard([this] { --m_readsUnderWay; });
    if (file->smb2File) {
        // KNSMB2 takes a signed size, so larger requests are capped: the highest quint64 value
        // would otherwise turn into -1.
        result = KNSMB2::read(file->smb2File.get(), buffer, qint64(std::min<quint64>(size, quint64(INT64_MAX))), cancel);
        log(QStringLiteral("[KNSMB][Read] SMB 2 (fd = %1) result: %2").arg(handle).arg(result));
    } else {
        result = sambaRead(file->smb1Handler, buffer, size_t(size), cancel);
        log(QStringLiteral("[KNSMB][Read] SMB 1 (fd = %1) result: %2").arg(handle).arg(result));
    }
    return result;
}

qint64 KNSMB::seek(int handle, qint64 offset, int whence, const smb::Cancel* cancel)
{
    const auto file = fileForHandle(handle);
    if (!file) {
        errno = EBADF;
        return -1;
    }
    qint64 result;
    if (file->smb2File) {
        result = KNSMB2::seek(file->smb2File.get(), offset, whence, cancel);
        log(QStringLiteral("[KNSMB][Seek] SMB 2 (fd = %1) result: %2").arg(handle).arg(result));
    } else {
        result = sambaLseek(file->smb1Handler, off_t(offset), whence, cancel);
        log(QStringLiteral("[KNSMB][Seek] SMB 1 (fd = %1) result: %2").arg(handle).arg(result));
    }
    return result;
}

void KNSMB::close(int handle)
{
    std::shared_ptr<KNSMBCacheFile> file;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Looking up and removing in one locked step means that of two closes of one handle only
        // the first gets the record; the second finds null and returns. The closing itself runs
        // outside the lock, as it may wait on the server.
        file = m_filesCache.take(handle);
    }
    if (!file)
        return;
    if (file->smb2File) {
        KNSMB2::close(file->smb2File.get());
        log(QStringLiteral("[KNSMB][Close] SMB 2: %1").arg(handle));
    } else {
        sambaClose(file->smb1Handler);
        log(QStringLiteral("[KNSMB][Close] SMB 1: %1").arg(handle));
    }
}

bool KNSMB::removeFile(const QString& address) { return remove(address, false); }
bool KNSMB::removeFolder(const QString& address) { return remove(address, true); }

bool KNSMB::remove(const QString& address, bool folder)
{
    const QString tag = folder ? QStringLiteral("[KNSMB][Remove Folder]") : QStringLiteral("[KNSMB][Remove File]");
    const QString server = serverOf(address);
    // Both lambdas capture by reference and run only within this call.
    const auto smb2 = [&] { return folder ? KNSMB2::removeFolder(address) : KNSMB2::removeFile(address); };
    const auto smb1 = [&] { return folder ? KNSamba::removeFolder(address) : KNSamba::removeFile(address); };
    bool result = false;
    // Any failure of the first generation leads to the second, whatever its cause. Removing a file
    // that does not exist therefore asks both, and then forgets the server, so that the next call
    // starts from the switch again.
    if (isSMB2Host(server)) {
        result = smb2();
        if (result) {
            log(QStringLiteral("%1 SMB 2: 1").arg(tag));
            saveHost(server, true);
        } else {
            result = smb1();
            log(QStringLiteral("%1 SMB 2 failed, try SMB 1: %2").arg(tag).arg(int(result)));
            if (result)
                saveHost(server, false);
        }
    } else {
        result = smb1();
        if (result) {
            log(QStringLiteral("%1 SMB 1: 1").arg(tag));
            saveHost(server, false);
        } else {
            result = smb2();
            log(QStringLiteral("%1 SMB 1 failed, try SMB 2: %2").arg(tag).arg(int(result)));
            if (result)
                saveHost(server, true);
        }
    }
    if (!result)
        resetHost(server);
    log(QStringLiteral("%1 Result: %2").arg(tag).arg(int(result)));
    return result;
}
