/*
 * Checks, against real temporary folders, that preparing a home creates its folders, reports the
 * cause when it cannot, and leaves files and folders with the intended permissions. The home is
 * process-wide state: a test saves it with HomeGuard, points it at a folder of its own with
 * setPath, calls ensure, and then looks at the disk or at the error text. Tests that compare modes
 * clear the umask first and read the modes back with modeOf. The last test goes past the home and
 * gives paths straight to the settings and the synced store.
 */
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/foundation/UserDefaults.h"
#include "support/FullDisk.h"
#include "support/Unprivileged.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using foundation::AppHome;

namespace {

// Restores the process home when a test points it elsewhere.
struct HomeGuard {
    // Read when the guard is made, so the guard has to be declared before the test calls setPath.
    QString saved = AppHome::path();
    ~HomeGuard() { AppHome::setPath(saved); }
};

// A umask that grants everything, so that only the program's own choice of
// permissions is seen; the previous one comes back afterwards.
struct OpenUmask {
    mode_t saved = ::umask(0);
    ~OpenUmask() { ::umask(saved); }
};

// The permission bits of `path` itself (a link is not followed); -1 when missing.
int modeOf(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // 07777 drops the file type but keeps the setuid, setgid and sticky bits, so a folder left at
    // 01700 would not pass for 0700.
    return int(st.st_mode & 07777);
}

// Creates missing parent folders, writes one byte and then sets the mode. The chmod comes after
// the open because a mode given at creation is cut by the umask; a false return means that one of
// the steps failed and the test's setup is incomplete.
bool makeFile(const QString& path, mode_t mode)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1 && ::chmod(QFile::encodeName(path), mode) == 0;
}

bool blamesPermissions(const QString& message)
{
    return message.contains(QLatin1String("permission"), Qt::CaseInsensitive)
        || message.contains(QLatin1String("writable"), Qt::CaseInsensitive);
}

} // namespace

TEST(AppHome, EnsureCreatesEveryStandardFolder)
{
    HomeGuard guard;
    QTemporaryDir tmp;
    AppHome::setPath(tmp.path() + "/nested/home");
    QString error;
    ASSERT_TRUE(AppHome::ensure(&error)) << error.toStdString();
    for (const QString& folder : {AppHome::documentsPath(), AppHome::preferencesPath(), AppHome::cachesPath(),
                                  AppHome::applicationSupportPath(), AppHome::tmpPath()})
        EXPECT_TRUE(QFileInfo(folder).isDir()) << folder.toStdString();
    // The loop above takes its paths from AppHome itself and would not notice a changed location;
    // the literal path here does.
    EXPECT_EQ(AppHome::applicationSupportPath(), tmp.path() + "/nested/home/Library/Application Support");
    // Nothing of the write probe is left behind.
    EXPECT_TRUE(QDir(AppHome::tmpPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

// Root writes any folder: as root the check runs as another user.
TEST(AppHome, UnwritableHomeFailsWithAMessage)
{
    HomeGuard guard;
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QByteArray folder = QFile::encodeName(tmp.path());
    // Open to enter, closed to writing, for whoever checks.
    ASSERT_EQ(chmod(folder.constData(), 0555), 0);
    // Declared after tmp, so it runs before tmp is removed, and it also runs when an ASSERT ends
    // the test early.
    const auto writable = qScopeGuard([&folder] { chmod(folder.constData(), 0700); });
    const QString home = tmp.path() + "/home";
    AppHome::setPath(home);
    testsupport::runUnprivileged([&] {
        ASSERT_EQ(access(folder.constData(), X_OK), 0) << "only the writing is to fail";
        ASSERT_NE(access(folder.constData(), W_OK), 0);
        QString error;
        EXPECT_FALSE(AppHome::ensure(&error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(home));
    });
}

TEST(AppHome, HomeThatIsAFileFailsWithAMessage)
{
    HomeGuard guard;
    QTemporaryDir tmp;
    QFile file(tmp.path() + "/home");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    AppHome::setPath(file.fileName());
    QString error;
    EXPECT_FALSE(AppHome::ensure(&error));
    EXPECT_TRUE(error.contains(file.fileName())) << error.toStdString();
}

// A home that cannot be used names the folder and what is wrong with it,
// and blames permissions only where they are the cause.
TEST(AppHome, TheMessageNamesTheRealCause)
{
    const struct {
        const char* name;
        std::function<bool(const QString& home)> damage;
        const char* folder; // below the home
        const char* cause;
    } cases[] = {
        {"Documents is a link to itself",
         [](const QString& home) { return QFile::link(home + "/Documents", home + "/Documents"); }, "Documents",
         "is a loop of symbolic links"},
        {"Library is one of two links to each other",
         [](const QString& home) {
             // The first argument of link is the target: Library points to Other and Other back to
             // Library, so following either never reaches a folder.
             return QFile::link(home + "/Other", home + "/Library") && QFile::link(home + "/Library", home + "/Other");
         },
         "Library", "is a loop of symbolic links"},
        {"Documents is a file", [](const QString& home) { return makeFile(home + "/Documents", 0600); }, "Documents",
         "is not a folder"},
        {"Documents is a link to nothing",
         [](const QString& home) { return QFile::link(home + "/gone", home + "/Documents"); }, "Documents",
         "is a symbolic link to a folder that does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HomeGuard guard;
        QTemporaryDir tmp;
        const QString home = tmp.path() + "/home";
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(c.damage(home));
        AppHome::setPath(home);
        QString error;
        EXPECT_FALSE(AppHome::ensure(&error));
        EXPECT_TRUE(error.contains(home + "/" + c.folder + " " + c.cause)) << error.toStdString();
        EXPECT_FALSE(blamesPermissions(error)) << error.toStdString();
    }
}

TEST(AppHome, AFullHomeSaysThatNoSpaceIsLeft)
{
    testsupport::FullDisk disk;
    VT_SKIP_WITHOUT_FULL_DISK(disk);
    HomeGuard guard;
    const QString home = disk.path("home");
    AppHome::setPath(home);
    // The first call creates the folders while there is room, so the second one fails on writing
    // and not on a missing folder.
    ASSERT_TRUE(AppHome::ensure());
    ASSERT_TRUE(disk.fill());
    QString error;
    EXPECT_FALSE(AppHome::ensure(&error));
    EXPECT_TRUE(error.contains(home)) << error.toStdString();
    // The match is case-sensitive, so the system's own "No space left on device" would not satisfy
    // it.
    EXPECT_TRUE(error.contains("no space left")) << error.toStdString();
    EXPECT_FALSE(blamesPermissions(error)) << error.toStdString();
    EXPECT_TRUE(QDir(AppHome::tmpPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(AppHome, ANewHomeAndEveryFolderInItAreTheOwnersAlone)
{
    HomeGuard guard;
    OpenUmask umask;
    QTemporaryDir tmp;
    AppHome::setPath(tmp.path() + "/nested/home");
    ASSERT_TRUE(AppHome::ensure());
    // With the umask at 0 a plain mkpath would leave 0777. The nested folder lies above the home,
    // and as ensure creates it too, it must be closed as well.
    for (const QString& folder : {tmp.path() + "/nested", AppHome::path(), AppHome::libraryPath(),
                                  AppHome::documentsPath(), AppHome::preferencesPath(), AppHome::cachesPath(),
                                  AppHome::applicationSupportPath(), AppHome::tmpPath()})
        EXPECT_EQ(modeOf(folder), 0700) << folder.toStdString();
}

TEST(AppHome, AnOpenHomeIsClosedExceptTheUsersMediaAndNothingIsReachedThroughALink)
{
    HomeGuard guard;
    OpenUmask umask;
    QTemporaryDir tmp;
    QTemporaryDir elsewhere;
    const QString home = tmp.path() + "/home";
    const QString outsideFile = elsewhere.filePath("shared.txt");
    const QString outsideFolder = elsewhere.filePath("shared");
    ASSERT_TRUE(makeFile(outsideFile, 0644));
    ASSERT_TRUE(makeFile(outsideFolder + "/inside.txt", 0644));
    ASSERT_EQ(::chmod(QFile::encodeName(outsideFolder), 0755), 0);

    struct Entry {
        QString path;  // below the home
        int mode;      // as an earlier version left it
        int expected;  // after the start
    };
    // Outside Documents the expected mode is the old one with the bits of group and others
    // removed: 0664 becomes 0600, and 0755 becomes 0700, so that the helper stays executable for
    // its owner. Below Documents the mode stays as it was.
    const QList<Entry> files {
        {"Library/Preferences/com.vantroc.Vantroc.plist", 0644, 0600},
        {"Library/Caches/Artwork/0a1b", 0664, 0600},
        {"Library/Application Support/library.sqlite", 0666, 0600},
        {"Library/Application Support/helper", 0755, 0700},
        {"tmp/thumbnail-x1", 0644, 0600},
        {"Documents/film.mkv", 0644, 0644},
        {"Documents/Holiday/clip.mp4", 0644, 0644},
    };
    for (const Entry& f : files)
        ASSERT_TRUE(makeFile(home + "/" + f.path, mode_t(f.mode)));
    // The empty path stands for the home itself. Documents keeps 0755, yet other users cannot
    // enter it through a home that is 0700.
    const QList<Entry> folders {
        {"", 0755, 0700},
        {"Library", 0755, 0700},
        {"Library/Caches/Artwork", 0775, 0700},
        {"tmp", 0777, 0700},
        {"Documents", 0755, 0755},
        {"Documents/Holiday", 0755, 0755},
    };
    // Comes after the files, because makeFile creates their parent folders with whatever mode
    // mkpath gives them.
    for (const Entry& f : folders)
        ASSERT_EQ(::chmod(QFile::encodeName(home + "/" + f.path), mode_t(f.mode)), 0) << f.path.toStdString();
    ASSERT_TRUE(QFile::link(outsideFile, home + "/Library/linked.txt"));
    ASSERT_TRUE(QFile::link(outsideFolder, home + "/tmp/linked"));

    AppHome::setPath(home);
    ASSERT_TRUE(AppHome::ensure());
    for (const QList<Entry>& entries : {files, folders})
        for (const Entry& e : entries)
            EXPECT_EQ(modeOf(home + "/" + e.path), e.expected) << e.path.toStdString();
    // chmod follows links, so applying it to linked.txt would turn this 0644 into 0600; entering
    // tmp/linked would do the same to inside.txt.
    EXPECT_EQ(modeOf(outsideFile), 0644);
    EXPECT_EQ(modeOf(outsideFolder), 0755);
    EXPECT_EQ(modeOf(outsideFolder + "/inside.txt"), 0644);
    EXPECT_TRUE(QFileInfo(home + "/Library/linked.txt").isSymLink());
}

TEST(AppHome, TheSettingsAndTheSyncedStoreAreWrittenForTheOwnerAlone)
{
    OpenUmask umask;
    QTemporaryDir tmp;
    const QString preferences = tmp.path() + "/Library/Preferences/test.plist";
    {
        // The inner scope destroys this object before the file's mode is read and before a second
        // object opens the same file.
        foundation::UserDefaults defaults(preferences);
        defaults.setObject(QStringLiteral("smb://user@host/share"), QStringLiteral("History"));
        ASSERT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(modeOf(tmp.path() + "/Library"), 0700);
    EXPECT_EQ(modeOf(tmp.path() + "/Library/Preferences"), 0700);
    EXPECT_EQ(modeOf(preferences), 0600);
    // A file an earlier version wrote open keeps its contents and is closed once read.
    ASSERT_EQ(::chmod(QFile::encodeName(preferences), 0644), 0);
    {
        foundation::UserDefaults defaults(preferences);
        EXPECT_EQ(defaults.stringForKey(QStringLiteral("History")), QStringLiteral("smb://user@host/share"));
        // Nothing was set in this scope, so the file must be closed even without a changed value
        // to write.
        ASSERT_TRUE(defaults.synchronize());
    }
    EXPECT_EQ(modeOf(preferences), 0600);

    const QString sync = tmp.path() + "/Library/Sync";
    const QString local = tmp.path() + "/Library/Application Support/store-local.plist";
    {
        foundation::UbiquitousStore store(sync, local, QStringLiteral("device-a"));
        store.setObject(qint64(42), QStringLiteral("position"));
        ASSERT_TRUE(store.synchronize());
    }
    EXPECT_EQ(modeOf(sync), 0700);
    EXPECT_EQ(modeOf(local), 0600);
    const QStringList shared = QDir(sync).entryList(QDir::Files);
    // Without this an empty folder would let the loop below pass with nothing checked. The names
    // are not fixed by the test, so the listing supplies them.
    ASSERT_FALSE(shared.isEmpty());
    for (const QString& name : shared)
        EXPECT_EQ(modeOf(sync + "/" + name), 0600) << name.toStdString();
}
