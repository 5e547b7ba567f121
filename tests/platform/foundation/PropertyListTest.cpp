/*
 * Checks that values turned into property list bytes, binary or XML, read back equal, and that
 * unsuitable values and damaged bytes are refused. Round-trip tests run once per format through
 * encode(), while fromData() tells the format from the bytes. Damaged binary lists are built by
 * assemble(), in which an object's place in the vector is the number by which references name it.
 * A last group exchanges files with Python's plistlib: interopValues() and kPythonValues describe
 * the same data and have to be changed together.
 */
#include "platform/foundation/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using foundation::PropertyList;

namespace {

enum class Format { Binary, Xml };

QByteArray encode(const QVariant& v, Format f)
{
    return f == Format::Binary ? PropertyList::toBinary(v) : PropertyList::toXml(v);
}

QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// Writes the low n bytes of v, highest first, by filling from the last position backwards: put(b,
// 0, 0x0102, 4) leaves 00 00 01 02. The array must already reach at + n, and bits of v beyond n
// bytes are dropped.
void put(QByteArray& b, int at, quint64 v, int n)
{
    for (int i = n - 1; i >= 0; --i, v >>= 8)
        b[at + i] = char(v & 0xFF);
}

// Assembles a binary property list from raw object bytes, so that damaged
// structures can be built precisely.
QByteArray assemble(const std::vector<QByteArray>& objects, quint64 top, int refSize = 1)
{
    QByteArray out("bplist00");
    std::vector<qsizetype> offsets;
    for (const QByteArray& o : objects) {
        // Taken before the object is appended, so it points at the object's first byte. An array
        // of two, a small integer and a one-letter string get 8, 11 and 13, and the table starts
        // at 15.
        offsets.push_back(out.size());
        out += o;
    }
    const qsizetype table = out.size();
    for (qsizetype off : offsets) {
        // Four bytes for each offset; the width has to match the 4 put into trailer[6] below.
        QByteArray two(4, 0);
        put(two, 0, quint64(off), 4);
        out += two;
    }
    // The trailer tells a reader where to start: offset width at byte 6, reference width at 7,
    // then eight bytes each for object count, top object and table position. The damaged cases
    // patch these same places, so a change here needs one there.
    QByteArray trailer(32, 0);
    trailer[6] = 4;
    trailer[7] = char(refSize);
    put(trailer, 8, objects.size(), 8);
    put(trailer, 16, top, 8);
    put(trailer, 24, quint64(table), 8);
    return out + trailer;
}

QByteArray ref(quint64 index, int refSize = 1)
{
    QByteArray b(refSize, 0);
    put(b, 0, index, refSize);
    return b;
}

QByteArray arrayOf(std::initializer_list<quint64> refs, int refSize = 1)
{
    // The low half of the marker holds the length, which works for up to 14 elements, as 15
    // announces a separate length. arrayOf({1, 2}) gives A2 01 02.
    QByteArray b(1, char(0xA0 | refs.size()));
    for (quint64 r : refs)
        b += ref(r, refSize);
    return b;
}

const QByteArray kInt5("\x10\x05", 2);
// Split in two because a hex escape takes in the hex digits that follow, and the letter a is one.
const QByteArray kStringA("\x51" "a", 2);

struct PythonRun {
    int exitCode = -1;
    QString output;
};

PythonRun runPython(const QString& script, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    PythonRun r;
    // On a timeout, or when Python cannot be started, the defaults go back: code -1 and no output.
    // The QProcess destructor then ends a child still running.
    if (!p.waitForFinished(60000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.output = QString::fromUtf8(p.readAll());
    return r;
}

// The values both sides agree on; the Python side below spells the same set.
QVariantMap interopValues(bool wholeSeconds)
{
    QVariantMap inner{{QStringLiteral("k"), QStringLiteral("v")}};
    // With wholeSeconds the date loses its 250 ms, as XML dates have no place for fractions; the
    // Python side drops its 250000 microseconds under the same flag.
    return QVariantMap{
        {QStringLiteral("neg"), qint64(-5)},
        {QStringLiteral("big"), qint64(5000000000LL)},
        {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("max"), std::numeric_limits<qint64>::max()},
        {QStringLiteral("real"), -2.5},
        {QStringLiteral("yes"), true},
        {QStringLiteral("no"), false},
        {QStringLiteral("empty"), QStringLiteral("")},
        {QStringLiteral("text"), QStringLiteral("Grüße 日本 🎵")},
        {QStringLiteral("blob"), QByteArray("a\0b\xff", 4)},
        {QStringLiteral("date"), utc(2020, 5, 17, 10, 30, 15, wholeSeconds ? 0 : 250)},
        {QStringLiteral("old"), utc(1990, 1, 2, 3, 4, 5)},
        {QStringLiteral("list"),
         QVariantList{qint64(1), QStringLiteral("two"), QVariantList{3.5, inner}, QVariantList{}}},
        {QStringLiteral("dict"), QVariantMap{}},
        {QStringLiteral("Schlüssel"), QStringLiteral("ключ")},
    };
}

// Put in front of each script. canon() turns a value into pairs of type name and content, with
// dictionary entries sorted by key: True becomes ('bool', True) and 1 becomes ('int', 1), which
// differ although Python holds True == 1.
const char* kPythonValues = R"PY(
import datetime, plistlib, sys
def expected(whole_seconds):
    return {'neg': -5, 'big': 5000000000, 'min': -9223372036854775808, 'max': 9223372036854775807,
            'real': -2.5, 'yes': True, 'no': False, 'empty': '', 'text': 'Grüße 日本 🎵',
            'blob': b'a\x00b\xff',
            'date': datetime.datetime(2020, 5, 17, 10, 30, 15, 0 if whole_seconds else 250000),
            'old': datetime.datetime(1990, 1, 2, 3, 4, 5),
            'list': [1, 'two', [3.5, {'k': 'v'}], []], 'dict': {}, 'Schlüssel': 'ключ'}
def canon(x):
    # Type-strict form: True must not pass for 1, nor 1.0 for 1.
    if isinstance(x, dict):
        return ('dict', sorted((k, canon(v)) for k, v in x.items()))
    if isinstance(x, list):
        return ('list', [canon(v) for v in x])
    return (type(x).__name__, x)
)PY";

} // namespace

// ---- round trips --------------------------------------------------------

class PropertyListRoundTrip : public ::testing::TestWithParam<Format> {};

TEST_P(PropertyListRoundTrip, EveryKindComesBackAsWritten)
{
    const Format f = GetParam();
    const QVariantList cases{
        true,
        false,
        qint64(0),
        qint64(-5),
        qint64(5000000000LL),
        std::numeric_limits<qint64>::min(),
        std::numeric_limits<qint64>::max(),
        0.1,
        -2.5e300,
        QStringLiteral(""),
        QStringLiteral("Grüße 日本 🎵 <&> \"quoted\""),
        QByteArray("a\0b\0\xff", 5),
        QByteArray(""),
        utc(2023, 3, 8, 20, 26, 40),
        utc(1960, 7, 1, 12, 0, 1),
        QVariantList{},
        QVariantMap{},
        QVariantList{qint64(1), QVariantList{QStringLiteral("x"), QVariantMap{{QStringLiteral("k"), -1.5}}}},
        QVariantMap{{QStringLiteral(""), qint64(1)},
                    {QStringLiteral("Schlüssel 日本"), QVariantMap{{QStringLiteral("a"), QVariantList{true}}}}},
    };
    for (const QVariant& value : cases) {
        const QByteArray bytes = encode(value, f);
        ASSERT_FALSE(bytes.isEmpty()) << value.typeName();
        bool ok = false;
        const QVariant back = PropertyList::fromData(bytes, &ok);
        EXPECT_TRUE(ok) << value.typeName() << " " << bytes.toStdString();
        EXPECT_EQ(back, value) << value.typeName() << " " << bytes.toStdString();
        // QVariant compares numbers by value across numeric types, so 1 and 1.0 count as equal.
        // The type check catches an integer that came back as a real.
        EXPECT_EQ(back.typeId(), value.typeId());
    }
}

TEST_P(PropertyListRoundTrip, SpecialRealsSurvive)
{
    // NaN is unequal to itself, so these values cannot go through the equality loop above and are
    // looked at one by one.
    const QVariantList reals{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    bool ok = false;
    const QVariantList back = PropertyList::fromData(encode(reals, GetParam()), &ok).toList();
    ASSERT_TRUE(ok);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0].toDouble(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(back[1].toDouble(), -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(back[2].toDouble()));
}

TEST_P(PropertyListRoundTrip, WiderTypesReadBackAsTheirPropertyListKind)
{
    // The writer takes more types than the reader gives back: integers widen to qint64, float to
    // double, a string list to a QVariantList and a hash to a map. 4000000000 lies above the
    // signed 32-bit limit, so a detour through int would show.
    QVariantHash hash{{QStringLiteral("n"), int(7)}};
    const QVariantMap in{{QStringLiteral("i"), int(-3)},
                         {QStringLiteral("u"), uint(4000000000u)},
                         {QStringLiteral("f"), float(1.5f)},
                         {QStringLiteral("s"), QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                         {QStringLiteral("h"), hash}};
    bool ok = false;
    const QVariantMap back = PropertyList::fromData(encode(in, GetParam()), &ok).toMap();
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.value(QStringLiteral("i")), QVariant(qint64(-3)));
    EXPECT_EQ(back.value(QStringLiteral("u")), QVariant(qint64(4000000000LL)));
    EXPECT_EQ(back.value(QStringLiteral("f")), QVariant(1.5));
    EXPECT_EQ(back.value(QStringLiteral("s")), QVariant(QVariantList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(back.value(QStringLiteral("h")), QVariant(QVariantMap{{QStringLiteral("n"), qint64(7)}}));
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListRoundTrip, ::testing::Values(Format::Binary, Format::Xml),
                         [](const auto& info) { return info.param == Format::Binary ? "Binary" : "Xml"; });

// Binary dates count seconds from 2001-01-01 as a floating-point number, negative before it:
// 2000-12-31 23:58:19.250 is -100.75. Fractions such as .999 and .001 have no exact binary form,
// so the reader has to arrive at the right millisecond for the lists to compare equal.
TEST(PropertyListDates, BinaryKeepsMillisecondsOnBothSidesOfTheReferenceDate)
{
    // Several dates in one list: around 2001-01-01, before it with a fraction,
    // and far from it.
    const QVariantList dates{utc(2001, 1, 1, 0, 0, 0), utc(2001, 1, 1, 0, 0, 5, 250),
                             utc(2000, 12, 31, 23, 58, 19, 250), utc(1999, 6, 1, 8, 0, 0, 999),
                             utc(2024, 2, 29, 23, 59, 59, 1)};
    bool ok = false;
    EXPECT_EQ(PropertyList::fromData(PropertyList::toBinary(dates), &ok), QVariant(dates));
    EXPECT_TRUE(ok);
}

TEST(PropertyListDates, LocalTimesAreStoredAsTheSameInstant)
{
    // Noon at five hours ahead of UTC is 07:00 UTC. The instant has to match, while the offset
    // reads back as 0.
    const QDateTime local = QDateTime(QDate(2022, 6, 1), QTime(12, 0), QTimeZone(3600 * 5));
    bool ok = false;
    const QDateTime back = PropertyList::fromData(PropertyList::toBinary(local), &ok).toDateTime();
    ASSERT_TRUE(ok);
    EXPECT_EQ(back.toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
    EXPECT_EQ(back.offsetFromUtc(), 0);
}

TEST(PropertyListDates, XmlDatesCarryWholeSeconds)
{
    bool ok = false;
    // The 750 ms are cut off, not rounded up: 15.750 seconds read back as 15, not 16.
    const QVariant back = PropertyList::fromData(PropertyList::toXml(utc(2020, 5, 17, 10, 30, 15, 750)), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(back, QVariant(utc(2020, 5, 17, 10, 30, 15)));
    EXPECT_TRUE(PropertyList::toXml(utc(2020, 5, 17, 10, 30, 15)).contains("<date>2020-05-17T10:30:15Z</date>"));
}

// ---- what is not a property list ----------------------------------------

TEST(PropertyListWrite, ValuesOfOtherKindsAreRefusedWhole)
{
    // One unsuitable value refuses the whole tree: the good 1 beside a QUrl does not come through
    // alone. The largest quint64 is refused because integers read back as qint64, whose maximum is
    // about half of it.
    const QVariantList refused{
        QVariant(),
        QVariant(QUrl(QStringLiteral("http://example.invalid/"))),
        QVariantList{qint64(1), QVariant(QUrl())},
        QVariantMap{{QStringLiteral("a"), QVariantMap{{QStringLiteral("b"), QVariant()}}}},
        QVariant(QDateTime()),
        QVariant(utc(2200, 1, 1, 0, 0, 0)), // beyond what a 32-bit seconds date holds
        QVariant(quint64(std::numeric_limits<quint64>::max())),
        // Neither form carries a NUL character in a string or a key.
        QVariant(QString::fromUtf8("a\0b", 3)),
        QVariantMap{{QString::fromUtf8("k\0", 2), true}},
    };
    for (const QVariant& v : refused) {
        EXPECT_FALSE(PropertyList::isPropertyList(v)) << v.typeName();
        EXPECT_TRUE(PropertyList::toBinary(v).isEmpty()) << v.typeName();
        EXPECT_TRUE(PropertyList::toXml(v).isEmpty()) << v.typeName();
        EXPECT_FALSE(PropertyList::normalized(v).isValid()) << v.typeName();
    }
}

TEST(PropertyListRead, HandAssembledListReads)
{
    // The assembler used for the damaged cases below makes sound files.
    bool ok = false;
    const QByteArray good = assemble({arrayOf({1, 2}), kInt5, kStringA}, 0);
    EXPECT_TRUE(PropertyList::isWellFormedBinary(good));
    EXPECT_EQ(PropertyList::fromData(good, &ok), QVariant(QVariantList{qint64(5), QStringLiteral("a")}));
    EXPECT_TRUE(ok);
    // A string read with a NUL inside ends there, as no property list can
    // carry it back out.
    const QByteArray nul = assemble({arrayOf({1}), QByteArray("\x63\0a\0\0\0b", 7)}, 0);
    // Marker 0x63 announces three UTF-16 units, here a, NUL and b. In a value the NUL cuts the
    // string short; in a key it refuses the list, as the cases below show.
    EXPECT_EQ(PropertyList::fromData(nul, &ok), QVariant(QVariantList{QStringLiteral("a")}));
    EXPECT_TRUE(ok);
}

TEST(PropertyListRead, DamagedInputIsNotAPropertyList)
{
    // Shown to be sound by the test above, so a refusal comes from the patch. Its 59 bytes are 8
    // of magic, 7 of objects, 12 of offsets and 32 of trailer.
    const QByteArray good = assemble({arrayOf({1, 2}), kInt5, kStringA}, 0);
    // Counts back from the end of the file, where the trailer's fields have fixed places: 8 is the
    // table position, 16 the top object, 24 the object count, 25 the reference width and 26 the
    // offset width.
    auto patched = [&](int fromEnd, quint64 value, int n) {
        QByteArray b = good;
        put(b, int(b.size()) - fromEnd, value, n);
        return b;
    };
    std::vector<QByteArray> chain; // 2000 nested arrays, each holding the next
    // References take two bytes, as 2000 object numbers do not fit in one. The last array is
    // empty, so the chain has no cycle and no bad reference, and depth alone is wrong with it.
    for (quint64 i = 0; i < 2000; ++i)
        chain.push_back(i + 1 < 2000 ? arrayOf({i + 1}, 2) : QByteArray("\xA0", 1));
    std::vector<QByteArray> laughs{kInt5}; // 60 levels of [prev, prev]: 2^60 leaves once copied out
    // Object i names object i - 1 twice: the objects take 182 bytes, while the copied tree doubles
    // at each level. At 60 levels it is far shallower than the chain above, so a limit on depth
    // need not stop it.
    for (quint64 i = 1; i <= 60; ++i)
        laughs.push_back(arrayOf({i - 1, i - 1}));
    std::mt19937 rng(7);
    QByteArray noise("bplist00");
    for (int i = 0; i < 200; ++i)
        noise += char(rng() & 0xFF);

    // The first top object out of range is 3, as good has objects 0 to 2. With a count of 2^64 -
    // 1, four bytes per entry plus the table position 15 wraps round to 11 in 64-bit arithmetic,
    // which seems to lie inside the file. The overlong string promises 0x7F, or 127, characters
    // and has three. 18446744073709551616 is 2^64, one more than 64 bits can hold.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"magic only", QByteArray("bplist00")},
        {"other version", QByteArray("bplist15") + good.mid(8)},
        {"random bytes after the magic", noise},
        {"plain text", QByteArray("hello world")},
        {"offset table past the end", patched(8, quint64(good.size()), 8)},
        {"top object out of range", patched(16, 3, 8)},
        {"object count larger than the table", patched(24, 1000000, 8)},
        {"object count near 2^64", patched(24, ~0ULL, 8)},
        {"offset size zero", patched(26, 0, 1)},
        {"reference size nine", patched(25, 9, 1)},
        {"array that holds itself", assemble({arrayOf({0})}, 0)},
        {"reference out of range", assemble({arrayOf({1, 7}), kInt5}, 0)},
        {"dictionary keyed by an integer", assemble({QByteArray("\xD1\x01\x02", 3), kInt5, kStringA}, 0)},
        {"key with a NUL", assemble({QByteArray("\xD1\x01\x02", 3), QByteArray("\x52" "a\0", 3), kInt5}, 0)},
        {"UTF-16 key with a NUL", assemble({QByteArray("\xD1\x01\x02", 3), QByteArray("\x61\0\0", 3), kInt5}, 0)},
        {"string longer than the file", assemble({QByteArray("\x5F\x10\x7F" "abc", 6)}, 0)},
        {"length in a 16-byte integer", assemble({QByteArray("\x5F\x14", 2) + QByteArray(16, '\x01')}, 0)},
        {"null object", assemble({QByteArray("\x00", 1)}, 0)},
        {"integer of 32 bytes", assemble({QByteArray("\x15", 1) + QByteArray(32, '\x01')}, 0)},
        {"unknown marker", assemble({QByteArray("\x70", 1)}, 0)},
        {"UID at the root", assemble({QByteArray("\x80\x01", 2)}, 0)},
        {"nesting 2000 deep", assemble(chain, 0, 2)},
        {"shared references that explode", assemble(laughs, 60)},
        {"XML that is not a property list", QByteArray("<?xml version=\"1.0\"?><html><body/></html>")},
        {"unknown element", QByteArray("<plist version=\"1.0\"><thing/></plist>")},
        {"key without value", QByteArray("<plist><dict><key>a</key></dict></plist>")},
        {"value without key", QByteArray("<plist><dict><string>a</string></dict></plist>")},
        {"integer with letters", QByteArray("<plist><integer>12abc</integer></plist>")},
        {"integer beyond 64 bits", QByteArray("<plist><integer>18446744073709551616</integer></plist>")},
        {"bad base64", QByteArray("<plist><data>@@@</data></plist>")},
        {"bad date", QByteArray("<plist><date>yesterday</date></plist>")},
        {"truncated XML", QByteArray("<plist><dict><key>a</key><string>b</str")},
        {"two values", QByteArray("<plist><true/><false/></plist>")},
        {"empty plist element", QByteArray("<plist></plist>")},
        {"XML nesting 100000 deep", QByteArray("<plist>") + QByteArray("<array>").repeated(100000)},
    };
    for (const auto& c : cases) {
        // Starts as true, so that a reader which forgets to set the flag fails too.
        bool ok = true;
        const QVariant v = PropertyList::fromData(c.bytes, &ok);
        EXPECT_FALSE(ok) << c.name;
        EXPECT_FALSE(v.isValid()) << c.name;
    }
}

// The sound list is {a: [5, 5]}, in which object 3 is named twice without a cycle. Its key is
// object 1, and in the second damaged list object 1 is an integer: a verdict kept from the sound
// list would let it pass as a key.
TEST(PropertyListRead, EachBinaryListIsJudgedOnItsOwn)
{
    // Checks on one thread reuse their working memory: what a list before
    // left behind (objects seen, keys found sound) counts for nothing.
    const QByteArray good = assemble({QByteArray("\xD1\x01\x02", 3), kStringA, arrayOf({3, 3}), kInt5}, 0);
    const QByteArray bigger = PropertyList::toBinary(interopValues(false));
    const QByteArray damaged[] = {
        assemble({arrayOf({0})}, 0),                                   // holds itself
        assemble({QByteArray("\xD1\x01\x02", 3), kInt5, kStringA}, 0), // keyed by an integer
        assemble({arrayOf({1, 1}), arrayOf({0})}, 0),                  // a cycle through a shared child
    };
    // The first check leaves its traces for the damaged list to stumble on, and the last one shows
    // that a refusal leaves nothing behind for a sound list either.
    for (const QByteArray& before : {good, bigger}) {
        for (const QByteArray& bad : damaged) {
            ASSERT_TRUE(PropertyList::isWellFormedBinary(before));
            EXPECT_FALSE(PropertyList::isWellFormedBinary(bad));
            EXPECT_TRUE(PropertyList::isWellFormedBinary(good));
        }
    }
}

TEST(PropertyListRead, EveryTruncationOfABinaryListIsRefused)
{
    const QByteArray good = PropertyList::toBinary(interopValues(false));
    ASSERT_FALSE(good.isEmpty());
    // Stops one byte short of the full length, which is sound. A cut moves the last 32 bytes, so
    // other bytes are then read as the trailer.
    for (qsizetype n = 0; n < good.size(); ++n) {
        bool ok = true;
        PropertyList::fromData(good.left(n), &ok);
        EXPECT_FALSE(ok) << "length " << n;
    }
}

TEST(PropertyListRead, FlippedBytesNeverCrashAndReadOnlyValues)
{
    // Any answer is fine except a crash or a value of a foreign kind.
    const QByteArray good = PropertyList::toBinary(interopValues(false));
    for (qsizetype i = 0; i < good.size(); ++i) {
        // 0x01 changes a count or a reference by one, 0x10 and 0x80 turn an object's marker into
        // another kind, and 0xFF inverts the whole byte.
        for (int mask : {0x01, 0x10, 0x80, 0xFF}) {
            QByteArray b = good;
            b[i] = char(b[i] ^ mask);
            bool ok = false;
            const QVariant v = PropertyList::fromData(b, &ok);
            // A flipped letter inside a string still makes a sound list, so success is allowed,
            // but the value must then be one that counts as a property list.
            if (ok) {
                EXPECT_TRUE(PropertyList::isPropertyList(v)) << "byte " << i << " " << QDebug::toString(v).toStdString();
            }
        }
    }
}

TEST(PropertyListRead, XmlFromOtherWritersReads)
{
    // Brings together a hex integer, blanks round a number, base64 broken over indented lines, a
    // self-closing string and an entity. AAEC/w== decodes to 00 01 02 ff.
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
	<key>hex</key><integer>0x1F</integer>
	<key>neg</key><integer> -12 </integer>
	<key>blob</key><data>
	AAEC
	/w==
	</data>
	<key>empty</key><string/>
	<key>amp</key><string>a &amp; b</string>
	<key>when</key><date>2001-01-01T00:00:00Z</date>
</dict>
</plist>
)";
    bool ok = false;
    const QVariantMap m = PropertyList::fromData(xml, &ok).toMap();
    ASSERT_TRUE(ok);
    EXPECT_EQ(m.value(QStringLiteral("hex")), QVariant(qint64(31)));
    EXPECT_EQ(m.value(QStringLiteral("neg")), QVariant(qint64(-12)));
    EXPECT_EQ(m.value(QStringLiteral("blob")), QVariant(QByteArray("\x00\x01\x02\xff", 4)));
    EXPECT_EQ(m.value(QStringLiteral("empty")).typeId(), QMetaType::QString);
    // A null and an empty QString compare equal, so an equality test would not tell them apart.
    EXPECT_FALSE(m.value(QStringLiteral("empty")).toString().isNull());
    EXPECT_EQ(m.value(QStringLiteral("amp")), QVariant(QStringLiteral("a & b")));
    EXPECT_EQ(m.value(QStringLiteral("when")), QVariant(utc(2001, 1, 1, 0, 0, 0)));
}

// ---- Python's plistlib --------------------------------------------------

class PropertyListPython : public ::testing::TestWithParam<Format> {
protected:
    // A skip or a failed assertion here keeps the test body from running, so the tests use dir
    // without checking it again.
    void SetUp() override
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3"))) {
            GTEST_SKIP() << "/usr/bin/python3 is missing";
        }
        ASSERT_TRUE(dir.isValid());
    }
    QTemporaryDir dir;
};

TEST_P(PropertyListPython, PlistlibReadsWhatWeWrite)
{
    const bool xml = GetParam() == Format::Xml;
    const QString path = dir.filePath(QStringLiteral("ours.plist"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(encode(interopValues(xml), GetParam()));
    f.close();
    const QString script = QString::fromUtf8(kPythonValues) + QStringLiteral(R"PY(
with open(sys.argv[1], 'rb') as f:
    got = plistlib.load(f)
want = expected(sys.argv[2] == 'xml')
if canon(got) != canon(want):
    print('got ', repr(got))
    print('want', repr(want))
    sys.exit(1)
)PY");
    // With -c, Python puts "-c" into sys.argv[0], so the path is argv[1] and the format argv[2].
    // On a mismatch the script prints both sides and ends with 1.
    const PythonRun r = runPython(script, {path, xml ? QStringLiteral("xml") : QStringLiteral("binary")});
    EXPECT_EQ(r.exitCode, 0) << r.output.toStdString();
}

TEST_P(PropertyListPython, WeReadWhatPlistlibWrites)
{
    const bool xml = GetParam() == Format::Xml;
    const QString path = dir.filePath(QStringLiteral("theirs.plist"));
    const QString script = QString::fromUtf8(kPythonValues) + QStringLiteral(R"PY(
xml = sys.argv[2] == 'xml'
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(expected(xml), f, fmt=plistlib.FMT_XML if xml else plistlib.FMT_BINARY)
)PY");
    const PythonRun r = runPython(script, {path, xml ? QStringLiteral("xml") : QStringLiteral("binary")});
    ASSERT_EQ(r.exitCode, 0) << r.output.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Makes sure that plistlib wrote the format asked for; otherwise one parameter would test the
    // other's reader.
    EXPECT_EQ(bytes.startsWith("bplist00"), !xml);
    bool ok = false;
    const QVariantMap got = PropertyList::fromData(bytes, &ok).toMap();
    ASSERT_TRUE(ok);
    const QVariantMap want = interopValues(xml);
    // The loop below walks the expected keys and would miss a surplus one, which this comparison
    // catches.
    EXPECT_EQ(got.keys(), want.keys());
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Formats, PropertyListPython, ::testing::Values(Format::Binary, Format::Xml),
                         [](const auto& info) { return info.param == Format::Binary ? "Binary" : "Xml"; });
