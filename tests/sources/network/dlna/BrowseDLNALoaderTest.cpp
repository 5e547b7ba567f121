// The DLNA folder and search lists against a ContentDirectory written in the
// test, on loopback: the page-by-page then batched delivery, the "(Search)"
// row, a failed page kept on screen and resumed by "Click to retry", a search
// on a server that cannot search, which offers no retry, sort
// criteria and the rebuild on a new sorting choice, the rows of each kind of
// object, a run that stops once its list let the loader go (a page the server
// never answers given up on at once, its connection closed), and a server that
// pages on without end (stopped at the row limit or at a repeated page), an
// item in a scheme no player is handed, which opens to the failure alert, and
// a row tapped after the server changed what it lists.
#include "sources/network/dlna/KDBrowseDLNALoader.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/dlna/KDDLNAObjectCheck.h"
#include "library/KDAddToFavoritesCommand.h"
#include "library/KDCheckedDLNAPlayCommand.h"
#include "library/KDDownloadAllCommand.h"
#include "library/KDDownloadCommand.h"
#include "model/KDMediaInfo.h"
#include "model/KNAlertController.h"
#include "model/KNVideoID.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/upnp/ControlPoint.h"
#include "player/music/KDMusicPlayer.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/music/KDMusicPlayerStreamer.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "player/video/KDVLCVideoPlayer.h"
#include "settings/KDDLNASettings.h"
#include "support/DLNAScreensSupport.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/dlna/KDDiagnosticsCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QThreadPool>
#include <QUdpSocket>

#include <atomic>
#include <limits>
#include <thread>

#include <gtest/gtest.h>

namespace {

using dlnatest::kContentDirectory;
using dlnatest::kWait;

// Stands in for the list screen: it keeps what the loader hands over, in arrival order, for the
// tests to compare. Delivery needs a running event loop on the main thread, so a test waits with
// waitResult before it reads rows, batches or results.
class RecordingList : public KDPlainLoaderDelegate {
public:
    // The order matters. The callbacks read current->result(), so current is set first, and the
    // delegate is set before start so that the first change to Loading is recorded too. Tests
    // expect results to begin with that Loading.
    void attach(const KDPlainLoaderPtr& loader)
    {
        current = loader;
        loader->setDelegate(this);
        loader->start();
    }
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override
    {
        EXPECT_TRUE(QThread::currentThread() == qApp->thread());
        // Rows have to come while the run is still Loading. A batch delivered after Done or Error
        // would fail here, so waiting for the final result is enough to know that every row has
        // arrived.
        EXPECT_EQ(current->result(), KDLoaderResultLoading);
        // The batch sizes and the flat row list are kept apart, so one run can be checked for
        // both. A root of 45 items gives batches 31 and 15 and, with its "(Search)" row, 46 rows.
        batches.append(items.size());
        rows.append(items);
    }
    void loaderResultUpdated() override
    {
        EXPECT_TRUE(QThread::currentThread() == qApp->thread());
        // The callback carries no value, so the result is read from the loader at that moment. The
        // list therefore holds the sequence of states, not just the last one.
        results.append(current->result());
    }
    // The new loader is only kept, neither attached nor started, so a test can look at how it was
    // built without a second run adding rows.
    void loaderReinitWithLoader(KDPlainLoaderPtr loader) override { replacement = std::move(loader); }

    // Counts how often the result has been recorded since the list was made, not whether it is the
    // present state. To wait for a second failure after a retry, pass count 2, since with 1 the
    // earlier Error would end the wait at once.
    bool waitResult(qint32 result, qsizetype count = 1) const
    {
        return QTest::qWaitFor([&] { return results.count(result) >= count; }, kWait);
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& row : rows)
            out << row->name();
        return out;
    }

    // Holds the loader for the length of a run, as most tests pass attach a temporary. Resetting
    // it is how a test leaves the list. The callbacks read through it, so no delivery may follow a
    // reset.
    KDPlainLoaderPtr current;
    KDPlainLoaderPtr replacement;
    QList<KDListViewElementPtr> rows;
    QList<qsizetype> batches;
    QList<qint32> results;
};

// The container of the probe runs below; its requests are not counted.
const QString kProbe = QStringLiteral("probe");

// The page requests of the test's runs (a probe's left out).
QList<FakeUpnpDevice::Request> pageRequests(const FakeUpnpDevice& server)
{
    // The log covers the server's whole life within a test, so callers that loop over cases look
    // at the last request or compare the size before and after. A Search names its container in
    // ContainerID, so its ObjectID reads as empty here and it is counted.
    QList<FakeUpnpDevice::Request> out;
    for (const auto& request : server.requests())
        if ((request.action == QLatin1String("Browse") || request.action == QLatin1String("Search"))
            && request.arguments.value(QStringLiteral("ObjectID")) != kProbe)
            out.append(request);
    return out;
}

class BrowseDLNALoaderTest : public dlnatest::DLNAFixture {
protected:
    // Builds a loader with an empty full path and does not start it. Tests that check paths call
    // loaderWithServer themselves.
    std::shared_ptr<KDBrowseDLNALoader> loader(const QString& folder, const QString& search = QString())
    {
        return KDBrowseDLNALoader::loaderWithServer(QStringLiteral("Media"), m_server.uuid(), folder, QString(), search);
    }

    // Bounds a check that nothing more is asked by an event instead of a
    // time: a probe run started now, on a container of its own, asks for its
    // one page and ends. A run before it that were to ask again would send
    // its request from the same main thread first, so the server has seen
    // it by then. Leaves the server answering one item to every page.
    void runAProbe()
    {
        // The handler is replaced first because the test's own one may fail, delay or page without
        // end, and the probe has to reach Done. With a total of one item a single page finishes
        // it. A test that goes on afterwards must set its handler again.
        m_server.setHandler(contentDirectory(1));
        RecordingList probe;
        probe.attach(loader(kProbe));
        EXPECT_TRUE(probe.waitResult(KDLoaderResultDone));
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const auto& request : m_server.requests())
                    if (request.arguments.value(QStringLiteral("ObjectID")) == kProbe)
                        return true;
                return false;
            },
            kWait));
    }
};

TEST_F(BrowseDLNALoaderTest, PagesArriveOneByOneThenInBatchesWithTheSearchRowOnlyAtANonEmptyRoot)
{
    m_server.setHandler(contentDirectory(1000));
    bringOnline();

    // Pages hold 30 items. At the root the search row travels with the first page, so 45 items
    // come as 30 + 1 and 15. The folder of 1000 gets ten single pages (300 rows), then five
    // batches of 120 (900 rows) and the last 100. A search at the root gets no search row, and an
    // empty root delivers no batch.
    const struct {
        const char* name;
        int count;
        QString folder;
        QString search;
        QList<qsizetype> batches;
        bool searchRow;
    } cases[] = {
        {"root of 45", 45, QStringLiteral("0"), QString(), {31, 15}, true},
        {"folder of 1000", 1000, QStringLiteral("c"), QString(),
         {30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 120, 120, 120, 120, 120, 100}, false},
        {"search", 45, QStringLiteral("0"), QStringLiteral("Item"), {30, 15}, false},
        {"empty root", 0, QStringLiteral("0"), QString(), {}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setHandler(contentDirectory(c.count));
        RecordingList list;
        list.attach(loader(c.folder, c.search));
        ASSERT_TRUE(list.waitResult(KDLoaderResultDone));
        EXPECT_EQ(list.batches, c.batches);
        // The whole sequence is compared, so a repeated Loading or a second Done fails. The empty
        // root has to report Done as well, although it never delivered a row.
        EXPECT_EQ(list.results, (QList<qint32> {KDLoaderResultLoading, KDLoaderResultDone}));
        EXPECT_EQ(list.rows.size(), c.count + (c.searchRow ? 1 : 0));
        // Compares two truths, so it checks that the row is there when wanted and absent
        // otherwise. The isEmpty test comes first because the empty root has no rows[0].
        EXPECT_EQ(!list.rows.isEmpty() && list.rows[0]->name() == QStringLiteral("(Search)"), c.searchRow);
        if (c.searchRow) {
            const auto search = std::dynamic_pointer_cast<KDSearchDLNACommand>(list.rows[0]->command());
            ASSERT_TRUE(search);
            EXPECT_EQ(search->serverUuid(), m_server.uuid());
            EXPECT_EQ(list.rows[0]->icon(), QStringLiteral("%icons%/search.png"));
            EXPECT_FALSE(list.rows[0]->mediaInfo());
        }
        // Item names count from zero, so 45 items end with "Item 44". The empty root has no last
        // row to read, hence the condition.
        if (c.count > 0) {
            EXPECT_EQ(list.rows.last()->name(), QStringLiteral("Item %1").arg(c.count - 1));
        }
        EXPECT_EQ(pageRequests(m_server).last().action, c.search.isEmpty() ? "Browse" : "Search");
    }
}

TEST_F(BrowseDLNALoaderTest, AFailedPageKeepsTheRowsAndTapToRetryResumesWhereItStopped)
{
    // The flag is shared with the handler the server holds, so clearing it later makes the server
    // recover without installing a new handler.
    const auto failing = std::make_shared<std::atomic<bool>>(true);
    const auto pages = contentDirectory(90);
    m_server.setHandler([failing, pages](const FakeUpnpDevice::Request& request) {
        // Only the third page fails: the pages at 0 and 30 succeed and leave 60 rows on screen
        // before the run reaches index 60.
        if (*failing && request.arguments.value(QStringLiteral("StartingIndex")) == QLatin1String("60"))
            return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(720, QStringLiteral("Cannot process"))};
        return pages(request);
    });
    bringOnline();

    RecordingList list;
    auto browse = loader(QStringLiteral("c"));
    list.attach(browse);
    ASSERT_TRUE(list.waitResult(KDLoaderResultError));
    EXPECT_EQ(list.rows.size(), 60);
    EXPECT_EQ(browse->errorText(), QStringLiteral("Click to retry"));
    EXPECT_EQ(browse->lastStartIndex(), 60);

    *failing = false;
    browse->errorAction();
    // Read with no event loop in between, so errorAction itself has to move the loader to Loading
    // before it returns.
    EXPECT_EQ(browse->result(), KDLoaderResultLoading);
    ASSERT_TRUE(list.waitResult(KDLoaderResultDone));
    // The retry must ask from 60 and not from 0. Starting over would append the first 60 items a
    // second time.
    EXPECT_EQ(pageRequests(m_server).last().arguments.value(QStringLiteral("StartingIndex")), QStringLiteral("60"));
    ASSERT_EQ(list.rows.size(), 90);
    // Checking each name in order finds a page that was repeated, skipped or appended out of
    // place, which the row count alone could miss.
    for (int i = 0; i < 90; ++i)
        EXPECT_EQ(list.rows[i]->name(), QStringLiteral("Item %1").arg(i));
    EXPECT_EQ(list.results, (QList<qint32> {KDLoaderResultLoading, KDLoaderResultError, KDLoaderResultLoading,
                                            KDLoaderResultDone}));

    // A loader that never ran has nothing to retry.
    auto fresh = loader(QStringLiteral("c"));
    fresh->errorAction();
    runAProbe();
    // The four requests are the pages at 0 and 30, the failed one at 60 and its retry at 60. The
    // fresh loader's errorAction adds none, and the probe's request is left out by pageRequests.
    EXPECT_EQ(pageRequests(m_server).size(), 4);
}

// A server that pages on for ever (full pages, a total it never reaches) is
// read up to the row limit; one that serves the same page again is read up to
// the repeat. Either way the run ends done with the rows that came.
TEST_F(BrowseDLNALoaderTest, AnEndlesslyPagingContainerStopsAtTheRowLimitOrAtARepeatedPage)
{
    KDBrowseDLNALoader::setRowLimitForTesting(300);
    // The limit is a static setting shared by all loaders. Setting it back in a destructor also
    // covers the early return of a failed ASSERT, so the limit of 300 does not reach later tests.
    struct DefaultLimitAtEnd {
        ~DefaultLimitAtEnd() { KDBrowseDLNALoader::setRowLimitForTesting(0); }
    } defaultLimitAtEnd;
    const int endless = std::numeric_limits<qint32>::max();
    const auto pages = contentDirectory(endless, [endless](int, int) { return endless; });
    // Rewrites a copy of each request to start at 0, so whatever index the loader asks for, the
    // server answers with "Item 0" to "Item 29".
    const auto repeating = [pages](const FakeUpnpDevice::Request& request) {
        FakeUpnpDevice::Request first = request;
        first.arguments.insert(QStringLiteral("StartingIndex"), QStringLiteral("0"));
        return pages(first);
    };
    bringOnline();

    // With 30 rows a page, the limit of 300 is met after 10 requests. In the repeating case the
    // second page is fetched, recognised as the first one and dropped, which makes 2 requests but
    // only 30 rows.
    const struct {
        const char* name;
        FakeUpnpDevice::Handler handler;
        int rows;
        int requests;
    } cases[] = {
        {"endless pages", pages, 300, 10},
        {"the same page again", repeating, 30, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setHandler(c.handler);
        // The request log runs on from one case to the next, so each case counts from here.
        const qsizetype before = pageRequests(m_server).size();
        RecordingList list;
        list.attach(loader(QStringLiteral("c")));
        ASSERT_TRUE(list.waitResult(KDLoaderResultDone));
        EXPECT_EQ(list.results, (QList<qint32> {KDLoaderResultLoading, KDLoaderResultDone}));
        ASSERT_EQ(list.rows.size(), c.rows);
        for (int i = 0; i < c.rows; ++i)
            EXPECT_EQ(list.rows[i]->name(), QStringLiteral("Item %1").arg(i));
        // Done alone does not prove that the paging has stopped, so the probe gives a run that
        // still wanted a page the chance to ask for it before the requests are counted.
        runAProbe();
        EXPECT_EQ(pageRequests(m_server).size() - before, c.requests);
    }
}

// A server that cannot search (gerbera 1.1 reports empty SearchCaps and
// answers every Search with error 501) fails every retry the same way: the
// search list says so and offers no retry, while a search that failed for
// another reason keeps "Click to retry". The root keeps its "(Search)" row.
TEST_F(BrowseDLNALoaderTest, ASearchOnAServerThatCannotSearchSaysSoAndOffersNoRetry)
{
    // A UPnP error travels as a SOAP fault in an HTTP 500 reply. The table also has bare HTTP 500
    // replies without a fault, where the loader has no UPnP code to go by.
    const auto fault = [](int code) {
        return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(code, QStringLiteral("Refused"))};
    };
    // Errors 501 and 708 settle the matter even when the server lists search capabilities. Error
    // 401 and a bare HTTP 500 are shown here with empty capabilities, and then count as unable to
    // search too. The same HTTP 500 with "dc:title" listed is taken as a passing failure and keeps
    // the retry, as does 720.
    const struct {
        const char* name;
        FakeUpnpDevice::Reply search;
        QString capabilities;
        bool cannotSearch;
    } cases[] = {
        {"501, no capabilities (gerbera)", fault(501), QString(), true},
        {"501 with capabilities", fault(501), QStringLiteral("dc:title"), true},
        {"708, unsupported criteria", fault(708), QStringLiteral("upnp:class"), true},
        {"Search unknown, no capabilities", fault(401), QString(), true},
        {"HTTP 500, no capabilities", FakeUpnpDevice::Reply {500, "Internal error"}, QString(), true},
        {"720 with capabilities", fault(720), QStringLiteral("dc:title,upnp:class"), false},
        {"HTTP 500 with capabilities", FakeUpnpDevice::Reply {500, "Internal error"}, QStringLiteral("dc:title"), false},
    };
    bringOnline();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pages = contentDirectory(3);
        // Only Search and GetSearchCapabilities depend on the case. Everything else goes to a
        // working directory of three items, so the root list can load beside a search that fails.
        m_server.setHandler([&c, pages](const FakeUpnpDevice::Request& request) {
            if (request.action == QLatin1String("Search"))
                return c.search;
            if (request.action == QLatin1String("GetSearchCapabilities"))
                return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(kContentDirectory, request.action,
                                                                                 {{QStringLiteral("SearchCaps"), c.capabilities}})};
            return pages(request);
        });

        RecordingList root;
        root.attach(loader(QStringLiteral("0")));
        ASSERT_TRUE(root.waitResult(KDLoaderResultDone));
        // value(0) gives an empty string when there are no rows, so a missing search row fails the
        // comparison instead of reading past the end.
        EXPECT_EQ(root.names().value(0), QStringLiteral("(Search)"));

        RecordingList list;
        auto search = loader(QStringLiteral("0"), QStringLiteral("Item"));
        list.attach(search);
        ASSERT_TRUE(list.waitResult(KDLoaderResultError));
        EXPECT_TRUE(list.rows.isEmpty());
        // Taken after the first failure as the mark for both branches: the count must stay the
        // same when no retry is offered and grow by exactly one when it is.
        const qsizetype searches = pageRequests(m_server).size();
        if (c.cannotSearch) {
            EXPECT_EQ(search->errorText().toStdString(), "Search is not supported by this server");
            EXPECT_FALSE(search->lastStartIndex());
            // The action is called although the text offers no retry, to show that it does
            // nothing: the result stays Error at once, and the probe shows that no request
            // follows.
            search->errorAction();
            EXPECT_EQ(search->result(), KDLoaderResultError);
            runAProbe();
            EXPECT_EQ(pageRequests(m_server).size(), searches) << "nothing is asked again";
        } else {
            EXPECT_EQ(search->errorText().toStdString(), "Click to retry");
            EXPECT_EQ(search->lastStartIndex(), 0);
            search->errorAction();
            EXPECT_EQ(search->result(), KDLoaderResultLoading);
            // The first Error is still in results, so the wait is for the second one. Waiting for
            // a count of 1 would return before the retry had been answered.
            ASSERT_TRUE(list.waitResult(KDLoaderResultError, 2));
            EXPECT_EQ(pageRequests(m_server).size(), searches + 1) << "the retry asks again";
        }
    }
}

TEST_F(BrowseDLNALoaderTest, SortCriteriaFollowTheChoiceAndTheServerAndANewChoiceRebuildsTheLoader)
{
    // The fake server sorts by title and album only.
    m_server.setHandler(contentDirectory(3));
    bringOnline();
    // The criteria depend on what the server says it can sort by, and that arrives some time after
    // it comes online. Without the wait the loop could build its loaders too early and see empty
    // criteria for title and album.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return KDDLNABrowser::shared().sortCapabilitiesForServerWithUUID(m_server.uuid()) != 0; }, kWait));

    // Auto and no sorting send empty criteria. Name and album become an ascending "+" criterion
    // because this server supports them, while artist, track number and date fall back to empty
    // because it does not.
    const struct {
        int flag;
        QString criteria;
    } cases[] = {
        {KDDLNASortingFlagAuto, QString()},       {KDDLNASortingFlagNoSorting, QString()},
        {KDDLNASortingFlagName, "+dc:title"},     {KDDLNASortingFlagAlbum, "+upnp:album"},
        {KDDLNASortingFlagArtist, QString()},     {KDDLNASortingFlagTrackN, QString()},
        {KDDLNASortingFlagDate, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flag);
        KDDLNASettings::shared().setCurrentSortingFlag(c.flag);
        RecordingList list;
        auto browse = loader(QStringLiteral("c"));
        // The criteria are checked twice, on the loader before it runs and then in the
        // SortCriteria argument that reached the server, so a value worked out but not sent would
        // be noticed.
        EXPECT_EQ(browse->getSortCriteria(), c.criteria);
        list.attach(browse);
        ASSERT_TRUE(list.waitResult(KDLoaderResultDone));
        EXPECT_EQ(pageRequests(m_server).last().arguments.value(QStringLiteral("SortCriteria")), c.criteria);
    }

    RecordingList list;
    auto search = KDBrowseDLNALoader::loaderWithServer(QStringLiteral("Media"), m_server.uuid(), QStringLiteral("c"),
                                                       QStringLiteral("Films/New"), QStringLiteral("x"));
    // Set by hand instead of through attach, since this loader is not to be started: a new sorting
    // choice has to rebuild the loader even when it never ran. The callbacks still need current.
    list.current = search;
    search->setDelegate(&list);
    // The loop above ends with the date choice, so picking the name is a real change.
    KDDLNASettings::shared().setCurrentSortingFlag(KDDLNASortingFlagName);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.replacement != nullptr; }, kWait));
    const auto fresh = std::dynamic_pointer_cast<KDBrowseDLNALoader>(list.replacement);
    ASSERT_TRUE(fresh);
    // The old loader is not changed in place. A new one takes over the server, folder, path and
    // search text, and its criteria follow the new choice.
    EXPECT_NE(fresh, search);
    EXPECT_EQ(fresh->serverName(), QStringLiteral("Media"));
    EXPECT_EQ(fresh->serverUuid(), m_server.uuid());
    EXPECT_EQ(fresh->folderUuid(), QStringLiteral("c"));
    EXPECT_EQ(fresh->fullPath(), QStringLiteral("Films/New"));
    EXPECT_EQ(fresh->searchString(), QStringLiteral("x"));
    EXPECT_EQ(fresh->getSortCriteria(), QStringLiteral("+dc:title"));
}

TEST_F(BrowseDLNALoaderTest, RowsOfEachKindCarryTheirRecordsAndCommands)
{
    m_server.setHandler([](const FakeUpnpDevice::Request& request) {
        // One object for each outcome: a folder, a song with artist, album and duration, a video
        // with a size, a photo with a resolution, a video with no res element and so no address,
        // and a text item. The checks below go by position, so the order here and the indexes
        // there belong together.
        const QList<QByteArray> objects = {
            "<container id=\"f1\" parentID=\"c\" restricted=\"1\"><dc:title>Films</dc:title>"
            "<upnp:class>object.container.storageFolder</upnp:class></container>",
            "<item id=\"m1\" parentID=\"c\" restricted=\"1\"><dc:title>Song</dc:title><upnp:artist>Band</upnp:artist>"
            "<upnp:album>Record</upnp:album><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
            "<res protocolInfo=\"http-get:*:audio/mpeg:*\" duration=\"0:03:00.000\">http://127.0.0.1:9/m1.mp3</res></item>",
            "<item id=\"v1\" parentID=\"c\" restricted=\"1\"><dc:title>Clip</dc:title>"
            "<upnp:class>object.item.videoItem</upnp:class><res protocolInfo=\"http-get:*:video/mp4:*\" "
            "duration=\"0:00:03.000\" size=\"1234\">http://127.0.0.1:9/v1.mp4</res></item>",
            "<item id=\"p1\" parentID=\"c\" restricted=\"1\"><dc:title>Photo</dc:title>"
            "<upnp:class>object.item.imageItem.photo</upnp:class><res protocolInfo=\"http-get:*:image/jpeg:*\" "
            "resolution=\"640x480\">http://127.0.0.1:9/p1.jpg</res></item>",
            "<item id=\"v2\" parentID=\"c\" restricted=\"1\"><dc:title>No address</dc:title>"
            "<upnp:class>object.item.videoItem</upnp:class></item>",
            "<item id=\"t1\" parentID=\"c\" restricted=\"1\"><dc:title>Text</dc:title>"
            "<upnp:class>object.item.textItem</upnp:class></item>",
        };
        if (request.action == QLatin1String("GetSortCapabilities"))
            return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(kContentDirectory, request.action,
                                                                            {{QStringLiteral("SortCaps"), QString()}})};
        return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(
                                               kContentDirectory, request.action,
                                               {{QStringLiteral("Result"), QString::fromUtf8(FakeUpnpDevice::didl(objects))},
                                                {QStringLiteral("NumberReturned"), QStringLiteral("6")},
                                                {QStringLiteral("TotalMatches"), QStringLiteral("6")},
                                                {QStringLiteral("UpdateID"), QStringLiteral("1")}})};
    });
    bringOnline();

    RecordingList list;
    list.attach(KDBrowseDLNALoader::loaderWithServer(QStringLiteral("Media"), m_server.uuid(), QStringLiteral("c"),
                                                     QStringLiteral("Library/Shows")));
    ASSERT_TRUE(list.waitResult(KDLoaderResultDone));
    ASSERT_EQ(list.names(), (QStringList {"Films", "Song", "Clip", "Photo", "No address", "Text"}));

    // typeid on a reference to a polymorphic object gives the class it really is, not KDCommand.
    // The names keep the order of the extra commands, so the comparisons below check the order as
    // well.
    const auto extraTypes = [](const KDListViewElementPtr& row) {
        QStringList out;
        for (const auto& command : row->extraCommands()) {
            const KDCommand& c = *command;
            out << QString::fromLatin1(typeid(c).name());
        }
        return out;
    };
    const auto type = [](const auto& object) {
        const auto& o = *object;
        return QString::fromLatin1(typeid(o).name());
    };
    // Gives the expected name from a sample object, which may be a temporary or the result of a
    // factory. Both sides go through typeid, so the text of the names does not matter, only that
    // they match.
    const auto name = [](const auto& sample) { return QString::fromLatin1(typeid(sample).name()); };
    // A playable row's tap is checked with the server first, then runs the
    // player's command.
    const auto played = [](const KDCommandPtr& command) {
        const auto checked = std::dynamic_pointer_cast<KDCheckedDLNAPlayCommand>(command);
        EXPECT_TRUE(checked && checked->isListRow());
        // If the tap is not wrapped in the check, the command itself is returned, so the type
        // comparison that follows still has an object to name.
        return checked ? checked->command() : command;
    };

    const auto folder = list.rows[0];
    const auto open = std::dynamic_pointer_cast<KDBrowseDLNACommand>(folder->command());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->folderUuid(), QStringLiteral("f1"));
    // The folder's path is the list's own path with the folder's title added: "Library/Shows" and
    // "Films". The server is asked by the id "f1", not by this path.
    EXPECT_EQ(open->fullPath(), QStringLiteral("Library/Shows/Films"));
    EXPECT_EQ(folder->mediaInfo()->type(), KDMediaTypeFolder);
    EXPECT_EQ(folder->mediaInfo()->objectID(), QStringLiteral("f1"));
    EXPECT_EQ(extraTypes(folder), QStringList {name(KDAddToFavoritesCommand())});

    const auto music = list.rows[1];
    EXPECT_EQ(type(played(music->command())), name(KDMusicPlayerCommand()));
    EXPECT_EQ(music->mediaInfo()->artist(), QStringLiteral("Band"));
    EXPECT_EQ(music->mediaInfo()->album(), QStringLiteral("Record"));
    // The duration "0:03:00.000" is kept in whole seconds: 3 * 60 = 180.
    EXPECT_EQ(music->mediaInfo()->duration(), 180);
    EXPECT_EQ(extraTypes(music).size(), 7);
    EXPECT_EQ(extraTypes(music).last(), name(KDDiagnosticsCommand()));

    const auto video = list.rows[2];
    const KDMediaInfoPtr media = video->mediaInfo();
    EXPECT_EQ(type(played(video->command())), name(KDVideoPlayerCommand()));
    EXPECT_EQ(media->location(), KDMediaLocationDLNA);
    // The record's serverID holds the server's display name, not its uuid. The Diagnostics command
    // further down carries the uuid instead, so the two must not be mixed up.
    EXPECT_EQ(media->serverID(), QStringLiteral("Media"));
    EXPECT_EQ(media->path(), QStringLiteral("Library/Shows/Clip"));
    // For a playable item objectID is the container it was listed in, "c", and not its own id
    // "v1". A folder's record, checked above, holds the folder's own id.
    EXPECT_EQ(media->objectID(), QStringLiteral("c"));
    EXPECT_EQ(media->url()->string(), QStringLiteral("http://127.0.0.1:9/v1.mp4"));
    // The video's identity is built from the server name joined to the item's path, then the title
    // and the size from the res element (1234). Changing how the path is put together would change
    // the identity of a video already known.
    EXPECT_EQ(media->videoID()->pathID(),
              KNVideoID::videoIDWithPath(QStringLiteral("Media/Library/Shows/Clip"), QStringLiteral("Clip"), 1234)->pathID());
    EXPECT_EQ(extraTypes(video), (QStringList {name(KDVideoPlayerShuffleCommand()), name(KDAddToFavoritesCommand()),
                                              name(*KDDownloadCommand::command()),
                                              name(*KDDownloadAllCommand::commandWithFolderName("x")),
                                              name(KDDiagnosticsCommand())}));
    const auto downloadAll = std::dynamic_pointer_cast<KDDownloadAllCommand>(video->extraCommands()[3]);
    ASSERT_TRUE(downloadAll);
    // The download folder takes its name from the last part of the list's path, "Shows" out of
    // "Library/Shows".
    EXPECT_EQ(downloadAll->folderName(), QStringLiteral("Shows"));
    const auto diagnostics = std::dynamic_pointer_cast<KDDiagnosticsCommand>(video->extraCommands()[4]);
    ASSERT_TRUE(diagnostics);
    EXPECT_EQ(diagnostics->serverID(), m_server.uuid());
    EXPECT_EQ(diagnostics->objectID(), QStringLiteral("v1"));

    const auto photo = list.rows[3];
    EXPECT_EQ(type(played(photo->command())), name(KDImagePlayerCommand()));
    EXPECT_EQ(photo->mediaInfo()->width(), 640);
    EXPECT_EQ(photo->mediaInfo()->height(), 480);

    const auto unplayable = list.rows[4];
    // Without a res element there is nothing to play, so the row has no command, yet Diagnostics
    // stays available for it.
    EXPECT_FALSE(unplayable->command());
    EXPECT_EQ(extraTypes(unplayable), QStringList {name(KDDiagnosticsCommand())});

    const auto other = list.rows[5];
    EXPECT_EQ(other->icon(), QStringLiteral("%icons%/unknown.png"));
    EXPECT_FALSE(other->command());
    EXPECT_FALSE(other->mediaInfo());
}

// An item whose address is in a scheme the players are never handed (rtsp,
// file) keeps its play command with Diagnostics as its only extra command;
// the address yields nothing to open, so a click ends in the player's
// "Initialization failed" alert instead of doing nothing.
TEST_F(BrowseDLNALoaderTest, AnItemWithANonHttpAddressOpensToTheFailureAlert)
{
    const QStringList addresses = {QStringLiteral("rtsp://127.0.0.1:9/v1.mp4"), QStringLiteral("file:///etc/hostname")};
    m_server.setHandler([addresses](const FakeUpnpDevice::Request& request) {
        QList<QByteArray> objects;
        for (int i = 0; i < addresses.size(); ++i)
            objects.append("<item id=\"v" + QByteArray::number(i) + "\" parentID=\"c\" restricted=\"1\"><dc:title>Clip "
                           + QByteArray::number(i)
                           + "</dc:title><upnp:class>object.item.videoItem</upnp:class>"
                             "<res protocolInfo=\"rtsp-rtp-udp:*:video/x-matroska:*\">"
                           + addresses[i].toUtf8() + "</res></item>");
        // Anything but Browse is refused as an unknown action, so this server offers neither
        // sorting nor searching and the rows come from plain browsing.
        if (request.action != QLatin1String("Browse"))
            return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(401, QStringLiteral("Invalid Action"))};
        return FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(
                                               kContentDirectory, request.action,
                                               {{QStringLiteral("Result"), QString::fromUtf8(FakeUpnpDevice::didl(objects))},
                                                {QStringLiteral("NumberReturned"), QString::number(objects.size())},
                                                {QStringLiteral("TotalMatches"), QString::number(objects.size())},
                                                {QStringLiteral("UpdateID"), QStringLiteral("1")}})};
    });
    bringOnline();
    m_window.widget()->show();

    RecordingList list;
    list.attach(loader(QStringLiteral("c")));
    ASSERT_TRUE(list.waitResult(KDLoaderResultDone));
    ASSERT_EQ(list.rows.size(), addresses.size());
    for (int i = 0; i < addresses.size(); ++i) {
        SCOPED_TRACE(addresses[i].toStdString());
        const KDListViewElementPtr row = list.rows[i];
        // The cast is made on the row's command directly, with no wrapper to take off first as for
        // the http rows in the test above.
        ASSERT_TRUE(std::dynamic_pointer_cast<KDVideoPlayerCommand>(row->command()));
        ASSERT_EQ(row->extraCommands().size(), 1);
        EXPECT_TRUE(std::dynamic_pointer_cast<KDDiagnosticsCommand>(row->extraCommands().first()));
        const KDMediaInfoPtr media = row->mediaInfo();
        ASSERT_TRUE(media->url());
        // The address is kept in the record exactly as the server gave it. It is turned away
        // later, when an address to open is asked for.
        EXPECT_EQ(media->url()->string(), addresses[i]);
        bool answered = false;
        media->url()->generateURLWithCompletion([&](const QUrl& address, const QString&) {
            answered = true;
            EXPECT_TRUE(address.isEmpty());
        });
        // Checked right after the call, so the completion must run before
        // generateURLWithCompletion returns. It also writes to a local variable of this loop.
        EXPECT_TRUE(answered);
    }

    list.rows[0]->command()->playMediaArray({list.rows[0]->mediaInfo()}, 0);
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            // qobject_cast gives null both for no controller and for one of another kind, so the
            // wait simply goes on until the alert is on top.
            auto* alert = qobject_cast<KNAlertController*>(KNUtils::topViewController());
            return alert && alert->message() == QStringLiteral("Initialization failed");
        },
        kWait));
    KDVLCVideoPlayer::stop();
    // Alerts left up go with their windows.
    for (ui::Window* w : ui::Application::windows())
        if (w != &m_window)
            delete w;
}

TEST_F(BrowseDLNALoaderTest, ARunStopsAfterThePageDuringWhichItsListLetTheLoaderGo)
{
    const auto pages = contentDirectory(300);
    m_server.setHandler([pages](const FakeUpnpDevice::Request& request) {
        auto reply = pages(request);
        // Only Browse is slowed down, so bringing the server online is not held up. The 400 ms
        // leave time to let the loader go between the request and its answer.
        reply.delayMs = request.action == QLatin1String("Browse") ? 400 : 0;
        return reply;
    });
    bringOnline();

    RecordingList list;
    list.attach(loader(QStringLiteral("c")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageRequests(m_server).size() == 1; }, kWait));
    list.current.reset();
    // Long enough for three more pages at 400 ms each. The container has 300 items, ten pages, so
    // a run that went on would show up as further requests.
    QTest::qWait(1500);
    EXPECT_EQ(pageRequests(m_server).size(), 1);
    // The page that was under way is answered after the reset, and its rows must not be delivered
    // either.
    EXPECT_TRUE(list.rows.isEmpty());
}

// A page the server never answers: leaving the list gives the request up at
// once, long before the page's time limit; the server sees its connection
// closed and the pool thread the run held is free again.
TEST_F(BrowseDLNALoaderTest, LeavingTheListClosesTheConnectionOfAPageTheServerNeverAnswers)
{
    // Set far above the 2000 ms waits below, so a connection that closes within them was given up
    // because the list was left and not because the time ran out.
    KDDLNABrowser::setBlockingTimeLimit(30000);
    const auto pages = contentDirectory(300);
    m_server.setHandler([pages](const FakeUpnpDevice::Request& request) {
        auto reply = pages(request);
        reply.never = request.action == QLatin1String("Browse");
        return reply;
    });
    bringOnline();
    QThreadPool* pool = foundation::Dispatch::pool();

    RecordingList list;
    list.attach(loader(QStringLiteral("c")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return pageRequests(m_server).size() == 1; }, kWait));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 1; }, kWait))
        << m_server.openConnections() << " connections open";
    // Shows that the run really hangs on the page: after a pause the connection is still open and
    // the loader still Loading. Only then can the closing below be put down to the reset.
    QTest::qWait(300);
    EXPECT_EQ(m_server.openConnections(), 1);
    EXPECT_EQ(list.current->result(), KDLoaderResultLoading);

    list.current.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return m_server.openConnections() == 0; }, 2000))
        << "the page's connection is still open";
    // Counts the threads of the whole shared pool, so this passes only when nothing else is
    // running there either.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pool->activeThreadCount() == 0; }, 2000))
        << "the run still waits for the page";
    EXPECT_EQ(pageRequests(m_server).size(), 1);
    EXPECT_TRUE(list.rows.isEmpty());
}

} // namespace

namespace {

// What the server says of its one container "c" and its one song "item-0".
struct Listing {
    // The defaults describe the song as the list first reads it, and each case changes one field.
    // The cases use designated initializers, so this has to stay an aggregate without a
    // constructor, and fields must be named in the order declared here.
    QString updateID = QStringLiteral("1");
    QString title = QStringLiteral("Song 0");
    QString address = QStringLiteral("http://127.0.0.1:9/song-0.mp3");
    QString parent = QStringLiteral("c");
    int fault = 0;   // the song's BrowseMetadata fails with this UPnP error
    int delayMs = 0; // the song's BrowseMetadata is answered this late
};

FakeUpnpDevice::Handler listing(const Listing& l)
{
    // The listing is copied into the handler, so a temporary such as listing({}) may go at once,
    // and changing a Listing afterwards has no effect until a new handler is set.
    return [l](const FakeUpnpDevice::Request& request) {
        if (request.action != QLatin1String("Browse"))
            return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(401, QStringLiteral("Invalid Action"))};
        const QString id = request.arguments.value(QStringLiteral("ObjectID"));
        // BrowseMetadata asks about the object itself. Any other flag is taken as asking for a
        // container's children, and that gets the one song whatever the container id is.
        const bool metadata = request.arguments.value(QStringLiteral("BrowseFlag")) == QLatin1String("BrowseMetadata");
        QByteArray object;
        if (metadata && id == QLatin1String("c")) {
            object = "<container id=\"c\" parentID=\"0\" restricted=\"1\"><dc:title>c</dc:title>"
                     "<upnp:class>object.container.storageFolder</upnp:class></container>";
        } else if (!metadata || id == QLatin1String("item-0")) {
            // The fault applies to the question about the song alone. Listing the folder and
            // asking about "c" still succeed, so a case with a fault tests just the check of the
            // tapped row.
            if (metadata && l.fault)
                return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(l.fault, QStringLiteral("Refused"))};
            object = "<item id=\"item-0\" parentID=\"" + l.parent.toUtf8() + "\" restricted=\"1\"><dc:title>"
                     + l.title.toUtf8()
                     + "</dc:title><upnp:class>object.item.audioItem.musicTrack</upnp:class>"
                       "<res protocolInfo=\"http-get:*:audio/mpeg:*\" duration=\"0:00:03.000\">"
                     + l.address.toUtf8() + "</res></item>";
        } else {
            return FakeUpnpDevice::Reply {500, FakeUpnpDevice::soapFault(701, QStringLiteral("No such object"))};
        }
        FakeUpnpDevice::Reply reply {200, FakeUpnpDevice::soapResponse(
                                              kContentDirectory, request.action,
                                              {{QStringLiteral("Result"), QString::fromUtf8(FakeUpnpDevice::didl({object}))},
                                               {QStringLiteral("NumberReturned"), QStringLiteral("1")},
                                               {QStringLiteral("TotalMatches"), QStringLiteral("1")},
                                               {QStringLiteral("UpdateID"), l.updateID}})};
        reply.delayMs = metadata && id == QLatin1String("item-0") ? l.delayMs : 0;
        return reply;
    };
}

} // namespace

// A song row tapped after the server changed what it lists: the row plays
// only while the server still gives its object as the list read it (kind,
// title, container, address, and the container's update id); otherwise the
// alert says the list is out of date and offers "Open Again", which hands
// the list a fresh loader, and nothing plays. A server that fails the
// question leaves the row to play as before. Rows handed over while the tap
// is checked join the playback once it starts.
TEST_F(BrowseDLNALoaderTest, ATappedRowPlaysOnlyWhileTheServerStillListsItAsItWasRead)
{
    // Counts the streamers made, which tells the test that playback has begun. The factory refers
    // to this local variable, so it is taken out again at the end of the test.
    int streamers = 0;
    KDMusicPlayer::setStreamerFactory([&streamers](const KDMediaInfoPtr& item, qint64, bool) {
        ++streamers;
        return new KDMusicPlayerStreamer(item);
    });
    m_server.setHandler(listing({}));
    bringOnline();
    m_window.widget()->show();
    RecordingList list;
    list.attach(loader(QStringLiteral("c")));
    ASSERT_TRUE(list.waitResult(KDLoaderResultDone));
    ASSERT_EQ(list.names(), QStringList{QStringLiteral("Song 0")});
    const KDListViewElementPtr row = list.rows[0];
    ASSERT_TRUE(row->command());

    // Any difference from the first reading stops the tap, even when only the container's update
    // id has moved. The two faults are treated differently: 701 is a clear answer that the song is
    // gone, while 720 tells nothing about it, so the row still plays.
    const struct {
        const char* name;
        Listing now;
        bool plays;
    } cases[] = {
        {"as it was read", {}, true},
        {"the container's update id changed", {.updateID = QStringLiteral("2")}, false},
        {"another title", {.title = QStringLiteral("Song Zero")}, false},
        {"another address", {.address = QStringLiteral("http://127.0.0.1:9/song-9.mp3")}, false},
        {"another container", {.parent = QStringLiteral("d")}, false},
        {"no such object", {.fault = 701}, false},
        {"the question fails", {.fault = 720}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.setHandler(listing(c.now));
        const int before = streamers;
        // Every case taps the same row, read once with the default listing, so what it remembers
        // stays the same while the server's answer changes.
        row->command()->playMediaArray({row->mediaInfo()}, 0);
        // Waits for either outcome, playback or an alert, so a case that goes the wrong way fails
        // on its own check below instead of running into the time limit.
        ASSERT_TRUE(QTest::qWaitFor([&] { return streamers > before || topAlert(); }, kWait));
        if (c.plays) {
            EXPECT_EQ(streamers, before + 1);
            EXPECT_EQ(KDMusicPlayer::shared().items().value(0), row->mediaInfo());
            KDMusicPlayer::shared().stop();
            // Closes everything presented over the root, so nothing from this case is left for
            // topAlert or the wait in the next one.
            while (m_root->presentedViewController())
                m_root->dismissViewController();
            continue;
        }
        ui::AlertController* alert = topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QStringLiteral("Out of Date"));
        EXPECT_TRUE(alert->message().startsWith(QStringLiteral("This list is out of date"))) << alert->message().toStdString();
        EXPECT_EQ(actionTitles(alert), (QStringList{QStringLiteral("Cancel"), QStringLiteral("Open Again")}));
        EXPECT_EQ(streamers, before) << "the row played what the server no longer lists so";
        // Cleared first because an earlier case may have left its loader here, and the wait below
        // would then end before this alert had handed over its own.
        list.replacement.reset();
        alert->performAction(action(alert, QStringLiteral("Open Again")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list.replacement != nullptr; }, kWait));
        const auto fresh = std::dynamic_pointer_cast<KDBrowseDLNALoader>(list.replacement);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(fresh->folderUuid(), QStringLiteral("c"));
        QCoreApplication::processEvents();
        list.current->setDelegate(&list); // the list keeps showing the rows of the first loader
    }

    // Rows handed over while the tap is checked join the queue it starts.
    Listing slow;
    // The answer about the song comes 300 ms late, which keeps the check open while the next row
    // is added right after the tap.
    slow.delayMs = 300;
    m_server.setHandler(listing(slow));
    auto later = std::make_shared<KDMediaInfo>();
    later->setType(KDMediaTypeMusic);
    later->setFilename(QStringLiteral("Song 1"));
    row->command()->playMediaArray({row->mediaInfo()}, 0);
    row->command()->addToMediaArray({later});
    // The queue may still be empty or already hold the tapped song, but the added row must not
    // come first.
    EXPECT_TRUE(KDMusicPlayer::shared().items().isEmpty() || KDMusicPlayer::shared().items().value(0) != later);
    ASSERT_TRUE(QTest::qWaitFor([&] { return KDMusicPlayer::shared().items().size() == 2; }, kWait));
    EXPECT_EQ(KDMusicPlayer::shared().items().value(1), later);
    KDMusicPlayer::resetShared();
    KDMusicPlayer::setStreamerFactory(nullptr);
}

// A check still running when the browser has gone (the program's end, or a
// queue checked as it is let go) can tell nothing; it must not make a new
// browser away from the main thread.
TEST(DLNAObjectCheckTest, ACheckOffTheMainThreadWithNoBrowserCannotTellAndMakesNone)
{
    KDDLNABrowser::resetShared();
    KDDLNAObjectCheck::Remembered remembered;
    remembered.objectID = QStringLiteral("item-0");
    remembered.type = KNDLNAMediaItemTypeMusic;
    remembered.title = QStringLiteral("Song 0");
    // Starts with a value other than the expected one, so a check that never stored its verdict
    // would fail the test.
    KDDLNAObjectCheck::Verdict verdict = KDDLNAObjectCheck::Verdict::other;
    std::thread check([&] { verdict = KDDLNAObjectCheck::check(QStringLiteral("srv-b"), QStringLiteral("127.0.0.1"), remembered); });
    // The thread writes to locals of this function by reference, so it has to be joined before the
    // verdict is read.
    check.join();
    EXPECT_EQ(verdict, KDDLNAObjectCheck::Verdict::cannotTell);
    EXPECT_FALSE(KDDLNABrowser::hasShared());
}
