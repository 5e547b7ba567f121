#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace net {
struct MdnsService;
}

namespace cast {

// A Cast receiver as discovery found it.
struct Device {
    enum Capability { VideoOut = 0x1, VideoIn = 0x2, AudioOut = 0x4, AudioIn = 0x8 };

    // How discovery knows the receiver: its TXT "id", or "id@address" when
    // another address gave that id first (see DiscoveryManager).
    QString deviceID;
    QString receiverID;   // TXT "id" as the receiver gave it
    QString friendlyName; // TXT "fn", else the instance label
    QString instance;     // the mDNS instance name it was found under
    QHostAddress sender;  // the responder address that announced it
    QHostAddress address; // where it is reached: the first address that responder gave for its host
    quint16 port = 0;
    QList<QUrl> icons;    // TXT "ic", served on port 8008
    int capabilities = 0; // TXT "ca"

    bool hasCapabilities(int mask) const { return (capabilities & mask) == mask; }

    // The device an mDNS instance describes (its deviceID the receiver's
    // id), or nothing without an "id" or with one that contains '@'.
    static std::optional<Device> fromService(const net::MdnsService& service);
};

} // namespace cast
