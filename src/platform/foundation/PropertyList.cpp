/*
 * Converts property lists between their binary and XML forms and QVariant trees. fromData() picks
 * the form by the leading "bplist" and reads through libplist nodes or Qt's XML reader; toBinary()
 * goes through toNode(), toXml() through normalize() and writeXmlValue(). kindOf() decides for
 * both writers which QVariant types are accepted. Each conversion is all or nothing: one unusable
 * value inside spoils the whole result. The readers report that through a shared flag that starts
 * true and is only ever cleared, the writers' helpers through an invalid QVariant or a null node.
 */
#include "platform/foundation/PropertyList.h"

#include "platform/foundation/BinaryPlistCheck.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace foundation {

namespace {

// Milliseconds from 1970-01-01 to 2001-01-01, the reference date of
// property-list dates.
constexpr qint64 kReferenceDateMSecs = 978307200000LL;

// Nesting deeper than this is refused on reading and on writing; it keeps every
// recursive walk (ours and libplist's) far from the stack's end.
constexpr int kMaxDepth = 512;

// Binary lists are checked to the same nesting as above (the top object
// counting as one level); strings may hold a NUL, which reading cuts off.
constexpr BinaryPlistLimits kBinaryLimits{kMaxDepth + 1, true};

// Strings read or stored are never null, so that an empty string stays
// distinct from an absent one.
QString nonNull(QString s)
{
    if (s.isNull())
        s = QStringLiteral("");
    return s;
}

// A string as read: cut at a NUL, which neither form can write back (libplist
// itself cuts ASCII strings there), so that whatever is read can be written.
QString readString(QString s)
{
    const qsizetype nul = s.indexOf(QChar(0));
    if (nul >= 0)
        s.truncate(nul);
    return nonNull(s);
}

// The property-list kinds a QVariant can map to; None marks a value that has no place in a list
// and makes the tree around it fail.
enum class Kind { None, Bool, Integer, Real, String, Data, Date, Array, Dict };

// Goes by the stored type and tries no conversion, so a type not named here, such as QUrl, is None
// even though QVariant could turn it into a string.
Kind kindOf(const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        return Kind::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return Kind::Integer;
    case QMetaType::ULongLong:
        // Values above the signed range would read back negative elsewhere.
        return v.toULongLong() <= quint64(std::numeric_limits<qint64>::max()) ? Kind::Integer : Kind::None;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QString:
        // Neither binary (libplist) nor XML property lists carry a NUL.
        return v.toString().contains(QChar(0)) ? Kind::None : Kind::String;
    case QMetaType::QByteArray:
        return Kind::Data;
    case QMetaType::QDateTime:
        return v.toDateTime().isValid() ? Kind::Date : Kind::None;
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return Kind::Array;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        return Kind::Dict;
    default:
        return Kind::None;
    }
}

// Milliseconds relative to 2001-01-01 when the date fits libplist's 32-bit
// seconds (1933 to 2069).
bool dateOffset(const QDateTime& dt, qint64* msecs)
{
    // A date 1.5 s after the reference gives rel 1500 and sec 1; one 1.5 s before it gives -1500
    // and -1, as the division truncates towards zero. *msecs is written only on success.
    const qint64 rel = dt.toMSecsSinceEpoch() - kReferenceDateMSecs;
    const qint64 sec = rel / 1000;
    if (sec < std::numeric_limits<qint32>::min() || sec > std::numeric_limits<qint32>::max())
        return false;
    *msecs = rel;
    return true;
}

// The result is in UTC whatever zone the original date had; the instant is the same.
QDateTime dateFromOffset(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(kReferenceDateMSecs + msecs, QTimeZone::utc());
}

// Rebuilds the tree with one QVariant type for each kind: integers become qint64, floats double,
// string lists QVariantList and hashes QVariantMap. An invalid result means that the value or
// something inside it is of no property-list kind, nested too deeply, a date out of range or a
// dictionary key with a NUL.
QVariant normalize(const QVariant& v, int depth)
{
    // The top value has depth 0, so a value may have 512 containers around it but not 513;
    // kBinaryLimits counts the same nesting as 513 levels.
    if (depth > kMaxDepth)
        return {};
    switch (kindOf(v)) {
    case Kind::None:
        return {};
    case Kind::Bool:
        return QVariant(v.toBool());
    case Kind::Integer:
        return QVariant(v.toLongLong());
    case Kind::Real:
        return QVariant(v.toDouble());
    case Kind::String:
        return QVariant(nonNull(v.toString()));
    case Kind::Data:
        return QVariant(v.toByteArray());
    case Kind::Date: {
        qint64 ms = 0;
        if (!dateOffset(v.toDateTime(), &ms))
            return {};
        return QVariant(dateFromOffset(ms));
    }
    case Kind::Array: {
        QVariantList out;
        const QVariantList in = v.toList();
        out.reserve(in.size());
        for (const QVariant& item : in) {
            QVariant n = normalize(item, depth + 1);
            // One bad item refuses the whole list; leaving it out would shift the items after it.
            // An empty list is valid.
            if (!n.isValid())
                return {};
            out.append(n);
        }
        return QVariant(out);
    }
    case Kind::Dict: {
        QVariantMap out;
        // The hash's order is arbitrary, but the map it is copied into sorts by key, so the output
        // order is fixed.
        if (v.typeId() == QMetaType::QVariantHash) {
            const QVariantHash in = v.toHash();
            for (auto it = in.cbegin(); it != in.cend(); ++it) {
                QVariant n = normalize(it.value(), depth + 1);
                if (!n.isValid() || it.key().contains(QChar(0)))
                    return {};
                out.insert(it.key(), n);
            }
        } else {
            const QVariantMap in = v.toMap();
            for (auto it = in.cbegin(); it != in.cend(); ++it) {
                QVariant n = normalize(it.value(), depth + 1);
                if (!n.isValid() || it.key().contains(QChar(0)))
                    return {};
                out.insert(it.key(), n);
            }
        }
        return QVariant(out);
    }
    }
    return {};
}

// ---- libplist nodes ------------------------------------------------------

struct PlistHolder {
    // Owned while not null: the destructor frees the node with everything below it. Set it to null
    // to hand the tree on.
    plist_t node = nullptr;
    ~PlistHolder()
    {
        if (node)
            plist_free(node);
    }
};

// Builds a libplist node from any value of a property-list kind; nullptr when
// the value or anything inside it is of another kind.
plist_t toNode(const QVariant& v, int depth)
{
    if (depth > kMaxDepth)
        return nullptr;
    switch (kindOf(v)) {
    case Kind::None:
        return nullptr;
    case Kind::Bool:
        return plist_new_bool(v.toBool() ? 1 : 0);
    case Kind::Integer:
        // libplist keeps integers as 64-bit words and writes them as signed
        // 8-byte integers, so a negative value travels as its two's complement.
        return plist_new_uint(static_cast<uint64_t>(v.toLongLong()));
    case Kind::Real:
        return plist_new_real(v.toDouble());
    case Kind::String:
        // libplist reads up to the first NUL here; kindOf() has already refused strings that
        // contain one, so nothing is cut.
        return plist_new_string(v.toString().toUtf8().constData());
    case Kind::Data: {
        const QByteArray b = v.toByteArray();
        return plist_new_data(b.constData(), static_cast<uint64_t>(b.size()));
    }
    case Kind::Date: {
        // A date 1.5 s before the reference has ms = -1500 and goes out as -1 s and -500000
        // microseconds.
        qint64 ms = 0;
        if (!dateOffset(v.toDateTime(), &ms))
            return nullptr;
        // Seconds and microseconds carry the same sign; libplist adds them.
        return plist_new_date(static_cast<int32_t>(ms / 1000), static_cast<int32_t>((ms % 1000) * 1000));
    }
    case Kind::Array: {
        // If an item fails, the holder frees the array together with the children appended so far.
        PlistHolder arr{plist_new_array()};
        const QVariantList list = v.toList();
        for (const QVariant& item : list) {
            plist_t child = toNode(item, depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(arr.node, child);
        }
        plist_t out = arr.node;
        // The caller owns the tree now, so the holder must let go of it before it is destroyed.
        arr.node = nullptr;
        return out;
    }
    case Kind::Dict: {
        PlistHolder dict{plist_new_dict()};
        // Shared by the hash and map loops below. A false return leaves no stray child, because
        // the key is checked before the child is built; the holder then frees the dictionary.
        auto add = [&](const QString& key, const QVariant& value) {
            if (key.contains(QChar(0)))
                return false;
            plist_t child = toNode(value, depth + 1);
            if (!child)
                return false;
            plist_dict_set_item(dict.node, key.toUtf8().constData(), child);
            return true;
        };
        if (v.typeId() == QMetaType::QVariantHash) {
            const QVariantHash hash = v.toHash();
            for (auto it = hash.cbegin(); it != hash.cend(); ++it) {
                if (!add(it.key(), it.value()))
                    return nullptr;
            }
        } else {
            const QVariantMap map = v.toMap();
            for (auto it = map.cbegin(); it != map.cend(); ++it) {
                if (!add(it.key(), it.value()))
                    return nullptr;
            }
        }
        plist_t out = dict.node;
        dict.node = nullptr;
        return out;
    }
    }
    return nullptr;
}

// The reverse of toNode(). *ok must be true on entry, as the container loops below run only while
// it is; it is cleared for a null node, excessive depth or a node type that is not accepted.
QVariant fromNode(plist_t node, int depth, bool* ok)
{
    if (!node || depth > kMaxDepth) {
        *ok = false;
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // Reads the same 64 bits as signed, undoing the cast in toNode(): 0xFFFFFFFFFFFFFFFF comes
        // back as -1.
        return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        // The pointer leads into the node and is not ours to free; the QString takes a copy, so it
        // outlives the tree.
        const char* p = plist_get_string_ptr(node, &len);
        return QVariant(readString(p ? QString::fromUtf8(p, static_cast<qsizetype>(len)) : QString()));
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* p = plist_get_data_ptr(node, &len);
        // Data without bytes becomes an empty array that is not null, as with strings.
        return QVariant(p ? QByteArray(p, static_cast<qsizetype>(len)) : QByteArray(""));
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist hands back whole seconds (truncated) and the magnitude of the
        // fraction, so the fraction takes the sign of the seconds.
        const qint64 micros = sec < 0 ? qint64(sec) * 1000000 - usec : qint64(sec) * 1000000 + usec;
        // Rounds to the nearest millisecond: 1 s and 499999 microseconds give (1499999 + 500) /
        // 1000 = 1500, where plain division would give 1499. The negative side rounds the
        // magnitude, so -1 s with 500000 gives -1500.
        const qint64 ms = micros >= 0 ? (micros + 500) / 1000 : -((-micros + 500) / 1000);
        return QVariant(dateFromOffset(ms));
    }
    case PLIST_ARRAY: {
        QVariantList out;
        const uint32_t n = plist_array_get_size(node);
        out.reserve(n);
        for (uint32_t i = 0; i < n && *ok; ++i)
            out.append(fromNode(plist_array_get_item(node, i), depth + 1, ok));
        // After a failure the list holds an invalid item, so it is dropped as a whole.
        return *ok ? QVariant(out) : QVariant();
    }
    case PLIST_DICT: {
        QVariantMap out;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        if (!it) {
            *ok = false;
            return {};
        }
        while (*ok) {
            char* key = nullptr;
            plist_t val = nullptr;
            // The key is an allocated copy that has to be freed on each pass. A null value marks
            // the end of the dictionary.
            plist_dict_next_item(node, it, &key, &val);
            if (!val) {
                std::free(key);
                break;
            }
            QVariant v = fromNode(val, depth + 1, ok);
            if (key)
                out.insert(QString::fromUtf8(key), v);
            else
                *ok = false;
            std::free(key);
        }
        // The end of the dictionary and a failure both leave the loop for this point, so the
        // iterator is released either way.
        std::free(it);
        return *ok ? QVariant(out) : QVariant();
    }
    default: // keys, UIDs and anything else are not values of ours
        *ok = false;
        return {};
    }
}

QVariant fromBinary(const QByteArray& data, bool* ok)
{
    // Checked before libplist sees the data, so that its own recursion does not meet nesting
    // beyond the limit.
    if (!checkBinaryPlist(data, kBinaryLimits)) {
        *ok = false;
        return {};
    }
    // Frees the nodes on return, when fromNode() has already copied the values out of them.
    PlistHolder root;
    plist_from_bin(data.constData(), static_cast<uint32_t>(data.size()), &root.node);
    if (!root.node) {
        *ok = false;
        return {};
    }
    return fromNode(root.node, 0, ok);
}

// ---- XML -----------------------------------------------------------------

bool parseXmlInteger(const QString& text, qint64* out)
{
    // "0x1F" gives 31; for "-0x1F" the first three characters are cut off, "1F" is parsed and the
    // result negated to -31. Empty text, stray characters and values that overflow 64 bits fail.
    const QString t = text.trimmed();
    bool ok = false;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        *out = t.mid(2).toLongLong(&ok, 16);
    else if (t.startsWith(QLatin1String("-0x"), Qt::CaseInsensitive))
        *out = -t.mid(3).toLongLong(&ok, 16);
    else
        *out = t.toLongLong(&ok, 10);
    return ok;
}

bool parseXmlReal(const QString& text, double* out)
{
    // Lower case lets "NaN" and "Infinity" match in any spelling of case. The words formatReal()
    // writes, nan, inf and -inf, are among those taken.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("nan")) {
        *out = std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    if (t == QLatin1String("inf") || t == QLatin1String("+inf") || t == QLatin1String("infinity")
        || t == QLatin1String("+infinity")) {
        *out = std::numeric_limits<double>::infinity();
        return true;
    }
    if (t == QLatin1String("-inf") || t == QLatin1String("-infinity")) {
        *out = -std::numeric_limits<double>::infinity();
        return true;
    }
    // QString's conversion uses the C locale, so the decimal separator is a dot whatever the
    // user's settings.
    bool ok = false;
    *out = t.toDouble(&ok);
    return ok;
}

// Reads the value whose start element the reader stands on, up to and
// including its end element.
QVariant readXmlValue(QXmlStreamReader& xml, int depth, bool* ok)
{
    if (depth > kMaxDepth) {
        *ok = false;
        return {};
    }
    // A view into the reader that may go stale with the next read. That is why the boolean is
    // worked out before its text is consumed and the name is copied into tag for the other types.
    const QStringView name = xml.name();
    if (name == QLatin1String("dict")) {
        QVariantMap map;
        // Returns false at the closing tag of the dictionary and also on a parse error, so
        // hasError() is asked after the loop to tell the two apart.
        while (*ok && xml.readNextStartElement()) {
            if (xml.name() != QLatin1String("key")) {
                *ok = false;
                break;
            }
            const QString key = readString(xml.readElementText());
            // A key without a value fails here, since the closing tag of the dictionary comes next
            // instead of a start element.
            if (xml.hasError() || !xml.readNextStartElement()) {
                *ok = false;
                break;
            }
            QVariant v = readXmlValue(xml, depth + 1, ok);
            // insert() replaces, so of two equal keys the later value stays.
            if (*ok)
                map.insert(key, v);
        }
        return *ok && !xml.hasError() ? QVariant(map) : QVariant();
    }
    if (name == QLatin1String("array")) {
        QVariantList list;
        while (*ok && xml.readNextStartElement()) {
            QVariant v = readXmlValue(xml, depth + 1, ok);
            if (*ok)
                list.append(v);
        }
        return *ok && !xml.hasError() ? QVariant(list) : QVariant();
    }
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool b = name == QLatin1String("true");
        // Moves the reader past the end element. Text inside is ignored, but a child element
        // raises an error.
        xml.readElementText();
        return xml.hasError() ? (*ok = false, QVariant()) : QVariant(b);
    }
    const QString tag = name.toString();
    const QString text = xml.readElementText();
    if (xml.hasError()) {
        *ok = false;
        return {};
    }
    // Text that does not parse, like an unknown tag, falls through this chain to the end, where
    // *ok is cleared.
    if (tag == QLatin1String("string"))
        return QVariant(readString(text));
    if (tag == QLatin1String("integer")) {
        qint64 v = 0;
        if (parseXmlInteger(text, &v))
            return QVariant(v);
    } else if (tag == QLatin1String("real")) {
        double v = 0;
        if (parseXmlReal(text, &v))
            return QVariant(v);
    } else if (tag == QLatin1String("data")) {
        // Data is often wrapped and indented, and the strict decoder would refuse the white space,
        // so it is taken out first. A character outside Latin-1 turns into a zero byte, which the
        // decoder rejects.
        QByteArray compact;
        compact.reserve(text.size());
        for (QChar c : text) {
            if (!c.isSpace())
                compact.append(c.toLatin1());
        }
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            return QVariant(*decoded);
    } else if (tag == QLatin1String("date")) {
        QDateTime dt = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        qint64 ms = 0;
        if (dt.isValid() && dateOffset(dt, &ms))
            return QVariant(dateFromOffset(ms));
    }
    *ok = false;
    return {};
}

// Takes either a <plist> element holding exactly one value or a bare value as the root element.
QVariant fromXml(const QByteArray& data, bool* ok)
{
    QXmlStreamReader xml(data);
    if (!xml.readNextStartElement()) {
        *ok = false;
        return {};
    }
    QVariant value;
    if (xml.name() == QLatin1String("plist")) {
        if (!xml.readNextStartElement()) {
            *ok = false;
            return {};
        }
        value = readXmlValue(xml, 0, ok);
        // Nothing but the end of <plist> may follow the value.
        if (*ok && xml.readNextStartElement())
            *ok = false;
    } else {
        value = readXmlValue(xml, 0, ok);
    }
    if (*ok) {
        // The stream reader finds errors only when it reaches them, so it is run to the end;
        // otherwise a document broken after its value would be accepted.
        while (!xml.atEnd() && !xml.hasError()) {
            if (xml.readNext() == QXmlStreamReader::StartElement)
                *ok = false;
        }
        if (xml.hasError())
            *ok = false;
    }
    return *ok ? value : QVariant();
}

QString formatReal(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    // 17 significant digits bring every finite double back exactly; 0.1 is written as
    // 0.10000000000000001.
    return QString::number(d, 'g', 17);
}

// Expects what normalize() returns, whose types are just the cases here. Any other type, a plain
// int for instance, would be left out without a word by the default branch, so do not call it on
// raw values.
void writeXmlValue(QXmlStreamWriter& xml, const QVariant& v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
        xml.writeEmptyElement(v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case QMetaType::LongLong:
        xml.writeTextElement(QStringLiteral("integer"), QString::number(v.toLongLong()));
        break;
    case QMetaType::Double:
        xml.writeTextElement(QStringLiteral("real"), formatReal(v.toDouble()));
        break;
    case QMetaType::QString:
        xml.writeTextElement(QStringLiteral("string"), v.toString());
        break;
    case QMetaType::QByteArray:
        xml.writeTextElement(QStringLiteral("data"), QString::fromLatin1(v.toByteArray().toBase64()));
        break;
    // A time ending in 01.500 is written as 01Z, so XML loses the milliseconds that the binary
    // form keeps.
    case QMetaType::QDateTime:
        // Whole seconds, as XML property lists carry them.
        xml.writeTextElement(QStringLiteral("date"),
                             v.toDateTime().toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")));
        break;
    case QMetaType::QVariantList:
        xml.writeStartElement(QStringLiteral("array"));
        for (const QVariant& item : v.toList())
            writeXmlValue(xml, item);
        xml.writeEndElement();
        break;
    case QMetaType::QVariantMap: {
        xml.writeStartElement(QStringLiteral("dict"));
        const QVariantMap map = v.toMap();
        // Each key is followed directly by its value, the alternation readXmlValue() requires.
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            xml.writeTextElement(QStringLiteral("key"), it.key());
            writeXmlValue(xml, it.value());
        }
        xml.writeEndElement();
        break;
    }
    default:
        break;
    }
}

} // namespace

QVariant PropertyList::fromData(const QByteArray& data, bool* ok)
{
    bool good = true;
    QVariant value;
    if (data.startsWith("bplist"))
        value = fromBinary(data, &good);
    else if (data.isEmpty())
        good = false;
    else
        value = fromXml(data, &good);
    // Makes sure that nothing half read gets out: on failure the result is invalid whether or not
    // the caller passed ok.
    if (!good)
        value = QVariant();
    if (ok)
        *ok = good;
    return value;
}

// Needs no normalize() beforehand, because toNode() applies the same tests of kind, depth, date
// range and keys while it builds. An empty array means failure.
QByteArray PropertyList::toBinary(const QVariant& value)
{
    PlistHolder root{toNode(value, 0)};
    if (!root.node)
        return {};
    // plist_to_bin leaves the output alone unless it starts out null.
    char* bin = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.node, &bin, &length);
    if (!bin)
        return {};
    // Copies the bytes, so libplist's buffer can be released by its own function straight after.
    QByteArray out(bin, static_cast<qsizetype>(length));
    plist_to_bin_free(bin);
    return out;
}

QByteArray PropertyList::toXml(const QVariant& value)
{
    const QVariant n = normalize(value, 0);
    // Tested before anything is written, so a refused value gives an empty array and not a
    // document cut short.
    if (!n.isValid())
        return {};
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(-1); // one tab
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral(
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    writeXmlValue(xml, n);
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

// Normalises the whole tree just to see whether a value comes out, so the answer matches what
// toXml() accepts and the cost grows with the tree.
bool PropertyList::isPropertyList(const QVariant& value)
{
    return normalize(value, 0).isValid();
}

QVariant PropertyList::normalized(const QVariant& value)
{
    return normalize(value, 0);
}

// The same check with the same limits that fromBinary() makes first, but without building any
// values.
bool PropertyList::isWellFormedBinary(const QByteArray& data)
{
    return checkBinaryPlist(data, kBinaryLimits);
}

} // namespace foundation
