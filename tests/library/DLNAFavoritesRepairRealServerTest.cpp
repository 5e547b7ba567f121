// "Fix Alias..." against minidlna after a renumbering: favourites saved from
// what the server listed (an item three folders down on a later page of a
// 40-entry folder, the first of two entries with one title, an item sharing
// its title with a container, and that container as a folder favourite),
// then the server is stopped, folders that sort first are added and it is
// started again with a rebuilt database, so ids and addresses change. The
// repair shows the lines of each step, rewrites and saves every record, and
// the repaired address serves the favourite's file again. minidlna runs in
// one namespace of a veth pair, the program (this binary again, running the
// child case) in the other. Skipped without root, namespaces or minidlna.
#include "access/dlna/KDDLNABrowser.h"
#include "library/KDDLNAFavoritesAliasFixer.h"
#include "library/KDFixDLNAFavoritesAliasCommand.h"
#include "model/KDFavorites.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "servers/DlnaPeers.h"
#include "servers/NetnsPair.h"
#include "servers/ServerProcess.h"
#include "support/MediaFixtures.h"
#include "support/RealPeers.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <future>

#include <gtest/gtest.h>

namespace {

const QString kServer = QStringLiteral("4d696e69-444c-164e-9d41-0000000f1a50");
const QString kName = QStringLiteral("VT Repair");
const QString kCheck = QStringLiteral("     \u2714\uFE0E");
constexpr int kWait = 60000;

// Every child of `folder`, page after page, off the main thread.
QList<KNDLNAMediaItemPtr> children(const QString& folder)
{
    return std::async(std::launch::async, [folder] {
        QList<KNDLNAMediaItemPtr> all;
        qint32 start = 0;
        for (int guard = 0; guard < 100; ++guard) {
            QString error;
            const qint32 left = KDDLNABrowser::shared().browse(kServer, folder, QString(), QString(), &start, all, error, QString());
            if (left <= 0)
                break;
        }
        return all;
    }).get();
}

qsizetype indexOf(const QList<KNDLNAMediaItemPtr>& items, const QString& title, bool container)
{
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items[i]->name == title && (items[i]->type == KNDLNAMediaItemTypeFolder) == container)
            return i;
    return -1;
}

KNDLNAMediaItemPtr child(const QList<KNDLNAMediaItemPtr>& items, const QString& title, bool container)
{
    const qsizetype i = indexOf(items, title, container);
    return i < 0 ? nullptr : items[i];
}

// The ids and addresses the server gives now.
struct Tree {
    QString films, season, sharedFolder, sharedFolderIcon;
    QString target, firstTwin, sharedItem; // addresses
    qsizetype targetIndex = -1;

    static Tree read()
    {
        Tree t;
        const auto root = children(QStringLiteral("0"));
        const auto folders = child(root, QStringLiteral("Browse Folders"), true);
        if (!folders)
            return t;
        const auto films = child(children(folders->objectID), QStringLiteral("Films"), true);
        if (!films)
            return t;
        t.films = films->objectID;
        const auto inFilms = children(t.films);
        if (const auto season = child(inFilms, QStringLiteral("Season"), true)) {
            t.season = season->objectID;
            const auto clips = children(t.season);
            t.targetIndex = indexOf(clips, QStringLiteral("clip-0039"), false);
            if (t.targetIndex >= 0 && clips.size() >= 40)
                t.target = clips[t.targetIndex]->url;
        }
        if (const auto twin = child(inFilms, QStringLiteral("twin"), false))
            t.firstTwin = twin->url;
        if (const auto shared = child(inFilms, QStringLiteral("Shared"), true)) {
            t.sharedFolder = shared->objectID;
            t.sharedFolderIcon = shared->icon;
        }
        if (const auto shared = child(inFilms, QStringLiteral("Shared"), false))
            t.sharedItem = shared->url;
        return t;
    }
    bool complete() const { return !target.isEmpty() && !firstTwin.isEmpty() && !sharedFolder.isEmpty() && !sharedItem.isEmpty(); }
};

KDMediaInfoPtr favourite(const QString& path, qint32 type, const QString& url, const QString& objectID)
{
    auto info = std::make_shared<KDMediaInfo>();
    info->setLocation(KDMediaLocationDLNA);
    info->setType(type);
    info->setServerID(kName);
    info->setPath(path);
    info->setFilename(path.section(QLatin1Char('/'), -1));
    info->setObjectID(objectID);
    if (!url.isEmpty())
        info->setUrl(KNHTTPURL::initWithString(url));
    return info;
}

QByteArray fetch(const QString& url)
{
    QNetworkAccessManager nam;
    QNetworkReply* reply = nam.get(QNetworkRequest(QUrl(url)));
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kWait))
        reply->abort();
    const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
    reply->deleteLater();
    return body;
}

QByteArray fileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString address(const KDMediaInfoPtr& info)
{
    return info && info->url() ? info->url()->string() : QString();
}

} // namespace

// Run in namespace B by the test below, as a process of its own.
TEST(DLNAFavoritesRepairRealChild, RepairsAfterRenumbering)
{
    const QString shared = qEnvironmentVariable("VANTROC_TEST_REPAIR_DLNA_CHILD");
    if (shared.isEmpty())
        GTEST_SKIP() << "only run as a child in a network namespace";
    testsupport::TestHome home;
    ui::Animation::setAnimationsEnabled(false);
    ui::Window window;
    window.setRootViewController(new ui::ViewController);
    ui::Application::setKeyWindow(&window);
    KDDLNABrowser& browser = KDDLNABrowser::shared();

    // The favourites, saved from what the server lists before the renumbering.
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser.isOnlineServerWithUUID(kServer); }, kWait));
    Tree before;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (before = Tree::read()).complete(); }, kWait)); // minidlna reads the files
    EXPECT_GE(before.targetIndex, 30); // on the second page
    const QString films = QStringLiteral("Browse Folders/Films/");
    const QList<KDMediaInfoPtr> saved = {
        favourite(films + QStringLiteral("Season/clip-0039"), KDMediaTypeVideo, before.target, before.season),
        favourite(films + QStringLiteral("twin"), KDMediaTypeVideo, before.firstTwin, before.films),
        favourite(films + QStringLiteral("Shared"), KDMediaTypeVideo, before.sharedItem, before.films),
        favourite(films + QStringLiteral("Shared"), KDMediaTypeFolder, QString(), before.sharedFolder),
    };
    // (The folder favourite takes the place of the item with the same path in
    // the store; the repair works on each record all the same.)
    for (const auto& f : saved)
        KDFavorites::shared().addFavorite(f);

    printf("RENUMBER\n");
    fflush(stdout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(shared + QStringLiteral("/renumbered")); }, kWait));
    Tree after;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        if (!browser.isOnlineServerWithUUID(kServer))
            return false;
        after = Tree::read();
        return after.complete() && after.films != before.films;
    }, 2 * kWait));
    EXPECT_NE(after.season, before.season);
    EXPECT_NE(after.sharedFolder, before.sharedFolder);
    EXPECT_NE(after.target, before.target);
    EXPECT_NE(after.firstTwin, before.firstTwin);
    EXPECT_NE(after.sharedItem, before.sharedItem);
    const QByteArray targetBytes = fileBytes(shared + QStringLiteral("/target.mp4"));
    ASSERT_FALSE(targetBytes.isEmpty());
    EXPECT_NE(fetch(before.target), targetBytes); // the stored address went stale

    struct Case {
        KDMediaInfoPtr info;
        QStringList titles;
        QString url;
    };
    const QList<Case> cases = {
        {saved[0], {"Browse Folders", "Films", "Season", "clip-0039"}, after.target},
        {saved[1], {"Browse Folders", "Films", "twin"}, after.firstTwin},
        {saved[2], {"Browse Folders", "Films", "Shared"}, after.sharedItem},
        {saved[3], {"Browse Folders", "Films", "Shared"}, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info->path().toStdString() + " " + std::to_string(c.info->type()));
        // The messages the alert shows while it walks: the lines so far and
        // the title looked for now, then the end.
        QStringList lines {QStringLiteral("Looking for '%1' server").arg(kName) + kCheck};
        QStringList steps;
        for (const QString& t : c.titles) {
            steps << QLatin1Char('\n') + (QStringList(lines) << QStringLiteral("Looking for '%1'").arg(t)).join(QLatin1Char('\n'));
            lines << QStringLiteral("Looking for '%1'").arg(t) + kCheck;
        }
        lines << QString() << QStringLiteral("Alias fixed!");
        const QString done = QLatin1Char('\n') + lines.join(QLatin1Char('\n'));

        auto command = KDCommand::command<KDFixDLNAFavoritesAliasCommand>();
        command->executeWithMedia(c.info);
        KNAlertController* alert = command->fixer()->alert();
        ASSERT_TRUE(alert);
        // Read after every event the main thread handles: each message read
        // is one of the steps, in order (a step may pass between two reads).
        QStringList read {alert->message()};
        QTimer wake; // a walk that stops posting still lets the wait end
        wake.start(100);
        QElapsedTimer timer;
        timer.start();
        while (alert->actions().isEmpty() && timer.elapsed() < kWait) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            if (alert->message() != read.last())
                read << alert->message();
        }
        EXPECT_EQ(read.first(), steps.first());
        EXPECT_EQ(read.last(), done);
        qsizetype at = 0;
        for (const QString& message : read.mid(0, read.size() - 1)) {
            at = steps.indexOf(message, at);
            ASSERT_GE(at, 0) << message.toStdString();
        }
        EXPECT_EQ(alert->actions().size(), 1);
        EXPECT_EQ(address(c.info), c.url);
        alert->performAction(0);
    }
    // The folder favourite: a new id and cover, no address.
    EXPECT_EQ(saved[3]->objectID(), after.sharedFolder);
    EXPECT_EQ(saved[3]->albumArtURL() ? saved[3]->albumArtURL()->string() : QString(), after.sharedFolderIcon);
    EXPECT_EQ(saved[2]->type(), KDMediaTypeVideo);
    // Saved: a fresh load of the store holds the new address, and it serves the file.
    KDFavorites::resetShared();
    QString stored;
    for (const auto& f : KDFavorites::shared().favorites())
        if (f->path().endsWith(QLatin1String("clip-0039")))
            stored = address(f);
    EXPECT_EQ(stored, after.target);
    EXPECT_EQ(fetch(stored), targetBytes);
    KDFavorites::resetShared();
    ui::Application::setKeyWindow(nullptr);
    KDDLNABrowser::resetShared();
}

TEST(DLNAFavoritesRepairReal, RepairsFavouritesAfterMinidlnaRenumbers)
{
    NetnsPair pair;
    VT_SET_UP_DLNA_PEERS_OR_SKIP(pair);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString media = dir.path() + QStringLiteral("/media");
    const QString films = media + QStringLiteral("/Films");
    // Three levels, 40 clips (more than one page), the last one a file of its own.
    ASSERT_TRUE(dlnapeers::fillFolder(films + QStringLiteral("/Season"), fixtures::mp4(2), 39));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(3), dir.path() + QStringLiteral("/target.mp4")));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(3), films + QStringLiteral("/Season/clip-0039.mp4")));
    // Two entries titled "twin"; a container and an item titled "Shared".
    ASSERT_TRUE(QFile::copy(fixtures::mp4(2), films + QStringLiteral("/twin.mp4")));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(2), films + QStringLiteral("/twin.mov")));
    ASSERT_TRUE(QFile::copy(fixtures::mp4(2), films + QStringLiteral("/Shared.mp4")));
    ASSERT_TRUE(dlnapeers::fillFolder(films + QStringLiteral("/Shared"), fixtures::mp4(2), 1));

    const QStringList server = dlnapeers::miniDlna(dir.path() + QStringLiteral("/server"), pair.interfaceName(NetnsPair::A),
                                                   8200, kServer, kName, media);
    const QString log = dir.path() + QStringLiteral("/server.log");
    pid_t minidlna = pair.start(NetnsPair::A, server, log);
    ASSERT_GT(minidlna, 0);

    const QString childLog = dir.path() + QStringLiteral("/child.log");
    const pid_t program = pair.start(NetnsPair::B, {QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_SSDP_DESTINATION="),
                                                    QStringLiteral("VANTROC_TEST_REPAIR_DLNA_CHILD=") + dir.path(),
                                                    QCoreApplication::applicationFilePath(),
                                                    QStringLiteral("--gtest_filter=DLNAFavoritesRepairRealChild.*")},
                                     childLog);
    ASSERT_GT(program, 0);
    const auto childOutput = [&] {
        QFile file(childLog);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QElapsedTimer timer;
    timer.start();
    bool ended = false;
    while (!childOutput().contains("RENUMBER") && timer.elapsed() < 180000)
        if ((ended = testservers::reap(program, 200)))
            break;
    if (!ended && childOutput().contains("RENUMBER")) {
        // Renumber: stop the server, add folders that sort first (at the top
        // and beside the favourites), start it again with a rebuilt database.
        pair.stop(minidlna);
        ASSERT_TRUE(dlnapeers::fillFolder(media + QStringLiteral("/000 First"), fixtures::mp4(2), 3));
        ASSERT_TRUE(dlnapeers::fillFolder(films + QStringLiteral("/000 Early"), fixtures::mp4(2), 3));
        ASSERT_TRUE(dlnapeers::fillFolder(films + QStringLiteral("/Season/000 Extras"), fixtures::mp4(2), 2));
        minidlna = pair.start(NetnsPair::A, server, log);
        ASSERT_GT(minidlna, 0);
        QFile flag(dir.path() + QStringLiteral("/renumbered"));
        ASSERT_TRUE(flag.open(QIODevice::WriteOnly));
        flag.close();
    }
    if (!ended)
        ended = testservers::reap(program, 300000);
    const QByteArray output = childOutput();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.right(6000).toStdString();
    if (HasFailure()) {
        // minidlna writes its own log to the log folder of its configuration.
        for (const QString& path : {log, dir.path() + QStringLiteral("/server/log/minidlna.log")}) {
            QFile peers(path);
            peers.open(QIODevice::ReadOnly);
            printf("%s:\n%s\n", qPrintable(path), peers.readAll().right(4000).constData());
        }
    }
}
