// Collections keep the elements that decode: one damaged element of an array
// or dictionary is left out instead of losing the whole archive.
#include "platform/foundation/KeyedArchiver.h"

#include "HandBuiltArchives.h"
#include "KeyedArchiverTestSupport.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <functional>
#include <vector>

using archivertest::TestRecord;
using foundation::archivedObjectCast;
using foundation::CodingPtr;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;

using namespace handbuilt;

namespace {

// No factory is registered for this name here, so a record carrying it archives normally and fails
// only when it is read back.
const char* const kUnknownClass = "VTNoSuchClassAnywhere";
// This class does have a factory, but the factory returns null, so decoding takes a different
// failure path from a class nobody registered.
const char* const kRefusingClass = "VTCollectionsRefuses";

// Runs before each test. The function-local static makes the refusing factory register once per
// process, however many tests call this.
void registerClasses()
{
    TestRecord::registerOnce();
    static const bool done = [] {
        KeyedUnarchiver::registerClass(QString::fromLatin1(kRefusingClass),
                                       [](KeyedUnarchiver&) -> CodingPtr { return nullptr; });
        return true;
    }();
    (void)done;
}

// The object is a TestRecord whatever `className` says; only the class chain it reports changes.
// That lets a test write a well-formed archive whose single fault is a class the reader cannot
// build.
std::shared_ptr<TestRecord> record(const QString& name, const char* className = "VTTestRecord")
{
    auto r = std::make_shared<TestRecord>();
    r->name = name;
    r->chain = {QString::fromLatin1(className), QStringLiteral("NSObject")};
    return r;
}

// Converts to CodingPtr first, because a QVariant remembers the exact pointer type it was given
// and the tests hand objects to the archiver as CodingPtr.
QVariant element(const std::shared_ptr<TestRecord>& r)
{
    return QVariant::fromValue<CodingPtr>(r);
}

// An element that is not a TestRecord yields a placeholder instead of being skipped, so a null or
// foreign value left in the list makes the comparison fail.
QStringList namesOf(const QVariantList& list)
{
    QStringList names;
    for (const QVariant& v : list) {
        auto r = archivedObjectCast<TestRecord>(v);
        names.append(r ? r->name : QStringLiteral("<not a record>"));
    }
    return names;
}

class KeyedArchiverCollections : public ::testing::Test {
protected:
    void SetUp() override { registerClasses(); }
};

// `bad` is a function so that each case builds its own record when the loop reaches it.
struct BadElementCase {
    const char* name;
    std::function<std::shared_ptr<TestRecord>()> bad;
};

} // namespace

TEST_F(KeyedArchiverCollections, ArrayKeepsTheElementsThatDecode)
{
    const std::vector<BadElementCase> cases{
        {"unknown class", [] { return record(QStringLiteral("bad"), kUnknownClass); }},
        {"factory refuses", [] { return record(QStringLiteral("bad"), kRefusingClass); }},
        {"damage inside the element",
         [] {
             // The outer record's class is fine and only its child is undecodable. The failure
             // climbs from the child to the record, and the list then drops the whole record, not
             // just the child.
             auto r = record(QStringLiteral("bad"));
             r->child = record(QStringLiteral("grandchild"), kUnknownClass);
             return r;
         }},
    };
    for (const BadElementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The bad element sits between two good ones, so the check covers both that decoding goes
        // on after a failure and that order is kept.
        const QVariantList list{element(record(QStringLiteral("first"))), element(c.bad()),
                                element(record(QStringLiteral("last")))};
        const QVariant value = KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(list));
        ASSERT_TRUE(value.isValid());
        EXPECT_EQ(namesOf(value.toList()), (QStringList{QStringLiteral("first"), QStringLiteral("last")}));
    }
}

// References are indexes into $objects, where 0 is "$null" and the first object passed is 1. The
// table here ends at 8, so 99 and 77 point past it. Object 6 has a readable name, "broken", but
// its child is 77, so it is dropped as well and two of the four elements remain.
TEST_F(KeyedArchiverCollections, BrokenReferencesInsideAnArrayAreLeftOut)
{
    // [record "a", reference past the table, record whose field points past the table, "tail"]
    const QByteArray data = archiveOf({
        dict({{"$class", uid(2)}, {"NS.objects", array({uid(3), uid(99), uid(6), uid(8)})}}),
        classEntry("NSArray"),
        dict({{"$class", uid(4)}, {"name", uid(5)}}),
        classEntry("VTTestRecord"),
        str("a"),
        dict({{"$class", uid(4)}, {"name", uid(7)}, {"child", uid(77)}}),
        str("broken"),
        str("tail"),
    });
    const QVariantList list = KeyedUnarchiver::unarchiveObjectWithData(data).toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(archivedObjectCast<TestRecord>(list[0])->name, QStringLiteral("a"));
    EXPECT_EQ(list[1].toString(), QStringLiteral("tail"));
}

// Both places hold the same object, so the second reference meets one that has already failed to
// decode. It must be left out again, not turn up as a null element.
TEST_F(KeyedArchiverCollections, ABadElementReferencedTwiceIsLeftOutBothTimes)
{
    auto bad = record(QStringLiteral("bad"), kUnknownClass);
    const QVariantList list{element(bad), element(record(QStringLiteral("good"))), element(bad)};
    const QVariant value = KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(list));
    EXPECT_EQ(namesOf(value.toList()), QStringList{QStringLiteral("good")});
}

TEST_F(KeyedArchiverCollections, DictionaryKeepsThePairsThatDecode)
{
    const QVariantMap map{{QStringLiteral("good"), element(record(QStringLiteral("g")))},
                          {QStringLiteral("bad"), element(record(QStringLiteral("b"), kRefusingClass))},
                          {QStringLiteral("text"), QStringLiteral("plain")}};
    const QVariantMap back =
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(map)).toMap();
    // QMap returns its keys sorted, so this expected order does not depend on how the pairs were
    // written.
    EXPECT_EQ(back.keys(), (QStringList{QStringLiteral("good"), QStringLiteral("text")}));
    EXPECT_EQ(archivedObjectCast<TestRecord>(back.value(QStringLiteral("good")))->name, QStringLiteral("g"));
    EXPECT_EQ(back.value(QStringLiteral("text")).toString(), QStringLiteral("plain"));
}

// A damaged element in a record's `children` list costs only that element, whereas a damaged
// `child` field costs the whole record.
TEST_F(KeyedArchiverCollections, ARecordSurvivesABadElementOfItsOwnList)
{
    auto parent = record(QStringLiteral("parent"));
    parent->children = {element(record(QStringLiteral("kept"))), element(record(QStringLiteral("x"), kUnknownClass))};
    auto back = archivedObjectCast<TestRecord>(
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(CodingPtr(parent))));
    ASSERT_TRUE(back);
    EXPECT_EQ(namesOf(back->children), QStringList{QStringLiteral("kept")});
}

// Only a collection absorbs a failure. With no list or dictionary around it, the failure reaches
// the root and the result is an invalid QVariant.
TEST_F(KeyedArchiverCollections, ARootThatDoesNotDecodeIsStillNull)
{
    for (const char* className : {kUnknownClass, kRefusingClass}) {
        SCOPED_TRACE(className);
        const QByteArray data = KeyedArchiver::archivedDataWithRootObject(CodingPtr(record(QStringLiteral("r"), className)));
        EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(data).isValid());
    }
    // A record whose own field is damaged is not rescued either.
    auto parent = record(QStringLiteral("parent"));
    parent->child = record(QStringLiteral("c"), kUnknownClass);
    EXPECT_FALSE(KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(CodingPtr(parent))).isValid());
}

TEST_F(KeyedArchiverCollections, SecureDecodingStillRefusesADisallowedClassInsideACollection)
{
    const QVariantList list{element(record(QStringLiteral("good"))), element(record(QStringLiteral("other"), kUnknownClass))};
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(list);
    // A class outside the allowed set refuses the whole archive, so even the good record is not
    // returned.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "VTTestRecord"}, data).isValid());
    // Allowed but not decodable here: left out like in plain decoding.
    const QVariant value =
        KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "VTTestRecord", QString::fromLatin1(kUnknownClass)}, data);
    EXPECT_EQ(namesOf(value.toList()), QStringList{QStringLiteral("good")});
}

// Object 1 is the list and also the root. Element 2 refers to it directly and object 6 through its
// child, both while the list is still being decoded, so both are dropped and "a" and "tail"
// remain.
TEST_F(KeyedArchiverCollections, ACycleCostsOnlyTheElementsOnIt)
{
    // [record "a", the list itself, record "loop" whose child is the list, "tail"]
    const QByteArray data = archiveOf({
        dict({{"$class", uid(2)}, {"NS.objects", array({uid(3), uid(1), uid(6), uid(7)})}}),
        classEntry("NSArray"),
        dict({{"$class", uid(4)}, {"name", uid(5)}}),
        classEntry("VTTestRecord"),
        str("a"),
        dict({{"$class", uid(4)}, {"child", uid(1)}}),
        str("tail"),
    });
    // Starts as true so that the false expected below can only come from the call.
    bool complete = true;
    const QVariantList list = KeyedUnarchiver::unarchiveObjectWithData(data, &complete).toList();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(archivedObjectCast<TestRecord>(list[0])->name, QStringLiteral("a"));
    EXPECT_EQ(list[1].toString(), QStringLiteral("tail"));
    EXPECT_FALSE(complete);

    // A list that holds only itself is an empty list.
    const QByteArray self = archiveOf({dict({{"$class", uid(2)}, {"NS.objects", array({uid(1)})}}), classEntry("NSArray")});
    const QVariant empty = KeyedUnarchiver::unarchiveObjectWithData(self);
    // The type is checked because toList() on an invalid QVariant is empty too.
    EXPECT_EQ(empty.typeId(), QMetaType::QVariantList);
    EXPECT_TRUE(empty.toList().isEmpty());
}

TEST_F(KeyedArchiverCollections, CompleteTellsWhetherAnythingWasLeftOut)
{
    const QVariantList good{element(record(QStringLiteral("a"))), QStringLiteral("b")};
    // Appending to this copy detaches it, so `good` keeps its two elements.
    QVariantList bad = good;
    bad.append(element(record(QStringLiteral("x"), kUnknownClass)));
    struct Case {
        const char* name;
        QByteArray data;
        bool complete;
    };
    const Case cases[] = {
        {"everything decodes", KeyedArchiver::archivedDataWithRootObject(good), true},
        {"an element left out", KeyedArchiver::archivedDataWithRootObject(bad), false},
        {"not an archive", QByteArray("bplist00"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // the test.
        bool complete = !c.complete;
        KeyedUnarchiver::unarchiveObjectWithData(c.data, &complete);
        EXPECT_EQ(complete, c.complete);
        complete = !c.complete;
        // For the archive with the bad element, the unknown class is not in this allowed set, so
        // the whole decode is refused, yet the flag is false just as in plain decoding.
        KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "VTTestRecord"}, c.data, &complete);
        EXPECT_EQ(complete, c.complete);
    }
}
