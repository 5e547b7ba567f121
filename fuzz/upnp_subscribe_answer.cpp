// A device's answer to SUBSCRIBE: its SID and TIMEOUT header values (the
// input up to its first newline is the SID, the rest the TIMEOUT). The time
// granted is always a positive number of seconds.
#include "platform/upnp/Gena.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = bytes.indexOf('\n');
    const QByteArray sid = newline < 0 ? bytes : bytes.left(newline);
    const QByteArray timeout = newline < 0 ? QByteArray() : bytes.mid(newline + 1);
    const upnp::SubscribeAnswer answer = upnp::parseSubscribeAnswer(sid, timeout, 1800);
    if (answer.seconds <= 0 || answer.sid.isEmpty() != sid.isEmpty())
        std::abort();
    return 0;
}
