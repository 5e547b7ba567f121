#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace upnp {

// The longest device description read, in bytes: a real one, with its few
// devices, services and icons, takes a few kilobytes.
constexpr qsizetype kMaxDescriptionBytes = 128 * 1024;

// One service of a device, its addresses made absolute.
struct ServiceInfo {
    QString serviceType; // "urn:schemas-upnp-org:service:ContentDirectory:1"
    QString serviceId;
    QUrl controlUrl;
    QUrl eventSubUrl;
    QUrl scpdUrl;
};

// One device of a device description (the root device or one embedded in it).
struct DeviceInfo {
    QString uuid;       // the UDN without its "uuid:" prefix
    QString deviceType; // "urn:schemas-upnp-org:device:MediaServer:1"
    QString friendlyName;
    QString iconUrl;    // the first icon on the description's host, absolute; empty when there is none
    QUrl descriptionUrl;
    QList<ServiceInfo> services;
    QList<DeviceInfo> embedded;

    const ServiceInfo* service(const QString& typePrefix) const;
};

// Reads a device description. Relative addresses are resolved against the
// URLBase when it is an http(s) address on the same host as
// `descriptionUrl`, else against `descriptionUrl`. A service or icon address
// that is not http(s) on the host of `descriptionUrl` is left empty (the
// icon is the first one that is): the control point and its users never
// reach other hosts or schemes through a description. Returns nothing for
// malformed XML, a document over kMaxDescriptionBytes or the depth limit, a
// DTD, or a root device without a UDN.
std::optional<DeviceInfo> parseDeviceDescription(const QByteArray& xml, const QUrl& descriptionUrl,
                                                 QString* error = nullptr);

// Whether `url` is an http or https address on the same host as `reference`.
bool isSameHostHttp(const QUrl& url, const QUrl& reference);

} // namespace upnp
