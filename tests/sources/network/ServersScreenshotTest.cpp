// A screenshot of the servers screen with live peers: minidlna and a Samba
// host (nmbd and smbd) in one network namespace, found by discovery from the
// other, where the screen runs beside a manual FTP server (pyftpdlib on that
// namespace's loopback). Saved as screenshots/servers_screen.png beside the
// test binary.
#include "sources/network/ServersTestSupport.h"

#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "servers/DlnaPeers.h"
#include "servers/FtpServer.h"
#include "servers/NetnsPair.h"
#include "servers/Nmbd.h"
#include "support/MediaFixtures.h"
#include "support/RealPeers.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

namespace {

const QString kMediaServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000005e1");

// The parent and the child both work this out from the test binary's own directory. The parent
// starts the child from the same binary, so it looks for the picture exactly where the child saved
// it.
QString screenshotPath()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/servers_screen.png");
}

// Run in the other namespace by the test below, as a process of its own.
class ServersScreenshotChild : public serverstest::ServersFixture {};

// The child's half of the test: it fills the manual list, shows the screen in a real window, waits
// for both discovered names, then saves the picture and prints its path for the parent to find.
TEST_F(ServersScreenshotChild, ShowsDiscoveredAndManualServers)
{
    // An ordinary run of the whole binary comes through here too, with no peers to find. Only the
    // parent sets this variable.
    if (!qEnvironmentVariableIsSet("VANTROC_TEST_SERVERS_CHILD"))
        GTEST_SKIP() << "only run as a child in a network namespace";
    testservers::FtpServer ftp;
    ASSERT_TRUE(ftp.writeFile(QStringLiteral("Films/clip.mp4"), QByteArray(16, 'x')));
    ASSERT_TRUE(ftp.start());
    // Added after SetUp has emptied the stores and before the command builds the screen, so the
    // manual server is there from the first load.
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, ftp.hostField(),
                                                    QStringLiteral("Home FTP"), QString(), QString());

    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    ui::Application::setKeyWindow(&window);
    window.setRootViewController(root);
    window.widget()->resize(1024, 768);
    QPalette dark = root->view()->palette();
    // The colour shows only because autoFillBackground is switched on below; a plain child widget
    // does not paint its Window colour otherwise.
    dark.setColor(QPalette::Window, QColor(38, 52, 70));
    root->view()->setPalette(dark);
    root->view()->setAutoFillBackground(true);
    window.widget()->show();

    // The unique_ptr keeps ownership even after the holder gets a Qt parent. It is declared after
    // the window, so an early return from a failed ASSERT also deletes the column first.
    std::unique_ptr<QWidget> column(KDServersCommand().controllerWithFrame(QRectF(0, 0, 1024, 768)));
    auto* holder = qobject_cast<KDGroupedCollectionViewHolder*>(column.get());
    ASSERT_TRUE(holder);
    holder->setParent(root->view());
    // Needed because setParent hides a widget, even one that was visible before.
    holder->show();
    KDGroupedCollectionView* list = holder->collectionView();
    const auto shows = [&](const QString& name) {
        for (const auto& row : list->sections().value(0)->items())
            if (row->name() == name)
                return true;
        return false;
    };
    // The wait keeps the event loop running, so discovery can deliver rows meanwhile. EXPECT lets
    // the picture be saved even if a peer is missing, and the child still exits with a failure.
    // The 90 seconds stay below the parent's limit of 150, leaving time to report which wait
    // failed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shows(QStringLiteral("VT Media")) && shows(QStringLiteral("VTNAS")); },
                                90000))
        << "discovered: " << list->sections().value(0)->items().size();
    list->layoutIfNeeded();
    QTest::qWait(500); // covers and icons arrive

    const QImage shot = window.widget()->grab().toImage();
    // QImage::save does not create missing folders.
    QDir().mkpath(QFileInfo(screenshotPath()).absolutePath());
    ASSERT_TRUE(shot.save(screenshotPath()));
    // The parent searches the child's output for this marker, which is reached only after a
    // successful save.
    printf("SAVED=%s\n", qPrintable(screenshotPath()));
    fflush(stdout);
    // The column goes while its parent view still exists, and the key window is cleared before the
    // local window leaves scope.
    column.reset();
    ui::Application::setKeyWindow(nullptr);
}

// The parent's half: it starts the three peers in namespace A, runs this binary again in namespace
// B, then checks the child's exit code, its marker and the saved picture.
TEST(ServersScreenshot, LiveSambaHostMinidlnaAndManualFTPServer)
{
    QString why;
    if (!dlnapeers::available(&why))
        VT_SKIP_WITHOUT_REAL_PEERS(why.toStdString());
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    ASSERT_TRUE(dlnapeers::fillFolder(media + QStringLiteral("/Videos"), fixtures::mp4(2), 3));
    // All three peers write to this one log, whose tail is printed if a check fails.
    const QString log = dir.path() + QStringLiteral("/peers.log");
    ASSERT_GT(pair.start(NetnsPair::A, dlnapeers::miniDlna(dir.path() + QStringLiteral("/dlna"),
                                                           pair.interfaceName(NetnsPair::A), 8200, kMediaServer,
                                                           QStringLiteral("VT Media"), media),
                         log),
              0);
    // The Samba host: nmbd answers its NetBIOS name, smbd serves a share.
    const QString samba = dir.path() + QStringLiteral("/samba");
    const QStringList nmbd = nmbdpeer::command(samba, pair.address(NetnsPair::A));
    // The last argument is used below as the path of the configuration file, so the list must not
    // be empty.
    ASSERT_FALSE(nmbd.isEmpty());
    QDir().mkpath(samba + QStringLiteral("/share"));
    {
        // The inner scope closes the file, which flushes the added lines before either daemon is
        // started. The first line belongs to the section already open at the end of the file;
        // [public] then begins a new one.
        QFile conf(nmbd.last());
        ASSERT_TRUE(conf.open(QIODevice::Append));
        conf.write(QStringLiteral("  map to guest = Bad User\n[public]\n  path = %1/share\n  guest ok = yes\n")
                       .arg(samba)
                       .toUtf8());
    }
    ASSERT_GT(pair.start(NetnsPair::A, nmbd, log), 0);
    // smbd reads the same configuration as nmbd, and --foreground keeps it running as the process
    // that was started instead of detaching.
    ASSERT_GT(pair.start(NetnsPair::A,
                         {QStringLiteral("/usr/sbin/smbd"), QStringLiteral("--foreground"),
                          QStringLiteral("--no-process-group"), QStringLiteral("-s"), nmbd.last()},
                         log),
              0);

    // A picture left by an earlier run would otherwise satisfy the checks below.
    QFile::remove(screenshotPath());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("VANTROC_TEST_SERVERS_CHILD"), QStringLiteral("1"));
    environment.insert(QStringLiteral("VANTROC_SSDP_DESTINATION"), QString()); // the real group, on the veth pair only
    environment.insert(QStringLiteral("VANTROC_NETBIOS_DESTINATION"), NetnsPair::broadcastAddress());
    environment.insert(QStringLiteral("VANTROC_MDNS_DESTINATION"), pair.address(NetnsPair::A) + ":5353");
    // The filter limits the second run to the child test, so this test does not start itself
    // again.
    const NetnsPair::Result result =
        pair.run(NetnsPair::B,
                 {QCoreApplication::applicationFilePath(),
                  QStringLiteral("--gtest_filter=ServersScreenshotChild.ShowsDiscoveredAndManualServers")},
                 environment, 150000);
    EXPECT_EQ(result.exitCode, 0) << result.output.toStdString() << result.errors.right(3000).toStdString();
    // The exit code alone is not enough, since a skipped test also ends with 0.
    EXPECT_TRUE(result.output.contains("SAVED=")) << result.output.toStdString();
    QImage shot(screenshotPath());
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1024, 768));
    // Reached after failed EXPECTs only, as a failed ASSERT has already returned.
    if (HasFailure()) {
        QFile peers(log);
        if (peers.open(QIODevice::ReadOnly))
            printf("%s\n", peers.readAll().right(3000).constData());
    }
}

} // namespace
