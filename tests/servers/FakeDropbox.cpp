/*
 * Plays the Dropbox sign-in and file API over local HTTPS, so a client can be run through
 * authorization, token refresh, listing, download links and revocation. Requests enter through one
 * handler, which records them, applies a failure set for the path, then passes sign-in paths to
 * the OAuth methods and checks the bearer token for the rest. File contents come from a second
 * HTTP server, whose addresses the link endpoint hands out. The test's setters and getters share
 * their state with the handler under one mutex, so settings can change between requests while the
 * service runs.
 */
#include "servers/FakeDropbox.h"

#include "servers/FakeHttpsService.h"
#include "support/RangeHttpServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QUrlQuery>

#include <optional>

namespace {

// Makes a token from the counter and a hash, such as "code1-" and 16 hex digits for the first
// code. Codes, access and refresh tokens draw on the same counter, so tokens of one instance
// differ.
QByteArray randomToken(const char* prefix, int n)
{
    return QByteArray(prefix) + QByteArray::number(n) + "-"
        + QCryptographicHash::hash(QByteArray::number(n) + prefix + QByteArray::number(qint64(QThread::currentThreadId())),
                                   QCryptographicHash::Sha1)
              .toHex()
              .left(16);
}

// A prepared answer for one path, given in place of the normal handling while `count` is above
// zero.
struct Failure {
    int status;
    QByteArray body;
    int count;
    QByteArray retryAfter;
};

// What an authorization code was issued for; the token request has to fit the challenge and the
// redirect address.
struct Code {
    QByteArray challenge;
    QString redirect;
    QString clientId;
};

} // namespace

// The state and the request handler. answer() takes the mutex and calls the other handler methods
// with it held; a QMutex is not recursive, so they must not lock it again.
struct FakeDropbox::Private {
    mutable QMutex mutex;
    QString appKey = QStringLiteral("test-app-key");
    QString accountId = QStringLiteral("dbid:AAA-test");
    QString displayName = QStringLiteral("Test User");
    QString email = QStringLiteral("test@example.org");
    // The empty key is the root. A key with an empty list is an empty folder, while a missing key
    // is answered as not found.
    QMap<QString, QList<Entry>> folders; // lower-case folder path -> entries
    QMap<QString, QString> displayFolders; // lower-case -> display path
    int pageSize = 2000;
    int lifetime = 14400;
    QString authorizeError;
    QString authorizeDescription;
    // Outer level unset: the client's own state is echoed. Set: the inner value is sent instead,
    // and an empty string leaves the parameter out.
    std::optional<std::optional<QString>> stateOverride;
    QHash<QByteArray, Code> codes;
    // Expired tokens stay in the map, so that they are answered as expired and not as unknown.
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

    // Last, so that it stops answering before anything its handler reads
    // goes away.
    FakeHttpsService service{[this](const FakeHttpRequest& request) { return answer(request); }};

    FakeHttpAnswer answer(const FakeHttpRequest& request);
    FakeHttpAnswer authorize(const FakeHttpRequest& request);
    FakeHttpAnswer token(const FakeHttpRequest& request);
    std::optional<FakeHttpAnswer> checkAuth(const FakeHttpRequest& request);
    FakeHttpAnswer listPage(const QString& folderLower, int offset);
};

namespace {

FakeHttpAnswer oauthError(const QString& error, const QString& description)
{
    return FakeHttpAnswer::json(400, {{"error", error}, {"error_description", description}});
}

// The cursor carries the whole position, folder and next offset with a newline between, so no
// listing has to be remembered: for "/music" it may hold "/music", a newline and "2000".
QByteArray cursorFor(const QString& folder, int offset)
{
    return (folder.toUtf8() + '\n' + QByteArray::number(offset)).toBase64(QByteArray::Base64UrlEncoding);
}

} // namespace

FakeHttpAnswer FakeDropbox::Private::answer(const FakeHttpRequest& request)
{
    QMutexLocker locker(&mutex);
    // Recorded before anything can refuse the request, so the counts include failed and
    // unauthorized ones.
    seen.append({request.path, request.headers});
    seenBodies.append({request.path, request.body});
    // Skips the seven characters of "Bearer ".
    if (request.headers.contains("authorization"))
        secrets.append(request.headers.value("authorization").mid(7));
    // Comes before the sign-in paths and the token check, so a failure can be set for any path and
    // needs no valid token. A used-up entry stays in the map with count 0 and is passed over.
    auto failure = failures.find(request.path);
    if (failure != failures.end() && failure->count > 0) {
        --failure->count;
        FakeHttpAnswer reply{failure->status, failure->body, {"Content-Type: application/json"}};
        if (!failure->retryAfter.isEmpty())
            reply.headers.append("Retry-After: " + failure->retryAfter);
        return reply;
    }
    if (request.path == u"/oauth2/authorize")
        return authorize(request);
    if (request.path == u"/oauth2/token")
        return token(request);
    // Everything below needs a live access token; without one even an unknown endpoint gets 401,
    // not 404.
    if (auto denied = checkAuth(request))
        return *denied;
    const QJsonObject argument = QJsonDocument::fromJson(request.body).object();
    if (request.path == u"/2/users/get_current_account")
        return FakeHttpAnswer::json(200, {{"account_id", accountId},
                                          {"name", QJsonObject{{"display_name", displayName}}},
                                          {"email", email}});
    if (request.path == u"/2/files/list_folder")
        return listPage(argument.value("path").toString().toLower(), 0);
    if (request.path == u"/2/files/list_folder/continue") {
        // A cursor that does not decode to exactly two parts is answered with "reset", which tells
        // the client to list from the start.
        const QList<QByteArray> parts =
            QByteArray::fromBase64(argument.value("cursor").toString().toUtf8(), QByteArray::Base64UrlEncoding).split('\n');
        if (parts.size() != 2)
            return FakeHttpAnswer::json(409, {{"error_summary", "reset/"}});
        return listPage(QString::fromUtf8(parts[0]), parts[1].toInt());
    }
    if (request.path == u"/2/files/get_temporary_link") {
        const QString path = argument.value("path").toString();
        const QString lower = path.toLower();
        // "/music/a.mp3" gives the folder "/music"; "/a.mp3" gives the empty string, the root's
        // key.
        const QString folder = lower.left(lower.lastIndexOf(u'/'));
        for (const Entry& entry : folders.value(folder)) {
            if (folder + u'/' + entry.name.toLower() != lower || entry.folder)
                continue;
            // The running number makes a new address for each request, even for the same file, so
            // expiring old links does not touch later ones.
            const QString linkPath = QStringLiteral("/tl/%1/%2").arg(++links).arg(QString::fromLatin1(QUrl::toPercentEncoding(entry.name)));
            files.serveFile(linkPath, entry.localFile);
            linkPaths.append(linkPath);
            return FakeHttpAnswer::json(200, {{"metadata", QJsonObject{{"name", entry.name}}},
                                              {"link", files.url(linkPath).toString(QUrl::FullyEncoded)}});
        }
        return FakeHttpAnswer::json(409, {{"error_summary", "path/not_found/.."}});
    }
    if (request.path == u"/2/files/get_thumbnail_v2") {
        // This endpoint takes its argument from a header, not the body. Only a missing path is
        // refused; whether the file exists is not looked up.
        const QJsonObject arg = QJsonDocument::fromJson(request.headers.value("dropbox-api-arg")).object();
        if (arg.value("resource").toObject().value("path").toString().isEmpty())
            return FakeHttpAnswer::json(400, {{"error_summary", "bad argument"}});
        // A tiny valid PNG (1x1, grey).
        static const QByteArray png = QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==");
        return {200, png, {"Content-Type: application/octet-stream", "Dropbox-API-Result: {}"}};
    }
    if (request.path == u"/2/auth/token/revoke") {
        // Drops the access token that was presented and all refresh tokens. Other access tokens
        // keep working until they expire.
        const QByteArray token = request.headers.value("authorization").mid(7);
        accessTokens.remove(token);
        refreshTokens.clear();
        ++revoked;
        return {200, "null", {"Content-Type: application/json"}};
    }
    return FakeHttpAnswer::json(404, {{"error_summary", "unknown endpoint"}});
}

FakeHttpAnswer FakeDropbox::Private::authorize(const FakeHttpRequest& request)
{
    const QString redirect = request.query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
    const QString state = request.query.queryItemValue("state", QUrl::FullyDecoded);
    // Checked before the redirect is built, so a wrong client gets a plain 400 and is not sent on
    // to the address it named.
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
    // The override applies to error redirects as well as to those with a code.
    const std::optional<QString> sentState = stateOverride ? *stateOverride : std::optional<QString>(state);
    // Encoded first because QUrlQuery leaves a plus sign as it is, which a form decoder may read
    // as a space: "a+b" goes out as "a%2Bb".
    if (sentState && !sentState->isEmpty())
        query.addQueryItem("state", QString::fromLatin1(QUrl::toPercentEncoding(*sentState)));
    // Replaces a query that the redirect address already had.
    target.setQuery(query);
    return {302, QByteArray(), {"Location: " + target.toEncoded()}};
}

FakeHttpAnswer FakeDropbox::Private::token(const FakeHttpRequest& request)
{
    const QUrlQuery form(QString::fromUtf8(request.body));
    auto item = [&form](const char* key) { return form.queryItemValue(QString::fromLatin1(key), QUrl::FullyDecoded); };
    if (item("client_id") != appKey)
        return oauthError("invalid_client", "Invalid client_id.");
    // Stores and answers a new access token. The expiry is fixed here, so a later change of
    // lifetime affects only tokens issued after it. An empty `refresh` leaves that field out of
    // the answer.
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
        return FakeHttpAnswer::json(200, answer);
    };
    if (item("grant_type") == u"authorization_code") {
        const QByteArray code = item("code").toLatin1();
        const auto found = codes.find(code);
        if (found == codes.end())
            return oauthError("invalid_grant", "code doesn't exist or has expired");
        const Code bound = *found;
        // The code is used up before the checks below, so an attempt with a wrong verifier or
        // redirect address spends it too.
        codes.erase(found);
        const QByteArray verifier = item("code_verifier").toLatin1();
        secrets.append(verifier);
        // PKCE's S256 form: the 32 hash bytes become 43 base64url characters once the padding is
        // left off, and must equal the challenge sent to authorize().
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
        // The refresh token is not replaced: the answer carries none, and the client goes on using
        // the old one.
        return issue(QByteArray());
    }
    return oauthError("unsupported_grant_type", "grant_type");
}

std::optional<FakeHttpAnswer> FakeDropbox::Private::checkAuth(const FakeHttpRequest& request)
{
    const auto found = accessTokens.constFind(request.bearerToken());
    if (found == accessTokens.constEnd())
        return FakeHttpAnswer::json(401, {{"error_summary", "invalid_access_token/"},
                                          {"error", QJsonObject{{".tag", "invalid_access_token"}}}});
    // The comparison includes equality, so with a lifetime of 0 a token is expired from the moment
    // it is issued.
    if (*found <= QDateTime::currentDateTimeUtc())
        return FakeHttpAnswer::json(401, {{"error_summary", "expired_access_token/"},
                                          {"error", QJsonObject{{".tag", "expired_access_token"}}}});
    return std::nullopt;
}

FakeHttpAnswer FakeDropbox::Private::listPage(const QString& folderLower, int offset)
{
    // `folderLower` must already be in lower case, as the map's keys are.
    if (!folders.contains(folderLower))
        return FakeHttpAnswer::json(409, {{"error_summary", "path/not_found/"}});
    const QList<Entry> entries = folders.value(folderLower);
    const QString display = displayFolders.value(folderLower);
    QJsonArray page;
    // With 2500 entries and a page size of 2000, the first page ends at 2000 with has_more true;
    // the next runs from there to 2500 with has_more false.
    const int end = qMin<int>(entries.size(), offset + pageSize);
    for (int i = offset; i < end; ++i) {
        const Entry& entry = entries[i];
        QJsonObject item{{".tag", entry.folder ? "folder" : "file"},
                         {"name", entry.name},
                         {"path_lower", folderLower + u'/' + entry.name.toLower()},
                         {"path_display", display + u'/' + entry.name}};
        // A local file's real size takes precedence over the entry's own `size`, so the listing
        // agrees with what the link serves.
        if (!entry.folder)
            item.insert("size", double(entry.localFile.isEmpty() ? entry.size : QFileInfo(entry.localFile).size()));
        page.append(item);
    }
    // With repeatCursor the cursor points back at the page just sent while has_more can stay true,
    // so a client that follows it blindly would never finish.
    const int next = repeatCursor ? offset : end;
    return FakeHttpAnswer::json(200, {{"entries", page},
                                      {"cursor", QString::fromLatin1(cursorFor(folderLower, next))},
                                      {"has_more", end < entries.size()}});
}

FakeDropbox::FakeDropbox() : d(std::make_unique<Private>())
{
    // The root exists from the start, so an account without entries lists as empty and not as
    // path/not_found.
    d->folders.insert(QString(), {});
}

FakeDropbox::~FakeDropbox() = default;

bool FakeDropbox::start()
{
    // The file server comes first, because the link endpoint builds its addresses from it; if it
    // fails, the service is not started.
    return d->files.start() && d->service.start();
}

QByteArray FakeDropbox::certificatePem()
{
    return FakeHttpsService::certificatePem();
}

QUrl FakeDropbox::baseUrl() const
{
    return d->service.baseUrl();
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
    // Creates the folder's listing when it is new, but adds no entry for it to the parent; for
    // that, the folder has to be added as an entry itself.
    d->folders[folder.toLower()].append(entry);
    d->displayFolders.insert(folder.toLower(), folder);
    if (entry.folder) {
        const QString path = folder + u'/' + entry.name;
        // The bare operator[] inserts an empty list if there is none, so a new subfolder can be
        // listed at once, and keeps entries added earlier.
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
    // No value goes back to echoing the client's state; to have the parameter left out, pass an
    // empty string.
    QMutexLocker locker(&d->mutex);
    if (state)
        d->stateOverride = state;
    else
        d->stateOverride.reset();
}

void FakeDropbox::expireAccessTokens()
{
    QMutexLocker locker(&d->mutex);
    // Refresh tokens are not touched, so the client can still get a new access token.
    expireFakeServiceTokens(d->accessTokens);
}

void FakeDropbox::revokeRefreshTokens()
{
    QMutexLocker locker(&d->mutex);
    // Access tokens already issued stay valid; the client notices only at its next refresh.
    d->refreshTokens.clear();
}

void FakeDropbox::expireLinks()
{
    QMutexLocker locker(&d->mutex);
    // Reaches only the links handed out so far; one requested afterwards works again.
    for (const QString& path : std::as_const(d->linkPaths))
        d->files.failWith(path, 410);
}

void FakeDropbox::failNext(const QString& path, int status, const QByteArray& body, int count,
                           const QByteArray& retryAfter)
{
    QMutexLocker locker(&d->mutex);
    // Replaces an earlier failure for the same path, including what was left of its count.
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
        // A request without the header adds an empty value, so the list has one item per request
        // to the path, in the order of bodies().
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
    // In the order of issue, with those from a refresh included; revoked and expired ones stay in
    // the list.
    return d->issued;
}

QList<QByteArray> FakeDropbox::secrets() const
{
    QMutexLocker locker(&d->mutex);
    // Holds codes, verifiers, both kinds of token and the authorization values clients sent, so
    // the same token can occur more than once.
    return d->secrets;
}

int FakeDropbox::linksHandedOut() const
{
    QMutexLocker locker(&d->mutex);
    return d->links;
}
