// Archives stored by earlier builds stay readable, and the archiver still
// writes the very same bytes for the same values.
#include "test/TestPaths.h"
#include "platform/foundation/KeyedArchiver.h"

#include "KeyedArchiverTestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

using archivertest::TestRecord;
using foundation::archivedObjectCast;
using foundation::CodingPtr;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;

namespace {

// Written by the archiver of an earlier build from fixtureValue().
const char* const kFixture = VANTROC_SOURCE_DIR "/tests/platform/foundation/fixtures/keyed-archive-records.bin";

// Every kind of value, shared references and uniqued strings in one root list.
QVariant fixtureValue()
{
    auto full = archivertest::makeFullRecord();
    auto shared = std::make_shared<TestRecord>();
    shared->name = QStringLiteral("shared");
    shared->ratio = -0.125;
    full->children.append(QVariant::fromValue<CodingPtr>(shared));
    QVariantList list;
    list.append(QVariant::fromValue<CodingPtr>(full));
    list.append(QVariant::fromValue<CodingPtr>(shared)); // the same object again: one entry, two references
    list.append(QStringLiteral("shared"));               // the same text as a field: one uniqued string
    list.append(QVariant());                             // nil
    list.append(qint64(-7));
    list.append(true);
    list.append(1.0e-3);
    list.append(QByteArray("bytes"));
    list.append(QDateTime::fromMSecsSinceEpoch(978307200000, QTimeZone::utc()));
    list.append(QVariantMap{{QStringLiteral("list"), QVariantList{QStringLiteral("a"), qint64(1)}},
                            {QStringLiteral("empty"), QVariantMap()}});
    return list;
}

QByteArray fixtureBytes()
{
    QFile file(QString::fromUtf8(kFixture));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

TEST(KeyedArchiverCompatibility, ReadsAnArchiveWrittenByAnEarlierBuild)
{
    TestRecord::registerOnce();
    const QByteArray stored = fixtureBytes();
    ASSERT_FALSE(stored.isEmpty()) << kFixture;
    const QVariantList list = KeyedUnarchiver::unarchiveObjectWithData(stored).toList();
    ASSERT_EQ(list.size(), 10);
    auto full = archivedObjectCast<TestRecord>(list[0]);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, QString::fromUtf8("Ünïcødé ✓ 日本語 🎬"));
    EXPECT_EQ(full->count, -42);
    EXPECT_EQ(full->big, -(qint64(1) << 40));
    EXPECT_EQ(full->blob, QByteArray("\x00\x01\xfe\xff", 4));
    EXPECT_EQ(full->when.toMSecsSinceEpoch(), 1700000000123);
    EXPECT_EQ(full->number.toLongLong(), 9007199254740993);
    ASSERT_TRUE(full->child);
    EXPECT_EQ(full->child->name, QStringLiteral("child"));
    ASSERT_EQ(full->children.size(), 3);
    // One stored object referenced twice decodes to one object.
    EXPECT_EQ(archivedObjectCast<TestRecord>(full->children[2]), archivedObjectCast<TestRecord>(list[1]));
    EXPECT_EQ(list[2].toString(), QStringLiteral("shared"));
    EXPECT_FALSE(list[3].isValid());
    EXPECT_EQ(list[4].toLongLong(), -7);
    EXPECT_EQ(list[9].toMap().value(QStringLiteral("list")).toList().size(), 2);
    // Nothing read is lost: writing it again gives the stored bytes.
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(QVariant(list)), stored);
}

TEST(KeyedArchiverCompatibility, WritesTheBytesAnEarlierBuildWrote)
{
    const QByteArray stored = fixtureBytes();
    ASSERT_FALSE(stored.isEmpty()) << kFixture;
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(fixtureValue()), stored);
}
