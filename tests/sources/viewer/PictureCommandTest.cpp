// The picture command: a Documents or Photos row opens the browser on this
// device at the tapped picture with the share and delete choice of the
// records' locations; play-one; history and analytics; later rows joining the
// open browser (and dropped once it closed); files opened in place; a DLNA
// renderer target opening the remote picture player, which is deleted once
// closed.

#include "cast/viewer/ViewerFixture.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/local/KDiPhotoURL.h"
#include "browser/KDListViewElement.h"
#include "cast/KDDLNARenderer.h"
#include "cast/RemoteImagePlayer.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/Label.h"
#include "sources/local/KDBrowseLocalLoader.h"
#include "support/AnalyticsLog.h"
#include "support/CollectedRows.h"
#include "viewer/KDImagePlayerCommand.h"
#include "viewer/KDSaveActivity.h"

#include <QPointer>
#include <QTemporaryDir>

namespace {

using Rows = testsupport::CollectedRows;

} // namespace

TEST_F(ViewerTest, ADocumentsPictureRowOpensTheBrowserAtItFittedAndTitled)
{
    documentsPictures(10);
    // A file that is not a picture gives the type filter below something to leave out: eleven
    // files are written, ten records must come through.
    documentsPicture(QStringLiteral("notes.txt"));
    Rows list;
    auto loader = KDBrowseLocalLoader::loaderWithBrowseType(7, QString());
    loader->setDelegate(&list);
    loader->start();
    // start() does not promise a finished list, so the wait runs the event loop until the loader
    // reports done. After 20 seconds without that the test stops here instead of reading a partial
    // list.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->result() == KDLoaderResultDone; }, 20000));

    // The list hands the command the pictures of the list and the tapped one.
    QList<KDMediaInfoPtr> pictures;
    // Stays null if no picture row is named p03.jpg, and the assertion below then ends the test
    // before the pointer is used.
    KDListViewElementPtr tapped;
    for (const KDListViewElementPtr& row : list.rows)
        if (row->mediaInfo() && row->mediaInfo()->type() == KDMediaTypeImage) {
            pictures.append(row->mediaInfo());
            if (row->mediaInfo()->filename() == QStringLiteral("p03.jpg"))
                tapped = row;
        }
    ASSERT_EQ(pictures.size(), 10);
    ASSERT_TRUE(tapped);
    // The start index counts within the pictures, not within the list's rows, which also hold the
    // text file. indexOf compares shared pointers, so it finds the very record the row holds: p03
    // is at index 2, which the title shows as "3 of 10".
    tapped->command()->playMediaArray(pictures, pictures.indexOf(tapped->mediaInfo()));

    ZGPhotoBrowser* b = browser();
    ASSERT_TRUE(b);
    EXPECT_EQ(title(b), QStringLiteral("3 of 10"));
    EXPECT_EQ(caption(b), QStringLiteral("p03"));
    ZGZoomingScrollView* page = shownPage(b);
    ASSERT_TRUE(page);
    // A 400 x 300 picture on a 1024 x 768 page is fitted, and can go down to 1.
    EXPECT_DOUBLE_EQ(page->zoomScale(), 2.56);
    EXPECT_DOUBLE_EQ(page->minimumZoomScale(), 1.0);
    EXPECT_DOUBLE_EQ(page->maximumZoomScale(), 4.0);
    // Both sides give the same factor, 1024 / 400 = 768 / 300 = 2.56, so the fitted picture covers
    // the page exactly and its frame starts at 0, 0 with no margin.
    EXPECT_EQ(page->imageFrame(), QRectF(0, 0, 1024, 768));
    EXPECT_TRUE(b->deleteButton()->isVisible());
    EXPECT_TRUE(b->applicationActivities().isEmpty()) << "Documents pictures get no extra share action";
    // value(0) yields a null pointer for an empty history, so a missing entry fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(KDHistory::shared().allHistory().value(0), tapped->mediaInfo());
    EXPECT_EQ(loggedEventNames(), QStringList{QStringLiteral("kd_play_image_on_device_local_documents")});
    saveScreenshot(window.widget(), QStringLiteral("viewer-documents-3-of-10.png"));
}

// Each row of the table is played by a command of its own and its browser closed again, so no case
// can pass on what an earlier one left open.
TEST_F(ViewerTest, TheShareAndDeleteChoiceFollowsTheRecordsLocations)
{
    QTemporaryDir library;
    photos::PhotoLibrary::setSharedRoot(library.path());
    testsupport::writeFile(library.filePath("beach.jpg"), testsupport::encoded(testsupport::markedPicture({64, 48})));
    const QString assetId = photos::PhotoLibrary::localIdentifierForRelativePath(QStringLiteral("beach.jpg"));

    auto photosRecord = [&](const QString& id) {
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeImage);
        media->setLocation(KDMediaLocationLibrary);
        media->setTitle(QStringLiteral("beach"));
        media->setUrl(KDiPhotoURL::initWithIPhotoID(id));
        return media;
    };
    // Starts from a Documents record and changes only the location and the MIME type, so a
    // different outcome for the same file name comes from those two fields.
    auto serverRecord = [](const QString& name) {
        auto media = documentsRecord(name);
        media->setLocation(200);
        media->setMime(QStringLiteral("image/png"));
        return media;
    };
    documentsPictures(2);

    struct Case {
        const char* name;
        // In the mixed case the tapped record is the server's, yet the expected choice is that of
        // the Documents case: delete button, no save activity, Save As offered. The choice is
        // therefore not read from the tapped record alone.
        QList<KDMediaInfoPtr> records;
        // Zero-based index into records as passed, before missing pictures are dropped. In the
        // last case start is 1, but the record before it goes, so the browser holds one picture
        // and reads "1 of 1".
        qsizetype start;
        bool deleteButton;
        bool saveActivity;
        bool saveAs;
        qsizetype count;
        QString position;
    } cases[] = {
        {"Photos", {photosRecord(assetId)}, 0, true, true, false, 1, "1 of 1"},
        {"Documents", {documentsRecord("p01.jpg"), documentsRecord("p02.jpg")}, 1, true, false, true, 2, "2 of 2"},
        {"server", {serverRecord("p01.jpg")}, 0, false, true, true, 1, "1 of 1"},
        {"Documents then server", {documentsRecord("p01.jpg"), serverRecord("p02.jpg")}, 1, true, false, true, 2,
         "2 of 2"},
        // A Photos record whose picture is gone is left out; the tapped one still opens.
        {"gone Photos record", {photosRecord(QStringLiteral("missing/L0/001")), photosRecord(assetId)}, 1, true, true,
         false, 1, "1 of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KDImagePlayerCommand command;
        command.playMediaArray(c.records, c.start);
        ZGPhotoBrowser* b = browser();
        ASSERT_TRUE(b);
        EXPECT_EQ(b->displayDeleteButton(), c.deleteButton);
        // The size is checked first, so front() is never called on an empty list. True means
        // exactly one activity, and that one a KDSaveActivity.
        EXPECT_EQ(b->applicationActivities().size() == 1
                      && std::dynamic_pointer_cast<KDSaveActivity>(b->applicationActivities().front()),
                  c.saveActivity);
        EXPECT_EQ(!b->excludesSaveAs(), c.saveAs);
        EXPECT_EQ(b->numberOfPhotos(), c.count);
        EXPECT_EQ(title(b), c.position);
        EXPECT_EQ(command.iOSPlayer(), b);
        closeBrowser();
        // The command is still alive here, so a null player shows that it lets go of the browser
        // at closing, not at its own destruction.
        EXPECT_FALSE(command.iOSPlayer());
    }
    // Done before the temporary directory goes out of scope, so the shared library does not
    // outlast the folder it was pointed at.
    photos::PhotoLibrary::resetShared();
}

TEST_F(ViewerTest, PlayOneShowsOnlyTheTappedPictureAndLaterRowsJoinOnlyAnOpenBrowser)
{
    const QList<KDMediaInfoPtr> records = documentsPictures(6);
    auto one = KDImagePlayerCommand::playOneCommand();
    EXPECT_EQ(one->name(), QStringLiteral("Play Selected Item"));
    one->playMediaArray(records, 3);
    ZGPhotoBrowser* b = browser();
    ASSERT_TRUE(b);
    EXPECT_EQ(title(b), QStringLiteral("1 of 1"));
    EXPECT_EQ(caption(b), QStringLiteral("p04"));
    // The browser is open, yet the play-one command does not report it as its player. Rows added
    // through this command therefore leave the count at 1.
    EXPECT_FALSE(one->iOSPlayer());
    one->addToMediaArray({records[4]});
    EXPECT_EQ(b->numberOfPhotos(), 1);
    closeBrowser();

    KDImagePlayerCommand play;
    EXPECT_EQ(play.name(), QStringLiteral("Play"));
    // The row is not kept for later either: the play that follows shows "2 of 4", where a
    // remembered row would have made five.
    play.addToMediaArray({records[5]}); // nothing shown yet
    EXPECT_FALSE(browser());
    play.playMediaArray(records.mid(0, 4), 1);
    b = browser();
    ASSERT_TRUE(b);
    EXPECT_EQ(title(b), QStringLiteral("2 of 4"));
    play.addToMediaArray(records.mid(4, 2));
    EXPECT_EQ(title(b), QStringLiteral("2 of 6")) << "the counter grows, the page stays";
    EXPECT_EQ(caption(b), QStringLiteral("p02"));
    closeBrowser();
    play.addToMediaArray({records[0]}); // dropped silently
    EXPECT_FALSE(browser());
    // One entry for each of the two plays, p04 and p02. Neither the pictures shown beside them nor
    // the rows added later are recorded.
    EXPECT_EQ(KDHistory::shared().allHistory().size(), 2);
}

TEST_F(ViewerTest, ADlnaRendererTargetOpensTheRemotePicturePlayerAndLaterRowsJoinIt)
{
    const QList<KDMediaInfoPtr> records = documentsPictures(3);
    // Only the tapped record gets this text, so finding it in the player's item at index 1 shows
    // that it was carried over from the right record.
    records[1]->setDidl(QStringLiteral("<DIDL-Lite>p02</DIDL-Lite>"));
    auto dlna = KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:tv"), QStringLiteral("Bedroom TV"), QString());
    KDRenderersList::shared().addRenderer(dlna);
    // The renderer must be current before the play: it is what sends the pictures to the remote
    // player, and no browser opens on this device.
    KDRenderersList::shared().setCurrentRenderer(dlna);
    KDImagePlayerCommand play;
    play.playMediaArray(records.mid(0, 2), 1);
    EXPECT_FALSE(browser());
    EXPECT_EQ(play.renderer(), dlna);
    RemoteImagePlayer& player = RemoteImagePlayer::shared();
    EXPECT_TRUE(player.isBeingPresented());
    ASSERT_EQ(player.images().size(), 2);
    const RemoteImagePlayerItemPtr item = player.images()[1];
    EXPECT_EQ(item->name, records[1]->title());
    EXPECT_EQ(item->url, records[1]->url());
    EXPECT_EQ(item->didl, QStringLiteral("<DIDL-Lite>p02</DIDL-Lite>"));
    EXPECT_EQ(item->mime, records[1]->mime());
    // Zero-based, while the title counts from one: index 1 is shown as "2 / 3" once the third
    // picture has joined.
    EXPECT_EQ(player.lastIndex(), 1);
    EXPECT_EQ(player.helper()->renderer(), QStringLiteral("uuid:tv"));
    EXPECT_EQ(KDHistory::shared().allHistory().value(0), records[1]);
    EXPECT_EQ(loggedEventNames(), QStringList{QStringLiteral("kd_play_image_on_dlna_renderer_local_documents")});

    // Rows the list loads later join the open player.
    play.addToMediaArray({records[2]});
    ASSERT_EQ(player.images().size(), 3);
    EXPECT_EQ(player.images()[2]->url, records[2]->url());
    EXPECT_EQ(player.titleItem()->text(), QStringLiteral("2 / 3"));

    // Closed, the screen is deleted, and rows loaded after that join no screen.
    const QPointer<RemoteImagePlayer> closed(&player);
    player.dismissViewController();
    // Qt holds deferred deletions back until control returns to an event loop, which does not
    // happen inside the test body. Sending them explicitly destroys the closed screen now, so the
    // next check does not depend on timing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closed.isNull()) << "the closed picture screen is kept";
    play.addToMediaArray({records[0]});
    // The old screen is gone, so shared() hands out another object here. It must be empty, and
    // resetShared() then drops it.
    EXPECT_TRUE(RemoteImagePlayer::shared().images().isEmpty()) << "rows loaded after the close joined a screen";
    RemoteImagePlayer::resetShared();
    KDDLNABrowser::resetShared();
}

TEST_F(ViewerTest, FilesOpenedInPlaceShowInOrderWithTheirNames)
{
    // The two names cover both ways of splitting. Only the last suffix is cut, so
    // Holiday.2019.jpeg gives "Holiday.2019" and "jpeg"; a name without a suffix is kept whole and
    // paired with "jpg".
    const QString a = documentsPicture(QStringLiteral("Holiday.2019.jpeg"));
    const QString b2 = documentsPicture(QStringLiteral("scan"));
    KDImagePlayerCommand::playImagesInPlaceWithUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b2)});
    ZGPhotoBrowser* b = browser();
    ASSERT_TRUE(b);
    EXPECT_EQ(title(b), QStringLiteral("1 of 2"));
    EXPECT_EQ(caption(b), QStringLiteral("Holiday.2019"));
    EXPECT_EQ(b->displayedPhotos()[0]->additionalActivityItems(), (QStringList{"Holiday.2019", "jpeg"}));
    EXPECT_EQ(b->displayedPhotos()[1]->additionalActivityItems(), (QStringList{"scan", "jpg"}));
    // These files lie in Documents too, but opened by URL they get no delete button and one extra
    // activity, unlike the Documents records played through a command.
    EXPECT_FALSE(b->displayDeleteButton());
    EXPECT_EQ(b->applicationActivities().size(), 1);
    ASSERT_TRUE(shownPage(b));
    // Opening in place leaves no trace in history or analytics, whereas playMediaArray adds to
    // both.
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
    EXPECT_TRUE(loggedEventNames().isEmpty());
}
