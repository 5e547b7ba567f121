#include "platform/media/QueuePlayer.h"

#include "platform/media/AudioSession.h"
#include "platform/media/HttpSourceDevice.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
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

QueuePlayerItem::~QueuePlayerItem()
{
    if (m_player)
        m_player->stop();
}

namespace {

// The output device with that id, or the system's default for an empty or
// unknown id.
QAudioDevice audioDeviceWithId(const QByteArray& id)
{
    if (!id.isEmpty()) {
        for (const QAudioDevice& device : QMediaDevices::audioOutputs())
            if (device.id() == id)
                return device;
    }
    return QMediaDevices::defaultAudioOutput();
}

} // namespace

void QueuePlayerItem::followAudioSession()
{
    AudioSession* session = AudioSession::shared();
    m_output->setVolume(session->outputVolume());
    m_output->setDevice(audioDeviceWithId(session->outputDevice()));
    connect(session, &AudioSession::outputVolumeChanged, m_output, &QAudioOutput::setVolume);
    connect(session, &AudioSession::outputDeviceChanged, m_output,
            [output = m_output](const QByteArray& id) { output->setDevice(audioDeviceWithId(id)); });
}

void QueuePlayerItem::loadTracks(std::function<void(bool ok)> done)
{
    m_done = std::move(done);
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    m_player->setAudioOutput(m_output);
    followAudioSession();
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, &QueuePlayerItem::statusChanged);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this] {
        if (!m_loaded)
            finishLoad(false);
        else
            emit failed();
    });
    connect(m_player, &QMediaPlayer::playbackStateChanged, this, [this](QMediaPlayer::PlaybackState state) {
        // Playing has started: the engine keeps up.
        if (state == QMediaPlayer::PlayingState)
            emit playbackLikelyToKeepUp();
    });
    if (m_headerFields.isEmpty() || m_url.isLocalFile()) {
        m_player->setSource(m_url);
        return;
    }
    // Qt Multimedia adds no header fields to its own requests: the bytes come
    // through a device that makes the requests itself.
    auto* device = new HttpSourceDevice(m_url, m_headerFields, this);
    m_device = device;
    connect(device, &HttpSourceDevice::failed, this, [this] {
        if (!m_loaded)
            finishLoad(false);
    });
    device->openWhenReady([this, device](bool ok) {
        if (ok)
            m_player->setSourceDevice(device, m_url);
        else
            finishLoad(false);
    });
}

void QueuePlayerItem::statusChanged()
{
    switch (m_player->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
        if (!m_loaded)
            finishLoad(m_player->hasAudio());
        break;
    case QMediaPlayer::InvalidMedia:
        if (!m_loaded)
            finishLoad(false);
        else
            emit failed();
        break;
    case QMediaPlayer::StalledMedia:
        emit playbackBufferEmpty();
        break;
    case QMediaPlayer::BufferingMedia:
        emit playbackLikelyToKeepUp();
        break;
    case QMediaPlayer::BufferedMedia:
        if (!m_loaded)
            finishLoad(m_player->hasAudio());
        emit playbackBufferFull();
        break;
    case QMediaPlayer::EndOfMedia:
        emit reachedEnd();
        break;
    default:
        break;
    }
}

void QueuePlayerItem::finishLoad(bool ok)
{
    if (!m_done)
        return;
    m_loaded = ok;
    QTimer::singleShot(0, this, [done = std::exchange(m_done, nullptr), ok] { done(ok); });
}

double QueuePlayerItem::currentTime() const
{
    return m_player ? seconds(m_player->position()) : 0.0;
}

double QueuePlayerItem::duration() const
{
    return m_player ? seconds(m_player->duration()) : 0.0;
}

QueuePlayer::QueuePlayer(QObject* parent)
    : QObject(parent)
{
}

QueuePlayer::~QueuePlayer()
{
    for (const auto& item : std::as_const(m_items))
        if (item && item->mediaPlayer())
            item->mediaPlayer()->stop();
}

void QueuePlayer::prune()
{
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
    if (item == currentItem())
        advanceToNextItem();
}

void QueuePlayer::remove(QueuePlayerItem* item)
{
    if (!item)
        return;
    if (item == currentItem()) {
        advanceToNextItem();
        return;
    }
    disconnect(item, nullptr, this, nullptr);
    m_items.removeAll(QPointer<QueuePlayerItem>(item));
    if (item->mediaPlayer())
        item->mediaPlayer()->stop();
}

void QueuePlayer::removeAllItems()
{
    prune();
    const bool hadItems = !m_items.isEmpty();
    for (const auto& item : std::as_const(m_items)) {
        disconnect(item, nullptr, this, nullptr);
        if (item->mediaPlayer())
            item->mediaPlayer()->stop();
    }
    m_items.clear();
    if (hadItems)
        emit currentItemChanged();
}

void QueuePlayer::replaceCurrentItem(QueuePlayerItem* item)
{
    prune();
    if (!m_items.isEmpty()) {
        QueuePlayerItem* old = m_items.takeFirst();
        disconnect(old, nullptr, this, nullptr);
        if (old->mediaPlayer())
            old->mediaPlayer()->stop();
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
    disconnect(old, nullptr, this, nullptr);
    if (old->mediaPlayer())
        old->mediaPlayer()->stop();
    startCurrent();
    emit currentItemChanged();
}

void QueuePlayer::startCurrent()
{
    QueuePlayerItem* item = currentItem();
    if (m_playing && item && item->mediaPlayer())
        item->mediaPlayer()->play();
}

void QueuePlayer::play()
{
    m_playing = true;
    startCurrent();
}

void QueuePlayer::pause()
{
    m_playing = false;
    if (QueuePlayerItem* item = currentItem(); item && item->mediaPlayer())
        item->mediaPlayer()->pause();
}

void QueuePlayer::seek(qint64 seconds)
{
    if (QueuePlayerItem* item = currentItem(); item && item->mediaPlayer())
        item->mediaPlayer()->setPosition(qMax<qint64>(seconds, 0) * 1000);
}

void QueuePlayer::setPeriodicTimeObserver(int intervalMs, std::function<void()> tick)
{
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
