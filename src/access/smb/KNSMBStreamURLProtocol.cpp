#include "access/smb/KNSMBStreamURLProtocol.h"

#include "access/smb/KNSMBMediaReader.h"
#include "access/smb/KNSMBSettings.h"
#include "model/KDFakeAudio.h"
#include "platform/foundation/Dispatch.h"

#include <QDebug>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

const net::URLError kLoadFailed{QStringLiteral("com.vantroc.error"), -100};
// How often a paused load looks whether it was stopped.
constexpr int kPausedCheckMs = 50;

} // namespace

struct KNSMBStreamURLProtocol::Shared {
    std::atomic<bool> stopped{false};
    std::mutex mutex; // reader against stopLoading()
    KNSMBMediaReader* reader = nullptr;
};

KNSMBStreamURLProtocol::KNSMBStreamURLProtocol(const QNetworkRequest& request, net::URLProtocolClient* client)
    : net::URLProtocol(request, client)
    , m_shared(std::make_shared<Shared>())
{
}

KNSMBStreamURLProtocol::~KNSMBStreamURLProtocol() = default;

net::URLProtocolClassPtr KNSMBStreamURLProtocol::protocolClass()
{
    static const net::URLProtocolClassPtr c =
        std::make_shared<net::URLProtocolClassOf<KNSMBStreamURLProtocol>>(QStringLiteral("KNSMBStreamURLProtocol"));
    return c;
}

bool KNSMBStreamURLProtocol::canInitWithRequest(const QNetworkRequest& request)
{
    return request.url().scheme() == QLatin1String("smb");
}

QNetworkRequest KNSMBStreamURLProtocol::canonicalRequestForRequest(const QNetworkRequest& request)
{
    return request;
}

void KNSMBStreamURLProtocol::startLoading()
{
    // The log-on and the settings come from stores of the main thread.
    QUrl address = request().url();
    address.setUserInfo(QString());
    const QString user = request().url().userName(QUrl::FullyDecoded);
    const KNSMBCredentials login = user.isEmpty()
        ? KNSMBCredentials::forAddress(address)
        : KNSMBCredentials{user, request().url().password(QUrl::FullyDecoded)};
    KNSMBSettings::shared();
    auto keepAlive = std::make_shared<KDFakeAudioWrapper>();
    auto self = std::static_pointer_cast<KNSMBStreamURLProtocol>(shared_from_this());
    std::thread([self, address, login, keepAlive]() mutable {
        self->run(address, login);
        foundation::Dispatch::mainAfter(kKeepAliveAfterEndMs, [keepAlive = std::move(keepAlive)] {});
    }).detach();
}

void KNSMBStreamURLProtocol::stopLoading()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stopped = true;
    if (m_shared->reader)
        m_shared->reader->abort();
}

void KNSMBStreamURLProtocol::run(const QUrl& address, const KNSMBCredentials& login)
{
    // The download reads the file in order and writes each piece out while
    // the worker of its own connection reads the next one: connections of
    // its own for reading ahead (a worker process each, logging on anew)
    // would cost more at the start than they bring.
    KNSMBMediaReader reader(address, login, false);
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (m_shared->stopped) {
            sendFailure(kLoadFailed);
            return;
        }
        m_shared->reader = &reader;
    }
    const auto end = [&](bool failed) {
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->reader = nullptr;
        }
        reader.close();
        if (failed)
            sendFailure(kLoadFailed);
        else
            sendFinished();
    };

    quint64 size = 0;
    if (!reader.open(&size) || m_shared->stopped) {
        end(true);
        return;
    }
    net::URLResponse response;
    response.url = request().url();
    response.statusCode = 200;
    response.expectedContentLength = qint64(size);
    response.cacheStorageAllowed = false;
    sendResponse(response);

    quint64 sent = 0;
    bool failed = false;
    net::PieceBuffers buffers(KNSMBMediaReader::kReadAhead);
    while (!m_shared->stopped) {
        // The client holds enough: it resumes this load as it reads.
        if (isPaused()) {
            waitWhilePaused(kPausedCheckMs);
            continue;
        }
        QByteArray& chunk = buffers.next();
        const qint64 count = reader.read(chunk.data(), chunk.size());
        if (count == 0)
            break;
        if (count < 0) {
            failed = true;
            break;
        }
        chunk.truncate(count);
        sendData(chunk);
        sent += quint64(count);
    }
    if (!failed && !m_shared->stopped && sent != size) {
        qInfo().noquote() << QStringLiteral("[KNSMBStreamURLProtocol] read ended early: %1 of %2 bytes").arg(sent).arg(size);
        failed = true;
    }
    end(failed || m_shared->stopped);
}
