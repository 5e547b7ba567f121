/*
 * Plays the sign-in and drive endpoints over a FakeHttpsService, with file contents served by a
 * second server. Requests enter through answer(), which records them, applies planned failures and
 * then routes to sign-in, thumbnails or, with a live access token, graph(). A sign-in goes from
 * authorize(), which stores what the code is bound to, to tokenEndpoint(), which checks it and
 * issues tokens. One mutex guards the state shared by the service thread and the test's setters
 * and getters. Held listing pages give it up while waiting, and they must be released before the
 * service is destroyed.
 */
#include "servers/FakeMicrosoft.h"

#include "support/RangeHttpServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QWaitCondition>

namespace {

// What authorize() saw when it issued a code. The token request must match the challenge and
// redirect, and the nonce is returned in the ID token.
struct Code {
    QByteArray challenge;
    QString redirect;
    QString nonce;
};

// A planned reply for one path. count falls with each use, and an entry at 0 stays in the table
// without effect.
struct Failure {
    int status;
    QByteArray body;
    int count;
    QByteArray retryAfter;
};

FakeHttpAnswer oauthError(const QString& error)
{
    return FakeHttpAnswer::json(400, {{"error", error}, {"error_description", error}});
}

} // namespace

struct FakeMicrosoft::Private {
    // Mutable so that the const getters can lock it too.
    mutable QMutex mutex;
    QWaitCondition released;
    std::unique_ptr<FakeHttpsService> service;
    RangeHttpServer files;
    QString clientId = QStringLiteral("00000000-0000-0000-0000-00000000c1d0");
    QString oid = QStringLiteral("00000000-0000-0000-66f3-3332eca7ea81");
    QString tid = QStringLiteral("9188040d-6c67-4c5b-b112-36a304b66dad");
    QString username = QStringLiteral("bob@example.org");
    QString displayName = QStringLiteral("Bob Example");
    std::optional<QString> mail = QStringLiteral("bob@example.org");
    // The user's own drive has an empty name, so its root is "|root". A key with an empty list is
    // a known, empty folder; a missing key is answered with 404.
    QMap<QString, QList<Item>> children; // "<drive>|<folder>" -> items
    // Keyed by id alone, so ids have to be unique across drives.
    QHash<QString, Item> byId;
    int pageSize = 200;
    int lifetime = 3600;
    bool requirePromptLogin = true;
    QString nextLinkOverride;
    QHash<QByteArray, Code> codes;
    QHash<QByteArray, QDateTime> accessTokens;
    QSet<QByteArray> refreshTokens;
    QList<QByteArray> secrets;
    QHash<QString, Failure> failures;
    QList<QString> seenPaths;
    QList<QByteArray> seenTargets;
    bool holdPages = false;
    int held = 0;
    // One number series for codes, access and refresh tokens: a first sign-in yields M.code-1,
    // EwB-access-2 and M.refresh-3.
    int counter = 0;
    int refreshes = 0;

    QByteArray token(const char* prefix) { return fakeServiceToken(prefix, counter, secrets); }

    FakeHttpAnswer answer(const FakeHttpRequest& request);
    FakeHttpAnswer authorize(const FakeHttpRequest& request);
    FakeHttpAnswer tokenEndpoint(const FakeHttpRequest& request);
    FakeHttpAnswer graph(const FakeHttpRequest& request, QMutexLocker<QMutex>& locker);
    QJsonObject itemJson(const Item& item, const QString& drive) const;
};

// Runs on the service thread and holds the mutex for the whole request, except while graph() waits
// on a held page.
FakeHttpAnswer FakeMicrosoft::Private::answer(const FakeHttpRequest& request)
{
    QMutexLocker locker(&mutex);
    // Recorded before anything can fail, so request counts include planned failures and refused
    // tokens.
    seenPaths.append(request.path);
    seenTargets.append(request.target);
    if (!request.bearerToken().isEmpty())
        secrets.append(request.bearerToken());
    // Planned failures come before routing and the token check, so they work for the sign-in
    // endpoints and for requests without a token.
    auto failure = failures.find(request.path);
    if (failure != failures.end() && failure->count > 0) {
        --failure->count;
        FakeHttpAnswer reply{failure->status, failure->body, {"Content-Type: application/json"}};
        if (!failure->retryAfter.isEmpty())
            reply.headers.append("Retry-After: " + failure->retryAfter);
        return reply;
    }
    // The sign-in endpoints and thumbnails are served before the token check, so they need no
    // bearer token.
    if (request.path == u"/common/oauth2/v2.0/authorize")
        return authorize(request);
    if (request.path == u"/common/oauth2/v2.0/token")
        return tokenEndpoint(request);
    if (request.path.startsWith(u"/thumbs/"))
        return {200,
                QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA6fptVAAAACklEQVR4nGNgAAAAAgABSK+kcQAAAABJRU5ErkJggg=="),
                {"Content-Type: image/png"}};
    const auto found = accessTokens.constFind(request.bearerToken());
    // An unknown token and an expired one get the same 401. A token counts as expired from the
    // very second it runs out, so a lifetime of 0 yields tokens that are refused at first use.
    if (found == accessTokens.constEnd() || *found <= QDateTime::currentDateTimeUtc())
        return FakeHttpAnswer::json(401, {{"error", QJsonObject{{"code", "InvalidAuthenticationToken"},
                                                                {"message", "Access token has expired."}}}});
    return graph(request, locker);
}

// Stands in for the browser step: there is no page, and a valid request is redirected at once with
// a fresh code. Parameters are read from the query only.
FakeHttpAnswer FakeMicrosoft::Private::authorize(const FakeHttpRequest& request)
{
    auto item = [&request](const char* key) { return request.query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded); };
    const QString redirect = item("redirect_uri");
    const QStringList scopes = item("scope").split(u' ');
    // The nonce must not be empty: tokenEndpoint() later tells a sign-in from a refresh by whether
    // it has a nonce.
    if (item("client_id") != clientId || redirect.isEmpty() || item("code_challenge_method") != u"S256"
        || item("nonce").isEmpty() || (requirePromptLogin && item("prompt") != u"login") || !scopes.contains("offline_access")
        || !scopes.contains("User.Read") || !scopes.contains("Files.Read"))
        return {400, "bad request", {}};
    const QByteArray code = token("M.code");
    codes.insert(code, {item("code_challenge").toLatin1(), redirect, item("nonce")});
    QUrl target(redirect);
    QUrlQuery query;
    query.addQueryItem("code", QString::fromLatin1(code));
    query.addQueryItem("state", request.query.queryItemValue("state"));
    // Replaces any query that the redirect address already had.
    target.setQuery(query);
    return {302, QByteArray(), {"Location: " + target.toEncoded()}};
}

FakeHttpAnswer FakeMicrosoft::Private::tokenEndpoint(const FakeHttpRequest& request)
{
    if (request.formItem("client_id") != clientId)
        return oauthError("invalid_client");
    // Shared by both grants. A null nonce marks a refresh, which gets no ID token. Access tokens
    // issued earlier stay valid until their own expiry.
    auto issue = [this](const QString& nonce) {
        const QByteArray access = token("EwB-access");
        const QByteArray refresh = token("M.refresh");
        accessTokens.insert(access, QDateTime::currentDateTimeUtc().addSecs(lifetime));
        refreshTokens.insert(refresh);
        QJsonObject object{{"access_token", QString::fromLatin1(access)},
                           {"refresh_token", QString::fromLatin1(refresh)},
                           {"token_type", "Bearer"},
                           {"expires_in", lifetime},
                           {"scope", "User.Read Files.Read"}};
        if (!nonce.isNull()) {
            const QByteArray id = fakeIdToken({{"iss", service->baseUrl().toString() + "/" + tid + "/v2.0"},
                                               {"aud", clientId},
                                               {"oid", oid},
                                               {"tid", tid},
                                               {"preferred_username", username},
                                               {"nonce", nonce},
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
        // Copied because erase() invalidates the iterator. Erasing before the checks means a code
        // allows one attempt, even if the verifier or redirect turns out wrong.
        const Code bound = *found;
        codes.erase(found);
        const QByteArray verifier = request.formItem("code_verifier").toLatin1();
        // The verifier is recorded before it is checked, so secrets() lists it for failed attempts
        // as well.
        secrets.append(verifier);
        // The S256 rule of PKCE: SHA-256 of the verifier in URL-safe Base64 without padding, 43
        // characters for 32 bytes. It must equal the challenge given to authorize().
        const QByteArray challenge = QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                                         .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (bound.redirect != request.formItem("redirect_uri") || challenge != bound.challenge)
            return oauthError("invalid_grant");
        return issue(bound.nonce);
    }
    if (request.formItem("grant_type") == u"refresh_token") {
        const QByteArray refresh = request.formItem("refresh_token").toLatin1();
        if (!refreshTokens.remove(refresh)) // rotation: a refresh token works once
            return oauthError("invalid_grant");
        // Counted only after the old token was accepted, so refreshCount() leaves out rejected
        // attempts.
        ++refreshes;
        return issue(QString());
    }
    return oauthError("unsupported_grant_type");
}

QJsonObject FakeMicrosoft::Private::itemJson(const Item& item, const QString& drive) const
{
    QJsonObject object{{"id", item.id}, {"name", item.name}, {"size", double(item.size)},
                       {"parentReference", QJsonObject{{"driveId", drive.isEmpty() ? QStringLiteral("me-drive") : drive}}}};
    // Tested before the folder flag, so a shared folder carries only the remoteItem facet even
    // when it is also marked as a folder. The child counts are fixed values, not real counts.
    if (!item.remoteId.isEmpty()) {
        object.insert("remoteItem", QJsonObject{{"id", item.remoteId},
                                                {"folder", QJsonObject{{"childCount", 1}}},
                                                {"parentReference", QJsonObject{{"driveId", item.remoteDriveId}}}});
    } else if (item.folder) {
        object.insert("folder", QJsonObject{{"childCount", 0}});
    } else {
        object.insert("file", QJsonObject{{"mimeType", item.mimeType}});
        if (item.audioDurationMs)
            object.insert("audio", QJsonObject{{"title", item.audioTitle}, {"duration", double(*item.audioDurationMs)}});
    }
    return object;
}

// Resolves the path to a drive and an item or folder, then answers with one item, its thumbnails
// or a listing page. Called with the mutex locked.
FakeHttpAnswer FakeMicrosoft::Private::graph(const FakeHttpRequest& request, QMutexLocker<QMutex>& locker)
{
    const QString path = request.path;
    if (path == u"/v1.0/me") {
        QJsonObject user{{"displayName", displayName}, {"userPrincipalName", username}, {"id", oid}};
        if (mail)
            user.insert("mail", *mail);
        return FakeHttpAnswer::json(200, user);
    }
    // Which drive and item the path names, and what it asks.
    QString drive;
    // The part after the drive, in the same form for both prefixes:
    // "/v1.0/drives/d2/items/r9/children" gives drive "d2" and rest "items/r9/children".
    QString rest;
    if (path.startsWith(u"/v1.0/me/drive/")) {
        rest = path.mid(15);
    } else if (path.startsWith(u"/v1.0/drives/")) {
        const QString tail = path.mid(13);
        drive = tail.section(u'/', 0, 0);
        rest = tail.section(u'/', 1);
    } else {
        return FakeHttpAnswer::json(404, {{"error", QJsonObject{{"code", "itemNotFound"}}}});
    }
    QString folder;
    if (rest == u"root/children") {
        folder = QStringLiteral("root");
    } else if (rest.startsWith(u"items/") && rest.endsWith(u"/children")) {
        // Cuts off "items/" (6) and "/children" (9): "items/abc/children" has 18 characters, which
        // leaves 3 for "abc".
        folder = rest.mid(6, rest.size() - 6 - 9);
    } else if (rest.startsWith(u"items/")) {
        // The item is found by its id only; the drive in the path does not limit the search and
        // just appears in the reply's parentReference.
        const QString id = rest.mid(6).section(u'/', 0, 0);
        const bool thumbnails = rest.endsWith(u"/thumbnails");
        if (!byId.contains(id))
            return FakeHttpAnswer::json(404, {{"error", QJsonObject{{"code", "itemNotFound"}}}});
        const Item item = byId.value(id);
        if (thumbnails) {
            if (request.query.queryItemValue("select") != u"medium")
                return FakeHttpAnswer::json(400, {{"error", "select"}});
            return FakeHttpAnswer::json(
                200, {{"value", QJsonArray{QJsonObject{
                                    {"id", "0"},
                                    {"medium", QJsonObject{{"url", service->baseUrl().toString() + "/thumbs/" + id}}}}}}});
        }
        QJsonObject object = itemJson(item, drive);
        if (!item.folder && item.remoteId.isEmpty()) {
            // Both arguments are filled in together, so a sequence such as %20 in the encoded name
            // is not taken for a placeholder. Item f1 named "My song.mp3" gives
            // "/dl/f1/My%20song.mp3".
            const QString link = QStringLiteral("/dl/%1/%2").arg(id, QString::fromLatin1(QUrl::toPercentEncoding(item.name)));
            // The link is set up when the item is requested, so a download address exists only
            // after its item has been fetched.
            files.serveFile(link, item.localFile);
            object.insert("@microsoft.graph.downloadUrl", files.url(link).toString(QUrl::FullyEncoded));
        }
        return FakeHttpAnswer::json(200, object);
    } else {
        return FakeHttpAnswer::json(404, {{"error", QJsonObject{{"code", "itemNotFound"}}}});
    }
    const QString key = drive + u'|' + folder;
    if (!children.contains(key))
        return FakeHttpAnswer::json(404, {{"error", QJsonObject{{"code", "itemNotFound"}}}});
    // A first page has no token, which reads as 0, and such a page is never held.
    const int offset = request.query.queryItemValue("$skiptoken").toInt();
    if (offset > 0 && holdPages) {
        // Never lowered again, so heldPages() tells how many pages have waited so far, not how
        // many are waiting now.
        ++held;
        // wait() frees the mutex while it sleeps, so the test can call setters and getters, and
        // has it locked again on return. The loop covers spurious wake-ups. Other requests to this
        // service stall meanwhile, as they share its thread.
        while (holdPages)
            released.wait(&mutex);
    }
    (void)locker;
    // Read after the wait, so items added while the page was held show up in it.
    const QList<Item> items = children.value(key);
    // With 450 items and pages of 200, the offsets are 0, 200 and 400. The last page ends at 450
    // and has no next link. An offset past the end gives an empty page.
    const int end = qMin<int>(items.size(), offset + pageSize);
    QJsonArray value;
    for (int i = offset; i < end; ++i)
        value.append(itemJson(items[i], drive));
    QJsonObject page{{"value", value}};
    if (end < items.size()) {
        QUrl next = service->baseUrl();
        next.setPath(path);
        next.setQuery(QStringLiteral("$skiptoken=%1").arg(end));
        page.insert("@odata.nextLink", nextLinkOverride.isEmpty() ? next.toString() : nextLinkOverride);
    }
    return FakeHttpAnswer::json(200, page);
}

FakeMicrosoft::FakeMicrosoft() : d(std::make_unique<Private>())
{
    // The handler captures this object and runs on the service thread, so the object must outlive
    // the service.
    d->service = std::make_unique<FakeHttpsService>([this](const FakeHttpRequest& request) { return d->answer(request); });
    // Makes the root of the user's drive exist from the start, so listing it gives an empty page
    // instead of 404.
    d->children.insert(QStringLiteral("|root"), {});
}

FakeMicrosoft::~FakeMicrosoft()
{
    // A handler waiting in graph() would keep the service thread from reaching its shutdown, and
    // reset() would wait for ever. The service goes first, while the state its handler uses is
    // still there.
    releaseHeldPages();
    d->service.reset();
}

bool FakeMicrosoft::start()
{
    return d->files.start() && d->service->start();
}

QUrl FakeMicrosoft::baseUrl() const
{
    return d->service->baseUrl();
}

QUrl FakeMicrosoft::authorityUrl() const
{
    return QUrl(baseUrl().toString() + QStringLiteral("/common"));
}

void FakeMicrosoft::setClientId(const QString& clientId)
{
    QMutexLocker locker(&d->mutex);
    d->clientId = clientId;
}

void FakeMicrosoft::setRequirePromptLogin(bool require)
{
    QMutexLocker locker(&d->mutex);
    d->requirePromptLogin = require;
}

void FakeMicrosoft::setUser(const QString& oid, const QString& tid, const QString& username,
                            const QString& displayName, const std::optional<QString>& mail)
{
    // Replies built from now on show the new user; ID tokens already issued keep the old one.
    QMutexLocker locker(&d->mutex);
    d->oid = oid;
    d->tid = tid;
    d->username = username;
    d->displayName = displayName;
    d->mail = mail;
}

// The item is stored twice, in its folder's list and by id. Adding an id again appends a second
// listing entry, while lookups by id return the later copy.
void FakeMicrosoft::addItem(const QString& folder, const Item& item, const QString& drive)
{
    QMutexLocker locker(&d->mutex);
    d->children[drive + u'|' + folder].append(item);
    d->byId.insert(item.id, item);
    // Indexing creates the empty list, so a folder can be listed before it has children. A shared
    // folder gets its list under the remote drive: remote id r9 on drive d2 becomes "d2|r9".
    if (item.folder)
        d->children[drive + u'|' + item.id];
    if (!item.remoteId.isEmpty())
        d->children[item.remoteDriveId + u'|' + item.remoteId];
}

void FakeMicrosoft::setPageSize(int size)
{
    QMutexLocker locker(&d->mutex);
    d->pageSize = size;
}

void FakeMicrosoft::setAccessTokenLifetime(int seconds)
{
    QMutexLocker locker(&d->mutex);
    d->lifetime = seconds;
}

void FakeMicrosoft::setNextLinkOverride(const QString& link)
{
    QMutexLocker locker(&d->mutex);
    // An empty link brings back the real next links.
    d->nextLinkOverride = link;
}

void FakeMicrosoft::expireAccessTokens()
{
    QMutexLocker locker(&d->mutex);
    // Refresh tokens are untouched, so a client can recover with a refresh grant.
    expireFakeServiceTokens(d->accessTokens);
}

void FakeMicrosoft::failNext(const QString& path, int status, const QByteArray& body, int count,
                             const QByteArray& retryAfter)
{
    QMutexLocker locker(&d->mutex);
    // Replaces an earlier plan for the same path. The key is the decoded path without its query,
    // so the later pages of a listing count as the same path.
    d->failures.insert(path, {status, body, count, retryAfter});
}

void FakeMicrosoft::holdLaterPages(bool hold)
{
    QMutexLocker locker(&d->mutex);
    // The flag changes under the mutex before the wake-up, so a woken page sees it cleared and
    // goes on.
    d->holdPages = hold;
    if (!hold)
        d->released.wakeAll();
}

int FakeMicrosoft::heldPages() const
{
    QMutexLocker locker(&d->mutex);
    return d->held;
}

void FakeMicrosoft::releaseHeldPages()
{
    holdLaterPages(false);
}

int FakeMicrosoft::requestCount(const QString& path) const
{
    QMutexLocker locker(&d->mutex);
    // Compares decoded paths without the query, so each page of a listing adds one.
    return int(d->seenPaths.count(path));
}

QList<QByteArray> FakeMicrosoft::requestTargets() const
{
    QMutexLocker locker(&d->mutex);
    return d->seenTargets;
}

QList<QByteArray> FakeMicrosoft::secrets() const
{
    QMutexLocker locker(&d->mutex);
    // A bearer token is recorded with each request that carries it, so the list can hold
    // duplicates.
    return d->secrets;
}

int FakeMicrosoft::refreshCount() const
{
    QMutexLocker locker(&d->mutex);
    return d->refreshes;
}
