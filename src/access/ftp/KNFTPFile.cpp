/*
 * Streams one remote ftp or http(s) file, on a thread of its own, into a shared KNFTPData buffer
 * that callers drain with blocking reads. The constructor checks the address and token, then
 * starts Transfer::run(), which makes one libcurl request per address and goes round again for an
 * http redirect. curl_multi_perform() calls onHeader() and onData() on that same thread, so the
 * per-request fields need no lock, while the multi handle is guarded for wake-ups from outside.
 * When the transfer ends, run() finishes the buffer with its result; close() joins the thread
 * before Transfer goes away.
 */
#include "access/ftp/KNFTPFile.h"

#include "access/ftp/KNFTPCurl.h"
#include "platform/curl/CurlHttp.h"
#include "platform/foundation/Quitting.h"

#include <QDebug>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kMaxRedirects = 10;
constexpr int kPollMs = 100;
static_assert(KNFTPData::chunk >= CURL_MAX_WRITE_SIZE, "a chunk from libcurl fits the ring's spare room");

} // namespace

struct KNFTPFile::Transfer {
    QUrl url;
    QString token;
    KNFTPFile::Options options;
    std::shared_ptr<KNFTPData> data;

    std::thread thread;
    std::mutex multiMutex; // multi against wake-ups from other threads
    CURLM* multi = nullptr;
    std::atomic<bool> closing{false};
    std::atomic<qint64> expectedSize{-1};
    std::atomic<bool> begun{false};

    // State of the transfer's own thread.
    CURL* easy = nullptr;
    bool http = false;
    long status = 0;
    bool statusSeen = false;
    qint64 discard = 0; // bytes before the offset (an http server that ignored the range)
    curlhttp::HeaderBudget headerBudget; // an http request's answer lines
    Clock::time_point lastProgress;

    // Closed, or the application's quit has begun: the transfer ends.
    bool stopping() const { return closing || foundation::Quitting::isQuitting(); }

    // Interrupts curl_multi_poll(), or makes the next one return at once. The lock keeps run()
    // from cleaning up the handle between the null check and the call; the handle is null before
    // the constructor makes it and again after run() ends.
    void wake()
    {
        std::lock_guard<std::mutex> lock(multiMutex);
        if (multi)
            curl_multi_wakeup(multi);
    }

    static size_t onHeader(char* bytes, size_t size, size_t count, void* opaque)
    {
        auto* self = static_cast<Transfer*>(opaque);
        self->lastProgress = Clock::now();
        // Past an http answer's header budget the transfer ends (a write error).
        if (self->http && !self->headerBudget.take(size * count))
            return 0;
        // A status line opens a new answer, so the next body bytes make checkAnswer() read the
        // status again.
        if (self->http && count * size >= 5 && std::memcmp(bytes, "HTTP/", 5) == 0)
            self->statusSeen = false; // a new answer
        return size * count;
    }

    // The first body bytes of an answer: its status decides what they are.
    void checkAnswer()
    {
        statusSeen = true;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        curl_off_t length = -1;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (http && status == 200 && options.offset > 0)
            discard = options.offset;
        if (http && (status < 200 || status >= 300))
            return; // a redirect's page: not content
        // The length is taken as that of the part being sent, so the offset is added unless a 200
        // answer sends the whole file. With offset 1000, a 206 of 500 bytes gives 1500, and a 200
        // of 1500 bytes gives 1500 too.
        const qint64 base = http && status == 200 ? 0 : options.offset;
        if (length >= 0)
            expectedSize = base + qint64(length);
        begun = true;
    }

    static size_t onData(char* bytes, size_t size, size_t count, void* opaque)
    {
        auto* self = static_cast<Transfer*>(opaque);
        const size_t length = size * count;
        if (self->stopping())
            return 0;
        self->lastProgress = Clock::now();
        if (!self->statusSeen)
            self->checkAnswer();
        // Claims the body of a redirect or error answer as taken without buffering it; a smaller
        // count would make libcurl fail the request before run() could look at the status.
        if (self->http && (self->status < 200 || self->status >= 300))
            return length;
        const char* begin = bytes;
        size_t left = length;
        // The part to skip may span several chunks: with offset 1000 and chunks of 600 bytes, the
        // first is dropped whole, then 400 bytes of the second, and its last 200 are kept.
        if (self->discard > 0) {
            const size_t skipped = size_t(qMin<qint64>(self->discard, qint64(left)));
            self->discard -= qint64(skipped);
            begin += skipped;
            left -= skipped;
            if (left == 0)
                return length;
        }
        if (begin != bytes) {
            // The skipped part is gone; the rest is offered like any chunk,
            // and stays taken even when the buffer is full.
            self->data->write(QByteArray(begin, qsizetype(left)));
            return length;
        }
        // Waits here while the reader is a full buffer behind.
        if (!self->data->writeWhenRoom(begin, qsizetype(left)))
            return 0; // closed meanwhile: ends the transfer
        // The wait for the reader may have been long; restarting the clock keeps it from counting
        // as a server stall.
        self->lastProgress = Clock::now();
        return length;
    }

    // One request to `address`; the finished transfer's result.
    CURLcode runOnce(const QUrl& address, bool withToken, curl_slist* headers)
    {
        easy = curl_easy_init();
        if (!easy)
            return CURLE_OUT_OF_MEMORY;
        // The ftp login is withheld from http requests, which get empty credentials.
        knftp::configure(easy, address, http ? KNFTPCredentials() : options.login, true);
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
        // Network reads of up to the buffer's limit; libcurl still hands
        // them over in chunks of at most CURL_MAX_WRITE_SIZE.
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(KNFTPData::limit));
        // libcurl counts whole seconds here and takes 0 as its default, so 500 ms becomes 1 and
        // 10000 ms becomes 10.
        curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(qMax(1, options.stallTimeoutMs / 1000)));
        if (withToken && headers)
            curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        const QByteArray range = QByteArray::number(options.offset) + '-';
        if (http && options.offset > 0)
            curl_easy_setopt(easy, CURLOPT_RANGE, range.constData());
        else if (!http && options.offset > 0)
            curl_easy_setopt(easy, CURLOPT_RESUME_FROM_LARGE, curl_off_t(options.offset));
        statusSeen = false;
        status = 0;
        headerBudget.reset();
        {
            std::lock_guard<std::mutex> lock(multiMutex);
            curl_multi_add_handle(multi, easy);
        }
        lastProgress = Clock::now();
        const auto stall = std::chrono::milliseconds(options.stallTimeoutMs);
        CURLcode result = CURLE_OK;
        for (;;) {
            if (stopping()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            int running = 0;
            curl_multi_perform(multi, &running);
            data->publish();
            bool done = false;
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
                if (message->msg == CURLMSG_DONE && message->easy_handle == easy) {
                    done = true;
                    result = message->data.result;
                }
            }
            if (done)
                break;
            // Measured after curl_multi_perform(), whose callbacks renew lastProgress. The clock
            // starts when the request is added, so connecting and logging in count towards the
            // time-out as well.
            if (Clock::now() - lastProgress > stall) {
                result = CURLE_OPERATION_TIMEDOUT;
                break;
            }
            // The quit descriptor, when there is one, ends the poll early; otherwise a quit is
            // noticed within kPollMs, when the loop tests stopping() again.
            curl_waitfd quit{foundation::Quitting::descriptor(), CURL_WAIT_POLLIN, 0};
            curl_multi_poll(multi, &quit, quit.fd >= 0 ? 1 : 0, kPollMs, nullptr);
        }
        // An answer without a body never reaches onData(), so its status is still unread, and
        // run() needs it to recognise a redirect. The easy handle stays open because run() also
        // asks it for the error or the redirect address.
        if (!statusSeen)
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        return result;
    }

    void releaseEasy()
    {
        std::lock_guard<std::mutex> lock(multiMutex);
        if (easy) {
            curl_multi_remove_handle(multi, easy);
            curl_easy_cleanup(easy);
            easy = nullptr;
        }
    }

    void run()
    {
        curl_slist* headers = nullptr;
        if (!token.isNull())
            headers = curl_slist_append(nullptr, ("Authorization: Bearer " + token.toUtf8()).constData());
        QUrl address = url;
        bool withToken = true;
        KNFTPError failure;
        // Redirects 0 to 9 may be followed; an eleventh redirect answer finds the counter at 10
        // and is refused.
        for (int redirects = 0;; ++redirects) {
            http = address.scheme().compare(QLatin1String("ftp"), Qt::CaseInsensitive) != 0;
            const CURLcode result = runOnce(address, withToken, headers);
            // Stopping and a spent header budget are tested before the result, because a callback
            // that returns 0 for either looks like a plain write error to libcurl.
            if (stopping()) {
                failure = KNFTPError::transfer(KNFTPError::Cancelled, status, QStringLiteral("closed"));
                break;
            }
            if (headerBudget.spent()) {
                failure = KNFTPError::transfer(KNFTPError::ServerError, status, curlhttp::HeaderBudget::reason());
                break;
            }
            if (result != CURLE_OK) {
                failure = knftp::errorFromResult(result, easy);
                break;
            }
            if (!http || status < 300 || status >= 400)
                break;
            // The string belongs to the easy handle, so it has to be turned into a QUrl before
            // releaseEasy().
            char* location = nullptr;
            curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location);
            const QUrl target = location ? QUrl::fromEncoded(location) : QUrl();
            const knftp::Redirect step =
                redirects >= kMaxRedirects ? knftp::Redirect::Refuse : knftp::redirectStep(address, target);
            if (step == knftp::Redirect::Refuse) {
                failure = KNFTPError::transfer(KNFTPError::ServerError, status, QStringLiteral("redirect refused"));
                break;
            }
            // Once dropped, the token stays dropped, even if a later redirect leads back to the
            // first origin.
            withToken = withToken && step == knftp::Redirect::Follow;
            releaseEasy();
            address = target;
        }
        if (failure.isError())
            qInfo().noquote() << "[KNFTPFile][Read]" << knftp::safeAddress(address) << "failed:"
                              << failure.responseCode << failure.message;
        // libcurl wants the easy handle removed before the multi handle is cleaned up. Clearing
        // the pointer under the lock turns a later wake() into a no-op.
        releaseEasy();
        {
            std::lock_guard<std::mutex> lock(multiMutex);
            curl_multi_cleanup(multi);
            multi = nullptr;
        }
        if (headers)
            curl_slist_free_all(headers);
        data->finish(failure);
    }
};

KNFTPFile::KNFTPFile(const QString& path, const QString& token)
    : KNFTPFile(QUrl(path), token, Options())
{
}

KNFTPFile::KNFTPFile(const QUrl& url, const QString& token, const Options& options)
    : m_data(std::make_shared<KNFTPData>()), m_transfer(std::make_shared<Transfer>()),
      m_stallTimeoutMs(options.stallTimeoutMs)
{
    knftp::initCurl();
    m_transfer->url = url;
    m_transfer->token = token;
    m_transfer->options = options;
    m_transfer->data = m_data;
    // A line break in the token would start another header line in the request. After a refusal no
    // thread runs and multi stays null, yet read(), error() and close() still work on the finished
    // buffer.
    if (!knftp::isRequestable(url, true) || token.contains(u'\r') || token.contains(u'\n')) {
        m_data->finish(KNFTPError::transfer(KNFTPError::BadAddress, 0, QStringLiteral("address refused")));
        return;
    }
    m_transfer->multi = curl_multi_init();
    if (!m_transfer->multi) {
        m_data->finish(KNFTPError::transfer(KNFTPError::Connection, 0, QStringLiteral("no transfer handle")));
        return;
    }
    // The thread holds a bare pointer, not a share of the ownership, so Transfer must outlive it;
    // the join in close(), called by the destructor, sees to that.
    Transfer* transfer = m_transfer.get();
    m_transfer->thread = std::thread([transfer] { transfer->run(); });
}

KNFTPFile::~KNFTPFile()
{
    close();
}

std::optional<QByteArray> KNFTPFile::read(qint64 max)
{
    const QByteArray bytes = m_data->read(max, m_stallTimeoutMs);
    // A request for no bytes counts as served, so its empty result is not mistaken for a stall.
    afterRead(!bytes.isEmpty() || max <= 0);
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

qint64 KNFTPFile::read(char* buffer, qint64 max)
{
    const qint64 count = m_data->read(buffer, max, m_stallTimeoutMs);
    afterRead(count > 0 || max <= 0);
    return count;
}

// An empty read before the end of the data means the wait ran out. The time-out is recorded before
// cancel(), since the stopped thread then finishes the buffer with a Cancelled result of its own.
void KNFTPFile::afterRead(bool gotBytes)
{
    if (!gotBytes && !m_data->eof()) {
        // Nothing arrived for the whole stall time-out.
        m_data->finish(KNFTPError::transfer(KNFTPError::TimedOut, 0, QStringLiteral("the server stopped sending")));
        cancel();
    }
}

// The flag is set first, so that the thread sees it whichever wait it leaves: stopWriter() is for
// one held up by a full buffer, wake() for one polling the network.
void KNFTPFile::cancel()
{
    m_transfer->closing = true;
    m_data->stopWriter();
    m_transfer->wake();
}

void KNFTPFile::close()
{
    cancel();
    // A thread cannot join itself, and after a first join joinable() is false, so a repeated
    // close() does not wait again.
    if (m_transfer->thread.joinable() && m_transfer->thread.get_id() != std::this_thread::get_id())
        m_transfer->thread.join();
}

KNFTPError KNFTPFile::error() const
{
    return m_data->error();
}

qint64 KNFTPFile::expectedSize()
{
    m_data->waitForData(m_stallTimeoutMs);
    return m_transfer->expectedSize;
}
