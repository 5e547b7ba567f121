// DIDL-Lite documents as ContentDirectory pages carry them, read into objects
// and each object on to a media item with address rewriting.
#include "platform/upnp/Didl.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto objects = upnp::parseDidl(xml)) {
        for (const upnp::MediaObject& object : *objects) {
            // The object's own document reads back.
            (void)upnp::parseDidl(object.didl.toUtf8());
            for (const upnp::MediaResource& res : object.resources)
                (void)upnp::parseDuration(res.protocolInfo);
        }
    }
    return 0;
}
