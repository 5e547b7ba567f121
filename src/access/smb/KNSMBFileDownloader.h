#pragma once

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class KNSMBFileDownloader;

// Told when a fetcher's state changes (main thread).
class KNSMBFileDownloaderDelegate {
public:
    virtual ~KNSMBFileDownloaderDelegate() = default;
    virtual void smbFileDownloaderStateChanged(qint64 state) = 0;
};

// The engine of a fetch: copies the smb address's file to filePath and
// reports its progress as player states (KNSMBCopyEngine reads through the
// SMB access). Made with its fetcher and used on the main thread;
// stateChanged must be called there too.
class KNSMBFileDownloaderEngine {
public:
    enum class PlayerState { Opening, Buffering, Playing, Paused, Stopped, Ended, Error, ESAdded };
    using StateHandler = std::function<void(PlayerState)>;

    virtual ~KNSMBFileDownloaderEngine() = default;
    virtual void play(const QUrl& url, const QString& filePath, StateHandler stateChanged) = 0;
    virtual void stop() = 0;
};

// Copies one smb file into a local file through its engine and reports
// its progress as a small state machine: preparing, then inProgress, then
// finished or failed (or straight from preparing to either end). Main thread.
class KNSMBFileDownloader {
public:
    enum State : qint64 { preparing = 0, inProgress = 1, failed = 2, finished = 3 };

    KNSMBFileDownloader(const QUrl& url, const QString& filePath);
    ~KNSMBFileDownloader();
    KNSMBFileDownloader(const KNSMBFileDownloader&) = delete;
    KNSMBFileDownloader& operator=(const KNSMBFileDownloader&) = delete;

    void start();
    void cancel();

    qint64 state() const { return m_state; }
    // Stores the state and tells the delegate when it changed.
    void setState(qint64 state);

    std::shared_ptr<KNSMBFileDownloaderDelegate> delegate() const { return m_delegate; }
    void setDelegate(std::shared_ptr<KNSMBFileDownloaderDelegate> delegate) { m_delegate = std::move(delegate); }

    QUrl url() const { return m_url; }
    QString filePath() const { return m_filePath; }

    // The engine player's state, mapped to the fetcher's: stopped and ended
    // finish, an error fails, playing is in progress; the rest is ignored.
    void playerStateChanged(KNSMBFileDownloaderEngine::PlayerState state);

    static QString stateName(qint64 state);

    // Where the engine plugs in: every new fetcher takes its engine from this
    // factory (the application sets KNSMBCopyEngine::factory() at launch).
    // Without one, a fetch fails as soon as it starts.
    using EngineFactory = std::function<std::unique_ptr<KNSMBFileDownloaderEngine>()>;
    static void setEngineFactory(EngineFactory factory);

private:
    void moveToState(qint64 state);

    QUrl m_url;
    QString m_filePath;
    qint64 m_state = preparing;
    std::shared_ptr<KNSMBFileDownloaderDelegate> m_delegate;
    std::unique_ptr<KNSMBFileDownloaderEngine> m_player;
};
