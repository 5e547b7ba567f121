#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class QNetworkAccessManager;
class QSslServer;
class QSslSocket;
class QTcpServer;
class QTimer;
class QUdpSocket;

// A small Cast receiver for the tests, written from the public description
// of the Cast v2 protocol with its own framing: TLS on a free port with a
// self-signed certificate that OpenSSL makes at start, the connection,
// heartbeat, receiver and media namespaces, the default media receiver
// ("CC1AD845") as the one application it launches, and a media clock running
// at a rate the test sets. LOAD fetches the first bytes of the content
// address (the tests' HTTP server); when that fails it answers LOAD_FAILED
// and reports IDLE with reason ERROR. It also holds a media queue:
// QUEUE_LOAD (items, start index, repeat mode), QUEUE_INSERT (before an item
// or at the end), QUEUE_UPDATE (repeat mode), QUEUE_NEXT and QUEUE_PREV; each
// item it moves to is fetched like a LOAD, and its status carries the item's
// media (with the sender's customData), the current item id and the repeat
// mode. An item's end moves on by the repeat mode (all and shuffle plays in
// order, repeating); with repeat off the end of the last item leaves the
// player IDLE (FINISHED) with no current item. The icon is served on port 8008 of the
// receiver's address. Every message received is recorded. On cue it stops
// answering heartbeats, drops its connections, shows another sender's content
// or refuses LAUNCH. Main thread.
class CastReceiver : public QObject {
    Q_OBJECT
public:
    struct Message {
        QString nameSpace, source, destination, type;
        QJsonObject payload;
    };

    CastReceiver(const QString& id, const QString& name, int capabilities, const QHostAddress& address);
    // A random address of 127.77.0.0/16, so that the icon port (8008) of
    // receivers in parallel test runs does not collide.
    static QHostAddress loopbackAddress();
    ~CastReceiver() override;

    // Listens in the named network namespace (a side of a NetnsPair) instead
    // of the process's own: a host on that namespace's link. Before start().
    void setNetworkNamespace(const QString& name) { m_namespace = name; }

    bool start(QString* error = nullptr);
    void stop();

    QString id() const { return m_id; }
    QString name() const { return m_name; }
    int capabilities() const { return m_capabilities; }
    QHostAddress address() const { return m_address; }
    quint16 port() const;
    QByteArray certificateDigest() const { return m_digest; } // SHA-256, hex
    bool servesIcon() const { return m_iconServer != nullptr; }

    QList<Message> received() const { return m_received; }
    // Messages of `type` received so far (all namespaces).
    QList<Message> receivedOfType(const QString& type) const;
    void clearReceived() { m_received.clear(); }
    int connectionCount() const { return int(m_connections.size()); }

    // Cues.
    void setClockRate(double rate) { m_rate = rate; }
    void setDropHeartbeats(bool drop) { m_dropHeartbeats = drop; }
    void setRefuseLaunch(bool refuse) { m_refuseLaunch = refuse; }
    void closeConnections();
    // Writes `bytes` as they are to every connection.
    void writeRaw(const QByteArray& bytes);
    void showOtherContent(const QString& contentId);
    // Reports the current media with another customData, as a receiver with
    // another sender's queue item would.
    void reportCustomData(const QJsonValue& value);
    // Stops the media as another sender would (IDLE, reason CANCELLED).
    void stopMedia();
    void stopApplication();

    // State.
    bool applicationRunning() const { return !m_sessionId.isEmpty(); }
    double volume() const { return m_volume; }
    QString contentId() const { return m_media.value(QStringLiteral("contentId")).toString(); }
    QJsonObject media() const { return m_media; }
    QString playerState() const { return m_playerState; }
    double position() const;
    // The queue's items (each with its "itemId" and "media"), the index of
    // the current one (-1: none) and the repeat mode.
    QList<QJsonObject> queue() const { return m_queue; }
    int queueIndex() const { return m_queueIndex; }
    QString repeatMode() const { return m_repeatMode; }

private:
    struct Connection;
    // Listens on `port` of the receiver's address (in its namespace, if set).
    bool listen(QTcpServer* server, quint16 port);
    void accept();
    void readFrom(Connection* connection);
    void handle(Connection* connection, const QString& nameSpace, const QString& source,
                const QString& destination, const QJsonObject& payload);
    void send(Connection* connection, const QString& nameSpace, const QString& source,
              const QString& destination, const QJsonObject& payload);
    void broadcast(const QString& nameSpace, const QString& source, const QJsonObject& payload);
    QJsonObject receiverStatus(int requestId) const;
    QJsonObject mediaStatus(int requestId, bool withMedia) const;
    void setPlayer(const QString& state, const QString& idleReason = {});
    void load(const QJsonObject& payload);
    void queueCommand(const QString& type, int requestId, const QJsonObject& payload);
    // Moves to queue item `index` (fetched like a LOAD); the status answers `requestId`.
    void playQueueItem(int index, int requestId);
    // Fetches the content of `media`, then plays it (or fails the request).
    void fetchAndPlay(const QJsonObject& media, int requestId, double startTime, bool autoplay, bool newSession);
    int nextQueueIndex(int step) const;
    void tick();

    QString m_id, m_name;
    int m_capabilities;
    QHostAddress m_address;
    QString m_namespace;
    QTemporaryDir m_dir;
    QByteArray m_digest;
    QSslServer* m_server = nullptr;
    QTcpServer* m_iconServer = nullptr;
    QNetworkAccessManager* m_network = nullptr;
    QTimer* m_clock = nullptr;
    QList<Connection*> m_connections;
    QList<Message> m_received;

    double m_rate = 1;
    bool m_dropHeartbeats = false;
    bool m_refuseLaunch = false;
    int m_sessionCount = 0;
    QString m_sessionId, m_transportId;
    double m_volume = 1.0;
    qint64 m_mediaSessionId = 0;
    QJsonObject m_media;
    QString m_playerState = QStringLiteral("IDLE");
    QString m_idleReason;
    double m_basePosition = 0;
    QElapsedTimer m_since;
    quint64 m_fetches = 0; // only the latest fetch plays
    QList<QJsonObject> m_queue;
    int m_queueIndex = -1;
    int m_nextItemId = 1;
    QString m_repeatMode = QStringLiteral("REPEAT_OFF");
};

// Answers multicast DNS queries for "_googlecast._tcp.local" on a UDP port of
// its own (the querier is pointed at it), or with `multicast` on 5353 of
// every address with the group 224.0.0.251 joined, as a responder on a
// network does, for every receiver added, with the TTLs of a legacy unicast
// answer (10 s). A receiver can be silenced (it stops being answered for) or
// given a second instance name. startOnLink() puts it on the link of a network
// namespace of a NetnsPair instead, as a host there answering from its own
// address (one of several a host may have); there it can also announce its
// receivers unasked and say goodbye for one, to every querier it heard.
class CastMdnsResponder : public QObject {
    Q_OBJECT
public:
    explicit CastMdnsResponder(const QHostAddress& address = QHostAddress::LocalHost);
    ~CastMdnsResponder() override;

    bool start(quint16 port = 0, bool multicast = false);
    // Reads the queries multicast on the link of namespace `namespaceName`
    // (whose interface has `linkAddress`) and answers them by unicast to the
    // querier from port 5353 of this responder's address in that namespace.
    bool startOnLink(const QString& namespaceName, const QString& linkAddress);
    // Sends the answer for every receiver that is not silent, unasked.
    void announce();
    // Sends every record of `receiver` with TTL 0, and stops answering for it.
    void sayGoodbye(const CastReceiver* receiver);
    quint16 port() const;
    // "127.0.0.1:<port>" for VANTROC_MDNS_DESTINATION.
    QByteArray destination() const;

    void add(const CastReceiver* receiver, const QString& instanceLabel = {});
    void setSilent(const CastReceiver* receiver, bool silent);
    int queries() const { return m_queries; }

private:
    struct Entry {
        const CastReceiver* receiver;
        QString label;
        bool silent = false;
    };
    void read();
    // The records of every receiver not silent (or of `only`), with `ttl`.
    QByteArray answer(quint16 id, const CastReceiver* only = nullptr, quint32 ttl = 10) const;
    void sendToQueriers(const QByteArray& reply);

    QHostAddress m_address;
    QUdpSocket* m_socket = nullptr;
    QUdpSocket* m_sender = nullptr; // on a link: answers go out from here
    QList<QPair<QHostAddress, quint16>> m_queriers;
    QList<Entry> m_entries;
    int m_queries = 0;
};

// Two receivers (video and audio out, audio out only) on addresses of their
// own, answered for by one mDNS responder that the querier is pointed at.
struct CastPeers {
    std::unique_ptr<CastReceiver> tv;
    std::unique_ptr<CastReceiver> speaker;
    std::unique_ptr<CastMdnsResponder> responder;
    QByteArray savedDestination;

    bool start(QString* error)
    {
        tv = std::make_unique<CastReceiver>(QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90"),
                                            QStringLiteral("Living Room TV"), 5, CastReceiver::loopbackAddress());
        speaker = std::make_unique<CastReceiver>(QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0"),
                                                 QStringLiteral("Kitchen Speaker"), 4,
                                                 CastReceiver::loopbackAddress());
        if (!tv->start(error) || !speaker->start(error))
            return false;
        responder = std::make_unique<CastMdnsResponder>();
        if (!responder->start()) {
            *error = QStringLiteral("no UDP port for the responder");
            return false;
        }
        responder->add(tv.get());
        responder->add(speaker.get());
        savedDestination = qgetenv("VANTROC_MDNS_DESTINATION");
        qputenv("VANTROC_MDNS_DESTINATION", responder->destination());
        return true;
    }
    ~CastPeers()
    {
        if (!savedDestination.isNull())
            qputenv("VANTROC_MDNS_DESTINATION", savedDestination);
    }
};
