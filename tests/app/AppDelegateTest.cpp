// The application delegate in this process: what the launch leaves behind,
// which services it starts, the return to the foreground, and the hand-over
// of the background session's completion handler. Searches of the DLNA
// browser go to a socket on the loopback interface.
#include "app/KDAppDelegate.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/dlna/KDDLNABrowser.h"
#include "access/smb/KNSMBURLProtocol.h"
#include "cast/KDChromecastManager.h"
#include "library/KDDownloader.h"
#include "model/KNAlertUtils.h"
#include "model/KNMediaFormats.h"
#include "model/KNUtils.h"
#include "model/KNPlayedTimeCloudSettings.h"
#include "platform/analytics/EventLog.h"
#include "platform/app/ApplicationLifecycle.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/imageloader/ImageLoaderProtocolProvider.h"
#include "platform/net/URLProtocol.h"
#include "platform/security/Keychain.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/upnp/ControlPoint.h"
#include "player/music/KDMusicPlayerCache.h"
#include "sources/network/KDNWBrowser.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMediaFormat>
#include <QNetworkDatagram>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Linux lets a normal process set attributes in the "user." namespace on its own files and
// folders. The mark counts as set only when its value is the single byte '1', which is what
// marked() checks.
constexpr char kBackupAttribute[] = "user.vantroc.exclude-from-backup";

// A file made by its bytes, for names that are not valid UTF-8.
bool writeRaw(const QByteArray& path)
{
    // Opening with O_CREAT is enough to make the entry. Nothing is written, so the file stays
    // empty, and an existing one is cut to zero length.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// The entry names of a folder as the file system holds them, sorted (Qt's
// own listing gives names that are not valid UTF-8 decoded to other names).
QList<QByteArray> rawEntries(const QString& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    // A folder that can't be opened gives the same empty list as an empty folder, so a caller that
    // expects emptiness has to check separately that the folder exists.
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        // The name is copied out, because the next readdir() may overwrite the entry it points
        // into.
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    // readdir() promises no order. Sorting by bytes makes the result comparable with a literal
    // list: "keep.txt" comes before "keep\xff" because '.' is 0x2e.
    std::sort(names.begin(), names.end());
    return names;
}

// Whether `path` carries the backup mark. getxattr() returns the length of the value, so a missing
// attribute (-1), an empty value (0) or a longer one such as "10" (2) all count as unmarked.
bool marked(const QString& path)
{
    char value[4] = {};
    return ::getxattr(QFile::encodeName(path).constData(), kBackupAttribute, value, sizeof value) == 1
        && value[0] == '1';
}

// Tries to set an attribute on a real file, since support depends on the file system under the
// test home. A probe that can't be created also answers false, which makes the callers skip. The
// probe is removed again, so the folder is left as it was found.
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

// True only if the file opened and took all four bytes; the file is closed as `f` goes out of
// scope.
bool writeFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write("data") == 4;
}

// Shared instances outlive a single test. Without this, the hasShared() checks would see services
// left by an earlier test, and those services could still belong to a home that is gone.
void dropServices()
{
    KDDLNABrowser::resetShared();
    KDChromecastManager::resetShared();
    KDDownloader::resetShared();
    KNPlayedTimeCloudSettings::resetShared();
    KDMusicPlayerCache::resetShared();
    KNDropboxManager::resetShared();
    KDOneDriveManager::resetShared();
    KDNWBrowser::resetShared();
    // Stores that follow the current home.
    foundation::UbiquitousStore::resetDefaultStore();
    security::Keychain::resetShared();
}

// Gives each test its own home, a delegate registered as the shared one, and a loopback socket
// that stands where the DLNA search would go. Searches queue in that socket until searches() reads
// them, so a test can act first and count afterwards.
class AppDelegateTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Port 0 lets the system choose a free port. The bind has to come first, because the next
        // line passes the chosen port on as the search destination.
        ASSERT_TRUE(m_ssdp.bind(QHostAddress::LocalHost, 0));
        upnp::ControlPoint::setDefaultSearchDestination(QHostAddress::LocalHost, m_ssdp.localPort());
        app::ApplicationDelegate::setShared(&m_delegate);
    }
    void TearDown() override
    {
        // The fixture's delegate is destroyed after TearDown, so it is unregistered here;
        // otherwise the shared pointer would outlive it.
        app::ApplicationDelegate::setShared(nullptr);
        dropServices();
    }

    // Collects search datagrams until `count` have come or `limitMs` has passed. Asking for more
    // than expected makes it wait out the whole limit, which shows that no further search follows.
    // It may also return more than `count`, as the inner loop takes whatever is pending.
    QList<QByteArray> searches(int count, int limitMs = 10000)
    {
        QList<QByteArray> got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < limitMs) {
            // Waiting in slices of 50 ms lets the loop look at the time limit again even when
            // nothing arrives.
            if (!m_ssdp.hasPendingDatagrams())
                m_ssdp.waitForReadyRead(50);
            while (m_ssdp.hasPendingDatagrams())
                got.append(m_ssdp.receiveDatagram().data());
        }
        return got;
    }

    // Members are built in this order and destroyed in reverse, so the home exists before the
    // delegate is made and is still there when the delegate goes.
    testsupport::TestHome m_home;
    QUdpSocket m_ssdp;
    KDAppDelegate m_delegate;
};

} // namespace

TEST_F(AppDelegateTest, LaunchEmptiesTheTemporaryFolderAndMarksDocuments)
{
    const QString tmp = foundation::AppHome::tmpPath();
    const QString docs = foundation::AppHome::documentsPath();
    QTemporaryDir outside;
    ASSERT_TRUE(writeFile(outside.filePath("keep.txt")));
    ASSERT_TRUE(writeFile(tmp + "/partial.download"));
    ASSERT_TRUE(writeFile(tmp + "/.hidden"));
    ASSERT_TRUE(QDir(tmp).mkpath("unpacked/deeper"));
    ASSERT_TRUE(writeFile(tmp + "/unpacked/deeper/file"));
    // If the emptying followed this link, it would delete the files of `outside`, which are
    // checked after the launch.
    ASSERT_TRUE(QFile::link(outside.path(), tmp + "/link-to-folder"));
    // The target doesn't exist, so a check for existence that follows links would take this entry
    // for absent and leave it behind.
    ASSERT_TRUE(QFile::link(tmp + "/gone", tmp + "/dangling"));
    // Names that are not valid UTF-8, at the top and inside a folder.
    ASSERT_TRUE(writeRaw(QFile::encodeName(tmp) + "/bad\xff\xfe.part"));
    // Left in place, this one file would keep "deeper" from being removed, and with it "unpacked".
    ASSERT_TRUE(writeRaw(QFile::encodeName(tmp) + "/unpacked/deeper/bad\xfe"));
    ASSERT_TRUE(writeRaw(QFile::encodeName(outside.path()) + "/keep\xff"));
    // Cover pictures read from music files are temporary too.
    const QString covers = foundation::AppHome::cachesPath() + "/Artwork";
    ASSERT_TRUE(QDir().mkpath(covers));
    ASSERT_TRUE(writeFile(covers + "/0b7c4a52-cover"));
    // Sits beside the Artwork folder to show that the launch clears the covers and not the whole
    // of Caches.
    ASSERT_TRUE(writeFile(foundation::AppHome::cachesPath() + "/kept.cache"));

    ASSERT_TRUE(writeFile(docs + "/film.mkv"));
    ASSERT_TRUE(writeFile(docs + "/.hidden.srt"));
    ASSERT_TRUE(QDir(docs).mkpath("Holiday.videos"));
    ASSERT_TRUE(writeFile(docs + "/Holiday.videos/clip.mp4"));
    // A name that is not valid UTF-8, made by its bytes.
    const QByteArray badName = QFile::encodeName(docs) + "/bad\xff\xfe.mp4";
    ASSERT_TRUE(writeRaw(badName));

    EXPECT_TRUE(m_delegate.didFinishLaunchingWithOptions({}));

    // The folder itself has to survive. The check also gives the next one its meaning, as
    // rawEntries() returns an empty list for a missing folder too.
    EXPECT_TRUE(QDir(tmp).exists());
    EXPECT_EQ(rawEntries(tmp), QList<QByteArray>());
    // A link is removed, never what it leads to.
    EXPECT_EQ(rawEntries(outside.path()), (QList<QByteArray>{"keep.txt", "keep\xff"}));
    EXPECT_FALSE(QFile::exists(covers + "/0b7c4a52-cover"));
    EXPECT_TRUE(QFile::exists(foundation::AppHome::cachesPath() + "/kept.cache"));

    // The skip comes after the checks on deletion, so those still count on a file system without
    // user attributes.
    if (!fileSystemTakesUserAttributes(docs))
        GTEST_SKIP() << "the file system of the test home keeps no user attributes";
    for (const char* name : {"film.mkv", ".hidden.srt", "Holiday.videos"})
        EXPECT_TRUE(marked(docs + "/" + name)) << name;
    char value[4] = {};
    // Read by its bytes instead of through marked(), whose QString can't carry a name that is not
    // valid UTF-8.
    EXPECT_EQ(::getxattr(badName.constData(), kBackupAttribute, value, sizeof value), 1);
    EXPECT_EQ(value[0], '1');
    // Only the entries directly inside Documents.
    EXPECT_FALSE(marked(docs + "/Holiday.videos/clip.mp4"));
}

TEST_F(AppDelegateTest, NewEntriesOfDocumentsAreMarkedOnceTheMonitorSeesThem)
{
    const QString docs = foundation::AppHome::documentsPath();
    if (!fileSystemTakesUserAttributes(docs))
        GTEST_SKIP() << "the file system of the test home keeps no user attributes";
    m_delegate.didFinishLaunchingWithOptions({});
    ASSERT_NE(m_delegate.fileMonitor(), nullptr);
    EXPECT_EQ(m_delegate.fileMonitor()->delegate(), &m_delegate);

    // Both entries are made after the launch has marked Documents, so only the monitor can lead to
    // their marks. It reports through the event loop, hence the wait.
    ASSERT_TRUE(writeFile(docs + "/arrived.mp3"));
    ASSERT_TRUE(QDir(docs).mkdir("New.music"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return marked(docs + "/arrived.mp3") && marked(docs + "/New.music"); }, 10000));
}

TEST_F(AppDelegateTest, LaunchStartsTheServicesAsTheirFlagsSay)
{
    const struct {
        bool dlnaFlag;
        bool castFlag;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "DLNA flag " << c.dlnaFlag << ", Cast flag " << c.castFlag);
        // The new home comes first and the services are dropped after it, so that what the launch
        // creates is built in this home and a flag set in one case doesn't reach the next.
        testsupport::TestHome home;
        dropServices();
        auto& defaults = foundation::UserDefaults::standardUserDefaults();
        if (c.dlnaFlag)
            defaults.setBool(true, QStringLiteral("KDDLNABrowserInited"));
        if (c.castFlag)
            defaults.setBool(true, QStringLiteral("KDChromecastManagerInited"));
        KDAppDelegate delegate;

        EXPECT_TRUE(delegate.didFinishLaunchingWithOptions({}));

        EXPECT_EQ(KDDLNABrowser::hasShared(), c.dlnaFlag);
        EXPECT_EQ(KDChromecastManager::hasShared(), c.castFlag);
        // The launch reads the flags but doesn't change them: a service that was not started must
        // not be recorded as started.
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("KDDLNABrowserInited")), c.dlnaFlag);
        EXPECT_EQ(defaults.boolForKey(QStringLiteral("KDChromecastManagerInited")), c.castFlag);
        // From here on the checks are the same in each case, as these services start whatever the
        // two flags say.
        EXPECT_TRUE(KDDownloader::hasBackgroundSession());
        EXPECT_TRUE(KDMusicPlayerCache::hasShared());
        EXPECT_TRUE(KDNWBrowser::hasShared());
        EXPECT_TRUE(analytics::EventLog::shared().isConfigured());
        EXPECT_TRUE(analytics::EventLog::shared().path().startsWith(home.path() + "/"));
    }
    // Each browser started at launch searches for root devices as it starts.
    const QList<QByteArray> got = searches(3, 1000);
    // Two of the four cases set the DLNA flag, which gives two searches. Three were asked for, so
    // the full second passed without a third one.
    ASSERT_EQ(got.size(), 2);
    for (const QByteArray& search : got)
        EXPECT_TRUE(search.contains("\r\nST: upnp:rootdevice\r\n"));
}

namespace {

// Global because a Qt message handler is a plain function and can't carry state of its own.
QStringList g_launchSteps;

// Keeps what follows the prefix, so "[KDAppDelegate] launch: fileMonitor" is recorded as
// "fileMonitor". Other messages are dropped while this handler is installed.
void recordLaunchSteps(QtMsgType, const QMessageLogContext&, const QString& message)
{
    static const QString prefix = QStringLiteral("[KDAppDelegate] launch: ");
    if (message.startsWith(prefix))
        g_launchSteps.append(message.mid(prefix.size()));
}

} // namespace

TEST_F(AppDelegateTest, LaunchStepsRunInOrder)
{
    // The steps are read from the log, so debug output of the default category has to be on,
    // whatever the environment has set.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=true"));
    g_launchSteps.clear();
    const QtMessageHandler previous = qInstallMessageHandler(recordLaunchSteps);
    const bool launched = m_delegate.didFinishLaunchingWithOptions({});
    // Put back before the checks, so that later messages reach the usual handler again.
    qInstallMessageHandler(previous);

    EXPECT_TRUE(launched);
    // The temporary folder is emptied and Documents marked before anything
    // that may write there starts; the browsers start before the loaders that
    // may use them; analytics come last.
    EXPECT_EQ(g_launchSteps,
              (QStringList{"mediaFormats", "clearTempDirectory", "updateDocumentsDirectory", "fileMonitor",
                           "KDDLNABrowser", "KDChromecastManager", "KNSMBURLProtocol", "backgroundSession",
                           "KNPlayedTimeCloudSettings", "KDMusicPlayerCache", "KNDropboxManager",
                           "KDOneDriveManager", "KDNWBrowser", "KNAnalytics"}));
}

TEST_F(AppDelegateTest, LaunchRegistersTheSmbLoaderAndTakesFlacSupportFromThePlayer)
{
    m_delegate.didFinishLaunchingWithOptions({});

    const net::URLProtocolClassPtr smb = KNSMBURLProtocol::protocolClass();
    EXPECT_TRUE(net::URLProtocol::registeredClasses().contains(smb));
    QNetworkRequest request(QUrl(QStringLiteral("smb://server/share/picture.jpg")));
    // The request is only matched against the registered classes by its URL and is not sent, so no
    // server is needed.
    EXPECT_EQ(net::URLProtocol::classForRequest(request), smb);
    EXPECT_EQ(ImageLoaderProtocolProvider::shared().protocolClasses(), QList<net::URLProtocolClassPtr>{smb});

    // Both sides are asked at run time, so the test holds on machines with and without a FLAC
    // decoder.
    EXPECT_EQ(KNMediaFormats::platformDecodesFlac(), QMediaFormat(QMediaFormat::FLAC).isSupported(QMediaFormat::Decode));
    EXPECT_EQ(KNMediaFormats::musicNative(QStringLiteral("flac")), KNMediaFormats::platformDecodesFlac());
}

TEST_F(AppDelegateTest, FirstReturnToTheForegroundStartsTheDLNABrowser)
{
    // Neither flag is set in the fresh home, so the launch leaves the browser unstarted and the
    // return alone can start it.
    m_delegate.didFinishLaunchingWithOptions({});
    ASSERT_FALSE(KDDLNABrowser::hasShared());

    // The first activation after the launch is no return.
    app::ApplicationLifecycle lifecycle;
    lifecycle.stateChanged(Qt::ApplicationActive);
    EXPECT_FALSE(KDDLNABrowser::hasShared());

    // Leaving the active state and coming back is what counts as a return.
    lifecycle.stateChanged(Qt::ApplicationInactive);
    lifecycle.stateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(KDDLNABrowser::hasShared());
    // A second object reading the same file shows that the flag has reached the disk and not only
    // the shared defaults in memory.
    foundation::UserDefaults onDisk(foundation::UserDefaults::standardUserDefaults().filePath());
    EXPECT_TRUE(onDisk.boolForKey(QStringLiteral("KDDLNABrowserInited")));

    // The browser's own search as it starts, then the soft refresh's two.
    const QList<QByteArray> got = searches(3);
    ASSERT_EQ(got.size(), 3);
    EXPECT_TRUE(got[0].contains("\r\nST: upnp:rootdevice\r\n"));
    EXPECT_TRUE(got[1].contains("\r\nST: upnp:rootdevice\r\n"));
    // The line breaks on both sides make this match the whole header line, so a longer device type
    // that starts the same way would not pass.
    EXPECT_TRUE(got[2].contains("\r\nST: urn:schemas-upnp-org:device:MediaServer:1\r\n"));
}

TEST_F(AppDelegateTest, ReturnToTheForegroundMarksDocumentsAgain)
{
    const QString docs = foundation::AppHome::documentsPath();
    if (!fileSystemTakesUserAttributes(docs))
        GTEST_SKIP() << "the file system of the test home keeps no user attributes";
    // No launch, so no monitor: only the return marks the entry.
    ASSERT_TRUE(writeFile(docs + "/later.mkv"));
    ASSERT_FALSE(marked(docs + "/later.mkv"));
    // Called directly on the delegate, without going through ApplicationLifecycle, so this covers
    // the work of the return and not how it is detected.
    m_delegate.applicationWillEnterForeground();
    EXPECT_TRUE(marked(docs + "/later.mkv"));
    EXPECT_EQ(searches(3).size(), 3); // the browser's start, then the soft refresh
}

TEST_F(AppDelegateTest, BackgroundSessionHandlerIsCalledOnceAfterTheDownloaderReports)
{
    int calls = 0;
    // The handler is only stored here, and the call also brings up the background session that
    // will report later.
    m_delegate.handleEventsForBackgroundURLSession(QStringLiteral("any identifier"), [&] { ++calls; });
    EXPECT_TRUE(KDDownloader::hasBackgroundSession());
    EXPECT_TRUE(bool(m_delegate.backgroundURLSessionCompletionHandler()));
    EXPECT_EQ(calls, 0);

    // The report is made on the downloader's session, so this also tests that it finds its way to
    // the delegate.
    KDDownloader::backgroundSession().didFinishDeliveringEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, 0) << "the handler waits for its delay";
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 10000));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(bool(m_delegate.backgroundURLSessionCompletionHandler()));

    // A report with no handler stored does nothing, so the count stays at 1.
    m_delegate.backgroundURLSessionDidFinishEventsForBackgroundURLSession();
    EXPECT_EQ(calls, 1);
}

TEST_F(AppDelegateTest, HandlerIsClearedBeforeItRunsAndASecondWakeUpReplacesIt)
{
    int first = 0;
    int second = 0;
    m_delegate.handleEventsForBackgroundURLSession(QString(), [&] { ++first; });
    // Replaces the first handler without calling it, which is why `first` stays 0 below.
    m_delegate.handleEventsForBackgroundURLSession(QString(), [&] {
        ++second;
        // Already cleared while it runs: a report from inside does nothing.
        EXPECT_FALSE(bool(m_delegate.backgroundURLSessionCompletionHandler()));
        // If the handler were still stored at this point, this call would run it again from inside
        // itself without end.
        m_delegate.backgroundURLSessionDidFinishEventsForBackgroundURLSession();
    });
    // Called on the delegate itself, the report runs the handler before it returns, so the counts
    // can be checked at once with no waiting.
    m_delegate.backgroundURLSessionDidFinishEventsForBackgroundURLSession();
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(AppDelegateTest, SharedIsTheRegisteredDelegate)
{
    EXPECT_EQ(KDAppDelegate::shared(), &m_delegate);
    // shared() follows the registration instead of keeping the last delegate it saw, so it is null
    // as soon as none is registered.
    app::ApplicationDelegate::setShared(nullptr);
    EXPECT_EQ(KDAppDelegate::shared(), nullptr);
}

TEST_F(AppDelegateTest, AnAlertOpenWhenTheWindowClosesGoesWithIt)
{
    // The window as the program leaves it at quit: shown, with an alert over
    // it in the alert's own window. Nothing of the alert outlives the window,
    // and no part of it becomes a window of its own.
    ui::Window* window = m_delegate.makeMainWindow();
    window->makeKeyAndVisible();
    KNAlertUtils::showError(QStringLiteral("Still open at quit"));
    // QPointer turns null when its object is destroyed. That lets the checks at the end tell an
    // alert that is gone from one that is merely hidden.
    QPointer<ui::AlertController> alert = qobject_cast<ui::AlertController*>(KNUtils::topViewController());
    ASSERT_TRUE(alert);
    QPointer<QWidget> alertView = alert->view();
    ASSERT_TRUE(alertView->isVisible());
    QPointer<ui::Window> alertWindow;
    // The alert's own window is found as the one, other than the main window, whose widget
    // contains the alert's view.
    for (ui::Window* w : ui::Application::windows())
        if (w != window && w->widget() && w->widget()->isAncestorOf(alertView))
            alertWindow = w;
    ASSERT_TRUE(alertWindow);
    QPointer<QWidget> alertWindowWidget = alertWindow->widget();

    // No events are processed between this call and the checks, so the alert and its window have
    // to be destroyed by the time it returns. A deletion left to the event loop would come too
    // late.
    m_delegate.closeMainWindow();
    EXPECT_EQ(ui::Application::mainWindow(), nullptr);
    // Other top-level widgets may still exist, but none may be showing, which would reveal a piece
    // of the alert that had become a window of its own.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(w->isVisible()) << w->metaObject()->className();
    EXPECT_TRUE(alertWindowWidget.isNull());
    EXPECT_TRUE(alertView.isNull());
    EXPECT_TRUE(alertWindow.isNull());
    EXPECT_TRUE(alert.isNull());
    EXPECT_TRUE(ui::Application::windows().isEmpty());
}
