#include "platform/foundation/KeyedArchiver.h"

#include "platform/foundation/BinaryPlistCheck.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QStringDecoder>

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>
#include <unordered_map>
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

// UTF-8 text as a string, a leading U+FEFF included: QString::fromUtf8 takes
// it for a byte order mark and drops it, which would change a stored title
// that starts with one, and leave a string of it alone empty.
QString textOfUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decoder.decode(bytes);
}

// The text of a string node, read in place.
QString plistString(plist_t node)
{
    uint64_t length = 0;
    const char* value = plist_get_string_ptr(node, &length);
    return value ? textOfUtf8(QByteArrayView(value, qsizetype(std::strlen(value)))) : QString();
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
    // A field of the object being encoded: a scalar (a reference or a
    // number), written into the object's dictionary once it is complete.
    struct Field {
        QString key;
        plist_type type = PLIST_UID;
        uint64_t bits = 0; // a UID, integer or boolean; the bits of a real
    };

    // The object being encoded.
    struct PendingObject {
        std::vector<Field> fields;                      // in the order their keys were first written
        const std::vector<QString>* expected = nullptr; // the keys the last object of the class had
        bool onLayout = true;                           // every field so far matches `expected` in order

        void set(const QString& key, plist_type type, uint64_t bits)
        {
            const size_t at = fields.size();
            if (onLayout && expected && at < expected->size() && (*expected)[at] == key) {
                // Those keys are distinct, so this key is new.
                fields.push_back({key, type, bits});
                return;
            }
            onLayout = false;
            // Keys are the same when they are the same C string in the
            // property list: a key written again keeps its place and takes
            // the new value.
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

    // An entry of $objects.
    struct Entry {
        enum class Kind : quint8 { Null, String, Int, Bool, Real, Data, Object, ClassEntry, Array, Dictionary, Date };
        Kind kind = Kind::Null;
        quint64 bits = 0;            // Int, Bool, Real and Date (the bits of its time)
        quint64 classUid = 0;        // Object, Array, Dictionary, Date
        QString text;                // String
        QByteArray data;             // Data
        QStringList names;           // ClassEntry: the chain, most derived first
        std::vector<Field> fields;   // Object
        std::vector<quint64> refs;   // Array: its elements; Dictionary: its keys
        std::vector<quint64> values; // Dictionary
    };

    std::deque<Entry> objects;               // $objects; index 0 is "$null"
    QHash<QString, quint64> strings;         // uniqued strings
    QHash<QStringList, quint64> classes;     // class entries by their chain
    QStringList lastClassChain;              // the chain last looked up, and its entry
    quint64 lastClassUid = 0;
    QHash<const Coding*, quint64> encoded;   // objects already written
    // Key lists met for each class (at most kMaxLayoutsPerClass), and the
    // one its last object had. A list never changes once stored: an object
    // encoded inside another of its class leaves the outer one's list alone.
    struct ClassLayouts {
        std::vector<const std::vector<QString>*> layouts;
        const std::vector<QString>* last = nullptr;
    };
    static constexpr size_t kMaxLayoutsPerClass = 8;
    std::deque<std::vector<QString>> layoutStore;
    std::unordered_map<quint64, ClassLayouts> layouts;
    // Class entries of the collections and dates, once written.
    quint64 arrayClass = 0;
    quint64 dictionaryClass = 0;
    quint64 dateClass = 0;
    std::vector<CodingPtr> pinned;           // keeps encoded objects' addresses unique
    PendingObject* current = nullptr;        // the object being encoded

    Entry& add(Entry::Kind kind, quint64& uid)
    {
        uid = objects.size();
        Entry& entry = objects.emplace_back();
        entry.kind = kind;
        return entry;
    }

    quint64 addScalar(Entry::Kind kind, quint64 bits)
    {
        quint64 uid = 0;
        add(kind, uid).bits = bits;
        return uid;
    }

    quint64 stringUid(const QString& value)
    {
        // One lookup whether the string is new or not: a new entry reads 0,
        // which is never a string's UID ($null holds it).
        quint64& uid = strings[value];
        if (!uid) {
            quint64 made = 0;
            add(Entry::Kind::String, made).text = value;
            uid = made;
        }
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
        quint64 uid = 0;
        add(Entry::Kind::ClassEntry, uid).names = chain;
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
        quint64 uid = 0;
        add(Entry::Kind::Object, uid);
        encoded.insert(object.get(), uid);
        pinned.push_back(object);
        const quint64 classEntry = classUid(chain);
        PendingObject pending;
        pending.expected = layouts[classEntry].last;
        if (pending.expected)
            pending.fields.reserve(pending.expected->size());
        PendingObject* saved = current;
        current = &pending;
        object->encodeWithCoder(archiver);
        current = saved;
        rememberLayout(classEntry, pending);
        Entry& entry = objects[uid];
        entry.classUid = classEntry;
        entry.fields = std::move(pending.fields);
        return uid;
    }

    // The next object of the class is compared with this one's keys.
    void rememberLayout(quint64 classEntry, const PendingObject& pending)
    {
        const size_t count = pending.fields.size();
        if (pending.onLayout && pending.expected && pending.expected->size() == count)
            return;
        ClassLayouts& entry = layouts[classEntry];
        for (const std::vector<QString>* candidate : entry.layouts) {
            if (candidate->size() == count
                && std::equal(candidate->begin(), candidate->end(), pending.fields.begin(),
                              [](const QString& key, const Field& field) { return key == field.key; })) {
                entry.last = candidate;
                return;
            }
        }
        if (entry.layouts.size() >= kMaxLayoutsPerClass)
            return;
        std::vector<QString>& made = layoutStore.emplace_back();
        made.reserve(count);
        for (const Field& field : pending.fields)
            made.push_back(field.key);
        entry.layouts.push_back(&made);
        entry.last = &made;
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
            return addScalar(Entry::Kind::Bool, value.toBool() ? 1 : 0);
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
            return addScalar(Entry::Kind::Int, static_cast<uint64_t>(value.toLongLong()));
        case QMetaType::Double:
        case QMetaType::Float:
            return addScalar(Entry::Kind::Real, std::bit_cast<uint64_t>(value.toDouble()));
        case QMetaType::QString:
            return stringUid(value.toString());
        case QMetaType::QByteArray: {
            quint64 uid = 0;
            add(Entry::Kind::Data, uid).data = value.toByteArray();
            return uid;
        }
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return 0;
            const double seconds = double(date.toMSecsSinceEpoch()) / 1000.0 - double(kReferenceDateOffset);
            const quint64 classEntry = builtInClassUid(dateClass, "NSDate");
            quint64 uid = 0;
            Entry& entry = add(Entry::Kind::Date, uid);
            entry.classUid = classEntry;
            entry.bits = std::bit_cast<uint64_t>(seconds);
            return uid;
        }
        case QMetaType::QStringList:
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            std::vector<quint64> uids;
            uids.reserve(list.size());
            for (const QVariant& item : list)
                uids.push_back(encodeValue(item, archiver).value_or(0));
            const quint64 classEntry = builtInClassUid(arrayClass, "NSArray");
            quint64 uid = 0;
            Entry& entry = add(Entry::Kind::Array, uid);
            entry.classUid = classEntry;
            entry.refs = std::move(uids);
            return uid;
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
            const quint64 classEntry = builtInClassUid(dictionaryClass, "NSDictionary");
            quint64 uid = 0;
            Entry& entry = add(Entry::Kind::Dictionary, uid);
            entry.classUid = classEntry;
            entry.refs = std::move(keys);
            entry.values = std::move(values);
            return uid;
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

    QByteArray finish(quint64 rootUid);
};

namespace {

// Writes an archive as a binary property list, byte for byte as libplist's
// plist_to_bin writes the tree of the same archive: objects numbered in the
// order a depth-first walk of that tree meets them, a string, key or number
// equal to one met before stored once (strings compare as the C strings
// libplist holds, cut at a NUL), collections and data always stored anew,
// numbers, lengths, references and offsets in the widths it picks.
class BinaryArchiveWriter {
public:
    using Entry = KeyedArchiver::Private::Entry;
    using Field = KeyedArchiver::Private::Field;

    QByteArray write(const std::deque<Entry>& objects, quint64 rootUid)
    {
        // Every node is numbered as it is met: a key before its value.
        const quint64 root = newContainer(PLIST_DICT, 4);
        const quint64 keyVersion = key("$version");
        dictItem(root, 0, keyVersion, scalar(PLIST_UINT, kArchiveVersion));
        const quint64 keyArchiver = key("$archiver");
        dictItem(root, 1, keyArchiver, string(QString::fromLatin1(kArchiverName)));
        const quint64 keyTop = key("$top");
        const quint64 top = newContainer(PLIST_DICT, 1);
        const quint64 keyRoot = key("root");
        dictItem(top, 0, keyRoot, scalar(PLIST_UID, rootUid));
        dictItem(root, 2, keyTop, top);
        const quint64 keyObjects = key("$objects");
        const quint64 list = newContainer(PLIST_ARRAY, objects.size());
        for (size_t i = 0; i < objects.size(); ++i)
            m_refs[m_nodes[list].refs + i] = entry(objects[i]);
        dictItem(root, 3, keyObjects, list);
        return bytes();
    }

private:
    // An object of the property list. Strings and keys hold their UTF-8
    // text; containers the place of their references in m_refs (a
    // dictionary's keys first, then its values).
    struct Node {
        plist_type type;
        quint64 bits = 0;
        QByteArray text;
        size_t refs = 0;
        size_t count = 0; // elements, or a dictionary's pairs
    };

    static int neededBytes(quint64 value)
    {
        return value < (1ull << 8) ? 1 : value < (1ull << 16) ? 2 : value < (1ull << 24) ? 3 : value < (1ull << 32) ? 4 : 8;
    }

    quint64 newNode(Node node)
    {
        m_nodes.push_back(std::move(node));
        return m_nodes.size() - 1;
    }

    quint64 newContainer(plist_type type, size_t count)
    {
        Node node{type, 0, {}};
        node.refs = m_refs.size();
        node.count = count;
        m_refs.resize(m_refs.size() + (type == PLIST_DICT ? 2 * count : count));
        return newNode(std::move(node));
    }

    void dictItem(quint64 dict, size_t i, quint64 keyNode, quint64 valueNode)
    {
        const Node& node = m_nodes[dict];
        m_refs[node.refs + i] = keyNode;
        m_refs[node.refs + node.count + i] = valueNode;
    }

    quint64 scalar(plist_type type, quint64 bits)
    {
        quint64& slot = m_scalarIndex[{int(type), bits}];
        if (!slot)
            slot = newNode({type, bits, {}}) + 1;
        return slot - 1;
    }

    // The C string libplist keeps for `text`: UTF-8, cut at a NUL.
    static QByteArray cString(const QString& text)
    {
        QByteArray utf8 = text.toUtf8();
        const qsizetype nul = utf8.indexOf('\0');
        if (nul >= 0)
            utf8.truncate(nul);
        return utf8;
    }

    quint64 textNode(plist_type type, QHash<QString, quint64>& byText, QHash<QByteArray, quint64>& byBytes,
                     const QString& text)
    {
        auto it = byText.constFind(text);
        if (it != byText.constEnd())
            return *it;
        QByteArray bytes = cString(text);
        quint64& slot = byBytes[bytes];
        if (!slot)
            slot = newNode({type, 0, std::move(bytes)}) + 1;
        byText.insert(text, slot - 1);
        return slot - 1;
    }

    quint64 string(const QString& text) { return textNode(PLIST_STRING, m_stringsByText, m_strings, text); }
    quint64 key(const QString& text) { return textNode(PLIST_KEY, m_keysByText, m_keys, text); }
    quint64 key(const char* text) { return key(QString::fromLatin1(text)); }

    quint64 fieldValue(const Field& field) { return scalar(field.type, field.bits); }

    quint64 entry(const Entry& e)
    {
        switch (e.kind) {
        case Entry::Kind::Null:
            return string(QStringLiteral("$null"));
        case Entry::Kind::String:
            return string(e.text);
        case Entry::Kind::Int:
            return scalar(PLIST_UINT, e.bits);
        case Entry::Kind::Bool:
            return scalar(PLIST_BOOLEAN, e.bits);
        case Entry::Kind::Real:
            return scalar(PLIST_REAL, e.bits);
        case Entry::Kind::Data:
            return newNode({PLIST_DATA, 0, e.data});
        case Entry::Kind::Object:
            return object(e);
        case Entry::Kind::ClassEntry: {
            const quint64 dict = newContainer(PLIST_DICT, 2);
            const quint64 keyClasses = key("$classes");
            const quint64 chain = newContainer(PLIST_ARRAY, size_t(e.names.size()));
            for (qsizetype i = 0; i < e.names.size(); ++i)
                m_refs[m_nodes[chain].refs + size_t(i)] = string(e.names[i]);
            dictItem(dict, 0, keyClasses, chain);
            const quint64 keyName = key("$classname");
            dictItem(dict, 1, keyName, string(e.names.value(0)));
            return dict;
        }
        case Entry::Kind::Array: {
            const quint64 dict = classedDict(e.classUid, 2);
            const quint64 keyObjects = key("NS.objects");
            dictItem(dict, 1, keyObjects, uidArray(e.refs));
            return dict;
        }
        case Entry::Kind::Dictionary: {
            const quint64 dict = classedDict(e.classUid, 3);
            const quint64 keyKeys = key("NS.keys");
            dictItem(dict, 1, keyKeys, uidArray(e.refs));
            const quint64 keyObjects = key("NS.objects");
            dictItem(dict, 2, keyObjects, uidArray(e.values));
            return dict;
        }
        case Entry::Kind::Date: {
            const quint64 dict = classedDict(e.classUid, 2);
            const quint64 keyTime = key("NS.time");
            dictItem(dict, 1, keyTime, scalar(PLIST_REAL, e.bits));
            return dict;
        }
        }
        return string(QStringLiteral("$null"));
    }

    // A dictionary of `count` pairs whose first is "$class".
    quint64 classedDict(quint64 classUid, size_t count)
    {
        const quint64 dict = newContainer(PLIST_DICT, count);
        const quint64 classKey = key("$class");
        dictItem(dict, 0, classKey, scalar(PLIST_UID, classUid));
        return dict;
    }

    // Whether `text` is the key "$class" as libplist holds keys.
    static bool isClassKey(const QString& text)
    {
        QStringView view(text);
        const qsizetype nul = view.indexOf(QChar(0));
        return (nul < 0 ? view : view.left(nul)) == u"$class";
    }

    quint64 uidArray(const std::vector<quint64>& uids)
    {
        const quint64 array = newContainer(PLIST_ARRAY, uids.size());
        for (size_t i = 0; i < uids.size(); ++i)
            m_refs[m_nodes[array].refs + i] = scalar(PLIST_UID, uids[i]);
        return array;
    }

    // An object of our own: "$class" first, then its fields in order; a
    // field under "$class" itself takes that key's place and value.
    quint64 object(const Entry& e)
    {
        size_t count = 1;
        const Field* classField = nullptr;
        for (const Field& field : e.fields) {
            if (isClassKey(field.key))
                classField = &field;
            else
                ++count;
        }
        const quint64 dict = newContainer(PLIST_DICT, count);
        const quint64 classKey = key("$class");
        dictItem(dict, 0, classKey, classField ? fieldValue(*classField) : scalar(PLIST_UID, e.classUid));
        size_t i = 1;
        for (const Field& field : e.fields) {
            if (&field == classField)
                continue;
            const quint64 k = key(field.key);
            dictItem(dict, i++, k, fieldValue(field));
        }
        return dict;
    }

    void appendNumber(quint64 value, int size)
    {
        for (int shift = (size - 1) * 8; shift >= 0; shift -= 8)
            m_out.append(char((value >> shift) & 0xff));
    }

    void appendInt(quint64 value)
    {
        int size = neededBytes(value);
        if (size == 3)
            size = 4;
        m_out.append(char(0x10 | (size == 8 ? 3 : size == 4 ? 2 : size == 2 ? 1 : 0)));
        appendNumber(value, size);
    }

    void appendMarker(quint8 mark, quint64 count)
    {
        m_out.append(char(mark | (count < 15 ? count : 0xf)));
        if (count >= 15)
            appendInt(count);
    }

    void writeNode(const Node& node, int refSize)
    {
        switch (node.type) {
        case PLIST_BOOLEAN:
            m_out.append(char(node.bits ? 0x09 : 0x08));
            break;
        case PLIST_UINT:
            appendInt(node.bits);
            break;
        case PLIST_REAL: {
            const double value = std::bit_cast<double>(node.bits);
            if (value == double(float(value))) {
                m_out.append(char(0x22));
                appendNumber(std::bit_cast<quint32>(float(value)), 4);
            } else {
                m_out.append(char(0x23));
                appendNumber(node.bits, 8);
            }
            break;
        }
        case PLIST_UID: {
            const quint64 value = quint32(node.bits);
            int size = neededBytes(value);
            if (size == 3)
                size = 4;
            m_out.append(char(0x80 | (size - 1)));
            appendNumber(value, size);
            break;
        }
        case PLIST_KEY:
        case PLIST_STRING: {
            const bool ascii = std::all_of(node.text.begin(), node.text.end(), [](char c) { return uchar(c) < 0x80; });
            if (ascii) {
                appendMarker(0x50, quint64(node.text.size()));
                m_out.append(node.text);
            } else {
                const QString text = textOfUtf8(node.text);
                appendMarker(0x60, quint64(text.size()));
                for (QChar c : text)
                    appendNumber(c.unicode(), 2);
            }
            break;
        }
        case PLIST_DATA:
            appendMarker(0x40, quint64(node.text.size()));
            m_out.append(node.text);
            break;
        case PLIST_ARRAY:
        case PLIST_DICT: {
            appendMarker(node.type == PLIST_ARRAY ? 0xA0 : 0xD0, node.count);
            const size_t refs = node.type == PLIST_DICT ? 2 * node.count : node.count;
            for (size_t i = 0; i < refs; ++i)
                appendNumber(m_refs[node.refs + i], refSize);
            break;
        }
        default:
            break;
        }
    }

    QByteArray bytes()
    {
        const quint64 count = m_nodes.size();
        const int refSize = neededBytes(count);
        m_out.reserve(qsizetype(8 + count * 12 + m_refs.size() * size_t(refSize) + 32));
        m_out.append("bplist00", 8);
        std::deque<quint64> offsets;
        for (const Node& node : m_nodes) {
            offsets.push_back(quint64(m_out.size()));
            writeNode(node, refSize);
        }
        const quint64 tableOffset = quint64(m_out.size());
        const int offsetSize = neededBytes(tableOffset);
        for (quint64 offset : offsets)
            appendNumber(offset, offsetSize);
        m_out.append(QByteArray(6, '\0'));
        m_out.append(char(offsetSize));
        m_out.append(char(refSize));
        appendNumber(count, 8);
        appendNumber(0, 8); // the root is the first object
        appendNumber(tableOffset, 8);
        return std::move(m_out);
    }

    std::deque<Node> m_nodes;
    std::deque<quint64> m_refs;
    QHash<std::pair<int, quint64>, quint64> m_scalarIndex; // node index + 1
    QHash<QString, quint64> m_stringsByText;
    QHash<QByteArray, quint64> m_strings; // node index + 1
    QHash<QString, quint64> m_keysByText;
    QHash<QByteArray, quint64> m_keys;    // node index + 1
    QByteArray m_out;
};

} // namespace

QByteArray KeyedArchiver::Private::finish(quint64 rootUid)
{
    return BinaryArchiveWriter().write(objects, rootUid);
}

KeyedArchiver::KeyedArchiver() : d(new Private)
{
    quint64 uid = 0;
    d->add(Private::Entry::Kind::String, uid).text = QStringLiteral("$null");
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
