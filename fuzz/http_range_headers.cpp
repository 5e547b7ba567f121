// The length headers of answers to the range requests of the two HTTP
// readers: each line of the input as a header line of the engine's reader
// (its Content-Range total), and the first two lines as the Content-Range
// and Content-Length values the Qt Multimedia device sizes a resource by.
#include "platform/media/HttpSourceDevice.h"
#include "platform/vlc/HttpMediaReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<QByteArray> lines = bytes.split('\n');
    for (const QByteArray& line : lines) {
        if (vlc::contentRangeTotal(line) < -1)
            std::abort();
    }
    (void)media::resourceSizeFromHeaders(lines.value(0), lines.value(1));
    return 0;
}
