/*
 * Supplies the keyed-archiver tests with a record that writes its fields under string keys and
 * reads them back under the same keys, along with a builder for a well-filled instance. The
 * writing and reading halves must agree on key and kind for each field, so a field added to one
 * needs its twin in the other. Reading starts from a class name, so registerOnce has to run before
 * an archive holding such a record is decoded.
 */
#pragma once

// Record classes shared by the keyed-archiver tests.

#include "platform/foundation/KeyedArchiver.h"

#include <QByteArray>
#include <QDateTime>
#include <QTimeZone>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <limits>
#include <memory>

namespace archivertest {

// A record with a field of every archived kind.
struct TestRecord : foundation::Coding {
    // The first entry matches the name registered in registerOnce. It is a plain member, so a test
    // can archive a record under another name, for instance the older one.
    QStringList chain{QStringLiteral("VTTestRecord"), QStringLiteral("NSObject")};
    QString name;
    QString missing; // stays null: nothing is written for it
    qint32 count = 0;
    qint64 big = 0;
    double ratio = 0;
    bool flag = false;
    QByteArray blob;
    QDateTime when;
    std::shared_ptr<TestRecord> child;
    QVariantList children;
    QVariant number; // an NSNumber stored as an object
    QVariantMap tags;

    QStringList archiveClassChain() const override { return chain; }

    void encodeWithCoder(foundation::KeyedArchiver& coder) const override
    {
        coder.encodeString(name, QStringLiteral("name"));
        coder.encodeString(missing, QStringLiteral("missing"));
        coder.encodeInt32(count, QStringLiteral("count"));
        coder.encodeInt64(big, QStringLiteral("big"));
        coder.encodeDouble(ratio, QStringLiteral("ratio"));
        coder.encodeBool(flag, QStringLiteral("flag"));
        // Only a null blob becomes an empty variant; a zero-length but non-null one is still
        // passed as a value. The list and map below test isEmpty instead, so unset and empty are
        // encoded alike there.
        coder.encodeObject(blob.isNull() ? QVariant() : QVariant(blob), QStringLiteral("blob"));
        coder.encodeObject(when.isValid() ? QVariant(when) : QVariant(), QStringLiteral("when"));
        coder.encodeObject(child, QStringLiteral("child"));
        coder.encodeObject(children.isEmpty() ? QVariant() : QVariant(children), QStringLiteral("children"));
        coder.encodeObject(number, QStringLiteral("number"));
        coder.encodeObject(tags.isEmpty() ? QVariant() : QVariant(tags), QStringLiteral("tags"));
    }

    static foundation::CodingPtr initWithCoder(foundation::KeyedUnarchiver& coder)
    {
        auto record = std::make_shared<TestRecord>();
        record->name = coder.decodeString(QStringLiteral("name"));
        record->missing = coder.decodeString(QStringLiteral("missing"));
        record->count = coder.decodeInt32(QStringLiteral("count"));
        record->big = coder.decodeInt64(QStringLiteral("big"));
        record->ratio = coder.decodeDouble(QStringLiteral("ratio"));
        record->flag = coder.decodeBool(QStringLiteral("flag"));
        // Converting an invalid variant gives a null array, an invalid date or an empty container,
        // which is the same state a new record starts with.
        record->blob = coder.decodeObject(QStringLiteral("blob")).toByteArray();
        record->when = coder.decodeObject(QStringLiteral("when")).toDateTime();
        record->child = coder.decodeObjectOfClass<TestRecord>(QStringLiteral("child"));
        record->children = coder.decodeObject(QStringLiteral("children")).toList();
        record->number = coder.decodeObject(QStringLiteral("number"));
        record->tags = coder.decodeObject(QStringLiteral("tags")).toMap();
        return record;
    }

    // Registers "VTTestRecord" (older name "VTOldTestRecord") once.
    static void registerOnce()
    {
        // The static's initializer runs on the first call only, even when several threads arrive
        // together, so repeated calls from different tests register nothing twice.
        static const bool done = [] {
            foundation::KeyedUnarchiver::registerClass(QStringLiteral("VTTestRecord"), &TestRecord::initWithCoder,
                                                       {QStringLiteral("VTOldTestRecord")});
            return true;
        }();
        (void)done;
    }
};

// A record made of the full set of field kinds, with one nested child and two
// records in an array.
inline std::shared_ptr<TestRecord> makeFullRecord()
{
    auto record = std::make_shared<TestRecord>();
    record->name = QString::fromUtf8("Ünïcødé ✓ 日本語 🎬");
    record->count = -42;
    // The cast comes before the shift because 1 << 40 does not fit an int. The result,
    // -1099511627776, is lost if any step narrows it to 32 bits.
    record->big = -(qint64(1) << 40);
    record->ratio = 2.5;
    record->flag = true;
    // The explicit length is needed because the first byte is zero; without it the array would end
    // there and be empty.
    record->blob = QByteArray("\x00\x01\xfe\xff", 4);
    record->when = QDateTime::fromMSecsSinceEpoch(1700000000123, QTimeZone::utc());
    // This is 2^53 + 1, which a double cannot hold: a detour through floating point would come
    // back as 9007199254740992.
    record->number = QVariant(qint64(9007199254740993));
    record->tags = {{QStringLiteral("genre"), QStringLiteral("Jazz")}, {QStringLiteral("year"), qint64(1959)}};
    record->child = std::make_shared<TestRecord>();
    record->child->name = QStringLiteral("child");
    record->child->count = 7;
    for (int i = 0; i < 2; ++i) {
        auto item = std::make_shared<TestRecord>();
        item->name = QStringLiteral("item %1").arg(i);
        // The two values, 9223372036854775807 and 9223372036854775806, round to the same double,
        // so they stay distinct only if kept as integers.
        item->big = std::numeric_limits<qint64>::max() - i;
        record->children.append(QVariant::fromValue<foundation::CodingPtr>(item));
    }
    return record;
}

} // namespace archivertest
