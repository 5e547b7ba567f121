/*
 * Exercises a key/value store kept in a property-list file, through its public calls and through
 * the bytes it leaves on disk. The usual path is to set values on one store, call synchronize(),
 * and then build a second store on the same path to see what was really saved. Because
 * synchronize() hands the write to a queue, tests that look at the file directly first flush the
 * queue, let the store go out of scope or release the thread pool. The log handler, the
 * failed-save and set-aside lists, the pool and the shared standard store belong to the whole
 * process, so the tests drain or restore them around their checks.
 */
#include "platform/foundation/UserDefaults.h"

#include "platform/foundation/AppHome.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/FailedSaves.h"
#include "platform/foundation/FileWriteQueue.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/Resources.h"
#include "platform/foundation/SetAsideFiles.h"
#include "support/FullDisk.h"
#include "support/TestHome.h"
#include "support/FolderEvents.h"
#include "support/Unprivileged.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>
#include <QTimeZone>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>


using foundation::FileWriteQueue;
using foundation::PropertyList;
using foundation::SetAsideFiles;
using foundation::UserDefaults;

namespace {

// The explicit UTC zone keeps the expected dates independent of the time zone of the machine that
// runs the tests.
QDateTime utc(int y, int mo, int d, int h, int mi, int s, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), QTimeZone::utc());
}

// A file that cannot be opened gives the same empty result as a file without bytes. A test that
// needs the difference has to check existence or non-emptiness itself.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or truncates the file but does not create its folder. The bytes are flushed when the
// local QFile is destroyed on return, so a store built afterwards finds the whole fixture.
bool writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Collects the lines Qt logging receives while it lives.
class LogCapture {
public:
    // The buffer is shared by all instances, because a Qt message handler is a plain function
    // without a context argument. Use one capture at a time: a second one would clear the lines
    // the first has collected.
    LogCapture()
    {
        s_lines.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    // Qt runs the handler on the thread that logs. Tests that expect a message from a queued write
    // therefore flush the queue before asking here.
    bool contains(const QString& text) const
    {
        for (const QString& line : s_lines)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    // Lines are stored and not passed on to the previous handler, so expected warnings do not
    // appear in the test output while a capture lives.
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg) { s_lines.append(msg); }
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

class UserDefaultsFile : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Nothing creates the "prefs" folder beforehand, so a store's first save has to make it. A
    // test that writes the file by other means must create the folder itself.
    QString path() const { return dir.filePath(QStringLiteral("prefs/test.plist")); }
    QTemporaryDir dir;
};

// Every kind, written through the file and read by a fresh store.
QVariantMap everyKind()
{
    // Values sit at the edges of their kinds: 5000000000 does not fit 32 bits, the bytes begin and
    // end with NUL and so need the explicit length 5, and the date carries milliseconds. Integers
    // are spelled qint64 because the test below compares type ids as well as values. -0.125 is
    // exact in binary, so plain equality works after a round trip.
    return QVariantMap{
        {QStringLiteral("bool"), true},
        {QStringLiteral("off"), false},
        {QStringLiteral("negative"), qint64(-5)},
        {QStringLiteral("large"), qint64(5000000000LL)},
        {QStringLiteral("min"), std::numeric_limits<qint64>::min()},
        {QStringLiteral("double"), -0.125},
        {QStringLiteral("empty"), QStringLiteral("")},
        {QStringLiteral("string"), QStringLiteral("Grüße 🎵")},
        {QStringLiteral("日本語キー"), QStringLiteral("unicode key")},
        {QStringLiteral("data"), QByteArray("\0a\0b\0", 5)},
        {QStringLiteral("date"), utc(2021, 11, 3, 4, 5, 6, 789)},
        {QStringLiteral("array"), QVariantList{qint64(1), QStringLiteral("two"), QVariantList{false}}},
        {QStringLiteral("dict"),
         QVariantMap{{QStringLiteral("inner"), QVariantMap{{QStringLiteral("list"), QVariantList{}}}},
                     {QStringLiteral("n"), 2.5}}},
    };
}

} // namespace

// ---- values through the file --------------------------------------------

TEST_F(UserDefaultsFile, EveryKindSurvivesTheFile)
{
    const QVariantMap values = everyKind();
    {
        // The inner scope matters. synchronize() may return before the file is written, and
        // destroying the store waits for its queued write, so the direct readAll() below finds a
        // finished file.
        UserDefaults defaults(path());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            defaults.setObject(it.value(), it.key());
        ASSERT_TRUE(defaults.synchronize()); // also creates the missing folder
    }
    // "bplist00" is the header of a binary property list, so this pins the format of saved files
    // and not just their contents.
    EXPECT_TRUE(readAll(path()).startsWith("bplist00"));
    UserDefaults again(path());
    EXPECT_EQ(again.dictionaryRepresentation(), values);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        EXPECT_EQ(again.objectForKey(it.key()), it.value()) << it.key().toStdString();
        // QVariant's == converts between numeric types, so an integer 1 that came back as the
        // double 1.0 would still compare equal. The type id catches such a change of kind.
        EXPECT_EQ(again.objectForKey(it.key()).typeId(), it.value().typeId()) << it.key().toStdString();
    }
    EXPECT_EQ(again.dataForKey(QStringLiteral("data")).size(), 5);
    EXPECT_EQ(again.integerForKey(QStringLiteral("large")), 5000000000LL);
    // The stored array holds an integer, a string and a list. The string reader refuses it as a
    // whole and does not return just "two".
    EXPECT_EQ(again.stringArrayForKey(QStringLiteral("array")), QStringList());
}

TEST_F(UserDefaultsFile, EmptyStringIsNotAnAbsentKey)
{
    {
        UserDefaults defaults(path());
        defaults.setObject(QStringLiteral(""), QStringLiteral("empty"));
        ASSERT_TRUE(defaults.synchronize());
    }
    UserDefaults again(path());
    EXPECT_TRUE(again.objectForKey(QStringLiteral("empty")).isValid());
    EXPECT_TRUE(again.stringForKey(QStringLiteral("empty")).isEmpty());
    // isEmpty() is true for a null QString as well as for an empty one, so isNull() is the check
    // that separates a stored empty string from a missing key.
    EXPECT_FALSE(again.stringForKey(QStringLiteral("empty")).isNull());
    EXPECT_FALSE(again.objectForKey(QStringLiteral("absent")).isValid());
    EXPECT_TRUE(again.stringForKey(QStringLiteral("absent")).isNull());
}

TEST_F(UserDefaultsFile, RemovalReachesTheFile)
{
    UserDefaults defaults(path());
    defaults.setInteger(1, QStringLiteral("a"));
    defaults.setInteger(2, QStringLiteral("b"));
    defaults.setInteger(3, QStringLiteral("c"));
    defaults.removeObjectForKey(QStringLiteral("a"));
    defaults.setObject(QVariant(), QStringLiteral("b")); // a null value removes too
    ASSERT_TRUE(defaults.synchronize());
    // The first store is still alive here. Building another one on the same path waits for the
    // queued write, so it sees the result of both removals.
    UserDefaults again(path());
    EXPECT_EQ(again.dictionaryRepresentation(), (QVariantMap{{QStringLiteral("c"), qint64(3)}}));
}

TEST_F(UserDefaultsFile, ValuesOfOtherKindsAreRefusedAndTheOldValueKept)
{
    UserDefaults defaults(path());
    defaults.setObject(QStringLiteral("kept"), QStringLiteral("k"));
    LogCapture log;
    defaults.setObject(QUrl(QStringLiteral("http://example.invalid/")), QStringLiteral("k"));
    // Here the unsupported kind sits inside a list. The check has to walk into containers, since
    // the outer type alone would be accepted.
    defaults.setObject(QVariantList{QVariant(QUrl())}, QStringLiteral("k"));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("k")), QStringLiteral("kept"));
    EXPECT_TRUE(log.contains(QStringLiteral("[UserDefaults]")));
    // A refused value is not a failed save: the result stays true and the earlier value is what
    // gets written.
    EXPECT_TRUE(defaults.synchronize());
}

// ---- reads --------------------------------------------------------------

TEST_F(UserDefaultsFile, AbsentKeysReadAsNothing)
{
    UserDefaults defaults(path());
    const QString k = QStringLiteral("absent");
    // The typed getters below fall back to results such as false or 0 that could also have been
    // stored. Code that must tell absent from stored asks objectForKey() and checks isValid().
    EXPECT_FALSE(defaults.objectForKey(k).isValid());
    EXPECT_FALSE(defaults.boolForKey(k));
    EXPECT_EQ(defaults.integerForKey(k), 0);
    EXPECT_EQ(defaults.doubleForKey(k), 0.0);
    EXPECT_TRUE(defaults.stringForKey(k).isEmpty());
    EXPECT_TRUE(defaults.dataForKey(k).isEmpty());
    EXPECT_TRUE(defaults.arrayForKey(k).isEmpty());
    EXPECT_TRUE(defaults.stringArrayForKey(k).isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey(k).isEmpty());
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
}

TEST_F(UserDefaultsFile, NumbersAndTextConvertOnRead)
{
    // Integer reads cut towards zero (2.9 gives 2, -2.9 gives -2) and stop at the range's end, so
    // 1e300 gives the largest qint64. Text is parsed with surrounding spaces ignored: " 42 " is
    // 42, yet stringForKey() returns it unchanged. "YES" and "true" are true although their
    // integer value is 0, so boolForKey() is not the same as integerForKey() != 0. Bytes and lists
    // convert to nothing, even the bytes "1".
    const struct {
        QVariant stored;
        bool asBool;
        qint64 asInteger;
        double asDouble;
        const char* asString; // nullptr: no string
    } cases[] = {
        {true, true, 1, 1.0, "1"},
        {false, false, 0, 0.0, "0"},
        {qint64(0), false, 0, 0.0, "0"},
        {qint64(-7), true, -7, -7.0, "-7"},
        {2.9, true, 2, 2.9, "2.9"},
        {-2.9, true, -2, -2.9, "-2.9"},
        {0.0, false, 0, 0.0, "0"},
        {1e300, true, std::numeric_limits<qint64>::max(), 1e300, "1e+300"},
        {QStringLiteral("1"), true, 1, 1.0, "1"},
        {QStringLiteral("YES"), true, 0, 0.0, "YES"},
        {QStringLiteral("true"), true, 0, 0.0, "true"},
        {QStringLiteral("NO"), false, 0, 0.0, "NO"},
        {QStringLiteral("0"), false, 0, 0.0, "0"},
        {QStringLiteral(" 42 "), true, 42, 42.0, " 42 "},
        {QStringLiteral("3.75"), true, 3, 3.75, "3.75"},
        {QStringLiteral("abc"), false, 0, 0.0, "abc"},
        {QVariant(QByteArray("1")), false, 0, 0.0, nullptr},
        {QVariant(QVariantList{qint64(1)}), false, 0, 0.0, nullptr},
    };
    UserDefaults defaults(path());
    for (const auto& c : cases) {
        // One key is reused for the whole table. If a value were refused, the previous row's value
        // would stay and the reads below would show it.
        defaults.setObject(c.stored, QStringLiteral("k"));
        // The type name is needed to tell rows apart: the bool true and the text "true" print
        // alike, and a list prints as nothing.
        const std::string what = c.stored.toString().toStdString() + " (" + c.stored.typeName() + ")";
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("k")), c.asBool) << what;
        EXPECT_EQ(defaults.integerForKey(QStringLiteral("k")), c.asInteger) << what;
        EXPECT_DOUBLE_EQ(defaults.doubleForKey(QStringLiteral("k")), c.asDouble) << what;
        if (c.asString)
            EXPECT_EQ(defaults.stringForKey(QStringLiteral("k")), QString::fromUtf8(c.asString)) << what;
        else
            EXPECT_TRUE(defaults.stringForKey(QStringLiteral("k")).isNull()) << what;
    }
}

TEST_F(UserDefaultsFile, TypedReadsOfTheWrongKindAreEmpty)
{
    UserDefaults defaults(path());
    defaults.setObject(QStringLiteral("text"), QStringLiteral("s"));
    defaults.setObject(QVariantList{QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("strings"));
    defaults.setObject(QVariantList{QStringLiteral("a"), qint64(1)}, QStringLiteral("mixed"));
    EXPECT_TRUE(defaults.dataForKey(QStringLiteral("s")).isEmpty());
    EXPECT_TRUE(defaults.arrayForKey(QStringLiteral("s")).isEmpty());
    EXPECT_TRUE(defaults.dictionaryForKey(QStringLiteral("strings")).isEmpty());
    EXPECT_EQ(defaults.stringArrayForKey(QStringLiteral("strings")), (QStringList{"a", "b"}));
    // One element that is not a string empties the whole result: {"a", 1} reads as {}, not {"a"}.
    // The 1 is not turned into text here, although stringForKey() would do that for a single
    // number. arrayForKey() still returns both elements.
    EXPECT_TRUE(defaults.stringArrayForKey(QStringLiteral("mixed")).isEmpty());
    EXPECT_EQ(defaults.arrayForKey(QStringLiteral("mixed")).size(), 2);
}

// ---- registration defaults ----------------------------------------------

TEST_F(UserDefaultsFile, RegisteredDefaultsGiveWayToSetValuesAndAreNotSaved)
{
    UserDefaults defaults(path());
    // Lookups go through two layers, values that were set and then values that were registered.
    // The steps below move key "a" through both: registered 1, set to 5, registered again as 9,
    // then unset.
    defaults.registerDefaults({{QStringLiteral("a"), 1}, {QStringLiteral("b"), QStringLiteral("two")}});
    defaults.registerDefaults({{QStringLiteral("b"), QStringLiteral("second")}, {QStringLiteral("c"), true}});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 1);
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("b")), QStringLiteral("second")); // later registration wins
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("c")));

    defaults.setInteger(5, QStringLiteral("a"));
    defaults.setBool(false, QStringLiteral("c"));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 5);
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("c"))); // a set NO is not the registered YES
    defaults.registerDefaults({{QStringLiteral("a"), 9}});
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 5); // registering later does not beat a set value

    defaults.removeObjectForKey(QStringLiteral("a"));
    // Removing the set value uncovers the registered layer with its newest content: 9, although
    // that was registered while 5 was hiding it.
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("a")), 9);

    // The dictionary shows the set layer alone. "a" was removed and "b" came from registration, so
    // {c: false} is left, and the same map is what reaches the file.
    EXPECT_EQ(defaults.dictionaryRepresentation(), (QVariantMap{{QStringLiteral("c"), false}}));
    ASSERT_TRUE(defaults.synchronize());
    UserDefaults again(path());
    EXPECT_EQ(again.dictionaryRepresentation(), (QVariantMap{{QStringLiteral("c"), false}}));
}

// Points the process-wide resource path at a temporary folder and puts the old one back
// afterwards, so that later tests find the resources they expect. The base SetUp() has to be
// called by hand because the override replaces it.
class UserDefaultsResources : public UserDefaultsFile {
protected:
    void SetUp() override
    {
        UserDefaultsFile::SetUp();
        ASSERT_TRUE(resources.isValid());
        saved = foundation::Resources::resourcePath();
        foundation::Resources::setResourcePath(resources.path());
    }
    void TearDown() override { foundation::Resources::setResourcePath(saved); }
    QTemporaryDir resources;
    QString saved;
};

TEST_F(UserDefaultsResources, XmlAndBinaryResourcesRegister)
{
    const QVariantMap general{{QStringLiteral("KDGeneralSettingsViewModeKey"), 3},
                              {QStringLiteral("KDGeneralSettingsShowHiddenKey"), true}};
    const QVariantMap dlna{{QStringLiteral("KDDLNASettingsSortKey"), QStringLiteral("name")}};
    ASSERT_TRUE(writeAll(resources.filePath(QStringLiteral("DefaultSettings-General.plist")),
                         PropertyList::toXml(general)));
    // One resource is XML and the other binary; the loader is given just a name for each and has
    // to accept both encodings.
    ASSERT_TRUE(writeAll(resources.filePath(QStringLiteral("DefaultSettings-DLNA.plist")),
                         PropertyList::toBinary(dlna)));

    UserDefaults defaults(path());
    // Set before the resource is registered, whose value for this key is 3. The read below must
    // still give 1, so the order of setting and registering does not matter.
    defaults.setInteger(1, QStringLiteral("KDGeneralSettingsViewModeKey"));
    EXPECT_TRUE(defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-General")));
    EXPECT_TRUE(defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-DLNA")));
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("KDGeneralSettingsViewModeKey")), 1);
    EXPECT_TRUE(defaults.boolForKey(QStringLiteral("KDGeneralSettingsShowHiddenKey")));
    EXPECT_EQ(defaults.stringForKey(QStringLiteral("KDDLNASettingsSortKey")), QStringLiteral("name"));
    EXPECT_FALSE(defaults.boolForKey(QStringLiteral("KDGeneralSettingsNotInTheListKey")));
}

TEST_F(UserDefaultsResources, MissingOrUnusableResourcesAreSkipped)
{
    // The header is right and the rest is not, so looking at the first bytes alone would not be
    // enough to reject this resource.
    ASSERT_TRUE(writeAll(resources.filePath(QStringLiteral("Broken.plist")), QByteArray("bplist00garbage")));
    // A well-formed property list with an array at its root. Registration needs keys, so it is
    // refused like a broken one.
    ASSERT_TRUE(writeAll(resources.filePath(QStringLiteral("List.plist")), PropertyList::toXml(QVariantList{1})));
    UserDefaults defaults(path());
    EXPECT_FALSE(defaults.registerDefaultsFromResource(QStringLiteral("DefaultSettings-Missing")));
    EXPECT_FALSE(defaults.registerDefaultsFromResource(QStringLiteral("Broken")));
    EXPECT_FALSE(defaults.registerDefaultsFromResource(QStringLiteral("List")));
    // A loader that turned the list into entries named by their index would have registered a key
    // "0".
    EXPECT_FALSE(defaults.objectForKey(QStringLiteral("0")).isValid());
    // A broken resource is the program's, not the user's: it stays where it is.
    EXPECT_TRUE(QFileInfo::exists(resources.filePath(QStringLiteral("Broken.plist"))));
}

// ---- the file itself ----------------------------------------------------

TEST_F(UserDefaultsFile, FailedWriteLeavesTheOldFileWholeAndTheNextSynchronizeWritesAgain)
{
    {
        UserDefaults defaults(path());
        defaults.setObject(QStringLiteral("old"), QStringLiteral("k"));
        ASSERT_TRUE(defaults.synchronize());
    }
    const QByteArray before = readAll(path());

    UserDefaults defaults(path());
    // 2000 values of more than 100 characters come to over 200,000 bytes, far above the 16 KiB
    // limit set below. The number at the end keeps the texts distinct, so storing equal values
    // once cannot shrink the file.
    for (int i = 0; i < 2000; ++i)
        defaults.setObject(QString(100, QLatin1Char('x')) + QString::number(i), QStringLiteral("key%1").arg(i));

    // The write runs into the file-size limit part way through.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Passing the limit raises SIGXFSZ, whose default action ends the process. With the signal
    // ignored, the write call fails with an error that the code under test can handle.
    auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Lowering just the soft limit and leaving the hard one alone lets an ordinary user raise it
    // again afterwards.
    small.rlim_cur = 16 * 1024;
    LogCapture log;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_TRUE(defaults.synchronize()); // handed over; the write fails later
    // Until this returns the write may not have run or may still be running. Lifting the limit
    // earlier could let it succeed.
    FileWriteQueue::flush(path());
    // The limit holds for the whole process, so it is lifted before further checks. Between
    // lowering and restoring it there is no ASSERT, which would leave the test with the limit
    // still in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(log.contains(QStringLiteral("[UserDefaults] Cannot write")));
    EXPECT_EQ(readAll(path()), before);
    // Hidden files are listed too, so a leftover temporary with a leading dot would be noticed.
    const QStringList left = QDir(QFileInfo(path()).absolutePath()).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(left, QStringList{QStringLiteral("test.plist")}); // no half-written temporary

    // Nothing changed since, yet the next synchronize writes again: it says the
    // last write failed, and the whole store goes out.
    EXPECT_FALSE(defaults.synchronize());
    // Building this store waits for the write just queued. The count is the 2000 new keys plus
    // "k", which was loaded from the old file.
    EXPECT_EQ(UserDefaults(path()).dictionaryRepresentation().size(), 2001);
    // The result describes the write before this call, not one it queues. It was false after the
    // failure and is true now that the rewrite has succeeded.
    EXPECT_TRUE(defaults.synchronize());
}

TEST(UserDefaultsFullDisk, OneChangeOnAFullDiskKeepsTheFileByteForByte)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    const QString path = disk.path(QStringLiteral("Preferences/com.vantroc.Vantroc.plist"));
    {
        UserDefaults defaults(path);
        defaults.setObject(everyKind(), QStringLiteral("servers"));
        ASSERT_TRUE(defaults.synchronize());
    }
    const QByteArray before = readAll(path);
    // readAll() also returns nothing on failure. Without this check the comparisons below could
    // hold between two unreadable files.
    ASSERT_FALSE(before.isEmpty());
    ASSERT_TRUE(disk.fill());

    UserDefaults defaults(path);
    defaults.setObject(QStringLiteral("one more favourite"), QStringLiteral("favourites"));
    EXPECT_TRUE(defaults.synchronize()); // handed over; the write fails later
    FileWriteQueue::flush(path);
    EXPECT_EQ(readAll(path), before);
    EXPECT_EQ(UserDefaults(path).dictionaryRepresentation().value(QStringLiteral("servers")), QVariant(everyKind()));
    EXPECT_FALSE(defaults.synchronize()); // the failure is reported, and the store queued again
    FileWriteQueue::flush(path);
    EXPECT_EQ(readAll(path), before);

    // With room again the next synchronize saves everything.
    disk.release();
    // Still false although there is room again, since the call reports the earlier failure. The
    // write it queues is the one that succeeds, and the last call of the test returns true.
    EXPECT_FALSE(defaults.synchronize());
    FileWriteQueue::flush(path);
    EXPECT_EQ(UserDefaults(path).stringForKey(QStringLiteral("favourites")), QStringLiteral("one more favourite"));
    EXPECT_TRUE(defaults.synchronize());
}

// A change made while the disk is full reaches the file by itself once there
// is room again: nobody changes or synchronises anything after it.
TEST(UserDefaultsFullDisk, AFailedWriteLandsByItselfOnceThereIsRoom)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    const QString path = disk.path(QStringLiteral("Preferences/com.vantroc.Vantroc.plist"));
    {
        UserDefaults defaults(path);
        defaults.setObject(everyKind(), QStringLiteral("servers"));
        ASSERT_TRUE(defaults.synchronize());
    }
    const QByteArray before = readAll(path);
    ASSERT_TRUE(disk.fill());

    UserDefaults defaults(path);
    defaults.setObject(QStringLiteral("made while full"), QStringLiteral("favourites"));
    // The last call on this store. What happens to the file after the disk is released must come
    // from the failed write being tried again.
    defaults.synchronize();
    FileWriteQueue::flush(path);
    ASSERT_EQ(readAll(path), before);

    disk.release();
    // Builds a new store for each poll, because the store that made the change would answer from
    // memory even if the file had not been written.
    const auto landed = [&] {
        return UserDefaults(path).stringForKey(QStringLiteral("favourites")) == QStringLiteral("made while full");
    };
    // qWaitFor() processes events between polls, so a retry that relies on this thread's event
    // loop can run as well as one on another thread. It gives up after 15 seconds.
    EXPECT_TRUE(QTest::qWaitFor(landed, 15000));
    EXPECT_EQ(UserDefaults(path).dictionaryRepresentation().value(QStringLiteral("servers")), QVariant(everyKind()));
}

TEST_F(UserDefaultsFile, AFolderThatCannotBeMadeIsLoggedAndALaterWriteSucceeds)
{
    // A regular file stands where a folder is needed. Making the folder then fails whatever rights
    // the user has, which permission bits alone would not ensure for root.
    const QString blocker = dir.filePath(QStringLiteral("plain"));
    const QString file = dir.filePath(QStringLiteral("plain/sub/test.plist"));
    ASSERT_TRUE(writeAll(blocker, "a regular file"));
    UserDefaults defaults(file);
    defaults.setBool(true, QStringLiteral("k"));
    LogCapture log;
    EXPECT_TRUE(defaults.synchronize());
    FileWriteQueue::flush(file);
    EXPECT_TRUE(log.contains(QStringLiteral("[UserDefaults] Cannot write")));
    EXPECT_EQ(readAll(blocker), QByteArray("a regular file"));
    EXPECT_FALSE(defaults.synchronize()); // still in the way
    FileWriteQueue::flush(file);

    // Once the folder can be made, the next synchronize saves the store.
    ASSERT_TRUE(QFile::remove(blocker));
    // False for the attempt before it. The write queued by this call makes the folder, and the
    // store still holds the change from the start of the test.
    EXPECT_FALSE(defaults.synchronize());
    FileWriteQueue::flush(file);
    EXPECT_TRUE(UserDefaults(file).boolForKey(QStringLiteral("k")));
    EXPECT_TRUE(defaults.synchronize());
}

TEST_F(UserDefaultsFile, DamagedFilesAreMovedAsideAndTheStoreStartsEmpty)
{
    const QByteArray good = PropertyList::toBinary(everyKind());
    // The cases run from no bytes at all to sound property lists whose root is not a dictionary. A
    // binary property list keeps its trailer at the end, and a reader needs that to find the
    // objects, so losing a single last byte already makes the file unusable.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty file", QByteArray()},
        {"random bytes", QByteArray::fromHex("8f3a00c1d2e4ff102233445566778899aabbccddeeff")},
        {"truncated binary", good.left(good.size() / 2)},
        {"binary missing its last byte", good.left(good.size() - 1)},
        {"XML that is not a property list", QByteArray("<?xml version=\"1.0\"?><settings><a>1</a></settings>")},
        {"array at the root", PropertyList::toBinary(QVariantList{qint64(1), QStringLiteral("two")})},
        {"string at the root", PropertyList::toXml(QStringLiteral("just text"))},
    };
    for (const auto& c : cases) {
        // A new folder for each case keeps the copies of earlier cases out of the count below.
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("com.vantroc.Vantroc.plist"));
        ASSERT_TRUE(writeAll(file, c.bytes)) << c.name;

        // Installed before the store is built, because the file is loaded and moved aside during
        // construction.
        LogCapture log;
        UserDefaults defaults(file);
        EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty()) << c.name;
        EXPECT_TRUE(log.contains(QStringLiteral("[UserDefaults]"))) << c.name;
        EXPECT_FALSE(QFileInfo::exists(file)) << c.name;
        const QStringList aside =
            QDir(folder.path()).entryList({QStringLiteral("com.vantroc.Vantroc.plist.corrupt-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1) << c.name;
        // The copy must equal the damaged bytes exactly, so that whatever can still be recovered
        // from them is not lost.
        EXPECT_EQ(readAll(folder.filePath(aside.first())), c.bytes) << c.name;

        // The store works on: a new file is written, the damaged one stays.
        defaults.setBool(true, QStringLiteral("fresh"));
        ASSERT_TRUE(defaults.synchronize()) << c.name;
        EXPECT_TRUE(UserDefaults(file).boolForKey(QStringLiteral("fresh"))) << c.name;
        EXPECT_EQ(readAll(folder.filePath(aside.first())), c.bytes) << c.name;
    }
}

// A file the store cannot read, or a damaged one it cannot move aside, is
// neither used nor written over: the store starts empty, is listed as a file
// that cannot be read, and keeps what is changed; once the file can be read
// (or moved aside), the next synchronize saves the changes over what it held,
// and the file's own values of the keys changed meanwhile stay beside them.
TEST_F(UserDefaultsFile, AFileThatCannotBeReadIsLeftAsItIsAndGetsTheChangesOnceItCanBeRead)
{
    const QByteArray held = PropertyList::toBinary(QVariantMap {{QStringLiteral("kept"), QStringLiteral("before")},
                                                                {QStringLiteral("other"), QStringLiteral("before")},
                                                                {QStringLiteral("temp"), QStringLiteral("before")}});
    const QByteArray damaged("not a property list at all");
    using P = QFileDevice;
    const P::Permissions open = P::ReadOwner | P::WriteOwner | P::ExeOwner;
    const struct {
        const char* name;
        QByteArray bytes;
        QFileDevice::Permissions file;
        // Renaming a file needs write permission on its folder, not on the file. The first case
        // closes the file in an open folder; the second leaves the file readable and closes the
        // folder, so the damage is seen but the file cannot be moved.
        QFileDevice::Permissions folder;
        const char* reason;
        const char* otherAfterwards; // what the file held and the session left alone
        bool ownValuesKept;          // the file's values of "kept" and "temp", beside them
    } cases[] = {
        {"no permission to read", held, P::Permissions(), open, "Permission denied", "before", true},
        {"damaged in a folder closed to writing", damaged, P::ReadOwner | P::WriteOwner, P::ReadOwner | P::ExeOwner,
         "not a property list, and it cannot be moved aside", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("com.vantroc.Vantroc.plist"));
        ASSERT_TRUE(writeAll(file, c.bytes));
        // Permission bits do not hold root back, so the checks run through runUnprivileged(). The
        // folder has to be handed over before the permissions are narrowed.
        ASSERT_TRUE(testsupport::giveToUnprivilegedUser(folder.path()));
        ASSERT_TRUE(QFile::setPermissions(file, c.file));
        ASSERT_TRUE(QFile::setPermissions(folder.path(), c.folder));
        testsupport::runUnprivileged([&] {
            UserDefaults defaults(file);
            EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
            const QList<foundation::FailedSaves::Entry> listed = foundation::FailedSaves::listed();
            // Exactly one entry also shows that the case before this one took its own file off the
            // process-wide list once it was saved.
            ASSERT_EQ(listed.size(), 1);
            EXPECT_EQ(listed[0].file, file);
            EXPECT_TRUE(listed[0].unread);
            EXPECT_EQ(listed[0].reason, QLatin1String(c.reason));

            // Three kinds of change are made without knowing the file's contents: "kept" replaces
            // a value the file holds, "new" adds one, and "temp" is set and then removed. The
            // removal has to be remembered, or merging the file later would bring "temp" back.
            defaults.setObject(QStringLiteral("after"), QStringLiteral("kept"));
            defaults.setObject(QStringLiteral("added"), QStringLiteral("new"));
            defaults.setObject(QStringLiteral("session"), QStringLiteral("temp"));
            defaults.removeObjectForKey(QStringLiteral("temp"));
            EXPECT_FALSE(defaults.synchronize());
            FileWriteQueue::flush(file);
            EXPECT_TRUE(foundation::FailedSaves::isListed(file));

            // The user opens the file (or its folder) again.
            ASSERT_TRUE(QFile::setPermissions(file, P::ReadOwner | P::WriteOwner));
            ASSERT_TRUE(QFile::setPermissions(folder.path(), open));
            EXPECT_EQ(readAll(file), c.bytes) << "nothing was written over the file";
            // Now the file can be dealt with, so this call brings both sides together. In the
            // first case {kept, other, temp: before} becomes kept = after, new = added and other =
            // before, with "temp" gone. In the second case the damaged file has nothing to
            // contribute.
            EXPECT_TRUE(defaults.synchronize());
            FileWriteQueue::flush(file);
            EXPECT_FALSE(foundation::FailedSaves::isListed(file));
            const UserDefaults again(file);
            const QVariantMap saved = again.dictionaryRepresentation();
            EXPECT_EQ(saved.value(QStringLiteral("kept")), QVariant(QStringLiteral("after")));
            EXPECT_EQ(saved.value(QStringLiteral("new")), QVariant(QStringLiteral("added")));
            EXPECT_FALSE(saved.contains(QStringLiteral("temp"))) << "removed in the session";
            // In the damaged case "other" does not exist. An invalid QVariant converts to an empty
            // string, which is what that row expects.
            EXPECT_EQ(saved.value(QStringLiteral("other")).toString(), QLatin1String(c.otherAfterwards));
            // These two keys were changed in the session and also held by the file. The session's
            // change wins under the plain key, and the file's "before" is stored in the same
            // dictionary under an extra key that keptUnreadValues() finds.
            for (const QString& key : {QStringLiteral("kept"), QStringLiteral("temp")}) {
                const QStringList beside = again.keptUnreadValues(key);
                ASSERT_EQ(beside.size(), c.ownValuesKept ? 1 : 0) << key.toStdString();
                if (c.ownValuesKept) {
                    EXPECT_EQ(saved.value(beside.first()), QVariant(QStringLiteral("before")));
                }
            }
            EXPECT_TRUE(again.keptUnreadValues(QStringLiteral("new")).isEmpty()) << "the file held none";
        });
        // A failed ASSERT leaves just the lambda, so this is still reached. Deleting the folder's
        // contents needs write permission on the folder, which the second case had taken away.
        QFile::setPermissions(folder.path(), open);
    }
}

TEST_F(UserDefaultsFile, RepeatedDamageKeepsEveryCopy)
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("d.plist"));
    for (const QByteArray& bytes : {QByteArray("first"), QByteArray("second")}) {
        ASSERT_TRUE(writeAll(file, bytes));
        // Construction alone is enough to move the damaged file aside; no value has to be read.
        // The two rounds follow at once, so the names of the copies must differ even when they are
        // made close together.
        UserDefaults defaults(file);
    }
    QStringList aside = QDir(folder.path()).entryList({QStringLiteral("d.plist.corrupt-*")}, QDir::Files);
    ASSERT_EQ(aside.size(), 2);
    QList<QByteArray> kept{readAll(folder.filePath(aside[0])), readAll(folder.filePath(aside[1]))};
    // The listing is ordered by file name, which need not be the order in which the copies were
    // made, so the contents are sorted before they are compared.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (QList<QByteArray>{"first", "second"}));
}

// ---- the application's store --------------------------------------------

TEST(UserDefaultsStandard, LivesInTheHomesPreferencesAndReloadsAfterReset)
{
    testsupport::TestHome home;
    QDir(foundation::AppHome::preferencesPath()).removeRecursively(); // created again on write
    UserDefaults& defaults = UserDefaults::standardUserDefaults();
    EXPECT_EQ(&defaults, &UserDefaults::standardUserDefaults());
    EXPECT_EQ(defaults.filePath(), foundation::AppHome::preferencesPath() + "/com.vantroc.Vantroc.plist");
    defaults.setInteger(42, QStringLiteral("answer"));
    ASSERT_TRUE(defaults.synchronize());
    // The path is taken before the reset and the reference is not used after it, so the test does
    // not depend on the old store object surviving.
    const QString file = defaults.filePath();

    UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(QFileInfo(file).isFile());
    // The value was set before the reset, so finding it here means that the shared store was
    // loaded from its file again.
    EXPECT_EQ(UserDefaults::standardUserDefaults().integerForKey(QStringLiteral("answer")), 42);
}

TEST(UserDefaultsStandard, ANewHomeGetsItsOwnStore)
{
    {
        testsupport::TestHome first;
        UserDefaults::standardUserDefaults().setBool(true, QStringLiteral("k"));
        ASSERT_TRUE(UserDefaults::standardUserDefaults().synchronize());
    }
    testsupport::TestHome second;
    // The shared store is asked for anew after the home has changed. A reference kept from the
    // first home could not show which store belongs to the second.
    EXPECT_FALSE(UserDefaults::standardUserDefaults().boolForKey(QStringLiteral("k")));
    EXPECT_TRUE(UserDefaults::standardUserDefaults().filePath().startsWith(second.path()));
}

// ---- Python's plistlib --------------------------------------------------

namespace {

// Returns the script's exit code, or -1 when Python does not start, takes longer than 60 seconds
// or crashes. The arguments arrive as sys.argv[1] onwards. Both output channels are merged so that
// a traceback ends up in the test's failure message. When the wait fails, `output` is left as it
// was.
int runPython(const QString& script, const QStringList& args, QString* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000))
        return -1;
    *output = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

TEST_F(UserDefaultsFile, PlistlibReadsOurDefaultsFile)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "/usr/bin/python3 is missing";
    {
        UserDefaults defaults(path());
        defaults.setInteger(-5, QStringLiteral("negative"));
        defaults.setInteger(5000000000LL, QStringLiteral("large"));
        defaults.setBool(true, QStringLiteral("flag"));
        defaults.setObject(QVariantList{QStringLiteral("ä"), QByteArray("\0x", 2)}, QStringLiteral("list"));
        // plistlib returns dates as datetimes without a zone that hold UTC, so the date is stored
        // as UTC to match the one in the script.
        defaults.setObject(utc(2019, 4, 1, 9, 0, 0), QStringLiteral("when"));
        ASSERT_TRUE(defaults.synchronize());
    }
    QString out;
    // In Python True equals 1, so comparing the dictionaries would accept a flag saved as an
    // integer. The script therefore checks the flag's type as well.
    const int rc = runPython(QStringLiteral(R"PY(
import datetime, plistlib, sys
with open(sys.argv[1], 'rb') as f:
    got = plistlib.load(f)
want = {'negative': -5, 'large': 5000000000, 'flag': True, 'list': ['ä', b'\x00x'],
        'when': datetime.datetime(2019, 4, 1, 9, 0, 0)}
if got != want or type(got['flag']) is not bool:
    print(repr(got))
    sys.exit(1)
)PY"),
                             {path()}, &out);
    EXPECT_EQ(rc, 0) << out.toStdString();
}

TEST_F(UserDefaultsFile, WeReadADefaultsFileWrittenByPlistlib)
{
    if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
        GTEST_SKIP() << "/usr/bin/python3 is missing";
    // Python's open() does not create folders, and nothing has made the "prefs" folder yet.
    QDir().mkpath(QFileInfo(path()).absolutePath());
    QString out;
    const int rc = runPython(QStringLiteral(R"PY(
import datetime, plistlib, sys
value = {'negative': -5, 'large': 5000000000, 'flag': False, 'ratio': 0.75,
         'nested': {'list': [1, 'two', {'x': b'\x00\x01'}]}, 'ключ': '',
         'when': datetime.datetime(1999, 12, 31, 23, 59, 59)}
with open(sys.argv[1], 'wb') as f:
    plistlib.dump(value, f, fmt=plistlib.FMT_BINARY)
)PY"),
                             {path()}, &out);
    ASSERT_EQ(rc, 0) << out.toStdString();
    UserDefaults defaults(path());
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("negative")), -5);
    EXPECT_EQ(defaults.integerForKey(QStringLiteral("large")), 5000000000LL);
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("flag")), QVariant(false));
    EXPECT_EQ(defaults.doubleForKey(QStringLiteral("ratio")), 0.75);
    EXPECT_EQ(defaults.dictionaryForKey(QStringLiteral("nested")),
              (QVariantMap{{QStringLiteral("list"),
                            QVariantList{qint64(1), QStringLiteral("two"),
                                         QVariantMap{{QStringLiteral("x"), QByteArray("\0\1", 2)}}}}}));
    EXPECT_TRUE(defaults.objectForKey(QStringLiteral("ключ")).isValid());
    EXPECT_EQ(defaults.objectForKey(QStringLiteral("when")), QVariant(utc(1999, 12, 31, 23, 59, 59)));
}

// ---- values their owner could not read ------------------------------------

TEST_F(UserDefaultsFile, AnUnreadValueIsKeptOnceBesideItsKeyAndSurvivesTheOwnersSave)
{
    const QByteArray damaged("\x01\x02not an archive", 16);
    {
        UserDefaults store(path());
        store.setObject(damaged, QStringLiteral("List"));
        // Shares the "List." beginning with the name that the kept copy gets. It must not be
        // counted as a copy when keptUnreadValues() is asked further down.
        store.setObject(QStringLiteral("other"), QStringLiteral("List.other"));
        ASSERT_TRUE(store.synchronize());
    }
    // take() empties the process-wide list, so entries left by earlier tests do not disturb the
    // count below.
    SetAsideFiles::take();
    LogCapture log;
    UserDefaults store(path());
    // With no value under the key there is nothing to keep. The result is empty, and the single
    // entry expected below shows that nothing was listed for this call either.
    EXPECT_TRUE(store.keepUnreadValue(QStringLiteral("Absent"), QStringLiteral("things"), QStringLiteral("test")).isEmpty());
    const QString kept = store.keepUnreadValue(QStringLiteral("List"), QStringLiteral("things"), QStringLiteral("test"));
    EXPECT_TRUE(kept.startsWith(QStringLiteral("List.damaged-"))) << kept.toStdString();
    EXPECT_TRUE(log.contains(kept));
    // It is in the file at once, before the owner saves, and it is listed to
    // be told: what it was, in which file, and the key it is kept under.
    EXPECT_EQ(UserDefaults(path()).dataForKey(kept), damaged);
    const QList<SetAsideFiles::Entry> told = SetAsideFiles::take();
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].kind, SetAsideFiles::Kind::KeptInFile);
    EXPECT_EQ(told[0].file, path());
    EXPECT_EQ(told[0].what, QStringLiteral("things"));
    EXPECT_EQ(told[0].target, kept);
    EXPECT_EQ(told[0].reason, QStringLiteral("test"));
    // The owner writes over its key; the kept value stays, also in the file.
    store.setObject(QByteArray("fresh"), QStringLiteral("List"));
    ASSERT_TRUE(store.synchronize());
    UserDefaults again(path());
    EXPECT_EQ(again.dataForKey(kept), damaged);
    EXPECT_EQ(again.keptUnreadValues(QStringLiteral("List")), QStringList{kept});
    // The same unread value is not kept a second time; a different one is.
    again.setObject(damaged, QStringLiteral("List"));
    // The match goes by content and by what the file holds: `again` did not make the copy itself,
    // yet it finds the same bytes and returns the key they already have.
    EXPECT_EQ(again.keepUnreadValue(QStringLiteral("List"), QStringLiteral("things"), QStringLiteral("test")), kept);
    EXPECT_TRUE(SetAsideFiles::take().isEmpty()) << "told once";
    again.setObject(QByteArray("other damage"), QStringLiteral("List"));
    const QString second = again.keepUnreadValue(QStringLiteral("List"), QStringLiteral("things"), QStringLiteral("test"));
    EXPECT_NE(second, kept);
    EXPECT_EQ(again.keptUnreadValues(QStringLiteral("List")).size(), 2);
    EXPECT_EQ(again.dataForKey(second), QByteArray("other damage"));
}

// ---- saving off the main thread -------------------------------------------
// synchronize() hands the store to the write queue and returns: while every
// pool thread is taken nothing reaches the file, and many synchronize() calls
// end in one write of the newest contents. A file's writes keep their order,
// also when a flush on the main thread races the pool. A new store on the
// path, the store's destruction, a reset of the shared store and the
// application's end all wait for what is queued. A store that changes nothing
// writes nothing.

namespace {

// Keeps the application's pool busy with one task until destroyed.
class PoolTaken {
public:
    // Cuts the pool down to one thread and gives that thread to a task that waits at the gate, so
    // a write queued later stays behind it.
    PoolTaken()
    {
        QThreadPool* pool = foundation::Dispatch::pool();
        pool->waitForDone(); // no earlier task may still hold a thread
        m_savedMax = pool->maxThreadCount();
        pool->setMaxThreadCount(1);
        // The task holds its own share of the gate. The flag is checked together with the wait, so
        // an opening that comes before the task starts waiting is not missed, and after 30 seconds
        // the task ends by itself rather than hang the program.
        pool->start([gate = m_gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            gate->opened.wait_for(lock, std::chrono::seconds(30), [&] { return gate->open; });
        });
    }
    // Opens the gate, then waits for the pool to run dry. That covers the writes queued behind the
    // gate as well, so their files are up to date when the destructor returns. The thread count is
    // put back last.
    ~PoolTaken()
    {
        {
            std::lock_guard<std::mutex> lock(m_gate->mutex);
            m_gate->open = true;
        }
        m_gate->opened.notify_all();
        foundation::Dispatch::pool()->waitForDone();
        foundation::Dispatch::pool()->setMaxThreadCount(m_savedMax);
    }

private:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    int m_savedMax = 0;
};

// The value under `key` in the file itself, without a store (which would
// wait for the queue).
QVariant inFile(const QString& path, const QString& key)
{
    // The flag is not looked at. A file that does not exist yet gives an invalid value, which
    // tests take as a sign that nothing has been saved.
    bool ok = false;
    return PropertyList::fromData(readAll(path), &ok).toMap().value(key);
}

} // namespace

using testsupport::FolderEvents;

TEST_F(UserDefaultsFile, SynchronizeReturnsAtOnceAndManyEndInOneWriteOfTheNewest)
{
    UserDefaults defaults(path());
    defaults.setInteger(0, QStringLiteral("n"));
    ASSERT_TRUE(defaults.synchronize());
    // The first save is finished before events are counted, so that the folder exists and making
    // the file is not taken for one of the later writes.
    FileWriteQueue::flush(path());
    FolderEvents events(QFileInfo(path()).absolutePath());
    {
        PoolTaken taken;
        for (int i = 1; i <= 100; ++i) {
            defaults.setInteger(i, QStringLiteral("n"));
            EXPECT_TRUE(defaults.synchronize());
        }
        EXPECT_EQ(events.all(), 0); // the caller wrote nothing
        EXPECT_EQ(inFile(path(), QStringLiteral("n")), QVariant(qint64(0)));
    } // the pool is free again and waited for
    // The file goes from 0 straight to 100; the values between were replaced in the queue before a
    // write could take them up.
    EXPECT_EQ(inFile(path(), QStringLiteral("n")), QVariant(qint64(100)));
    EXPECT_EQ(events.replaced(QStringLiteral("test.plist")), 1);
}

TEST_F(UserDefaultsFile, AFilesWritesNeverOvertakeOneAnother)
{
    UserDefaults defaults(path());
    // Big enough that a write lasts a while, so that flushes meet writes in progress.
    defaults.setObject(QByteArray(1 << 20, 'x'), QStringLiteral("blob"));
    defaults.setInteger(0, QStringLiteral("n"));
    ASSERT_TRUE(defaults.synchronize());
    FileWriteQueue::flush(path());

    std::atomic<bool> done{false};
    std::atomic<qint64> seen{0};
    std::atomic<bool> wentBack{false};
    // Reads through inFile() because building a store would wait for the queue and so hide the
    // moments this thread is looking for.
    std::thread reader([&] {
        while (!done) {
            const qint64 n = inFile(path(), QStringLiteral("n")).toLongLong();
            // `seen` is the highest number read so far. A missing or half-written file reads as 0,
            // so once a higher number has been seen it is caught here just like an older write
            // landing late.
            if (n < seen)
                wentBack = true;
            seen = std::max<qint64>(seen, n);
        }
    });
    for (int i = 1; i <= 200; ++i) {
        defaults.setInteger(i, QStringLiteral("n"));
        defaults.synchronize();
        // Flushing at 7, 14 and so on up to 196 leaves six hand-overs between flushes for the pool
        // to take up, so that both threads compete for the same file.
        if (i % 7 == 0) {
            FileWriteQueue::flush(path()); // written here, or waited for while the pool writes it
            EXPECT_EQ(inFile(path(), QStringLiteral("n")), QVariant(qint64(i)));
        }
    }
    // Needed for the end of the run: the last flush in the loop was at 196, and 197 to 200 may
    // still be queued.
    FileWriteQueue::flush(path());
    // Must come before join(), or the reader would loop for ever. The checks while the thread runs
    // are EXPECT and not ASSERT, since leaving the test with a joinable std::thread would end the
    // program.
    done = true;
    reader.join();
    EXPECT_FALSE(wentBack);
    EXPECT_EQ(inFile(path(), QStringLiteral("n")), QVariant(qint64(200)));
}

TEST_F(UserDefaultsFile, QueuedWritesAreSavedBeforeTheFileIsReadAgainOrTheStoreGoes)
{
    PoolTaken taken; // nothing is written unless someone waits for it
    {
        UserDefaults first(path());
        first.setInteger(1, QStringLiteral("n"));
        ASSERT_TRUE(first.synchronize());
        // The pool's one thread is held, so the waiting write has to be done on the calling
        // thread. A wait for the pool alone would hang here until the gate times out.
        EXPECT_EQ(UserDefaults(path()).integerForKey(QStringLiteral("n")), 1); // a second store on the path

        first.setInteger(2, QStringLiteral("n"));
        ASSERT_TRUE(first.synchronize());
    } // the store goes
    // Read without a store, because building one would itself wait for the queue and hide a write
    // that the destructor had left behind.
    EXPECT_EQ(inFile(path(), QStringLiteral("n")), QVariant(qint64(2)));

    testsupport::TestHome home;
    UserDefaults::standardUserDefaults().setInteger(3, QStringLiteral("n"));
    ASSERT_TRUE(UserDefaults::standardUserDefaults().synchronize());
    const QString shared = UserDefaults::standardUserDefaults().filePath();
    UserDefaults::resetStandardUserDefaults();
    EXPECT_EQ(inFile(shared, QStringLiteral("n")), QVariant(qint64(3)));
}

// The child half of the next test: it leaves a write queued behind a taken
// pool when the test program ends. A post routine added before the write's
// reports what the file held when it ran, then frees the pool; post routines
// run newest first, so the queue's own routine has run by then.
TEST(UserDefaultsAtQuit, ChildLeavesAWriteQueued)
{
    const QString file = qEnvironmentVariable("VANTROC_TEST_QUIT_FILE");
    if (file.isEmpty())
        GTEST_SKIP() << "run by UserDefaultsAtQuit.QueuedWritesAreSavedWhenTheApplicationEnds";
    // qAddPostRoutine() takes a plain function pointer, so the lambda cannot capture. What it
    // needs is kept in statics.
    static QString s_file = file;
    static PoolTaken* s_taken = nullptr;
    qAddPostRoutine([] {
        // Printed for the parent test, which looks for this text in the child's output. Keep the
        // two in step.
        std::printf("in-file-before-the-pool-ran=%d\n", inFile(s_file, QStringLiteral("k")).toBool() ? 1 : 0);
        std::fflush(stdout);
        delete s_taken;
    });
    s_taken = new PoolTaken;
    // Never destroyed (only the end of the program saves it), yet held by a
    // static so that a leak check does not count it.
    static UserDefaults* s_defaults = nullptr;
    s_defaults = new UserDefaults(file);
    s_defaults->setBool(true, QStringLiteral("k"));
    ASSERT_TRUE(s_defaults->synchronize());
    // Shows that the write is still waiting when the test ends. Otherwise the parent could pass
    // without anything having been saved at the end of the application.
    EXPECT_FALSE(inFile(file, QStringLiteral("k")).isValid());
}

TEST(UserDefaultsAtQuit, QueuedWritesAreSavedWhenTheApplicationEnds)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("quit.plist"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTROC_TEST_QUIT_FILE"), file);
    child.setProcessEnvironment(env);
    // Runs this same test program again with a filter for the child alone. The variable set above
    // is what keeps the child from skipping itself.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=UserDefaultsAtQuit.ChildLeavesAWriteQueued")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray out = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    // The final check on the file would also pass if the write had run after the pool was freed.
    // This line shows that it was saved while the pool was still held, and it is missing if the
    // child was skipped.
    EXPECT_TRUE(out.contains("in-file-before-the-pool-ran=1")) << out.toStdString();
    EXPECT_EQ(inFile(file, QStringLiteral("k")), QVariant(true));
}

TEST_F(UserDefaultsFile, AStoreThatChangesNothingWritesNothing)
{
    {
        UserDefaults defaults(path());
        defaults.setObject(everyKind(), QStringLiteral("all"));
        defaults.setBool(true, QStringLiteral("flag"));
        defaults.setDouble(0.0, QStringLiteral("zero"));
        ASSERT_TRUE(defaults.synchronize());
    }
    // What counts as a change is stricter than ==. True and the integer 1 compare equal as
    // QVariants, and so do 0.0 and -0.0, yet they are stored differently and must be written. The
    // same holds inside nested values. Setting a value and setting it back must not write, so
    // having called a setter is not enough reason either.
    const struct {
        const char* name;
        std::function<void(UserDefaults&)> change;
        bool writes;
    } cases[] = {
        {"nothing set", [](UserDefaults&) {}, false},
        {"the same values set again",
         [](UserDefaults& d) {
             d.setObject(everyKind(), QStringLiteral("all"));
             d.setBool(true, QStringLiteral("flag"));
             d.setDouble(0.0, QStringLiteral("zero"));
         },
         false},
        {"an absent key removed", [](UserDefaults& d) { d.removeObjectForKey(QStringLiteral("absent")); }, false},
        {"changed and changed back",
         [](UserDefaults& d) {
             d.setBool(false, QStringLiteral("flag"));
             d.setBool(true, QStringLiteral("flag"));
         },
         false},
        {"true stored as the integer 1", [](UserDefaults& d) { d.setInteger(1, QStringLiteral("flag")); }, true},
        {"0.0 stored as -0.0", [](UserDefaults& d) { d.setDouble(-0.0, QStringLiteral("zero")); }, true},
        {"a nested value of another kind",
         [](UserDefaults& d) {
             QVariantMap all = everyKind();
             all.insert(QStringLiteral("bool"), qint64(1));
             d.setObject(all, QStringLiteral("all"));
         },
         true},
    };
    for (const auto& c : cases) {
        const QByteArray before = readAll(path());
        FolderEvents events(QFileInfo(path()).absolutePath());
        {
            // Leaving this scope waits for a queued write before the events are counted. The
            // second synchronize() call checks that one change is written once and not once per
            // call.
            UserDefaults defaults(path());
            c.change(defaults);
            EXPECT_TRUE(defaults.synchronize()) << c.name;
            EXPECT_TRUE(defaults.synchronize()) << c.name;
        }
        if (c.writes) {
            EXPECT_EQ(events.replaced(QStringLiteral("test.plist")), 1) << c.name;
            // Built after the events were counted, so its own write does not show up in them. It
            // is destroyed at the end of this block, before the next case reads the file.
            UserDefaults restore(path()); // back to the first contents for the next case
            restore.setBool(true, QStringLiteral("flag"));
            restore.setDouble(0.0, QStringLiteral("zero"));
            restore.setObject(everyKind(), QStringLiteral("all"));
            ASSERT_TRUE(restore.synchronize());
        } else {
            EXPECT_EQ(events.all(), 0) << c.name;
            EXPECT_EQ(readAll(path()), before) << c.name;
        }
    }

    // A store without a file that never changes leaves no file behind.
    const QString none = dir.filePath(QStringLiteral("none/never.plist"));
    // The temporary store is gone at the end of this statement. A write it had queued would have
    // been finished by then, so the check below does not come too early.
    EXPECT_TRUE(UserDefaults(none).synchronize());
    EXPECT_FALSE(QFileInfo::exists(none));
}
