#pragma once
#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>

namespace media {

class Player;

// One video to play: its address, the extra HTTP header fields its requests
// carry, and what the player learnt about it (readiness, error, position,
// length). Made by the caller and handed to a Player, which fills it in.
class PlayerItem : public QObject {
    Q_OBJECT
public:
    enum class Status { unknown, readyToPlay, failed };
    using HeaderFields = QMap<QByteArray, QByteArray>;

    explicit PlayerItem(const QUrl& url, const HeaderFields& httpHeaderFields = {}, QObject* parent = nullptr);
    ~PlayerItem() override;

    QUrl url() const { return m_url; }
    HeaderFields httpHeaderFields() const { return m_headerFields; }

    Status status() const { return m_status; }
    // The player's description of the failure; empty unless failed.
    QString error() const { return m_error; }

    // Seconds from the start.
    double currentTime() const;
    // Seconds; 0 while the length is not known (not loaded yet, or a live
    // stream, which has none).
    double duration() const;

signals:
    void statusChanged(media::PlayerItem::Status status);
    // Playback reached the end of the item.
    void didPlayToEndTime();
    // Playback stopped with an error after the item had been ready to play.
    void failedToPlayToEndTime(const QString& error);

private:
    friend class Player;
    void setStatus(Status status, const QString& error = {});

    QUrl m_url;
    HeaderFields m_headerFields;
    Status m_status = Status::unknown;
    QString m_error;
    Player* m_player = nullptr;
};

} // namespace media
