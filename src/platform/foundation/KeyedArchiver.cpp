#include "platform/foundation/KeyedArchiver.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <plist/plist.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace foundation {

namespace {

const char* const kArchiverName = "NSKeyedArchiver";
const quint64 kArchiveVersion = 100000;
// Seconds between the Unix epoch and 2001-01-01 00:00:00 UTC, the reference
// date of archived dates.
const qint64 kReferenceDateOffset = 978307200;

// Objects of an archive refer to each other by index; decoding follows those
// references recursively, so nesting is limited.
const int kMaxObjectDepth = 256;

// Archives are flat (objects refer to each other by UID, not by nesting), so
// the property list itself is never deep.
const int kMaxPlistDepth = 64;
const quint64 kMaxPlistSize = 256ull * 1024 * 1024;

// RAII owner of a libplist node.
struct PlistHolder {
    plist_t node = nullptr;
    explicit PlistHolder(plist_t n = nullptr) : node(n) {}
    ~PlistHolder()
    {
        if (node)
            plist_free(node);
    }
    PlistHolder(const PlistHolder&) = delete;
    PlistHolder& operator=(const PlistHolder&) = delete;
};

QString plistString(plist_t node)
{
    char* value = nullptr;
    plist_get_string_val(node, &value);
    QString result = value ? QString::fromUtf8(value) : QString();
    free(value);
    return result;
}

QByteArray plistData(plist_t node)
{
    char* value = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node, &value, &length);
    QByteArray result(value ? value : "", value ? qsizetype(length) : 0);
    free(value);
    return result;
}

qint64 plistInt(plist_t node)
{
    uint64_t value = 0;
    plist_get_uint_val(node, &value);
    // Integers are stored signed; negative values come back as their two's
    // complement.
    return static_cast<qint64>(value);
}

double plistReal(plist_t node)
{
    double value = 0;
    plist_get_real_val(node, &value);
    return value;
}

bool plistBool(plist_t node)
{
    uint8_t value = 0;
    plist_get_bool_val(node, &value);
    return value != 0;
}

std::optional<quint64> plistUid(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_UID)
        return std::nullopt;
    uint64_t value = 0;
    plist_get_uid_val(node, &value);
    return value;
}

// The elements of an array node in order. plist_array_get_item walks the
// list from the start on every call, so lookups go through this vector.
std::vector<plist_t> arrayItems(plist_t array)
{
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    if (!iter)
        return items;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        items.push_back(item);
    }
    free(iter);
    return items;
}

qint64 clampToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<qint64>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

// ---------------------------------------------------------------------------
// Binary property list check.
//
// plist_from_bin trusts much of its input. Before handing it a buffer, the
// whole object table is checked here: header, trailer, offset table, every
// object's extent, every reference, the shape of strings and keys, and the
// size of the tree the references describe (no cycles, bounded depth, no
// blow-up through shared containers).

class BinaryPlistCheck {
public:
    explicit BinaryPlistCheck(const QByteArray& data)
        : m_data(reinterpret_cast<const unsigned char*>(data.constData())), m_size(quint64(data.size()))
    {
    }

    bool check(QString* why)
    {
        if (!checkTrailer(why))
            return false;
        m_offsets.resize(m_count);
        for (quint64 i = 0; i < m_count; ++i) {
            const quint64 offset = readBE(m_offsetTable + i * m_offsetSize, m_offsetSize);
            if (offset < 8 || offset >= m_offsetTable)
                return fail(why, QStringLiteral("object offset out of range"));
            m_offsets[i] = offset;
        }
        m_state.assign(m_count, 0);
        m_treeSize.assign(m_count, 0);
        m_depth.assign(m_count, 0);
        m_budget = 2 * m_size + 16;
        return walk(m_top, why);
    }

private:
    struct Object {
        unsigned char type = 0;
        quint64 length = 0;   // count of elements, bytes or characters
        quint64 content = 0;  // offset of the first byte after the marker (and length)
    };

    static bool fail(QString* why, const QString& text)
    {
        if (why)
            *why = text;
        return false;
    }

    quint64 readBE(quint64 at, unsigned width) const
    {
        quint64 value = 0;
        for (unsigned i = 0; i < width; ++i)
            value = (value << 8) | m_data[at + i];
        return value;
    }

    bool checkTrailer(QString* why)
    {
        if (m_size < 8 + 32 + 1 || std::memcmp(m_data, "bplist00", 8) != 0)
            return fail(why, QStringLiteral("not a binary property list"));
        if (m_size > kMaxPlistSize)
            return fail(why, QStringLiteral("property list too large"));
        const quint64 trailer = m_size - 32;
        m_offsetSize = m_data[trailer + 6];
        m_refSize = m_data[trailer + 7];
        m_count = readBE(trailer + 8, 8);
        m_top = readBE(trailer + 16, 8);
        m_offsetTable = readBE(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(why, QStringLiteral("bad trailer sizes"));
        if (m_count == 0 || m_top >= m_count || m_offsetTable < 9 || m_offsetTable >= trailer)
            return fail(why, QStringLiteral("bad trailer"));
        // m_count * m_offsetSize must fit between the table start and the trailer.
        if (m_count > (trailer - m_offsetTable) / m_offsetSize)
            return fail(why, QStringLiteral("offset table out of range"));
        return true;
    }

    // Reads an object's marker and length; checks that its content lies
    // inside the object area.
    bool readObject(quint64 index, Object* object, QString* why) const
    {
        quint64 at = m_offsets[index];
        const unsigned char marker = m_data[at++];
        object->type = marker >> 4;
        const unsigned low = marker & 0x0f;
        quint64 length = low;
        const bool sized = object->type == 0x4 || object->type == 0x5 || object->type == 0x6
                           || object->type == 0xA || object->type == 0xD;
        if (sized && low == 0x0f) {
            if (at >= m_offsetTable)
                return fail(why, QStringLiteral("object length out of range"));
            const unsigned char lengthMarker = m_data[at++];
            if ((lengthMarker >> 4) != 0x1 || (lengthMarker & 0x0f) > 3)
                return fail(why, QStringLiteral("bad object length"));
            const unsigned width = 1u << (lengthMarker & 0x0f);
            if (at + width > m_offsetTable)
                return fail(why, QStringLiteral("object length out of range"));
            length = readBE(at, width);
            at += width;
        }
        quint64 bytes = 0;
        switch (object->type) {
        case 0x0:
            if (marker != 0x08 && marker != 0x09)
                return fail(why, QStringLiteral("unsupported object"));
            break;
        case 0x1:
            if (low > 4)
                return fail(why, QStringLiteral("bad integer size"));
            bytes = 1ull << low;
            break;
        case 0x2:
            if (low != 2 && low != 3)
                return fail(why, QStringLiteral("bad real size"));
            bytes = 1ull << low;
            break;
        case 0x3:
            if (marker != 0x33)
                return fail(why, QStringLiteral("bad date"));
            bytes = 8;
            break;
        case 0x4:
        case 0x5:
            bytes = length;
            break;
        case 0x6:
            if (length > m_size)
                return fail(why, QStringLiteral("object length out of range"));
            bytes = length * 2;
            break;
        case 0x8:
            if (low != 0 && low != 1 && low != 3 && low != 7)
                return fail(why, QStringLiteral("bad UID size"));
            bytes = low + 1;
            break;
        case 0xA:
            if (length > m_size)
                return fail(why, QStringLiteral("object length out of range"));
            bytes = length * m_refSize;
            break;
        case 0xD:
            if (length > m_size)
                return fail(why, QStringLiteral("object length out of range"));
            bytes = length * 2 * m_refSize;
            break;
        default:
            return fail(why, QStringLiteral("unsupported object type"));
        }
        if (bytes > m_offsetTable || at > m_offsetTable - bytes)
            return fail(why, QStringLiteral("object extends past the object table"));
        object->length = length;
        object->content = at;
        if (object->type == 0x6 && !validUtf16(at, length))
            return fail(why, QStringLiteral("malformed UTF-16 string"));
        // libplist hands strings out as C strings (and asserts on a NUL inside).
        if (object->type == 0x5 && std::memchr(m_data + at, 0, length) != nullptr)
            return fail(why, QStringLiteral("NUL inside a string"));
        return true;
    }

    bool validUtf16(quint64 at, quint64 units) const
    {
        for (quint64 i = 0; i < units; ++i) {
            const quint64 unit = readBE(at + 2 * i, 2);
            if (unit == 0)
                return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                if (i + 1 >= units)
                    return false;
                const quint64 next = readBE(at + 2 * (i + 1), 2);
                if (next < 0xDC00 || next > 0xDFFF)
                    return false;
                ++i;
            } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                return false;
            }
        }
        return true;
    }

    bool isStringObject(quint64 index, QString* why) const
    {
        Object key;
        if (!readObject(index, &key, why))
            return false;
        if (key.type != 0x5 && key.type != 0x6)
            return fail(why, QStringLiteral("dictionary key is not a string"));
        return true;
    }

    // Depth-first over the references with an explicit stack: detects cycles
    // and measures depth and expanded tree size of every object once.
    bool walk(quint64 root, QString* why)
    {
        struct Frame {
            quint64 index;
            Object object;
            quint64 next; // next reference to visit
            quint64 refs;
        };
        std::vector<Frame> stack;
        auto push = [&](quint64 index) -> bool {
            Frame frame{index, {}, 0, 0};
            if (!readObject(index, &frame.object, why))
                return false;
            if (frame.object.type == 0xA)
                frame.refs = frame.object.length;
            else if (frame.object.type == 0xD)
                frame.refs = frame.object.length * 2;
            m_state[index] = 1;
            stack.push_back(frame);
            return true;
        };
        if (!push(root))
            return false;
        while (!stack.empty()) {
            Frame& frame = stack.back();
            if (frame.next < frame.refs) {
                const quint64 ref = readBE(frame.object.content + frame.next * m_refSize, m_refSize);
                const bool isKey = frame.object.type == 0xD && frame.next < frame.object.length;
                ++frame.next;
                if (ref >= m_count)
                    return fail(why, QStringLiteral("object reference out of range"));
                if (isKey && !isStringObject(ref, why))
                    return false;
                if (m_state[ref] == 1)
                    return fail(why, QStringLiteral("reference cycle"));
                if (m_state[ref] == 0) {
                    if (stack.size() >= size_t(kMaxPlistDepth))
                        return fail(why, QStringLiteral("nesting too deep"));
                    if (!push(ref))
                        return false;
                }
                continue;
            }
            // All children are done: sum their sizes.
            quint64 size = 1;
            int depth = 1;
            for (quint64 i = 0; i < frame.refs; ++i) {
                const quint64 ref = readBE(frame.object.content + i * m_refSize, m_refSize);
                size += m_treeSize[ref];
                depth = std::max(depth, m_depth[ref] + 1);
                if (size > m_budget)
                    return fail(why, QStringLiteral("property list expands too much"));
            }
            if (depth > kMaxPlistDepth)
                return fail(why, QStringLiteral("nesting too deep"));
            m_treeSize[frame.index] = size;
            m_depth[frame.index] = depth;
            m_state[frame.index] = 2;
            stack.pop_back();
        }
        return true;
    }

    const unsigned char* m_data;
    quint64 m_size;
    unsigned m_offsetSize = 0;
    unsigned m_refSize = 0;
    quint64 m_count = 0;
    quint64 m_top = 0;
    quint64 m_offsetTable = 0;
    quint64 m_budget = 0;
    std::vector<quint64> m_offsets;
    std::vector<char> m_state;
    std::vector<quint64> m_treeSize;
    std::vector<int> m_depth;
};

// ---------------------------------------------------------------------------
// Class registry.

struct RegisteredClass {
    QString name; // the class's current name
    KeyedUnarchiver::Factory factory;
};

struct Registry {
    QMutex mutex;
    QHash<QString, RegisteredClass> classes; // current names and aliases
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

std::optional<RegisteredClass> lookupClass(const QString& name)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    auto it = r.classes.constFind(name);
    if (it == r.classes.constEnd())
        return std::nullopt;
    return *it;
}

enum class BuiltIn { None, Array, Dictionary, String, Data, Date };

BuiltIn builtInClass(const QString& name)
{
    if (name == QLatin1String("NSArray") || name == QLatin1String("NSMutableArray"))
        return BuiltIn::Array;
    if (name == QLatin1String("NSDictionary") || name == QLatin1String("NSMutableDictionary"))
        return BuiltIn::Dictionary;
    if (name == QLatin1String("NSString") || name == QLatin1String("NSMutableString"))
        return BuiltIn::String;
    if (name == QLatin1String("NSData") || name == QLatin1String("NSMutableData"))
        return BuiltIn::Data;
    if (name == QLatin1String("NSDate"))
        return BuiltIn::Date;
    return BuiltIn::None;
}

} // namespace

// ===========================================================================
// KeyedArchiver

struct KeyedArchiver::Private {
    std::vector<plist_t> objects;            // $objects; index 0 is "$null"
    QHash<QString, quint64> strings;         // uniqued strings
    QHash<QString, quint64> classes;         // class entries by their chain
    QHash<const Coding*, quint64> encoded;   // objects already written
    std::vector<CodingPtr> pinned;           // keeps encoded objects' addresses unique
    plist_t current = nullptr;               // dictionary of the object being encoded

    ~Private()
    {
        for (plist_t node : objects)
            if (node)
                plist_free(node);
    }

    quint64 add(plist_t node)
    {
        objects.push_back(node);
        return objects.size() - 1;
    }

    quint64 stringUid(const QString& value)
    {
        auto it = strings.constFind(value);
        if (it != strings.constEnd())
            return *it;
        const quint64 uid = add(plist_new_string(value.toUtf8().constData()));
        strings.insert(value, uid);
        return uid;
    }

    quint64 classUid(const QStringList& chain)
    {
        const QString key = chain.join(QLatin1Char('\n'));
        auto it = classes.constFind(key);
        if (it != classes.constEnd())
            return *it;
        plist_t entry = plist_new_dict();
        plist_t list = plist_new_array();
        for (const QString& name : chain)
            plist_array_append_item(list, plist_new_string(name.toUtf8().constData()));
        plist_dict_set_item(entry, "$classes", list);
        plist_dict_set_item(entry, "$classname", plist_new_string(chain.value(0).toUtf8().constData()));
        const quint64 uid = add(entry);
        classes.insert(key, uid);
        return uid;
    }

    // A container object: {"$class": ..., fields}; filled by the caller.
    plist_t newObjectDict(const QStringList& chain)
    {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$class", plist_new_uid(classUid(chain)));
        return dict;
    }

    quint64 encodeCoding(const CodingPtr& object, KeyedArchiver& archiver)
    {
        if (!object)
            return 0;
        auto it = encoded.constFind(object.get());
        if (it != encoded.constEnd())
            return *it;
        QStringList chain = object->archiveClassChain();
        if (chain.isEmpty())
            chain = {QStringLiteral("NSObject")};
        // The index is taken before the fields are written, so that an object
        // referring back to itself gets its own UID.
        const quint64 uid = add(nullptr);
        encoded.insert(object.get(), uid);
        pinned.push_back(object);
        plist_t dict = newObjectDict(chain);
        plist_t saved = current;
        current = dict;
        object->encodeWithCoder(archiver);
        current = saved;
        objects[uid] = dict;
        return uid;
    }

    // The UID of `value` in $objects (0 for nil); nullopt for a value that
    // cannot be archived.
    std::optional<quint64> encodeValue(const QVariant& value, KeyedArchiver& archiver)
    {
        if (!value.isValid())
            return 0;
        const int type = value.metaType().id();
        if (type == qMetaTypeId<CodingPtr>())
            return encodeCoding(value.value<CodingPtr>(), archiver);
        switch (type) {
        case QMetaType::Nullptr:
            return 0;
        case QMetaType::Bool:
            return add(plist_new_bool(value.toBool()));
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::UShort:
        case QMetaType::UChar:
        case QMetaType::ULongLong:
            return add(plist_new_uint(static_cast<uint64_t>(value.toLongLong())));
        case QMetaType::Double:
        case QMetaType::Float:
            return add(plist_new_real(value.toDouble()));
        case QMetaType::QString:
            return stringUid(value.toString());
        case QMetaType::QByteArray: {
            const QByteArray bytes = value.toByteArray();
            return add(plist_new_data(bytes.constData(), uint64_t(bytes.size())));
        }
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return 0;
            const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateOffset);
            plist_t dict = newObjectDict({QStringLiteral("NSDate"), QStringLiteral("NSObject")});
            plist_dict_set_item(dict, "NS.time", plist_new_real(seconds));
            return add(dict);
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            std::vector<quint64> uids;
            uids.reserve(list.size());
            for (const QVariant& item : list)
                uids.push_back(encodeValue(item, archiver).value_or(0));
            plist_t dict = newObjectDict({QStringLiteral("NSArray"), QStringLiteral("NSObject")});
            plist_t refs = plist_new_array();
            for (quint64 uid : uids)
                plist_array_append_item(refs, plist_new_uid(uid));
            plist_dict_set_item(dict, "NS.objects", refs);
            return add(dict);
        }
        case QMetaType::QVariantMap:
        case QMetaType::QVariantHash: {
            QVariantMap map;
            if (type == QMetaType::QVariantMap) {
                map = value.toMap();
            } else {
                const QVariantHash hash = value.toHash();
                for (auto it = hash.constBegin(); it != hash.constEnd(); ++it)
                    map.insert(it.key(), it.value());
            }
            std::vector<quint64> keys;
            std::vector<quint64> values;
            for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
                keys.push_back(stringUid(it.key()));
                values.push_back(encodeValue(it.value(), archiver).value_or(0));
            }
            plist_t dict = newObjectDict({QStringLiteral("NSDictionary"), QStringLiteral("NSObject")});
            plist_t keyRefs = plist_new_array();
            plist_t valueRefs = plist_new_array();
            for (size_t i = 0; i < keys.size(); ++i) {
                plist_array_append_item(keyRefs, plist_new_uid(keys[i]));
                plist_array_append_item(valueRefs, plist_new_uid(values[i]));
            }
            plist_dict_set_item(dict, "NS.keys", keyRefs);
            plist_dict_set_item(dict, "NS.objects", valueRefs);
            return add(dict);
        }
        default:
            qWarning().noquote() << "[KeyedArchiver] cannot archive a value of type" << value.metaType().name();
            return std::nullopt;
        }
    }

    // Puts `node` under `key` in the object being encoded.
    void setField(const QString& key, plist_t node)
    {
        if (!current) {
            qWarning() << "[KeyedArchiver] field" << key << "encoded outside of an object";
            plist_free(node);
            return;
        }
        plist_dict_set_item(current, key.toUtf8().constData(), node);
    }

    QByteArray finish(quint64 rootUid)
    {
        PlistHolder root(plist_new_dict());
        plist_dict_set_item(root.node, "$version", plist_new_uint(kArchiveVersion));
        plist_dict_set_item(root.node, "$archiver", plist_new_string(kArchiverName));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(rootUid));
        plist_dict_set_item(root.node, "$top", top);
        plist_t list = plist_new_array();
        for (plist_t& node : objects) {
            plist_array_append_item(list, node ? node : plist_new_string("$null"));
            node = nullptr; // owned by the array now
        }
        plist_dict_set_item(root.node, "$objects", list);
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(root.node, &bytes, &length);
        QByteArray result(bytes, bytes ? qsizetype(length) : 0);
        free(bytes);
        return result;
    }
};

KeyedArchiver::KeyedArchiver() : d(new Private)
{
    d->add(plist_new_string("$null"));
}

KeyedArchiver::~KeyedArchiver()
{
    delete d;
}

QByteArray KeyedArchiver::archivedDataWithRootObject(const QVariant& root)
{
    KeyedArchiver archiver;
    const std::optional<quint64> uid = archiver.d->encodeValue(root, archiver);
    if (!uid)
        return {};
    return archiver.d->finish(*uid);
}

QByteArray KeyedArchiver::archivedDataWithRootObject(const CodingPtr& root)
{
    KeyedArchiver archiver;
    return archiver.d->finish(archiver.d->encodeCoding(root, archiver));
}

void KeyedArchiver::encodeObject(const QVariant& value, const QString& key)
{
    if (!value.isValid())
        return;
    const std::optional<quint64> uid = d->encodeValue(value, *this);
    if (uid && *uid != 0)
        d->setField(key, plist_new_uid(*uid));
}

void KeyedArchiver::encodeObject(const CodingPtr& value, const QString& key)
{
    if (value)
        d->setField(key, plist_new_uid(d->encodeCoding(value, *this)));
}

void KeyedArchiver::encodeString(const QString& value, const QString& key)
{
    if (!value.isNull())
        d->setField(key, plist_new_uid(d->stringUid(value)));
}

void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    d->setField(key, plist_new_bool(value ? 1 : 0));
}

void KeyedArchiver::encodeInt32(qint32 value, const QString& key)
{
    encodeInt64(value, key);
}

void KeyedArchiver::encodeInt64(qint64 value, const QString& key)
{
    // Binary property lists store 8-byte integers signed, so the two's
    // complement of a negative value reads back negative.
    d->setField(key, plist_new_uint(static_cast<uint64_t>(value)));
}

void KeyedArchiver::encodeDouble(double value, const QString& key)
{
    d->setField(key, plist_new_real(value));
}

// ===========================================================================
// KeyedUnarchiver

struct KeyedUnarchiver::Private {
    std::vector<plist_t> objects; // $objects
    quint64 count = 0;
    bool secure = false;
    QStringList allowed;

    std::vector<char> state;            // 0 not decoded, 1 being decoded, 2 decoded
    QHash<quint64, QVariant> decoded;   // finished values by UID
    QHash<quint64, QString> classNames; // class entries by UID
    int depth = 0;
    plist_t current = nullptr;          // dictionary of the object being built
    QString failure;                    // first reason the archive was refused

    bool failed() const { return !failure.isNull(); }

    void fail(const QString& why)
    {
        if (failure.isNull())
            failure = why;
    }

    plist_t objectAt(quint64 uid) const { return objects[size_t(uid)]; }

    bool allows(const QString& archivedName, const QString& name) const
    {
        return !secure || allowed.contains(name) || allowed.contains(archivedName);
    }

    QString className(plist_t object)
    {
        const std::optional<quint64> uid = plistUid(plist_dict_get_item(object, "$class"));
        if (!uid) {
            fail(QStringLiteral("object without a class"));
            return {};
        }
        auto it = classNames.constFind(*uid);
        if (it != classNames.constEnd())
            return *it;
        if (*uid >= count) {
            fail(QStringLiteral("class reference out of range"));
            return {};
        }
        plist_t entry = objectAt(*uid);
        if (plist_get_node_type(entry) != PLIST_DICT) {
            fail(QStringLiteral("class entry is not a dictionary"));
            return {};
        }
        plist_t name = plist_dict_get_item(entry, "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING) {
            fail(QStringLiteral("class entry without a name"));
            return {};
        }
        const QString result = plistString(name);
        if (result.isEmpty()) {
            fail(QStringLiteral("class entry without a name"));
            return {};
        }
        classNames.insert(*uid, result);
        return result;
    }

    QVariant decodeUid(quint64 uid, KeyedUnarchiver& coder)
    {
        if (failed())
            return {};
        if (uid >= count) {
            fail(QStringLiteral("object reference %1 out of range").arg(uid));
            return {};
        }
        if (uid == 0)
            return {};
        if (state[uid] == 2)
            return decoded.value(uid);
        if (state[uid] == 1) {
            fail(QStringLiteral("reference cycle at object %1").arg(uid));
            return {};
        }
        if (depth >= kMaxObjectDepth) {
            fail(QStringLiteral("objects nested too deeply"));
            return {};
        }
        state[uid] = 1;
        ++depth;
        QVariant value = decodeNode(objectAt(uid), coder);
        --depth;
        state[uid] = 2;
        if (failed())
            return {};
        decoded.insert(uid, value);
        return value;
    }

    // A list of UIDs (NS.objects / NS.keys) decoded in order.
    std::optional<QVariantList> decodeRefs(plist_t refs, KeyedUnarchiver& coder)
    {
        if (!refs || plist_get_node_type(refs) != PLIST_ARRAY) {
            fail(QStringLiteral("collection without its references"));
            return std::nullopt;
        }
        QVariantList list;
        const std::vector<plist_t> items = arrayItems(refs);
        list.reserve(qsizetype(items.size()));
        for (plist_t item : items) {
            const std::optional<quint64> uid = plistUid(item);
            if (!uid) {
                fail(QStringLiteral("collection element is not a reference"));
                return std::nullopt;
            }
            list.append(decodeUid(*uid, coder));
            if (failed())
                return std::nullopt;
        }
        return list;
    }

    QVariant decodeNode(plist_t node, KeyedUnarchiver& coder)
    {
        switch (plist_get_node_type(node)) {
        case PLIST_STRING:
            return plistString(node);
        case PLIST_UINT:
            return QVariant(plistInt(node));
        case PLIST_REAL:
            return plistReal(node);
        case PLIST_BOOLEAN:
            return plistBool(node);
        case PLIST_DATA:
            return plistData(node);
        case PLIST_DICT:
            return decodeObject(node, coder);
        default:
            fail(QStringLiteral("unexpected value in the object table"));
            return {};
        }
    }

    QVariant decodeObject(plist_t node, KeyedUnarchiver& coder)
    {
        const QString archivedName = className(node);
        if (failed())
            return {};
        switch (builtInClass(archivedName)) {
        case BuiltIn::Array: {
            if (!allows(archivedName, QStringLiteral("NSArray"))) {
                fail(QStringLiteral("class %1 not allowed").arg(archivedName));
                return {};
            }
            std::optional<QVariantList> list = decodeRefs(plist_dict_get_item(node, "NS.objects"), coder);
            return list ? QVariant(*list) : QVariant();
        }
        case BuiltIn::Dictionary: {
            if (!allows(archivedName, QStringLiteral("NSDictionary"))) {
                fail(QStringLiteral("class %1 not allowed").arg(archivedName));
                return {};
            }
            std::optional<QVariantList> keys = decodeRefs(plist_dict_get_item(node, "NS.keys"), coder);
            if (!keys)
                return {};
            std::optional<QVariantList> values = decodeRefs(plist_dict_get_item(node, "NS.objects"), coder);
            if (!values)
                return {};
            if (keys->size() != values->size()) {
                fail(QStringLiteral("dictionary keys and values differ in number"));
                return {};
            }
            QVariantMap map;
            for (qsizetype i = 0; i < keys->size(); ++i) {
                if (keys->at(i).metaType().id() != QMetaType::QString) {
                    fail(QStringLiteral("dictionary key is not a string"));
                    return {};
                }
                map.insert(keys->at(i).toString(), values->at(i));
            }
            return map;
        }
        case BuiltIn::String: {
            plist_t value = plist_dict_get_item(node, "NS.string");
            if (!value || plist_get_node_type(value) != PLIST_STRING) {
                fail(QStringLiteral("string object without its text"));
                return {};
            }
            return plistString(value);
        }
        case BuiltIn::Data: {
            plist_t value = plist_dict_get_item(node, "NS.bytes");
            if (!value || plist_get_node_type(value) != PLIST_DATA) {
                fail(QStringLiteral("data object without its bytes"));
                return {};
            }
            return plistData(value);
        }
        case BuiltIn::Date: {
            plist_t value = plist_dict_get_item(node, "NS.time");
            double seconds = 0;
            if (value && plist_get_node_type(value) == PLIST_REAL)
                seconds = plistReal(value);
            else if (value && plist_get_node_type(value) == PLIST_UINT)
                seconds = double(plistInt(value));
            else {
                fail(QStringLiteral("date object without its time"));
                return {};
            }
            const double msecs = std::round((seconds + double(kReferenceDateOffset)) * 1000.0);
            // QDateTime holds about ±292 million years; beyond that the value is nonsense.
            if (!std::isfinite(msecs) || std::fabs(msecs) > 8.0e15) {
                fail(QStringLiteral("date out of range"));
                return {};
            }
            return QDateTime::fromMSecsSinceEpoch(qint64(msecs), Qt::UTC);
        }
        case BuiltIn::None:
            break;
        }

        const std::optional<RegisteredClass> registered = lookupClass(archivedName);
        if (!registered) {
            fail(QStringLiteral("unknown class %1").arg(archivedName));
            return {};
        }
        if (!allows(archivedName, registered->name)) {
            fail(QStringLiteral("class %1 not allowed").arg(archivedName));
            return {};
        }
        plist_t saved = current;
        current = node;
        CodingPtr object = registered->factory ? registered->factory(coder) : nullptr;
        current = saved;
        if (failed())
            return {};
        if (!object) {
            fail(QStringLiteral("object of class %1 could not be built").arg(archivedName));
            return {};
        }
        return QVariant::fromValue(object);
    }

    // The stored value under `key` of the current object; a UID is followed
    // to the plain value it names (numbers stored as objects).
    plist_t scalarNode(const QString& key)
    {
        if (!current || failed())
            return nullptr;
        plist_t node = plist_dict_get_item(current, key.toUtf8().constData());
        if (const std::optional<quint64> uid = plistUid(node)) {
            if (*uid == 0 || *uid >= count)
                return nullptr;
            node = objectAt(*uid);
        }
        return node;
    }

    static QVariant run(const QByteArray& data, const QStringList* allowed)
    {
        QString why;
        if (data.isEmpty()) {
            qWarning() << "[KeyedUnarchiver] no data";
            return {};
        }
        if (!BinaryPlistCheck(data).check(&why)) {
            qWarning().noquote() << "[KeyedUnarchiver] malformed property list:" << why;
            return {};
        }
        plist_t parsed = nullptr;
        plist_from_bin(data.constData(), uint32_t(data.size()), &parsed);
        PlistHolder root(parsed);
        if (!root.node || plist_get_node_type(root.node) != PLIST_DICT) {
            qWarning() << "[KeyedUnarchiver] not a keyed archive: the root is not a dictionary";
            return {};
        }
        plist_t archiver = plist_dict_get_item(root.node, "$archiver");
        if (!archiver || plist_get_node_type(archiver) != PLIST_STRING
            || plistString(archiver) != QLatin1String(kArchiverName)) {
            qWarning() << "[KeyedUnarchiver] not a keyed archive: no $archiver";
            return {};
        }
        plist_t objects = plist_dict_get_item(root.node, "$objects");
        plist_t top = plist_dict_get_item(root.node, "$top");
        if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT) {
            qWarning() << "[KeyedUnarchiver] not a keyed archive: no $objects or $top";
            return {};
        }
        const std::optional<quint64> rootUid = plistUid(plist_dict_get_item(top, "root"));
        if (!rootUid) {
            qWarning() << "[KeyedUnarchiver] not a keyed archive: no root object";
            return {};
        }

        KeyedUnarchiver coder;
        Private* d = coder.d;
        d->objects = arrayItems(objects);
        d->count = d->objects.size();
        d->state.assign(d->count, 0);
        d->secure = allowed != nullptr;
        if (allowed)
            d->allowed = *allowed;
        QVariant result = d->decodeUid(*rootUid, coder);
        if (d->failed()) {
            qWarning().noquote() << "[KeyedUnarchiver] cannot decode archive:" << d->failure;
            return {};
        }
        return result;
    }
};

KeyedUnarchiver::KeyedUnarchiver() : d(new Private) {}

KeyedUnarchiver::~KeyedUnarchiver()
{
    delete d;
}

void KeyedUnarchiver::registerClass(const QString& className, Factory factory, const QStringList& aliases)
{
    Registry& r = registry();
    QMutexLocker lock(&r.mutex);
    const RegisteredClass entry{className, std::move(factory)};
    r.classes.insert(className, entry);
    for (const QString& alias : aliases)
        r.classes.insert(alias, entry);
}

QVariant KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data)
{
    return Private::run(data, nullptr);
}

QVariant KeyedUnarchiver::unarchivedObjectOfClasses(const QStringList& allowed, const QByteArray& data)
{
    return Private::run(data, &allowed);
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    return d->current && plist_dict_get_item(d->current, key.toUtf8().constData()) != nullptr;
}

QVariant KeyedUnarchiver::decodeObject(const QString& key)
{
    if (!d->current || d->failed())
        return {};
    const std::optional<quint64> uid = plistUid(plist_dict_get_item(d->current, key.toUtf8().constData()));
    if (!uid)
        return {};
    return d->decodeUid(*uid, *this);
}

QString KeyedUnarchiver::decodeString(const QString& key)
{
    const QVariant value = decodeObject(key);
    if (value.metaType().id() != QMetaType::QString)
        return {};
    return value.toString();
}

bool KeyedUnarchiver::decodeBool(const QString& key)
{
    plist_t node = d->scalarNode(key);
    switch (node ? plist_get_node_type(node) : PLIST_NONE) {
    case PLIST_BOOLEAN:
        return plistBool(node);
    case PLIST_UINT:
        return plistInt(node) != 0;
    case PLIST_REAL:
        return plistReal(node) != 0.0;
    default:
        return false;
    }
}

qint32 KeyedUnarchiver::decodeInt32(const QString& key)
{
    const qint64 value = decodeInt64(key);
    return qint32(std::clamp<qint64>(value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint64 KeyedUnarchiver::decodeInt64(const QString& key)
{
    plist_t node = d->scalarNode(key);
    switch (node ? plist_get_node_type(node) : PLIST_NONE) {
    case PLIST_UINT:
        return plistInt(node);
    case PLIST_REAL:
        return clampToInt64(plistReal(node));
    case PLIST_BOOLEAN:
        return plistBool(node) ? 1 : 0;
    default:
        return 0;
    }
}

double KeyedUnarchiver::decodeDouble(const QString& key)
{
    plist_t node = d->scalarNode(key);
    switch (node ? plist_get_node_type(node) : PLIST_NONE) {
    case PLIST_REAL:
        return plistReal(node);
    case PLIST_UINT:
        return double(plistInt(node));
    case PLIST_BOOLEAN:
        return plistBool(node) ? 1.0 : 0.0;
    default:
        return 0.0;
    }
}

} // namespace foundation
