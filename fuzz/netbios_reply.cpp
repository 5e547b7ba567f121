// NetBIOS name query responses as they come off the network.
#include "platform/smb/NetbiosPacket.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray packet(reinterpret_cast<const char*>(data), qsizetype(size));
    const QByteArray name = smb::netbios::netbiosName(QStringLiteral("NAS"));
    // The transaction id the response carries, so that parsing goes past the header.
    const quint16 id = size >= 2 ? quint16((data[0] << 8) | data[1]) : 0;
    (void)smb::netbios::parseNameQueryResponse(packet, id, name);
    return 0;
}
