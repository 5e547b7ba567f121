/*
 * Holds what custom protocols have in common: the process-wide class registry, the guarded channel
 * to the client, the pause gate and the reuse of read buffers. A request is matched to a class by
 * classForRequest(); the protocol made from it then reports through the send functions. These
 * share one mutex with detachClient(), while the registry and the pause state have their own.
 */
#include "platform/net/URLProtocol.h"

#include <QDebug>

#include <algorithm>

namespace net {

namespace {

struct Registry {
    std::mutex mutex;
    QList<URLProtocolClassPtr> classes; // newest first
};

Registry& registry()
{
    static Registry* r = new Registry; // outlives static destruction at exit
    return *r;
}

} // namespace

// At least one buffer is kept, even for 0 or less, so next() always has one to replace and its
// modulo never divides by zero.
PieceBuffers::PieceBuffers(qsizetype size, int kept)
    : m_size(size)
    , m_kept(std::max(1, kept))
{
    m_buffers.reserve(size_t(m_kept));
}

QByteArray& PieceBuffers::next()
{
    for (QByteArray& buffer : m_buffers) {
        // Not detached means that a copy sent earlier still shares the bytes; writing now would
        // change or copy them.
        if (!buffer.isDetached())
            continue;
        // The client's last reference went with a release; what it read of
        // the bytes is done before they are written again.
        std::atomic_thread_fence(std::memory_order_acquire);
        buffer.resize(m_size); // within its capacity: nothing is allocated
        return buffer;
    }
    if (m_buffers.size() < size_t(m_kept)) {
        m_buffers.emplace_back(m_size, Qt::Uninitialized);
        return m_buffers.back();
    }
    // All are still held: the oldest is left to the client.
    QByteArray& replaced = m_buffers[m_oldest];
    // The index goes round: with four buffers it replaces 0, 1, 2, 3, then 0 again. Assigning
    // drops only the pool's reference, so the client's copy keeps its bytes.
    m_oldest = (m_oldest + 1) % m_buffers.size();
    replaced = QByteArray(m_size, Qt::Uninitialized);
    return replaced;
}

URLProtocol::URLProtocol(const QNetworkRequest& request, URLProtocolClient* client)
    : m_request(request)
    , m_client(client)
{
}

URLProtocol::~URLProtocol() = default;

void URLProtocol::detachClient()
{
    // Waits for a message being delivered on another thread, so the client may be destroyed after
    // this returns. The mutex is recursive because a client may detach from inside a message.
    std::lock_guard<std::recursive_mutex> lock(m_clientMutex);
    m_client = nullptr;
}

bool URLProtocol::hasClient() const
{
    std::lock_guard<std::recursive_mutex> lock(m_clientMutex);
    return m_client != nullptr;
}

void URLProtocol::sendResponse(const URLResponse& response)
{
    std::lock_guard<std::recursive_mutex> lock(m_clientMutex);
    if (m_client)
        m_client->didReceiveResponse(this, response);
}

void URLProtocol::sendData(const QByteArray& data)
{
    std::lock_guard<std::recursive_mutex> lock(m_clientMutex);
    if (m_client)
        m_client->didLoadData(this, data);
}

void URLProtocol::sendFinished()
{
    std::lock_guard<std::recursive_mutex> lock(m_clientMutex);
    if (m_client)
        m_client->didFinishLoading(this);
}

void URLProtocol::sendFailure(const URLError& error)
{
    std::lock_guard<std::recursive_mutex> lock(m_clientMutex);
    if (m_client)
        m_client->didFailWithError(this, error);
}

void URLProtocol::registerClass(const URLProtocolClassPtr& protocolClass)
{
    if (!protocolClass)
        return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    // Pointers are compared, so two class objects for the same protocol type count as different
    // entries.
    r.classes.removeAll(protocolClass);
    r.classes.prepend(protocolClass);
    qDebug().noquote() << QStringLiteral("[URLProtocol] registered %1").arg(protocolClass->name());
}

void URLProtocol::unregisterClass(const URLProtocolClassPtr& protocolClass)
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.classes.removeAll(protocolClass);
}

QList<URLProtocolClassPtr> URLProtocol::registeredClasses()
{
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.classes;
}

URLProtocolClassPtr URLProtocol::classForRequest(const QNetworkRequest& request,
                                                 const QList<URLProtocolClassPtr>& preferred)
{
    for (const URLProtocolClassPtr& c : preferred)
        if (c && c->canInit(request))
            return c;
    // Walks a copy of the list, so canInit() runs without the registry lock. No null check is
    // needed, as registerClass() refuses null.
    for (const URLProtocolClassPtr& c : registeredClasses())
        if (c->canInit(request))
            return c;
    return nullptr;
}

void URLProtocol::setPaused(bool paused)
{
    {
        // The flag is atomic, yet it changes under the mutex: otherwise a waiter that had just
        // seen it set could miss the notification and sleep out its timeout.
        std::lock_guard<std::mutex> lock(m_pauseMutex);
        m_paused.store(paused);
    }
    m_pauseChanged.notify_all();
}

bool URLProtocol::waitWhilePaused(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(m_pauseMutex);
    // The predicate is checked before sleeping and after each wake-up, so an unpaused load returns
    // true at once and a spurious wake-up does not end the wait.
    return m_pauseChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_paused.load(); });
}

} // namespace net
