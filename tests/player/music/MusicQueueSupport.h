/*
 * Replaces the queue's surroundings with objects that act only when a test tells them to. The
 * queue's calls to the streamer are mostly stored or counted; the test then sets a state, length
 * or position on it, and the queue's answer ends up in the fields of the recording screen. The URL
 * and thumbnail objects can hold back a completion until the test runs it. The switches for play()
 * are static, so they apply to streamers made later too and have to be reset between tests.
 */
#pragma once
// A streamer the tests drive by hand, a screen that records what the queue
// tells it, and records to queue, for the device music queue's tests.
#include "model/KDMediaInfo.h"
#include "model/KNURL.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerArtworkLoader.h"
#include "player/music/KDMusicPlayerStreamer.h"
#include "player/music/KDMusicPlayerUIDelegate.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <utility>

namespace musictest {

// Reports only what the test sets; records what the queue asked of it.
class ScriptedStreamer : public KDMusicPlayerStreamer {
public:
    ScriptedStreamer(const KDMediaInfoPtr& item, qint64 startTime, bool native)
        : KDMusicPlayerStreamer(item)
        , startTime(startTime)
        , native(native)
    {
    }
    // How play() answers: loading, or finished at once (a broken record).
    static inline bool failInPlay = false;
    // Set: what play() does instead.
    static inline std::function<void(ScriptedStreamer*)> instead;

    void setNextItem(const KDMediaInfoPtr& item) override { nextItem = item; }
    // The replacement takes over completely and has to set a state itself. Either way the state
    // changes while the queue is still inside its call to play(), which is the nested case the
    // tests on failing and resting streamers need.
    void play() override
    {
        ++plays;
        if (instead)
            instead(this);
        else
            setState(failInPlay ? Finished : Loading);
    }
    void stop() override { stopped = true; }
    void togglePlayPause() override { setState(state() == Playing ? Paused : Playing); }
    void seek(qint64 seconds) override { seeks << seconds; }
    // True means this same streamer has gone on to the prepared record, and the queue has to
    // follow it. False leaves it to the queue to start the next record on a new streamer.
    bool playNext() override
    {
        if (!movesOnByItself || !nextItem)
            return false;
        setCurrentItem(nextItem);
        return true;
    }

    qint64 startTime = 0;
    bool native = false;
    int plays = 0;
    bool stopped = false;
    bool movesOnByItself = false;
    KDMediaInfoPtr nextItem;
    QList<qint64> seeks;
};

class RecordingScreen : public QObject, public KDMusicPlayerUIDelegate {
public:
    void setMediaItems(const QList<std::shared_ptr<KDMediaInfo>>& items, bool) override { shown = items; }
    void setCurrentItem(qint64 index, bool) override { current = index; }
    void updateCover(const std::shared_ptr<KDMusicPlayerArtworkLoader>& loader) override
    {
        ++covers;
        cover = loader;
    }
    void updateTimeSlider(qint64 progress, qint64 duration) override { slider = {progress, duration}; }
    void showActivityIndicator(bool show) override { spinning = show; }
    void updatePlayButton(bool play) override { playSymbol = play; }
    void setRendererName(const QString&) override {}
    void setVolume(float) override {}

    QList<std::shared_ptr<KDMediaInfo>> shown;
    // Starts at -2 because -1 is a real index, that of an empty queue. A test can so tell "never
    // called" from "told there is no current record".
    qint64 current = -2;
    int covers = 0;
    std::shared_ptr<KDMusicPlayerArtworkLoader> cover;
    std::pair<qint64, qint64> slider{-1, -1};
    bool spinning = false;
    bool playSymbol = false;
};

// A playable-URL object answering with a fixed address and token, at once or,
// when deferred, when the test calls answer().
class FixedURL : public KNURL {
public:
    FixedURL(const QUrl& address, const QString& token = QString(), bool deferred = false)
        : address(address)
        , token(token)
        , deferred(deferred)
    {
    }
    // Leaves out user and password, while generateURLWithCompletion() hands out the full address.
    QString string() const override { return address.toString(QUrl::RemoveUserInfo); }
    void generateURLWithCompletion(URLCompletion completion) override
    {
        if (deferred)
            pending = std::move(completion);
        else
            completion(address, token);
    }
    void answer()
    {
        // The completion is taken out before it runs. A second answer() then does nothing, and a
        // completion that asks for the URL again can leave a new pending one without losing it.
        if (pending)
            std::exchange(pending, nullptr)(address, token);
    }

    QUrl address;
    QString token;
    bool deferred = false;
    URLCompletion pending;
};

// A thumbnail object that answers when the test says so.
class ManualThumbnail : public KNThumbnailURL {
public:
    explicit ManualThumbnail(QString string) : m_string(std::move(string)) {}
    QString string() const override { return m_string; }
    void generateURLWithCompletion(URLCompletion completion) override { completion(QUrl(), QString()); }
    // Keeps only the latest request; an earlier one still waiting is dropped unanswered.
    void getThumbnailWithCompletion(ThumbnailCompletion completion) override { pending = std::move(completion); }
    ThumbnailCompletion pending;

private:
    QString m_string;
};

inline KDMediaInfoPtr recordAt(const QUrl& address, const QString& token = QString())
{
    auto record = std::make_shared<KDMediaInfo>();
    record->setType(100);
    record->setFilename(address.fileName());
    record->setUrl(std::make_shared<FixedURL>(address, token));
    return record;
}

// records(2, "a") gives a0.mp3 and a1.mp3, titled a0 and a1, without a URL. Each call makes new
// objects, so two calls give equal names but different records to anything that compares pointers.
inline QList<KDMediaInfoPtr> records(int count, const QString& prefix = QStringLiteral("t"))
{
    QList<KDMediaInfoPtr> list;
    for (int i = 0; i < count; ++i) {
        auto record = std::make_shared<KDMediaInfo>();
        record->setType(100);
        record->setFilename(QStringLiteral("%1%2.mp3").arg(prefix).arg(i));
        record->setTitle(QStringLiteral("%1%2").arg(prefix).arg(i));
        list << record;
    }
    return list;
}

} // namespace musictest
