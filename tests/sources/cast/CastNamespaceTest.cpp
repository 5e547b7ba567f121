// A video row of a real media server played on a Cast device, across a
// network namespace pair as on a home network: minidlna, the two test
// receivers and their mDNS responder (port 5353 on the veth address) run in
// one namespace, the sender in the other, both sides as children of this
// test binary. The sender finds both receivers with their names and icons,
// browses minidlna to the clip's row, and with the TV as the current target
// the row opens the Cast screen: the receiver gets one LOAD of the server's
// address with the movie metadata, the title, the duration and a start 2 s
// before the remembered 10 s of the 20-second clip; stopping ends the
// receiver's application.
#include "cast/CastTestSupport.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDChromecastVideoPlayer.h"
#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNPlayedTimeSettings.h"
#include "platform/ui/Button.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/ServerProcess.h"
#include "sources/BrowsePlayTestSupport.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "support/MediaFixtures.h"
#include "support/RealPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstdio>

using namespace casttest;

namespace {

// Both child processes use these ids: one gives them to its receivers, the other looks the targets
// up by them.
const QString kTvId = QStringLiteral("a1b2c3d4e5f60718293a4b5c6d7e8f90");
const QString kSpeakerId = QStringLiteral("0f1e2d3c4b5a69788796a5b4c3d2e1f0");
// Given to minidlna when it starts and used by the sender to recognise the server, so both sides
// must share it.
const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-000000000033");
constexpr int kWait = 60000;

class CastSenderChild : public rendertest::RendererFixture {
protected:
    void SetUp() override
    {
        // In an ordinary run of the binary this test skips itself here, before the renderer
        // fixture is set up.
        if (!qEnvironmentVariableIsSet("VANTROC_TEST_CAST_SENDER_CHILD"))
            GTEST_SKIP() << "only run as a child in a network namespace";
        rendertest::RendererFixture::SetUp();
        m_window.widget()->resize(800, 600);
        m_window.widget()->show();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even after a skip in SetUp, so the same condition keeps the
        // base class from tearing down what it never set up.
        if (!qEnvironmentVariableIsSet("VANTROC_TEST_CAST_SENDER_CHILD"))
            return;
        if (m_view)
            m_view->setHierarchyDelegate(nullptr);
        // The view goes first, while the shared objects reset below still exist.
        m_view.reset();
        cast::SessionManager::resetShared();
        KDChromecastManager::resetShared();
        KDDLNABrowser::resetShared();
        rendertest::RendererFixture::TearDown();
    }
    // The list a folder command opens, once it shows `wanted` (minidlna may
    // still be reading the folder).
    bool open(const std::shared_ptr<KDBrowseDLNACommand>& command, const QString& wanted)
    {
        QElapsedTimer timer;
        timer.start();
        // Each round builds a new list and so asks the server again, pausing 500 ms when the row
        // is missing. The limit is checked only between rounds: one begun at 59 s may still wait a
        // full kWait for its load.
        while (timer.elapsed() < kWait) {
            if (m_view)
                m_view->setHierarchyDelegate(nullptr);
            m_view.reset(qobject_cast<KDPlainCollectionViewHolder*>(
                command->controllerWithFrame(QRectF(0, 0, 400, 600), QVariant())));
            if (!m_view)
                return false;
            m_view->setHierarchyDelegate(&m_stack);
            if (!QTest::qWaitFor([&] { return m_view->loader()->result() != KDLoaderResultLoading; }, kWait))
                return false;
            if (browseplaytest::rowNamed(m_view.get(), wanted) >= 0)
                return true;
            QTest::qWait(500);
        }
        return false;
    }
    // Searches the list left by the last open(). Returns null when the row is missing or its
    // command is not a DLNA folder. The caller's shared pointer keeps the command alive while the
    // next open() replaces the list it came from.
    std::shared_ptr<KDBrowseDLNACommand> folderCommand(const QString& name) const
    {
        const int index = browseplaytest::rowNamed(m_view.get(), name);
        return index < 0 ? nullptr
                         : std::dynamic_pointer_cast<KDBrowseDLNACommand>(m_view->displayArray()[index]->value()->command());
    }

    browseplaytest::OneColumnStack m_stack;
    std::unique_ptr<KDPlainCollectionViewHolder> m_view;
};

// A file that can't be opened reads as empty, so polling a log before its child has created it
// just finds no marker.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// The receivers' side, run by the test below in namespace A until the TV's
// application is stopped. Every LOAD is printed.
TEST(CastReceiverChild, Serves)
{
    // The variable is both the switch that enables this test and the address the receivers listen
    // on.
    const QString address = qEnvironmentVariable("VANTROC_TEST_CAST_RECEIVER_CHILD");
    if (address.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    CastReceiver tv(kTvId, QStringLiteral("Living Room TV"), 5, QHostAddress(address));
    CastReceiver speaker(kSpeakerId, QStringLiteral("Kitchen Speaker"), 4, QHostAddress(address));
    QString error;
    ASSERT_TRUE(tv.start(&error)) << error.toStdString();
    ASSERT_TRUE(speaker.start(&error)) << error.toStdString();
    // The braces matter: with parentheses this line would declare a function instead of creating
    // the responder.
    CastMdnsResponder responder{QHostAddress(address)};
    ASSERT_TRUE(responder.start(5353));
    responder.add(&tv);
    responder.add(&speaker);
    // Printed once both receivers and the responder are up, because the parent starts the sender
    // on seeing it. Output to a log file is buffered, hence the flush.
    std::printf("READY\n");
    std::fflush(stdout);
    // Kept across polls so that a LOAD is printed once: after the first, the next poll starts at
    // index 1.
    qsizetype printed = 0;
    (void)QTest::qWaitFor(
        [&] {
            // LOADs are printed before STOP is looked for, so one that arrives in the same poll as
            // the STOP still reaches the log.
            const auto loads = tv.receivedOfType(QStringLiteral("LOAD"));
            for (; printed < loads.size(); ++printed)
                std::printf("LOAD=%s\n", QJsonDocument(loads[printed].payload).toJson(QJsonDocument::Compact).constData());
            std::fflush(stdout);
            return !tv.receivedOfType(QStringLiteral("STOP")).isEmpty();
        },
        170000);
    // Also reached when the 170 s wait runs out; it then says STOPPED=0 and the parent's wait for
    // STOPPED=1 fails. That wait exceeds the 150 s the parent grants the sender, so the receivers
    // don't leave first.
    std::printf("PLAYER=%s STOPPED=%d\n", qPrintable(tv.playerState()), int(tv.receivedOfType(QStringLiteral("STOP")).size()));
    std::fflush(stdout);
}

// The sender's side, run by the test below in namespace B.
TEST_F(CastSenderChild, FindsTheReceiversAndPlaysAServerRowOnTheTv)
{
    // The result is ignored; the call brings the shared manager into being before the wait for its
    // targets.
    KDChromecastManager::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return castTarget(kTvId) && castTarget(kSpeakerId); }, 30000));
    for (const QString& id : {kTvId, kSpeakerId}) {
        const KDRendererPtr target = castTarget(id);
        const auto cover = std::dynamic_pointer_cast<KNHTTPThumbnailURL>(target->cover()->url());
        // The parent looks for these lines in the log. A dash stands for a cover that is not an
        // HTTP address.
        std::printf("FOUND=%s %s\n", qPrintable(target->name()), cover ? qPrintable(cover->url().toString()) : "-");
    }
    std::fflush(stdout);

    KDDLNABrowser& browser = KDDLNABrowser::shared();
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.isOnlineServerWithUUID(kServer); }, kWait));
    ASSERT_TRUE(open(KDBrowseDLNACommand::commandWithServerName(QStringLiteral("VT Cast"), kServer, QStringLiteral("0"),
                                                                QString()),
                     QStringLiteral("Browse Folders")));
    const auto folders = folderCommand(QStringLiteral("Browse Folders"));
    ASSERT_TRUE(folders);
    ASSERT_TRUE(open(folders, QStringLiteral("Clips")));
    const auto clips = folderCommand(QStringLiteral("Clips"));
    ASSERT_TRUE(clips);
    ASSERT_TRUE(open(clips, QStringLiteral("Film")));
    // Can't be negative here, since open() has just found this row in the same list.
    const int index = browseplaytest::rowNamed(m_view.get(), QStringLiteral("Film"));
    const KDMediaInfoPtr record = m_view->displayArray()[index]->value()->mediaInfo();
    ASSERT_TRUE(record && record->videoID() && record->url());
    std::printf("ROW=%s %d\n", qPrintable(record->url()->string()), int(record->duration()));

    // The target and the remembered position must both be set before the row is selected, because
    // selecting it starts playback.
    KDRenderersList::shared().setCurrentRenderer(castTarget(kTvId));
    KNPlayedTimeSettings::shared().setVideo(record->videoID(), 10, 20, std::nullopt, std::nullopt);
    m_view->didSelectItemAtIndexPath(m_view->collectionView(), ui::IndexPath{0, index});
    // A QPointer turns null if the screen is deleted, so the waits below can test it without
    // touching a dead object.
    QPointer<KDChromecastVideoPlayer> player;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            player = qobject_cast<KDChromecastVideoPlayer*>(KNUtils::topViewController());
            return player && player->pauseButton()->isEnabled();
        },
        kWait));
    std::printf("PLAYING\n");
    std::fflush(stdout);
    player->stopPlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !player || !player->sessionManager(); }, 5000));
    // Keeps the event loop running a little longer before TearDown resets the session and the
    // managers.
    QTest::qWait(1000);
}

// The parent only starts processes and reads their logs. The order is fixed: server and receivers
// first, then the sender once the receivers are ready, and the receivers' log last.
TEST(CastNamespace, AServerRowPlaysOnAReceiverFoundAcrossTheVethPair)
{
    QString why;
    if (!dlnapeers::available(&why))
        VT_SKIP_WITHOUT_REAL_PEERS(why.toStdString());
    NetnsPair pair;
    ASSERT_TRUE(pair.setUp()) << pair.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    QDir().mkpath(media + QStringLiteral("/Clips"));
    // The file name supplies what the other side looks for: the row and the title "Film" in the
    // folder "Clips", 20 seconds long.
    ASSERT_TRUE(QFile::copy(fixtures::mp4(20), media + QStringLiteral("/Clips/Film.mp4")));
    const QString serverAddress = pair.address(NetnsPair::A);
    ASSERT_GT(pair.start(NetnsPair::A,
                         dlnapeers::miniDlna(dir.path() + QStringLiteral("/db"), pair.interfaceName(NetnsPair::A), 8200,
                                             kServer, QStringLiteral("VT Cast"), media),
                         dir.filePath(QStringLiteral("minidlna.log"))),
              0);
    const QString receiversLog = dir.filePath(QStringLiteral("receivers.log"));
    // Starts this same binary again, with a filter that picks the receiver test and the variable
    // that enables it.
    const pid_t receivers = pair.start(
        NetnsPair::A,
        {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_TEST_CAST_RECEIVER_CHILD=") + serverAddress,
         QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=CastReceiverChild.*")},
        receiversLog);
    ASSERT_GT(receivers, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(receiversLog).contains("READY"); }, 30000));

    const QString senderLog = dir.filePath(QStringLiteral("sender.log"));
    const pid_t sender = pair.start(
        NetnsPair::B,
        {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_SSDP_DESTINATION="),
         QStringLiteral("VANTROC_MDNS_DESTINATION=") + serverAddress + QStringLiteral(":5353"),
         QStringLiteral("VANTROC_TEST_CAST_SENDER_CHILD=1"), QCoreApplication::applicationFilePath(),
         QStringLiteral("--gtest_filter=CastSenderChild.*")},
        senderLog);
    ASSERT_GT(sender, 0);
    EXPECT_TRUE(testservers::reap(sender, 150000));
    const QByteArray output = readFile(senderLog);
    // Looks for the passed line itself, since a child that skipped its test would also exit
    // without failure.
    EXPECT_TRUE(output.contains("[       OK ] CastSenderChild.")) << output.right(6000).toStdString();
    const QByteArray icon = "http://" + serverAddress.toUtf8() + ":8008/setup/icon.png";
    EXPECT_TRUE(output.contains("FOUND=Living Room TV " + icon)) << output.right(3000).toStdString();
    EXPECT_TRUE(output.contains("FOUND=Kitchen Speaker")) << output.right(3000).toStdString();

    // The receivers write this line after their polling has ended, so the LOAD lines are complete
    // once it appears.
    ASSERT_TRUE(QTest::qWaitFor([&] { return readFile(receiversLog).contains("STOPPED=1"); }, 10000))
        << readFile(receiversLog).right(3000).toStdString();
    const QByteArray received = readFile(receiversLog);
    const QList<QByteArray> loadLines = [&] {
        QList<QByteArray> lines;
        for (const QByteArray& line : received.split('\n'))
            if (line.startsWith("LOAD="))
                lines.append(line.mid(5));
        return lines;
    }();
    // A repeated LOAD would fail here even if both carried the right values.
    ASSERT_EQ(loadLines.size(), 1) << received.toStdString();
    const QJsonObject load = QJsonDocument::fromJson(loadLines[0]).object();
    const QJsonObject sent = load.value(QStringLiteral("media")).toObject();
    // The remembered 10 s less the 2 s of run-up gives 8.
    EXPECT_EQ(load.value(QStringLiteral("currentTime")).toDouble(), 8);
    // Port 8200 is the one minidlna was started on, so the TV is handed the server's own address
    // and not one on the sender.
    EXPECT_TRUE(sent.value(QStringLiteral("contentId")).toString().startsWith(QStringLiteral("http://") + serverAddress
                                                                              + QStringLiteral(":8200/")));
    EXPECT_EQ(sent.value(QStringLiteral("contentType")).toString(), QStringLiteral("video/mp4"));
    EXPECT_EQ(sent.value(QStringLiteral("duration")).toDouble(), 20);
    const QJsonObject metadata = sent.value(QStringLiteral("metadata")).toObject();
    EXPECT_EQ(metadata.value(QStringLiteral("metadataType")).toInt(), 1);
    EXPECT_EQ(metadata.value(QStringLiteral("title")).toString(), QStringLiteral("Film"));
    if (HasFailure())
        std::printf("receivers:\n%s\n", readFile(receiversLog).right(4000).constData());
    pair.stop(receivers);
}
