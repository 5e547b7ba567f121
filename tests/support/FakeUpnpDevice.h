#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

// A UPnP device written for the tests, on 127.0.0.1 (or another address of
// this machine the test names), running in a thread
// of its own (so that code under test may block while it answers): an HTTP
// server for its description, SOAP control and GENA subscriptions, and an
// SSDP socket that answers searches sent to it. What each SOAP action answers
// is up to the test (handler), so that page failures, wrong totals, slow or
// missing answers and hostile XML can be served.
class FakeUpnpDevice {
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names upper-cased
        QByteArray body;
        QString action; // of SOAPACTION "type#Action"
        QMap<QString, QString> arguments; // SOAP in-arguments
        std::chrono::steady_clock::time_point receivedAt;
    };
    struct Reply {
        int status = 200;
        QByteArray body;
        int delayMs = 0;
        bool never = false; // keep the connection open and answer nothing
        QByteArray contentType = "text/xml; charset=\"utf-8\"";
    };
    using Handler = std::function<Reply(const Request&)>;

    // `deviceType`: "urn:schemas-upnp-org:device:MediaServer:1" or a renderer's.
    FakeUpnpDevice(const QString& uuid, const QString& name, const QString& deviceType);
    ~FakeUpnpDevice();

    // The IPv4 address served on (127.0.0.1 unless set); set before start().
    void setHost(const QString& address);
    bool start();
    quint16 httpPort() const;
    quint16 ssdpPort() const; // answers M-SEARCH sent here
    QString descriptionUrl() const; // http://127.0.0.1:PORT/description.xml
    QString uuid() const;

    // Answers SOAP actions (any service); default: HTTP 500 with a 401 fault.
    void setHandler(Handler handler);
    // Replaces the description document served (raw).
    void setDescription(const QByteArray& xml);
    // The description stops answering (HTTP 404) or answers again.
    void setDescriptionAvailable(bool available);
    void setSearchMaxAge(int seconds);
    // Extra headers of description answers (e.g. redirects).
    void setDescriptionReply(int status, const QMap<QByteArray, QByteArray>& headers);

    QList<Request> requests() const;
    int countRequests(const QByteArray& path) const;
    // HTTP connections open now, as the device sees them (a client's close
    // counts once the device has read it).
    int openConnections() const;

    // NOTIFY from the device's host to 127.0.0.1:port: "ssdp:alive" (with
    // the given max-age) or "ssdp:byebye".
    void sendNotify(quint16 port, bool alive, int maxAge = 1800);
    // Sends a GENA event with `body` to every subscriber of the service
    // whose event path is `eventPath`; false when nobody subscribed.
    bool sendEvent(const QByteArray& eventPath, const QByteArray& body);
    // The next subscription gets this event before its answer (as some
    // devices send their first event).
    void setEventBeforeSubscribeAnswer(const QByteArray& body);
    // The TIMEOUT granted to subscriptions (1800 s unless set).
    void setSubscriptionSeconds(int seconds);
    // The next `count` subscription requests (new or renewals) are refused
    // with 412 Precondition Failed, as a device answers an SID it dropped.
    void refuseSubscriptions(int count);
    // The CALLBACK header of the last subscription.
    QByteArray lastCallback() const;

    // A SOAP envelope answering `action` of `serviceType` with `arguments`.
    static QByteArray soapResponse(const QString& serviceType, const QString& action,
                                   const QList<QPair<QString, QString>>& arguments);
    // A SOAP fault with a UPnP error.
    static QByteArray soapFault(int code, const QString& description);
    // A DIDL-Lite document of `items` (each a whole <item> or <container>).
    static QByteArray didl(const QList<QByteArray>& objects);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

// A ContentDirectory of one container "c" holding `count` video items
// ("item-0".."item-N"), paged as asked (a BrowseMetadata gives the one
// object asked for, or fault 701), for FakeUpnpDevice::setHandler.
// `totalFor` may change the TotalMatches a page reports (start, true total).
FakeUpnpDevice::Handler contentDirectory(int count,
                                         std::function<int(int start, int total)> totalFor = nullptr);
