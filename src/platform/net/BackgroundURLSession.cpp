/*
 * Downloads addresses into partial files on a thread of the session's own and hands the result to
 * a completion or to the delegate. A task's state is a Runner, found by identifier in a map under
 * a mutex. start() opens the file and issue() sends the request; the reply's signals then lead
 * through onResponse(), onData() and onFinished() to succeed() or fail(), and to end(). A redirect
 * or a start over goes back to issue(). A session with an identifier also keeps a task table and
 * secrets, from which its next run resumes. Delegate calls are queued to the main thread;
 * completions run on the session's thread.
 */
#include "platform/net/BackgroundURLSession.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "platform/foundation/PrivateFiles.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/SecureReadReasons.h"
#include "platform/foundation/SetAsideFiles.h"
#include "platform/net/HTTPDownloadProtocol.h"
#include "platform/net/NetworkAccessManager.h"
#include "platform/net/URLProtocolReply.h"
#include "platform/security/Keychain.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

namespace net {

namespace {

// redirect() counts before it compares, so ten redirects are followed and the eleventh fails the
// task. The count runs over the whole task: startOver() does not reset it.
constexpr int kMaximumRedirects = 10;

QString tableFileName()
{
    return QStringLiteral("tasks.plist");
}

// The name depends on the identifier alone, so the session's constructor can find a restored
// task's file from its table key.
QString partialFileName(qint64 identifier)
{
    return QStringLiteral("task-%1.part").arg(identifier);
}

bool isFolderNotLink(const QString& path)
{
    struct stat st {};
    // lstat() does not follow links, so a link to a folder answers false, as does a path that does
    // not exist.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes the files an earlier process left in a session's state folder
// (partial files of transfers that died with it, temporary files of the task
// table) but those named in `keep` and the damaged task tables kept aside.
// Files and links directly in the folder only, a link as a link; nothing when
// the folder, or the sessions folder above it, is not a folder of its own.
void removeLeftOvers(const QString& folder, const QSet<QString>& keep)
{
    if (!isFolderNotLink(folder) || !isFolderNotLink(QFileInfo(folder).absolutePath()))
        return;
    const QString keptTables = tableFileName() + QStringLiteral(".damaged-");
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (keep.contains(name) || name.startsWith(keptTables))
            continue;
        const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + name);
        struct stat st {};
        // Sub-folders, sockets and pipes match neither test and stay where they are.
        if (::lstat(path.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
            if (::unlink(path.constData()) == 0)
                qInfo().noquote() << "[URLSession] removed" << name << "left by an earlier run";
        }
    }
}

bool isHttpScheme(const QUrl& url)
{
    return url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https");
}

// Scheme, host and port: where a secret may go.
QString originOf(const QUrl& url)
{
    // A missing port becomes 443 for https and 80 otherwise, so an https address with port 443
    // written out gives the same text as one without a port. User info, path and query play no
    // part.
    return url.scheme() + QLatin1String("://") + url.host().toLower() + QLatin1Char(':')
        + QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

// A short reason for the user; Qt's own texts may name the address.
QString reasonForNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("Connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("Connection closed by the server");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("Server not found");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("Timed out");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("Secure connection failed");
    case QNetworkReply::ProtocolFailure:
        return QStringLiteral("Server error");
    default:
        return QStringLiteral("Network error %1").arg(int(error));
    }
}

// Why a reply failed, in words for the user. A load of one of our own
// protocols (smb, ftp) fails once its answer has begun only when a read from
// the server failed or ended early: the connection was lost, as the players
// say.
QString reasonForFailedReply(const QNetworkReply* reply)
{
    // Null for Qt's own replies, which go straight to reasonForNetworkError(). The header budget
    // is looked at before the lost connection, because a failure in the trailers comes after the
    // response has begun and could pass for one.
    const auto* own = qobject_cast<const URLProtocolReply*>(reply);
    // An answer that went past its header budget (trailers too) says so.
    if (own && own->protocolError().domain == HTTPDownloadProtocol::errorDomain())
        return HTTPDownloadProtocol::reasonFor(own->protocolError(), reply->url());
    if (own && own->hasResponse() && reply->error() == QNetworkReply::ProtocolFailure)
        return QStringLiteral("The connection to the server was lost");
    if (own && own->protocolError().domain == QLatin1String("curl"))
        return HTTPDownloadProtocol::reasonFor(own->protocolError(), reply->url());
    return reasonForNetworkError(reply->error());
}

// "bytes 100-199/1000" → first byte and total (-1 when "*"); "bytes */1000"
// → first byte -1.
bool parseContentRange(const QByteArray& value, qint64* first, qint64* total)
{
    QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return false;
    v = v.mid(6).trimmed();
    const int slash = v.indexOf('/');
    if (slash < 0)
        return false;
    const QByteArray range = v.left(slash);
    const QByteArray size = v.mid(slash + 1);
    // A size of "*" leaves `ok` true and gives -1; other text that is not a number is refused.
    bool ok = true;
    *total = size == "*" ? -1 : size.toLongLong(&ok);
    if (!ok)
        return false;
    if (range == "*") {
        *first = -1;
        return true;
    }
    // A dash in first place means that the first byte is missing, so "bytes -199/1000" is refused.
    // The last byte of the range is not read or checked.
    const int dash = range.indexOf('-');
    if (dash <= 0)
        return false;
    *first = range.left(dash).toLongLong(&ok);
    // `*total` is already set when the first byte proves unreadable, so callers may use the
    // outputs only after a true answer.
    return ok;
}

} // namespace

// ---- delegate defaults

void BackgroundURLSessionDelegate::URLSession(BackgroundURLSession*, const URLSessionTaskPtr&, qint64, qint64, qint64) {}
// Receives the finished file on the main thread. The file is removed as soon as the call returns,
// so an override has to move or copy it before then.
void BackgroundURLSessionDelegate::URLSession(BackgroundURLSession*, const URLSessionTaskPtr&, const QString&) {}
// Receives the end of a task, success included: a task that succeeded passes a default-made error,
// after its file has been handed over.
void BackgroundURLSessionDelegate::URLSession(BackgroundURLSession*, const URLSessionTaskPtr&, const URLSessionError&) {}

// ---- configuration

URLSessionConfiguration URLSessionConfiguration::backgroundSessionConfiguration(const QString& identifier)
{
    URLSessionConfiguration c;
    // A non-empty identifier is what makes the session keep its tasks between runs; see
    // persisted().
    c.identifier = identifier;
    c.stateDirectory = QDir(foundation::AppHome::applicationSupportPath())
                           .filePath(QStringLiteral("URLSessions/") + identifier);
    return c;
}

URLSessionConfiguration URLSessionConfiguration::defaultSessionConfiguration(const QString& name)
{
    URLSessionConfiguration c;
    // The name goes into the folder path alone and not into `identifier`, which is what
    // persisted() looks at.
    c.stateDirectory =
        QDir(foundation::AppHome::applicationSupportPath()).filePath(QStringLiteral("URLSessions/") + name);
    return c;
}

// ---- one transfer, on the session's thread

struct Runner {
    BackgroundURLSession::Private* session = nullptr;
    URLSessionTaskPtr task;
    QNetworkRequest request;   // without Authorization
    QByteArray authorization;  // empty: none
    // The origin of the task's first address; issue() adds the secret back for requests that go
    // there.
    QString authorizationOrigin;
    // Empty for a task that reports to the delegate. reportProgress(), succeed() and end() choose
    // between the two by it.
    BackgroundURLSession::DownloadCompletion completion;
    QString partialPath;
    // Names the version of the file that the kept bytes belong to; sent as If-Range when the
    // transfer resumes.
    QByteArray etag;
    qint64 offset = 0;   // bytes kept from before this request
    qint64 received = 0; // bytes of this request written
    // Size of the finished file, kept bytes included; -1 while it is not known.
    qint64 expected = -1;
    // total() at the last progress report; -1 before the first one.
    qint64 lastReported = -1;
    bool started = false;
    // Set by end(), or earlier by succeed() while the delegate still has the file. Timers and
    // reply steps that come later see it and do nothing.
    bool ended = false;
    // Set back by issue(), since each request has an answer of its own to judge.
    bool responseChecked = false;
    // Set when a 416 answer shows that the partial file is whole already; the body of that answer
    // is thrown away.
    bool completeAtOnce = false;
    int redirects = 0;
    QUrl currentURL;
    QFile file;
    QPointer<QNetworkReply> reply;
    QTimer* stallTimer = nullptr;
    QTimer* rateTimer = nullptr; // one rate window; null without a floor
    qint64 windowStart = 0;      // total() when the current rate window began
    QElapsedTimer sinceReport;

    // Bytes in the partial file: 600 kept and 200 received make 800.
    qint64 total() const { return offset + received; }
};

struct BackgroundURLSessionPrivate {
    using Private = BackgroundURLSessionPrivate;
    using DownloadCompletion = BackgroundURLSession::DownloadCompletion;
    BackgroundURLSession* q = nullptr;
    URLSessionConfiguration configuration;
    QThread thread;
    QObject* context = nullptr;        // lives in `thread`
    NetworkAccessManager* manager = nullptr; // child of context
    std::atomic<bool> stopping{false};
    std::weak_ptr<BackgroundURLSessionPrivate> self; // this, for calls queued to the main thread
    // Counted up by downloadTaskWithRequest() on the caller's thread and read by writeTable() on
    // the session's thread, hence atomic.
    std::atomic<qint64> nextIdentifier{1};

    mutable std::mutex mutex; // guards the maps and the table
    QHash<qint64, std::shared_ptr<Runner>> runners;
    // Restored tasks that have not ended yet. When the last one leaves, end() queues
    // didFinishDeliveringEvents().
    QSet<qint64> restoredPending;
    QMap<qint64, QVariantMap> table;
    QByteArray tableOnDisk; // the task table's file as last read or written
    bool damagedTableStays = false; // a damaged table that could not be copied aside: never written over

    bool persisted() const { return !configuration.identifier.isEmpty(); }
    QString keychainService() const { return QStringLiteral("URLSession-") + configuration.identifier; }

    void onThread(std::function<void()> fn)
    {
        // Queued even when the caller is on the session's thread already, so `fn` runs on a later
        // turn of its event loop and not inside the current step.
        QMetaObject::invokeMethod(context, std::move(fn), Qt::QueuedConnection);
    }
    // Queues a message to the main thread; dropped when the session has
    // begun to go by the time it runs there (it goes on the main thread too).
    void deliver(std::function<void()> fn)
    {
        foundation::Dispatch::mainAsync([weak = self, fn = std::move(fn)] {
            // Besides the check, the lock holds the private object for as long as `fn` runs.
            const std::shared_ptr<BackgroundURLSessionPrivate> alive = weak.lock();
            if (alive && !alive->stopping)
                fn();
        });
    }

    void writeTable();
    void loadTable();
    void setEntry(const Runner& r);
    void removeEntry(qint64 identifier);

    URLSessionTaskPtr makeTask(const QNetworkRequest& request, DownloadCompletion completion, qint64 identifier,
                               qint64 offset, const QByteArray& etag);

    void start(Runner& r);
    void issue(Runner& r, const QUrl& url);
    void dropReply(Runner& r);
    void onResponse(Runner& r);
    void onData(Runner& r);
    void onFinished(Runner& r);
    void redirect(Runner& r, const QByteArray& location);
    void startOver(Runner& r);
    void reportProgress(Runner& r, bool force);
    void succeed(Runner& r);
    void fail(Runner& r, URLSessionError::Code code, const QString& reason);
    void end(Runner& r, const URLSessionError& error);
    void cancel(qint64 identifier);
    std::shared_ptr<Runner> runner(qint64 identifier) const
    {
        // The shared pointer given back keeps the runner while a step works on it, even if end()
        // takes it out of the map meanwhile. Null once the task has left the map.
        std::lock_guard<std::mutex> lock(mutex);
        return runners.value(identifier);
    }
};

// ---- task table

void BackgroundURLSession::Private::writeTable()
{
    // The caller holds `mutex`, as setEntry(), removeEntry() and the constructor do; locking here
    // again would hang.
    if (!persisted() || damagedTableStays)
        return;
    QVariantList tasks;
    for (const QVariantMap& entry : std::as_const(table))
        tasks.append(entry);
    QVariantMap root;
    root.insert(QStringLiteral("tasks"), tasks);
    // Stored beside the tasks, so that the next run goes on from this number and does not hand out
    // those of tasks that have left the table.
    root.insert(QStringLiteral("nextIdentifier"), nextIdentifier.load());
    const QByteArray bytes = foundation::PropertyList::toBinary(root);
    if (bytes == tableOnDisk)
        return; // the file already holds it
    if (bytes.isEmpty()) {
        qWarning("[URLSession] the task table cannot be encoded");
        return;
    }
    if (!foundation::AtomicFile::write(QDir(configuration.stateDirectory).filePath(tableFileName()), bytes,
                                       "[URLSession]"))
        return;
    // Reached after a successful write alone, so after a failed one the comparison above still
    // differs and the next call tries again.
    tableOnDisk = bytes;
}

void BackgroundURLSession::Private::loadTable()
{
    const QString path = QDir(configuration.stateDirectory).filePath(tableFileName());
    QFile in(path);
    if (!in.exists())
        return;
    QString damage;
    QByteArray bytes;
    QVariant stored;
    if (!in.open(QIODevice::ReadOnly)) {
        damage = in.errorString();
    } else {
        bytes = in.readAll();
        bool ok = false;
        stored = foundation::PropertyList::fromData(bytes, &ok);
        // A read error is judged before the parse result: a file read halfway would fail to parse
        // too, and the device's reason says more.
        if (in.error() != QFileDevice::NoError)
            damage = in.errorString();
        else if (!ok)
            damage = QStringLiteral("not a property list");
        else if (stored.typeId() != QMetaType::QVariantMap)
            damage = QStringLiteral("not a task table");
    }
    if (!damage.isEmpty()) {
        // The session writes its table anew: a copy is kept first, and a
        // table that cannot be copied is not written over in this run.
        qWarning().noquote() << "[URLSession] the task table" << path << "cannot be read (" + damage
                + "); the session starts without its tasks";
        damagedTableStays = foundation::SetAsideFiles::keepCopy(path, foundation::localized("downloads in progress"), damage)
                        .isEmpty();
        return;
    }
    const QVariantMap root = stored.toMap();
    tableOnDisk = bytes;
    // toLongLong() gives 0 for a missing or unreadable number, and qMax() turns that into 1, which
    // keeps identifiers positive.
    nextIdentifier = qMax<qint64>(1, root.value(QStringLiteral("nextIdentifier")).toLongLong());
    for (const QVariant& item : root.value(QStringLiteral("tasks")).toList()) {
        const QVariantMap entry = item.toMap();
        const qint64 id = entry.value(QStringLiteral("identifier")).toLongLong();
        // An entry without a positive identifier is dropped; of two entries with the same one, the
        // later stays.
        if (id > 0)
            table.insert(id, entry);
    }
}

void BackgroundURLSession::Private::setEntry(const Runner& r)
{
    if (!persisted())
        return;
    std::lock_guard<std::mutex> lock(mutex);
    QVariantMap entry;
    entry.insert(QStringLiteral("identifier"), r.task->taskIdentifier());
    entry.insert(QStringLiteral("url"), r.task->originalURL().toString(QUrl::FullyEncoded));
    entry.insert(QStringLiteral("partial"), QFileInfo(r.partialPath).fileName());
    // Kept with the partial file, so that a restored task can ask the server whether its bytes
    // still belong to the present version.
    entry.insert(QStringLiteral("etag"), QString::fromLatin1(r.etag));
    entry.insert(QStringLiteral("size"), r.expected);
    table.insert(r.task->taskIdentifier(), entry);
    writeTable();
}

void BackgroundURLSession::Private::removeEntry(qint64 identifier)
{
    if (!persisted())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        table.remove(identifier);
        writeTable();
    }
    const QString service = keychainService();
    // The service and identifier are captured by value, so the secret is deleted even if the
    // session has gone by then. deliver() would drop the call in that case.
    foundation::Dispatch::mainAsync([service, identifier] {
        security::Keychain::shared().deletePassword(service, QString::number(identifier));
    });
}

// ---- tasks

URLSessionDownloadTask::URLSessionDownloadTask(BackgroundURLSession* session, qint64 identifier, const QUrl& url)
    : m_session(session)
    , m_identifier(identifier)
    , m_url(url.adjusted(QUrl::RemoveUserInfo))
    , m_state(session->d)
{
}

void URLSessionDownloadTask::resume()
{
    auto state = m_state.lock();
    if (!state || state->stopping)
        return;
    BackgroundURLSession::Private* d = state.get();
    const qint64 id = m_identifier;
    // The plain pointer is enough here: the destructor waits for the session's thread before it
    // lets go of the private object.
    d->onThread([d, id] {
        // `started` makes a second resume() do nothing, and a task that has ended is no longer
        // found.
        if (auto r = d->runner(id); r && !r->started)
            d->start(*r);
    });
}

void URLSessionDownloadTask::cancel()
{
    auto state = m_state.lock();
    if (!state || state->stopping)
        return;
    BackgroundURLSession::Private* d = state.get();
    const qint64 id = m_identifier;
    // This also reaches a task that was not resumed yet, since makeTask() has put it into the map.
    d->onThread([d, id] { d->cancel(id); });
}

URLSessionTaskPtr BackgroundURLSession::Private::makeTask(const QNetworkRequest& original, DownloadCompletion completion,
                                                          qint64 identifier, qint64 offset, const QByteArray& etag)
{
    auto r = std::make_shared<Runner>();
    r->session = this;
    r->task = std::make_shared<URLSessionDownloadTask>(q, identifier, original.url());
    r->request = original;
    r->authorization = original.rawHeader("Authorization");
    // A null value takes the header out. The stored request thus holds no secret, and issue()
    // decides for each address whether to add it.
    r->request.setRawHeader("Authorization", QByteArray());
    r->authorizationOrigin = originOf(original.url());
    r->completion = std::move(completion);
    r->partialPath = QDir(configuration.stateDirectory).filePath(partialFileName(identifier));
    r->offset = offset;
    r->etag = etag;
    r->currentURL = original.url();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // From here on other threads can find the runner, so its fields are filled in before.
        runners.insert(identifier, r);
    }
    return r->task;
}

void BackgroundURLSession::Private::start(Runner& r)
{
    r.started = true;
    r.file.setFileName(r.partialPath);
    // Unbuffered: a failed write reports its own reason (a full disk) at once.
    const QIODevice::OpenMode mode = QIODevice::Unbuffered
        | (r.offset > 0 ? QIODevice::Append : (QIODevice::WriteOnly | QIODevice::Truncate));
    // A failure here comes before the timers and the reply exist, which is why fail() checks them
    // for null.
    if (!r.file.open(mode) || !foundation::PrivateFiles::restrict(r.file)) {
        fail(r, URLSessionError::WriteFailed, r.file.errorString());
        return;
    }
    // A child of `context`, so a timer that is still there when the session goes is deleted with
    // it, on the right thread.
    r.stallTimer = new QTimer(context);
    r.stallTimer->setSingleShot(true);
    r.stallTimer->setInterval(configuration.stallTimeoutMs);
    // The timers' functions hold the identifier and not the runner: one that fires after the task
    // has gone finds nothing and returns.
    const qint64 id = r.task->taskIdentifier();
    QObject::connect(r.stallTimer, &QTimer::timeout, context, [this, id] {
        if (auto rr = runner(id); rr && !rr->ended)
            fail(*rr, URLSessionError::Stalled, QStringLiteral("The server stopped sending"));
    });
    if (configuration.rateWindowMs > 0 && configuration.minimumBytesPerSecond > 0) {
        r.rateTimer = new QTimer(context);
        r.rateTimer->setInterval(configuration.rateWindowMs);
        // The least number of bytes for one window: 2000 bytes per second over a window of 15000
        // ms make 30000.
        const qint64 floor = configuration.minimumBytesPerSecond * configuration.rateWindowMs / 1000;
        QObject::connect(r.rateTimer, &QTimer::timeout, context, [this, id, floor] {
            auto rr = runner(id);
            if (!rr || rr->ended)
                return;
            if (rr->total() - rr->windowStart < floor && !rr->completeAtOnce) {
                fail(*rr, URLSessionError::TooSlow, QStringLiteral("The server sends too slowly"));
                return;
            }
            // The next window counts from here, so a fast beginning does not make up for a slow
            // stretch later.
            rr->windowStart = rr->total();
        });
    }
    // Recorded before the first request goes out, so a run that ends during the transfer finds the
    // task in the table next time.
    setEntry(r);
    issue(r, r.currentURL);
}

void BackgroundURLSession::Private::issue(Runner& r, const QUrl& url)
{
    // Works on a copy, so the secret, cookies and range added for one address do not carry over to
    // the next request.
    QNetworkRequest request = r.request;
    request.setUrl(url);
    // A redirect to another host, port or scheme goes without the secret; a later one back to the
    // first origin carries it again.
    if (!r.authorization.isEmpty() && originOf(url) == r.authorizationOrigin)
        request.setRawHeader("Authorization", r.authorization);
    if (isHttpScheme(url)) {
        // The session's cookies (those set by the answers before, a
        // redirect's included) go along, as a browser's would.
        if (!request.hasRawHeader("Cookie")) {
            // Built only when the caller gave no Cookie header of its own; the caller's is sent
            // unchanged.
            QByteArray cookies;
            for (const QNetworkCookie& cookie : manager->cookieJar()->cookiesForUrl(url))
                cookies += (cookies.isEmpty() ? "" : "; ") + cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
            if (!cookies.isEmpty())
                request.setRawHeader("Cookie", cookies);
        }
        // Asks for the body without compression, because offsets and sizes here count the bytes of
        // the file itself.
        request.setRawHeader("Accept-Encoding", "identity");
        if (r.offset > 0) {
            // With 600 bytes kept this asks for "bytes=600-", which starts at the byte after the
            // last one kept, as positions count from 0.
            request.setRawHeader("Range", "bytes=" + QByteArray::number(r.offset) + "-");
            // If the file has changed on the server, If-Range makes it answer 200 with the whole
            // body in place of a 206, and onResponse() then empties the partial file.
            if (!r.etag.isEmpty())
                request.setRawHeader("If-Range", r.etag);
        }
    }
    r.responseChecked = false;
    r.currentURL = url;
    QNetworkReply* reply = manager->get(request);
    // A size above zero bounds what the reply holds in memory when the disk is slower than the
    // network.
    reply->setReadBufferSize(configuration.readBufferSize);
    r.reply = reply;
    const qint64 id = r.task->taskIdentifier();
    // Wraps a step so that it runs only for a task that has not ended and for its present reply. A
    // late signal of a reply that a redirect or a start over has replaced is dropped, and `rr`
    // holds the runner until the step returns.
    auto with = [this, id, reply](void (Private::*step)(Runner&)) {
        return [this, id, reply, step] {
            auto rr = runner(id);
            if (rr && !rr->ended && rr->reply == reply)
                (this->*step)(*rr);
        };
    };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, context, with(&Private::onResponse));
    QObject::connect(reply, &QNetworkReply::readyRead, context, with(&Private::onData));
    QObject::connect(reply, &QNetworkReply::finished, context, with(&Private::onFinished));
    // Covers the wait for the answer as well; onData() starts it again whenever data arrives.
    r.stallTimer->start();
    // Each request (a redirect, a start over) gets whole windows of its own.
    if (r.rateTimer) {
        r.windowStart = r.total();
        r.rateTimer->start();
    }
}

void BackgroundURLSession::Private::dropReply(Runner& r)
{
    if (QNetworkReply* reply = r.reply) {
        // Cleared and disconnected before abort(), which emits finished() at once and would
        // otherwise lead back into onFinished() for a reply being given up.
        r.reply = nullptr;
        reply->disconnect(context);
        if (!reply->isFinished())
            reply->abort();
        // Not deleted directly, since this may run inside one of the reply's own signals.
        reply->deleteLater();
    }
}

void BackgroundURLSession::Private::onResponse(Runner& r)
{
    // metaDataChanged, the first data and the end of the reply can each lead here; one request's
    // answer is judged once.
    if (r.responseChecked)
        return;
    r.responseChecked = true;
    QNetworkReply* reply = r.reply;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Before the redirect below is followed, so that the next request already carries the cookies
    // this answer set.
    if (isHttpScheme(r.currentURL) && reply->hasRawHeader("Set-Cookie"))
        manager->cookieJar()->setCookiesFromUrl(QNetworkCookie::parseCookies(reply->rawHeader("Set-Cookie")),
                                                r.currentURL);
    if (!isHttpScheme(r.currentURL)) {
        // A reply without a status reads as 0 here and passes; its length alone is taken over.
        if (status != 0 && (status < 200 || status >= 300)) {
            fail(r, URLSessionError::HttpStatus, QStringLiteral("Server error %1").arg(status));
            return;
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        r.expected = length.isValid() ? length.toLongLong() : -1;
        return;
    }
    // Comes before the general status check, which refuses 3xx. A 3xx answer without a Location
    // falls through to that check and fails the task.
    if (status >= 300 && status < 400 && reply->hasRawHeader("Location")) {
        redirect(r, reply->rawHeader("Location"));
        return;
    }
    if (status == 416 && r.offset > 0) {
        qint64 first = 0;
        qint64 size = -1;
        if (parseContentRange(reply->rawHeader("Content-Range"), &first, &size) && size == r.offset) {
            // The partial file already holds the whole file.
            r.completeAtOnce = true;
            r.expected = size;
            return;
        }
        startOver(r);
        return;
    }
    if (status < 200 || status >= 300) {
        fail(r, URLSessionError::HttpStatus, QStringLiteral("HTTP %1").arg(status));
        return;
    }
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (status == 206) {
        qint64 first = 0;
        qint64 size = -1;
        // The body is appended to the kept bytes, so a range that begins elsewhere, or cannot be
        // read, would leave a broken file.
        if (!parseContentRange(reply->rawHeader("Content-Range"), &first, &size) || first != r.offset) {
            startOver(r);
            return;
        }
        // With 600 bytes kept, "bytes 600-999/1000" gives 1000. If the total is "*", a
        // Content-Length of 400 gives 600 + 400, the same 1000; without either the size stays
        // unknown.
        r.expected = size >= 0 ? size : (length.isValid() ? r.offset + length.toLongLong() : -1);
    } else {
        if (r.offset > 0) {
            // A whole new body: what was kept no longer belongs to it.
            r.file.resize(0);
            r.file.seek(0);
            r.offset = 0;
        }
        r.expected = length.isValid() ? length.toLongLong() : -1;
    }
    // Taken once the answer is accepted and written to the table at once, so that the tag on disk
    // matches the bytes that follow.
    r.etag = reply->rawHeader("ETag");
    setEntry(r);
}

void BackgroundURLSession::Private::startOver(Runner& r)
{
    dropReply(r);
    r.file.resize(0);
    r.file.seek(0);
    r.offset = 0;
    r.received = 0;
    // The tag belonged to the bytes just removed. With offset 0, issue() sends neither Range nor
    // If-Range.
    r.etag.clear();
    // Goes back to the task's first address and not to the one a redirect led to, so redirects are
    // followed again and counted on.
    issue(r, r.request.url());
}

void BackgroundURLSession::Private::redirect(Runner& r, const QByteArray& location)
{
    // A relative Location is taken from the address that sent it: "/b" answered for "/a/x" leads
    // to "/b" on the same host.
    const QUrl target = r.currentURL.resolved(QUrl::fromEncoded(location));
    if (++r.redirects > kMaximumRedirects) {
        fail(r, URLSessionError::Redirect, QStringLiteral("Too many redirects"));
        return;
    }
    const bool fromSecure = r.currentURL.scheme() == QLatin1String("https");
    // The step down from https to http has a reason of its own for the user. The test after it
    // refuses the rest: invalid addresses and schemes other than http and https.
    if (target.isValid() && fromSecure && target.scheme() == QLatin1String("http")) {
        fail(r, URLSessionError::Redirect, foundation::insecureRedirectReason());
        return;
    }
    if (!target.isValid() || !isHttpScheme(target) || (fromSecure && target.scheme() != QLatin1String("https"))) {
        fail(r, URLSessionError::Redirect, QStringLiteral("Redirect refused"));
        return;
    }
    dropReply(r);
    issue(r, target);
}

void BackgroundURLSession::Private::onData(Runner& r)
{
    // Data can be announced before the answer was judged, and nothing may reach the file until its
    // status and range are known.
    if (!r.responseChecked)
        onResponse(r);
    // onResponse() may just have ended the task. The body of a 3xx answer does not belong to the
    // file either: 302 / 100 gives 3.
    if (r.ended || !r.reply || r.reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() / 100 == 3)
        return;
    QNetworkReply* reply = r.reply;
    if (r.completeAtOnce) {
        // Read and thrown away: this is the text of the 416 answer, and the file is complete
        // without it.
        reply->readAll();
        return;
    }
    r.stallTimer->start();
    // Our protocols' pieces (http(s), smb, ftp) are written out as they came;
    // of Qt's replies (other schemes) what is there is taken at once.
    auto* own = qobject_cast<URLProtocolReply*>(reply);
    while (reply->bytesAvailable() > 0) {
        const QByteArray piece = own ? own->readPiece() : reply->read(reply->bytesAvailable());
        if (piece.isEmpty())
            break;
        // A short write is followed by one that reports why (a full disk).
        for (qint64 done = 0; done < piece.size();) {
            const qint64 n = r.file.write(piece.constData() + done, piece.size() - done);
            if (n <= 0) {
                fail(r, URLSessionError::WriteFailed, r.file.errorString());
                return;
            }
            done += n;
            // Counted as the bytes reach the file, and not as they arrive, so total() matches the
            // file's size after a short write too.
            r.received += n;
        }
    }
    reportProgress(r, false);
}

void BackgroundURLSession::Private::reportProgress(Runner& r, bool force)
{
    const qint64 total = r.total();
    // Also keeps the forced report at the end from repeating a figure the delegate has been sent.
    if (total == r.lastReported)
        return;
    // The first report goes out at once, as lastReported is still -1; later ones wait for the
    // interval unless forced.
    if (!force && r.lastReported >= 0 && r.sinceReport.isValid()
        && r.sinceReport.elapsed() < configuration.progressIntervalMs)
        return;
    // The bytes since the last report: a first report at 500 says 500, the next at 800 says 300.
    // For a resumed task the first report includes the bytes kept from the earlier run.
    const qint64 written = total - qMax<qint64>(0, r.lastReported);
    r.lastReported = total;
    r.sinceReport.start();
    if (r.completion || !q->m_delegate)
        return;
    // Captured by value, because the runner goes on changing on this thread while the message
    // waits for the main thread.
    URLSessionTaskPtr task = r.task;
    const qint64 expected = r.expected;
    deliver([this, task, written, total, expected] {
        q->m_delegate->URLSession(q, task, written, total, expected);
    });
}

void BackgroundURLSession::Private::onFinished(Runner& r)
{
    if (!r.reply)
        return;
    QNetworkReply* reply = r.reply;
    // A reply that failed before any answer (no connection, a refused
    // certificate) has no status to judge.
    if (!r.responseChecked && reply->error() != QNetworkReply::NoError
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        fail(r, URLSessionError::Network, reasonForFailedReply(reply));
        return;
    }
    // A reply with an empty body may finish without announcing data, so its answer may still be
    // unjudged.
    if (!r.responseChecked)
        onResponse(r);
    if (r.ended || !r.reply)
        return;
    // Looked at before reply->error(), which may be set for a 416 answer although the file is
    // whole.
    if (r.completeAtOnce) {
        dropReply(r);
        succeed(r);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        fail(r, URLSessionError::Network, reasonForFailedReply(reply));
        return;
    }
    // Takes what came in after the last readyRead, before the size is compared.
    onData(r);
    if (r.ended)
        return;
    // With 1000 bytes expected, 900 fail the task, and so do 1100. An unknown size (-1) cannot be
    // checked and is accepted.
    if (r.expected >= 0 && r.total() != r.expected) {
        fail(r, URLSessionError::Truncated, QStringLiteral("The transfer ended early"));
        return;
    }
    dropReply(r);
    succeed(r);
}

void BackgroundURLSession::Private::succeed(Runner& r)
{
    r.stallTimer->stop();
    if (r.rateTimer)
        r.rateTimer->stop();
    // Flushed before close(), so that an error can still fail the task.
    if (!r.file.flush()) {
        fail(r, URLSessionError::WriteFailed, r.file.errorString());
        return;
    }
    r.file.close();
    // Forced, so that the final figure goes out even if the last report was a moment ago.
    reportProgress(r, true);
    // The session is going: the runner stays in the map, and the destructor's work on this thread
    // decides what happens to the file.
    if (stopping)
        return;
    if (r.completion) {
        // Runs on the session's thread. The file is removed below once the completion returns, so
        // the completion has to move or copy what it wants to keep.
        r.completion(r.partialPath, URLSessionError{});
    } else if (q->m_delegate) {
        URLSessionTaskPtr task = r.task;
        const QString path = r.partialPath;
        // The file goes once the delegate has had it, and the task ends after
        // that, back on this thread. A session that goes before the delegate
        // had it leaves the file and its table entry for the next run.
        // Meanwhile the task counts as ended: a cancel no longer touches it.
        r.ended = true;
        deliver([this, task, path] {
            q->m_delegate->URLSession(q, task, path);
            QFile::remove(path);
            const qint64 id = task->taskIdentifier();
            onThread([this, id] {
                if (auto ended = runner(id))
                    end(*ended, URLSessionError{});
            });
        });
        return;
    }
    QFile::remove(r.partialPath);
    end(r, URLSessionError{});
}

void BackgroundURLSession::Private::fail(Runner& r, URLSessionError::Code code, const QString& reason)
{
    // The first failure counts: a cancel that arrives behind a stall, or after success, changes
    // nothing.
    if (r.ended)
        return;
    // The reply goes before the file is closed, so no more data can come in for it.
    dropReply(r);
    if (r.stallTimer)
        r.stallTimer->stop();
    if (r.rateTimer)
        r.rateTimer->stop();
    r.file.close();
    // A failed or cancelled task is not resumed: its file goes here and its table entry in end().
    QFile::remove(r.partialPath);
    qInfo().noquote() << "[URLSession] task" << r.task->taskIdentifier() << "failed:" << reason;
    const URLSessionError error{code, reason};
    // The completion gets an empty path with the error; a task without one has its error delivered
    // to the delegate by end().
    if (r.completion)
        r.completion(QString(), error);
    end(r, error);
}

void BackgroundURLSession::Private::end(Runner& r, const URLSessionError& error)
{
    r.ended = true;
    const qint64 id = r.task->taskIdentifier();
    std::shared_ptr<Runner> keep;
    bool lastRestored = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // take() gives up the map's reference to the runner; `keep` holds it for the rest of this
        // method, which goes on using `r`.
        keep = runners.take(id);
        // True for the last restored task alone: for a task made in this run remove() answers
        // false, even when the set is empty.
        lastRestored = restoredPending.remove(id) && restoredPending.isEmpty();
    }
    // Outside the block above, because it locks the same mutex, which is not recursive.
    removeEntry(id);
    if (r.stallTimer) {
        // deleteLater(), since this may run inside the timer's own timeout.
        r.stallTimer->deleteLater();
        r.stallTimer = nullptr;
    }
    if (r.rateTimer) {
        r.rateTimer->deleteLater();
        r.rateTimer = nullptr;
    }
    if (!r.completion && q->m_delegate) {
        URLSessionTaskPtr task = r.task;
        deliver([this, task, error] { q->m_delegate->URLSession(q, task, error); });
    }
    // Queued after the task's own end message above.
    if (lastRestored)
        deliver([this] { q->didFinishDeliveringEvents(); });
}

void BackgroundURLSession::Private::cancel(qint64 identifier)
{
    auto r = runner(identifier);
    if (!r || r->ended)
        return;
    fail(*r, URLSessionError::Cancelled, QStringLiteral("Cancelled"));
}

// ---- the session

BackgroundURLSession::BackgroundURLSession(const QString& identifier, BackgroundURLSessionDelegate* delegate)
    : BackgroundURLSession(URLSessionConfiguration::backgroundSessionConfiguration(identifier), delegate)
{
}

BackgroundURLSession::BackgroundURLSession(const URLSessionConfiguration& configuration,
                                           BackgroundURLSessionDelegate* delegate)
    : d(std::make_shared<Private>())
    , m_delegate(delegate)
{
    d->q = this;
    // A weak pointer to itself; a strong one would keep the private object from being deleted.
    d->self = d;
    d->configuration = configuration;
    QDir dir(configuration.stateDirectory);
    // Without an identifier nothing can be resumed, so what an earlier run left is removed before
    // the thread starts.
    if (!d->persisted())
        removeLeftOvers(configuration.stateDirectory, {});
    foundation::PrivateFiles::makeFolder(configuration.stateDirectory);

    d->thread.setObjectName(QStringLiteral("URLSession"));
    d->context = new QObject;
    // A child of `context`, so it moves to the session's thread together with it below.
    d->manager = new NetworkAccessManager(d->context);
    d->manager->setProtocolClasses(configuration.protocolClasses + QList<URLProtocolClassPtr>{HTTPDownloadProtocol::protocolClass()});
    d->context->moveToThread(&d->thread);
    d->thread.start();

    if (!d->persisted())
        return;
    d->loadTable();
    // Tasks of an earlier run go on from their partial files.
    const QMap<qint64, QVariantMap> entries = d->table;
    QSet<QString> kept{tableFileName()};
    // Goes over a copy, since entries are removed from the table inside the loop.
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const QVariantMap& entry = it.value();
        QUrl url = QUrl::fromEncoded(entry.value(QStringLiteral("url")).toString().toUtf8(), QUrl::StrictMode);
        const QString partial = dir.filePath(partialFileName(it.key()));
        // Such an entry cannot be resumed. It leaves the table, and as its partial file is not
        // added to `kept`, removeLeftOvers() deletes that too.
        if (!url.isValid() || !isHttpScheme(url)) {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->table.remove(it.key());
            continue;
        }
        QNetworkRequest request(url);
        // Holds what downloadTaskWithRequest() stored for this identifier; empty for a task
        // without secrets.
        const QString secret = security::Keychain::shared().password(d->keychainService(), QString::number(it.key()));
        if (!secret.isEmpty()) {
            const QJsonObject o = QJsonDocument::fromJson(secret.toUtf8()).object();
            if (o.contains(QStringLiteral("authorization")))
                request.setRawHeader("Authorization", o.value(QStringLiteral("authorization")).toString().toUtf8());
            if (o.contains(QStringLiteral("userInfo"))) {
                url.setUserInfo(o.value(QStringLiteral("userInfo")).toString());
                request.setUrl(url);
            }
        }
        // The file's own size is the offset, so bytes written after the last table write count
        // too. A missing file gives 0, and the download starts from the beginning.
        const qint64 offset = QFileInfo(partial).size();
        // A completion cannot outlive the process, so restored tasks are made without one and
        // report to the delegate.
        d->makeTask(request, {}, it.key(), offset, entry.value(QStringLiteral("etag")).toString().toLatin1());
        {
            std::lock_guard<std::mutex> lock(d->mutex);
            d->restoredPending.insert(it.key());
        }
        // Covers a stored counter that lags behind the entries: with entry 7 in the table and the
        // counter at 5, the next task gets 8.
        d->nextIdentifier = qMax(d->nextIdentifier.load(), it.key() + 1);
        kept.insert(partialFileName(it.key()));
    }
    // Partial files no task claims are left-overs.
    removeLeftOvers(configuration.stateDirectory, kept);
    {
        std::lock_guard<std::mutex> lock(d->mutex);
        d->writeTable();
    }
    // Resumed after the clean-up, and in the order of their identifiers, which allTasks() sorts
    // by.
    for (const URLSessionTaskPtr& task : allTasks())
        task->resume();
}

void BackgroundURLSession::removeLeftOverFiles(const URLSessionConfiguration& configuration)
{
    // The files of a session with an identifier are needed to resume its tasks and are left alone.
    if (configuration.identifier.isEmpty())
        removeLeftOvers(configuration.stateDirectory, {});
}

BackgroundURLSession::~BackgroundURLSession()
{
    // Set before anything else: from here on resume() and cancel() do nothing, and deliver() drops
    // the messages still queued.
    d->stopping = true;
    // Work on the session's thread that waits for the main thread gives up.
    d->thread.requestInterruption();
    if (!QCoreApplication::instance()) {
        // The very end of the process: no event reaches the thread any more.
        // Its objects are left to the process's end; the files stay.
        d->thread.quit();
        d->thread.wait();
        return;
    }
    // The plain pointer holds until the lambda is done, because the wait() at the end keeps `d`
    // from going before the thread has stopped.
    Private* p = d.get();
    QMetaObject::invokeMethod(
        d->context,
        [p] {
            // Transfers end with the session: a background session keeps
            // their partial files and table entries for the next one.
            QList<std::shared_ptr<Runner>> all;
            {
                std::lock_guard<std::mutex> lock(p->mutex);
                all = p->runners.values();
                p->runners.clear();
            }
            for (const auto& r : all) {
                p->dropReply(*r);
                r->file.close();
                if (!p->persisted())
                    QFile::remove(r->partialPath);
            }
            // Deleted on its own thread, together with the network manager and the timers that are
            // its children.
            delete p->context;
            p->context = nullptr;
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    d->thread.wait();
}

QString BackgroundURLSession::identifier() const
{
    return d->configuration.identifier;
}

const URLSessionConfiguration& BackgroundURLSession::configuration() const
{
    return d->configuration;
}

bool BackgroundURLSession::isBackgroundSession() const
{
    return d->persisted();
}

URLSessionTaskPtr BackgroundURLSession::downloadTaskWithRequest(const QNetworkRequest& request)
{
    return downloadTaskWithRequest(request, {});
}

URLSessionTaskPtr BackgroundURLSession::downloadTaskWithRequest(const QNetworkRequest& request,
                                                                DownloadCompletion completionHandler)
{
    const qint64 id = d->nextIdentifier++;
    // The secrets go to the keychain and not into the table file. The task drops the user info
    // from its address, so it is stored here for the constructor to put back after a restart.
    if (d->persisted()) {
        QJsonObject secret;
        if (request.hasRawHeader("Authorization"))
            secret.insert(QStringLiteral("authorization"), QString::fromUtf8(request.rawHeader("Authorization")));
        if (!request.url().userInfo().isEmpty())
            secret.insert(QStringLiteral("userInfo"), request.url().userInfo(QUrl::FullyEncoded));
        if (!secret.isEmpty())
            security::Keychain::shared().setPassword(d->keychainService(), QString::number(id),
                                                     QString::fromUtf8(QJsonDocument(secret).toJson(QJsonDocument::Compact)));
    }
    // The task now waits in the map; its table entry is written by start(), after resume().
    return d->makeTask(request, std::move(completionHandler), id, 0, QByteArray());
}

QList<URLSessionTaskPtr> BackgroundURLSession::allTasks() const
{
    std::lock_guard<std::mutex> lock(d->mutex);
    QList<URLSessionTaskPtr> tasks;
    for (const auto& r : d->runners)
        tasks.append(r->task);
    // The hash has no order of its own; sorted by identifier, the tasks come in the order they
    // were made.
    std::sort(tasks.begin(), tasks.end(),
              [](const URLSessionTaskPtr& a, const URLSessionTaskPtr& b) { return a->taskIdentifier() < b->taskIdentifier(); });
    return tasks;
}

void BackgroundURLSession::didFinishDeliveringEvents()
{
    if (m_delegate)
        m_delegate->URLSessionDidFinishEventsForBackgroundURLSession(this);
}

} // namespace net
