/*
 * Plays a UPnP device for the tests, with HTTP for the description, SOAP control and event
 * subscriptions, and UDP for searches. start() puts the parent object of the sockets in a private
 * thread; from then on a connection passes through accept(), handle() and respond() there, while
 * the test calls setters and getters from its own thread. A mutex guards the settings and records
 * both threads touch, but the host has to be set before start() and the ports are known only after
 * it. sendEvent() and sendNotify() use short-lived sockets in the calling thread. The static
 * builders and contentDirectory() produce the SOAP bodies a handler returns.
 */
#include "support/FakeUpnpDevice.h"

#include <QMutex>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUdpSocket>
#include <QXmlStreamReader>

#include <atomic>
#include <utility>

namespace {

// Each row pairs a service type with the short name that forms its serviceId and URLs, so
// AVTransport is controlled at /ctl/AVTransport and its events are subscribed to at
// /evt/AVTransport.
const char* const kServices[][2] = {
    {"urn:schemas-upnp-org:service:ContentDirectory:1", "ContentDirectory"},
    {"urn:schemas-upnp-org:service:ConnectionManager:1", "ConnectionManager"},
    {"urn:schemas-upnp-org:service:AVTransport:1", "AVTransport"},
    {"urn:schemas-upnp-org:service:RenderingControl:1", "RenderingControl"},
};

// Finds the arguments by nesting depth, not by name: the envelope is depth 1, the body 2, the
// action element 3 and its arguments 4. A parse error also makes atEnd() true, so malformed XML
// ends the loop and yields the arguments read so far.
QMap<QString, QString> soapArguments(const QByteArray& body)
{
    QMap<QString, QString> arguments;
    QXmlStreamReader reader(body);
    int depth = 0;
    QString name;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 4) {
                name = reader.name().toString();
                // Inserting an empty value first keeps an argument that has no text in the map, so
                // a handler can tell it from one that was not sent.
                arguments.insert(name, QString());
            }
        } else if (reader.isCharacters() && depth == 4) {
            // Text is appended because the reader may deliver it in several pieces. The depth
            // check drops the white space between arguments, which sits at depth 3.
            arguments[name] += reader.text();
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    return arguments;
}

} // namespace

// State shared by the test's thread and the device's. The server and the SSDP socket are created,
// used and destroyed in the device thread, so they need no lock. The host and the ports are not
// locked either, which holds only because they stay unchanged once start() has returned.
struct FakeUpnpDevice::Private {
    FakeUpnpDevice* owner = nullptr;
    QString uuid, name, deviceType;
    QThread thread;
    // Parent of the server and the SSDP socket, living in the device thread; calls are queued to
    // it to run code there. Non-null also tells the destructor that there is a thread to stop.
    QObject* context = nullptr;
    QTcpServer* server = nullptr;
    QUdpSocket* ssdp = nullptr;
    mutable QMutex mutex;
    // Atomic because openConnections() reads it from the test's thread without taking the mutex.
    std::atomic<int> open{0};
    Handler handler;
    // Empty means that defaultDescription() is served.
    QByteArray description;
    bool descriptionAvailable = true;
    int descriptionStatus = 200;
    QMap<QByteArray, QByteArray> descriptionHeaders;
    int maxAge = 1800;
    QList<Request> requests;
    // Holds one callback per event path, so a second subscription to the same path replaces the
    // first.
    QMap<QByteArray, QByteArray> subscribers; // event path -> callback url
    QByteArray lastCallback;
    QByteArray earlyEvent;
    int subscriptionSeconds = 1800;
    int refusals = 0;
    int sidSerial = 0;
    quint16 httpPort = 0;
    QString host = QStringLiteral("127.0.0.1");
    quint16 ssdpPort = 0;

    // handle() calls this with the mutex held, so it must not lock it again. It lists every row of
    // kServices whatever the device type is.
    QByteArray defaultDescription() const
    {
        QByteArray services;
        for (const auto& service : kServices)
            services += QByteArray("<service><serviceType>") + service[0] + "</serviceType><serviceId>urn:upnp-org:serviceId:"
                + service[1] + "</serviceId><SCPDURL>/scpd/" + service[1] + ".xml</SCPDURL><controlURL>/ctl/" + service[1]
                + "</controlURL><eventSubURL>/evt/" + service[1] + "</eventSubURL></service>";
        return "<?xml version=\"1.0\"?><root xmlns=\"urn:schemas-upnp-org:device-1-0\"><specVersion><major>1</major>"
               "<minor>0</minor></specVersion><device><deviceType>"
            + deviceType.toUtf8() + "</deviceType><friendlyName>" + name.toUtf8() + "</friendlyName><UDN>uuid:" + uuid.toUtf8()
            + "</UDN><iconList><icon><mimetype>image/png</mimetype><width>48</width><height>48</height><depth>24</depth>"
              "<url>/icon.png</url></icon></iconList><serviceList>"
            + services + "</serviceList></device></root>";
    }

    // Has to run in the device thread, which owns the socket. A reply marked never returns without
    // writing or closing, so the connection stays open until the client gives up or the device is
    // destroyed.
    void respond(QTcpSocket* socket, const Reply& reply, const QMap<QByteArray, QByteArray>& extra = {})
    {
        if (reply.never)
            return;
        // Captures copies, since a delayed send runs after the caller's reply and headers are
        // gone.
        auto send = [socket, reply, extra] {
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + (reply.status == 200 ? " OK" : " Error")
                + "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: " + QByteArray::number(reply.body.size())
                + "\r\nConnection: close\r\n";
            for (auto it = extra.cbegin(); it != extra.cend(); ++it)
                head += it.key() + ": " + it.value() + "\r\n";
            socket->write(head + "\r\n" + reply.body);
            // Closes only after the pending bytes have been written, so the body is not cut short.
            socket->disconnectFromHost();
        };
        // The socket is the timer's context object: if the client disconnects during the delay,
        // the socket is deleted and the send is dropped instead of touching a dead pointer.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, socket, send);
        else
            send();
    }

    // Routes one complete request by method and path. The request is taken by value because the
    // SOAP branch fills in its action and arguments later.
    void handle(QTcpSocket* socket, Request request)
    {
        // Marks when the whole request had been read, body included, not when the connection
        // opened.
        request.receivedAt = std::chrono::steady_clock::now();
        {
            // Recorded before any answer goes out, so a client that has its answer can count on
            // finding the request in requests().
            QMutexLocker lock(&mutex);
            requests.append(request);
        }
        if (request.method == "GET" && request.path == "/description.xml") {
            QMutexLocker lock(&mutex);
            Reply reply;
            // Being unavailable wins over a status set with setDescriptionReply(): with 302 set
            // and the description unavailable, the answer is 404 with an empty body, though the
            // extra headers are still sent.
            reply.status = descriptionAvailable ? descriptionStatus : 404;
            reply.body = descriptionAvailable ? (description.isEmpty() ? defaultDescription() : description) : QByteArray();
            const auto headers = descriptionHeaders;
            lock.unlock();
            respond(socket, reply, headers);
            return;
        }
        if (request.method == "SUBSCRIBE") {
            QMap<QByteArray, QByteArray> extra;
            QMutexLocker lock(&mutex);
            // A refused request leaves the subscribers, the SID counter and the waiting early
            // event untouched, so the early event goes with the next subscription that is
            // accepted.
            if (refusals > 0) {
                --refusals;
                lock.unlock();
                respond(socket, Reply {412, {}, 0, false, "text/plain"});
                return;
            }
            QByteArray callback = request.headers.value("CALLBACK");
            if (!callback.isEmpty()) {
                // Strips the angle brackets round the URL: a header of 5 characters with brackets
                // at both ends gives mid(1, 3), the 3 characters between them. A renewal without a
                // CALLBACK header skips this block and keeps the stored callback.
                callback = callback.mid(1, callback.size() - 2);
                subscribers.insert(request.path, callback);
                lastCallback = callback;
            }
            // A renewal keeps its SID; a new subscription gets the next one.
            const QByteArray renewed = request.headers.value("SID");
            extra.insert("SID", renewed.isEmpty() ? "uuid:sub-" + QByteArray::number(++sidSerial) : renewed);
            extra.insert("TIMEOUT", "Second-" + QByteArray::number(subscriptionSeconds));
            // Taking the event out while reading it makes it go out once, not with each later
            // subscription.
            const QByteArray early = std::exchange(earlyEvent, QByteArray());
            // sendEvent() takes the same mutex, which is not recursive, so holding it here would
            // deadlock. The event is sent before respond(), and the subscriber gets its answer
            // only after sendEvent() has finished or timed out.
            lock.unlock();
            if (!early.isEmpty())
                owner->sendEvent(request.path, early);
            respond(socket, Reply {200, {}, 0, false, "text/plain"}, extra);
            return;
        }
        if (request.method == "POST" && request.path.startsWith("/ctl/")) {
            const QByteArray soapAction = request.headers.value("SOAPACTION");
            const qsizetype hash = soapAction.indexOf('#');
            // A header of "type#Browse" in quotes leaves Browse and a closing quote after the
            // hash, and remove() drops the quote. Without a hash indexOf() gives -1, so mid(0)
            // keeps the whole value.
            request.action = QString::fromUtf8(soapAction.mid(hash + 1)).remove(QLatin1Char('"'));
            request.arguments = soapArguments(request.body);
            Handler h;
            {
                QMutexLocker lock(&mutex);
                // Replaces the entry appended above with the completed one. It is still the last
                // entry because requests are appended only here in the device thread, one at a
                // time.
                requests.last() = request;
                h = handler;
            }
            // The handler runs in the device thread, on a copy and without the lock, so it may
            // call locking methods such as requests(). While it blocks, the device answers nothing
            // else; a delayMs in the reply delays just that answer.
            respond(socket, h ? h(request) : Reply {500, soapFault(401, QStringLiteral("Invalid Action")), 0, false});
            return;
        }
        // Other methods and paths end here, UNSUBSCRIBE and the advertised icon and SCPD URLs
        // among them. They have been recorded all the same.
        respond(socket, Reply {404, {}, 0, false, "text/plain"});
    }

    void accept()
    {
        // Loops until no connection is pending, as several may have arrived by the time the signal
        // is handled.
        while (QTcpSocket* socket = server->nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            ++open;
            // The count falls when the socket object is destroyed, which deleteLater() does
            // shortly after the disconnect, so a test should wait for the number to drop.
            QObject::connect(socket, &QObject::destroyed, context, [this] { --open; });
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                // A request may arrive in several reads. The shared buffer keeps what came so far,
                // and the lambda returns until the blank line and then the whole body are there.
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                Request request;
                const QList<QByteArray> lines = buffer->left(end).split('\n');
                const QList<QByteArray> start = lines.first().trimmed().split(' ');
                request.method = start.value(0);
                request.path = start.value(1);
                for (qsizetype i = 1; i < lines.size(); ++i) {
                    const qsizetype colon = lines[i].indexOf(':');
                    if (colon > 0)
                        request.headers.insert(lines[i].left(colon).trimmed().toUpper(), lines[i].mid(colon + 1).trimmed());
                }
                // A missing Content-Length converts to 0, so a request without a body is complete
                // at the blank line. With the blank line at 100 and a length of 20, the buffer
                // must hold 124 bytes: 100, the 4 of the separator and the body.
                const qsizetype length = request.headers.value("CONTENT-LENGTH").toLongLong();
                if (buffer->size() - end - 4 < length)
                    return;
                request.body = buffer->mid(end + 4, length);
                buffer->clear();
                // One request is served per connection, matching the "Connection: close" in the
                // answer; later bytes no longer reach this lambda.
                QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
                handle(socket, request);
            });
        }
    }

    void answerSearches()
    {
        while (ssdp->hasPendingDatagrams()) {
            const QNetworkDatagram datagram = ssdp->receiveDatagram();
            if (!datagram.data().startsWith("M-SEARCH"))
                continue;
            // The search target is echoed whatever it is, and used in the USN too. This default
            // stands when the search has no ST line.
            QByteArray st = "upnp:rootdevice";
            for (const QByteArray& line : datagram.data().split('\n'))
                if (line.toUpper().startsWith("ST:"))
                    st = line.mid(3).trimmed();
            QMutexLocker lock(&mutex);
            const QByteArray answer = "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=" + QByteArray::number(maxAge)
                + "\r\nEXT:\r\nLOCATION: http://" + host.toLatin1() + ":" + QByteArray::number(httpPort)
                + "/description.xml\r\nSERVER: Linux UPnP/1.0 Fake/1.0\r\nST: " + st + "\r\nUSN: uuid:" + uuid.toUtf8()
                + "::" + st + "\r\n\r\n";
            lock.unlock();
            ssdp->writeDatagram(answer, datagram.senderAddress(), quint16(datagram.senderPort()));
        }
    }
};

FakeUpnpDevice::FakeUpnpDevice(const QString& uuid, const QString& name, const QString& deviceType)
    : d(std::make_unique<Private>())
{
    d->owner = this;
    d->uuid = uuid;
    d->name = name;
    d->deviceType = deviceType;
}

FakeUpnpDevice::~FakeUpnpDevice()
{
    // The sockets must be deleted in the thread that owns them, while its event loop still runs,
    // hence the blocking call before quit(). Destroying the device from its own thread, for
    // instance in a handler, would deadlock.
    if (d->context) {
        QMetaObject::invokeMethod(d->context, [this] { delete d->context; }, Qt::BlockingQueuedConnection);
        d->thread.quit();
        d->thread.wait();
    }
}

// Opens both sockets inside the device thread, because a socket belongs to the thread that creates
// it. The call blocks until that is done, which is why ok can be captured by reference and the
// ports can be read afterwards. On failure the thread keeps running until the destructor stops it.
bool FakeUpnpDevice::start()
{
    d->context = new QObject;
    d->context->moveToThread(&d->thread);
    d->thread.start();
    bool ok = false;
    QMetaObject::invokeMethod(d->context, [this, &ok] {
        d->server = new QTcpServer(d->context);
        d->ssdp = new QUdpSocket(d->context);
        // Port 0 lets the system pick free ports, so devices in parallel tests do not collide.
        ok = d->server->listen(QHostAddress(d->host), 0) && d->ssdp->bind(QHostAddress(d->host), 0);
        d->httpPort = d->server->serverPort();
        d->ssdpPort = d->ssdp->localPort();
        QObject::connect(d->server, &QTcpServer::newConnection, d->context, [this] { d->accept(); });
        QObject::connect(d->ssdp, &QUdpSocket::readyRead, d->context, [this] { d->answerSearches(); });
    }, Qt::BlockingQueuedConnection);
    return ok;
}

quint16 FakeUpnpDevice::httpPort() const { return d->httpPort; }
quint16 FakeUpnpDevice::ssdpPort() const { return d->ssdpPort; }
QString FakeUpnpDevice::uuid() const { return d->uuid; }

void FakeUpnpDevice::setHost(const QString& address)
{
    d->host = address;
}

QString FakeUpnpDevice::descriptionUrl() const
{
    return QStringLiteral("http://%1:%2/description.xml").arg(d->host).arg(d->httpPort);
}

void FakeUpnpDevice::setHandler(Handler handler)
{
    QMutexLocker lock(&d->mutex);
    d->handler = std::move(handler);
}

void FakeUpnpDevice::setDescription(const QByteArray& xml)
{
    QMutexLocker lock(&d->mutex);
    d->description = xml;
}

void FakeUpnpDevice::setDescriptionAvailable(bool available)
{
    QMutexLocker lock(&d->mutex);
    d->descriptionAvailable = available;
}

void FakeUpnpDevice::setDescriptionReply(int status, const QMap<QByteArray, QByteArray>& headers)
{
    QMutexLocker lock(&d->mutex);
    d->descriptionStatus = status;
    d->descriptionHeaders = headers;
}

void FakeUpnpDevice::setSearchMaxAge(int seconds)
{
    QMutexLocker lock(&d->mutex);
    d->maxAge = seconds;
}

QList<FakeUpnpDevice::Request> FakeUpnpDevice::requests() const
{
    QMutexLocker lock(&d->mutex);
    return d->requests;
}

int FakeUpnpDevice::openConnections() const
{
    return d->open.load();
}

// Counts exact matches of the path, whatever the method.
int FakeUpnpDevice::countRequests(const QByteArray& path) const
{
    QMutexLocker lock(&d->mutex);
    int count = 0;
    for (const Request& r : d->requests)
        count += r.path == path;
    return count;
}

void FakeUpnpDevice::setSubscriptionSeconds(int seconds)
{
    QMutexLocker lock(&d->mutex);
    d->subscriptionSeconds = seconds;
}

void FakeUpnpDevice::refuseSubscriptions(int count)
{
    QMutexLocker lock(&d->mutex);
    d->refusals = count;
}

void FakeUpnpDevice::setEventBeforeSubscribeAnswer(const QByteArray& body)
{
    QMutexLocker lock(&d->mutex);
    d->earlyEvent = body;
}

QByteArray FakeUpnpDevice::lastCallback() const
{
    QMutexLocker lock(&d->mutex);
    return d->lastCallback;
}

// Uses its own socket because the SSDP socket belongs to the device thread. A byebye carries
// neither a lifetime nor a location.
void FakeUpnpDevice::sendNotify(quint16 port, bool alive, int maxAge)
{
    QByteArray message = "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNT: upnp:rootdevice\r\nNTS: "
        + QByteArray(alive ? "ssdp:alive" : "ssdp:byebye") + "\r\nUSN: uuid:" + d->uuid.toUtf8() + "::upnp:rootdevice\r\n";
    if (alive)
        message += "CACHE-CONTROL: max-age=" + QByteArray::number(maxAge) + "\r\nLOCATION: " + descriptionUrl().toUtf8()
            + "\r\n";
    message += "\r\n";
    QUdpSocket socket;
    socket.bind(QHostAddress(d->host), 0); // sent from the device's own host
    socket.writeDatagram(message, QHostAddress::LocalHost, port);
}

// Blocks the caller, with up to 3 seconds for each wait. True means the subscriber answered 200; a
// failed connection, a timeout or another status gives false, just as a missing subscriber does.
bool FakeUpnpDevice::sendEvent(const QByteArray& eventPath, const QByteArray& body)
{
    QByteArray callback;
    QByteArray sid;
    {
        // The lock is released before the network waits, so the device can go on answering
        // requests meanwhile.
        QMutexLocker lock(&d->mutex);
        callback = d->subscribers.value(eventPath);
        sid = "uuid:sub-" + QByteArray::number(d->sidSerial);
    }
    if (callback.isEmpty())
        return false;
    const QUrl url(QString::fromUtf8(callback));
    QTcpSocket socket;
    socket.connectToHost(url.host(), quint16(url.port()));
    if (!socket.waitForConnected(3000))
        return false;
    socket.write("NOTIFY " + url.path().toUtf8() + " HTTP/1.1\r\nHOST: " + url.authority().toUtf8()
                 + "\r\nCONTENT-TYPE: text/xml\r\nNT: upnp:event\r\nNTS: upnp:propchange\r\nSID: " + sid
                 + "\r\nSEQ: 0\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    socket.waitForBytesWritten(3000);
    socket.waitForReadyRead(3000);
    return socket.readAll().startsWith("HTTP/1.1 200");
}

// Values are escaped, so a DIDL-Lite document passed as an argument travels as text and the client
// has to parse it a second time. Callers must pass it unescaped.
QByteArray FakeUpnpDevice::soapResponse(const QString& serviceType, const QString& action,
                                        const QList<QPair<QString, QString>>& arguments)
{
    QByteArray out;
    for (const auto& [name, value] : arguments)
        out += "<" + name.toUtf8() + ">" + value.toHtmlEscaped().toUtf8() + "</" + name.toUtf8() + ">";
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:"
        + action.toUtf8() + "Response xmlns:u=\"" + serviceType.toUtf8() + "\">" + out + "</u:" + action.toUtf8()
        + "Response></s:Body></s:Envelope>";
}

QByteArray FakeUpnpDevice::soapFault(int code, const QString& description)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><s:Fault><faultcode>s:Client</faultcode>"
           "<faultstring>UPnPError</faultstring><detail><UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>"
        + QByteArray::number(code) + "</errorCode><errorDescription>" + description.toUtf8()
        + "</errorDescription></UPnPError></detail></s:Fault></s:Body></s:Envelope>";
}

QByteArray FakeUpnpDevice::didl(const QList<QByteArray>& objects)
{
    QByteArray out = "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
                     "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
                     "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\" xmlns:sec=\"http://www.sec.co.kr/\" "
                     "xmlns:pv=\"http://www.pv.com/pvns/\">";
    for (const QByteArray& object : objects)
        out += object;
    return out + "</DIDL-Lite>";
}

// The returned handler holds copies of both parameters, so it may outlive this call. Actions other
// than GetSortCapabilities, Browse and Search get fault 401.
FakeUpnpDevice::Handler contentDirectory(int count, std::function<int(int, int)> totalFor)
{
    return [count, totalFor](const FakeUpnpDevice::Request& request) {
        const QString type = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
        if (request.action == QLatin1String("GetSortCapabilities"))
            return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(type, request.action, {{QStringLiteral("SortCaps"), QStringLiteral("dc:title, upnp:album")}})};
        if (request.action != QLatin1String("Browse") && request.action != QLatin1String("Search"))
            return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(401, QStringLiteral("Invalid Action"))};
        const auto item = [](int i) {
            return "<item id=\"item-" + QByteArray::number(i) + "\" parentID=\"c\" restricted=\"1\"><dc:title>Item "
                   + QByteArray::number(i)
                   + "</dc:title><upnp:class>object.item.videoItem</upnp:class><res protocolInfo=\"http-get:*:video/mp4:*\" "
                     "duration=\"0:00:03.000\" size=\"1000\">http://127.0.0.1:9/item-"
                   + QByteArray::number(i) + ".mp4</res></item>";
        };
        // A missing or non-numeric argument converts to 0.
        const int start = request.arguments.value(QStringLiteral("StartingIndex")).toInt();
        const int requested = request.arguments.value(QStringLiteral("RequestedCount")).toInt();
        QList<QByteArray> objects;
        int total = 0;
        // Search has no BrowseFlag and so takes the paging branch below, where its criteria are
        // not looked at.
        if (request.arguments.value(QStringLiteral("BrowseFlag")) == QLatin1String("BrowseMetadata")) {
            // One object: the container "c" or one of its items.
            const QString id = request.arguments.value(QStringLiteral("ObjectID"));
            bool numbered = false;
            // "item-3" gives 3, while "item-x" leaves numbered false and ends in fault 701, as
            // does "item-5" when count is 5.
            const int i = id.startsWith(QLatin1String("item-")) ? id.mid(5).toInt(&numbered) : -1;
            if (id == QLatin1String("c"))
                objects.append("<container id=\"c\" parentID=\"0\" restricted=\"1\"><dc:title>c</dc:title>"
                               "<upnp:class>object.container.storageFolder</upnp:class></container>");
            else if (numbered && i >= 0 && i < count)
                objects.append(item(i));
            else
                return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(701, QStringLiteral("No such object"))};
            total = totalFor ? totalFor(start, count) : 1;
        } else {
            // With count 5, a start of 3 and 10 requested, items 3 and 4 are returned and the
            // total is 5. A requested count of 0 gives an empty page with the total unchanged.
            for (int i = start; i < count && i < start + requested; ++i)
                objects.append(item(i));
            total = totalFor ? totalFor(start, count) : count;
        }
        const QString result = QString::fromUtf8(FakeUpnpDevice::didl(objects));
        return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(type, request.action,
                                                                       {{QStringLiteral("Result"), result},
                                                                        {QStringLiteral("NumberReturned"), QString::number(objects.size())},
                                                                        {QStringLiteral("TotalMatches"), QString::number(total)},
                                                                        {QStringLiteral("UpdateID"), QStringLiteral("1")}})};
    };
}
