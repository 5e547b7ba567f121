#include "platform/media/Player.h"

#include "platform/media/HttpSourceDevice.h"
#include "platform/media/PlayerItem.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QVideoWidget>

namespace media {

Player::Player(PlayerItem* item, QObject* parent) : QObject(parent), m_item(item)
{
    m_mediaPlayer = new QMediaPlayer(this);
    m_audioOutput = new QAudioOutput(this);
    m_mediaPlayer->setAudioOutput(m_audioOutput);

    connect(m_mediaPlayer, &QMediaPlayer::mediaStatusChanged, this, &Player::mediaStatusChanged);
    connect(m_mediaPlayer, &QMediaPlayer::playbackStateChanged, this, &Player::playbackStateChanged);
    connect(m_mediaPlayer, &QMediaPlayer::errorOccurred, this, &Player::errorOccurred);
    connect(m_mediaPlayer, &QMediaPlayer::positionChanged, this,
            [this](qint64 ms) { emit currentTimeChanged(double(ms) / 1000.0); });
    connect(m_mediaPlayer, &QMediaPlayer::durationChanged, this,
            [this](qint64 ms) { emit durationChanged(double(ms) / 1000.0); });

    if (!item)
        return;
    item->setParent(this);
    item->m_player = this;
    if (item->httpHeaderFields().isEmpty() || item->url().isLocalFile()) {
        m_mediaPlayer->setSource(item->url());
    } else {
        // Qt Multimedia cannot add header fields to its own requests: the
        // bytes come through a device that makes the requests itself.
        auto* device = new HttpSourceDevice(item->url(), item->httpHeaderFields(), this);
        m_sourceDevice = device;
        connect(device, &HttpSourceDevice::failed, this, [this](const QString& error) {
            if (m_item && m_item->status() == PlayerItem::Status::unknown) {
                m_item->setStatus(PlayerItem::Status::failed, error);
                setTimeControlStatus(TimeControlStatus::paused);
            }
        });
        device->openWhenReady([this, device](bool ok) {
            if (ok)
                m_mediaPlayer->setSourceDevice(device, m_item ? m_item->url() : QUrl());
        });
    }
}

Player::~Player()
{
    if (m_item)
        m_item->m_player = nullptr;
    // Stop before the source device and the outputs go.
    m_mediaPlayer->stop();
    m_mediaPlayer->setVideoOutput(nullptr);
}

void Player::play()
{
    m_wantsToPlay = true;
    if (!m_item || m_item->status() == PlayerItem::Status::failed)
        return;
    m_ended = false;
    const auto status = m_mediaPlayer->mediaStatus();
    if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia) {
        setTimeControlStatus(TimeControlStatus::waitingToPlayAtSpecifiedRate);
        return;
    }
    m_mediaPlayer->play();
}

void Player::pause()
{
    m_wantsToPlay = false;
    const auto status = m_mediaPlayer->mediaStatus();
    if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia) {
        setTimeControlStatus(TimeControlStatus::paused);
        return;
    }
    m_mediaPlayer->pause();
}

void Player::seek(double seconds)
{
    if (seconds < 0)
        seconds = 0;
    const auto status = m_mediaPlayer->mediaStatus();
    if (status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia) {
        m_pendingSeek = seconds;
        return;
    }
    m_pendingSeek = -1;
    m_mediaPlayer->setPosition(qint64(seconds * 1000.0));
}

void Player::setRate(double rate)
{
    m_rate = rate;
    m_mediaPlayer->setPlaybackRate(rate);
}

void Player::setVideoOutput(QVideoWidget* widget)
{
    m_mediaPlayer->setVideoOutput(widget);
}

double Player::currentTime() const
{
    if (m_pendingSeek >= 0)
        return m_pendingSeek;
    return double(m_mediaPlayer->position()) / 1000.0;
}

double Player::duration() const
{
    return double(m_mediaPlayer->duration()) / 1000.0;
}

void Player::setTimeControlStatus(TimeControlStatus status)
{
    if (status == m_timeControlStatus)
        return;
    const TimeControlStatus old = m_timeControlStatus;
    m_timeControlStatus = status;
    emit timeControlStatusChanged(status, old);
}

void Player::mediaStatusChanged()
{
    if (!m_item)
        return;
    switch (m_mediaPlayer->mediaStatus()) {
    case QMediaPlayer::LoadedMedia:
    case QMediaPlayer::BufferedMedia:
        if (m_item->status() == PlayerItem::Status::unknown) {
            if (m_pendingSeek >= 0) {
                m_mediaPlayer->setPosition(qint64(m_pendingSeek * 1000.0));
                m_pendingSeek = -1;
            }
            m_item->setStatus(PlayerItem::Status::readyToPlay);
            if (m_wantsToPlay && m_mediaPlayer->playbackState() != QMediaPlayer::PlayingState)
                m_mediaPlayer->play();
        }
        break;
    case QMediaPlayer::EndOfMedia:
        if (!m_ended && m_item->status() == PlayerItem::Status::readyToPlay) {
            m_ended = true;
            m_wantsToPlay = false;
            setTimeControlStatus(TimeControlStatus::paused);
            emit m_item->didPlayToEndTime();
        }
        break;
    case QMediaPlayer::InvalidMedia:
        errorOccurred();
        break;
    default:
        break;
    }
}

void Player::playbackStateChanged()
{
    switch (m_mediaPlayer->playbackState()) {
    case QMediaPlayer::PlayingState:
        setTimeControlStatus(TimeControlStatus::playing);
        break;
    case QMediaPlayer::PausedState:
    case QMediaPlayer::StoppedState:
        if (m_timeControlStatus != TimeControlStatus::waitingToPlayAtSpecifiedRate || !m_wantsToPlay)
            setTimeControlStatus(TimeControlStatus::paused);
        break;
    }
}

void Player::errorOccurred()
{
    if (!m_item || m_item->status() == PlayerItem::Status::failed)
        return;
    QString error = m_mediaPlayer->errorString();
    if (error.isEmpty())
        error = QStringLiteral("The media could not be played.");
    const bool wasReady = m_item->status() == PlayerItem::Status::readyToPlay;
    m_wantsToPlay = false;
    setTimeControlStatus(TimeControlStatus::paused);
    m_item->setStatus(PlayerItem::Status::failed, error);
    if (wasReady)
        emit m_item->failedToPlayToEndTime(error);
}

} // namespace media
