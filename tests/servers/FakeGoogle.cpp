/*
 * Plays Google's sign-in and Drive endpoints for tests, from state held in memory. Each request
 * enters answer(), which takes the mutex, records the request, plays out a planned failure if one
 * is due, and then picks the endpoint by path. A sign-in runs from authorize(), which stores a
 * code, to tokenEndpoint(), which trades that code for tokens, and the Drive paths then accept the
 * access token until it expires. The setters and getters lock the same mutex, so a test can change
 * the setup or read the records while the service is answering.
 */
#include "servers/FakeGoogle.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>

namespace {

const QByteArray kPng = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg==");

// What authorize() ties to a code. tokenEndpoint() compares the challenge and the redirect with
// the form it gets, and copies the nonce into the ID token.
struct Code {
    QByteArray challenge;
    QString redirect;
    QString nonce;
};

// A planned answer for one path; count is how many more requests will get it.
struct Failure {
    int status;
    QByteArray body;
    int count;
    QByteArray retryAfter;
};

// The error code doubles as its own description, and the status is 400 for each error,
// invalid_client included.
FakeHttpAnswer oauthError(const QString& error)
{
    return FakeHttpAnswer::json(400, {{"error", error}, {"error_description", error}});
}

} // namespace

// The mutex guards everything here but the service pointer, which is set in the constructor and
// reset in the destructor. It is mutable so that const getters can lock it.
struct FakeGoogle::Private {
    mutable QMutex mutex;
    std::unique_ptr<FakeHttpsService> service;
    QString clientId = QStringLiteral("client.apps.example");
    QString clientSecret = QStringLiteral("GOCSPX-secret-24-chars-x");
    QString email = QStringLiteral("ann@example.org");
    QString displayName = QStringLiteral("Ann Example");
    // Files by parent id, in the order they were added; list() pages through them in that order.
    // byId holds a second copy for lookups by id.
    QMap<QString, QList<File>> children;
    QHash<QString, File> byId;
    int pageSize = 100;
    int lifetime = 3600;
    QString authorizeError;
    QString nonceOverride;
    QHash<QByteArray, Code> codes;
    // Maps each access token to the UTC time at which it stops working.
    QHash<QByteArray, QDateTime> accessTokens;
    QSet<QByteArray> refreshTokens;
    QList<QByteArray> secrets;
    QHash<QString, Failure> failures;
    QList<QPair<QString, QUrlQuery>> seen;
    // Grows in step with mediaStatuses: the same index in both lists means the same request, so
    // always append to both.
    QList<QByteArray> mediaAuthorizations;
    QList<int> mediaStatuses;
    int counter = 0;
    bool failLaterPages = false;

    // Changes counter and passes on the secrets list, so call it only with the mutex held.
    QByteArray token(const char* prefix) { return fakeServiceToken(prefix, counter, secrets); }

    // An unknown or missing token is simply not found. The expiry must lie strictly in the future,
    // so a lifetime of 0 gives tokens that are refused from the start.
    bool authorized(const FakeHttpRequest& request) const
    {
        const auto found = accessTokens.constFind(request.bearerToken());
        return found != accessTokens.constEnd() && *found > QDateTime::currentDateTimeUtc();
    }

    FakeHttpAnswer answer(const FakeHttpRequest& request);
    FakeHttpAnswer authorize(const FakeHttpRequest& request);
    FakeHttpAnswer tokenEndpoint(const FakeHttpRequest& request);
    FakeHttpAnswer list(const FakeHttpRequest& request);
};

FakeHttpAnswer FakeGoogle::Private::answer(const FakeHttpRequest& request)
{
    // Held until the reply is built, so authorize(), tokenEndpoint() and list() run under it.
    // QMutex is not recursive: none of them may lock it again or call a public method that does.
    QMutexLocker locker(&mutex);
    seen.append({request.path, request.query});
    if (!request.bearerToken().isEmpty())
        secrets.append(request.bearerToken());
    // Planned failures come before the token check and the routing, so they hit any path, with or
    // without a valid token. With count 2, two requests fail and the third is answered normally;
    // the used-up entry stays in the map with count 0. Such requests are in seen but not in the
    // media lists.
    auto failure = failures.find(request.path);
    if (failure != failures.end() && failure->count > 0) {
        --failure->count;
        FakeHttpAnswer reply{failure->status, failure->body, {"Content-Type: application/json"}};
        if (!failure->retryAfter.isEmpty())
            reply.headers.append("Retry-After: " + failure->retryAfter);
        return reply;
    }
    if (request.path == u"/o/oauth2/v2/auth")
        return authorize(request);
    if (request.path == u"/token")
        return tokenEndpoint(request);
    // Placed before the token check because thumbnails need no token. The id is not looked up: the
    // same picture answers any of them.
    if (request.path.startsWith(u"/thumbs/"))
        return {200, kPng, {"Content-Type: image/png"}};
    // Worked out before the token check so that refused downloads are recorded too, as 401.
    const bool media = request.query.queryItemValue("alt") == u"media";
    if (!authorized(request)) {
        if (media) {
            mediaAuthorizations.append(request.headers.value("authorization"));
            mediaStatuses.append(401);
        }
        return FakeHttpAnswer::json(401, {{"error", QJsonObject{{"code", 401}, {"message", "Invalid Credentials"}}}});
    }
    if (request.path == u"/drive/v3/about")
        return FakeHttpAnswer::json(200, {{"user", QJsonObject{{"displayName", displayName}, {"emailAddress", email}}}});
    if (request.path == u"/drive/v3/files")
        return list(request);
    if (request.path.startsWith(u"/drive/v3/files/")) {
        // 16 is the length of "/drive/v3/files/", so what remains is the id.
        const QString id = request.path.mid(16);
        if (!byId.contains(id))
            return FakeHttpAnswer::json(404, {{"error", QJsonObject{{"code", 404}}}});
        const File file = byId.value(id);
        if (media) {
            // The status recorded below is taken from the reply, since file() builds it from the
            // request as well as the file.
            const FakeHttpAnswer reply = FakeHttpAnswer::file(request, file.localFile);
            mediaAuthorizations.append(request.headers.value("authorization"));
            mediaStatuses.append(reply.status);
            return reply;
        }
        QJsonObject object{{"id", file.id}};
        if (file.hasThumbnail)
            object.insert("thumbnailLink", service->baseUrl().toString() + "/thumbs/" + file.id);
        return FakeHttpAnswer::json(200, object);
    }
    return FakeHttpAnswer::json(404, {{"error", "unknown endpoint"}});
}

FakeHttpAnswer FakeGoogle::Private::authorize(const FakeHttpRequest& request)
{
    // Kept fully decoded with the code. The token request must repeat the same text, or the grant
    // fails.
    const QString redirect = request.query.queryItemValue("redirect_uri", QUrl::FullyDecoded);
    if (request.query.queryItemValue("client_id", QUrl::FullyDecoded) != clientId || redirect.isEmpty()
        || request.query.queryItemValue("code_challenge_method") != u"S256"
        || request.query.queryItemValue("nonce").isEmpty())
        return {400, "bad request", {}};
    QUrl target(redirect);
    QUrlQuery query;
    if (!authorizeError.isEmpty()) {
        query.addQueryItem("error", authorizeError);
    } else {
        const QByteArray code = token("code");
        codes.insert(code, {request.query.queryItemValue("code_challenge").toLatin1(), redirect,
                            request.query.queryItemValue("nonce", QUrl::FullyDecoded)});
        query.addQueryItem("code", QString::fromLatin1(code));
    }
    // Sent with an error as well as with a code, so the client can match either outcome to its
    // request.
    query.addQueryItem("state", request.query.queryItemValue("state"));
    // Replaces any query the redirect address already had.
    target.setQuery(query);
    return {302, QByteArray(), {"Location: " + target.toEncoded()}};
}

FakeHttpAnswer FakeGoogle::Private::tokenEndpoint(const FakeHttpRequest& request)
{
    if (request.formItem("client_id") != clientId || request.formItem("client_secret") != clientSecret)
        return oauthError("invalid_client");
    // Shared by both grants. An empty refresh leaves out refresh_token, and a null nonce leaves
    // out the ID token; the refresh grant passes both that way. The lifetime is read here, so
    // changing it affects later tokens only.
    auto issue = [this](const QByteArray& refresh, const QString& nonce) {
        const QByteArray access = token("ya29");
        accessTokens.insert(access, QDateTime::currentDateTimeUtc().addSecs(lifetime));
        QJsonObject object{{"access_token", QString::fromLatin1(access)},
                           {"token_type", "Bearer"},
                           {"expires_in", lifetime},
                           {"scope", "openid email profile https://www.googleapis.com/auth/drive"}};
        if (!refresh.isEmpty())
            object.insert("refresh_token", QString::fromLatin1(refresh));
        if (!nonce.isNull()) {
            // Expires an hour from now, whatever lifetime the access tokens have.
            const QByteArray id = fakeIdToken({{"iss", service->baseUrl().toString()},
                                               {"aud", clientId},
                                               {"sub", "1234567890"},
                                               {"email", email},
                                               {"email_verified", true},
                                               {"nonce", nonceOverride.isEmpty() ? nonce : nonceOverride},
                                               {"exp", double(QDateTime::currentSecsSinceEpoch() + 3600)}});
            secrets.append(id);
            object.insert("id_token", QString::fromLatin1(id));
        }
        return FakeHttpAnswer::json(200, object);
    };
    if (request.formItem("grant_type") == u"authorization_code") {
        const QByteArray code = request.formItem("code").toLatin1();
        const auto found = codes.find(code);
        if (found == codes.end())
            return oauthError("invalid_grant");
        // Copied first because erase() invalidates the iterator. Erasing before the checks makes a
        // code single-use: a wrong verifier or redirect spends it too.
        const Code bound = *found;
        codes.erase(found);
        const QByteArray verifier = request.formItem("code_verifier").toLatin1();
        secrets.append(verifier);
        // The S256 rule of PKCE: SHA-256 of the verifier in base64url without padding. The 32 hash
        // bytes give 43 characters; a trailing "=" would make the comparison fail.
        const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (bound.redirect != request.formItem("redirect_uri") || challenge != bound.challenge)
            return oauthError("invalid_grant");
        const QByteArray refresh = token("1//refresh");
        refreshTokens.insert(refresh);
        return issue(refresh, bound.nonce);
    }
    // The refresh token is neither replaced nor used up; it works until revokeRefreshTokens().
    if (request.formItem("grant_type") == u"refresh_token") {
        if (!refreshTokens.contains(request.formItem("refresh_token").toLatin1()))
            return oauthError("invalid_grant");
        return issue(QByteArray(), QString());
    }
    return oauthError("unsupported_grant_type");
}

FakeHttpAnswer FakeGoogle::Private::list(const FakeHttpRequest& request)
{
    // Only the query the program sends: "'<id>' in parents and trashed=false".
    const QString q = request.query.queryItemValue("q", QUrl::FullyDecoded);
    const QString suffix = QStringLiteral("' in parents and trashed=false");
    if (!q.startsWith(u'\'') || !q.endsWith(suffix))
        return FakeHttpAnswer::json(400, {{"error", QJsonObject{{"code", 400}, {"message", "Invalid Value"}}}});
    QString parent;
    // Cuts off the opening quote and the suffix. For "'root' in parents and trashed=false", 35
    // characters with a suffix of 30, it takes 35 - 1 - 30 = 4 characters: "root".
    const QString quoted = q.mid(1, q.size() - 1 - suffix.size());
    // Undoes backslash escapes: a\'b becomes a'b. A bare quote inside the id would end the string
    // early, so it is refused.
    for (int i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == u'\\' && i + 1 < quoted.size())
            ++i;
        else if (quoted[i] == u'\'')
            return FakeHttpAnswer::json(400, {{"error", QJsonObject{{"code", 400}, {"message", "Invalid Value"}}}});
        parent += quoted[i];
    }
    QList<File> files;
    // An unknown parent gives an empty list, not an error. Trashed files go before paging, so
    // offsets count only the files that can be shown.
    for (const File& file : children.value(parent)) {
        if (!file.trashed)
            files.append(file);
    }
    // The page token is the offset of the next file; a missing one converts to 0. Five files with
    // a page size of 2 give pages at 0, 2 and 4 with tokens "2" and "4", and no token on the last.
    const int offset = request.query.queryItemValue("pageToken").toInt();
    if (offset > 0 && failLaterPages)
        return FakeHttpAnswer::json(500, {{"error", QJsonObject{{"code", 500}, {"message", "Backend Error"}}}});
    const int end = qMin<int>(files.size(), offset + pageSize);
    QJsonArray array;
    for (int i = offset; i < end; ++i) {
        const File& file = files[i];
        QJsonObject object{{"id", file.id}, {"name", file.name}, {"mimeType", file.mimeType},
                           {"hasThumbnail", file.hasThumbnail}};
        // An explicit size wins, even 0; otherwise the local file's size is used. With neither, -1
        // keeps "size" out of the answer. Drive sends sizes as strings, hence the conversion
        // below.
        const qint64 size = file.size >= 0 ? file.size : (file.localFile.isEmpty() ? -1 : QFileInfo(file.localFile).size());
        if (size >= 0)
            object.insert("size", QString::number(size));
        array.append(object);
    }
    QJsonObject page{{"files", array}};
    if (end < files.size())
        page.insert("nextPageToken", QString::number(end));
    return FakeHttpAnswer::json(200, page);
}

FakeGoogle::FakeGoogle() : d(std::make_unique<Private>())
{
    // The handler goes through d, which the initializer list has already filled.
    d->service = std::make_unique<FakeHttpsService>([this](const FakeHttpRequest& request) { return d->answer(request); });
}

FakeGoogle::~FakeGoogle()
{
    // Ends the service while the state its handler uses still exists. Left to Private's own
    // destruction, the members declared after it would go first.
    d->service.reset();
}

bool FakeGoogle::start()
{
    return d->service->start();
}

QUrl FakeGoogle::baseUrl() const
{
    return d->service->baseUrl();
}

void FakeGoogle::setClient(const QString& clientId, const QString& clientSecret)
{
    QMutexLocker locker(&d->mutex);
    d->clientId = clientId;
    d->clientSecret = clientSecret;
}

void FakeGoogle::setUser(const QString& email, const QString& displayName)
{
    QMutexLocker locker(&d->mutex);
    d->email = email;
    d->displayName = displayName;
}

// Adding an id again under another parent lists it in both, while lookups by id give the last one
// added.
void FakeGoogle::addFile(const QString& parentId, const File& file)
{
    QMutexLocker locker(&d->mutex);
    d->children[parentId].append(file);
    d->byId.insert(file.id, file);
}

// Must be positive: with 0 a page would end where it starts, and its token would lead back to the
// same page.
void FakeGoogle::setPageSize(int size)
{
    QMutexLocker locker(&d->mutex);
    d->pageSize = size;
}

void FakeGoogle::setAccessTokenLifetime(int seconds)
{
    QMutexLocker locker(&d->mutex);
    d->lifetime = seconds;
}

void FakeGoogle::setAuthorizeError(const QString& error)
{
    QMutexLocker locker(&d->mutex);
    d->authorizeError = error;
}

void FakeGoogle::setIdTokenNonceOverride(const QString& nonce)
{
    QMutexLocker locker(&d->mutex);
    d->nonceOverride = nonce;
}

void FakeGoogle::expireAccessTokens()
{
    QMutexLocker locker(&d->mutex);
    expireFakeServiceTokens(d->accessTokens);
}

// Access tokens already handed out keep working until they expire; only the next refresh fails.
void FakeGoogle::revokeRefreshTokens()
{
    QMutexLocker locker(&d->mutex);
    d->refreshTokens.clear();
}

void FakeGoogle::failNext(const QString& path, int status, const QByteArray& body, int count,
                          const QByteArray& retryAfter)
{
    QMutexLocker locker(&d->mutex);
    // Replaces an earlier plan for the same path, along with what was left of its count.
    d->failures.insert(path, {status, body, count, retryAfter});
}

void FakeGoogle::failLaterPages(bool fail)
{
    QMutexLocker locker(&d->mutex);
    d->failLaterPages = fail;
}

int FakeGoogle::requestCount(const QString& path) const
{
    QMutexLocker locker(&d->mutex);
    int count = 0;
    // Compares the whole path, so "/drive/v3/files" does not count requests for single files.
    // Planned failures are counted.
    for (const auto& item : d->seen)
        count += item.first == path;
    return count;
}

QList<QUrlQuery> FakeGoogle::queries(const QString& path) const
{
    QMutexLocker locker(&d->mutex);
    QList<QUrlQuery> result;
    for (const auto& item : d->seen) {
        if (item.first == path)
            result.append(item.second);
    }
    return result;
}

QList<QByteArray> FakeGoogle::mediaAuthorizations() const
{
    QMutexLocker locker(&d->mutex);
    return d->mediaAuthorizations;
}

QList<int> FakeGoogle::mediaStatuses() const
{
    QMutexLocker locker(&d->mutex);
    return d->mediaStatuses;
}

QList<QByteArray> FakeGoogle::secrets() const
{
    QMutexLocker locker(&d->mutex);
    return d->secrets;
}
