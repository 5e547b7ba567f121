// The file monitor: which changes it reports, on which thread, how it follows
// a replaced folder, that marking the entries of a watched folder does not
// feed it, and that it is silent once stopped or destroyed.
#include "access/local/KDFileMonitor.h"

#include "model/KDUtils.h"
#include "platform/foundation/FileSystemPaths.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Must be the name KDUtils writes the mark under, because readAttribute() looks it up here to
// check what addSkipBackupAttributeToItemAtPath() stored.
constexpr char kBackupAttribute[] = "user.vantroc.exclude-from-backup";
// Long enough for any report of a change made before it to have arrived.
constexpr int kSettleMs = 1000;

// Runs the event loop until `condition` holds or a generous limit passes.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running the event loop, and one that turns true in the last pass still counts.
    while (!condition()) {
        if (timer.elapsed() > limitMs)
            return false;
        // Reports are delivered through this thread's event loop, so sleeping alone would never
        // let one arrive. The short sleep after it keeps the loop from spinning when nothing is
        // pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// Lets every pending report arrive.
void settle()
{
    // Always takes the full time. Tests use it before expecting that nothing came, and before
    // taking a baseline count, so that late reports of an earlier change are not credited to the
    // next one.
    QTest::qWait(kSettleMs);
}

// The default mode empties an existing file, while Append keeps its content. The file is closed on
// return, so one call can cause several file system events (create, write, close).
bool writeFile(const QString& path, const QByteArray& data = "data", QIODevice::OpenMode mode = QIODevice::WriteOnly)
{
    QFile f(path);
    if (!f.open(mode))
        return false;
    return f.write(data) == data.size();
}

// A missing attribute gives an empty array, which compares equal to an attribute with an empty
// value. A value longer than the 16-byte buffer makes getxattr fail and so also reads as missing;
// the mark "1" fits easily.
QByteArray readAttribute(const QString& path)
{
    char buffer[16] = {};
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), kBackupAttribute, buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
}

// Creates and removes a file in `folder`, which a monitor on that same folder would see as changes
// of its entries. Call it outside the stretch in which reports are counted.
bool fileSystemTakesUserAttributes(const QString& folder)
{
    const QString probe = folder + QStringLiteral("/.xattr-probe");
    if (!writeFile(probe))
        return false;
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

// Counts the reports and then hands each one to an optional callback, through which a test can act
// from inside the notification.
class RecordingDelegate : public KDFileMonitorDelegate {
public:
    void fileMonitorDidSeeChange(KDFileMonitor* monitor) override
    {
        // Counted before the callback runs, so the count is right even when the callback destroys
        // the monitor. Nothing here uses `monitor` after the callback.
        ++calls;
        lastMonitor = monitor;
        if (!onMainThread())
            allOnMainThread = false;
        if (onChange)
            onChange(monitor);
    }

    int calls = 0;
    // Stays false after one report on another thread. It is also true when no report came at all,
    // so it means something only together with a check of `calls`.
    bool allOnMainThread = true;
    // Kept for comparing addresses; the monitor may be gone by the time a test looks at it.
    KDFileMonitor* lastMonitor = nullptr;
    std::function<void(KDFileMonitor*)> onChange;

private:
    static bool onMainThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
};

QUrl fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Gives each test its own temporary folder with a Watched folder in it. outside() names siblings
// of Watched, so renames between the two stay within one parent folder. The members are public
// because the case tables' lambdas reach them through a FileMonitorTest reference, which protected
// access would refuse.
class FileMonitorTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // A failed assertion here makes googletest skip the test body, so the tests can rely on
        // the folder being there.
        ASSERT_TRUE(m_dir.isValid());
        m_watched = m_dir.filePath(QStringLiteral("Watched"));
        ASSERT_TRUE(QDir().mkpath(m_watched));
    }

    QString watched(const QString& name = QString()) const
    {
        return name.isEmpty() ? m_watched : m_watched + QLatin1Char('/') + name;
    }
    QString outside(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
    QString m_watched;
};

// ---------------------------------------------------------------- what is reported

TEST_F(FileMonitorTest, ReportsChangesOfTheFolderEntriesOnTheMainThread)
{
    struct Case {
        const char* name;
        std::function<bool(FileMonitorTest&)> change;
    };
    const Case cases[] = {
        {"create a file", [](FileMonitorTest& t) { return writeFile(t.watched("new.mkv")); }},
        {"delete a file", [](FileMonitorTest& t) { return QFile::remove(t.watched("old.mkv")); }},
        {"rename a file", [](FileMonitorTest& t) { return QFile::rename(t.watched("old.mkv"), t.watched("renamed.mkv")); }},
        {"move a file in", [](FileMonitorTest& t) { return QFile::rename(t.outside("outside.mp3"), t.watched("in.mp3")); }},
        {"move a file out", [](FileMonitorTest& t) { return QFile::rename(t.watched("old.mkv"), t.outside("gone.mkv")); }},
        {"create a folder", [](FileMonitorTest& t) { return QDir().mkdir(t.watched("Films.videos")); }},
        {"remove a folder", [](FileMonitorTest& t) { return QDir().rmdir(t.watched("Sub")); }},
        {"folder's own attributes", [](FileMonitorTest& t) {
             return ::chmod(QFile::encodeName(t.watched()).constData(), 0750) == 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round rebuilds the same content before its monitor exists, so leftovers such as
        // new.mkv cannot make a later change fail and the preparation itself is not reported.
        ASSERT_TRUE(QDir(watched()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(watched("Sub")));
        ASSERT_TRUE(writeFile(watched("old.mkv")));
        ASSERT_TRUE(writeFile(outside("outside.mp3")));

        RecordingDelegate delegate;
        KDFileMonitor monitor(fileUrl(watched()));
        monitor.setDelegate(&delegate);
        ASSERT_TRUE(monitor.isMonitoring());
        EXPECT_EQ(monitor.fileURL(), fileUrl(watched()));

        ASSERT_TRUE(c.change(*this));
        // Asks for at least one report, not exactly one, since a single change can raise more than
        // one event.
        EXPECT_TRUE(waitUntil([&] { return delegate.calls > 0; }));
        EXPECT_TRUE(delegate.allOnMainThread);
        EXPECT_EQ(delegate.lastMonitor, &monitor);
    }
}

// A folder or file whose name is not valid UTF-8 (which Qt would decode to
// another name) is watched by the bytes its address carries.
TEST_F(FileMonitorTest, NamesThatAreNotUtf8AreWatchedByTheirBytes)
{
    // The byte 0xff never occurs in valid UTF-8, so a QString cannot be relied on to carry this
    // name. The entries are therefore made with system calls on the raw bytes.
    const QByteArray folder = QFile::encodeName(m_dir.path()) + "/dir\xff";
    ASSERT_EQ(::mkdir(folder.constData(), 0755), 0);
    const QByteArray file = folder + "/list\xfe.m3u";
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    for (const QByteArray& path : {folder, file}) {
        SCOPED_TRACE(path.toPercentEncoding("/").toStdString());
        RecordingDelegate delegate;
        // Built from the bytes, because fileUrl() takes a QString and could lead to another name.
        KDFileMonitor monitor(foundation::urlWithFileSystemPath(path));
        monitor.setDelegate(&delegate);
        ASSERT_TRUE(monitor.isMonitoring());
        // A mode change works as the trigger for both rounds, as a monitor reports the attributes
        // of the folder or file it watches itself.
        ASSERT_EQ(::chmod(path.constData(), 0700), 0);
        EXPECT_TRUE(waitUntil([&] { return delegate.calls > 0; }));
    }
}

TEST_F(FileMonitorTest, IgnoresEntryAttributesAndEverythingInsideSubfolders)
{
    ASSERT_TRUE(writeFile(watched("film.mkv")));
    ASSERT_TRUE(QDir().mkpath(watched("Sub/Deeper")));
    ASSERT_TRUE(writeFile(watched("Sub/song.mp3")));

    RecordingDelegate delegate;
    KDFileMonitor monitor(fileUrl(watched()));
    monitor.setDelegate(&delegate);
    ASSERT_TRUE(monitor.isMonitoring());

    const QByteArray film = QFile::encodeName(watched("film.mkv"));
    const QByteArray sub = QFile::encodeName(watched("Sub"));
    // Attribute changes of entries: the backup mark, modes, times.
    ::setxattr(film.constData(), kBackupAttribute, "1", 1, 0);
    ::setxattr(sub.constData(), kBackupAttribute, "1", 1, 0);
    // The setxattr results above are not checked, as a file system may refuse user attributes. The
    // mode changes must succeed, so attribute events on both entries are certain.
    ASSERT_EQ(::chmod(film.constData(), 0600), 0);
    ASSERT_EQ(::chmod(sub.constData(), 0700), 0);
    // Changes inside a subfolder.
    ASSERT_TRUE(writeFile(watched("Sub/new.mp3")));
    ASSERT_TRUE(writeFile(watched("Sub/song.mp3"), "more", QIODevice::Append));
    // Moves the song between two folders below Watched. Neither its old nor its new parent is the
    // watched folder, whose own list of entries stays the same.
    ASSERT_TRUE(QFile::rename(watched("Sub/song.mp3"), watched("Sub/Deeper/song.mp3")));
    ASSERT_TRUE(QFile::remove(watched("Sub/new.mp3")));
    settle();
    // Zero would also be the result of a monitor that had died, which is why a reportable change
    // follows.
    EXPECT_EQ(delegate.calls, 0);

    // Still watching: an entry of its own is reported.
    ASSERT_TRUE(writeFile(watched("other.mkv")));
    EXPECT_TRUE(waitUntil([&] { return delegate.calls > 0; }));
}

TEST_F(FileMonitorTest, WatchedFileReportsWritesAttributesAndReplacement)
{
    const QString file = watched("list.m3u");
    ASSERT_TRUE(writeFile(file, "#EXTM3U\n"));

    RecordingDelegate delegate;
    KDFileMonitor monitor(fileUrl(file));
    monitor.setDelegate(&delegate);
    ASSERT_TRUE(monitor.isMonitoring());

    ASSERT_TRUE(writeFile(file, "a.mp3\n", QIODevice::Append));
    // The append may be told in more than one report, so the test waits for the first and lets the
    // rest settle before taking the next baseline.
    ASSERT_TRUE(waitUntil([&] { return delegate.calls >= 1; }));

    settle();
    int before = delegate.calls;
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0600), 0);
    ASSERT_TRUE(waitUntil([&] { return delegate.calls > before; }));

    // Saved the safe way: a new file renamed over the old one. The new file
    // is watched from then on.
    settle();
    before = delegate.calls;
    ASSERT_TRUE(writeFile(watched("list.tmp"), "#EXTM3U\nb.mp3\n"));
    // Uses the system call because QFile::rename refuses to replace an existing file. The path now
    // leads to a different file, and a watch tied to the old one would see nothing more.
    ASSERT_EQ(::rename(QFile::encodeName(watched("list.tmp")).constData(), QFile::encodeName(file).constData()), 0);
    ASSERT_TRUE(waitUntil([&] { return delegate.calls > before; }));
    // Gives the monitor time to open the new file and deliver what the replacement caused, so the
    // append below is what raises the count.
    settle();
    EXPECT_TRUE(monitor.isMonitoring());
    before = delegate.calls;
    // This write touches just the new file, so a report of it shows that the watch has moved over.
    ASSERT_TRUE(writeFile(file, "c.mp3\n", QIODevice::Append));
    EXPECT_TRUE(waitUntil([&] { return delegate.calls > before; }));
}

// ---------------------------------------------------------------- marking entries does not feed the monitor

TEST(FileMonitorBackupMark, MarkingEveryDocumentsEntryOnEachReportGivesOnePassPerChange)
{
    struct Case {
        const char* name;
        std::function<void(const QString&)> mark;
    };
    const Case cases[] = {
        // What start-up does.
        {"backup mark", [](const QString& path) { KDUtils::addSkipBackupAttributeToItemAtPath(path); }},
        // A marker that changes every entry's attributes on every pass.
        {"always writing", [](const QString& path) {
             const QByteArray p = QFile::encodeName(path);
             ::setxattr(p.constData(), kBackupAttribute, "1", 1, 0);
             // Sets the mode the entry already has: nothing visible changes, yet the call still
             // counts as an attribute change. If the monitor reported those for entries, each pass
             // would trigger another without end.
             struct stat st;
             if (::stat(p.constData(), &st) == 0)
                 ::chmod(p.constData(), st.st_mode & 07777);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TestHome home;
        const QString documents = KDUtils::documentsDirectory();
        ASSERT_TRUE(QDir().mkpath(documents + QStringLiteral("/Concerts.music")));
        ASSERT_TRUE(writeFile(documents + QStringLiteral("/film.mkv")));
        ASSERT_TRUE(writeFile(documents + QStringLiteral("/Concerts.music/live.mp3")));

        // Lists the folder anew on each pass, so an entry that arrived since the last one is
        // marked too. The filter also takes in hidden and system entries.
        auto markAll = [&] {
            const auto entries = QDir(documents).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            for (const QString& name : entries)
                c.mark(documents + QLatin1Char('/') + name);
        };
        markAll(); // at launch, before the monitor starts

        RecordingDelegate delegate;
        // The marking runs inside the report, while the folder is being watched, which is where a
        // feedback loop would start.
        delegate.onChange = [&](KDFileMonitor*) { markAll(); };
        auto monitor = KDFileMonitor::initWithURL(QUrl::fromLocalFile(documents));
        monitor->setDelegate(&delegate);
        ASSERT_TRUE(monitor->isMonitoring());

        ASSERT_TRUE(writeFile(documents + QStringLiteral("/imported.mp4")));
        ASSERT_TRUE(waitUntil([&] { return delegate.calls >= 1; }));
        settle();
        // Exactly one: creating, writing and closing imported.mp4 is told once, and the marking
        // pass made during that report adds nothing. A loop would have pushed the count past 1
        // while settling.
        EXPECT_EQ(delegate.calls, 1);

        ASSERT_TRUE(writeFile(documents + QStringLiteral("/second.mp4")));
        ASSERT_TRUE(waitUntil([&] { return delegate.calls >= 2; }));
        settle();
        EXPECT_EQ(delegate.calls, 2);

        // second.mp4 was written after the launch pass, so its mark can only come from the pass
        // made on its report.
        if (fileSystemTakesUserAttributes(home.path())) {
            EXPECT_EQ(readAttribute(documents + QStringLiteral("/second.mp4")), QByteArray("1"));
        }
        monitor->stop();
    }
}

TEST(FileMonitorBackupMark, MarkIsWrittenOnlyWhenNotAlreadySet)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    if (!fileSystemTakesUserAttributes(dir.path()))
        GTEST_SKIP() << "the temporary file system refuses user extended attributes";
    const QString file = dir.filePath(QStringLiteral("film.mkv"));
    ASSERT_TRUE(writeFile(file));
    const QByteArray path = QFile::encodeName(file);

    // A separate inotify watch on the file counts the attribute writes directly, without
    // KDFileMonitor. Non-blocking, so a read with nothing queued returns instead of hanging.
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(::inotify_add_watch(fd, path.constData(), IN_ATTRIB), 0);
    // Counts the attribute events seen so far, waiting briefly for late ones.
    auto attributeEvents = [fd] {
        // Reads until 200 ms pass without an event, so each call returns the events since the
        // previous call and leaves the queue empty.
        int count = 0;
        // Aligned because the bytes are read in place as inotify_event structures.
        alignas(inotify_event) char buffer[4096];
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 200) > 0) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t off = 0; off < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buffer + off);
                if (e->mask & IN_ATTRIB)
                    ++count;
                // Records vary in length: a fixed header followed by `len` bytes of name. Stepping
                // by the header alone would land inside the name whenever there is one.
                off += ssize_t(sizeof(inotify_event)) + e->len;
            }
        }
        return count;
    };

    KDUtils::addSkipBackupAttributeToItemAtPath(file);
    EXPECT_EQ(readAttribute(file), QByteArray("1"));
    EXPECT_EQ(attributeEvents(), 1);

    KDUtils::addSkipBackupAttributeToItemAtPath(file);
    KDUtils::addSkipBackupAttributeToItemAtPath(file);
    // Two more calls on a marked file cause no event, so the current value has to be read before
    // anything is written.
    EXPECT_EQ(attributeEvents(), 0);

    // Another value is not the mark: it is replaced.
    for (const QByteArray& other : {QByteArray("0"), QByteArray("10"), QByteArray("")}) {
        // "0" has the right length but the wrong content, "10" merely begins with the mark, and
        // the empty value exists without holding anything. A test for presence or for a prefix
        // would wrongly accept some of these.
        ASSERT_EQ(::setxattr(path.constData(), kBackupAttribute, other.constData(), size_t(other.size()), 0), 0);
        // Throws away the event of the test's own setxattr, so the single event expected below
        // belongs to the replacement.
        attributeEvents();
        KDUtils::addSkipBackupAttributeToItemAtPath(file);
        EXPECT_EQ(readAttribute(file), QByteArray("1")) << other.constData();
        EXPECT_EQ(attributeEvents(), 1) << other.constData();
    }
    ::close(fd);
}

// ---------------------------------------------------------------- deleted, moved and replaced folders

TEST_F(FileMonitorTest, FollowsTheFolderAtItsPathWhenItIsMovedOrDeleted)
{
    struct Case {
        const char* name;
        bool deleteIt; // else moved away
        bool replaced; // a new folder is at the path when the report is handled
    };
    const Case cases[] = {
        {"moved away", false, false},
        {"deleted", true, false},
        {"moved away and replaced", false, true},
        {"deleted and replaced", true, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new name for each round (Folder1, Folder2 and so on) keeps what an earlier round left
        // at its path or under "-moved" out of the way.
        const QString path = m_dir.filePath(QStringLiteral("Folder%1").arg(++round));
        const QString movedTo = path + QStringLiteral("-moved");
        ASSERT_TRUE(QDir().mkpath(path));
        ASSERT_TRUE(writeFile(path + QStringLiteral("/a.mkv")));

        RecordingDelegate delegate;
        KDFileMonitor monitor(fileUrl(path));
        monitor.setDelegate(&delegate);
        ASSERT_TRUE(monitor.isMonitoring());

        // Both steps happen before the event loop runs again, so the new
        // folder exists by the time the report is handled.
        if (c.deleteIt) {
            ASSERT_TRUE(QDir(path).removeRecursively());
        } else {
            ASSERT_TRUE(QDir().rename(path, movedTo));
        }
        if (c.replaced) {
            ASSERT_TRUE(QDir().mkpath(path));
        }

        // At least one, because deleting the folder first deletes a.mkv, which is a change of its
        // own.
        ASSERT_TRUE(waitUntil([&] { return delegate.calls >= 1; }));
        EXPECT_TRUE(delegate.allOnMainThread);
        settle();
        // Monitoring goes on exactly when a folder is at the path again as the report is handled;
        // otherwise the monitor ends by itself.
        EXPECT_EQ(monitor.isMonitoring(), c.replaced);
        const int afterMove = delegate.calls;

        // The old folder, wherever it went, is no longer watched.
        if (!c.deleteIt) {
            // The moved folder is still the same directory on disk, so a watch left on it would
            // report this file.
            ASSERT_TRUE(writeFile(movedTo + QStringLiteral("/b.mkv")));
        }
        if (c.replaced) {
            settle();
            EXPECT_EQ(delegate.calls, afterMove);
            ASSERT_TRUE(writeFile(path + QStringLiteral("/new.mkv")));
            EXPECT_TRUE(waitUntil([&] { return delegate.calls > afterMove; }));
        } else {
            // A folder made at the path later is not picked up.
            ASSERT_TRUE(QDir().mkpath(path));
            ASSERT_TRUE(writeFile(path + QStringLiteral("/new.mkv")));
            // Covers both writes: the one into the moved folder, if there is one, and the one into
            // the folder made late at the old path.
            settle();
            EXPECT_EQ(delegate.calls, afterMove);
        }
    }
}

TEST_F(FileMonitorTest, PathThatCannotBeWatchedNeverReports)
{
    const QString missing = m_dir.filePath(QStringLiteral("Missing"));
    // Three ways to fail: a local path with nothing there, an address that is not a local file,
    // and an empty address. Each still gives a usable object that is simply not monitoring.
    const QUrl urls[] = {fileUrl(missing), QUrl(QStringLiteral("http://example.invalid/folder")), QUrl()};
    RecordingDelegate delegate;
    std::vector<std::unique_ptr<KDFileMonitor>> monitors;
    for (const QUrl& url : urls) {
        monitors.push_back(std::make_unique<KDFileMonitor>(url));
        monitors.back()->setDelegate(&delegate);
        // The state is settled on construction, before the event loop has run.
        EXPECT_FALSE(monitors.back()->isMonitoring()) << url.toString().toStdString();
    }
    // Appearing later changes nothing.
    ASSERT_TRUE(QDir().mkpath(missing));
    ASSERT_TRUE(writeFile(missing + QStringLiteral("/a.mkv")));
    settle();
    EXPECT_EQ(delegate.calls, 0);
}

// ---------------------------------------------------------------- stop and destruction

TEST_F(FileMonitorTest, NothingIsReportedAfterStopOrClearingTheDelegate)
{
    RecordingDelegate stoppedDelegate;
    KDFileMonitor stopped(fileUrl(watched()));
    stopped.setDelegate(&stoppedDelegate);
    RecordingDelegate clearedDelegate;
    KDFileMonitor cleared(fileUrl(watched()));
    cleared.setDelegate(&clearedDelegate);
    // The control: it watches the same folder, so its report proves that the change was there to
    // be seen and that the zeros of the other two mean silence.
    RecordingDelegate liveDelegate;
    KDFileMonitor live(fileUrl(watched()));
    live.setDelegate(&liveDelegate);

    stopped.stop();
    EXPECT_FALSE(stopped.isMonitoring());
    cleared.setDelegate(nullptr);

    ASSERT_TRUE(writeFile(watched("a.mkv")));
    ASSERT_TRUE(waitUntil([&] { return liveDelegate.calls > 0; }));
    settle();
    EXPECT_EQ(stoppedDelegate.calls, 0);
    EXPECT_EQ(clearedDelegate.calls, 0);
    // Clearing the delegate silences the monitor but does not stop the watch, unlike stop().
    EXPECT_TRUE(cleared.isMonitoring());
}

// Two monitors see the same change in the same turn of the event loop, so
// both reports are queued before either arrives; whichever arrives first
// silences the other, whose queued report must then be dropped.
TEST_F(FileMonitorTest, QueuedReportIsDroppedWhenTheMonitorIsStoppedOrDestroyed)
{
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        std::unique_ptr<KDFileMonitor> monitors[2];
        RecordingDelegate delegates[2];
        for (int i = 0; i < 2; ++i) {
            monitors[i] = std::make_unique<KDFileMonitor>(fileUrl(watched()));
            monitors[i]->setDelegate(&delegates[i]);
            // `other` is copied because `i` changes and is gone when the callback runs: monitor 0
            // silences monitor 1 and the reverse. Everything else is captured by reference and
            // must outlive the reports.
            delegates[i].onChange = [&, other = 1 - i](KDFileMonitor*) {
                if (!monitors[other])
                    return;
                if (destroy)
                    monitors[other].reset();
                else
                    monitors[other]->stop();
            };
        }
        // A different name in each round, since a.mkv still exists in the second one and writing
        // it again would not create an entry.
        ASSERT_TRUE(writeFile(watched(destroy ? "b.mkv" : "a.mkv")));
        ASSERT_TRUE(waitUntil([&] { return delegates[0].calls + delegates[1].calls > 0; }));
        settle();
        // The sum is checked because either monitor may be first. A total of 2 would mean that the
        // queued report reached its delegate after the monitor was silenced.
        EXPECT_EQ(delegates[0].calls + delegates[1].calls, 1);
    }
}

TEST_F(FileMonitorTest, DelegateMayDestroyItsMonitorWhileBeingTold)
{
    RecordingDelegate delegate;
    auto monitor = std::make_unique<KDFileMonitor>(fileUrl(watched()));
    monitor->setDelegate(&delegate);
    // The reset destroys the monitor while its own notification is still running, so the monitor
    // must not touch its members once the delegate has been called. The callback itself survives,
    // as it belongs to the delegate.
    delegate.onChange = [&](KDFileMonitor* m) {
        EXPECT_EQ(m, monitor.get());
        monitor.reset();
    };
    // A rename of the folder itself also re-opens the path before telling.
    ASSERT_TRUE(writeFile(watched("a.mkv")));
    ASSERT_TRUE(QDir().rename(watched(), outside("Elsewhere")));
    // Done before the event loop runs, so a folder is at the path again when the monitor looks for
    // it.
    ASSERT_TRUE(QDir().mkpath(watched()));
    ASSERT_TRUE(waitUntil([&] { return delegate.calls > 0; }));
    ASSERT_TRUE(writeFile(watched("b.mkv")));
    settle();
    // The write of b.mkv into the new folder must go unreported, as must anything still queued
    // from the earlier steps.
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_FALSE(monitor);
}

} // namespace
