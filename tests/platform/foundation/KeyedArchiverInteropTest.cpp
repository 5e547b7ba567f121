// Archives exchanged with another reader and writer of keyed archives:
// Python's plistlib, which knows the binary property-list format and UIDs but
// nothing of this project.

#include "platform/foundation/KeyedArchiver.h"

#include "KeyedArchiverTestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using archivertest::TestRecord;
using foundation::archivedObjectCast;
using foundation::CodingPtr;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;

namespace {

// Moves archives through a temporary directory in both directions: one test archives a record here
// and has kCheckScript take the file apart, the other has kWriteScript build an archive that is
// then decoded and compared here. The scripts run in a separate interpreter through runPython, get
// the file path as their first argument and report back by what they print, so a test compares
// that text with "OK". The expected values of the record are spelled out in kCheckScript, so a
// change to makeFullRecord() has to be matched there.
const char* const kPython = "/usr/bin/python3";

// Runs a Python script with the given arguments; returns its standard output
// (trimmed), or the error output prefixed with "ERROR".
QString runPython(const QString& script, const QStringList& args)
{
    QProcess process;
    // With -c the script text is itself an argument, and what follows it appears as sys.argv[1]
    // onwards, which is where both scripts look for the path.
    process.start(QString::fromLatin1(kPython), QStringList{QStringLiteral("-c"), script} + args);
    // waitForFinished() is also false when the interpreter could not be started, so a missing
    // python3 ends in this message too, not only a run longer than 60 seconds.
    if (!process.waitForFinished(60000))
        return QStringLiteral("ERROR: python did not finish");
    const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
    // The exit code means something only after a normal exit, hence both tests. A failed assert in
    // kCheckScript is caught there and printed as FAIL with exit code 0, so it is returned below
    // as plain output; an uncaught exception such as a KeyError lands here with its traceback.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("ERROR: ") + out + QString::fromUtf8(process.readAllStandardError());
    return out;
}

// Checks the archive of makeFullRecord() field by field and prints "OK" or
// what differs.
const char* const kCheckScript = R"PY(
import plistlib, sys
def main():
    with open(sys.argv[1], 'rb') as f:
        raw = f.read()
    assert raw.startswith(b'bplist00'), 'not binary'
    a = plistlib.loads(raw)
    assert a['$archiver'] == 'NSKeyedArchiver', a['$archiver']
    assert a['$version'] == 100000, a['$version']
    objs = a['$objects']
    assert objs[0] == '$null', objs[0]
    root = a['$top']['root']
    assert isinstance(root, plistlib.UID), type(root)
    def obj(ref):
        assert isinstance(ref, plistlib.UID), ref
        return objs[ref.data]
    def cls(o):
        c = obj(o['$class'])
        return c['$classname'], c['$classes']
    rec = obj(root)
    assert cls(rec) == ('VTTestRecord', ['VTTestRecord', 'NSObject']), cls(rec)
    assert obj(rec['name']) == 'Ünïcødé ✓ 日本語 🎬', obj(rec['name'])
    assert 'missing' not in rec
    # Scalars sit in place, with their sign.
    assert rec['count'] == -42 and type(rec['count']) is int, rec['count']
    assert rec['big'] == -(1 << 40), rec['big']
    assert rec['ratio'] == 2.5 and type(rec['ratio']) is float
    assert rec['flag'] is True
    assert obj(rec['blob']) == b'\x00\x01\xfe\xff'
    assert obj(rec['number']) == 9007199254740993
    date = obj(rec['when'])
    assert cls(date) == ('NSDate', ['NSDate', 'NSObject']), cls(date)
    assert abs(date['NS.time'] - (1700000000.123 - 978307200)) < 1e-6, date['NS.time']
    tags = obj(rec['tags'])
    assert cls(tags)[0] == 'NSDictionary'
    keyed = {obj(k): obj(v) for k, v in zip(tags['NS.keys'], tags['NS.objects'])}
    assert keyed == {'genre': 'Jazz', 'year': 1959}, keyed
    arr = obj(rec['children'])
    assert cls(arr) == ('NSArray', ['NSArray', 'NSObject']), cls(arr)
    items = [obj(u) for u in arr['NS.objects']]
    assert [obj(i['name']) for i in items] == ['item 0', 'item 1']
    assert items[1]['big'] == (1 << 63) - 2
    # One class entry per class, one entry per distinct string.
    names = [o['$classname'] for o in objs if isinstance(o, dict) and '$classname' in o]
    assert sorted(names) == sorted(set(names)), names
    strings = [o for o in objs if isinstance(o, str)]
    assert len(strings) == len(set(strings)), strings
    assert obj(rec['child'])['count'] == 7
    print('OK')
try:
    main()
except AssertionError as e:
    print('FAIL', repr(e))
)PY";

// Writes an archive made by plistlib: mutable and older class names, the
// "NS.string" form, a record under its older class name, a shared string.
const char* const kWriteScript = R"PY(
import plistlib, sys
U = plistlib.UID
objs = [
    '$null',
    {'$class': U(2), 'NS.objects': [U(3), U(5), U(7), U(9), U(3)]},       # 1 root
    {'$classname': 'NSMutableArray', '$classes': ['NSMutableArray', 'NSArray', 'NSObject']},
    {'$class': U(4), 'name': U(11), 'count': -5, 'big': -(1 << 62), 'ratio': 0.125, 'flag': True,
     'child': U(0), 'number': U(12)},                                        # 3 record
    {'$classname': 'VTOldTestRecord', '$classes': ['VTOldTestRecord', 'NSObject']},
    {'$class': U(6), 'NS.string': 'ça va'},                                  # 5
    {'$classname': 'NSMutableString', '$classes': ['NSMutableString', 'NSString', 'NSObject']},
    b'raw bytes',                                                            # 7
    {'$classname': 'unused', '$classes': []},                                # 8
    {'$class': U(10), 'NS.keys': [U(11)], 'NS.objects': [U(13)]},           # 9
    {'$classname': 'NSMutableDictionary', '$classes': ['NSMutableDictionary', 'NSDictionary', 'NSObject']},
    'Grüße',                                                                 # 11
    -123456789012,                                                           # 12
    3.5,                                                                     # 13
]
archive = {'$version': 100000, '$archiver': 'NSKeyedArchiver', '$top': {'root': U(1)}, '$objects': objs}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(archive, f, fmt=plistlib.FMT_BINARY)
print('OK')
)PY";

} // namespace

TEST(KeyedArchiverInterop, PythonReadsOurArchiveAsAStandardKeyedArchive)
{
    TestRecord::registerOnce();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("record.archive"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(KeyedArchiver::archivedDataWithRootObject(CodingPtr(archivertest::makeFullRecord())));
    // Closing flushes QFile's buffer; the other process must find the whole archive on disk.
    file.close();
    // The script holds non-ASCII text, so it is converted as UTF-8. Among the values it expects,
    // 9007199254740993 is 2^53 + 1, which a double would round to 9007199254740992, so an integer
    // that passed through floating point would show.
    EXPECT_EQ(runPython(QString::fromUtf8(kCheckScript), {path}), "OK");
}

TEST(KeyedArchiverInterop, WeReadAnArchiveWrittenByPython)
{
    // The archive stores its record as VTOldTestRecord, so TestRecord has to be registered before
    // anything is decoded.
    TestRecord::registerOnce();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("python.archive"));
    ASSERT_EQ(runPython(QString::fromUtf8(kWriteScript), {path}), "OK");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();

    const QVariantList list = KeyedUnarchiver::unarchiveObjectWithData(data).toList();
    // The root refers to objects 3, 5, 7, 9 and 3 again: a record, a string, bytes, a dictionary
    // and the first record once more. The size must hold before the elements are read by index.
    ASSERT_EQ(list.size(), 5);
    const auto record = archivedObjectCast<TestRecord>(list[0]);
    ASSERT_TRUE(record);
    // Object 11 is both this name and the dictionary key checked below, so one stored string is
    // read from two places.
    EXPECT_EQ(record->name, QString::fromUtf8("Grüße"));
    EXPECT_EQ(record->count, -5);
    EXPECT_EQ(record->big, -(qint64(1) << 62));
    EXPECT_EQ(record->ratio, 0.125);
    EXPECT_TRUE(record->flag);
    EXPECT_FALSE(record->child); // "$null"
    // Unlike count and big, which lie in the record itself, number is a reference to object 12.
    EXPECT_EQ(record->number, QVariant(qint64(-123456789012)));
    EXPECT_EQ(list[1], QVariant(QString::fromUtf8("ça va")));
    EXPECT_EQ(list[2], QVariant(QByteArray("raw bytes")));
    // Keys and values come from two parallel arrays: NS.keys[0] is object 11 and NS.objects[0] is
    // object 13, the real 3.5.
    EXPECT_EQ(list[3], QVariant(QVariantMap{{QString::fromUtf8("Grüße"), 3.5}}));
    // The same UID twice is the same object.
    EXPECT_EQ(archivedObjectCast<TestRecord>(list[4]), record);

    // Secure decoding by the current names.
    EXPECT_TRUE(KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "NSDictionary", "VTTestRecord"}, data).isValid());
    // Leaving out one class refuses the whole archive, although the array and the record are
    // allowed. NSMutableString is on neither list, so strings need no entry.
    EXPECT_FALSE(KeyedUnarchiver::unarchivedObjectOfClasses({"NSArray", "VTTestRecord"}, data).isValid());
}
