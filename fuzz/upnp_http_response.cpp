// HTTP answers of devices to SOAP actions, as they come off a connection: the
// input is split at a point it chooses itself, then the peer closes.
#include "platform/upnp/HttpResponse.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView input(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    const qsizetype split = input.isEmpty() ? 0 : qsizetype(data[0]) % (input.size() + 1);
    // Small limits, so that the limit paths are reached too.
    upnp::HttpResponseParser parser(512, 4096);
    parser.feed(input.first(split));
    parser.feed(input.sliced(split));
    parser.finish();
    (void)parser.status();
    (void)parser.header("Content-Type");
    (void)parser.keepAlive();
    if (parser.result() == upnp::HttpResponseParser::Result::Complete && parser.body().size() > 4096)
        __builtin_trap();
    return 0;
}
