// Keyed archives as the stores read them from the user defaults: plain and
// secure decoding, with a record class that reads every kind of field and
// nests objects and collections.
#include "platform/foundation/KeyedArchiver.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

namespace {

struct FuzzRecord : foundation::Coding {
    QStringList archiveClassChain() const override { return {QStringLiteral("VTFuzzRecord"), QStringLiteral("NSObject")}; }
    void encodeWithCoder(foundation::KeyedArchiver&) const override {}

    static foundation::CodingPtr initWithCoder(foundation::KeyedUnarchiver& coder)
    {
        auto record = std::make_shared<FuzzRecord>();
        coder.decodeString(QStringLiteral("name"));
        coder.decodeInt32(QStringLiteral("count"));
        coder.decodeInt64(QStringLiteral("big"));
        coder.decodeDouble(QStringLiteral("ratio"));
        coder.decodeBool(QStringLiteral("flag"));
        coder.containsValueForKey(QStringLiteral("missing"));
        coder.decodeObjectOfClass<FuzzRecord>(QStringLiteral("child"));
        coder.decodeObject(QStringLiteral("children"));
        coder.decodeObject(QStringLiteral("tags"));
        coder.decodeObject(QStringLiteral("when"));
        // A record may refuse itself, as a factory does for missing fields.
        if (coder.decodeBool(QStringLiteral("refuse")))
            return nullptr;
        return record;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool registered = [] {
        foundation::KeyedUnarchiver::registerClass(QStringLiteral("VTFuzzRecord"), &FuzzRecord::initWithCoder,
                                                   {QStringLiteral("VTOldFuzzRecord")});
        return true;
    }();
    (void)registered;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    bool complete = false;
    foundation::KeyedUnarchiver::unarchiveObjectWithData(bytes, &complete);
    foundation::KeyedUnarchiver::unarchivedObjectOfClasses(
        {QStringLiteral("NSArray"), QStringLiteral("NSDictionary"), QStringLiteral("VTFuzzRecord")}, bytes, &complete);
    return 0;
}
