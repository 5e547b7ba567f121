/*
 * Plays the part of a Cast device for tests: a TLS server that speaks length-prefixed CastMessage
 * frames, and a small mDNS responder that advertises such servers. Bytes arrive in readFrom(),
 * which cuts out frames, records each decoded message and passes it to handle(); that changes the
 * session, player or queue state and answers one sender or broadcasts to all of them. Loading
 * media makes a real HTTP request, and its outcome decides whether the player starts or reports an
 * error. A 100 ms timer notices when an item has reached its duration and moves the queue on. The
 * responder reads id, name, address and port from the receivers at the moment it builds an answer,
 * so start a receiver before advertising it.
 */
#include "servers/CastReceiver.h"

#include "servers/NetnsPair.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkDatagram>
#include <QNetworkReply>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QUdpSocket>
#include <QUuid>
#include <QtEndian>

#include <memory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kConnection = QStringLiteral("urn:x-cast:com.google.cast.tp.connection");
const QString kHeartbeat = QStringLiteral("urn:x-cast:com.google.cast.tp.heartbeat");
const QString kReceiver = QStringLiteral("urn:x-cast:com.google.cast.receiver");
const QString kMedia = QStringLiteral("urn:x-cast:com.google.cast.media");
// The one application LAUNCH accepts; a request for another id is answered with LAUNCH_ERROR.
const QString kAppId = QStringLiteral("CC1AD845");

// The receiver's own protocol buffer code: fields 1 to 6 of CastMessage.
void varint(QByteArray& out, quint64 v)
{
    // Seven bits go out per byte, lowest group first, with the top bit set while more follow: 300
    // becomes 0xAC 0x02. The do-while form makes zero come out as one byte rather than none.
    do {
        out.append(char((v & 0x7f) | (v >= 0x80 ? 0x80 : 0)));
        v >>= 7;
    } while (v);
}

// Writes a length-delimited field (wire type 2). The key packs the number above three type bits,
// so field 2 starts with 0x12 and field 6 with 0x32.
void field(QByteArray& out, int number, const QByteArray& value)
{
    varint(out, quint64(number) << 3 | 2);
    varint(out, quint64(value.size()));
    out += value;
}

// Builds the body first because the frame starts with its size. That size is a big-endian 32-bit
// number and does not count its own four bytes, which is how readFrom() takes it apart again.
QByteArray encodeFrame(const QString& source, const QString& destination, const QString& nameSpace,
                       const QByteArray& json)
{
    QByteArray body;
    // Fields 1 and 5 are varints written by hand: 0x08 is 1 << 3 and 0x28 is 5 << 3, each with
    // wire type 0 and the value 0.
    body += char(0x08);
    body += char(0x00);
    field(body, 2, source.toUtf8());
    field(body, 3, destination.toUtf8());
    field(body, 4, nameSpace.toUtf8());
    body += char(0x28);
    body += char(0x00);
    field(body, 6, json);
    QByteArray frame(4, 0);
    qToBigEndian<quint32>(quint32(body.size()), frame.data());
    return frame + body;
}

// Fills the array by field number, so fields[4] is the namespace and fields[6] the JSON text.
// Varint values are read only to step over them, and an absent field leaves its string empty. On
// false, the array may already hold the fields read before the error.
bool decodeBody(const QByteArray& body, QString fields[7])
{
    qsizetype pos = 0;
    auto readVarint = [&](quint64& v) {
        v = 0;
        // Gives up at the end of the body or after ten bytes (shifts 0 to 63), so a varint whose
        // last byte never comes is reported as an error instead of being read past the buffer.
        for (int shift = 0; shift < 64 && pos < body.size(); shift += 7) {
            const quint8 b = quint8(body[pos++]);
            v |= quint64(b & 0x7f) << shift;
            if (!(b & 0x80))
                return true;
        }
        return false;
    };
    while (pos < body.size()) {
        quint64 key = 0, value = 0;
        if (!readVarint(key))
            return false;
        if ((key & 7) == 0) {
            if (!readVarint(value))
                return false;
        } else if ((key & 7) == 2) {
            // The length is compared with what is left of the body before it is used, so mid() and
            // the advance of pos stay inside the buffer.
            if (!readVarint(value) || value > quint64(body.size() - pos))
                return false;
            // Length-delimited fields numbered 7 and above are skipped, not refused; this also
            // keeps the index within the seven strings.
            if ((key >> 3) < 7)
                fields[key >> 3] = QString::fromUtf8(body.mid(pos, qsizetype(value)));
            pos += qsizetype(value);
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

// One accepted sender. The buffer keeps the bytes of a frame that has not fully arrived until the
// next readyRead. Records are deleted by the disconnected handler in accept() or by
// closeConnections(), and taking the record off m_connections decides which of them does it.
struct CastReceiver::Connection {
    QSslSocket* socket = nullptr;
    QByteArray buffer;
};

CastReceiver::CastReceiver(const QString& id, const QString& name, int capabilities, const QHostAddress& address)
    : m_id(id), m_name(name), m_capabilities(capabilities), m_address(address)
{
}

QHostAddress CastReceiver::loopbackAddress()
{
    const quint32 host = QRandomGenerator::global()->bounded(1u, 65534u);
    return QHostAddress((127u << 24) | (77u << 16) | host);
}

CastReceiver::~CastReceiver()
{
    stop();
}

// The server listens on port 0, so the system picks the number and it is known only after start().
// Before that and after stop() this is 0.
quint16 CastReceiver::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

// Makes a fresh self-signed certificate, then opens the TLS server, the optional icon server and
// the clock. It blocks while openssl runs, for up to 20 seconds, and needs that program on the
// path. A missing icon server is not an error; a failed certificate or TLS listener is.
bool CastReceiver::start(QString* error)
{
    const QString key = m_dir.filePath(QStringLiteral("key.pem"));
    const QString cert = m_dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                   QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                   QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + m_id});
    if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0) {
        if (error)
            *error = QStringLiteral("openssl: ") + QString::fromLocal8Bit(openssl.readAllStandardError());
        return false;
    }
    QFile certFile(cert), keyFile(key);
    certFile.open(QIODevice::ReadOnly);
    keyFile.open(QIODevice::ReadOnly);
    const QSslCertificate certificate(certFile.readAll(), QSsl::Pem);
    const QSslKey privateKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
    // Taken from the certificate just made, so a test can compare what a client saw with the key
    // pair of this very run.
    m_digest = certificate.digest(QCryptographicHash::Sha256).toHex();
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(privateKey);
    // No certificate is asked of the sender; only the receiver presents one.
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server = new QSslServer(this);
    m_server->setSslConfiguration(configuration);
    // QSslServer queues a socket once its handshake is done, so accept() gets sockets that are
    // ready for encrypted traffic.
    connect(m_server, &QSslServer::pendingConnectionAvailable, this, &CastReceiver::accept);
    if (!listen(m_server, 0)) {
        if (error)
            *error = m_server->errorString();
        return false;
    }
    // The icon, where discovery points (port 8008); a test that shares the
    // address with another run goes on without it.
    auto* icon = new QTcpServer(this);
    if (listen(icon, 8008)) {
        m_iconServer = icon;
        connect(icon, &QTcpServer::newConnection, this, [icon] {
            while (QTcpSocket* socket = icon->nextPendingConnection()) {
                // The request is not parsed: whatever the first bytes ask for, the same image goes
                // back and the connection is closed.
                connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    static const QByteArray png = QByteArray::fromBase64(
                        "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                                  + QByteArray::number(png.size()) + "\r\n\r\n" + png);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    } else {
        delete icon;
    }
    m_network = new QNetworkAccessManager(this);
    m_clock = new QTimer(this);
    m_clock->setInterval(100);
    connect(m_clock, &QTimer::timeout, this, &CastReceiver::tick);
    m_clock->start();
    return true;
}

// Without a namespace Qt does the listening. With one, the socket has to be created inside that
// network namespace, because a socket stays in the namespace it was made in; it is then bound by
// hand and given to the Qt server. Until setSocketDescriptor() succeeds the descriptor belongs to
// this method, hence the close on failure.
bool CastReceiver::listen(QTcpServer* server, quint16 port)
{
    if (m_namespace.isEmpty())
        return server->listen(m_address, port);
    const int fd = NetnsPair::socketIn(m_namespace, SOCK_STREAM);
    if (fd < 0)
        return false;
    const int on = 1;
    sockaddr_in bound {};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(port);
    bound.sin_addr.s_addr = htonl(m_address.toIPv4Address());
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 || ::listen(fd, 16) != 0
        || !server->setSocketDescriptor(fd)) {
        ::close(fd);
        return false;
    }
    return true;
}

void CastReceiver::stop()
{
    // Accepted sockets are children of the server, so their records are released before the server
    // is deleted. Resetting the pointers lets stop() run again from the destructor after an
    // explicit call.
    closeConnections();
    delete m_server;
    m_server = nullptr;
    delete m_iconServer;
    m_iconServer = nullptr;
    delete m_clock;
    m_clock = nullptr;
}

QList<CastReceiver::Message> CastReceiver::receivedOfType(const QString& type) const
{
    QList<Message> result;
    for (const Message& message : m_received)
        if (message.type == type)
            result.append(message);
    return result;
}

void CastReceiver::closeConnections()
{
    // The list is emptied and the sockets' signals to this object are cut before abort(), because
    // abort() can emit disconnected at once and that handler would delete the same record a second
    // time.
    const QList<Connection*> connections = m_connections;
    m_connections.clear();
    for (Connection* connection : connections) {
        connection->socket->disconnect(this);
        connection->socket->abort();
        connection->socket->deleteLater();
        delete connection;
    }
}

// Adds no framing, so the caller supplies the four length bytes as well as the body.
void CastReceiver::writeRaw(const QByteArray& bytes)
{
    for (Connection* connection : std::as_const(m_connections))
        connection->socket->write(bytes);
}

void CastReceiver::accept()
{
    while (QTcpSocket* pending = m_server->nextPendingConnection()) {
        auto* socket = qobject_cast<QSslSocket*>(pending);
        if (!socket) {
            pending->deleteLater();
            continue;
        }
        auto* connection = new Connection{socket, {}};
        m_connections.append(connection);
        connect(socket, &QSslSocket::readyRead, this, [this, connection] { readFrom(connection); });
        connect(socket, &QSslSocket::disconnected, this, [this, connection] {
            // If the record is no longer listed, someone else has already taken charge of it and
            // it must not be touched or deleted here.
            if (!m_connections.removeOne(connection))
                return;
            connection->socket->deleteLater();
            delete connection;
        });
    }
}

// One read may bring half a frame or several, so bytes collect in the buffer and the loop takes
// out complete frames. With 4 + 100 bytes expected and 60 present it returns and waits for more. A
// body that does not decode is dropped and reading goes on at the next frame.
void CastReceiver::readFrom(Connection* connection)
{
    connection->buffer += connection->socket->readAll();
    while (connection->buffer.size() >= 4) {
        const quint32 length = qFromBigEndian<quint32>(connection->buffer.constData());
        if (length > 65536) {
            // abort() can run the disconnected handler straight away and delete the connection, so
            // nothing may use it after this call.
            connection->socket->abort();
            return;
        }
        if (connection->buffer.size() < qsizetype(4 + length))
            return;
        QString fields[7];
        const bool ok = decodeBody(connection->buffer.mid(4, length), fields);
        connection->buffer.remove(0, 4 + length);
        if (!ok)
            continue;
        const QJsonObject payload = QJsonDocument::fromJson(fields[6].toUtf8()).object();
        // Recorded before handling, so messages that handle() ignores still show up in
        // receivedOfType().
        m_received.append({fields[4], fields[2], fields[3], payload.value(QStringLiteral("type")).toString(), payload});
        handle(connection, fields[4], fields[2], fields[3], payload);
        // Handling a message can end in a closed socket and a deleted record. The check compares
        // the pointer only and does not read through it, and it must come before the loop looks at
        // the buffer again.
        if (!m_connections.contains(connection))
            return;
    }
}

void CastReceiver::send(Connection* connection, const QString& nameSpace, const QString& source,
                        const QString& destination, const QJsonObject& payload)
{
    connection->socket->write(
        encodeFrame(source, destination, nameSpace, QJsonDocument(payload).toJson(QJsonDocument::Compact)));
}

void CastReceiver::broadcast(const QString& nameSpace, const QString& source, const QJsonObject& payload)
{
    for (Connection* connection : std::as_const(m_connections))
        send(connection, nameSpace, source, QStringLiteral("*"), payload);
}

// The applications list is empty while no session runs, which is how senders learn that the
// application has gone. A request id of 0 marks a status nobody asked for.
QJsonObject CastReceiver::receiverStatus(int requestId) const
{
    QJsonArray applications;
    if (!m_sessionId.isEmpty())
        applications.append(QJsonObject{{QStringLiteral("appId"), kAppId},
                                        {QStringLiteral("displayName"), QStringLiteral("Default Media Receiver")},
                                        {QStringLiteral("sessionId"), m_sessionId},
                                        {QStringLiteral("transportId"), m_transportId},
                                        {QStringLiteral("namespaces"),
                                         QJsonArray{QJsonObject{{QStringLiteral("name"), kMedia}}}}});
    return {{QStringLiteral("type"), QStringLiteral("RECEIVER_STATUS")},
            {QStringLiteral("requestId"), requestId},
            {QStringLiteral("status"),
             QJsonObject{{QStringLiteral("applications"), applications},
                         {QStringLiteral("volume"),
                          QJsonObject{{QStringLiteral("level"), m_volume}, {QStringLiteral("muted"), false}}}}}};
}

// Works the position out on demand instead of counting it up: the base plus the time since
// m_since, scaled by the rate, and only while PLAYING. With base 10, rate 1.5 and 4000 ms elapsed
// it gives 16, or 15 if the duration is 15. Without a duration there is no upper limit.
double CastReceiver::position() const
{
    double position = m_basePosition;
    if (m_playerState == QLatin1String("PLAYING") && m_since.isValid())
        position += double(m_since.elapsed()) / 1000.0 * m_rate;
    const double duration = m_media.value(QStringLiteral("duration")).toDouble();
    return duration > 0 ? qMin(position, duration) : position;
}

// With no media session the status array is empty. Queue items are listed by id alone, and
// currentItemId is left out once the queue has run to its end and m_queueIndex is -1.
QJsonObject CastReceiver::mediaStatus(int requestId, bool withMedia) const
{
    QJsonArray statuses;
    if (m_mediaSessionId != 0) {
        QJsonObject status{{QStringLiteral("mediaSessionId"), m_mediaSessionId},
                           {QStringLiteral("playbackRate"), m_playerState == QLatin1String("PLAYING") ? m_rate : 1.0},
                           {QStringLiteral("playerState"), m_playerState},
                           {QStringLiteral("currentTime"), position()},
                           {QStringLiteral("supportedMediaCommands"), 15}};
        if (!m_idleReason.isEmpty())
            status.insert(QStringLiteral("idleReason"), m_idleReason);
        if (withMedia)
            status.insert(QStringLiteral("media"), m_media);
        if (!m_queue.isEmpty()) {
            QJsonArray items;
            for (const QJsonObject& item : m_queue)
                items.append(QJsonObject{{QStringLiteral("itemId"), item.value(QStringLiteral("itemId"))}});
            status.insert(QStringLiteral("items"), items);
            status.insert(QStringLiteral("repeatMode"), m_repeatMode);
            if (m_queueIndex >= 0)
                status.insert(QStringLiteral("currentItemId"), m_queue[m_queueIndex].value(QStringLiteral("itemId")));
        }
        statuses.append(status);
    }
    return {{QStringLiteral("type"), QStringLiteral("MEDIA_STATUS")},
            {QStringLiteral("requestId"), requestId},
            {QStringLiteral("status"), statuses}};
}

void CastReceiver::setPlayer(const QString& state, const QString& idleReason)
{
    // Must come first: position() depends on the old state and the old start time. Folding the
    // elapsed time into the base here lets a pause freeze the position and a later play go on from
    // it.
    m_basePosition = position();
    m_since.start();
    m_playerState = state;
    m_idleReason = idleReason;
}

// Sorts by namespace, then by type. Heartbeats and receiver requests are served without looking at
// the destination, while media requests must name the transport id of the running session. Other
// namespaces are recorded by readFrom() but get no answer.
void CastReceiver::handle(Connection* connection, const QString& nameSpace, const QString& source,
                          const QString& destination, const QJsonObject& payload)
{
    const QString type = payload.value(QStringLiteral("type")).toString();
    const int requestId = payload.value(QStringLiteral("requestId")).toInt();
    if (nameSpace == kHeartbeat) {
        if (type == QLatin1String("PING") && !m_dropHeartbeats)
            send(connection, kHeartbeat, destination, source, {{QStringLiteral("type"), QStringLiteral("PONG")}});
        return;
    }
    if (nameSpace == kReceiver) {
        if (type == QLatin1String("GET_STATUS")) {
            send(connection, kReceiver, QStringLiteral("receiver-0"), source, receiverStatus(requestId));
        } else if (type == QLatin1String("LAUNCH")) {
            if (m_refuseLaunch || payload.value(QStringLiteral("appId")).toString() != kAppId) {
                send(connection, kReceiver, QStringLiteral("receiver-0"), source,
                     {{QStringLiteral("type"), QStringLiteral("LAUNCH_ERROR")},
                      {QStringLiteral("requestId"), requestId},
                      {QStringLiteral("reason"), QStringLiteral("NOT_FOUND")}});
                return;
            }
            // A second LAUNCH joins the running session and keeps its ids and media. A new session
            // gets a new transport id, web-1, then web-2, so messages and fetches meant for an
            // earlier one no longer match.
            if (m_sessionId.isEmpty()) {
                m_sessionId = QUuid::createUuid().toString(QUuid::WithoutBraces);
                m_transportId = QStringLiteral("web-%1").arg(++m_sessionCount);
                m_mediaSessionId = 0;
                m_media = {};
            }
            broadcast(kReceiver, QStringLiteral("receiver-0"), receiverStatus(requestId));
        } else if (type == QLatin1String("STOP")) {
            if (payload.value(QStringLiteral("sessionId")).toString() == m_sessionId)
                stopApplication();
        } else if (type == QLatin1String("SET_VOLUME")) {
            // The current volume is the fallback, so a request without a level leaves it as it
            // was.
            m_volume = payload.value(QStringLiteral("volume")).toObject().value(QStringLiteral("level")).toDouble(m_volume);
            broadcast(kReceiver, QStringLiteral("receiver-0"), receiverStatus(requestId));
        }
        return;
    }
    // With no session m_transportId is empty and would equal an empty destination, so that case is
    // refused separately.
    if (nameSpace != kMedia || destination != m_transportId || m_transportId.isEmpty())
        return;
    if (type == QLatin1String("GET_STATUS")) {
        send(connection, kMedia, m_transportId, source, mediaStatus(requestId, true));
    } else if (type == QLatin1String("LOAD")) {
        load(payload);
    } else if (type == QLatin1String("QUEUE_LOAD")) {
        queueCommand(type, requestId, payload);
    } else if (type.startsWith(QLatin1String("QUEUE_"))) {
        // A payload without mediaSessionId reads as 0, which is also the value for no session, so
        // the id must be non-zero as well as equal.
        if (payload.value(QStringLiteral("mediaSessionId")).toInteger() == m_mediaSessionId && m_mediaSessionId)
            queueCommand(type, requestId, payload);
    } else if (payload.value(QStringLiteral("mediaSessionId")).toInteger() == m_mediaSessionId && m_mediaSessionId) {
        if (type == QLatin1String("PLAY"))
            setPlayer(QStringLiteral("PLAYING"));
        else if (type == QLatin1String("PAUSE"))
            setPlayer(QStringLiteral("PAUSED"));
        else if (type == QLatin1String("SEEK")) {
            // Setting the same state again restarts the elapsed time; the base it computes is then
            // replaced by the target. Without the restart, the seconds played before the seek
            // would be added to the new position.
            setPlayer(m_playerState);
            m_basePosition = payload.value(QStringLiteral("currentTime")).toDouble();
        } else if (type == QLatin1String("STOP"))
            setPlayer(QStringLiteral("IDLE"), QStringLiteral("CANCELLED"));
        else
            return;
        broadcast(kMedia, m_transportId, mediaStatus(requestId, false));
    }
}

void CastReceiver::load(const QJsonObject& payload)
{
    // A plain load ends any queue, and index -1 keeps tick() from looking for a next item when
    // this one finishes.
    m_queue.clear();
    m_queueIndex = -1;
    fetchAndPlay(payload.value(QStringLiteral("media")).toObject(), payload.value(QStringLiteral("requestId")).toInt(),
                 payload.value(QStringLiteral("currentTime")).toDouble(0),
                 payload.value(QStringLiteral("autoplay")).toBool(true), true);
}

// Asks for the first 1024 bytes of the content, and changes the player only when the reply
// finishes. Until then the previous media and state stay in place.
void CastReceiver::fetchAndPlay(const QJsonObject& media, int requestId, double startTime, bool autoplay,
                                bool newSession)
{
    const QUrl url(media.value(QStringLiteral("contentId")).toString());
    QNetworkRequest request(url);
    request.setRawHeader("Range", "bytes=0-1023");
    QNetworkReply* reply = m_network->get(request);
    const QString transport = m_transportId;
    // Numbers the requests so that the latest wins: if load 2 starts before load 1 has answered,
    // reply 1 finds m_fetches at 2 and is dropped. The transport id does the same for an
    // application stopped or relaunched in the meantime.
    const quint64 fetch = ++m_fetches;
    // The content counts as fetched once the server answers 200 or 206; the
    // rest of the body is not needed (and servers may cut it short).
    auto fetched = std::make_shared<bool>(false);
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, fetched] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (status == 200 || status == 206) {
            *fetched = true;
            // Aborting ends the reply with an error, so the finished handler looks at the fetched
            // flag before it looks at error().
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, requestId, media, startTime, autoplay, newSession, transport, fetched, fetch] {
                reply->deleteLater();
                if (transport != m_transportId || fetch != m_fetches)
                    return;
                m_media = media;
                // Items of one queue share a media session: QUEUE_LOAD has already raised the id,
                // and playQueueItem() passes false here.
                if (newSession || m_mediaSessionId == 0)
                    ++m_mediaSessionId;
                m_since.start();
                if (!*fetched && reply->error() != QNetworkReply::NoError) {
                    m_basePosition = 0;
                    m_playerState = QStringLiteral("IDLE");
                    m_idleReason = QStringLiteral("ERROR");
                    // The failure carries the request id of the sender; the IDLE status with
                    // reason ERROR follows as an unrequested one.
                    broadcast(kMedia, m_transportId,
                              {{QStringLiteral("type"), QStringLiteral("LOAD_FAILED")},
                               {QStringLiteral("requestId"), requestId}});
                    broadcast(kMedia, m_transportId, mediaStatus(0, true));
                    return;
                }
                m_basePosition = startTime;
                m_playerState = autoplay ? QStringLiteral("PLAYING") : QStringLiteral("PAUSED");
                m_idleReason.clear();
                broadcast(kMedia, m_transportId, mediaStatus(requestId, true));
            });
}

void CastReceiver::queueCommand(const QString& type, int requestId, const QJsonObject& payload)
{
    if (type == QLatin1String("QUEUE_LOAD")) {
        m_queue.clear();
        for (const QJsonValue& value : payload.value(QStringLiteral("items")).toArray()) {
            QJsonObject item = value.toObject();
            // Ids are given out here and replace any the sender put in. The counter is not
            // restarted for a new queue, so an id from an earlier queue does not match a newer
            // item.
            item.insert(QStringLiteral("itemId"), m_nextItemId++);
            m_queue.append(item);
        }
        m_repeatMode = payload.value(QStringLiteral("repeatMode")).toString(QStringLiteral("REPEAT_OFF"));
        const int start = payload.value(QStringLiteral("startIndex")).toInt(0);
        if (m_queue.isEmpty() || start < 0 || start >= m_queue.size()) {
            broadcast(kMedia, m_transportId,
                      {{QStringLiteral("type"), QStringLiteral("INVALID_REQUEST")},
                       {QStringLiteral("requestId"), requestId},
                       {QStringLiteral("reason"), QStringLiteral("INVALID_PARAMS")}});
            return;
        }
        m_mediaSessionId = m_mediaSessionId + 1;
        playQueueItem(start, requestId);
        return;
    }
    if (type == QLatin1String("QUEUE_INSERT")) {
        QList<QJsonObject> items;
        for (const QJsonValue& value : payload.value(QStringLiteral("items")).toArray()) {
            QJsonObject item = value.toObject();
            item.insert(QStringLiteral("itemId"), m_nextItemId++);
            items.append(item);
        }
        // New items go to the end unless insertBefore names an id that is in the queue; an unknown
        // id also means the end.
        qsizetype at = m_queue.size();
        if (payload.contains(QStringLiteral("insertBefore"))) {
            const int before = payload.value(QStringLiteral("insertBefore")).toInt();
            for (qsizetype i = 0; i < m_queue.size(); ++i)
                if (m_queue[i].value(QStringLiteral("itemId")).toInt() == before)
                    at = i;
        }
        for (qsizetype i = 0; i < items.size(); ++i)
            m_queue.insert(at + i, items[i]);
        // Keeps the index on the item being played. With index 1 and two items inserted at 1, that
        // item moves to 3 and so does the index.
        if (m_queueIndex >= at)
            m_queueIndex += int(items.size());
    } else if (type == QLatin1String("QUEUE_UPDATE")) {
        if (payload.contains(QStringLiteral("repeatMode")))
            m_repeatMode = payload.value(QStringLiteral("repeatMode")).toString();
    } else if (type == QLatin1String("QUEUE_NEXT") || type == QLatin1String("QUEUE_PREV")) {
        // When there is nowhere to go, control falls through to the status below, so the sender
        // still gets a reply to its request id.
        const int index = nextQueueIndex(type == QLatin1String("QUEUE_NEXT") ? 1 : -1);
        if (index >= 0) {
            playQueueItem(index, requestId);
            return;
        }
    }
    broadcast(kMedia, m_transportId, mediaStatus(requestId, false));
}

int CastReceiver::nextQueueIndex(int step) const
{
    if (m_queue.isEmpty() || m_queueIndex < 0)
        return -1;
    const int count = int(m_queue.size());
    const int index = m_queueIndex + step;
    if (index >= 0 && index < count)
        return index;
    // Wraps at both ends: with three items, 2 + 1 gives (3 + 3) % 3 = 0, and 0 - 1 gives (-1 + 3)
    // % 3 = 2. Adding count first avoids a negative remainder.
    if (m_repeatMode == QLatin1String("REPEAT_ALL") || m_repeatMode == QLatin1String("REPEAT_ALL_AND_SHUFFLE"))
        return (index + count) % count;
    return -1;
}

void CastReceiver::playQueueItem(int index, int requestId)
{
    m_queueIndex = index;
    const QJsonObject item = m_queue.value(index);
    // Buffering the item until its content answers.
    setPlayer(QStringLiteral("BUFFERING"));
    // Has to follow setPlayer(), which has just stored the position of the previous item as the
    // base. BUFFERING also stops tick() from skipping further ahead while the fetch is under way.
    m_basePosition = 0;
    m_media = item.value(QStringLiteral("media")).toObject();
    fetchAndPlay(item.value(QStringLiteral("media")).toObject(), requestId,
                 item.value(QStringLiteral("startTime")).toDouble(0), item.value(QStringLiteral("autoplay")).toBool(true),
                 false);
}

// Puts up content no sender asked for here. The raised media session id makes commands that carry
// the old one go unanswered, and as the media has no duration, tick() does not end it.
void CastReceiver::showOtherContent(const QString& contentId)
{
    m_media = {{QStringLiteral("contentId"), contentId},
               {QStringLiteral("contentType"), QStringLiteral("image/jpeg")},
               {QStringLiteral("streamType"), QStringLiteral("BUFFERED")}};
    ++m_mediaSessionId;
    m_basePosition = 0;
    m_since.start();
    m_playerState = QStringLiteral("PLAYING");
    m_idleReason.clear();
    broadcast(kMedia, m_transportId, mediaStatus(0, true));
}

// The value stays part of the media, and so of later full statuses, until other media replaces it.
void CastReceiver::reportCustomData(const QJsonValue& value)
{
    m_media.insert(QStringLiteral("customData"), value);
    broadcast(kMedia, m_transportId, mediaStatus(0, true));
}

// Keeps the media session id, so the status still has an entry, now IDLE with the reason
// CANCELLED, unlike stopApplication(), which leaves no session at all.
void CastReceiver::stopMedia()
{
    setPlayer(QStringLiteral("IDLE"), QStringLiteral("CANCELLED"));
    broadcast(kMedia, m_transportId, mediaStatus(0, false));
}

void CastReceiver::stopApplication()
{
    m_queue.clear();
    m_queueIndex = -1;
    m_sessionId.clear();
    // Clearing the transport id also makes a fetch still in progress drop its result. The
    // broadcast comes last so that it already shows an empty applications list.
    m_transportId.clear();
    m_mediaSessionId = 0;
    m_media = {};
    m_playerState = QStringLiteral("IDLE");
    broadcast(kReceiver, QStringLiteral("receiver-0"), receiverStatus(0));
}

// Acts only on playing media with a known duration. REPEAT_SINGLE replays the current index;
// without a queue that index is -1, so the media simply finishes. After the change to IDLE the
// first check returns, so FINISHED is sent once.
void CastReceiver::tick()
{
    if (m_playerState != QLatin1String("PLAYING"))
        return;
    const double duration = m_media.value(QStringLiteral("duration")).toDouble();
    if (duration > 0 && position() >= duration) {
        const int next = m_repeatMode == QLatin1String("REPEAT_SINGLE") ? m_queueIndex : nextQueueIndex(1);
        if (next >= 0) {
            playQueueItem(next, 0);
            return;
        }
        m_queueIndex = -1;
        setPlayer(QStringLiteral("IDLE"), QStringLiteral("FINISHED"));
        broadcast(kMedia, m_transportId, mediaStatus(0, false));
    }
}

// --- the mDNS responder -----------------------------------------------------

namespace {

// Writes a DNS name as length-prefixed labels closed by a zero byte: _tcp.local becomes 4 "_tcp" 5
// "local" 0. Names are written out in full each time, without compression pointers.
void putName(QByteArray& out, const QString& name)
{
    for (const QString& label : name.split(u'.', Qt::SkipEmptyParts)) {
        const QByteArray bytes = label.toUtf8();
        out += char(bytes.size());
        out += bytes;
    }
    out += char(0);
}

void putRecord(QByteArray& out, const QString& name, quint16 type, quint32 ttl, const QByteArray& data)
{
    putName(out, name);
    // The fixed part after the name: type at 0, class 1 (Internet) at 2, time to live at 4 and
    // data length at 8, all big-endian.
    char fixed[10];
    qToBigEndian<quint16>(type, fixed);
    qToBigEndian<quint16>(1, fixed + 2);
    qToBigEndian<quint32>(ttl, fixed + 4);
    qToBigEndian<quint16>(quint16(data.size()), fixed + 8);
    out.append(fixed, 10);
    out += data;
}

} // namespace

CastMdnsResponder::CastMdnsResponder(const QHostAddress& address) : m_address(address) {}

CastMdnsResponder::~CastMdnsResponder() = default;

// In multicast mode the port argument is ignored: the socket shares 5353 with other mDNS programs
// on the machine and joins the mDNS group. Otherwise it listens for direct queries on its own
// address, and destination() tells where.
bool CastMdnsResponder::start(quint16 port, bool multicast)
{
    m_socket = new QUdpSocket(this);
    if (multicast) {
        if (!m_socket->bind(QHostAddress::AnyIPv4, 5353, QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint)
            || !m_socket->joinMulticastGroup(QHostAddress(QStringLiteral("224.0.0.251"))))
            return false;
    } else if (!m_socket->bind(m_address, port)) {
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &CastMdnsResponder::read);
    return true;
}

// Uses two sockets inside the namespace: one hears the group's queries on the link, the other is
// bound to the device's own address, so replies leave from there on port 5353. A descriptor is
// closed here only if Qt has not taken it over.
bool CastMdnsResponder::startOnLink(const QString& namespaceName, const QString& linkAddress)
{
    const int watch = NetnsPair::udpWatchIn(namespaceName, 5353, QStringLiteral("224.0.0.251"), linkAddress);
    m_socket = new QUdpSocket(this);
    if (watch < 0 || !m_socket->setSocketDescriptor(watch, QAbstractSocket::BoundState)) {
        if (watch >= 0)
            ::close(watch);
        return false;
    }
    const int fd = NetnsPair::socketIn(namespaceName, SOCK_DGRAM);
    const int on = 1;
    sockaddr_in bound {};
    bound.sin_family = AF_INET;
    bound.sin_port = htons(5353);
    bound.sin_addr.s_addr = htonl(m_address.toIPv4Address());
    m_sender = new QUdpSocket(this);
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0
        || !m_sender->setSocketDescriptor(fd, QAbstractSocket::BoundState)) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    connect(m_socket, &QUdpSocket::readyRead, this, &CastMdnsResponder::read);
    return true;
}

void CastMdnsResponder::announce()
{
    sendToQueriers(answer(0));
}

void CastMdnsResponder::sayGoodbye(const CastReceiver* receiver)
{
    // A time to live of 0 tells listeners to forget the records. Silencing the receiver afterwards
    // keeps later queries from bringing it back.
    sendToQueriers(answer(0, receiver, 0));
    setSilent(receiver, true);
}

// Sends straight to the addresses that have asked before, not to the group, so an announcement
// made before the first query reaches nobody.
void CastMdnsResponder::sendToQueriers(const QByteArray& reply)
{
    if (reply.isEmpty())
        return;
    for (const auto& [address, port] : std::as_const(m_queriers))
        (m_sender ? m_sender : m_socket)->writeDatagram(reply, address, port);
}

quint16 CastMdnsResponder::port() const
{
    return m_socket ? m_socket->localPort() : 0;
}

QByteArray CastMdnsResponder::destination() const
{
    return m_address.toString().toUtf8() + ':' + QByteArray::number(port());
}

// Keeps the pointer, not a copy, so the receiver has to outlive its use here. An empty label
// becomes Chromecast- followed by the id.
void CastMdnsResponder::add(const CastReceiver* receiver, const QString& instanceLabel)
{
    m_entries.append({receiver, instanceLabel.isEmpty() ? QStringLiteral("Chromecast-") + receiver->id() : instanceLabel});
}

void CastMdnsResponder::setSilent(const CastReceiver* receiver, bool silent)
{
    for (Entry& entry : m_entries)
        if (entry.receiver == receiver)
            entry.silent = silent;
}

void CastMdnsResponder::read()
{
    while (m_socket->hasPendingDatagrams()) {
        const QNetworkDatagram datagram = m_socket->receiveDatagram();
        const QByteArray query = datagram.data();
        // Skips anything shorter than the 12-byte DNS header, and packets with the response bit
        // set, so that it does not answer answers.
        if (query.size() < 12 || (quint8(query[2]) & 0x80))
            continue;
        ++m_queries;
        const QPair<QHostAddress, quint16> querier {datagram.senderAddress(), quint16(datagram.senderPort())};
        if (!m_queriers.contains(querier))
            m_queriers.append(querier);
        // The question itself is not examined: every query gets the records of all receivers that
        // are not silent, under the query's own id.
        const QByteArray reply = answer(qFromBigEndian<quint16>(query.constData()));
        if (!reply.isEmpty())
            (m_sender ? m_sender : m_socket)->writeDatagram(reply, querier.first, querier.second);
    }
}

// Builds four records per receiver: PTR to the instance, SRV with host and port, TXT with the
// details, and A with the address. The result is empty if no receiver qualifies, and the callers
// then send nothing.
QByteArray CastMdnsResponder::answer(quint16 id, const CastReceiver* only, quint32 ttl) const
{
    const QString service = QStringLiteral("_googlecast._tcp.local");
    QByteArray records;
    int count = 0;
    for (const Entry& entry : m_entries) {
        // Naming a receiver overrides its silent flag, so a goodbye can be built for one that is
        // already silenced.
        if (only ? entry.receiver != only : entry.silent)
            continue;
        const CastReceiver* receiver = entry.receiver;
        const QString instance = entry.label + u'.' + service;
        const QString host = receiver->id() + QStringLiteral(".local");
        QByteArray ptr;
        putName(ptr, instance);
        putRecord(records, service, 12, ttl, ptr);
        // Priority and weight stay 0 in the first four bytes; the port follows at offset 4, then
        // the host name that the A record below resolves.
        QByteArray srv(6, 0);
        qToBigEndian<quint16>(receiver->port(), srv.data() + 4);
        putName(srv, host);
        putRecord(records, instance, 33, ttl, srv);
        QByteArray txt;
        for (const QByteArray& item : {QByteArray("id=") + receiver->id().toUtf8(),
                                        QByteArray("fn=") + receiver->name().toUtf8(),
                                        QByteArray("ca=") + QByteArray::number(receiver->capabilities()),
                                        QByteArray("ic=/setup/icon.png")}) {
            // Each TXT entry is preceded by its length in one byte, so id=abc is written as 6 and
            // then the text.
            txt += char(item.size());
            txt += item;
        }
        putRecord(records, instance, 16, ttl, txt);
        QByteArray a(4, 0);
        qToBigEndian<quint32>(receiver->address().toIPv4Address(), a.data());
        putRecord(records, host, 1, ttl, a);
        count += 4;
    }
    if (count == 0)
        return {};
    QByteArray header(12, 0);
    qToBigEndian<quint16>(id, header.data());
    // Marks the packet as an authoritative response. The answer count goes at offset 6, 8 for two
    // receivers, and the question count stays 0 because the question is not repeated.
    header[2] = char(0x84);
    qToBigEndian<quint16>(quint16(count), header.data() + 6);
    return header + records;
}
