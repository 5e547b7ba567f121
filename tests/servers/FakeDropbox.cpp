#include "servers/FakeDropbox.h"

#include "support/RangeHttpServer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>

#include <optional>

namespace {

struct Certificate {
    QSslCertificate certificate;
    QSslKey key;
};

// One certificate for 127.0.0.1 per test process, trusted through Qt's
// default configuration (verification stays on).
const Certificate& testCertificate()
{
    static const Certificate made = [] {
        Certificate result;
        QTemporaryDir dir;
        const QString cert = dir.filePath("cert.pem");
        const QString key = dir.filePath("key.pem");
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert});
        openssl.waitForFinished(60000);
        QFile certFile(cert);
        QFile keyFile(key);
        if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
            result.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
            result.key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
            QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
            defaults.addCaCertificate(result.certificate);
            QSslConfiguration::setDefaultConfiguration(defaults);
        }
        return result;
    }();
    return made;
}

QByteArray json(const QJsonObject& object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray randomToken(const char* prefix, int n)
{
    return QByteArray(prefix) + QByteArray::number(n) + "-"
        + QCryptographicHash::hash(QByteArray::number(n) + prefix + QByteArray::number(qint64(QThread::currentThreadId())),
                                   QCryptographicHash::Sha1)
              .toHex()
              .left(16);
}

struct Request {
    QByteArray method;
    QString path;
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers; // lower-case names
    QByteArray body;
};

struct Answer {
    int status = 200;
    QByteArray body;
    QList<QByteArray> headers;
};

struct Failure {
    int status;
    QByteArray body;
    int count;
    QByteArray retryAfter;
};

struct Code {
    QByteArray challenge;
    QString redirect;
    QString clientId;
};

} // namespace

struct FakeDropbox::Private {
    mutable QMutex mutex;
    QString appKey = QStringLiteral("test-app-key");
    QString accountId = QStringLiteral("dbid:AAA-test");
    QString displayName = QStringLiteral("Test User");
    QString email = QStringLiteral("test@example.org");
    QMap<QString, QList<Entry>> folders; // lower-case folder path -> entries
    QMap<QString, QString> displayFolders; // lower-case -> display path
    int pageSize = 2000;
    int lifetime = 14400;
    QString authorizeError;
    QString authorizeDescription;
    std::optional<std::optional<QString>> stateOverride;
    QHash<QByteArray, Code> codes;
    QHash<QByteArray, QDateTime> accessTokens; // token -> expiry
    QSet<QByteArray> refreshTokens;
    QList<QByteArray> secrets;
    QHash<QString, Failure> failures;
    bool repeatCursor = false;
    int counter = 0;
    int revoked = 0;
    QList<QByteArray> issued;
    int links = 0;
    QList<QPair<QString, QHash<QByteArray, QByteArray>>> seen;
    QList<QPair<QString, QByteArray>> seenBodies;

    RangeHttpServer files;
    QList<QString> linkPaths;

    QThread thread;
    QSslServer* server = nullptr;
    quint16 port = 0;
    QHash<QSslSocket*, QByteArray> buffers;

    void onReadyRead(QSslSocket* socket);
    Answer answer(const Request& request);
    Answer authorize(const Request& request);
    Answer token(const Request& request);
    std::optional<Answer> checkAuth(const Request& request);
    Answer listPage(const QString& folderLower, int offset);
};

namespace {

Answer jsonAnswer(int status, const QJsonObject& object)
{
    return {status, json(object), {"Content-Type: application/json"}};
}

Answer oauthError(const QString& error, const QString& description)
{
    return jsonAnswer(400, {{"error", error}, {"error_description", description}});
}

QByteArray cursorFor(const QString& folder, int offset)
{
    return (folder.toUtf8() + '\n' + QByteArray::number(offset)).toBase64(QByteArray::Base64UrlEncoding);
}

} // namespace

void FakeDropbox::Private::onReadyRead(QSslSocket* socket)
{
    QByteArray& buffer = buffers[socket];
    buffer += socket->readAll();
    for (;;) {
        const int end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        Request request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon > 0)
                request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        const int length = request.headers.value("content-length").toInt();
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        buffer.remove(0, end + 4 + length);
        request.method = first.value(0);
        const QUrl target = QUrl::fromEncoded(first.value(1));
        request.path = target.path();
        request.query = QUrlQuery(target);
        const Answer reply = answer(request);
        QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
        for (const QByteArray& header : reply.headers)
            out += header + "\r\n";
        out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n\r\n" + reply.body;
        socket->write(out);
    }
}

Answer FakeDropbox::Private::answer(const Request& request)
{
    QMutexLocker locker(&mutex);
    seen.append({request.path, request.headers});
    seenBodies.append({request.path, request.body});
    if (request.headers.contains("authorization"))
        secrets.append(request.headers.value("authorization").mid(7));
    auto failure = failures.find(request.path);
    if (failure != failures.end() && failure->count > 0) {
        --failure->count;
        Answer reply{failure->status, failure->body, {"Content-Type: application/json"}};
        if (!failure->retryAfter.isEmpty())
            reply.headers.append("Retry-After: " + failure->retryAfter);
        return reply;
    }
    if (request.path == u"/oauth2/authorize")
        return authorize(request);
    if (request.path == u"/oauth2/token")
        return token(request);
    if (auto denied = checkAuth(request))
        return *denied;
    const QJsonObject argument = QJsonDocument::fromJson(request.body).object();
    if (request.path == u"/2/users/get_current_account")
        return jsonAnswer(200, {{"account_id", accountId},
                                {"name", QJsonObject{{"display_name", displayName}}},
                                {"email", email}});
    if (request.path == u"/2/files/list_folder")
        return listPage(argument.value("path").toString().toLower(), 0);
    if (request.path == u"/2/files/list_folder/continue") {
        const QList<QByteArray> parts =
            QByteArray::fromBase64(argument.value("cursor").toString().toUtf8(), QByteArray::Base64UrlEncoding).split('\n');
        if (parts.size() != 2)
            return jsonAnswer(409, {{"error_summary", "reset/"}});
        return listPage(QString::fromUtf8(parts[0]), parts[1].toInt());
    }
    if (request.path == u"/2/files/get_temporary_link") {
        const QString path = argument.value("path").toString();
        const QString lower = path.toLower();
        const QString folder = lower.left(lower.lastIndexOf(u'/'));
        for (const Entry& entry : folders.value(folder)) {
            if (folder + u'/' + entry.name.toLower() != lower || entry.folder)
                continue;
            const QString linkPath = QStringLiteral("/tl/%1/%2").arg(++links).arg(QString::fromLatin1(QUrl::toPercentEncoding(entry.name)));
            files.serveFile(linkPath, entry.localFile);
            linkPaths.append(linkPath);
            return jsonAnswer(200, {{"metadata", QJsonObject{{"name", entry.name}}},
                                    {"link", files.url(linkPath).toString(QUrl::FullyEncoded)}});
        }
        return jsonAnswer(409, {{"error_summary", "path/not_found/.."}});
    }
    if (request.path == u"/2/files/get_thumbnail_v2") {
        const QJsonObject arg = QJsonDocument::fromJson(request.headers.value("dropbox-api-arg")).object();
        if (arg.value("resource").toObject().value("path").toString().isEmpty())
            return jsonAnswer(400, {{"error_summary", "bad argument"}});
        // A tiny valid PNG (1x1, grey).
        static const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==");
        return {200, png, {"Content-Type: application/octet-stream", "Dropbox-API-Result: {}"}};
    }
    if (request.path == u"/2/auth/token/revoke") {
        const QByteArray token = request.headers.value("authorization").mid(7);
        accessTokens.remove(token);
        refreshTokens.clear();
        ++revoked;
        return {200, "null", {"Content-Type: application/json"}};
    }
    return jsonAnswer(404, {{"error_summary", "unknown endpoint"}});
}

Answer FakeDropbox::Private::authorize(const Request& request)
{
    const QString redirect = request.query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
    const QString state = request.query.queryItemValue("state", QUrl::FullyDecoded);
    if (request.query.queryItemValue("client_id") != appKey || redirect.isEmpty())
        return {400, "bad client", {}};
    QUrl target(redirect);
    QUrlQuery query;
    if (!authorizeError.isEmpty()) {
        query.addQueryItem("error", authorizeError);
        query.addQueryItem("error_description", QString::fromLatin1(QUrl::toPercentEncoding(authorizeDescription)));
    } else {
        const QByteArray code = randomToken("code", ++counter);
        secrets.append(code);
        codes.insert(code, {request.query.queryItemValue("code_challenge").toLatin1(), redirect,
                            request.query.queryItemValue("client_id")});
        query.addQueryItem("code", QString::fromLatin1(code));
    }
    const std::optional<QString> sentState = stateOverride ? *stateOverride : std::optional<QString>(state);
    if (sentState && !sentState->isEmpty())
        query.addQueryItem("state", QString::fromLatin1(QUrl::toPercentEncoding(*sentState)));
    target.setQuery(query);
    return {302, QByteArray(), {"Location: " + target.toEncoded()}};
}

Answer FakeDropbox::Private::token(const Request& request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    auto item = [&form](const char* key) { return form.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); };
    if (item("client_id") != appKey)
        return oauthError("invalid_client", "Invalid client_id.");
    auto issue = [this](const QByteArray& refresh) {
        const QByteArray access = randomToken("access", ++counter);
        secrets.append(access);
        issued.append(access);
        accessTokens.insert(access, QDateTime::currentDateTimeUtc().addSecs(lifetime));
        QJsonObject answer{{"access_token", QString::fromLatin1(access)},
                           {"token_type", "bearer"},
                           {"expires_in", lifetime},
                           {"account_id", accountId},
                           {"uid", "12345"}};
        if (!refresh.isEmpty())
            answer.insert("refresh_token", QString::fromLatin1(refresh));
        return jsonAnswer(200, answer);
    };
    if (item("grant_type") == u"authorization_code") {
        const QByteArray code = item("code").toLatin1();
        const auto found = codes.find(code);
        if (found == codes.end())
            return oauthError("invalid_grant", "code doesn't exist or has expired");
        const Code bound = *found;
        codes.erase(found);
        const QByteArray verifier = item("code_verifier").toLatin1();
        secrets.append(verifier);
        const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (bound.redirect != item("redirect_uri"))
            return oauthError("invalid_grant", "redirect_uri mismatch");
        if (verifier.isEmpty() || challenge != bound.challenge)
            return oauthError("invalid_grant", "invalid code verifier");
        const QByteArray refresh = randomToken("refresh", ++counter);
        secrets.append(refresh);
        refreshTokens.insert(refresh);
        return issue(refresh);
    }
    if (item("grant_type") == u"refresh_token") {
        const QByteArray refresh = item("refresh_token").toLatin1();
        if (!refreshTokens.contains(refresh))
            return oauthError("invalid_grant", "refresh token is invalid or revoked");
        return issue(QByteArray());
    }
    return oauthError("unsupported_grant_type", "grant_type");
}

std::optional<Answer> FakeDropbox::Private::checkAuth(const Request& request)
{
    const QByteArray header = request.headers.value("authorization");
    const QByteArray token = header.startsWith("Bearer ") ? header.mid(7) : QByteArray();
    const auto found = accessTokens.constFind(token);
    if (found == accessTokens.constEnd())
        return jsonAnswer(401, {{"error_summary", "invalid_access_token/"},
                                {"error", QJsonObject{{".tag", "invalid_access_token"}}}});
    if (*found <= QDateTime::currentDateTimeUtc())
        return jsonAnswer(401, {{"error_summary", "expired_access_token/"},
                                {"error", QJsonObject{{".tag", "expired_access_token"}}}});
    return std::nullopt;
}

Answer FakeDropbox::Private::listPage(const QString& folderLower, int offset)
{
    if (!folders.contains(folderLower))
        return jsonAnswer(409, {{"error_summary", "path/not_found/"}});
    const QList<Entry> entries = folders.value(folderLower);
    const QString display = displayFolders.value(folderLower);
    QJsonArray page;
    const int end = qMin<int>(entries.size(), offset + pageSize);
    for (int i = offset; i < end; ++i) {
        const Entry& entry = entries[i];
        QJsonObject item{{".tag", entry.folder ? "folder" : "file"},
                         {"name", entry.name},
                         {"path_lower", folderLower + u'/' + entry.name.toLower()},
                         {"path_display", display + u'/' + entry.name}};
        if (!entry.folder)
            item.insert("size", double(entry.localFile.isEmpty() ? entry.size : QFileInfo(entry.localFile).size()));
        page.append(item);
    }
    const int next = repeatCursor ? offset : end;
    return jsonAnswer(200, {{"entries", page},
                            {"cursor", QString::fromLatin1(cursorFor(folderLower, next))},
                            {"has_more", end < entries.size()}});
}

FakeDropbox::FakeDropbox() : d(std::make_unique<Private>())
{
    d->folders.insert(QString(), {});
}

FakeDropbox::~FakeDropbox()
{
    if (d->thread.isRunning()) {
        QMetaObject::invokeMethod(
            d->server,
            [this] {
                const QList<QSslSocket*> sockets = d->buffers.keys();
                d->buffers.clear();
                for (QSslSocket* socket : sockets) {
                    socket->disconnect();
                    socket->abort();
                    socket->deleteLater();
                }
                d->server->close();
                d->server->deleteLater();
                d->thread.quit();
            },
            Qt::QueuedConnection);
        d->thread.wait();
    }
}

bool FakeDropbox::start()
{
    const Certificate& certificate = testCertificate();
    if (certificate.certificate.isNull() || !d->files.start())
        return false;
    QSemaphore ready;
    bool listening = false;
    QObject::connect(
        &d->thread, &QThread::started, &d->thread,
        [this, &ready, &listening, &certificate] {
            d->server = new QSslServer;
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(certificate.certificate);
            configuration.setPrivateKey(certificate.key);
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
            d->server->setSslConfiguration(configuration);
            QObject::connect(d->server, &QSslServer::pendingConnectionAvailable, d->server, [this] {
                while (QTcpSocket* next = d->server->nextPendingConnection()) {
                    auto* socket = static_cast<QSslSocket*>(next);
                    d->buffers.insert(socket, QByteArray());
                    QObject::connect(socket, &QSslSocket::readyRead, d->server, [this, socket] { d->onReadyRead(socket); });
                    QObject::connect(socket, &QSslSocket::disconnected, d->server, [this, socket] {
                        d->buffers.remove(socket);
                        socket->deleteLater();
                    });
                }
            });
            listening = d->server->listen(QHostAddress::LocalHost, 0);
            d->port = listening ? d->server->serverPort() : 0;
            ready.release();
        },
        Qt::DirectConnection);
    d->thread.start();
    ready.acquire();
    return listening;
}

QByteArray FakeDropbox::certificatePem()
{
    return testCertificate().certificate.toPem();
}

QUrl FakeDropbox::baseUrl() const
{
    return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(d->port));
}

void FakeDropbox::setAppKey(const QString& key)
{
    QMutexLocker locker(&d->mutex);
    d->appKey = key;
}

void FakeDropbox::setAccount(const QString& accountId, const QString& displayName, const QString& email)
{
    QMutexLocker locker(&d->mutex);
    d->accountId = accountId;
    d->displayName = displayName;
    d->email = email;
}

void FakeDropbox::addEntry(const QString& folder, const Entry& entry)
{
    QMutexLocker locker(&d->mutex);
    d->folders[folder.toLower()].append(entry);
    d->displayFolders.insert(folder.toLower(), folder);
    if (entry.folder) {
        const QString path = folder + u'/' + entry.name;
        d->folders[path.toLower()];
        d->displayFolders.insert(path.toLower(), path);
    }
}

void FakeDropbox::setPageSize(int size)
{
    QMutexLocker locker(&d->mutex);
    d->pageSize = size;
}

void FakeDropbox::setAccessTokenLifetime(int seconds)
{
    QMutexLocker locker(&d->mutex);
    d->lifetime = seconds;
}

void FakeDropbox::setAuthorizeError(const QString& error, const QString& description)
{
    QMutexLocker locker(&d->mutex);
    d->authorizeError = error;
    d->authorizeDescription = description;
}

void FakeDropbox::setAuthorizeStateOverride(const std::optional<QString>& state)
{
    QMutexLocker locker(&d->mutex);
    if (state)
        d->stateOverride = state;
    else
        d->stateOverride.reset();
}

void FakeDropbox::expireAccessTokens()
{
    QMutexLocker locker(&d->mutex);
    for (auto it = d->accessTokens.begin(); it != d->accessTokens.end(); ++it)
        *it = QDateTime::currentDateTimeUtc().addSecs(-1);
}

void FakeDropbox::revokeRefreshTokens()
{
    QMutexLocker locker(&d->mutex);
    d->refreshTokens.clear();
}

void FakeDropbox::expireLinks()
{
    QMutexLocker locker(&d->mutex);
    for (const QString& path : std::as_const(d->linkPaths))
        d->files.failWith(path, 410);
}

void FakeDropbox::failNext(const QString& path, int status, const QByteArray& body, int count,
                           const QByteArray& retryAfter)
{
    QMutexLocker locker(&d->mutex);
    d->failures.insert(path, {status, body, count, retryAfter});
}

void FakeDropbox::setRepeatCursor(bool repeat)
{
    QMutexLocker locker(&d->mutex);
    d->repeatCursor = repeat;
}

int FakeDropbox::requestCount(const QString& path) const
{
    QMutexLocker locker(&d->mutex);
    int count = 0;
    for (const auto& item : d->seen)
        count += item.first == path;
    return count;
}

QList<QByteArray> FakeDropbox::headerValues(const QString& path, const QByteArray& header) const
{
    QMutexLocker locker(&d->mutex);
    QList<QByteArray> values;
    for (const auto& item : d->seen) {
        if (item.first == path)
            values.append(item.second.value(header.toLower()));
    }
    return values;
}

QList<QByteArray> FakeDropbox::bodies(const QString& path) const
{
    QMutexLocker locker(&d->mutex);
    QList<QByteArray> values;
    for (const auto& item : d->seenBodies) {
        if (item.first == path)
            values.append(item.second);
    }
    return values;
}

int FakeDropbox::revokedCount() const
{
    QMutexLocker locker(&d->mutex);
    return d->revoked;
}

QStringList FakeDropbox::requestPaths() const
{
    QMutexLocker locker(&d->mutex);
    QStringList paths;
    for (const auto& item : d->seen)
        paths.append(item.first);
    return paths;
}

QList<QByteArray> FakeDropbox::accessTokensIssued() const
{
    QMutexLocker locker(&d->mutex);
    return d->issued;
}

QList<QByteArray> FakeDropbox::secrets() const
{
    QMutexLocker locker(&d->mutex);
    return d->secrets;
}

int FakeDropbox::linksHandedOut() const
{
    QMutexLocker locker(&d->mutex);
    return d->links;
}
