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

    QString deviceID;     // TXT "id"
    QString friendlyName; // TXT "fn", else the instance label
    QString instance;     // the mDNS instance name it was found under
    QHostAddress address;
    quint16 port = 0;
    QList<QUrl> icons;    // TXT "ic", served on port 8008
    int capabilities = 0; // TXT "ca"

    bool hasCapabilities(int mask) const { return (capabilities & mask) == mask; }

    // The device an mDNS instance describes, or nothing without an "id".
    static std::optional<Device> fromService(const net::MdnsService& service);
};

} // namespace cast
