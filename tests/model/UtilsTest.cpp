#include "model/KDAlertController.h"
#include "model/KDUtils.h"
#include "model/KNUtils.h"
#include "model/NSStringAdditions.h"
#include "platform/foundation/AppHome.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <memory>

// ---------------------------------------------------------------- paths

namespace {

struct PathCase {
    const char* label;
    QString (*call)();
    const char* base; // "documents", "caches" or "support"
    const char* suffix; // appended to the base folder; "" for the folder itself
};

QString baseFolder(const char* base)
{
    const QString b = QString::fromLatin1(base);
    if (b == QLatin1String("caches"))
        return foundation::AppHome::cachesPath();
    if (b == QLatin1String("support"))
        return foundation::AppHome::applicationSupportPath();
    return foundation::AppHome::documentsPath();
}

const PathCase kPathCases[] = {
    {"file null", [] { return KDUtils::documentsFile(QString()); }, "documents", ""},
    {"file empty", [] { return KDUtils::documentsFile(QStringLiteral("")); }, "documents", ""},
    {"file name", [] { return KDUtils::documentsFile(QStringLiteral("a.mkv")); }, "documents", "/a.mkv"},
    {"file with spaces", [] { return KDUtils::documentsFile(QStringLiteral("My Film.mkv")); }, "documents",
     "/My Film.mkv"},
    {"folder nested", [] { return KDUtils::documentsFolder(QStringLiteral("Movies/2020")); }, "documents",
     "/Movies/2020"},
    {"folder trailing slash", [] { return KDUtils::documentsFolder(QStringLiteral("Movies/")); }, "documents",
     "/Movies"},
    {"folder leading slash", [] { return KDUtils::documentsFolder(QStringLiteral("/Movies")); }, "documents",
     "/Movies"},
    {"folder null", [] { return KDUtils::documentsFolder(QString()); }, "documents", ""},
    {"folder+file null folder",
     [] { return KDUtils::documentsFolder(QString(), QStringLiteral("a.mkv")); }, "documents", "/a.mkv"},
    {"folder+file both", [] { return KDUtils::documentsFolder(QStringLiteral("Movies/2020"), QStringLiteral("a.mkv")); },
     "documents", "/Movies/2020/a.mkv"},
    {"folder+file empty file", [] { return KDUtils::documentsFolder(QStringLiteral("Movies"), QStringLiteral("")); },
     "documents", "/Movies"},
    {"folder+file both empty", [] { return KDUtils::documentsFolder(QStringLiteral(""), QString()); }, "documents",
     ""},
    {"cache null", [] { return KDUtils::cacheFile(QString()); }, "caches", ""},
    {"cache name", [] { return KDUtils::cacheFile(QStringLiteral("covers/x.jpg")); }, "caches", "/covers/x.jpg"},
    {"support empty", [] { return KDUtils::applicationSupportFile(QStringLiteral("")); }, "support", ""},
    {"support name", [] { return KDUtils::applicationSupportFile(QStringLiteral("db.sqlite")); }, "support",
     "/db.sqlite"},
};

} // namespace

TEST(KDUtilsPaths, JoinNamesToTheHomeFolders)
{
    testsupport::TestHome home;
    EXPECT_EQ(KDUtils::documentsDirectory(), home.path() + QStringLiteral("/Documents"));
    for (const PathCase& c : kPathCases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(c.call(), baseFolder(c.base) + QString::fromUtf8(c.suffix));
    }
}

TEST(KDUtilsPaths, FollowTheCurrentHomeAndCreateNothing)
{
    QString firstDocs;
    {
        testsupport::TestHome first;
        firstDocs = KDUtils::documentsDirectory();
        EXPECT_TRUE(firstDocs.startsWith(first.path()));
    }
    testsupport::TestHome second;
    EXPECT_NE(KDUtils::documentsDirectory(), firstDocs);
    EXPECT_TRUE(KDUtils::documentsDirectory().startsWith(second.path()));

    const QString folder = KDUtils::documentsFolder(QStringLiteral("Not/Yet"));
    const QString support = KDUtils::applicationSupportFile(QStringLiteral("sub/x"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(support).path()));
}

TEST(KDUtils, CStringIsUtf8)
{
    EXPECT_EQ(KDUtils::cStringFromString(QStringLiteral("Café €")), QByteArray("Caf\xC3\xA9 \xE2\x82\xAC"));
    EXPECT_TRUE(KDUtils::cStringFromString(QString()).isEmpty());
}

// ---------------------------------------------------------------- backup mark

namespace {

constexpr char kBackupAttribute[] = "user.vantroc.exclude-from-backup";

QByteArray readAttribute(const QString& path)
{
    char buffer[16] = {};
    const ssize_t n = ::getxattr(QFile::encodeName(path).constData(), kBackupAttribute, buffer, sizeof buffer);
    return n < 0 ? QByteArray() : QByteArray(buffer, int(n));
}

bool fileSystemTakesUserAttributes(const QString& folder)
{
    const QString probe = folder + QStringLiteral("/.xattr-probe");
    QFile f(probe);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.close();
    const bool ok = ::setxattr(QFile::encodeName(probe).constData(), "user.probe", "1", 1, 0) == 0;
    QFile::remove(probe);
    return ok;
}

} // namespace

TEST(KDUtilsBackup, MarksFilesAndFoldersAndIgnoresFailures)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("film.mkv"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("data");
    }
    const QString folder = dir.filePath(QStringLiteral("Movies"));
    ASSERT_TRUE(QDir().mkpath(folder));

    KDUtils::addSkipBackupAttributeToItemAtPath(file);
    KDUtils::addSkipBackupAttributeToItemAtPath(folder);
    // Failures are ignored: a missing item, an empty path.
    KDUtils::addSkipBackupAttributeToItemAtPath(dir.filePath(QStringLiteral("missing")));
    KDUtils::addSkipBackupAttributeToItemAtPath(QString());

    // The content is untouched whatever the file system allows.
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("data"));

    if (!fileSystemTakesUserAttributes(dir.path()))
        GTEST_SKIP() << "the temporary file system refuses user extended attributes";
    EXPECT_EQ(readAttribute(file), QByteArray("1"));
    EXPECT_EQ(readAttribute(folder), QByteArray("1"));

    // Marking again keeps the mark.
    KDUtils::addSkipBackupAttributeToItemAtPath(file);
    EXPECT_EQ(readAttribute(file), QByteArray("1"));
}

TEST(KDUtilsBackup, LinkIsNotFollowedToItsTarget)
{
    QTemporaryDir inside;
    QTemporaryDir outside;
    ASSERT_TRUE(inside.isValid());
    ASSERT_TRUE(outside.isValid());
    if (!fileSystemTakesUserAttributes(outside.path()))
        GTEST_SKIP() << "the temporary file system refuses user extended attributes";
    const QString target = outside.filePath(QStringLiteral("private.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("secret");
    }
    const QString folderTarget = outside.filePath(QStringLiteral("Elsewhere"));
    ASSERT_TRUE(QDir().mkpath(folderTarget));
    const QString fileLink = inside.filePath(QStringLiteral("link.txt"));
    const QString folderLink = inside.filePath(QStringLiteral("linkdir"));
    ASSERT_TRUE(QFile::link(target, fileLink));
    ASSERT_TRUE(QFile::link(folderTarget, folderLink));

    KDUtils::addSkipBackupAttributeToItemAtPath(fileLink);
    KDUtils::addSkipBackupAttributeToItemAtPath(folderLink);

    EXPECT_TRUE(readAttribute(target).isEmpty());
    EXPECT_TRUE(readAttribute(folderTarget).isEmpty());
}

// ---------------------------------------------------------------- escaping

TEST(KNUtilsEscape, PercentEncodesUtf8Bytes)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("abcXYZ019"), QStringLiteral("abcXYZ019")},
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("a-b_c.d~e/f?g=h&i"), QStringLiteral("a%2Db%5Fc%2Ed%7Ee%2Ff%3Fg%3Dh%26i")},
        {QStringLiteral("%"), QStringLiteral("%25")},
        {QString::fromUtf8("\x01"), QStringLiteral("%01")},
        {QString::fromUtf8("é"), QStringLiteral("%C3%A9")},
        {QString::fromUtf8("€"), QStringLiteral("%E2%82%AC")},
        {QString::fromUtf8("😀"), QStringLiteral("%F0%9F%98%80")},
        {QString::fromUtf8("Café 1€"), QStringLiteral("Caf%C3%A9%201%E2%82%AC")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(KNUtils::escapeString(c.in), c.out);
    }
}

TEST(KNUtilsEscape, NullOrEmptyGivesNull)
{
    EXPECT_TRUE(KNUtils::escapeString(QString()).isNull());
    EXPECT_TRUE(KNUtils::escapeString(QStringLiteral("")).isNull());
}

// ---------------------------------------------------------------- hosts

TEST(KNUtilsHost, TakesOnlyTheHostOfAnAddress)
{
    struct Case {
        QString in;
        QString host; // null: no host
    };
    const Case cases[] = {
        {QStringLiteral("smb://user:secret@192.168.1.20:445/share/film.mkv"), QStringLiteral("192.168.1.20")},
        {QStringLiteral("smb://guest@NAS-Living:1445/Movies"), QStringLiteral("NAS-Living")},
        {QStringLiteral("ftp://nas.local/"), QStringLiteral("nas.local")},
        {QStringLiteral("http://example.org"), QStringLiteral("example.org")},
        {QStringLiteral("http://host?x=1"), QStringLiteral("host")},
        {QStringLiteral("http://[fe80::1]:8080/desc.xml"), QStringLiteral("fe80::1")},
        {QStringLiteral("smb://u:p@[2001:db8::5]/share"), QStringLiteral("2001:db8::5")},
        {QStringLiteral("file:///tmp/film.mkv"), QString()},
        {QStringLiteral("/tmp/film.mkv"), QString()},
        {QStringLiteral("192.168.1.20"), QString()},
        {QStringLiteral("http://exa mple.org/"), QString()},
        {QStringLiteral("http://[fe80::1/"), QString()},
        {QStringLiteral("%%%"), QString()},
        {QStringLiteral(""), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        const QString host = KNUtils::ipFromURL(c.in);
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(host.isNull(), c.host.isNull());
    }
}

// ---------------------------------------------------------------- file names

TEST(KNUtilsFilename, KeepsLettersMarksDigitsAndTheListedCharacters)
{
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {QStringLiteral("a/b:c"), QStringLiteral("a_b_c")},
        {QStringLiteral("a//b"), QStringLiteral("a__b")},
        {QString::fromUtf8("Amélie Çà ñ"), QString::fromUtf8("Amélie Çà ñ")},
        {QString::fromUtf8("e\u0301"), QString::fromUtf8("e\u0301")}, // combining mark stays
        {QString::fromUtf8("Фильм 東京 ٣"), QString::fromUtf8("Фильм 東京 ٣")},
        {QStringLiteral(";'\"!@#$%^&*()_+=-[]., "), QStringLiteral(";'\"!@#$%^&*()_+=-[]., ")},
        {QStringLiteral("a<b>c|d\\e~f`g{h}i?j"), QStringLiteral("a_b_c_d_e_f_g_h_i_j")},
        {QString::fromUtf8("It’s"), QStringLiteral("It_s")},
        {QString::fromUtf8("a – b"), QStringLiteral("a _ b")},
        {QString::fromUtf8("a:?b"), QStringLiteral("a__b")},
        {QString::fromUtf8("film 😀.mkv"), QStringLiteral("film _.mkv")},
        {QString::fromUtf8("😀😀"), QStringLiteral("__")},
        {QString::fromUtf8("𝐀𝐁"), QString::fromUtf8("𝐀𝐁")}, // letters outside the BMP stay
        {QStringLiteral("tab\there\nnl"), QStringLiteral("tab_here_nl")},
        {QStringLiteral(""), QStringLiteral("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.toStdString());
        EXPECT_EQ(KNUtils::fixFilenameChars(c.in), c.out);
    }
    EXPECT_TRUE(KNUtils::fixFilenameChars(QString()).isNull());
}

// ---------------------------------------------------------------- top controller

namespace {

class TopControllerTest : public ::testing::Test {
protected:
    void SetUp() override { ui::Application::setKeyWindow(&window); }
    void TearDown() override { ui::Application::setKeyWindow(nullptr); }
    ui::Window window;
};

} // namespace

TEST_F(TopControllerTest, AlertPresentedByTheVisibleControllerOfANavigationIsOnTop)
{
    auto* nav = new ui::NavigationController(new ui::ViewController);
    auto* visible = new ui::ViewController;
    nav->pushViewController(visible);
    window.setRootViewController(nav);
    EXPECT_EQ(KNUtils::topViewController(), visible);

    auto* alert = new KDAlertController(QStringLiteral("Warning"), QStringLiteral("Message"));
    ASSERT_TRUE(visible->presentViewController(alert));
    EXPECT_EQ(KNUtils::topViewController(), alert);

    // A screen presented over the alert is above it in turn.
    auto* over = new ui::ViewController;
    ASSERT_TRUE(alert->presentViewController(over));
    EXPECT_EQ(KNUtils::topViewController(), over);
}

TEST_F(TopControllerTest, TabBarLeadsToItsSelectedControllerAndItsNavigation)
{
    auto* tab = new ui::TabBarController;
    auto* plain = new ui::ViewController;
    auto* navTop = new ui::ViewController;
    auto* nav = new ui::NavigationController(navTop);
    tab->setViewControllers({plain, nav});
    window.setRootViewController(tab);
    EXPECT_EQ(KNUtils::topViewController(), plain);

    tab->setSelectedIndex(1);
    EXPECT_EQ(KNUtils::topViewController(), navTop);

    // A navigation inside a presented screen is walked as well.
    auto* innerTop = new ui::ViewController;
    auto* modalNav = new ui::NavigationController(innerTop);
    ASSERT_TRUE(navTop->presentViewController(modalNav));
    EXPECT_EQ(KNUtils::topViewController(), innerTop);
}

TEST_F(TopControllerTest, PlainRootAndEmptyContainers)
{
    auto* root = new ui::ViewController;
    window.setRootViewController(root);
    EXPECT_EQ(KNUtils::topViewController(), root);

    // Containers without content are themselves the top.
    ui::TabBarController emptyTab;
    EXPECT_EQ(KNUtils::topViewControllerWithRootViewController(&emptyTab), &emptyTab);
    ui::NavigationController emptyNav;
    EXPECT_EQ(KNUtils::topViewControllerWithRootViewController(&emptyNav), &emptyNav);
    EXPECT_EQ(KNUtils::topViewControllerWithRootViewController(nullptr), nullptr);
}

TEST(TopController, NoWindowOrNoRootGivesNull)
{
    ui::Application::setKeyWindow(nullptr);
    EXPECT_EQ(KNUtils::topViewController(), nullptr);
    ui::Window window;
    ui::Application::setKeyWindow(&window);
    EXPECT_EQ(KNUtils::topViewController(), nullptr);
    ui::Application::setKeyWindow(nullptr);
}

// ---------------------------------------------------------------- additions

TEST(KDAlertController, CustomControllerBecomesTheContent)
{
    KDAlertController alert(QStringLiteral("Audio"));
    auto* custom = new ui::ViewController;
    alert.setCustomController(custom);
    EXPECT_EQ(alert.contentViewController(), custom);
    alert.setCustomController(nullptr);
    EXPECT_EQ(alert.contentViewController(), nullptr);
}

TEST(StringAdditions, RoundBrackets)
{
    EXPECT_EQ(stringWithRoundBrackets(QStringLiteral("12")), QStringLiteral("(12)"));
    EXPECT_EQ(stringWithRoundBrackets(QStringLiteral("")), QStringLiteral("()"));
    EXPECT_TRUE(stringWithRoundBrackets(QString()).isNull());
}
