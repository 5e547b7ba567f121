// The binary property list check: whatever it accepts must be safe to hand
// to libplist's reader, under both the archive and the general limits.
#include "platform/foundation/BinaryPlistCheck.h"

#include <plist/plist.h>

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const foundation::BinaryPlistLimits& limits :
         {foundation::BinaryPlistLimits{64, false}, foundation::BinaryPlistLimits{512, true}}) {
        if (!foundation::checkBinaryPlist(bytes, limits))
            continue;
        plist_t root = nullptr;
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &root);
        if (root)
            plist_free(root);
    }
    return 0;
}
