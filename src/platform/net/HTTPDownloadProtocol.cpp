#include "platform/net/HTTPDownloadProtocol.h"

#include "platform/foundation/Quitting.h"

#include <curl/curl.h>

#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

namespace net {

namespace {

constexpr int kPausedCheckMs = 100;

std::mutex& caFileMutex()
{
    static std::mutex m;
    return m;
}

QByteArray& caFile()
{
    static QByteArray path;
    return path;
}

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool isHttp(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

struct HTTPDownloadProtocol::Transfer {
    std::weak_ptr<HTTPDownloadProtocol> protocol;
    QNetworkRequest request;
    std::atomic<bool> stopped{false};

    // What the answer under way has given so far; a status line starts over.
    URLResponse response;
    bool chunked = false;
    bool responded = false;

    PieceBuffers buffers{kPieceSize, 8};
    QByteArray* piece = nullptr;
    qsizetype filled = 0;

    bool givenUp() const { return stopped.load() || foundation::Quitting::isQuitting(); }

    std::shared_ptr<HTTPDownloadProtocol> client() const
    {
        auto p = protocol.lock();
        return p && !stopped.load() ? p : nullptr;
    }

    void takeHeaderLine(const QByteArray& line)
    {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("HTTP/")) {
            response = URLResponse{};
            response.url = request.url();
            response.cacheStorageAllowed = false;
            const QList<QByteArray> parts = trimmed.split(' ');
            response.statusCode = parts.size() > 1 ? parts.at(1).toInt() : 0;
            chunked = false;
            return;
        }
        if (trimmed.isEmpty()) {
            // The end of a header block: informational ones are not the answer.
            if (response.statusCode >= 200 && !responded) {
                if (chunked)
                    response.expectedContentLength = -1;
                if (auto p = client()) {
                    responded = true;
                    p->sendResponse(response);
                }
            }
            return;
        }
        const qsizetype colon = trimmed.indexOf(':');
        if (colon <= 0)
            return;
        const QByteArray name = trimmed.left(colon).trimmed();
        const QByteArray value = trimmed.mid(colon + 1).trimmed();
        response.headers.append({name, value});
        const QByteArray lower = name.toLower();
        if (lower == "content-length") {
            bool ok = false;
            const qint64 length = value.toLongLong(&ok);
            response.expectedContentLength = ok && length >= 0 ? length : -1;
        } else if (lower == "transfer-encoding" && value.toLower().contains("chunked")) {
            chunked = true;
        }
    }

    // Sends what the piece under way holds.
    void flush()
    {
        if (!piece || filled == 0)
            return;
        piece->truncate(filled);
        if (auto p = client())
            p->sendData(*piece);
        piece = nullptr;
        filled = 0;
    }

    // Takes a block of the body; false when the transfer is to end.
    bool take(const char* data, size_t size)
    {
        while (true) {
            if (givenUp())
                return false;
            const auto p = protocol.lock();
            if (!p)
                return false;
            if (!p->isPaused())
                break;
            p->waitWhilePaused(kPausedCheckMs);
        }
        size_t done = 0;
        while (done < size) {
            if (!piece) {
                piece = &buffers.next();
                filled = 0;
            }
            const size_t n = std::min<size_t>(size - done, size_t(piece->size() - filled));
            std::memcpy(piece->data() + filled, data + done, n);
            filled += qsizetype(n);
            done += n;
            if (filled == piece->size())
                flush();
        }
        // A block shorter than a whole read is what the server had sent:
        // it goes on at once rather than waiting for more.
        if (size < size_t(kPieceSize))
            flush();
        return true;
    }

    static size_t onHeader(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        if (t->givenUp())
            return 0;
        t->takeHeaderLine(QByteArray(data, qsizetype(size * count)));
        return size * count;
    }

    static size_t onData(char* data, size_t size, size_t count, void* self)
    {
        auto* t = static_cast<Transfer*>(self);
        return t->take(data, size * count) ? size * count : 0;
    }

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<Transfer*>(self)->givenUp() ? 1 : 0;
    }

    void run()
    {
        initCurl();
        CURL* easy = curl_easy_init();
        if (!easy) {
            if (auto p = client())
                p->sendFailure(URLError{QStringLiteral("curl"), CURLE_FAILED_INIT});
            return;
        }
        const QUrl url = request.url();
        const QByteArray address = url.toEncoded();
        curl_slist* headers = nullptr;
        for (const QByteArray& name : request.rawHeaderList())
            headers = curl_slist_append(headers, (name + ": " + request.rawHeader(name)).constData());
        curl_easy_setopt(easy, CURLOPT_URL, address.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
#else
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
        {
            std::lock_guard<std::mutex> lock(caFileMutex());
            if (!caFile().isEmpty())
                curl_easy_setopt(easy, CURLOPT_CAINFO, caFile().constData());
        }
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 20L);
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(kPieceSize));
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
        const CURLcode result = curl_easy_perform(easy);
        curl_easy_cleanup(easy);
        curl_slist_free_all(headers);

        flush();
        // A transfer the quit gave up has not failed: the session keeps it
        // for the next start.
        const auto p = client();
        if (!p || foundation::Quitting::isQuitting())
            return;
        if (result != CURLE_OK) {
            p->sendFailure(URLError{QStringLiteral("curl"), int(result)});
            return;
        }
        if (!responded)
            p->sendResponse(response);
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
    transfer->protocol = std::static_pointer_cast<HTTPDownloadProtocol>(shared_from_this());
    transfer->request = request();
    m_transfer = transfer;
    std::thread([transfer] { transfer->run(); }).detach();
}

void HTTPDownloadProtocol::stopLoading()
{
    if (m_transfer) {
        m_transfer->stopped = true;
        m_transfer.reset();
    }
}

void HTTPDownloadProtocol::setCaFileForTesting(const QString& path)
{
    std::lock_guard<std::mutex> lock(caFileMutex());
    caFile() = path.toLocal8Bit();
}

QString HTTPDownloadProtocol::reasonFor(int curlCode)
{
    switch (curlCode) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return QStringLiteral("Server not found");
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Connection refused");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("Timed out");
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return QStringLiteral("Connection closed by the server");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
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
