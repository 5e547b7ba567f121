/*
 * Checks the archiver and unarchiver from three sides: values sent through both and compared, a
 * Probe whose encode and decode steps come from the test, and property lists built by hand for
 * foreign and damaged forms. The fixture registers the test classes first, since decoding finds a
 * class by its archived name. probeDecoder() is state shared by the whole program: probeRoundTrip
 * sets it, the registered VTProbe factory calls it during decoding, and probeRoundTrip clears it
 * again. Parsed looks at the stored layout directly. A failed decode shows as an invalid QVariant,
 * the same result as a stored nil root.
 */
#include "platform/foundation/KeyedArchiver.h"

#include "HandBuiltArchives.h"
#include "KeyedArchiverTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <utility>
#include <vector>

using archivertest::TestRecord;
using foundation::archivedObjectCast;
using foundation::Coding;
using foundation::CodingPtr;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;

using namespace handbuilt;

namespace {

// The parsed property list of an archive, for layout checks.
struct Parsed {
    // Owned by this struct and freed with it. The nodes that objects() and object() return are
    // borrowed from this tree, so they must not be freed, or used after the Parsed is gone.
    plist_t root = nullptr;
    explicit Parsed(const QByteArray& data) { plist_from_bin(data.constData(), uint32_t(data.size()), &root); }
    ~Parsed() { plist_free(root); }
    plist_t objects() const { return plist_dict_get_item(root, "$objects"); }
    plist_t object(quint64 index) const { return plist_array_get_item(objects(), uint32_t(index)); }
    quint64 uidOf(plist_t node) const
    {
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        return value;
    }
    QString string(plist_t node) const
    {
        // Stays null when the node is not a string; fromUtf8 then gives a null QString and free
        // does nothing. For a string, libplist hands out a copy that the caller must free.
        char* value = nullptr;
        plist_get_string_val(node, &value);
        QString result = QString::fromUtf8(value);
        free(value);
        return result;
    }
};

// ---------------------------------------------------------------------------
// A class whose decoding is done by the test itself.

struct Probe : Coding {
    // Writes the probe's fields. It may be empty, and then the probe is archived with its class
    // and no fields.
    std::function<void(foundation::KeyedArchiver&)> encode;
    // The first name must match the one given to registerClass below, or an archived probe could
    // not be decoded.
    QStringList archiveClassChain() const override { return {QStringLiteral("VTProbe"), QStringLiteral("NSObject")}; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        // Calling an empty std::function throws, and the secure decoding test does archive a probe
        // without encode.
        if (encode)
            encode(coder);
    }
};

std::function<void(KeyedUnarchiver&)>& probeDecoder()
{
    // Callers share this one object by reference. The VTProbe factory is registered once and
    // captures nothing, so assigning here is how a test changes what that factory does.
    static std::function<void(KeyedUnarchiver&)> decoder;
    return decoder;
}

void registerTestClasses()
{
    TestRecord::registerOnce();
    // The initializer of a static local runs once per process, so the registrations below happen a
    // single time however many tests call this function.
    static const bool done = [] {
        KeyedUnarchiver::registerClass(QStringLiteral("VTProbe"), [](KeyedUnarchiver& coder) -> CodingPtr {
            // Runs while the coder stands on the probe's own fields, which is what lets a test
            // read them by key. With no decoder set, as in the secure decoding test, the fields
            // are skipped.
            if (probeDecoder())
                probeDecoder()(coder);
            return std::make_shared<Probe>();
        });
        // A class that is known but whose factory returns null, for the "factory refuses" case
        // among the damaged archives.
        KeyedUnarchiver::registerClass(QStringLiteral("VTRefuses"), [](KeyedUnarchiver&) -> CodingPtr { return nullptr; });
        return true;
    }();
    (void)done;
}

// Archives a probe whose fields `encode` writes and runs `decode` on the
// decoded object's coder.
void probeRoundTrip(std::function<void(KeyedArchiver&)> encode, std::function<void(KeyedUnarchiver&)> decode)
{
    // The fixture has done this already; the call lets the helper be used without it.
    registerTestClasses();
    auto probe = std::make_shared<Probe>();
    probe->encode = std::move(encode);
    // Without this flag a decoder that was never called would pass unnoticed, because the
    // expectations inside decode would not run either.
    bool ran = false;
    probeDecoder() = [&](KeyedUnarchiver& coder) {
        ran = true;
        decode(coder);
    };
    const QVariant value = KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(probe));
    // Must be cleared before returning: the lambda refers to locals of this call, and a later
    // archive with a probe in it would run it after they are gone.
    probeDecoder() = nullptr;
    EXPECT_TRUE(ran);
    EXPECT_TRUE(archivedObjectCast<Probe>(value));
}

class KeyedArchiverTest : public ::testing::Test {
protected:
    void SetUp() override { registerTestClasses(); }
};

// Here a is the record that was archived and b the decoded one; the order matters for missing. The
// function follows child and children recursively, so the records must not form a cycle. A failed
// ASSERT leaves only the current call, and the calls further out go on comparing.
void expectSameRecord(const TestRecord& a, const TestRecord& b)
{
    EXPECT_EQ(a.name, b.name);
    // Checked against null, not against a: the archive holds no value for this key, so it has to
    // read back as nil.
    EXPECT_TRUE(b.missing.isNull());
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.big, b.big);
    EXPECT_EQ(a.ratio, b.ratio);
    EXPECT_EQ(a.flag, b.flag);
    EXPECT_EQ(a.blob, b.blob);
    EXPECT_EQ(a.when, b.when);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.tags, b.tags);
    // Either both have a child or neither has; after this, testing a.child alone makes both
    // dereferences valid.
    ASSERT_EQ(bool(a.child), bool(b.child));
    if (a.child)
        expectSameRecord(*a.child, *b.child);
    // The loop indexes both lists by the size of a, so unequal sizes must stop here.
    ASSERT_EQ(a.children.size(), b.children.size());
    for (qsizetype i = 0; i < a.children.size(); ++i) {
        auto left = archivedObjectCast<TestRecord>(a.children[i]);
        auto right = archivedObjectCast<TestRecord>(b.children[i]);
        // An element that is not a TestRecord casts to null and must not reach the dereference
        // below.
        ASSERT_TRUE(left && right) << "element " << i;
        expectSameRecord(*left, *right);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Round trips

TEST_F(KeyedArchiverTest, RecordWithEveryKindOfFieldRoundTrips)
{
    const auto record = archivertest::makeFullRecord();
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(CodingPtr(record));
    ASSERT_TRUE(data.startsWith("bplist00"));
    const auto decoded = archivedObjectCast<TestRecord>(KeyedUnarchiver::unarchiveObjectWithData(data));
    ASSERT_TRUE(decoded);
    expectSameRecord(*record, *decoded);
    // QDateTime compares instants, so the equality check above would accept the same moment in
    // local time; the UTC form needs its own check.
    EXPECT_EQ(decoded->when.timeSpec(), Qt::UTC);
    // Nil fields stay nil.
    EXPECT_FALSE(decoded->child->child);
    EXPECT_TRUE(decoded->child->children.isEmpty());
    EXPECT_FALSE(decoded->child->number.isValid());
}

TEST_F(KeyedArchiverTest, PlainValuesRoundTripAsRoots)
{
    // The nested list ends in a nil, which must keep its place: two elements in, two elements out.
    const QVariantList list{QStringLiteral("a"), qint64(-1), 0.25, true, QByteArray("xyz"),
                            QVariantList{QStringLiteral("nested"), QVariant()}, QVariantMap{{"k", qint64(3)}}};
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(QVariant(list))),
              QVariant(list));
    // Empty collections and an empty string are values, not nil.
    for (const QVariant& value : {QVariant(QVariantList()), QVariant(QVariantMap()), QVariant(QString(""))}) {
        const QVariant back = KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(value));
        EXPECT_TRUE(back.isValid());
        EXPECT_EQ(back, value);
    }
    // A nil root archives and reads back as nil.
    const QByteArray nilArchive = KeyedArchiver::archivedDataWithRootObject(QVariant());
    // Empty data also decodes to an invalid variant, so this makes sure that the next check reads
    // a stored nil and not a failed archive.
    ASSERT_FALSE(nilArchive.isEmpty());
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(nilArchive).isValid());
}

TEST_F(KeyedArchiverTest, IntegersKeepSignAndWidth)
{
    // Values at and around the edges of 8, 16, 32 and 64 bits. They catch a wrong width or sign:
    // the low byte of -128 is 0x80, which reads as 128 without its sign, and 65535 is 0xffff,
    // which reads as -1 if 16 bits are taken as signed.
    const std::vector<qint64> values{0,
                                     1,
                                     -1,
                                     127,
                                     -128,
                                     255,
                                     65535,
                                     -65536,
                                     std::numeric_limits<qint32>::max(),
                                     std::numeric_limits<qint32>::min(),
                                     qint64(1) << 40,
                                     -(qint64(1) << 40),
                                     std::numeric_limits<qint64>::max(),
                                     std::numeric_limits<qint64>::min()};
    for (qint64 value : values) {
        SCOPED_TRACE(value);
        // Stored in place...
        probeRoundTrip([&](KeyedArchiver& c) { c.encodeInt64(value, "v"); },
                       [&](KeyedUnarchiver& c) { EXPECT_EQ(c.decodeInt64("v"), value); });
        // ...and as a number object.
        EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(QVariant(value))),
                  QVariant(value));
    }
    // The 32-bit pair of calls, with a negative value so that a lost sign shows.
    probeRoundTrip([](KeyedArchiver& c) { c.encodeInt32(-7, "i"); },
                   [](KeyedUnarchiver& c) { EXPECT_EQ(c.decodeInt32("i"), -7); });
}

TEST_F(KeyedArchiverTest, SharedObjectsAndStringsAreStoredOnce)
{
    auto shared = std::make_shared<TestRecord>();
    shared->name = QStringLiteral("shared");
    auto first = std::make_shared<TestRecord>();
    first->name = QStringLiteral("same text");
    first->child = shared;
    auto second = std::make_shared<TestRecord>();
    // Equal text set separately on two records, so storing it once has to go by content. The
    // child, by contrast, is one object held by two pointers.
    second->name = QStringLiteral("same text");
    second->child = shared;
    const QVariantList roots{QVariant::fromValue<CodingPtr>(first), QVariant::fromValue<CodingPtr>(second)};
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariant(roots));

    // One $objects entry per distinct string and one class entry per class.
    Parsed parsed(data);
    int sameText = 0;
    int recordClasses = 0;
    // Goes through the stored entries, since the decoded values alone would not reveal a string or
    // class entry written twice.
    for (uint32_t i = 0; i < plist_array_get_size(parsed.objects()); ++i) {
        plist_t node = parsed.object(i);
        if (plist_get_node_type(node) == PLIST_STRING && parsed.string(node) == "same text")
            ++sameText;
        // Class entries are the dictionaries with a $classname; records refer to them through
        // $class. The key is tested first so that string() gets an existing node.
        if (plist_get_node_type(node) == PLIST_DICT && plist_dict_get_item(node, "$classname")
            && parsed.string(plist_dict_get_item(node, "$classname")) == "VTTestRecord")
            ++recordClasses;
    }
    EXPECT_EQ(sameText, 1);
    EXPECT_EQ(recordClasses, 1);

    // The shared child decodes to one object.
    const QVariantList back = KeyedUnarchiver::unarchiveObjectWithData(data).toList();
    ASSERT_EQ(back.size(), 2);
    auto a = archivedObjectCast<TestRecord>(back[0]);
    auto b = archivedObjectCast<TestRecord>(back[1]);
    // a->child is required here because two null children would also compare equal below.
    ASSERT_TRUE(a && b && a->child);
    // Compares pointers: two decoded copies with equal fields would fail.
    EXPECT_EQ(a->child, b->child);
    EXPECT_EQ(a->child->name, "shared");
}

// ---------------------------------------------------------------------------
// Reading fields

TEST_F(KeyedArchiverTest, MissingKeysReadAsEmpty)
{
    probeRoundTrip([](KeyedArchiver&) {},
                   [](KeyedUnarchiver& c) {
                       EXPECT_FALSE(c.containsValueForKey("x"));
                       EXPECT_FALSE(c.decodeObject("x").isValid());
                       // Null, not merely empty; a stored empty string reads back differently, as
                       // the next test shows.
                       EXPECT_TRUE(c.decodeString("x").isNull());
                       EXPECT_FALSE(c.decodeBool("x"));
                       EXPECT_EQ(c.decodeInt32("x"), 0);
                       EXPECT_EQ(c.decodeInt64("x"), 0);
                       EXPECT_EQ(c.decodeDouble("x"), 0.0);
                   });
}

TEST_F(KeyedArchiverTest, NilValuesWriteNothing)
{
    probeRoundTrip(
        [](KeyedArchiver& c) {
            // Two overloads, one for a value and one for an object pointer; a nil in either leaves
            // no key behind.
            c.encodeObject(QVariant(), "nil");
            c.encodeObject(CodingPtr(), "nilObject");
            // QString() is null and counts as nil, while QString("") is empty but not null and is
            // stored.
            c.encodeString(QString(), "nilString");
            c.encodeString(QString(""), "emptyString");
        },
        [](KeyedUnarchiver& c) {
            EXPECT_FALSE(c.containsValueForKey("nil"));
            EXPECT_FALSE(c.containsValueForKey("nilObject"));
            EXPECT_FALSE(c.containsValueForKey("nilString"));
            EXPECT_TRUE(c.containsValueForKey("emptyString"));
            EXPECT_FALSE(c.decodeString("emptyString").isNull());
            EXPECT_TRUE(c.decodeString("emptyString").isEmpty());
        });
}

TEST_F(KeyedArchiverTest, ScalarsConvertBetweenKinds)
{
    probeRoundTrip(
        [](KeyedArchiver& c) {
            c.encodeDouble(3.9, "real");
            c.encodeDouble(-3.9, "negativeReal");
            c.encodeDouble(1e30, "hugeReal");
            c.encodeDouble(std::numeric_limits<double>::quiet_NaN(), "nan");
            c.encodeBool(true, "yes");
            c.encodeInt64(qint64(1) << 40, "wide");
            c.encodeInt64(5, "five");
            c.encodeObject(QVariant(qint64(12)), "numberObject");
        },
        [](KeyedUnarchiver& c) {
            // Reals are cut towards zero: 3.9 gives 3 and -3.9 gives -3, where rounding down would
            // give -4.
            EXPECT_EQ(c.decodeInt32("real"), 3);
            EXPECT_EQ(c.decodeInt32("negativeReal"), -3);
            // Reals out of range stop at the limit of the requested type, so 1e30 gives 2147483647
            // here and the qint64 maximum on the next line.
            EXPECT_EQ(c.decodeInt32("hugeReal"), std::numeric_limits<qint32>::max());
            EXPECT_EQ(c.decodeInt64("hugeReal"), std::numeric_limits<qint64>::max());
            EXPECT_EQ(c.decodeInt32("nan"), 0);
            EXPECT_EQ(c.decodeInt32("yes"), 1);
            // 2^40 also stops at the limit; keeping the low 32 bits instead would give 0, since
            // the single set bit lies above them.
            EXPECT_EQ(c.decodeInt32("wide"), std::numeric_limits<qint32>::max());
            EXPECT_EQ(c.decodeDouble("five"), 5.0);
            EXPECT_EQ(c.decodeDouble("yes"), 1.0);
            // For a bool, 5 and 3.9 both count as true.
            EXPECT_TRUE(c.decodeBool("five"));
            EXPECT_TRUE(c.decodeBool("real"));
            // A number stored as an object also reads through the scalar calls.
            EXPECT_EQ(c.decodeInt32("numberObject"), 12);
            // The reverse does not hold: decodeObject does not find a scalar written in place, as
            // the next test shows.
            EXPECT_EQ(c.decodeObject("numberObject"), QVariant(qint64(12)));
        });
}

TEST_F(KeyedArchiverTest, KeysOfTheWrongTypeReadAsEmpty)
{
    probeRoundTrip(
        [](KeyedArchiver& c) {
            c.encodeInt32(5, "scalar");
            c.encodeString(QStringLiteral("text"), "string");
            c.encodeObject(QVariant(QVariantList{1}), "list");
        },
        [](KeyedUnarchiver& c) {
            EXPECT_FALSE(c.decodeObject("scalar").isValid()); // in place, not an object
            EXPECT_TRUE(c.decodeString("scalar").isNull());
            EXPECT_TRUE(c.decodeString("list").isNull());
            EXPECT_EQ(c.decodeInt32("string"), 0);
            EXPECT_FALSE(c.decodeBool("list"));
            EXPECT_EQ(c.decodeDouble("string"), 0.0);
            EXPECT_FALSE(c.decodeObjectOfClass<TestRecord>("list"));
            // A matching read still works after the mismatched ones, so they leave the coder
            // usable.
            EXPECT_EQ(c.decodeString("string"), "text");
        });
}

// ---------------------------------------------------------------------------
// Class names

TEST_F(KeyedArchiverTest, OlderClassNamesDecodeAsTheCurrentClass)
{
    auto old = std::make_shared<TestRecord>();
    // Changes the names written to the archive, while the object itself remains a TestRecord.
    old->chain = {QStringLiteral("VTOldTestRecord"), QStringLiteral("NSObject")};
    old->name = QStringLiteral("from an older version");
    // Placed inside a dictionary, so the older name is resolved for a nested object and secure
    // decoding has a container to check as well.
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariant(QVariantMap{{"k", QVariant::fromValue<CodingPtr>(old)}}));

    const auto plain = archivedObjectCast<TestRecord>(KeyedUnarchiver::unarchiveObjectWithData(data).toMap().value("k"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "from an older version");
    // The current name is what secure decoding allows.
    const QVariant secure = KeyedUnarchiver::unarchivedObjectOfClasses({"NSDictionary", "VTTestRecord"}, data);
    EXPECT_TRUE(archivedObjectCast<TestRecord>(secure.toMap().value("k")));
}

TEST_F(KeyedArchiverTest, MutableAndForeignFormsOfPlatformClassesDecode)
{
    // The numbers on the right are UIDs: the first element is object 1, the root, so uid(2) is the
    // class entry right after it. Object 1 lists 3, 5, 7 and 9, which gives the order of the four
    // results. An entry inserted in the middle shifts the numbers after it, and the references
    // must follow.
    const QByteArray data = archiveOf({
        dict({{"$class", uid(2)}, {"NS.objects", array({uid(3), uid(5), uid(7), uid(9)})}}), // 1
        classEntry("NSMutableArray"),                                                        // 2
        dict({{"$class", uid(4)}, {"NS.string", str("mutable text")}}),                      // 3
        classEntry("NSMutableString"),                                                       // 4
        dict({{"$class", uid(6)}, {"NS.bytes", plist_new_data("ab", 2)}}),                   // 5
        classEntry("NSMutableData"),                                                         // 6
        dict({{"$class", uid(8)}, {"NS.keys", array({uid(10)})}, {"NS.objects", array({uid(11)})}}), // 7
        classEntry("NSMutableDictionary"),                                                   // 8
        dict({{"$class", uid(12)}, {"NS.time", plist_new_real(0.5)}}),                       // 9
        str("key"),                                                                          // 10
        plist_new_real(1.5),                                                                 // 11
        classEntry("NSDate"),                                                                // 12
    });
    const QVariantList list = KeyedUnarchiver::unarchiveObjectWithData(data).toList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], QVariant(QStringLiteral("mutable text")));
    EXPECT_EQ(list[1], QVariant(QByteArray("ab")));
    EXPECT_EQ(list[2], QVariant(QVariantMap{{"key", 1.5}}));
    // NS.time counts seconds from 2001-01-01 UTC, so 0.5 is 500 ms past midnight.
    EXPECT_EQ(list[3].toDateTime(), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), QTimeZone::utc()));
    // Mutable collections count as their plain class for secure decoding.
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "NSDictionary"}, data).isValid());
}

// ---------------------------------------------------------------------------
// Secure decoding

TEST_F(KeyedArchiverTest, SecureDecodingNeedsEveryClassAllowed)
{
    auto record = archivertest::makeFullRecord();
    record->tags.clear(); // no dictionary in this archive
    // The root becomes an NSArray, so the container and the record inside it both need permission.
    const QByteArray listOfRecords =
        KeyedArchiver::archivedDataWithRootObject(QVariant(QVariantList{QVariant::fromValue<CodingPtr>(record)}));

    struct Case {
        QStringList allowed;
        bool decodes;
    };
    // Names beyond those needed do no harm, as the second case shows, but one missing class fails
    // the archive.
    const std::vector<Case> cases{
        {{"NSArray", "VTTestRecord"}, true},
        {{"NSArray", "VTTestRecord", "NSDictionary", "Other"}, true},
        {{"VTTestRecord"}, false},            // the root array
        {{"NSArray"}, false},                 // the records
        {{}, false},
        {{"NSArray", "VTOldTestRecord"}, false}, // an alias does not stand for the class
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed.join(",").toStdString());
        EXPECT_EQ(KeyedUnarchiver::unarchivedObjectOfClasses(c.allowed, listOfRecords).isValid(), c.decodes);
    }
    // A nested object of a class not allowed refuses the whole archive, also
    // when it sits below an allowed one.
    auto parent = std::make_shared<TestRecord>();
    // It has no encode function and no decoder is set, so only the class of this probe matters.
    auto probe = std::make_shared<Probe>();
    parent->children = {QVariant::fromValue<CodingPtr>(probe)};
    const QByteArray nested = KeyedArchiver::archivedDataWithRootObject(CodingPtr(parent));
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses({"VTTestRecord", "NSArray"}, nested).isValid());
    // The same bytes decode once VTProbe is listed, which shows that the refusal above was due to
    // the class and not to a broken archive.
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses({"VTTestRecord", "NSArray", "VTProbe"}, nested).isValid());
    // Strings, numbers, data and dates need nothing.
    const QByteArray leaf = KeyedArchiver::archivedDataWithRootObject(QVariant(QDateTime::currentDateTimeUtc()));
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses({}, leaf).toDateTime().isValid());
    EXPECT_EQ(KeyedUnarchiver::unarchivedObjectOfClasses({}, KeyedArchiver::archivedDataWithRootObject(QVariant("s"))),
              QVariant(QStringLiteral("s")));
}

// ---------------------------------------------------------------------------
// Damaged archives

namespace {

// A binary property list made of raw objects, with a one-byte offset table.
QByteArray rawBinaryPlist(const std::vector<QByteArray>& objects, quint8 top = 0, quint8 refSize = 1,
                          quint64 count = ~0ull, quint8 offsetSize = 1)
{
    // The layout is eight bytes of header, the objects, the offset table and a 32-byte trailer. A
    // single one-byte object gives 8 + 1 + 1 + 32 = 42 bytes, with the object at 8 and its table
    // entry at 9. The parameters let the trailer claim things that the body does not match.
    QByteArray out("bplist00");
    QByteArray table;
    for (const QByteArray& object : objects) {
        // Taken before the append, so it is where the object starts. One byte per entry holds
        // offsets up to 255, so the objects must begin within the first 256 bytes.
        table.append(char(out.size()));
        out.append(object);
    }
    const quint64 tableOffset = quint64(out.size());
    out.append(table);
    // Six zero bytes, two size bytes and three 64-bit numbers add up to the 32 bytes a reader
    // expects at the end.
    QByteArray trailer(6, '\0');
    // Only the claim changes: the table keeps one-byte entries whatever offsetSize says.
    trailer.append(char(offsetSize));
    trailer.append(char(refSize));
    auto be64 = [](quint64 v) {
        QByteArray b;
        // Most significant byte first, as the format requires: 9 becomes seven zero bytes and then
        // 09.
        for (int i = 7; i >= 0; --i)
            b.append(char((v >> (8 * i)) & 0xff));
        return b;
    };
    // All bits set stands for the true number of objects; other values are written as given, such
    // as 1 << 40 for a list of one object.
    trailer.append(be64(count == ~0ull ? objects.size() : count));
    trailer.append(be64(top));
    trailer.append(be64(tableOffset));
    return out + trailer;
}

struct DamagedCase {
    const char* name;
    // A function and not the bytes themselves, so that the archive is built inside the loop, after
    // SCOPED_TRACE has named the case.
    std::function<QByteArray()> data;
};

} // namespace

TEST_F(KeyedArchiverTest, DamagedArchivesDecodeAsNull)
{
    // The cut and altered cases take their bytes from this archive by reference, so it must
    // outlive the loop.
    const QByteArray valid = KeyedArchiver::archivedDataWithRootObject(CodingPtr(archivertest::makeFullRecord()));
    // Raw literals carry their length because a C string would end at the first NUL byte. The
    // literal with a and b in it is split because a hex escape takes in the hex digits that
    // follow, and both letters are such digits. In "offset past table" the single object has its
    // table entry at byte 9; replacing that with 0x7f points to 127 in a 42-byte file.
    const std::vector<DamagedCase> cases{
        {"empty", [] { return QByteArray(); }},
        {"text", [] { return QByteArray("hello, this is not a property list at all"); }},
        {"xml plist", [] { return QByteArray("<?xml version=\"1.0\"?><plist><dict/></plist>"); }},
        {"header only", [] { return QByteArray("bplist00"); }},
        {"truncated", [&] { return valid.left(valid.size() / 2); }},
        {"trailer cut", [&] { return valid.left(valid.size() - 1); }},
        {"bad version", [&] { return QByteArray(valid).replace(0, 8, "bplist01"); }},
        // Raw binary lists broken below the property-list level.
        {"offset past table", [] { return rawBinaryPlist({QByteArray("\x08", 1)}).replace(9, 1, "\x7f"); }},
        {"huge object count", [] { return rawBinaryPlist({QByteArray("\x08", 1)}, 0, 1, 1ull << 40); }},
        {"ref size zero", [] { return rawBinaryPlist({QByteArray("\x08", 1)}, 0, 0); }},
        {"offset size nine", [] { return rawBinaryPlist({QByteArray("\x08", 1)}, 0, 1, ~0ull, 9); }},
        {"top out of range", [] { return rawBinaryPlist({QByteArray("\x08", 1)}, 5); }},
        {"array contains itself", [] { return rawBinaryPlist({QByteArray("\xa1\x00", 2)}); }},
        {"dicts contain each other",
         [] { return rawBinaryPlist({QByteArray("\xd1\x01\x02", 3), QByteArray("\x51k", 2), QByteArray("\xd1\x01\x00", 3)}); }},
        {"ref out of range", [] { return rawBinaryPlist({QByteArray("\xa1\x09", 2)}); }},
        {"string longer than file", [] { return rawBinaryPlist({QByteArray("\x5f\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10)}); }},
        {"dict with number key",
         [] { return rawBinaryPlist({QByteArray("\xd1\x01\x01", 3), QByteArray("\x10\x01", 2)}); }},
        {"lone surrogate",
         [] { return rawBinaryPlist({QByteArray("\xa1\x01", 2), QByteArray("\x61\xd8\x00", 3)}); }},
        {"nul inside a string", [] { return rawBinaryPlist({QByteArray("\xa1\x01", 2), QByteArray("\x53" "a\x00" "b", 4)}); }},
        {"nul inside a utf-16 string",
         [] { return rawBinaryPlist({QByteArray("\xa1\x01", 2), QByteArray("\x61\x00\x00", 3)}); }},
        {"unknown marker", [] { return rawBinaryPlist({QByteArray("\x70", 1)}); }},
        // Keyed-archive level.
        {"root is an array", [] { return toBinary(array({str("$null")})); }},
        {"no archiver",
         [] { return toBinary(dict({{"$top", dict({{"root", uid(0)}})}, {"$objects", array({str("$null")})}})); }},
        {"other archiver",
         [] {
             // The same shape as the case before plus an $archiver of another name, so the value
             // is checked and not just the key.
             return toBinary(dict({{"$archiver", str("Other")},
                                   {"$top", dict({{"root", uid(0)}})},
                                   {"$objects", array({str("$null")})}}));
         }},
        {"objects not an array",
         [] {
             // An empty dictionary where the array belongs; the archiver and the form of the root
             // are in order.
             return toBinary(dict({{"$archiver", str("NSKeyedArchiver")},
                                   {"$top", dict({{"root", uid(0)}})},
                                   {"$objects", dict({})}}));
         }},
        {"root not a uid", [] { return toBinary(dict({{"$archiver", str("NSKeyedArchiver")}, {"$top", dict({{"root", integer(1)}})}, {"$objects", array({str("$null")})}})); }},
        {"no top", [] { return toBinary(dict({{"$archiver", str("NSKeyedArchiver")}, {"$objects", array({str("$null")})}})); }},
        {"root uid out of range", [] { return archiveOf({str("x")}, 9); }},
        {"field uid out of range", [] { return archiveOf({dict({{"$class", uid(2)}, {"name", uid(99)}}), classEntry("VTTestRecord")}); }},
        {"object refers to itself", [] { return archiveOf({dict({{"$class", uid(2)}, {"child", uid(1)}}), classEntry("VTTestRecord")}); }},
        {"object refers to its parent",
         [] {
             // Object 1 has object 3 as its child and object 3 has object 1, so following the
             // references would go 1, 3, 1 without end.
             return archiveOf({dict({{"$class", uid(2)}, {"child", uid(3)}}), classEntry("VTTestRecord"),
                               dict({{"$class", uid(2)}, {"child", uid(1)}})});
         }},
        {"unknown class", [] { return archiveOf({dict({{"$class", uid(2)}}), classEntry("VTNoSuchClass")}); }},
        {"class entry is a string", [] { return archiveOf({dict({{"$class", uid(2)}}), str("VTTestRecord")}); }},
        {"class entry without name", [] { return archiveOf({dict({{"$class", uid(2)}}), dict({{"$classname", integer(3)}})}); }},
        {"class reference out of range", [] { return archiveOf({dict({{"$class", uid(7)}})}); }},
        {"object without class", [] { return archiveOf({dict({{"name", uid(0)}})}); }},
        {"class is not a uid", [] { return archiveOf({dict({{"$class", str("VTTestRecord")}})}); }},
        {"factory refuses", [] { return archiveOf({dict({{"$class", uid(2)}}), classEntry("VTRefuses")}); }},
        {"array without elements", [] { return archiveOf({dict({{"$class", uid(2)}}), classEntry("NSArray")}); }},
        {"array element not a uid",
         [] { return archiveOf({dict({{"$class", uid(2)}, {"NS.objects", array({integer(1)})}}), classEntry("NSArray")}); }},
        {"dictionary counts differ",
         [] {
             // One key and no values, so pairing by position finds nothing for the key.
             return archiveOf({dict({{"$class", uid(2)}, {"NS.keys", array({uid(3)})}, {"NS.objects", array({})}}),
                               classEntry("NSDictionary"), str("k")});
         }},
        {"dictionary key not a string",
         [] {
             // Object 3, the integer 4, is both key and value. A number is fine as a value, so the
             // refusal is due to the key.
             return archiveOf({dict({{"$class", uid(2)}, {"NS.keys", array({uid(3)})}, {"NS.objects", array({uid(3)})}}),
                               classEntry("NSDictionary"), integer(4)});
         }},
        {"date with text time", [] { return archiveOf({dict({{"$class", uid(2)}, {"NS.time", str("now")}}), classEntry("NSDate")}); }},
        {"date out of range", [] { return archiveOf({dict({{"$class", uid(2)}, {"NS.time", plist_new_real(1e300)}}), classEntry("NSDate")}); }},
        {"string object without text", [] { return archiveOf({dict({{"$class", uid(2)}}), classEntry("NSString")}); }},
        {"uid as object", [] { return archiveOf({uid(1)}); }},
        {"nested record broken",
         [] {
             // A valid record whose child is an unknown class: the whole archive fails.
             return archiveOf({dict({{"$class", uid(2)}, {"child", uid(3)}}), classEntry("VTTestRecord"),
                               dict({{"$class", uid(4)}}), classEntry("VTNoSuchClass")});
         }},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray data = c.data();
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data).isValid());
        // The list names the containers and the record class used above, so those archives are not
        // refused merely for a class that is not allowed.
        EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "NSDictionary", "VTTestRecord"}, data).isValid());
    }
}

TEST_F(KeyedArchiverTest, DeepNestingIsRefusedNotFollowed)
{
    // 5000 arrays, each holding the next: deeper than decoding follows.
    plist_t objects = array({str("$null"), classEntry("NSArray")});
    const int depth = 5000;
    for (int i = 0; i < depth; ++i) {
        // Entries 0 and 1 are taken, so level i sits at index i + 2 and points to i + 3: level 0
        // is object 2, the root, and holds object 3.
        const quint64 next = quint64(i + 3);
        // The last level, i = 4999, is object 5001 and gets an empty array; a reference there
        // would point past the end, to 5002.
        plist_array_append_item(objects, dict({{"$class", uid(1)}, {"NS.objects", i + 1 < depth ? array({uid(next)}) : array({})}}));
    }
    const QByteArray data = toBinary(dict({{"$archiver", str("NSKeyedArchiver")},
                                           {"$version", integer(100000)},
                                           {"$top", dict({{"root", uid(2)}})},
                                           {"$objects", objects}}));
    // Decoding has to give up at some depth, since recursion without a limit could use up the
    // stack.
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data).isValid());

    // A shallow nesting of the same form is fine.
    QVariant nested = QVariantList{};
    // Wraps an empty list 50 times, which makes 51 lists, so the depth limit must lie above that.
    for (int i = 0; i < 50; ++i)
        nested = QVariantList{nested};
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(nested)), nested);
}

TEST_F(KeyedArchiverTest, SharedElementsDoNotMultiplyWork)
{
    // Level n is an array holding level n+1 twice: 2^60 paths, 60 objects.
    plist_t objects = array({str("$null"), classEntry("NSArray")});
    const int levels = 60;
    for (int i = 0; i < levels; ++i) {
        // Numbered as in the deep nesting test: level i is at index i + 2 and the next level at i
        // + 3.
        const quint64 next = quint64(i + 3);
        // Both references carry the same UID, so the number of ways to reach a level doubles each
        // time: 1, 2, 4, up to 2^59 for the last.
        plist_array_append_item(objects, dict({{"$class", uid(1)}, {"NS.objects", i + 1 < levels ? array({uid(next), uid(next)}) : array({})}}));
    }
    // There is no $version here, unlike in the deep nesting test, and the archive still has to
    // decode.
    const QByteArray data = toBinary(dict({{"$archiver", str("NSKeyedArchiver")},
                                           {"$top", dict({{"root", uid(2)}})},
                                           {"$objects", objects}}));
    // Finishes in reasonable time only if an object already decoded is reused for its second
    // reference. The 60 levels must also stay within the depth limit.
    const QVariant value = KeyedUnarchiver::unarchiveObjectWithData(data);
    ASSERT_TRUE(value.isValid());
    // Looks at the top level only; comparing or printing the whole value would walk all the paths
    // again.
    EXPECT_EQ(value.toList().size(), 2);
}
