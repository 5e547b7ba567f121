/*
 * Builds a Device from one mDNS service: address and port come from the service itself, the id,
 * capabilities and icon from its TXT entries, and the service name is the fallback for the
 * friendly name. A service without an address, a port or a usable id gives nothing, while an
 * unusable icon costs only the icon.
 */
#include "platform/cast/CastDevice.h"

#include "platform/net/MdnsBrowser.h"

namespace cast {

std::optional<Device> Device::fromService(const net::MdnsService& service)
{
    Device device;
    device.instance = service.instance;
    device.port = service.port;
    if (service.addresses.isEmpty() || service.port == 0)
        return std::nullopt;
    device.sender = service.sender;
    device.address = service.addresses.first();
    device.friendlyName = service.name;
    QString icon;
    for (const QByteArray& entry : service.txt) {
        const qsizetype equals = entry.indexOf('=');
        // Skips entries without '=' or with an empty key. Only the first '=' splits, so fn=A=B
        // gives the name A=B.
        if (equals <= 0)
            continue;
        const QByteArray key = entry.left(equals).toLower();
        const QString value = QString::fromUtf8(entry.mid(equals + 1));
        if (key == "id")
            device.deviceID = value;
        else if (key == "fn" && !value.isEmpty())
            device.friendlyName = value;
        else if (key == "ca")
            device.capabilities = value.toInt();
        else if (key == "ic")
            icon = value;
    }
    // '@' joins an id to an address in the ids discovery hands out.
    if (device.deviceID.isEmpty() || device.deviceID.contains(u'@'))
        return std::nullopt;
    device.receiverID = device.deviceID;
    // The icon path goes into a URL of the device's own address only.
    if (icon.startsWith(u'/') && !icon.startsWith(QLatin1String("//"))) {
        QUrl url;
        url.setScheme(QStringLiteral("http"));
        url.setHost(device.address.toString());
        url.setPort(8008);
        // DecodedMode takes the text literally, so a '?' or '%' stays part of the path and cannot
        // begin a query.
        url.setPath(icon, QUrl::DecodedMode);
        if (url.isValid())
            device.icons.append(url);
    }
    return device;
}

} // namespace cast
