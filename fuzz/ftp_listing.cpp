// Directory listings as FTP servers send them: every line through the listing
// parser, and every name through the Mac OS Roman reading and back.
#include "platform/ftp/ListingParser.h"
#include "platform/ftp/MacRoman.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    qsizetype offset = 0;
    while (offset < bytes.size()) {
        std::optional<ftp::ListingEntry> entry;
        const qsizetype used = ftp::parseListingLine(bytes.sliced(offset), &entry);
        if (used <= 0)
            break;
        if (used > bytes.size() - offset)
            std::abort();
        if (entry) {
            if (entry->name.isEmpty())
                std::abort();
            bool ok = false;
            if (ftp::macRomanEncode(ftp::macRomanDecode(entry->name), &ok) != entry->name || !ok)
                std::abort();
        }
        offset += used;
    }
    return 0;
}
