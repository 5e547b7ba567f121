// Property lists as the user defaults read them from a file (XML or binary);
// whatever reads back must also write out again.
#include "platform/foundation/PropertyList.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    bool ok = false;
    const QVariant value = foundation::PropertyList::fromData(bytes, &ok);
    if (ok) {
        foundation::PropertyList::toBinary(value);
        foundation::PropertyList::toXml(value);
    }
    return 0;
}
