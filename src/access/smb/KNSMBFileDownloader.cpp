/*
 * Runs one fetch through a pluggable engine and turns the engine's player states into a small
 * state machine for a delegate. The constructor takes the engine from the shared factory, start()
 * hands it the address and a callback, and the reports pass through moveToState(), which filters
 * them before setState() stores and announces them.
 */
#include "access/smb/KNSMBFileDownloader.h"

#include "model/KNLogs.h"

#include <mutex>

namespace {

std::mutex& factoryMutex()
{
    static std::mutex m;
    return m;
}

KNSMBFileDownloader::EngineFactory& engineFactory()
{
    static KNSMBFileDownloader::EngineFactory f;
    return f;
}

} // namespace

void KNSMBFileDownloader::setEngineFactory(EngineFactory factory)
{
    std::lock_guard<std::mutex> lock(factoryMutex());
    engineFactory() = std::move(factory);
}

KNSMBFileDownloader::KNSMBFileDownloader(const QUrl& url, const QString& filePath)
    : m_url(url)
    , m_filePath(filePath)
{
    EngineFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex());
        // Copied under the lock and called after it is released, so a factory that itself calls
        // setEngineFactory() does not deadlock.
        factory = engineFactory();
    }
    if (factory)
        m_player = factory();
}

// m_player is declared last and so destroyed first, while the members its callback uses still
// exist.
KNSMBFileDownloader::~KNSMBFileDownloader() = default;

QString KNSMBFileDownloader::stateName(qint64 state)
{
    switch (state) {
    case preparing:
        return QStringLiteral("preparing");
    case inProgress:
        return QStringLiteral("inProgress");
    case failed:
        return QStringLiteral("failed");
    case finished:
        return QStringLiteral("finished");
    }
    return QString::number(state);
}

void KNSMBFileDownloader::start()
{
    KNLogs::log("[KNSMBFileDownloader] start", KNLogLevel::Debug, QVariantList{});
    if (!m_player) {
        KNLogs::log("[KNSMBFileDownloader] no media engine to fetch with", KNLogLevel::Error, QVariantList{});
        moveToState(failed);
        return;
    }
    m_player->play(m_url, m_filePath,
                   [this](KNSMBFileDownloaderEngine::PlayerState state) { playerStateChanged(state); });
}

void KNSMBFileDownloader::cancel()
{
    KNLogs::log("[KNSMBFileDownloader] cancel", KNLogLevel::Debug, QVariantList{});
    // Failed is entered before the engine stops, since a stopped engine may report nothing more.
    // After an end state this changes nothing.
    moveToState(failed);
    if (m_player)
        m_player->stop();
}

void KNSMBFileDownloader::setState(qint64 state)
{
    if (m_state == state)
        return;
    // Stored before the delegate is told, so a delegate that asks state() gets the new value. No
    // transition check happens here; that is moveToState()'s part.
    m_state = state;
    if (m_delegate)
        m_delegate->smbFileDownloaderStateChanged(state);
}

void KNSMBFileDownloader::playerStateChanged(KNSMBFileDownloaderEngine::PlayerState state)
{
    using PlayerState = KNSMBFileDownloaderEngine::PlayerState;
    switch (state) {
    case PlayerState::Stopped:
    case PlayerState::Ended:
        moveToState(finished);
        break;
    case PlayerState::Error:
        moveToState(failed);
        break;
    case PlayerState::Playing:
        moveToState(inProgress);
        break;
    default:
        break;
    }
}

void KNSMBFileDownloader::moveToState(qint64 state)
{
    // Failed and finished have no way out: after cancel() has set 2, a late Ended asks for 3 and
    // is dropped, as is a repeated Playing.
    const bool allowed = (m_state == preparing && (state == inProgress || state == failed || state == finished))
        || (m_state == inProgress && (state == failed || state == finished));
    if (!allowed)
        return;
    KNLogs::log("[KNSMBFileDownloader] new state: %@", KNLogLevel::Debug, stateName(state));
    setState(state);
}
