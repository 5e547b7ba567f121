// Multicast DNS answers as they come off the network.
#include "platform/net/MdnsMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray packet(reinterpret_cast<const char*>(data), qsizetype(size));
    (void)net::mdns::parse(packet);
    return 0;
}
