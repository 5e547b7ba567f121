/*
 * Plays audio items one after another, each on an engine of its own that loadTracks() creates. The
 * front of the list is the current item; when it ends or fails it is taken out and the next one
 * starts. Whether to play is kept in the queue, not in the items, so it carries over from one item
 * to the next. An item without an engine is passed over by play, pause and seek, so loadTracks()
 * has to come before the item's turn, or play() be called again after it. The queue does not own
 * its items and copes with their being deleted elsewhere.
 */
#include "platform/media/QueuePlayer.h"

#include "platform/media/AudioSession.h"
#include "platform/media/HttpSourceDevice.h"
#include "platform/media/MediaModule.h"

#include <QTimer>

#include <cmath>

namespace media {

namespace {

double seconds(qint64 milliseconds)
{
    const double value = double(milliseconds) / 1000.0;
    return std::isfinite(value) ? value : 0.0;
}

} // namespace

QueuePlayerItem::QueuePlayerItem(const QUrl& url, const HeaderFields& headerFields, QObject* parent)
    : QObject(parent)
    , m_url(url)
    , m_headerFields(headerFields)
{
}

// The engine stops and goes before the source device, a child of the item.
QueuePlayerItem::~QueuePlayerItem() = default;

void QueuePlayerItem::followAudioSession()
{
    AudioSession* session = AudioSession::shared();
    // The signals tell only of later changes, so the present volume and device are set first.
    m_engine->setVolume(session->outputVolume());
    m_engine->setAudioOutputDevice(session->outputDevice());
    PlaybackEngine* engine = m_engine.get();
    connect(session, &AudioSession::outputVolumeChanged, this, [engine](float volume) { engine->setVolume(volume); });
    connect(session, &AudioSession::outputDeviceChanged, this,
            [engine](const QByteArray& id) { engine->setAudioOutputDevice(id); });
}

void QueuePlayerItem::loadTracks(std::function<void(bool ok)> done)
{
    m_done = std::move(done);
    // The session's connections hold a bare pointer to the old engine and must be cut before the
    // next line but one replaces it.
    if (m_engine)
        disconnect(AudioSession::shared(), nullptr, this, nullptr);
    m_engine = createPlaybackEngine();
    followAudioSession();
    m_engine->setCallbacks({
        .mediaStatusChanged = [this] { statusChanged(); },
        .playbackStateChanged =
            [this] {
                // Playing has started: the engine keeps up.
                if (m_engine->playbackState() == PlaybackEngine::PlaybackState::playing)
                    emit playbackLikelyToKeepUp();
            },
        .errorOccurred =
            [this] {
                // Before loading has succeeded an error is the answer to loadTracks(); afterwards
                // it is a failure in play, on which the queue moves on.
                if (!m_loaded)
                    finishLoad(false);
                else
                    emit failed();
            },
        .positionChanged = {},
        .durationChanged = {},
    });
    const bool secure = m_url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if ((m_headerFields.isEmpty() && !secure) || m_url.isLocalFile()) {
        m_engine->setSource(m_url);
        return;
    }
    // Qt Multimedia adds no header fields to its own requests, and follows a
    // redirect from https down to plain http: the bytes come through a device
    // that makes the requests itself.
    auto* device = new HttpSourceDevice(m_url, m_headerFields, this);
    m_device = device;
    connect(device, &HttpSourceDevice::failed, this, [this] {
        if (!m_loaded)
            finishLoad(false);
    });
    // A failed opening may be reported here and by the signal above; finishLoad() passes on only
    // the first result.
    device->openWhenReady([this, device](bool ok) {
        if (ok)
            m_engine->setSourceDevice(device, m_url);
        else
            finishLoad(false);
    });
}

void QueuePlayerItem::statusChanged()
{
    using MediaStatus = PlaybackEngine::MediaStatus;
    switch (m_engine->mediaStatus()) {
    case MediaStatus::loaded:
        // Media without sound counts as not loaded.
        if (!m_loaded)
            finishLoad(m_engine->hasAudio());
        break;
    case MediaStatus::invalid:
        if (!m_loaded)
            finishLoad(false);
        else
            emit failed();
        break;
    case MediaStatus::stalled:
        emit playbackBufferEmpty();
        break;
    case MediaStatus::buffering:
        emit playbackLikelyToKeepUp();
        break;
    case MediaStatus::buffered:
        // Covers an engine that reports buffered before loaded; if the result has already been
        // given, finishLoad() does nothing.
        if (!m_loaded)
            finishLoad(m_engine->hasAudio());
        emit playbackBufferFull();
        break;
    case MediaStatus::endOfMedia:
        emit reachedEnd();
        break;
    default:
        break;
    }
}

void QueuePlayerItem::finishLoad(bool ok)
{
    // The callback is taken out with the first result, so each loadTracks() is answered at most
    // once.
    if (!m_done)
        return;
    m_loaded = ok;
    // Answered from the event loop, not from inside an engine callback, so the receiver may load
    // again or delete the item. If the item goes first, the call is dropped.
    QTimer::singleShot(0, this, [done = std::exchange(m_done, nullptr), ok] { done(ok); });
}

double QueuePlayerItem::currentTime() const
{
    return m_engine ? seconds(m_engine->position()) : 0.0;
}

double QueuePlayerItem::duration() const
{
    return m_engine ? seconds(m_engine->duration()) : 0.0;
}

QueuePlayer::QueuePlayer(QObject* parent)
    : QObject(parent)
{
}

QueuePlayer::~QueuePlayer()
{
    // The items may outlive the queue, and their engines would play on.
    for (const auto& item : std::as_const(m_items))
        if (item && item->engine())
            item->engine()->stop();
}

void QueuePlayer::prune()
{
    // A deleted item leaves a null entry. Callers prune first, so that isEmpty() and takeFirst()
    // deal with live items.
    m_items.removeIf([](const QPointer<QueuePlayerItem>& item) { return item.isNull(); });
}

QList<QueuePlayerItem*> QueuePlayer::items() const
{
    QList<QueuePlayerItem*> list;
    for (const auto& item : m_items)
        if (item)
            list << item.data();
    return list;
}

QueuePlayerItem* QueuePlayer::currentItem() const
{
    // Being const, this steps over null entries instead of removing them.
    for (const auto& item : m_items)
        if (item)
            return item.data();
    return nullptr;
}

void QueuePlayer::append(QueuePlayerItem* item)
{
    if (!item)
        return;
    prune();
    // Only an item that comes into an empty queue becomes current, starts and is announced; others
    // wait their turn.
    const bool wasEmpty = m_items.isEmpty();
    m_items << item;
    connect(item, &QueuePlayerItem::reachedEnd, this, [this, item] { itemEnded(item); });
    connect(item, &QueuePlayerItem::failed, this, [this, item] { itemEnded(item); });
    if (wasEmpty) {
        startCurrent();
        emit currentItemChanged();
    }
}

void QueuePlayer::itemEnded(QueuePlayerItem* item)
{
    // A waiting item that fails stays in the list.
    if (item == currentItem())
        advanceToNextItem();
}

void QueuePlayer::remove(QueuePlayerItem* item)
{
    if (!item)
        return;
    // Removing the current item starts the next and announces the change; removing a waiting one
    // is silent.
    if (item == currentItem()) {
        advanceToNextItem();
        return;
    }
    disconnect(item, nullptr, this, nullptr);
    m_items.removeAll(QPointer<QueuePlayerItem>(item));
    if (item->engine())
        item->engine()->stop();
}

void QueuePlayer::removeAllItems()
{
    prune();
    const bool hadItems = !m_items.isEmpty();
    for (const auto& item : std::as_const(m_items)) {
        disconnect(item, nullptr, this, nullptr);
        if (item->engine())
            item->engine()->stop();
    }
    m_items.clear();
    if (hadItems)
        emit currentItemChanged();
}

// Only the front changes: with A, B, C queued, replacing by X gives X, B, C.
void QueuePlayer::replaceCurrentItem(QueuePlayerItem* item)
{
    prune();
    if (!m_items.isEmpty()) {
        QueuePlayerItem* old = m_items.takeFirst();
        disconnect(old, nullptr, this, nullptr);
        if (old->engine())
            old->engine()->stop();
    }
    if (item) {
        m_items.prepend(item);
        connect(item, &QueuePlayerItem::reachedEnd, this, [this, item] { itemEnded(item); });
        connect(item, &QueuePlayerItem::failed, this, [this, item] { itemEnded(item); });
        startCurrent();
    }
    emit currentItemChanged();
}

void QueuePlayer::advanceToNextItem()
{
    prune();
    if (m_items.isEmpty())
        return;
    QueuePlayerItem* old = m_items.takeFirst();
    // Disconnected before the stop, so that nothing the old engine reports while stopping can
    // advance the queue a second time.
    disconnect(old, nullptr, this, nullptr);
    if (old->engine())
        old->engine()->stop();
    // After the last item there is nothing to start, but the change is still announced, with
    // currentItem() null.
    startCurrent();
    emit currentItemChanged();
}

void QueuePlayer::startCurrent()
{
    QueuePlayerItem* item = currentItem();
    if (m_playing && item && item->engine())
        item->engine()->play();
}

void QueuePlayer::play()
{
    // Remembered even with an empty queue, so an item appended later starts by itself if its
    // engine exists.
    m_playing = true;
    startCurrent();
}

void QueuePlayer::pause()
{
    m_playing = false;
    if (QueuePlayerItem* item = currentItem(); item && item->engine())
        item->engine()->pause();
}

void QueuePlayer::seek(qint64 seconds)
{
    // Negative positions become 0, and 90 s becomes 90000 ms. Without an engine the seek is
    // dropped, not kept for later.
    if (QueuePlayerItem* item = currentItem(); item && item->engine())
        item->engine()->setPosition(qMax<qint64>(seconds, 0) * 1000);
}

void QueuePlayer::setPeriodicTimeObserver(int intervalMs, std::function<void()> tick)
{
    // There is one observer at a time: a new one replaces the old, and an interval of 0 or an
    // empty function just ends it.
    delete m_timer;
    m_timer = nullptr;
    m_tick = std::move(tick);
    if (intervalMs <= 0 || !m_tick)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(intervalMs);
    connect(m_timer, &QTimer::timeout, this, [this] {
        if (m_tick)
            m_tick();
    });
    m_timer->start();
}

} // namespace media
