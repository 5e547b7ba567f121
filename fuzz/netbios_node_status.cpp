// NetBIOS node status responses as they come off the network.
#include "platform/net/NetbiosNodeStatus.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray packet(reinterpret_cast<const char*>(data), qsizetype(size));
    // The transaction id the response carries, so that parsing goes past the header.
    const quint16 id = size >= 2 ? quint16((data[0] << 8) | data[1]) : 0;
    if (const auto names = net::netbios::parseNodeStatusResponse(packet, id))
        (void)net::netbios::serverName(*names);
    return 0;
}
