// The DLNA browser against real peers: two minidlna servers and gmediarender
// in one namespace of a veth pair, the browser in the other as a process of
// its own (the test binary again, running the child case below). Discovery
// by multicast search, one arrival per device, sort capabilities, pages of a
// 45-object container, search (also for a video with a subtitle), metadata, every renderer action with its
// completion on the main thread, TransportState events, and byebye when a
// server stops. Skipped without root, network namespaces or the peers.
#include "access/dlna/KDDLNABrowser.h"

#include "cast/KDDLNARenderer.h"
#include "cast/KDRenderersList.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/ServerProcess.h"
#include "support/MediaFixtures.h"
#include "support/RealPeers.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <future>

#include <gtest/gtest.h>

namespace {

// The parent starts the peers with these three ids and the child looks for the same ones, so no id
// has to be passed between the processes.
const QString kServer1 = QStringLiteral("4d696e69-444c-164e-9d41-000000000001");
const QString kServer2 = QStringLiteral("4d696e69-444c-164e-9d41-000000000002");
const QString kRenderer = QStringLiteral("6d656469-6172-656e-6465-000000000003");

// Runs the main thread's event loop while it polls, because notifications and completions are
// expected on that thread and a plain sleep would hold them back. The condition is tested first,
// so one that already holds costs no time. False means the limit passed.
bool waitUntil(const std::function<bool()>& done, int limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

// Runs the call on a thread of its own and blocks until it returns, so lambdas may capture the
// caller's locals by reference. The main thread handles no events meanwhile.
template <class Fn>
auto offMain(Fn fn)
{
    return std::async(std::launch::async, fn).get();
}

// Items of one page; -2 when the call failed (error printed).
struct Listing {
    // Zero or more is the number of items still to come after this page: 15 after the first 30 of
    // 45, then 0 after the rest.
    qint32 result = -2;
    QList<KNDLNAMediaItemPtr> items;
};

// The start index goes in and comes out: the call moves it past the items it returned, so passing
// the same variable again reads the next page. For the folder of 45 it goes from 0 to 30 to 45.
Listing page(const QString& server, const QString& folder, qint32* start, const QString& search = QString())
{
    Listing listing;
    QString error;
    listing.result = offMain([&] {
        return KDDLNABrowser::shared().browse(server, folder, QString(), search, start, listing.items, error,
                                              QStringLiteral("169.254.77.1"));
    });
    if (listing.result < 0)
        printf("page of %s failed: %s\n", qPrintable(folder), qPrintable(error));
    return listing;
}

// Looks through the first page only, which is enough for the few folders here. An empty string
// means that no item has the title.
QString childId(const QString& server, const QString& folder, const QString& title)
{
    qint32 start = 0;
    const Listing listing = page(server, folder, &start);
    for (const auto& item : listing.items)
        if (item->name == title)
            return item->objectID;
    return QString();
}

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST(DLNARealServersChild, BrowsesAndCommands)
{
    if (qEnvironmentVariable("VANTROC_TEST_DLNA_CHILD") != QLatin1String("1"))
        GTEST_SKIP() << "only run as a child in a network namespace";
    // Filled by the observers below and read by the waits without a lock, which works because both
    // run on the main thread.
    QStringList added;
    QStringList removed;
    QList<qint32> states;
    auto& center = foundation::NotificationCenter::defaultCenter();
    // The observers are registered before this case first asks for the shared browser, so no
    // arrival is missed. All three use the address of the added list as their key, and one
    // removeObserver call at the end takes them all off.
    center.addObserver(KDDLNABrowser::serverAddedNotification(), nullptr, [&](const foundation::Notification& n) {
        EXPECT_TRUE(foundation::Dispatch::isMainThread());
        added.append(n.value.value<KNDLNAMediaServerPtr>()->uuid());
    }, &added);
    center.addObserver(KDDLNABrowser::serverRemovedNotification(), nullptr, [&](const foundation::Notification& n) {
        EXPECT_TRUE(foundation::Dispatch::isMainThread());
        removed.append(n.value.toString());
    }, &added);
    // Keeps every state in order of arrival, so later waits can ask either whether a state was
    // ever reached or which one came last. Renderers of other types fail the cast and are ignored.
    center.addObserver(KDRenderersList::rendererStateChangedNotification(), nullptr, [&](const foundation::Notification& n) {
        if (const auto r = std::dynamic_pointer_cast<KDDLNARenderer>(n.value.value<KDRendererPtr>()))
            states.append(r->state());
    }, &added);

    KDDLNABrowser& browser = KDDLNABrowser::shared();
    // Looks the renderer up afresh on each call and gives null until it has been discovered, so a
    // wait can use it as a condition.
    const auto renderer = [] {
        for (const auto& r : KDRenderersList::shared().allRenderers())
            if (r->uuid() == kRenderer)
                return std::dynamic_pointer_cast<KDDLNARenderer>(r);
        return std::shared_ptr<KDDLNARenderer>();
    };
    // The MIME types are part of the condition because they are null at first and the checks below
    // dereference them.
    ASSERT_TRUE(waitUntil([&] {
        return browser.isOnlineServerWithUUID(kServer1) && browser.isOnlineServerWithUUID(kServer2) && renderer()
            && renderer()->mimeTypes();
    }, 60000)) << added.join(QLatin1Char(',')).toStdString();
    // Makes devices that are already known answer once more. The counts below then show that a
    // repeated answer does not announce a server twice.
    browser.softRefresh();
    waitUntil([] { return false; }, 7000); // answers to the searches (MX 5) and re-injections come in
    EXPECT_EQ(added.count(kServer1), 1);
    EXPECT_EQ(added.count(kServer2), 1);
    EXPECT_EQ(browser.mediaServers().size(), 2);
    // The name the parent gave the first minidlna when it started it.
    EXPECT_EQ(browser.nameForServerWithUUID(kServer1), QStringLiteral("VT Media"));
    EXPECT_EQ(browser.ipAddressForServerWithUUID(kServer1), QStringLiteral("169.254.77.1"));
    EXPECT_NE(browser.sortCapabilitiesForServerWithUUID(kServer1), 0);
    EXPECT_TRUE(renderer()->mimeTypes()->contains(QStringLiteral("audio/mpeg")))
        << QStringList(renderer()->mimeTypes()->values()).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(renderer()->name(), QStringLiteral("VT Renderer"));

    // Root, "Browse Folders", then the folder of 45 clips, once minidlna has read them all.
    const QString folders = childId(kServer1, QStringLiteral("0"), QStringLiteral("Browse Folders"));
    ASSERT_FALSE(folders.isEmpty());
    const QString clips = childId(kServer1, folders, QStringLiteral("Videos45"));
    ASSERT_FALSE(clips.isEmpty());
    qint32 start = 0;
    Listing first;
    ASSERT_TRUE(waitUntil([&] {
        // Each attempt has to start at 0 again, because the previous one moved the index to the
        // end of its page.
        start = 0;
        first = page(kServer1, clips, &start);
        // 45 clips less a page of 30 leaves 15. While minidlna has read only 40 of them, for
        // example, the result is 10 and the page is asked for again.
        return first.result == 15;
    }, 30000)) << first.result;
    EXPECT_EQ(first.items.size(), 30);
    EXPECT_EQ(start, 30);
    // Goes on from index 30, where the first page ended, and gets the last 15 with nothing left
    // over.
    const Listing second = page(kServer1, clips, &start);
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.items.size(), 15);
    EXPECT_EQ(start, 45);
    // value(0) gives a null pointer for an empty list, so an empty page ends in the assertion
    // below and not in an invalid access.
    const auto video = std::dynamic_pointer_cast<KNDLNAVideoMediaItem>(first.items.value(0));
    ASSERT_TRUE(video);
    EXPECT_TRUE(video->url.startsWith(QStringLiteral("http://169.254.77.1:8200/"))) << video->url.toStdString();
    EXPECT_EQ(video->mime, QStringLiteral("video/mp4"));
    EXPECT_GT(video->duration, 0);

    // A subtitle beside a clip and a cover beside the music.
    const QString withSubtitles = childId(kServer1, folders, QStringLiteral("Clips"));
    qint32 at = 0;
    const Listing subtitled = page(kServer1, withSubtitles, &at);
    ASSERT_EQ(subtitled.items.size(), 1);
    const auto film = std::dynamic_pointer_cast<KNDLNAVideoMediaItem>(subtitled.items[0]);
    ASSERT_TRUE(film);
    EXPECT_EQ(film->subtitles.size(), 1) << film->didl.toStdString();
    const QString music = childId(kServer1, folders, QStringLiteral("Music"));
    at = 0;
    const Listing songs = page(kServer1, music, &at);
    ASSERT_EQ(songs.items.size(), 1);
    const auto song = std::dynamic_pointer_cast<KNDLNAMusicMediaItem>(songs.items[0]);
    ASSERT_TRUE(song);
    // The artist comes from the tag ffmpeg wrote into song.mp3, and the icon from Cover.jpg in the
    // same folder.
    EXPECT_EQ(song->artist, QStringLiteral("Vantroc Artist"));
    EXPECT_FALSE(song->icon.isEmpty());

    at = 0;
    // Searches from the root container, so the hit is found without naming the Videos45 folder it
    // lies in.
    const Listing found = page(kServer1, QStringLiteral("0"), &at, QStringLiteral("clip-0007"));
    ASSERT_GE(found.items.size(), 1);
    EXPECT_EQ(found.items[0]->name, QStringLiteral("clip-0007"));
    // A hit with a subtitle beside it: minidlna's Search answers use the
    // pv: and sec: prefixes without declaring them.
    at = 0;
    const Listing films = page(kServer1, QStringLiteral("0"), &at, QStringLiteral("Film"));
    EXPECT_EQ(films.result, 0);
    ASSERT_EQ(films.items.size(), 1);
    const auto foundFilm = std::dynamic_pointer_cast<KNDLNAVideoMediaItem>(films.items[0]);
    ASSERT_TRUE(foundFilm);
    // Browsing the folder and searching for the film have to give the same subtitles.
    EXPECT_EQ(foundFilm->subtitles, film->subtitles);
    // The result is the server's whole response and not a parsed item, so the check looks for the
    // name of the response element.
    const QString metadata = offMain([&] { return browser.getMetadataForObject(video->objectID, kServer1); });
    EXPECT_TRUE(metadata.contains(QStringLiteral("BrowseResponse"))) << metadata.left(300).toStdString();

    // The renderer plays the first clip; every completion once, on the main thread.
    QStringList results;
    const auto expectMain = [] { EXPECT_TRUE(foundation::Dispatch::isMainThread()); };
    browser.open(kRenderer, video->url, video->didl, [&](bool ok) { expectMain(); results.append(QStringLiteral("open %1").arg(ok)); });
    // Each step waits for the number of completions so far before the next request is sent. That
    // fixes the order of the entries compared at the end.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 1; }, 30000));
    browser.play(kRenderer, [&](bool ok) { expectMain(); results.append(QStringLiteral("play %1").arg(ok)); });
    // The completion only says that the request was answered. The change to playing arrives
    // separately as an event, so both are waited for.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 2 && states.contains(KDDLNARendererStatePlaying); }, 30000))
        << results.join(QLatin1Char(',')).toStdString();
    browser.getTransportInfo(kRenderer, [&](const QString& s) { expectMain(); results.append(QStringLiteral("transport ") + s); });
    browser.getPositionInfo(kRenderer, [&](int position, int duration) {
        expectMain();
        // Records only whether the numbers are valid, since the real position depends on timing.
        // Two valid numbers give "position 1 1".
        results.append(QStringLiteral("position %1 %2").arg(position >= 0).arg(duration >= 0));
    });
    browser.setVolume(kRenderer, 40, [&](bool ok) { expectMain(); results.append(QStringLiteral("set volume %1").arg(ok)); });
    // Two entries from open and play, plus three from the requests just sent.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 5; }, 30000));
    // Sent only after the set volume request has completed, so the answer must be the 40 set
    // there.
    browser.getVolume(kRenderer, [&](int v) { expectMain(); results.append(QStringLiteral("volume %1").arg(v)); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 6; }, 30000));
    browser.seek(kRenderer, 1, [&](bool ok) { expectMain(); results.append(QStringLiteral("seek %1").arg(ok)); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 7; }, 30000));
    // Once the renderer has read the clip, its length is known.
    int duration = -1;
    // The result of this wait is ignored because the check below reports the last duration seen.
    // The clip is the two-second fixture, and the queries add nothing to the results, whose count
    // stays at 7.
    waitUntil([&] {
        // Marks a query that has not been answered yet, so that a reported duration of -1 would
        // still count as an answer.
        int answered = -2;
        browser.getPositionInfo(kRenderer, [&](int, int d) { answered = d; });
        waitUntil([&] { return answered != -2; }, 5000);
        duration = answered;
        return duration == 2;
    }, 10000);
    EXPECT_EQ(duration, 2);
    browser.pause(kRenderer, [&](bool ok) { expectMain(); results.append(QStringLiteral("pause %1").arg(ok)); });
    // A paused renderer is reported as the state Other. Taking the last state is valid because the
    // wait after play has already seen at least one.
    ASSERT_TRUE(waitUntil([&] { return results.size() == 8 && states.last() == KDDLNARendererStateOther; }, 30000))
        << results.join(QLatin1Char(',')).toStdString();
    browser.stop(kRenderer, [&](bool ok) { expectMain(); results.append(QStringLiteral("stop %1").arg(ok)); });
    ASSERT_TRUE(waitUntil([&] { return results.size() == 9 && states.last() == KDDLNARendererStateStopped; }, 30000))
        << results.join(QLatin1Char(',')).toStdString();
    // The three requests sent together may complete in any order.
    std::sort(results.begin() + 2, results.begin() + 5);
    // Sorting puts entries 2 to 4 in alphabetical order: position, set volume, transport. The
    // others stand in the order they were sent. Comparing the whole list also catches a completion
    // that ran twice, as it would add an entry.
    EXPECT_EQ(results, (QStringList {QStringLiteral("open 1"), QStringLiteral("play 1"), QStringLiteral("position 1 1"),
                                     QStringLiteral("set volume 1"), QStringLiteral("transport PLAYING"), QStringLiteral("volume 40"),
                                     QStringLiteral("seek 1"), QStringLiteral("pause 1"), QStringLiteral("stop 1")}));

    // The test stops the second server now: its byebye removes it.
    printf("WAITING-BYEBYE\n");
    // The output goes to a file and is therefore buffered. Without the flush the parent, which
    // polls that file, would not see the line and would not stop the server in time.
    fflush(stdout);
    EXPECT_TRUE(waitUntil([&] { return removed.contains(kServer2); }, 60000));
    // Only the server that said goodbye may go; the first one is still running and has to stay
    // online.
    EXPECT_FALSE(browser.isOnlineServerWithUUID(kServer2));
    EXPECT_TRUE(browser.isOnlineServerWithUUID(kServer1));
    // The observers hold references to this function's locals, so they are removed before it
    // returns, and before the browser is reset so that nothing sent during the reset reaches them.
    center.removeObserver(&added);
    KDDLNABrowser::resetShared();
}

TEST(DLNARealServers, TwoServersAndARendererAcrossTheVethPair)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    // 45 clips make one full page of 30 and a second one of 15, which the child checks.
    ASSERT_TRUE(dlnapeers::fillFolder(media + QStringLiteral("/Videos45"), fixtures::mp4(2), 45));
    QDir().mkpath(media + QStringLiteral("/Clips"));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(2), media + QStringLiteral("/Clips/Film.mp4")));
    ASSERT_FALSE(fixtures::writeSrt(media + QStringLiteral("/Clips"), QStringLiteral("Film.srt"), QStringLiteral("Hello")).isEmpty());
    QDir().mkpath(media + QStringLiteral("/Music"));
    // Creates a two-second tone with an artist tag, which the child reads back from the server.
    ASSERT_EQ(testservers::runTool({QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
                                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("sine=duration=2"), QStringLiteral("-metadata"),
                                    QStringLiteral("artist=Vantroc Artist"), QStringLiteral("-metadata"), QStringLiteral("title=Song"),
                                    media + QStringLiteral("/Music/song.mp3")}), 0);
    ASSERT_EQ(testservers::runTool({QStringLiteral("/usr/bin/ffmpeg"), QStringLiteral("-v"), QStringLiteral("error"),
                                    QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                    QStringLiteral("color=c=red:s=64x64:d=1"), QStringLiteral("-frames:v"), QStringLiteral("1"),
                                    media + QStringLiteral("/Music/Cover.jpg")}), 0);
    const QString small = dir.path() + QStringLiteral("/small");
    // The second server gets a folder of its own, so the searches the child sends to the first one
    // are not affected by it.
    ASSERT_TRUE(dlnapeers::fillFolder(small, fixtures::mp4(2), 2));

    const QString link = pair.interfaceName(NetnsPair::A);
    const QString log = dir.path() + QStringLiteral("/peers.log");
    // Both servers share one interface, so each has its own port and its own database folder. The
    // peers all write to the same log.
    ASSERT_GT(pair.start(NetnsPair::A, dlnapeers::miniDlna(dir.path() + QStringLiteral("/one"), link, 8200, kServer1,
                                                           QStringLiteral("VT Media"), media), log), 0);
    // This process id is kept because the test stops this server later, while the first one runs
    // on to the end.
    const pid_t second = pair.start(NetnsPair::A, dlnapeers::miniDlna(dir.path() + QStringLiteral("/two"), link, 8201, kServer2,
                                                                      QStringLiteral("VT Second"), small), log);
    ASSERT_GT(second, 0);
    const pid_t renderer = pair.start(NetnsPair::A, dlnapeers::gmediarender(link, 49494, kRenderer, QStringLiteral("VT Renderer")), log);
    ASSERT_GT(renderer, 0);
    // The child starts only after the renderer is up, so the time it takes to start does not count
    // against the child's discovery wait.
    ASSERT_TRUE(dlnapeers::waitUntilRendererReady(log, renderer, 30000)) << "gmediarender did not start";

    // The browser runs in the other namespace; searches there go to the real
    // SSDP group, which only the veth pair carries.
    const QString childLog = dir.path() + QStringLiteral("/child.log");
    const pid_t child = pair.start(NetnsPair::B, {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_SSDP_DESTINATION="),
                                                  QStringLiteral("VANTROC_TEST_DLNA_CHILD=1"), QCoreApplication::applicationFilePath(),
                                                  QStringLiteral("--gtest_filter=DLNARealServersChild.BrowsesAndCommands")},
                                   childLog);
    ASSERT_GT(child, 0);
    // Opens the file anew on each call, because the child keeps adding to it.
    const auto childOutput = [&] {
        QFile file(childLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QElapsedTimer timer;
    timer.start();
    bool ended = false;
    // Ends when the marker appears, when the child ends early, for instance after a failed
    // assertion, or after four minutes. Waiting up to 200 ms for the child also serves as the
    // pause between two reads of the log.
    while (!childOutput().contains("WAITING-BYEBYE") && timer.elapsed() < 240000)
        if ((ended = testservers::reap(child, 200)))
            break;
    // A child that has already been reaped must not be waited for again, and it no longer needs
    // the goodbye.
    if (!ended) {
        pair.stop(second); // minidlna says goodbye as it stops
        // Longer than the 60 seconds the child itself waits for the goodbye, so a child that
        // misses it can still report the failure and end.
        ended = testservers::reap(child, 90000);
    }
    const QByteArray output = childOutput();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(output.contains("WAITING-BYEBYE")) << output.toStdString();
    // The summary counts only cases that passed, so a skipped child does not produce this line.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    // The log lies in the temporary folder, which is deleted when the test ends, so its last part
    // is printed here.
    if (HasFailure()) {
        QFile peers(log);
        peers.open(QIODevice::ReadOnly);
        printf("%s\n", peers.readAll().right(4000).constData());
    }
}
