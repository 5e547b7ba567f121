/*
 * Turns the events of a playback engine into the state of one item and one player. The constructor
 * takes the item and chooses how its bytes reach the engine. A play or seek asked for while the
 * media loads is only noted, in m_wantsToPlay and m_pendingSeek, and mediaStatusChanged() carries
 * it out once the engine has loaded. The playing status is set from the engine's playback
 * callback, not by play() itself. End and error both clear the wish to play and set the paused
 * status before the item tells its listeners.
 */
#include "platform/media/Player.h"

#include "platform/media/HttpSourceDevice.h"
#include "platform/media/MediaModule.h"
#include "platform/media/PlayerItem.h"

namespace media {

namespace {

using MediaStatus = PlaybackEngine::MediaStatus;

// Nothing to play yet, or still loading it.
bool loading(MediaStatus status)
{
    // noMedia counts as loading because the engine has no source until the source device is ready.
    return status == MediaStatus::noMedia || status == MediaStatus::loading;
}

} // namespace

Player::Player(PlayerItem* item, QObject* parent) : QObject(parent), m_item(item), m_engine(createPlaybackEngine())
{
    m_engine->setCallbacks({
        .mediaStatusChanged = [this] { mediaStatusChanged(); },
        .playbackStateChanged = [this] { playbackStateChanged(); },
        .errorOccurred = [this] { errorOccurred(); },
        .positionChanged = [this](qint64 ms) { emit currentTimeChanged(double(ms) / 1000.0); },
        .durationChanged = [this](qint64 ms) { emit durationChanged(double(ms) / 1000.0); },
    });

    // Without an item the engine gets no source, and play() does no more than note the wish.
    if (!item)
        return;
    item->setParent(this);
    item->m_player = this;
    const bool secure = item->url().scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    // A local file goes straight to the engine even when header fields are set; so does plain http
    // without any.
    if ((item->httpHeaderFields().isEmpty() && !secure) || item->url().isLocalFile()) {
        m_engine->setSource(item->url());
    } else {
        // Qt Multimedia cannot add header fields to its own requests, and
        // follows a redirect from https down to plain http: the bytes come
        // through a device that makes the requests itself.
        auto* device = new HttpSourceDevice(item->url(), item->httpHeaderFields(), this);
        m_sourceDevice = device;
        // Counts only until the item is ready or failed; after that the engine's own error
        // callback decides.
        connect(device, &HttpSourceDevice::failed, this, [this](const QString& error) {
            if (m_item && m_item->status() == PlayerItem::Status::unknown) {
                m_item->setStatus(PlayerItem::Status::failed, error);
                setTimeControlStatus(TimeControlStatus::paused);
            }
        });
        device->openWhenReady([this, device](bool ok) {
            if (ok)
                m_engine->setSourceDevice(device, m_item ? m_item->url() : QUrl());
        });
    }
}

Player::~Player()
{
    // The item is a child and is destroyed after this body, so it must forget the player first;
    // its times then read 0 instead of reaching for an engine that is gone.
    if (m_item)
        m_item->m_player = nullptr;
    // The engine stops and goes before the source device, a child of the player.
    m_engine.reset();
}

void Player::play()
{
    // Noted before the early returns, because mediaStatusChanged() looks at it when loading ends.
    m_wantsToPlay = true;
    if (!m_item || m_item->status() == PlayerItem::Status::failed)
        return;
    // Lets the next end of the media be announced again.
    m_ended = false;
    if (loading(m_engine->mediaStatus())) {
        setTimeControlStatus(TimeControlStatus::waitingToPlayAtSpecifiedRate);
        return;
    }
    m_engine->play();
}

void Player::pause()
{
    // Also cancels a play() made during loading; the status is set by hand there, as the engine is
    // not playing yet and has no change to report.
    m_wantsToPlay = false;
    if (loading(m_engine->mediaStatus())) {
        setTimeControlStatus(TimeControlStatus::paused);
        return;
    }
    m_engine->pause();
}

void Player::seek(double seconds)
{
    if (seconds < 0)
        seconds = 0;
    // For example, seek(12.5) while loading keeps 12.5, currentTime() answers 12.5 at once, and
    // the engine is set to 12500 ms when it has loaded. A later seek replaces an earlier one.
    if (loading(m_engine->mediaStatus())) {
        m_pendingSeek = seconds;
        return;
    }
    // A negative value means that no seek is waiting; currentTime() then asks the engine again.
    m_pendingSeek = -1;
    m_engine->setPosition(qint64(seconds * 1000.0));
}

void Player::setRate(double rate)
{
    m_rate = rate;
    m_engine->setPlaybackRate(rate);
}

void Player::setVideoOutput(QWidget* widget)
{
    m_engine->setVideoOutput(widget);
}

double Player::currentTime() const
{
    if (m_pendingSeek >= 0)
        return m_pendingSeek;
    return double(m_engine->position()) / 1000.0;
}

double Player::duration() const
{
    return double(m_engine->duration()) / 1000.0;
}

void Player::setTimeControlStatus(TimeControlStatus status)
{
    if (status == m_timeControlStatus)
        return;
    // The new status is stored before the signal, so a slot that reads timeControlStatus() sees
    // it.
    const TimeControlStatus old = m_timeControlStatus;
    m_timeControlStatus = status;
    emit timeControlStatusChanged(status, old);
}

void Player::mediaStatusChanged()
{
    if (!m_item)
        return;
    switch (m_engine->mediaStatus()) {
    case MediaStatus::loaded:
    case MediaStatus::buffered:
        // Both loaded and buffered may come, and buffered more than once; only the first finds the
        // status unknown and does the work below.
        if (m_item->status() == PlayerItem::Status::unknown) {
            // The position is set before the item is announced as ready and before playing starts.
            if (m_pendingSeek >= 0) {
                m_engine->setPosition(qint64(m_pendingSeek * 1000.0));
                m_pendingSeek = -1;
            }
            m_item->setStatus(PlayerItem::Status::readyToPlay);
            // Looked at after the signal, since a slot may have called play() or pause()
            // meanwhile.
            if (m_wantsToPlay && m_engine->playbackState() != PlaybackEngine::PlaybackState::playing)
                m_engine->play();
        }
        break;
    case MediaStatus::endOfMedia:
        // m_ended keeps a repeated end from being announced twice; play() clears it.
        if (!m_ended && m_item->status() == PlayerItem::Status::readyToPlay) {
            m_ended = true;
            m_wantsToPlay = false;
            setTimeControlStatus(TimeControlStatus::paused);
            emit m_item->didPlayToEndTime();
        }
        break;
    case MediaStatus::invalid:
        // The error callback may report the same failure; errorOccurred() ignores the second one.
        errorOccurred();
        break;
    default:
        break;
    }
}

void Player::playbackStateChanged()
{
    switch (m_engine->playbackState()) {
    case PlaybackEngine::PlaybackState::playing:
        setTimeControlStatus(TimeControlStatus::playing);
        break;
    case PlaybackEngine::PlaybackState::paused:
    case PlaybackEngine::PlaybackState::stopped:
        // While the player waits with a wish to play, a stopped or paused engine does not end the
        // waiting.
        if (m_timeControlStatus != TimeControlStatus::waitingToPlayAtSpecifiedRate || !m_wantsToPlay)
            setTimeControlStatus(TimeControlStatus::paused);
        break;
    }
}

void Player::errorOccurred()
{
    if (!m_item || m_item->status() == PlayerItem::Status::failed)
        return;
    QString error = m_engine->errorString();
    if (error.isEmpty())
        error = QStringLiteral("The media could not be played.");
    // Read before setStatus() overwrites it: only an item that had been ready also gets
    // failedToPlayToEndTime.
    const bool wasReady = m_item->status() == PlayerItem::Status::readyToPlay;
    m_wantsToPlay = false;
    setTimeControlStatus(TimeControlStatus::paused);
    m_item->setStatus(PlayerItem::Status::failed, error);
    if (wasReady)
        emit m_item->failedToPlayToEndTime(error);
}

} // namespace media
