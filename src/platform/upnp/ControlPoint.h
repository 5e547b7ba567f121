#pragma once

#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/Gena.h"
#include "platform/upnp/Soap.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace upnp {

class Abort;

// What a control point tells its listener. Every call comes on the control
// point's own thread; a listener hands work to other threads itself and may
// call the control point from inside a call.
class ControlPointListener {
public:
    virtual ~ControlPointListener() = default;
    // A root device became known: called for the root, then for each
    // embedded device, depth first. Never twice for the same id (the
    // device's `uuid` here, see ControlPoint) while it stays known.
    virtual void deviceAdded(const DeviceInfo& device) = 0;
    // A root device left (byebye, lease expired, forgetAllDevices): called
    // for every device that deviceAdded announced with it.
    virtual void deviceRemoved(const DeviceInfo& device) = 0;
    // An event of a subscribed service, variables in the order sent.
    virtual void stateVariablesChanged(const QString& uuid, const QString& serviceType,
                                       const StateVariables& variables) = 0;
};

// The outcome of one SOAP action.
struct ActionResult {
    bool ok = false;         // the device answered with the action's response
    bool issued = false;     // a request went out (false: unknown device or service)
    bool timedOut = false;   // no complete answer within the time limit
    int httpStatus = 0;
    QMap<QString, QString> arguments; // out-arguments when ok
    int errorCode = 0;                // UPnP error code of a SOAP fault
    QString errorDescription;
    QByteArray responseText;          // the raw body; empty when none arrived
};

// A UPnP control point: finds devices with SSDP (searches, announcements and
// their byebye, taken only from the device's own host), reads their
// descriptions, keeps each root device for the lease it announced (at most
// a day; renewed only by announcements and answers from its own host),
// calls SOAP actions and holds GENA subscriptions with a small event server
// of its own.
//
// A device is its UUID together with the host serving its description. The
// devices handed out carry an id in `uuid`: the UUID the device gives, or,
// when a device of another host gave that UUID first, "UUID@host"; a UUID
// containing '@' is refused. So a host answering with a real device's UUID
// can neither take its place nor keep it out. At most 16 devices (roots and
// the devices embedded in them) are kept per host and 128 in all; when all
// are taken, a new host still gets room, from the host holding the most
// (upnp::DeviceTable has the rules).
//
// Descriptions are read four at a time per host and sixteen in all; the
// rest wait their turn, at most 16 per host and 128 in all. When all run, or
// all places in line are taken, a host still gets a place, from the host
// holding the most (its oldest download goes back to the head of the line;
// its last in line leaves it), as long as it then holds fewer than that host
// did: a new host always does. A description over 128 KiB is not read.
//
// Everything runs on a thread of the control point's own; the public
// operations are safe from any thread. Creating a control point sends
// nothing; start() listens for announcements and, with a search target
// given, searches at once and every 50 seconds.
//
// The event server listens only while a subscription exists, on the local
// address its callback names (the one this machine reaches the device
// from), and takes at most 16 connections at once. A connection from a host
// that is not a subscribed device is closed unread; a request is judged by
// its head (NOTIFY, the subscription's path and SID, the device's host, a
// Content-Length of at most 64 KiB), which must come within 3 s, and is
// refused before any of its body is read otherwise.
//
// Only http(s) addresses are ever fetched: a description address from SSDP
// must name the host the datagram came from, and every service and event
// address of a description must lie on the description's own host (others
// are left out of the device record). Redirects are never followed; bodies
// over 4 MiB are cut off as failures. Every HTTP request carries the
// User-Agent "Vantroc/2.0".
//
// While searches go to a loopback destination (VANTROC_SSDP_DESTINATION,
// tests), announcements are listened for on loopback only: nothing joins a
// multicast group on a real interface.
class ControlPoint {
public:
    static constexpr quint16 kSSDPPort = 1900;
    static QHostAddress ssdpMulticastAddress(); // 239.255.255.250
    static QByteArray userAgent();              // "Vantroc/2.0"

    // The destination of searches of control points created from now on;
    // a null address restores the SSDP multicast group and port. Tests point
    // it at the loopback interface before anything may search.
    static void setDefaultSearchDestination(const QHostAddress& address, quint16 port);
    // Null while SSDP is off: VANTROC_SSDP_DESTINATION was set to something
    // that cannot be read. A control point made then sends no
    // search and listens for no announcement (inspectDevice still works).
    static QHostAddress defaultSearchAddress();
    // Reads "address:port": a full dotted-quad IPv4 address or an IPv6
    // address in brackets ("127.0.0.1:1900", "[::1]:1900") that is a loopback
    // or "any" address; false for anything else, a host name included (none
    // is resolved). The environment's first default destination is read the
    // same way.
    static bool parseOverrideDestination(const QString& text, QHostAddress* address, quint16* port);
    static quint16 defaultSearchPort();
    // The port announcements are listened for on by control points started
    // from now on (1900 unless set).
    static void setDefaultNotifyPort(quint16 port);
    // The lease of devices inspected from a description address (1800 s
    // unless set).
    static void setDefaultLeaseSeconds(int seconds);
    // Tests: the periods of control points started from now on, each 0 for
    // its default: between searches (50 s), between checks of leases and
    // subscription renewals (1 s), and the wait before a subscription that
    // was refused or failed is started anew (30 s).
    static void setDefaultIntervals(int searchMs, int checkMs, int resubscribeMs);

    // `searchTarget`: searched for at start() and every 50 s; empty for none.
    explicit ControlPoint(const QString& searchTarget = QString());
    ~ControlPoint();
    ControlPoint(const ControlPoint&) = delete;
    ControlPoint& operator=(const ControlPoint&) = delete;

    // Set before start(); the listener must outlive the control point.
    void setListener(ControlPointListener* listener);
    void start();

    // Where this control point sends its searches.
    void setSearchDestination(const QHostAddress& address, quint16 port);
    QHostAddress searchAddress() const;
    quint16 searchPort() const;

    // Sends one search for `target` (an SSDP search target such as
    // "upnp:rootdevice") with a maximum wait of `mx` seconds (clamped to
    // 1..120). Returns false when the datagram could not be sent.
    bool search(const QString& target, int mx);

    // The M-SEARCH request of a search for `target` to `address`:`port`.
    static QByteArray searchRequest(const QString& target, int mx, const QHostAddress& address, quint16 port);

    // Inspects the device whose description is at `descriptionUrl`, without
    // any SSDP message: -20000 for a null address, -1 for an address that is
    // not an http(s) URL, else 0 and the description is fetched; the device
    // then arrives like a discovered one (once: a device its host already
    // gave is left as it is). Such a device is not dropped when its lease
    // ends: its description is fetched again and it stays while that answers.
    int inspectDevice(const char* descriptionUrl);

    // Forgets every known root device; the listener hears each removal.
    void forgetAllDevices();

    // A known device (root or embedded) by id.
    std::optional<DeviceInfo> findDevice(const QString& uuid) const;
    // The UUID a device gave, from its id.
    static QString announcedUuid(const QString& id);

    using ActionCallback = std::function<void(const ActionResult&)>;
    // Calls `action` on the first service of the device whose type begins
    // with `serviceType`. False (and no callback) when the device or service
    // is unknown or has no control address; otherwise `callback` runs once,
    // on the control point's thread, after at most `timeoutMs`.
    bool invokeAction(const QString& uuid, const QString& serviceType, const QString& action,
                      const ActionArguments& arguments, ActionCallback callback, int timeoutMs = 30000);
    // The same, sent from the calling thread, whose event loop has to run:
    // `callback` runs there, from that loop, without a turn through the
    // control point's thread (on the control point's own thread this is
    // invokeAction). The request outlives the control point.
    bool invokeActionHere(const QString& uuid, const QString& serviceType, const QString& action,
                          const ActionArguments& arguments, ActionCallback callback, int timeoutMs = 30000);
    // The same, waiting for the result on the calling thread (never the
    // control point's own). Aborting `abort` ends the wait at once, closing
    // the request's connection (see Abort).
    ActionResult invokeActionSync(const QString& uuid, const QString& serviceType, const QString& action,
                                  const ActionArguments& arguments, int timeoutMs = 30000,
                                  const Abort* abort = nullptr);

    // Subscribes to the events of the device's service of that type, renewed
    // before it runs out for as long as the device is known. False when the
    // device or service is unknown or has no event address.
    bool subscribe(const QString& uuid, const QString& serviceType);

    struct Private;

private:
    std::unique_ptr<Private> d;
};

} // namespace upnp
