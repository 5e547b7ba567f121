#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>

namespace foundation {

class KeyedArchiver;
class KeyedUnarchiver;

// An object that can be stored in a keyed archive. The archive layout is the
// standard one ($archiver "NSKeyedArchiver", $version 100000, $objects with
// "$null" at index 0, $top with "root"), so stored records stay readable by
// every tool that reads such archives.
class Coding {
public:
    virtual ~Coding() = default;
    // The class chain written as "$classes", most derived first, ending in
    // "NSObject"; its first entry is written as "$classname".
    virtual QStringList archiveClassChain() const = 0;
    virtual void encodeWithCoder(KeyedArchiver& coder) const = 0;
};

using CodingPtr = std::shared_ptr<Coding>;

// Values in archives are QVariants: QString (NSString), bool / integer / double
// (NSNumber), QByteArray (NSData), QDateTime (NSDate), QVariantList (NSArray),
// QVariantMap (NSDictionary with string keys) and CodingPtr (an object of our
// own). A null QVariant is nil.
class KeyedArchiver {
public:
    // The whole archive of `root` as a binary property list.
    static QByteArray archivedDataWithRootObject(const QVariant& root);
    static QByteArray archivedDataWithRootObject(const CodingPtr& root);

    // Objects are written by reference into $objects; nil writes nothing.
    void encodeObject(const QVariant& value, const QString& key);
    void encodeObject(const CodingPtr& value, const QString& key);
    void encodeString(const QString& value, const QString& key); // a null string writes nothing
    // Scalars are written in place in the object's own dictionary.
    void encodeBool(bool value, const QString& key);
    void encodeInt32(qint32 value, const QString& key);
    void encodeInt64(qint64 value, const QString& key);
    void encodeDouble(double value, const QString& key);

    KeyedArchiver();
    ~KeyedArchiver();
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    struct Private;

private:
    Private* d;
};

class KeyedUnarchiver {
public:
    // Builds an object from the coder; returns nullptr when the stored fields
    // do not make a valid object.
    using Factory = std::function<CodingPtr(KeyedUnarchiver&)>;

    // Registers the decoder of a class under its name and under older names
    // that stored archives may still carry.
    static void registerClass(const QString& className, Factory factory, const QStringList& aliases = {});

    // Plain decoding: any registered class. Malformed input gives a null QVariant
    // (with a log line); it never crashes. An element of an array or dictionary
    // that does not decode (unknown class, a factory that refuses, a broken
    // reference, a reference cycle through it, damage anywhere inside it) is
    // left out with a log line and the rest of the collection is kept; a root
    // that does not decode or nesting beyond the limit gives null.
    // `complete`, when given, tells whether everything decoded: false for a
    // null result and when any element was left out.
    static QVariant unarchiveObjectWithData(const QByteArray& data, bool* complete = nullptr);
    // Secure decoding: every class of our own met anywhere in the archive, and
    // every collection class (NSArray, NSDictionary), must be in `allowed`;
    // otherwise the result is null, even when the class sits inside a
    // collection. Strings, numbers, data and dates are always allowed.
    static QVariant unarchivedObjectOfClasses(const QStringList& allowed, const QByteArray& data,
                                              bool* complete = nullptr);

    // Inside a Factory: reads the current object's fields. A missing key or a
    // value of the wrong type reads as nil, 0, NO or a null string.
    bool containsValueForKey(const QString& key) const;
    QVariant decodeObject(const QString& key);
    QString decodeString(const QString& key);
    bool decodeBool(const QString& key);
    qint32 decodeInt32(const QString& key);
    qint64 decodeInt64(const QString& key);
    double decodeDouble(const QString& key);

    template <class T>
    std::shared_ptr<T> decodeObjectOfClass(const QString& key)
    {
        return std::dynamic_pointer_cast<T>(decodeObject(key).value<CodingPtr>());
    }

    KeyedUnarchiver();
    ~KeyedUnarchiver();
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    struct Private;

private:
    Private* d;
};

// Typed view of an archived value: the object when `value` holds a CodingPtr of
// class T, else nullptr.
template <class T>
std::shared_ptr<T> archivedObjectCast(const QVariant& value)
{
    return std::dynamic_pointer_cast<T>(value.value<CodingPtr>());
}

} // namespace foundation

Q_DECLARE_METATYPE(foundation::CodingPtr)
