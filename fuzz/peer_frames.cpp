// What a receiver sends the desktop over the peer link: the byte stream of
// frames (split at an input-chosen point, as TCP may split it) and each
// payload read as a Hello.
#include "platform/peer/PeerWire.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype split = size > 0 ? qsizetype(data[0]) % (bytes.size() + 1) : 0;
    peer::wire::FrameReader reader;
    for (const QByteArray& part : {bytes.left(split), bytes.mid(split)}) {
        reader.append(part);
        while (const auto frame = reader.next())
            (void)peer::wire::parseHello(frame->payload);
    }
    (void)peer::wire::parseHello(bytes);
    return 0;
}
