// Device descriptions as devices serve them, resolved against a description
// address; and the SOAP answers and GENA event bodies read with the same limits.
#include "platform/upnp/DeviceDescription.h"
#include "platform/upnp/Gena.h"
#include "platform/upnp/Soap.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QUrl base(QStringLiteral("http://192.168.1.2:8200/rootDesc.xml"));
    (void)upnp::parseDeviceDescription(xml, base);
    (void)upnp::parseSoapResponse(xml, QStringLiteral("Browse"));
    (void)upnp::parseEventBody(xml);
    return 0;
}
