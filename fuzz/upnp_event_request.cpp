// GENA event requests (NOTIFY head and property-set body) as the control
// point's event server reads them from a connection.
#include "platform/upnp/EventRequest.h"
#include "platform/upnp/Gena.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray request(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype headEnd = upnp::eventRequestHeadEnd(request);
    if (headEnd < 0)
        return 0;
    const auto head = upnp::parseEventRequestHead(request.left(headEnd));
    if (!head || head->contentLength < 0 || head->contentLength > upnp::kMaxEventBodyBytes)
        return 0;
    if (const auto variables = upnp::parseEventBody(request.mid(headEnd, head->contentLength)))
        (void)variables->size();
    return 0;
}
