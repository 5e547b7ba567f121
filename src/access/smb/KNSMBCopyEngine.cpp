/*
 * Copies a file from an SMB address to a local path on a detached worker thread and posts player
 * states back to the main thread. play() settles the log-on while still on the caller's thread,
 * then the worker opens the reader, writes block after block and ends in finish(). Engine and
 * worker hold the same Shared block, so the engine can go away while the worker winds down. stop()
 * only signals: it sets the flag and aborts the registered reader, without waiting for the thread.
 */
#include "access/smb/KNSMBCopyEngine.h"

#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBMediaReader.h"
#include "access/smb/KNSMBSettings.h"
#include "platform/foundation/Dispatch.h"

#include <QDebug>
#include <QFile>

#include <atomic>
#include <mutex>
#include <thread>

struct KNSMBCopyEngine::Shared {
    std::atomic<bool> stopped{false};
    std::mutex mutex; // reader against stop()
    // Points at an object on the worker's stack, so it is set and cleared under the mutex.
    KNSMBMediaReader* reader = nullptr;
};

KNSMBCopyEngine::KNSMBCopyEngine()
    : m_shared(std::make_shared<Shared>())
{
}

KNSMBCopyEngine::~KNSMBCopyEngine()
{
    stop();
}

KNSMBFileDownloader::EngineFactory KNSMBCopyEngine::factory()
{
    return [] { return std::make_unique<KNSMBCopyEngine>(); };
}

void KNSMBCopyEngine::play(const QUrl& url, const QString& filePath, StateHandler stateChanged)
{
    QUrl address = url;
    address.setUserInfo(QString());
    const QString user = url.userName(QUrl::FullyDecoded);
    // A user in the address wins over noted and stored log-ons; a password without a user is
    // ignored.
    const KNSMBCredentials login = user.isEmpty() ? KNSMBCredentials::forAddress(address)
                                                  : KNSMBCredentials{user, url.password(QUrl::FullyDecoded)};
    KNSMBSettings::shared(); // read on the main thread, where the user defaults live
    std::shared_ptr<Shared> shared = m_shared;
    const auto report = [shared, stateChanged](PlayerState state) {
        foundation::Dispatch::mainAsync([shared, stateChanged, state] {
            // Tested when the block runs, not when it is posted, so a state already queued is
            // dropped once stop() has run.
            if (!shared->stopped && stateChanged)
                stateChanged(state);
        });
    };
    std::thread([shared, address, login, filePath, report] {
        KNSMBMediaReader reader(address, login);
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            if (shared->stopped)
                return;
            shared->reader = &reader;
        }
        const auto finish = [&](PlayerState state) {
            {
                std::lock_guard<std::mutex> lock(shared->mutex);
                // Cleared before the reader closes and goes out of scope, so stop() cannot abort a
                // dead object.
                shared->reader = nullptr;
            }
            reader.close();
            if (state == PlayerState::Error)
                QFile::remove(filePath);
            report(state);
        };
        quint64 size = 0;
        if (!reader.open(&size) || shared->stopped) {
            finish(PlayerState::Error);
            return;
        }
        QFile out(filePath);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            finish(PlayerState::Error);
            return;
        }
        report(PlayerState::Playing);
        QByteArray buffer(KNSMBMediaReader::kReadAhead, Qt::Uninitialized);
        quint64 copied = 0;
        bool failed = false;
        while (!shared->stopped) {
            const qint64 count = reader.read(buffer.data(), buffer.size());
            if (count == 0)
                break;
            if (count < 0 || out.write(buffer.constData(), count) != count || !out.flush()) {
                failed = true;
                break;
            }
            copied += quint64(count);
        }
        out.close();
        // With a size of 3000000, two full reads and one of 902848 bytes match; ending after the
        // two leaves 2097152 and fails.
        if (!failed && copied != size) {
            // The server stopped answering before the end of the file: what
            // was written is not the file.
            qInfo().noquote() << QStringLiteral("[KNSMBFileDownloader] copy ended early: %1 of %2 bytes")
                                     .arg(copied)
                                     .arg(size);
            failed = true;
        }
        finish(failed || shared->stopped ? PlayerState::Error : PlayerState::Ended);
    }).detach();
}

void KNSMBCopyEngine::stop()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    // Set under the lock, so a worker that has not registered its reader yet sees it and returns
    // before opening anything.
    m_shared->stopped = true;
    if (m_shared->reader)
        m_shared->reader->abort();
}
