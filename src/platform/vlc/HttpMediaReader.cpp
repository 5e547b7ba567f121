#include "platform/vlc/HttpMediaReader.h"

#include "platform/curl/CurlHttp.h"

#include "platform/vlc/PlaylistEntries.h"
#include "platform/vlc/TextSecrets.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Quitting.h"
#include "platform/foundation/SecureReadReasons.h"

#include <QByteArray>
#include <QDebug>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include <curl/curl.h>

namespace vlc {
namespace {

// Bytes kept ahead of the reader before the transfer is paused.
constexpr qsizetype kMaxBuffered = 8 * 1024 * 1024;
// An https answer's first bytes, enough to tell a playlist.
constexpr qsizetype kPlaylistHeadBytes = 512;
// The largest playlist read whole to be checked (below kMaxBuffered).
constexpr qsizetype kMaxPlaylistBytes = 4 * 1024 * 1024;
// Levels of playlists checked below the one opened (an HLS master's variant
// playlists are one), the playlists one may name, and how many are read at once.
constexpr int kNestedPlaylistLevels = 2;
constexpr int kMaxNamedPlaylists = 64;
constexpr int kNestedPlaylistReaders = 3;

std::mutex& hookMutex()
{
    static std::mutex mutex;
    return mutex;
}

HttpMediaReader::TokenRenewal& tokenRenewal()
{
    static HttpMediaReader::TokenRenewal renewal;
    return renewal;
}

curlhttp::CaFileSetting& caFile()
{
    static curlhttp::CaFileSetting setting;
    return setting;
}

// The schemes of the network protocols the engine reads in the clear, by
// address: http and the streaming protocols beside it. Their forms over TLS
// (https, rtsps, ftps, rtmps, rtmpts) are not among them.
bool isClearTextScheme(const QString& scheme)
{
    static const QStringList clear{
        QStringLiteral("http"), QStringLiteral("icyx"),  QStringLiteral("ftp"),   QStringLiteral("rtsp"),
        QStringLiteral("rtp"),  QStringLiteral("udp"),   QStringLiteral("tcp"),   QStringLiteral("mms"),
        QStringLiteral("mmsh"), QStringLiteral("mmst"),  QStringLiteral("mmsu"),  QStringLiteral("rtmp"),
        QStringLiteral("rtmpt"), QStringLiteral("rtmpe"), QStringLiteral("rtmpte"),
    };
    return clear.contains(scheme);
}

} // namespace

qint64 contentRangeTotal(const QByteArray& headerLine)
{
    const QByteArray line = headerLine.trimmed();
    if (!line.toLower().startsWith("content-range:"))
        return -1;
    const qsizetype slash = line.lastIndexOf('/');
    bool ok = false;
    const qint64 total = slash > 0 ? line.mid(slash + 1).trimmed().toLongLong(&ok) : -1;
    return ok && total >= 0 ? total : -1;
}

void takeHeaderLine(const QByteArray& headerLine, qint64& rangeTotal, QByteArray& location, QByteArray& contentType)
{
    const QByteArray line = headerLine.trimmed();
    if (line.startsWith("HTTP/")) {
        rangeTotal = -1;
        location.clear();
        contentType.clear();
    } else if (line.toLower().startsWith("location:")) {
        location = line.mid(9).trimmed();
    } else if (line.toLower().startsWith("content-type:")) {
        contentType = line.mid(13).trimmed();
    } else if (const qint64 total = contentRangeTotal(line); total >= 0) {
        rangeTotal = total;
    }
}

struct HttpMediaReader::Private {
    QUrl url;
    QString token;
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::mutex handleMutex; // multi against abort() from another thread
    std::atomic<bool> aborted{false};

    QByteArray buffer;
    qsizetype readIndex = 0;
    quint64 position = 0;       // offset of the next byte read() returns
    quint64 requestOffset = 0;  // offset the running request started at
    quint64 discard = 0;        // bytes to drop (a server that ignored the range)
    bool statusChecked = false;
    bool paused = false;
    bool transferDone = true;
    CURLcode result = CURLE_OK;
    std::atomic<long> status{0};
    qint64 rangeTotal = -1; // total length from Content-Range
    QByteArray location;    // the Location of the last answer, if any
    QByteArray contentType; // the Content-Type of the last answer, if any
    curlhttp::HeaderBudget headerBudget; // of the running request
    QString failureReason;  // why the last request failed, for the user
    // The playlist check of an https answer.
    int nestingLeft = kNestedPlaylistLevels;
    bool playlist = false;
    std::mutex nestedMutex;
    std::vector<HttpMediaReader*> nested; // readers of the playlists this one names, while they open

    QString safeAddress() const
    {
        return withoutSecrets(url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment));
    }

    qsizetype available() const { return buffer.size() - readIndex; }

    static size_t onHeader(char* data, size_t size, size_t count, void* opaque)
    {
        auto* self = static_cast<Private*>(opaque);
        // Past the header budget the transfer ends (a write error).
        if (!self->headerBudget.take(size * count))
            return 0;
        takeHeaderLine(QByteArray(data, qsizetype(size * count)), self->rangeTotal, self->location, self->contentType);
        return size * count;
    }

    static size_t onData(char* data, size_t size, size_t count, void* opaque)
    {
        auto* self = static_cast<Private*>(opaque);
        const size_t length = size * count;
        if (self->aborted)
            return 0; // ends the transfer with a write error
        if (!self->statusChecked) {
            self->statusChecked = true;
            long code = 0;
            curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
            self->status = code;
            // A whole-file answer to a range request: skip to the wanted offset.
            if (code == 200 && self->requestOffset > 0)
                self->discard = self->requestOffset;
        }
        if (self->available() >= kMaxBuffered) {
            self->paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        const char* begin = data;
        size_t left = length;
        if (self->discard > 0) {
            const size_t skipped = size_t(std::min<quint64>(self->discard, left));
            self->discard -= skipped;
            begin += skipped;
            left -= skipped;
        }
        if (left > 0) {
            if (self->readIndex > 0 && self->readIndex >= self->buffer.size() / 2) {
                self->buffer.remove(0, self->readIndex);
                self->readIndex = 0;
            }
            self->buffer.append(begin, qsizetype(left));
        }
        return length;
    }

    void stopRequest()
    {
        std::lock_guard<std::mutex> locker(handleMutex);
        if (easy) {
            if (multi)
                curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
        buffer.clear();
        readIndex = 0;
        paused = false;
        transferDone = true;
        result = CURLE_OK;
    }

    bool startRequest(quint64 offset)
    {
        stopRequest();
        std::lock_guard<std::mutex> locker(handleMutex);
        if (!multi)
            multi = curl_multi_init();
        easy = curl_easy_init();
        if (!multi || !easy)
            return false;
        requestOffset = offset;
        discard = 0;
        statusChecked = false;
        rangeTotal = -1;
        location.clear();
        contentType.clear();
        headerBudget.reset();
        failureReason.clear();
        status = 0;
        transferDone = false;
        const QByteArray address = url.toEncoded();
        const QByteArray range = QByteArray::number(offset) + '-';
        curl_easy_setopt(easy, CURLOPT_URL, address.constData());
        curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        // Redirects stay on http and https, and an https address never goes on to http.
        curlhttp::setBasics(easy, url.scheme() == QLatin1String("https"), caFile().get());
        curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
        // A transfer that stalls for a minute fails instead of hanging the engine.
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Private::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Private::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        return curl_multi_add_handle(multi, easy) == CURLM_OK;
    }

    // Whether the reader is aborted; the application's quit aborts it.
    bool givenUp()
    {
        if (!aborted && foundation::Quitting::isQuitting())
            aborted = true;
        return aborted;
    }

    // Runs the transfer until `wanted` bytes are buffered, it ends or the
    // reader is aborted.
    void waitForData(qsizetype wanted = 1)
    {
        while (available() < wanted && !transferDone && !givenUp()) {
            if (paused) {
                paused = false;
                curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    transferDone = true;
                    result = message->data.result;
                    long code = 0;
                    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
                    status = code;
                    if (result != CURLE_OK) {
                        qDebug().noquote() << "[HttpMediaReader] reading" << safeAddress() << "failed: HTTP" << code
                                           << curl_easy_strerror(result);
                        failureReason = headerBudget.spent() ? curlhttp::HeaderBudget::reason() : refusedRedirect(code);
                        // A certificate refused names its server (the one the
                        // redirects had reached).
                        if (failureReason.isEmpty() && result == CURLE_PEER_FAILED_VERIFICATION) {
                            const QUrl reached = effectiveUrl();
                            failureReason =
                                foundation::untrustedCertificateReason(reached.isValid() ? reached.host() : url.host());
                        }
                        // Otherwise the answer's status, or the transfer's own
                        // words (a refused connection).
                        if (failureReason.isEmpty())
                            failureReason = code >= 400 ? QStringLiteral("HTTP %1").arg(code)
                                                        : QString::fromUtf8(curl_easy_strerror(result));
                    }
                }
            }
            if (available() < wanted && !transferDone && !givenUp()) {
                curl_waitfd quit{foundation::Quitting::descriptor(), CURL_WAIT_POLLIN, 0};
                curl_multi_poll(multi, &quit, quit.fd >= 0 ? 1 : 0, 500, nullptr);
            }
        }
    }

    // The reason of a transfer that ended on a redirect it was not allowed
    // to follow (`code` is the last answer's status); empty for any other end.
    QString refusedRedirect(long code) const
    {
        if (code < 300 || code >= 400 || location.isEmpty())
            return QString();
        if (result == CURLE_TOO_MANY_REDIRECTS)
            return QStringLiteral("Too many redirects");
        if (result != CURLE_UNSUPPORTED_PROTOCOL)
            return QString();
        // Every step from an https address stays on https, so the refused one
        // left https; a Location without a scheme keeps its answer's.
        const QString to = QUrl::fromEncoded(location).scheme().toLower();
        if (url.scheme().toLower() == QLatin1String("https") && to == QLatin1String("http"))
            return foundation::insecureRedirectReason();
        return QStringLiteral("Redirect refused");
    }

    bool failed() const { return aborted || (available() == 0 && transferDone && result != CURLE_OK); }

    QUrl effectiveUrl() const
    {
        const char* effective = nullptr;
        if (easy && curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
            return QUrl::fromEncoded(effective);
        return QUrl();
    }

    // An https answer that is a playlist is read whole and refused when it,
    // or a playlist it names (checked the same way in turn), names a plain
    // http address, as browsers refuse mixed content: the engine would open
    // those itself, in the clear. False, with the reason, when refused.
    bool checkPlaylist()
    {
        waitForData(kPlaylistHeadBytes);
        const QUrl effective = effectiveUrl();
        const QUrl address = effective.isValid() ? effective : url;
        const PlaylistKind kind = playlistKind(address, contentType, buffer.mid(readIndex, kPlaylistHeadBytes));
        if (kind == PlaylistKind::None || aborted)
            return !aborted;
        playlist = true;
        waitForData(kMaxPlaylistBytes + 1);
        if (aborted || (transferDone && result != CURLE_OK))
            return false; // the transfer's own reason
        if (available() > kMaxPlaylistBytes) {
            failureReason = QStringLiteral("Playlist refused: it is too large to be checked");
            return false;
        }
        const std::optional<QList<PlaylistEntry>> entries = playlistEntries(kind, address, buffer.mid(readIndex));
        if (!entries) {
            failureReason = QStringLiteral("Playlist refused: it could not be read");
            return false;
        }
        QList<QUrl> playlists;
        for (const PlaylistEntry& entry : *entries) {
            const QString scheme = entry.address.scheme().toLower();
            if (isClearTextScheme(scheme)) {
                failureReason = QStringLiteral(
                    "Playlist refused: the secure (https) playlist names insecure (unencrypted) addresses");
                return false;
            }
            if (entry.playlist && scheme == QLatin1String("https") && !playlists.contains(entry.address))
                playlists << entry.address;
        }
        return checkNamedPlaylists(playlists);
    }

    // The playlists a playlist names, each opened (and so checked) by a
    // reader of its own, a few at a time; the token goes only to this
    // reader's own origin.
    bool checkNamedPlaylists(const QList<QUrl>& playlists)
    {
        if (playlists.isEmpty())
            return true;
        if (nestingLeft <= 0 || playlists.size() > kMaxNamedPlaylists) {
            failureReason = QStringLiteral("Playlist refused: it names too many playlists to be checked");
            return false;
        }
        std::vector<QString> refusals(size_t(playlists.size()));
        foundation::Dispatch::apply(playlists.size(), kNestedPlaylistReaders, [&](long long index) {
            const QUrl& named = playlists.at(index);
            const bool sameOrigin = named.scheme() == url.scheme() && named.host() == url.host()
                                    && named.port(443) == url.port(443);
            HttpMediaReader reader(named, sameOrigin ? token : QString());
            reader.d->nestingLeft = nestingLeft - 1;
            {
                std::lock_guard<std::mutex> locker(nestedMutex);
                if (aborted)
                    return;
                nested.push_back(&reader);
            }
            quint64 size = 0;
            if (!reader.open(&size)) {
                const QString reason = reader.failureReason();
                refusals[size_t(index)] = reader.d->playlist ? reason
                                  : QStringLiteral("Playlist refused: a playlist it names could not be read (%1)")
                                        .arg(reason.isEmpty() ? QStringLiteral("no answer") : reason);
            }
            {
                std::lock_guard<std::mutex> locker(nestedMutex);
                nested.erase(std::find(nested.begin(), nested.end(), &reader));
            }
        });
        for (const QString& refusal : std::as_const(refusals)) {
            if (!refusal.isEmpty()) {
                failureReason = refusal;
                return false;
            }
        }
        return !aborted;
    }

    void setToken(const QString& value)
    {
        token = value;
        if (headers) {
            curl_slist_free_all(headers);
            headers = nullptr;
        }
        if (!token.isNull())
            headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token.toUtf8()).constData());
    }

    // Starts a request at `offset` and waits for its first bytes; a 401 with
    // a token asks the renewal once for a fresh one and repeats.
    bool request(quint64 offset)
    {
        if (!startRequest(offset))
            return false;
        waitForData();
        if (!failed() || aborted || status != 401 || token.isNull())
            return !failed();
        HttpMediaReader::TokenRenewal renewal;
        {
            std::lock_guard<std::mutex> hook(hookMutex());
            renewal = tokenRenewal();
        }
        const QString fresh = renewal ? renewal(url, token) : QString();
        if (fresh.isEmpty() || fresh == token || fresh.contains(QLatin1Char('\r')) || fresh.contains(QLatin1Char('\n')))
            return false;
        qDebug().noquote() << "[HttpMediaReader] the token for" << safeAddress() << "was renewed";
        setToken(fresh);
        if (!startRequest(offset))
            return false;
        waitForData();
        return !failed();
    }
};

HttpMediaReader::HttpMediaReader(const QUrl& url, const QString& bearerToken) : d(std::make_unique<Private>())
{
    d->url = url;
    d->token = bearerToken;
}

HttpMediaReader::~HttpMediaReader()
{
    close();
}

bool HttpMediaReader::open(quint64* size)
{
    curlhttp::initOnce();
    if (size)
        *size = 0;
    const QString scheme = d->url.scheme().toLower();
    if (!d->url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return false;
    if (d->token.contains(QLatin1Char('\r')) || d->token.contains(QLatin1Char('\n')))
        return false; // would end the header line
    if (!d->headers && !d->token.isNull())
        d->setToken(d->token);
    d->position = 0;
    if (!d->request(0))
        return false;
    qint64 total = d->rangeTotal;
    if (total < 0) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(d->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0)
            total = qint64(length);
    }
    if (size && total > 0)
        *size = quint64(total);
    d->rangeTotal = total;
    if (scheme == QLatin1String("https") && !d->checkPlaylist()) {
        d->stopRequest();
        return false;
    }
    return true;
}

qint64 HttpMediaReader::read(char* buffer, qint64 len)
{
    if (!d->easy && d->transferDone && d->available() == 0)
        return d->aborted ? -1 : 0;
    d->waitForData();
    if (d->failed())
        return -1;
    const qint64 count = std::min<qint64>(len, d->available());
    if (count <= 0)
        return 0;
    std::copy_n(d->buffer.constData() + d->readIndex, count, buffer);
    d->readIndex += count;
    d->position += quint64(count);
    return count;
}

bool HttpMediaReader::seek(quint64 offset)
{
    if (d->aborted)
        return false;
    if (d->playlist) {
        // Read whole and checked at the open: served from memory, never asked
        // for again (the server could answer otherwise the second time).
        d->readIndex = qsizetype(std::min<quint64>(offset, quint64(d->buffer.size())));
        d->position = offset;
        return true;
    }
    if (offset == d->position)
        return true;
    if (offset > d->position && offset - d->position <= quint64(d->available())) {
        d->readIndex += qsizetype(offset - d->position);
        d->position = offset;
        return true;
    }
    d->position = offset;
    if (d->rangeTotal >= 0 && offset >= quint64(d->rangeTotal)) {
        d->stopRequest(); // at or past the end: reads give 0
        return true;
    }
    return d->request(offset);
}

void HttpMediaReader::close()
{
    d->stopRequest();
    std::lock_guard<std::mutex> locker(d->handleMutex);
    if (d->multi) {
        curl_multi_cleanup(d->multi);
        d->multi = nullptr;
    }
    if (d->headers) {
        curl_slist_free_all(d->headers);
        d->headers = nullptr;
    }
}

void HttpMediaReader::abort()
{
    d->aborted = true;
    {
        std::lock_guard<std::mutex> locker(d->nestedMutex);
        for (HttpMediaReader* reader : d->nested)
            reader->abort();
    }
    std::lock_guard<std::mutex> locker(d->handleMutex);
    if (d->multi)
        curl_multi_wakeup(d->multi);
}

QString HttpMediaReader::failureReason() const
{
    return d->failureReason;
}

QUrl HttpMediaReader::effectiveUrl() const
{
    return d->effectiveUrl();
}

bool HttpMediaReader::isPlaylist() const
{
    return d->playlist;
}

QByteArray HttpMediaReader::contentType() const
{
    return d->contentType;
}

long HttpMediaReader::lastStatus() const
{
    return d->status;
}

void HttpMediaReader::setTokenRenewal(TokenRenewal renewal)
{
    std::lock_guard<std::mutex> hook(hookMutex());
    tokenRenewal() = std::move(renewal);
}

void HttpMediaReader::setCaFileForTesting(const QString& path)
{
    caFile().set(path);
}

} // namespace vlc
