/*
 * Runs each download on a detached thread that drives one libcurl handle. startLoading() fills a
 * Transfer that the protocol object and the thread share, while the Transfer points back only
 * weakly, so either side may go first. libcurl's callbacks collect the header lines and pack the
 * body into pieces; the client gets the response ahead of the first piece, and the end or a
 * failure last. stopLoading() sets a flag and wakes the thread, which looks at that flag on its
 * way to the client.
 */
#include "platform/net/HTTPDownloadProtocol.h"

#include "platform/curl/CurlHttp.h"
#include "platform/foundation/Quitting.h"
#include "platform/foundation/SecureReadReasons.h"
#include "platform/net/HTTPAnswerHeaders.h"

#include <QNetworkProxy>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

namespace net {

namespace {

// The step in which a paused transfer looks again for a stop or a quit, and the longest poll when
// there is no quit descriptor to watch.
constexpr int kPausedCheckMs = 100;

curlhttp::CaFileSetting& caFile()
{
    static curlhttp::CaFileSetting setting;
    return setting;
}

bool isHttp(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

struct HTTPDownloadProtocol::Transfer {
    // Weak, because the protocol owns the Transfer: a strong pointer back would be a cycle, and
    // the destructor that stops the transfer would not run.
    std::weak_ptr<HTTPDownloadProtocol> protocol;
    QNetworkRequest request;
    QByteArray proxy; // as libcurl takes it; empty: none
    QByteArray proxyUser;
    QByteArray proxyPassword;
    std::atomic<bool> stopped{false};

    // The transfer's multi handle while it runs, for a stop to wake it.
    std::mutex multiMutex;
    // Guarded by multiMutex, and null whenever the handle may not be used, so wake() cannot reach
    // one that has been cleaned up.
    CURLM* multi = nullptr;

    // The answer's header lines, as they come. The last complete block is
    // the answer; it goes to the client with the first byte of the body, or
    // at the end.
    std::optional<HTTPAnswerHeaders> headers;
    bool responded = false;

    PieceBuffers buffers{kPieceSize, 8};
    // The buffer being filled, which belongs to `buffers`; null when no piece is under way.
    // `filled` counts the bytes written to it.
    QByteArray* piece = nullptr;
    qsizetype filled = 0;
    bool curlPaused = false; // the write callback paused the transfer

    bool givenUp() const { return stopped.load() || foundation::Quitting::isQuitting(); }

    // The strong pointer returned keeps the protocol alive for the length of the call made through
    // it. After a stop it is null, which keeps the client from hearing more.
    std::shared_ptr<HTTPDownloadProtocol> client() const
    {
        auto p = protocol.lock();
        return p && !stopped.load() ? p : nullptr;
    }

    void wake()
    {
        std::lock_guard<std::mutex> lock(multiMutex);
        if (multi)
            curl_multi_wakeup(multi);
    }

    // Does nothing until a final block is complete, and sends at most once. Both take() and the
    // end of run() call it, so an answer without a body is reported too.
    void respond()
    {
        if (responded || !headers->complete())
            return;
        if (auto p = client()) {
            responded = true;
            p->sendResponse(headers->response());
        }
    }

    // Sends what the piece under way holds.
    void flush()
    {
        if (!piece || filled == 0)
            return;
        // A piece may go out partly filled, so it is cut to the bytes written. Forgetting it
        // afterwards makes take() fetch a buffer for the next bytes instead of writing on into the
        // one just sent.
        piece->truncate(filled);
        if (auto p = client())
            p->sendData(*piece);
        piece = nullptr;
        filled = 0;
    }

    size_t take(const char* data, size_t size)
    {
        // A count short of `size` is a write error to libcurl, which then ends the transfer.
        if (givenUp())
            return 0;
        const auto p = protocol.lock();
        if (!p)
            return 0;
        // The client holds enough: libcurl keeps this block until resumed.
        if (p->isPaused()) {
            // libcurl hands over the same block again after the pause, so this has to come before
            // anything of it is copied; otherwise those bytes would be sent twice. The flag tells
            // perform() that it must resume the transfer.
            curlPaused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        respond();
        size_t done = 0;
        while (done < size) {
            if (!piece) {
                piece = &buffers.next();
                filled = 0;
            }
            // A block may span two pieces: with 250000 of 262144 bytes filled, a block of 16384
            // puts 12144 into this piece, which is flushed, and 4240 into the next.
            const size_t n = std::min<size_t>(size - done, size_t(piece->size() - filled));
            std::memcpy(piece->data() + filled, data + done, n);
            filled += qsizetype(n);
            done += n;
            if (filled == piece->size())
                flush();
        }
        return size;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        if (t->givenUp())
            return 0;
        // Past the header budget the transfer ends (a write error).
        return t->headers->take(QByteArrayView(data, qsizetype(size * count))) ? size * count : 0;
    }

    static size_t onData(char* data, size_t size, size_t count, void* self)
    {
        return static_cast<Transfer*>(self)->take(data, size * count);
    }

    // Runs the transfer until it ends, is stopped or the quit begins; false
    // for the last two. A paused transfer waits for its client.
    bool perform(CURL* easy, CURLM* m, CURLcode* result)
    {
        const int quit = foundation::Quitting::descriptor();
        while (!givenUp()) {
            if (curlPaused) {
                const auto p = protocol.lock();
                // With the protocol gone nobody is left to end the pause.
                if (!p)
                    return false;
                if (p->isPaused()) {
                    // curl_multi_perform() is not called while the client is paused, so nothing is
                    // read from the server. Going back to the loop's head tests for a stop or a
                    // quit between waits.
                    p->waitWhilePaused(kPausedCheckMs);
                    continue;
                }
                // Cleared before the call, because curl_easy_pause() may deliver the kept block at
                // once and the client may have paused again by then; clearing it afterwards would
                // lose that new pause.
                curlPaused = false;
                curl_easy_pause(easy, CURLPAUSE_CONT);
            }
            int running = 0;
            curl_multi_perform(m, &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    *result = message->data.result;
                    // A stop or quit makes the callbacks return 0, which libcurl reports here as a
                    // finished transfer with a write error. Testing again keeps that from passing
                    // for a failure.
                    return !givenUp();
                }
            }
            // What this turn brought goes on at once; a fast transfer fills
            // whole pieces meanwhile.
            flush();
            // A pause set during this turn goes straight to the wait above, without a poll first.
            if (curlPaused)
                continue;
            // With a quit descriptor the poll can last up to 1000 ms, since the descriptor or
            // wake() cuts it short. Without one it returns after 100 ms at the latest, so that the
            // loop itself notices the quit.
            curl_waitfd watch{quit, CURL_WAIT_POLLIN, 0};
            curl_multi_poll(m, &watch, quit >= 0 ? 1 : 0, quit >= 0 ? 1000 : kPausedCheckMs, nullptr);
        }
        return false;
    }

    void run()
    {
        curlhttp::initOnce();
        CURL* easy = curl_easy_init();
        CURLM* m = easy ? curl_multi_init() : nullptr;
        if (!m) {
            if (easy)
                curl_easy_cleanup(easy);
            if (auto p = client())
                p->sendFailure(URLError{QStringLiteral("curl"), CURLE_FAILED_INIT});
            return;
        }
        const QUrl url = request.url();
        const QByteArray address = url.toEncoded();
        // Must exist before the transfer runs, as onHeader() uses it unchecked.
        headers.emplace(url);
        curl_slist* fields = nullptr;
        for (const QByteArray& name : request.rawHeaderList())
            fields = curl_slist_append(fields, (name + ": " + request.rawHeader(name)).constData());
        curl_easy_setopt(easy, CURLOPT_URL, address.constData());
        // libcurl keeps a pointer to this list rather than a copy, so it is freed only after the
        // easy handle.
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, fields);
        // As Qt's own http did: a user agent when the request names none.
        if (!request.hasRawHeader("User-Agent"))
            curl_easy_setopt(easy, CURLOPT_USERAGENT, "Mozilla/5.0");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curlhttp::setBasics(easy, url.scheme().toLower() == QLatin1String("https"), caFile().get());
        // A user name and password in the address go only when the server
        // asks, in the strongest way it offers.
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, long(CURLAUTH_ANY));
        // The proxy Qt would use; a proxy's own answer to CONNECT is never
        // taken for the server's.
        curl_easy_setopt(easy, CURLOPT_PROXY, proxy.constData());
        if (!proxyUser.isEmpty()) {
            curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, proxyUser.constData());
            curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
        }
        // Otherwise the proxy's header lines would reach onHeader() and count against the same
        // budget.
        curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(kPieceSize));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_multi_add_handle(m, easy);
        {
            std::lock_guard<std::mutex> lock(multiMutex);
            // A stop that comes before this finds no handle to wake, but it has set `stopped`,
            // which perform() tests before it first polls. A wakeup sent between that test and the
            // poll makes the poll return at once.
            multi = m;
        }
        CURLcode result = CURLE_OK;
        const bool ended = perform(easy, m, &result);
        {
            std::lock_guard<std::mutex> lock(multiMutex);
            // Taking the lock waits for a wake() in progress; later ones find null. Only then may
            // the handle be cleaned up.
            multi = nullptr;
        }
        curl_multi_remove_handle(m, easy);
        curl_easy_cleanup(easy);
        curl_multi_cleanup(m);
        curl_slist_free_all(fields);

        // A transfer stopped, or given up by the quit, has not failed: the
        // session keeps the latter for the next start.
        const auto p = client();
        if (!ended || !p)
            return;
        // perform() returns on the final message without flushing, so the last bytes are still in
        // the piece. They go out before the end or the failure, whichever follows.
        flush();
        // Asked before `result`, because a spent budget reaches libcurl as a plain write error,
        // which would hide the cause.
        if (headers->budgetSpent()) {
            p->sendFailure(URLError{errorDomain(), kAnswerHeadersTooLarge});
            return;
        }
        if (result != CURLE_OK) {
            p->sendFailure(URLError{QStringLiteral("curl"), int(result)});
            return;
        }
        respond();
        // The transfer ended well without a complete final block: the client still gets a response
        // before the end, made from the block read last.
        if (!responded)
            p->sendResponse(headers->response());
        p->sendFinished();
    }
};

HTTPDownloadProtocol::HTTPDownloadProtocol(const QNetworkRequest& request, URLProtocolClient* client)
    : URLProtocol(request, client)
{
}

HTTPDownloadProtocol::~HTTPDownloadProtocol()
{
    stopLoading();
}

URLProtocolClassPtr HTTPDownloadProtocol::protocolClass()
{
    static const URLProtocolClassPtr c =
        std::make_shared<URLProtocolClassOf<HTTPDownloadProtocol>>(QStringLiteral("HTTPDownloadProtocol"));
    return c;
}

bool HTTPDownloadProtocol::canInitWithRequest(const QNetworkRequest& request)
{
    return isHttp(request.url());
}

QNetworkRequest HTTPDownloadProtocol::canonicalRequestForRequest(const QNetworkRequest& request)
{
    return request;
}

void HTTPDownloadProtocol::startLoading()
{
    auto transfer = std::make_shared<Transfer>();
    // shared_from_this() needs the protocol to be held by a shared_ptr already, so loading cannot
    // be started from a constructor.
    transfer->protocol = std::static_pointer_cast<HTTPDownloadProtocol>(shared_from_this());
    transfer->request = request();
    // An empty list gives a default QNetworkProxy, whose type falls to the default case below: no
    // proxy.
    const QNetworkProxy proxy = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(request().url())).value(0);
    const QByteArray hostPort = proxy.hostName().toUtf8() + ':' + QByteArray::number(proxy.port());
    // Types not named here leave `proxy` empty. libcurl then receives an empty string rather than
    // null, which also turns off its own look at the proxy environment variables.
    switch (proxy.type()) {
    case QNetworkProxy::HttpProxy:
    case QNetworkProxy::HttpCachingProxy:
        transfer->proxy = "http://" + hostPort;
        break;
    case QNetworkProxy::Socks5Proxy:
        // With "socks5h" the proxy resolves the server's name, not this machine.
        transfer->proxy = "socks5h://" + hostPort;
        break;
    default:
        break; // none, environment variables included, as with Qt
    }
    if (!transfer->proxy.isEmpty()) {
        transfer->proxyUser = proxy.user().toUtf8();
        transfer->proxyPassword = proxy.password().toUtf8();
    }
    m_transfer = transfer;
    // Nobody joins the thread. Its copy of the pointer keeps the Transfer alive until run()
    // returns, even when the protocol is destroyed earlier.
    std::thread([transfer] { transfer->run(); }).detach();
}

void HTTPDownloadProtocol::stopLoading()
{
    if (m_transfer) {
        // The flag is set before the wakeup: the other way round, the thread could wake, see no
        // stop and go back to waiting. Letting go of the Transfer makes a second call do nothing.
        m_transfer->stopped = true;
        m_transfer->wake();
        m_transfer.reset();
    }
}

void HTTPDownloadProtocol::setCaFileForTesting(const QString& path)
{
    caFile().set(path);
}

QString HTTPDownloadProtocol::errorDomain()
{
    return QStringLiteral("net.HTTPDownloadProtocol");
}

QString HTTPDownloadProtocol::reasonFor(const URLError& error, const QUrl& url)
{
    // The domain is looked at first because the protocol's own code 1 is also a libcurl error
    // code. Failures of other domains are read as libcurl's.
    if (error.domain == errorDomain())
        return error.code == kAnswerHeadersTooLarge ? curlhttp::HeaderBudget::reason() : QString();
    const int curlCode = error.code;
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
        return QStringLiteral("Server not found");
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Proxy not found");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Connection refused");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Timed out");
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return QStringLiteral("Connection closed by the server");
    case CURLE_PEER_FAILED_VERIFICATION:
        return foundation::untrustedCertificateReason(url.host());
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
        return QStringLiteral("Secure connection failed");
    default:
        return QStringLiteral("Network error: %1").arg(QString::fromUtf8(curl_easy_strerror(CURLcode(curlCode))));
    }
}

} // namespace net
