// SSDP datagrams (search answers, announcements) as they come off the network.
#include "platform/upnp/SsdpMessage.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto message = upnp::parseSsdpMessage(datagram)) {
        (void)message->uuid();
        (void)message->maxAge();
        (void)message->location();
        (void)message->target();
    }
    return 0;
}
