// Archives stored by earlier builds stay readable, and the archiver still
// writes the very same bytes for the same values.
#include "support/TestPaths.h"
#include "platform/foundation/KeyedArchiver.h"

#include "HandBuiltArchives.h"
#include "KeyedArchiverTestSupport.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

using archivertest::TestRecord;
using foundation::archivedObjectCast;
using foundation::CodingPtr;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;

namespace {

// Written by the archiver of an earlier build from fixtureValue().
const char* const kFixture = "keyed-archive-records.bin";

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

// Written by the archiver of an earlier build from layoutsValue().
const char* const kLayoutsFixture = "keyed-archive-layouts.bin";

// A file of this folder's fixtures, by name.
QByteArray readFile(const char* name)
{
    QFile file(testpaths::sourceDir() + QStringLiteral("/tests/platform/foundation/fixtures/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

QByteArray fixtureBytes()
{
    return readFile(kFixture);
}

// A record of one class that writes whatever fields it is given, in order: a
// bool, int, qint64 or double as a scalar, a QString as a string, a record as
// an object.
struct ScriptedRecord : foundation::Coding {
    QList<std::pair<QString, QVariant>> writes;

    QStringList archiveClassChain() const override { return {QStringLiteral("VTScriptedRecord"), QStringLiteral("NSObject")}; }

    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        for (const auto& [key, value] : writes) {
            switch (value.metaType().id()) {
            case QMetaType::Bool:
                coder.encodeBool(value.toBool(), key);
                break;
            case QMetaType::Int:
                coder.encodeInt32(value.toInt(), key);
                break;
            case QMetaType::LongLong:
                coder.encodeInt64(value.toLongLong(), key);
                break;
            case QMetaType::Double:
                coder.encodeDouble(value.toDouble(), key);
                break;
            case QMetaType::QString:
                coder.encodeString(value.toString(), key);
                break;
            default:
                coder.encodeObject(value, key);
                break;
            }
        }
    }
};

QVariant scripted(QList<std::pair<QString, QVariant>> writes)
{
    auto record = std::make_shared<ScriptedRecord>();
    record->writes = std::move(writes);
    return QVariant::fromValue<CodingPtr>(record);
}

// Objects of one class in many layouts: more key lists than a class keeps
// layouts for, the same lists again with values of other kinds, keys written
// twice, keys in another order, keys libplist takes as the same one, non-ASCII
// keys and an object of the class encoded in the middle of another.
QVariant layoutsValue()
{
    const QStringList pool{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")};
    QVariantList list;
    for (int round = 0; round < 2; ++round) {
        for (int mask = 1; mask < 16; ++mask) {
            QList<std::pair<QString, QVariant>> writes;
            for (int i = 0; i < pool.size(); ++i) {
                if (!(mask & (1 << i)))
                    continue;
                const int n = mask * 10 + i;
                switch ((i + round) % 4) {
                case 0: writes.append({pool[i], QVariant(n % 2 == 0)}); break;
                case 1: writes.append({pool[i], QVariant(-n)}); break;
                case 2: writes.append({pool[i], QVariant(n * 0.25)}); break;
                default: writes.append({pool[i], QVariant(QStringLiteral("text %1").arg(n))}); break;
                }
            }
            list.append(scripted(writes));
        }
    }
    list.append(scripted({{QStringLiteral("b"), QVariant(1)}, {QStringLiteral("a"), QVariant(2)}}));
    list.append(scripted({{QStringLiteral("a"), QStringLiteral("first")},
                          {QStringLiteral("b"), QVariant(true)},
                          {QStringLiteral("a"), QVariant(0.5)}}));
    list.append(scripted({{QStringLiteral("a"), QVariant(qint64(1) << 40)},
                          {QStringLiteral("b"), QVariant(qint64(-1))},
                          {QStringLiteral("b"), QVariant(false)}}));
    list.append(scripted({{QStringLiteral("x"), QVariant(1)}, {QString::fromUtf16(u"x\0y", 3), QVariant(2)}}));
    list.append(scripted({{QString::fromUtf8("ключ"), QVariant(3)}, {QString::fromUtf8("日本"), QStringLiteral("語")}}));
    list.append(scripted({{QStringLiteral("a"), QVariant(4)},
                          {QStringLiteral("inner"),
                           scripted({{QStringLiteral("a"), QVariant(5)}, {QStringLiteral("b"), QVariant(6)}})},
                          {QStringLiteral("b"), QVariant(7)}}));
    list.append(scripted({}));
    return list;
}

// An archive past the sizes where references and offsets take three bytes
// (more than 65,536 objects, more than 64 KiB before the offset table), with
// the text and numbers whose encodings change width: long and non-ASCII
// strings, a lone surrogate, a NUL inside a value, integers and references of
// every width, reals that fit a float and reals that do not, data past 15 bytes.
QVariant largeValue()
{
    QVariantList list;
    for (int i = 0; i < 70000; ++i) {
        switch (i % 7) {
        case 0: list.append(qint64(i) * 977); break;               // 1 to 4 bytes
        case 1: list.append(QStringLiteral("entry %1").arg(i)); break;
        case 2: list.append(QString::fromUtf8("запись номер %1 ✓").arg(i)); break;
        case 3: list.append(double(i) / 4); break;                  // fits a float
        case 4: list.append(double(i) / 3); break;                  // does not
        case 5: list.append(qint64(-i)); break;
        default: list.append(i % 2 == 0); break;
        }
    }
    list.append(QString(QChar(0xD800)) + QStringLiteral("lone"));
    list.append(QString::fromUtf16(u"before\0after", 12));
    list.append(QString());
    list.append(QStringLiteral(""));
    list.append(QString::fromUtf8("🎬 a clip of a long name, past fifteen characters"));
    list.append(QByteArray(40, '\x7f'));
    list.append(qint64(1) << 62);
    list.append(std::numeric_limits<qint64>::min());
    list.append(1.0e300);
    return list;
}

// What libplist itself writes for the property list `data` holds.
QByteArray rewrittenByLibplist(const QByteArray& data)
{
    plist_t root = nullptr;
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    return root ? handbuilt::toBinary(root) : QByteArray();
}

} // namespace

TEST(KeyedArchiverCompatibility, WritesLargeArchivesAsAnEarlierBuildDid)
{
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(largeValue());
    ASSERT_GT(data.size(), 1 << 20);
    // The trailer: offsets and references of three bytes.
    EXPECT_EQ(int(data.at(data.size() - 26)), 3);
    EXPECT_EQ(int(data.at(data.size() - 25)), 3);
    EXPECT_EQ(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex().toStdString(), "0e1fd28d784e6100297e2deefbc205abec81b495e96fc766b2edbb441609160f");
}

TEST(KeyedArchiverCompatibility, WritesWhatLibplistWritesForTheSameList)
{
    // Objects in the order libplist lists them, equal values stored once.
    for (const QByteArray& data : {KeyedArchiver::archivedDataWithRootObject(fixtureValue()),
                                   KeyedArchiver::archivedDataWithRootObject(layoutsValue()),
                                   KeyedArchiver::archivedDataWithRootObject(largeValue())})
        EXPECT_EQ(data, rewrittenByLibplist(data));
}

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

TEST(KeyedArchiverCompatibility, WritesObjectsOfEveryLayoutAsAnEarlierBuildDid)
{
    const QByteArray stored = readFile(kLayoutsFixture);
    ASSERT_FALSE(stored.isEmpty()) << kLayoutsFixture;
    EXPECT_EQ(KeyedArchiver::archivedDataWithRootObject(layoutsValue()), stored);
}

TEST(KeyedArchiverCompatibility, TextStartingWithU_FEFFKeepsIt)
{
    // U+FEFF is an ordinary character inside a value or key (a tag's text
    // may start with one), never a byte order mark to drop.
    const QString mark(QChar(0xFEFF));
    for (const QString& text : {mark, mark + QStringLiteral("x"), QStringLiteral("x") + mark, mark + mark}) {
        SCOPED_TRACE(text.toStdString());
        const QVariantMap value{{text, text}, {QStringLiteral("list"), QVariantList{text}}};
        const QByteArray data = KeyedArchiver::archivedDataWithRootObject(value);
        EXPECT_EQ(data, rewrittenByLibplist(data));
        const QVariantMap read = KeyedUnarchiver::unarchiveObjectWithData(data).toMap();
        EXPECT_EQ(read.value(text).toString(), text);
        EXPECT_EQ(read.value(QStringLiteral("list")).toList().value(0).toString(), text);
    }
}
