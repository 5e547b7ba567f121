#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/BinaryPlistCheck.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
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

const QVariant kNil;

// Archives are flat (objects refer to each other by UID, not by nesting), so
// the property list itself is never deep; no string in an archive holds a NUL.
const BinaryPlistLimits kArchivePlistLimits{64, false};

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

// The text of a string node, read in place.
QString plistString(plist_t node)
{
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    return value ? QString::fromUtf8(value) : QString();
}

// The bytes of a data node, read in place.
QByteArray plistData(plist_t node)
{
    uint64_t length = 0;
    const char* value = plist_get_data_ptr(node, &length);
    return value ? QByteArray(value, qsizetype(length)) : QByteArray("");
}

// The NUL-terminated UTF-8 form of a text for libplist. Keys and most values
// are short ASCII and are converted on the stack; anything else goes through
// QString::toUtf8.
class Utf8 {
public:
    explicit Utf8(const QString& text)
    {
        const qsizetype length = text.size();
        if (length < qsizetype(sizeof(m_small))) {
            const QChar* in = text.constData();
            qsizetype i = 0;
            for (; i < length && in[i].unicode() < 0x80; ++i)
                m_small[i] = char(in[i].unicode());
            if (i == length) {
                m_small[i] = '\0';
                m_data = m_small;
                return;
            }
        }
        m_large = text.toUtf8();
        m_data = m_large.constData();
    }
    Utf8(const Utf8&) = delete;
    Utf8& operator=(const Utf8&) = delete;

    const char* data() const { return m_data; }

private:
    char m_small[128];
    QByteArray m_large;
    const char* m_data = nullptr;
};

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

// Calls `visit` with the elements of an array node in order until it
// returns false; false when it stopped early.
template <class Visit>
bool forEachArrayItem(plist_t array, Visit visit)
{
    plist_array_iter iter = nullptr;
    plist_array_new_iter(array, &iter);
    if (!iter)
        return true;
    bool complete = true;
    for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(array, iter, &item);
        if (!item)
            break;
        if (!visit(item)) {
            complete = false;
            break;
        }
    }
    free(iter);
    return complete;
}

// The elements of an array node in order. plist_array_get_item walks the
// list from the start on every call, so lookups go through this vector.
std::vector<plist_t> arrayItems(plist_t array)
{
    std::vector<plist_t> items;
    items.reserve(plist_array_get_size(array));
    forEachArrayItem(array, [&](plist_t item) {
        items.push_back(item);
        return true;
    });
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
    // A field of the object being encoded. Fields hold scalars (a reference
    // or a number); they are gathered while the object encodes itself and
    // written into its dictionary once it is complete.
    struct Field {
        QString key;
        plist_type type = PLIST_UID;
        uint64_t bits = 0; // a UID, integer or boolean; the bits of a real
    };

    // The dictionary layout of objects of one class: "$class" followed by
    // `keys` in order, with `dict` built once through plist_dict_set_item.
    // An object with that layout is written as a copy of `dict` with its own
    // values put in, which spares the scan for an existing key that
    // plist_dict_set_item makes on every insertion.
    struct Shape {
        std::vector<QString> keys;
        plist_t dict = nullptr;
    };

    // The layouts met for one class, and the one its last object had.
    struct ClassShapes {
        std::vector<const Shape*> shapes;
        const Shape* last = nullptr;
    };

    // The object being encoded.
    struct PendingObject {
        std::vector<Field> fields;     // in the order their keys were first written
        const Shape* expected = nullptr; // the layout the fields are compared with
        bool onShape = true;           // every field so far matches `expected` in order

        void set(const QString& key, plist_type type, uint64_t bits)
        {
            const size_t at = fields.size();
            if (onShape && expected && at < expected->keys.size() && expected->keys[at] == key) {
                // The layout's keys are distinct, so this key is new.
                fields.push_back({key, type, bits});
                return;
            }
            onShape = false;
            // Keys are the same when libplist would take them as the same
            // key: a key written again keeps its place and takes the new value.
            const Utf8 utf8(key);
            for (Field& field : fields) {
                if (std::strcmp(Utf8(field.key).data(), utf8.data()) == 0) {
                    field.type = type;
                    field.bits = bits;
                    return;
                }
            }
            fields.push_back({key, type, bits});
        }
    };

    // Layouts are kept for this many different key lists of one class;
    // objects with further layouts are built field by field.
    static constexpr size_t kMaxShapesPerClass = 8;

    std::vector<plist_t> objects;            // $objects; index 0 is "$null"
    QHash<QString, quint64> strings;         // uniqued strings
    QHash<QStringList, quint64> classes;     // class entries by their chain
    QStringList lastClassChain;              // the chain last looked up, and its entry
    quint64 lastClassUid = 0;
    QHash<const Coding*, quint64> encoded;   // objects already written
    std::deque<Shape> shapeStore;            // every layout, at a fixed address
    QHash<quint64, ClassShapes> shapes;      // object layouts by class entry
    // Class entries of the collections and dates, once written.
    quint64 arrayClass = 0;
    quint64 dictionaryClass = 0;
    quint64 dateClass = 0;
    std::vector<CodingPtr> pinned;           // keeps encoded objects' addresses unique
    PendingObject* current = nullptr;        // the object being encoded

    ~Private()
    {
        for (plist_t node : objects)
            if (node)
                plist_free(node);
        for (const Shape& shape : shapeStore)
            plist_free(shape.dict);
    }

    quint64 add(plist_t node)
    {
        objects.push_back(node);
        return objects.size() - 1;
    }

    quint64 stringUid(const QString& value)
    {
        // One lookup whether the string is new or not: a new entry reads 0,
        // which is never a string's UID ($null holds it).
        quint64& uid = strings[value];
        if (!uid)
            uid = add(plist_new_string(Utf8(value).data()));
        return uid;
    }

    quint64 classUid(const QStringList& chain)
    {
        // Objects of one class mostly come one after another.
        if (lastClassUid && chain == lastClassChain)
            return lastClassUid;
        auto it = classes.constFind(chain);
        if (it != classes.constEnd()) {
            lastClassChain = chain;
            lastClassUid = *it;
            return *it;
        }
        plist_t entry = plist_new_dict();
        plist_t list = plist_new_array();
        for (const QString& name : chain)
            plist_array_append_item(list, plist_new_string(Utf8(name).data()));
        plist_dict_set_item(entry, "$classes", list);
        plist_dict_set_item(entry, "$classname", plist_new_string(Utf8(chain.value(0)).data()));
        const quint64 uid = add(entry);
        classes.insert(chain, uid);
        return uid;
    }

    // The class entry of a built-in class, written on first use.
    quint64 builtInClassUid(quint64& cached, const char* name)
    {
        if (!cached)
            cached = classUid({QString::fromLatin1(name), QStringLiteral("NSObject")});
        return cached;
    }

    // An object: {"$class": ..., fields}; filled by the caller.
    static plist_t newObjectDict(quint64 classUid)
    {
        plist_t dict = plist_new_dict();
        plist_dict_set_item(dict, "$class", plist_new_uid(classUid));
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
        const quint64 classEntry = classUid(chain);
        PendingObject pending;
        pending.expected = shapes[classEntry].last;
        if (pending.expected)
            pending.fields.reserve(pending.expected->keys.size());
        PendingObject* saved = current;
        current = &pending;
        object->encodeWithCoder(archiver);
        current = saved;
        objects[uid] = objectDict(classEntry, pending);
        return uid;
    }

    static plist_t fieldNode(const Field& field)
    {
        switch (field.type) {
        case PLIST_BOOLEAN:
            return plist_new_bool(field.bits != 0);
        case PLIST_UINT:
            return plist_new_uint(field.bits);
        case PLIST_REAL:
            return plist_new_real(std::bit_cast<double>(field.bits));
        default:
            return plist_new_uid(field.bits);
        }
    }

    static void setFieldNode(plist_t node, const Field& field)
    {
        switch (field.type) {
        case PLIST_BOOLEAN:
            // A boolean sets only the first byte of the value; the rest of
            // a value the layout's node held before would stay, and
            // plist_to_bin would then take equal booleans for different
            // objects. Clearing the whole value first leaves the node as
            // plist_new_bool makes it.
            plist_set_uint_val(node, field.bits != 0);
            plist_set_bool_val(node, field.bits != 0);
            break;
        case PLIST_UINT:
            plist_set_uint_val(node, field.bits);
            break;
        case PLIST_REAL:
            plist_set_real_val(node, std::bit_cast<double>(field.bits));
            break;
        default:
            plist_set_uid_val(node, field.bits);
            break;
        }
    }

    static plist_t buildObjectDict(quint64 classEntry, const std::vector<Field>& fields)
    {
        plist_t dict = newObjectDict(classEntry);
        for (const Field& field : fields)
            plist_dict_set_item(dict, Utf8(field.key).data(), fieldNode(field));
        return dict;
    }

    // The dictionary of a complete object: a copy of its class's layout with
    // the object's values, or built field by field past the layouts kept.
    plist_t objectDict(quint64 classEntry, const PendingObject& pending)
    {
        ClassShapes& entry = shapes[classEntry];
        const Shape* shape = nullptr;
        const size_t count = pending.fields.size();
        if (pending.onShape && pending.expected && pending.expected->keys.size() == count) {
            shape = pending.expected;
        } else {
            for (const Shape* candidate : entry.shapes) {
                if (candidate->keys.size() == count
                    && std::equal(candidate->keys.begin(), candidate->keys.end(), pending.fields.begin(),
                                  [](const QString& key, const Field& field) { return key == field.key; })) {
                    shape = candidate;
                    break;
                }
            }
        }
        if (!shape) {
            if (entry.shapes.size() >= kMaxShapesPerClass)
                return buildObjectDict(classEntry, pending.fields);
            Shape& made = shapeStore.emplace_back();
            made.keys.reserve(count);
            for (const Field& field : pending.fields)
                made.keys.push_back(field.key);
            made.dict = buildObjectDict(classEntry, pending.fields);
            shape = &made;
            entry.shapes.push_back(shape);
        }
        entry.last = shape;

        plist_t dict = plist_copy(shape->dict);
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(dict, &iter);
        plist_t node = nullptr;
        plist_dict_next_item(dict, iter, nullptr, &node); // "$class", the same for the whole class
        for (const Field& field : pending.fields) {
            plist_dict_next_item(dict, iter, nullptr, &node);
            setFieldNode(node, field);
        }
        free(iter);
        return dict;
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
            plist_t dict = newObjectDict(builtInClassUid(dateClass, "NSDate"));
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
            plist_t dict = newObjectDict(builtInClassUid(arrayClass, "NSArray"));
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
            plist_t dict = newObjectDict(builtInClassUid(dictionaryClass, "NSDictionary"));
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

    // Puts a scalar under `key` in the object being encoded.
    void setField(const QString& key, plist_type type, uint64_t bits)
    {
        if (!current) {
            qWarning() << "[KeyedArchiver] field" << key << "encoded outside of an object";
            return;
        }
        current->set(key, type, bits);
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
        // The tables go before the tree: the tree's many small blocks are
        // then the last ones freed, ready for the next tree (an archive is
        // often read back soon after it is written), and no large block
        // freed after them makes the allocator merge them first.
        std::vector<plist_t>().swap(objects);
        strings = {};
        classes = {};
        encoded = {};
        pinned = {};
        plist_free(root.node);
        root.node = nullptr;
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
        d->setField(key, PLIST_UID, *uid);
}

void KeyedArchiver::encodeObject(const CodingPtr& value, const QString& key)
{
    if (value)
        d->setField(key, PLIST_UID, d->encodeCoding(value, *this));
}

void KeyedArchiver::encodeString(const QString& value, const QString& key)
{
    if (!value.isNull())
        d->setField(key, PLIST_UID, d->stringUid(value));
}

void KeyedArchiver::encodeBool(bool value, const QString& key)
{
    d->setField(key, PLIST_BOOLEAN, value ? 1 : 0);
}

void KeyedArchiver::encodeInt32(qint32 value, const QString& key)
{
    encodeInt64(value, key);
}

void KeyedArchiver::encodeInt64(qint64 value, const QString& key)
{
    // Binary property lists store 8-byte integers signed, so the two's
    // complement of a negative value reads back negative.
    d->setField(key, PLIST_UINT, static_cast<uint64_t>(value));
}

void KeyedArchiver::encodeDouble(double value, const QString& key)
{
    d->setField(key, PLIST_REAL, std::bit_cast<uint64_t>(value));
}

// ===========================================================================
// KeyedUnarchiver

struct KeyedUnarchiver::Private {
    // Key and value nodes of a dictionary's entries.
    using FieldItems = std::vector<std::pair<plist_t, plist_t>>;

    // The fields of the object being built, listed on first use at the end
    // of a list shared by the objects being built (an object nested in
    // another is built and done while the outer one waits). Keys are looked
    // up from where the last one was found: fields are mostly read in the
    // order they were written, so a lookup is usually one comparison.
    struct Fields {
        plist_t dict = nullptr;
        FieldItems& items;
        size_t begin = 0;
        size_t end = 0;
        size_t next = 0;
        bool indexed = false;

        Fields(plist_t d, FieldItems& shared) : dict(d), items(shared) {}
        ~Fields()
        {
            if (indexed)
                items.resize(begin);
        }
        Fields(const Fields&) = delete;
        Fields& operator=(const Fields&) = delete;

        plist_t find(const char* key)
        {
            if (!indexed)
                index();
            const size_t n = end - begin;
            for (size_t i = 0; i < n; ++i) {
                size_t at = next + i;
                if (at >= n)
                    at -= n;
                const std::pair<plist_t, plist_t>& item = items[begin + at];
                if (plist_key_val_compare(item.first, key) == 0) {
                    next = at + 1;
                    return item.second;
                }
            }
            return nullptr;
        }

        void index()
        {
            indexed = true;
            begin = items.size();
            end = begin;
            plist_dict_iter iter = nullptr;
            plist_dict_new_iter(dict, &iter);
            if (!iter)
                return;
            for (;;) {
                plist_t value = nullptr;
                plist_dict_next_item(dict, iter, nullptr, &value);
                if (!value)
                    break;
                items.emplace_back(plist_dict_item_get_key(value), value);
            }
            free(iter);
            end = items.size();
        }
    };

    // A class entry of the archive as resolved once per archive.
    struct ClassInfo {
        QString name;
        BuiltIn kind = BuiltIn::None;
        std::optional<RegisteredClass> registered;
    };

    std::vector<plist_t> objects; // $objects
    quint64 count = 0;
    bool secure = false;
    QStringList allowed;

    // 0 not decoded, 1 being decoded, 2 decoded, 3 could not be decoded
    std::vector<char> state;
    std::vector<QVariant> decoded;        // finished values by UID
    QHash<quint64, ClassInfo> classInfos; // class entries by UID
    int depth = 0;
    Fields* current = nullptr;            // the object being built
    FieldItems fieldItems;                // entries of the objects being built
    int dropped = 0;                      // collection elements left out
    // The first reason the object being decoded was refused. A failure stops
    // the decoding of every object up to the nearest collection element,
    // which is then dropped; a fatal failure refuses the whole archive.
    QString failure;
    bool fatal = false;

    bool failed() const { return !failure.isNull(); }

    void fail(const QString& why)
    {
        if (failure.isNull())
            failure = why;
    }

    void failWholeArchive(const QString& why)
    {
        fail(why);
        fatal = true;
    }

    plist_t objectAt(quint64 uid) const { return objects[size_t(uid)]; }

    bool allows(const QString& archivedName, const QString& name) const
    {
        return !secure || allowed.contains(name) || allowed.contains(archivedName);
    }

    const ClassInfo* classOf(plist_t object)
    {
        const std::optional<quint64> uid = plistUid(plist_dict_get_item(object, "$class"));
        if (!uid) {
            fail(QStringLiteral("object without a class"));
            return nullptr;
        }
        auto it = classInfos.constFind(*uid);
        if (it != classInfos.constEnd())
            return &*it;
        if (*uid >= count) {
            fail(QStringLiteral("class reference out of range"));
            return nullptr;
        }
        plist_t entry = objectAt(*uid);
        if (plist_get_node_type(entry) != PLIST_DICT) {
            fail(QStringLiteral("class entry is not a dictionary"));
            return nullptr;
        }
        plist_t name = plist_dict_get_item(entry, "$classname");
        if (!name || plist_get_node_type(name) != PLIST_STRING) {
            fail(QStringLiteral("class entry without a name"));
            return nullptr;
        }
        ClassInfo info;
        info.name = plistString(name);
        if (info.name.isEmpty()) {
            fail(QStringLiteral("class entry without a name"));
            return nullptr;
        }
        info.kind = builtInClass(info.name);
        if (info.kind == BuiltIn::None)
            info.registered = lookupClass(info.name);
        return &*classInfos.insert(*uid, std::move(info));
    }

    // The value of object `uid`, kept for the whole decoding; a null
    // QVariant for nil and on failure.
    const QVariant& decodeUid(quint64 uid, KeyedUnarchiver& coder)
    {
        if (failed())
            return kNil;
        if (uid >= count) {
            fail(QStringLiteral("object reference %1 out of range").arg(uid));
            return kNil;
        }
        if (uid == 0)
            return kNil;
        if (state[uid] == 2)
            return decoded[size_t(uid)];
        if (state[uid] == 3) {
            fail(QStringLiteral("object %1 could not be decoded").arg(uid));
            return kNil;
        }
        // A cycle costs the objects on it up to the nearest collection
        // element, which is left out; excessive nesting refuses the archive.
        if (state[uid] == 1) {
            fail(QStringLiteral("reference cycle at object %1").arg(uid));
            return kNil;
        }
        if (depth >= kMaxObjectDepth) {
            failWholeArchive(QStringLiteral("objects nested too deeply"));
            return kNil;
        }
        state[uid] = 1;
        ++depth;
        QVariant value = decodeNode(objectAt(uid), coder);
        --depth;
        if (failed()) {
            state[uid] = 3;
            return kNil;
        }
        state[uid] = 2;
        decoded[size_t(uid)] = std::move(value);
        return decoded[size_t(uid)];
    }

    // The UIDs of a collection's references (NS.objects / NS.keys), in order.
    std::optional<std::vector<quint64>> refUids(plist_t refs)
    {
        if (!refs || plist_get_node_type(refs) != PLIST_ARRAY) {
            fail(QStringLiteral("collection without its references"));
            return std::nullopt;
        }
        std::vector<quint64> uids;
        uids.reserve(plist_array_get_size(refs));
        const bool allReferences = forEachArrayItem(refs, [&](plist_t item) {
            const std::optional<quint64> uid = plistUid(item);
            if (uid)
                uids.push_back(*uid);
            return uid.has_value();
        });
        if (!allReferences) {
            fail(QStringLiteral("collection element is not a reference"));
            return std::nullopt;
        }
        return uids;
    }

    // One element of a collection. An element that does not decode is left
    // out (nullopt, with a log line) and the collection goes on; after a
    // fatal failure failed() stays true.
    std::optional<QVariant> decodeElement(quint64 uid, KeyedUnarchiver& coder)
    {
        QVariant value = decodeUid(uid, coder);
        if (!failed())
            return value;
        if (!fatal) {
            qWarning().noquote() << "[KeyedUnarchiver] dropped a collection element:" << failure;
            failure = QString();
            ++dropped;
        }
        return std::nullopt;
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
        const ClassInfo* info = classOf(node);
        if (!info || failed())
            return {};
        const QString& archivedName = info->name;
        switch (info->kind) {
        case BuiltIn::Array: {
            if (!allows(archivedName, QStringLiteral("NSArray"))) {
                failWholeArchive(QStringLiteral("class %1 not allowed").arg(archivedName));
                return {};
            }
            const std::optional<std::vector<quint64>> uids = refUids(plist_dict_get_item(node, "NS.objects"));
            if (!uids)
                return {};
            QVariantList list;
            list.reserve(qsizetype(uids->size()));
            for (quint64 uid : *uids) {
                std::optional<QVariant> element = decodeElement(uid, coder);
                if (failed())
                    return {};
                if (element)
                    list.append(std::move(*element));
            }
            return list;
        }
        case BuiltIn::Dictionary: {
            if (!allows(archivedName, QStringLiteral("NSDictionary"))) {
                failWholeArchive(QStringLiteral("class %1 not allowed").arg(archivedName));
                return {};
            }
            const std::optional<std::vector<quint64>> keys = refUids(plist_dict_get_item(node, "NS.keys"));
            if (!keys)
                return {};
            const std::optional<std::vector<quint64>> values = refUids(plist_dict_get_item(node, "NS.objects"));
            if (!values)
                return {};
            if (keys->size() != values->size()) {
                fail(QStringLiteral("dictionary keys and values differ in number"));
                return {};
            }
            // A pair whose key or value does not decode is left out.
            QVariantMap map;
            for (size_t i = 0; i < keys->size(); ++i) {
                const std::optional<QVariant> key = decodeElement(keys->at(i), coder);
                if (failed())
                    return {};
                if (!key)
                    continue;
                if (key->metaType().id() != QMetaType::QString) {
                    fail(QStringLiteral("dictionary key is not a string"));
                    return {};
                }
                std::optional<QVariant> value = decodeElement(values->at(i), coder);
                if (failed())
                    return {};
                if (value)
                    map.insert(key->toString(), std::move(*value));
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

        const std::optional<RegisteredClass>& registered = info->registered;
        // A class outside the allowed list refuses the whole archive, whether
        // it is known here or not.
        if (!allows(archivedName, registered ? registered->name : archivedName)) {
            failWholeArchive(QStringLiteral("class %1 not allowed").arg(archivedName));
            return {};
        }
        if (!registered) {
            fail(QStringLiteral("unknown class %1").arg(archivedName));
            return {};
        }
        Fields fields(node, fieldItems);
        Fields* saved = current;
        current = &fields;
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
    // The stored value under `key` in the current object, as it is.
    plist_t field(const QString& key) { return current ? current->find(Utf8(key).data()) : nullptr; }

    // The object referred to under `key` in the current object.
    const QVariant& objectForKey(const QString& key, KeyedUnarchiver& coder)
    {
        if (!current || failed())
            return kNil;
        const std::optional<quint64> uid = plistUid(field(key));
        if (!uid)
            return kNil;
        return decodeUid(*uid, coder);
    }

    plist_t scalarNode(const QString& key)
    {
        if (!current || failed())
            return nullptr;
        plist_t node = field(key);
        if (const std::optional<quint64> uid = plistUid(node)) {
            if (*uid == 0 || *uid >= count)
                return nullptr;
            node = objectAt(*uid);
        }
        return node;
    }

    static QVariant run(const QByteArray& data, const QStringList* allowed, bool* complete)
    {
        if (complete)
            *complete = false;
        QString why;
        if (data.isEmpty()) {
            qWarning() << "[KeyedUnarchiver] no data";
            return {};
        }
        if (!checkBinaryPlist(data, kArchivePlistLimits, &why)) {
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
        d->decoded.resize(d->count);
        d->secure = allowed != nullptr;
        if (allowed)
            d->allowed = *allowed;
        QVariant result = d->decodeUid(*rootUid, coder);
        if (d->failed()) {
            qWarning().noquote() << "[KeyedUnarchiver] cannot decode archive:" << d->failure;
            return {};
        }
        if (complete)
            *complete = d->dropped == 0;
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

QVariant KeyedUnarchiver::unarchiveObjectWithData(const QByteArray& data, bool* complete)
{
    return Private::run(data, nullptr, complete);
}

QVariant KeyedUnarchiver::unarchivedObjectOfClasses(const QStringList& allowed, const QByteArray& data, bool* complete)
{
    return Private::run(data, &allowed, complete);
}

bool KeyedUnarchiver::containsValueForKey(const QString& key) const
{
    return d->field(key) != nullptr;
}

QVariant KeyedUnarchiver::decodeObject(const QString& key)
{
    return d->objectForKey(key, *this);
}

QString KeyedUnarchiver::decodeString(const QString& key)
{
    const QVariant& value = d->objectForKey(key, *this);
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
