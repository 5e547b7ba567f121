#pragma once

#include <QByteArray>
#include <QVariant>

namespace foundation {

// Conversion between QVariants and property lists.
//
// The property-list kinds and their QVariants: boolean (bool), integer
// (qint64), real (double), string (QString), data (QByteArray), date
// (QDateTime, UTC, stored as seconds since 2001-01-01), array (QVariantList)
// and dictionary (QVariantMap). Other integer types, float, QStringList and
// QVariantHash are accepted when writing and read back as the kinds above.
//
// Binary property lists go through libplist; every binary buffer is checked
// for a sound structure before libplist sees it. XML property lists are read
// with QXmlStreamReader and written with QXmlStreamWriter.
class PropertyList {
public:
    // Reads a binary ("bplist00") or XML property list. On any fault (not a
    // property list, damaged, truncated, a value of a kind not listed above)
    // returns a null QVariant and sets *ok to false.
    static QVariant fromData(const QByteArray& data, bool* ok = nullptr);

    // The value as a binary / XML property list; an empty array when the value
    // (or anything inside it) is not of a property-list kind.
    static QByteArray toBinary(const QVariant& value);
    static QByteArray toXml(const QVariant& value);

    // Whether the value and everything inside it is of a property-list kind.
    static bool isPropertyList(const QVariant& value);

    // The value in the form fromData() gives back: integers as qint64, float as
    // double, QStringList as QVariantList, QVariantHash as QVariantMap, dates
    // in UTC. A null QVariant when the value is not a property list.
    static QVariant normalized(const QVariant& value);

    // Whether a buffer is a structurally sound binary property list: header,
    // trailer, offset table, every object within bounds, references in range,
    // no cycles, bounded nesting and bounded expanded size.
    static bool isWellFormedBinary(const QByteArray& data);
};

} // namespace foundation
