#pragma once

#include <QImage>
#include <QObject>
#include <QVariant>

#include <memory>

class KDMediaInfo;
class KDMusicPlayerArtworkLoader;
class KDMusicPlayerBackgroundTask;
using KDMediaInfoPtr = std::shared_ptr<KDMediaInfo>;

// Plays one music record for the device queue (subclasses bring the engine).
// The four observable properties, state, currentItem, progress and duration,
// announce every assignment through their signals, also of a value already
// held (the queue reacts to each one). The base keeps the now-playing
// information of the desktop (MPRIS) and a background task open while the
// state is loading or playing (ended 5 s after it leaves them). Main thread.
class KDMusicPlayerStreamer : public QObject {
    Q_OBJECT
public:
    enum State : qint64 { Idle = 0, Loading = 1, Playing = 2, Paused = 3, Finished = 4 };
    // Why a track finished without playing to its end, when the streamer
    // knows: its server did not answer before anything played, or it went
    // away while the track played.
    enum class Failure { none, serverDidNotAnswer, connectionLost };

    explicit KDMusicPlayerStreamer(const KDMediaInfoPtr& item, QObject* parent = nullptr);
    // Ends the background task 5 s later (the tail outlives the streamer).
    ~KDMusicPlayerStreamer() override;

    // Prepares `item` to follow for a gapless change; the base ignores it.
    virtual void setNextItem(const KDMediaInfoPtr& item);
    virtual void play();
    virtual void stop();
    virtual void togglePlayPause();
    // Moves to `seconds`; the base refreshes the now-playing information.
    virtual void seek(qint64 seconds);
    // True when the streamer moved to its prepared next record by itself
    // (after setting currentItem to it); the base answers false.
    virtual bool playNext();
    // Whether any of the record's sound came out; an engine may report that
    // it plays before it has read anything. The base trusts its Playing state.
    virtual bool soundCameOut() const { return true; }

    qint64 state() const { return m_state; }
    KDMediaInfoPtr currentItem() const { return m_currentItem; }
    qint64 progress() const { return m_progress; }
    qint64 duration() const { return m_duration; }
    // Set before the state becomes Finished; none for an end or a failure
    // of any other kind.
    Failure failure() const { return m_failure; }
    void setFailure(Failure failure) { m_failure = failure; }
    // Why a track that played nothing failed, in words for the user, when
    // the streamer knows; set before the state becomes Finished.
    QString failureReason() const { return m_failureReason; }
    void setFailureReason(const QString& reason) { m_failureReason = reason; }

    void setState(qint64 state);
    void setCurrentItem(const KDMediaInfoPtr& item);
    void setProgress(qint64 seconds);
    void setDuration(qint64 seconds);

    KDMusicPlayerBackgroundTask& backgroundTask() { return *m_bgTask; }

    // Cover of the current record, handed in by the queue; the now-playing
    // information is rewritten when this very loader completes.
    const std::shared_ptr<KDMusicPlayerArtworkLoader>& artworkLoader() const { return m_artworkLoader; }
    void setArtworkLoader(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader) { m_artworkLoader = loader; }

    // Rewrites the now-playing information from the current values (cleared
    // in states 0 and 4). "artwork" is the loader's picture once it is there.
    void updateNowPlayingInfo();

signals:
    void stateChanged();
    void currentItemChanged();
    void progressChanged();
    void durationChanged();

protected:
    // Stops every notification registration of the base (tags read).
    void removeBaseObservers();

private:

    std::shared_ptr<KDMusicPlayerBackgroundTask> m_bgTask;
    qint64 m_state = Idle;
    KDMediaInfoPtr m_currentItem;
    qint64 m_progress = 0;
    qint64 m_duration = 0;
    Failure m_failure = Failure::none;
    QString m_failureReason;
    std::shared_ptr<KDMusicPlayerArtworkLoader> m_artworkLoader;
};
