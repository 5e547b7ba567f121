// The picture browser driven as a user drives it: arrows, keys, drags and
// clicks page; the current picture and its neighbours load, the rest are
// freed; pages fit and zoom by the zoom rules (double click, wheel, drag to
// pan); bars hide 5 s after the last interaction; delete removes the file
// (or trashes a Photos picture) and only then the picture; the slideshow
// steps, shuffles and repeats; the title view and the external-screen
// placeholder follow their geometry.

#include "cast/viewer/ViewerFixture.h"

#include "access/local/KDiPhotoURL.h"
#include "model/KNAnyURL.h"
#include "platform/app/IdleTimer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/photos/Asset.h"
#include "platform/photos/PhotoLibrary.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Button.h"
#include "support/PictureHttpServer.h"
#include "viewer/KDAirPlayView.h"
#include "viewer/KDImagePlayerCommand.h"
#include "viewer/KDImagePlayerSettings.h"
#include "viewer/KDSaveActivity.h"
#include "viewer/KDSlideshowOptionsProvider.h"

#include <QCheckBox>
#include <QApplication>
#include <QImageReader>
#include <QMenu>
#include <QWheelEvent>
#include <QComboBox>
#include <QPushButton>
#include <QTemporaryDir>

#include <thread>

namespace {

// Gives the alert on top of the window, or null when nothing or another kind of controller is on
// top, so the tests also use it to ask whether an alert is up.
ui::AlertController* shownAlert()
{
    return qobject_cast<ui::AlertController*>(KNUtils::topViewController());
}

// Finds the button by its title and runs its action by index, as a click would. A missing alert or
// title fails the test, but an ASSERT here leaves just this helper, so the calling test goes on to
// its next line.
void clickAlertButton(const QString& title)
{
    ui::AlertController* alert = shownAlert();
    ASSERT_TRUE(alert);
    for (int i = 0; i < alert->actions().size(); ++i)
        if (alert->actions()[i]->title() == title) {
            alert->performAction(i);
            return;
        }
    FAIL() << "no button " << title.toStdString();
}

} // namespace

// Adds to the viewer fixture a way to open the browser through the picture command and keeps that
// command in the fixture.
class BrowserTest : public ViewerTest {
protected:
    // Opens the browser over `records` at `start` through the picture command.
    ZGPhotoBrowser* open(const QList<KDMediaInfoPtr>& records, qsizetype start)
    {
        // Kept in a member so that the command lives on after open() returns, until the next
        // open() or the end of the test.
        m_command = std::make_shared<KDImagePlayerCommand>();
        m_command->playMediaArray(records, start);
        ZGPhotoBrowser* b = browser();
        // An ASSERT cannot be used in a function that returns a value, so a missing browser is
        // recorded here and null is returned; callers check it with their own ASSERT before using
        // it.
        EXPECT_TRUE(b);
        return b;
    }
    std::shared_ptr<KDImagePlayerCommand> m_command;
};

TEST_F(BrowserTest, ArrowsKeysAndDragsPageAndEscapeCloses)
{
    // Start positions count from 0 and titles from 1, so position 2 shows "3 of 10" and the first
    // Right key leads to "4 of 10".
    ZGPhotoBrowser* b = open(documentsPictures(10), 2);
    ASSERT_TRUE(b);
    QWidget* v = b->view();
    QTest::keyClick(v, Qt::Key_Right);
    EXPECT_EQ(title(b), QStringLiteral("4 of 10"));
    QTest::mouseClick(b->previousButton(), Qt::LeftButton);
    EXPECT_EQ(title(b), QStringLiteral("3 of 10"));
    QTest::mouseClick(b->nextButton(), Qt::LeftButton);
    QTest::mouseClick(b->nextButton(), Qt::LeftButton);
    EXPECT_EQ(title(b), QStringLiteral("5 of 10"));

    // A drag to the left shows the next picture, to the right the previous one.
    auto drag = [&](int dx, int dy) {
        // The page is looked up at each drag because paging changes which one is shown. The lambda
        // holds b by reference, so after b is set to a newly opened browser the same drag works on
        // that one.
        ZGZoomingScrollView* page = shownPage(b);
        ASSERT_TRUE(page);
        const QPoint from(page->width() / 2, page->height() / 2);
        QTest::mousePress(page, Qt::LeftButton, {}, from);
        // The pointer travels in five equal moves, as a hand would: for dx = -300 it stands at
        // -60, -120, -180, -240 and -300 from the middle, and is released at the last of these.
        for (int step = 1; step <= 5; ++step)
            QTest::mouseMove(page, from + QPoint(dx * step / 5, dy * step / 5));
        QTest::mouseRelease(page, Qt::LeftButton, {}, from + QPoint(dx, dy));
    };
    drag(-300, 0);
    EXPECT_EQ(title(b), QStringLiteral("6 of 10"));
    drag(300, 10);
    EXPECT_EQ(title(b), QStringLiteral("5 of 10"));
    drag(-40, 0); // too short: stays
    EXPECT_EQ(title(b), QStringLiteral("5 of 10"));

    QTest::keyClick(v, Qt::Key_Left);
    EXPECT_EQ(title(b), QStringLiteral("4 of 10"));
    EXPECT_TRUE(b->previousButton()->isEnabled());
    // Three presses lead from picture 4 to picture 1; the other two must change nothing, since
    // paging stops at the first picture and does not wrap round.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(b->view(), Qt::Key_Left);
    EXPECT_EQ(title(b), QStringLiteral("1 of 10"));
    EXPECT_FALSE(b->previousButton()->isEnabled());

    QTest::keyClick(b->view(), Qt::Key_Escape);
    EXPECT_FALSE(browser());

    // A downward drag closes too.
    b = open(documentsPictures(3), 0);
    ASSERT_TRUE(b);
    drag(0, 250);
    EXPECT_FALSE(browser());
}

TEST_F(BrowserTest, TheShownPictureAndItsNeighboursLoadAndTheOthersAreFreed)
{
    ZGPhotoBrowser* b = open(documentsPictures(10), 7);
    ASSERT_TRUE(b);
    EXPECT_EQ(title(b), QStringLiteral("8 of 10"));
    // Pictures load in the background, so the test waits for three of them before it compares
    // positions. The list starts at position 7, whose neighbours are 6 and 8.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadedPositions(b).size() == 3; }, 10000));
    EXPECT_EQ(loadedPositions(b), (QList<qsizetype>{6, 7, 8}));

    QTest::keyClick(b->view(), Qt::Key_Right);
    // One step on, position 9 has to be loaded and position 6 freed. Waiting for the exact list
    // covers both, in whichever order they happen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadedPositions(b) == QList<qsizetype>{7, 8, 9}; }, 10000));
    EXPECT_LE(b->visiblePages().size(), 2);

    // A picture that cannot be read shows the failure image and cannot be shared.
    QFile::resize(QDir(home.documents()).filePath("p10.jpg"), 30);
    ZGPhotoBrowser* again = nullptr;
    // The browser that may already hold p10 from the whole file is closed first, so that the new
    // one has to read the file cut down to 30 bytes.
    closeBrowser();
    again = open(documentsPictures(0) + QList<KDMediaInfoPtr>{documentsRecord("p10.jpg")}, 0);
    ASSERT_TRUE(again);
    ASSERT_TRUE(QTest::qWaitFor([&] { return again->visiblePages().value(0)->isShowingFailure(); }, 10000));
    EXPECT_FALSE(again->actionButton()->isEnabled());
    EXPECT_TRUE(again->visiblePages().value(0)->loadingIndicator()->isHidden());
}

namespace {

// An address source that answers at once, or from a thread of its own.
class FileSource : public ZGDynamicURL {
public:
    FileSource(const QUrl& url, bool fromAnotherThread) : m_url(url), m_fromAnotherThread(fromAnotherThread) {}
    // Both ways call the completion before this method returns, because the thread is joined; what
    // differs is the thread the completion runs on. The caller is blocked during the join, so a
    // completion that waited for the calling thread would never end.
    void generateURLWithCompletion(KNURL::URLCompletion completion) override
    {
        if (!m_fromAnotherThread) {
            completion(m_url, QString());
            return;
        }
        std::thread([url = m_url, completion] { completion(url, QString()); }).join();
    }

private:
    QUrl m_url;
    bool m_fromAnotherThread;
};

} // namespace

TEST_F(BrowserTest, APictureIsReadAsSoonAsItsAddressIsKnownOnTheMainThread)
{
    // Called for the file p01.jpg it writes; the records it returns are not needed, as the photo
    // is built from an address source.
    documentsPictures(1);
    const QUrl file = QUrl::fromLocalFile(QDir(home.documents()).filePath("p01.jpg"));
    for (const bool fromAnotherThread : {false, true}) {
        SCOPED_TRACE(fromAnotherThread ? "address from another thread" : "address at once");
        // A new photo for each round, so that an image or address from the first round cannot
        // satisfy the checks of the second.
        auto photo = ZGPhoto::photoWithURL(std::make_shared<FileSource>(file, fromAnotherThread));
        photo->loadUnderlyingImageAndNotify();
        // Given at once on the main thread, the file is being read before
        // the main thread does anything else; from another thread the
        // address comes through the main thread's queue.
        EXPECT_EQ(photo->loadedAddress(), fromAnotherThread ? QUrl() : file);
        // Waiting here runs the event loop, which is what delivers an address queued by the other
        // thread. Before this line it is still undelivered, even though that thread has already
        // ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !photo->underlyingImage().isNull(); }, 10000));
        EXPECT_EQ(photo->loadedAddress(), file);
        EXPECT_FALSE(photo->isLoading());
    }
}

TEST_F(BrowserTest, ZoomLimitsFollowThePageThePictureAndTheSafeArea)
{
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    window.widget()->resize(375, 667);
    // The zoom is the largest scale at which the whole picture fits the page: 375 / 200 = 1.875
    // and 375 / 4000 = 0.09375. The minimum is that scale but at most 1, so the small picture can
    // be shrunk to its own size. With a safe area, the larger of the two opposite insets counts on
    // both sides: 667 - 2 * 47 = 573 points for 1000 pixels gives 0.573.
    struct Case {
        const char* name;
        QSize picture;
        QMarginsF insets;
        qreal zoom;
        qreal minimum;
    } cases[] = {
        {"small picture", {200, 200}, {}, 1.875, 1.0},
        {"large picture", {4000, 3000}, {}, 0.09375, 0.09375},
        {"tall picture in a safe area", {100, 1000}, {0, 47, 0, 34}, 0.573, 0.573},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the browser opens, so that its first layout already takes the insets into
        // account.
        ui::Device::setSafeAreaInsets(c.insets);
        // Each case gets a file of its own, z1.png to z3.png, so no case can show a picture loaded
        // for another. The counter also marks the large picture as number 2.
        const QString name = QStringLiteral("z%1.png").arg(++n);
        documentsPicture(name, c.picture);
        ZGPhotoBrowser* b = open({documentsRecord(name)}, 0);
        ASSERT_TRUE(b);
        ZGZoomingScrollView* page = shownPage(b);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->size(), QSize(375, 667));
        EXPECT_NEAR(page->zoomScale(), c.zoom, 1e-9);
        EXPECT_NEAR(page->minimumZoomScale(), c.minimum, 1e-9);
        EXPECT_DOUBLE_EQ(page->maximumZoomScale(), 3.0);
        if (n == 2) {
            // Decoded at the page's size, not at 4000 x 3000.
            EXPECT_LE(b->currentPhoto()->underlyingImage().width(), 375 * 2);
            // The photo still reports the size of the picture in the file, which zoom scales refer
            // to: 0.09375 is 375 / 4000 whatever size was decoded.
            EXPECT_EQ(b->currentPhoto()->fullSize(), QSize(4000, 3000));
        }
        closeBrowser();
    }
}

TEST_F(BrowserTest, DoubleClickWheelAndDragZoomAndPan)
{
    ZGPhotoBrowser* b = open(documentsPictures(2, {2000, 1500}), 0);
    ASSERT_TRUE(b);
    ZGZoomingScrollView* page = shownPage(b);
    ASSERT_TRUE(page);
    // The page is 1024 x 768 and the picture has the same proportions, so width and height both
    // give 0.512 and the fitted picture leaves no margin.
    const qreal fit = 1024.0 / 2000.0;
    EXPECT_DOUBLE_EQ(page->zoomScale(), fit);

    // Double click at a point: the middle of the zoom range around it.
    const QPoint at(300, 200);
    // Taken before the zoom, while the click point still maps to its old place in the picture;
    // here that is 300 / 0.512 = 585.9 across and 390.6 down.
    const QPointF picturePoint = page->picturePoint(at);
    QTest::mouseDClick(page, Qt::LeftButton, {}, at);
    // Halfway between the fitted scale and the largest one: (4 + 0.512) / 2 = 2.256.
    const qreal middle = (4.0 + fit) / 2;
    EXPECT_NEAR(page->zoomScale(), middle, 1e-9);
    // After the zoom, the picture point that was clicked has to lie in the middle of the page, not
    // under the pointer. One picture pixel of difference is allowed.
    const QPointF centre = page->picturePoint(QPointF(page->width() / 2.0, page->height() / 2.0));
    EXPECT_NEAR(centre.x(), picturePoint.x(), 1.0);
    EXPECT_NEAR(centre.y(), picturePoint.y(), 1.0);
    // Zoomed past its decoded size, the visible part is decoded again.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->regionShown().isEmpty(); }, 10000));
    saveScreenshot(window.widget(), QStringLiteral("viewer-zoomed-sharp.png"));
    // At 2.256 the page is 1024 / 2.256 = 453.9 picture pixels wide, so the region may be at most
    // 455 wide. Decoding all 2000 would fail here.
    EXPECT_LE(page->regionShown().width(), int(page->width() / middle) + 2);

    // Dragging pans the zoomed picture instead of paging.
    const QPointF before = page->contentOffset();
    // The pointer goes 100 to the left and 40 up, so the offset grows by 100 and 40. Zoomed, the
    // picture is 4512 x 3384 and the offset starts near (810, 497), so neither edge stops the pan
    // and the full distance can be expected.
    QTest::mousePress(page, Qt::LeftButton, {}, QPoint(500, 400));
    QTest::mouseMove(page, QPoint(450, 380));
    QTest::mouseMove(page, QPoint(400, 360));
    QTest::mouseRelease(page, Qt::LeftButton, {}, QPoint(400, 360));
    EXPECT_NEAR(page->contentOffset().x(), before.x() + 100, 1e-6);
    EXPECT_NEAR(page->contentOffset().y(), before.y() + 40, 1e-6);
    EXPECT_EQ(title(b), QStringLiteral("1 of 2"));

    QTest::mouseDClick(page, Qt::LeftButton, {}, at);
    EXPECT_DOUBLE_EQ(page->zoomScale(), fit) << "a second double click returns to fit";

    // The wheel zooms about the pointer, within the limits.
    const QPointF under = page->picturePoint(QPointF(700, 300));
    // An angle of 240 is two notches of an ordinary wheel, turned away from the user, which zooms
    // in. The event can live on the stack and be sent repeatedly because sendEvent handles it
    // before returning.
    QWheelEvent wheel(QPointF(700, 300), page->mapToGlobal(QPointF(700, 300)), {}, QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(page, &wheel);
    EXPECT_GT(page->zoomScale(), fit);
    // The same page point is mapped to the picture before and after the zoom; the two must agree
    // to half a pixel, or the picture would slide away from under the pointer.
    const QPointF still = page->picturePoint(QPointF(700, 300));
    EXPECT_NEAR(still.x(), under.x(), 0.5);
    EXPECT_NEAR(still.y(), under.y(), 0.5);
    // Far more turns than are needed to reach the limit, so the scale has to stop at exactly 4
    // instead of passing it.
    for (int i = 0; i < 30; ++i)
        QCoreApplication::sendEvent(page, &wheel);
    EXPECT_DOUBLE_EQ(page->zoomScale(), 4.0);
}

TEST_F(BrowserTest, BarsHideFiveSecondsAfterTheLastInteractionAndAClickShowsThem)
{
    ZGPhotoBrowser* b = open(documentsPictures(3), 0);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->controlsHidden());
    // The times are chosen so that the restart shows: the key comes at about 4 s, and 2 s later 6
    // s have passed since opening, so bars that still counted from the opening would be gone. They
    // are due at about 9 s, and the last wait runs until about 10 s.
    QTest::qWait(4000);
    EXPECT_FALSE(b->controlsHidden());
    QTest::keyClick(b->view(), Qt::Key_Right); // a jump starts the 5 s again
    QTest::qWait(2000);
    EXPECT_FALSE(b->controlsHidden());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->controlsHidden(); }, 4000));
    EXPECT_FALSE(b->doneButton()->isVisible());
    saveScreenshot(window.widget(), QStringLiteral("viewer-bars-hidden.png"));

    ZGZoomingScrollView* page = shownPage(b);
    QTest::mouseClick(page, Qt::LeftButton, {}, QPoint(100, 100));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->controlsHidden(); }, 2000));
    // A double click does not toggle the bars.
    QTest::mouseDClick(page, Qt::LeftButton, {}, QPoint(100, 100));
    // A toggle caused by the first click of the pair could come late, so the test gives it time to
    // happen before it looks at the bars.
    QTest::qWait(400);
    EXPECT_FALSE(b->controlsHidden());
}

TEST_F(BrowserTest, DeletingADocumentsPictureRemovesTheFileAndThenThePicture)
{
    ZGPhotoBrowser* b = open(documentsPictures(5), 4);
    ASSERT_TRUE(b);
    ASSERT_TRUE(shownPage(b));
    // The button just asks; the file and the picture have to stay until the question is answered,
    // and Cancel must leave both as they were.
    QTest::mouseClick(b->deleteButton(), Qt::LeftButton);
    clickAlertButton(QStringLiteral("Cancel"));
    EXPECT_EQ(title(b), QStringLiteral("5 of 5"));
    EXPECT_TRUE(QFile::exists(QDir(home.documents()).filePath("p05.jpg")));

    QTest::mouseClick(b->deleteButton(), Qt::LeftButton);
    clickAlertButton(QStringLiteral("Delete Photo"));
    // The last of five is deleted, so there is no following picture to move up and the one before
    // it is shown. Because the file goes before the picture, the new title is also the sign that
    // the file can be checked at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return title(b) == QStringLiteral("4 of 4"); }, 5000));
    EXPECT_FALSE(QFile::exists(QDir(home.documents()).filePath("p05.jpg")));
    EXPECT_EQ(caption(b), QStringLiteral("p04"));

    // A file that cannot be removed keeps its picture and says so.
    const QString p04 = QDir(home.documents()).filePath("p04.jpg");
    QFile::remove(p04);
    // A folder with something in it takes the place of p04.jpg. Removing a file fails on it
    // whatever the user's rights, so the failure does not depend on who runs the test.
    QDir().mkpath(p04 + "/inside");
    QTest::mouseClick(b->deleteButton(), Qt::LeftButton);
    clickAlertButton(QStringLiteral("Delete Photo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAlert() != nullptr; }, 5000));
    // The title tells this alert from the question before it, which could also satisfy the wait
    // for an alert.
    EXPECT_EQ(shownAlert()->title(), QStringLiteral("Error"));
    shownAlert()->performAction(0);
    EXPECT_EQ(title(b), QStringLiteral("4 of 4"));

    // The last picture deleted closes the browser.
    closeBrowser();
    documentsPicture(QStringLiteral("only.jpg"));
    b = open({documentsRecord("only.jpg")}, 0);
    ASSERT_TRUE(b);
    ASSERT_TRUE(shownPage(b));
    // With a single picture there is nothing to step to, so neither the slideshow nor the next
    // arrow is offered.
    EXPECT_FALSE(b->playButton()->isEnabled());
    EXPECT_FALSE(b->nextButton()->isEnabled());
    QTest::mouseClick(b->deleteButton(), Qt::LeftButton);
    clickAlertButton(QStringLiteral("Delete Photo"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return browser() == nullptr; }, 5000));
    EXPECT_FALSE(QFile::exists(QDir(home.documents()).filePath("only.jpg")));
}

TEST_F(BrowserTest, DeletingAPhotosPictureMovesItToTheTrash)
{
    QTemporaryDir library;
    QTemporaryDir data;
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // The desktop's trash folder lies under this directory, so it is pointed at a temporary one
    // before anything is deleted; otherwise the test would fill the user's own trash. The old
    // value is put back at the end.
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    photos::PhotoLibrary::setSharedRoot(library.path());
    QList<KDMediaInfoPtr> records;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        testsupport::writeFile(library.filePath(name), testsupport::encoded(testsupport::markedPicture({64, 48})));
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeImage);
        media->setLocation(KDMediaLocationLibrary);
        media->setTitle(QString::fromUtf8(name));
        // A Photos picture is addressed by an identifier made from its path relative to the
        // library root, not by a file URL, so the shared root must already be the temporary
        // library.
        media->setUrl(KDiPhotoURL::initWithIPhotoID(
            photos::PhotoLibrary::localIdentifierForRelativePath(QString::fromUtf8(name))));
        records.append(media);
    }
    ZGPhotoBrowser* b = open(records, 0);
    ASSERT_TRUE(b);
    ASSERT_TRUE(shownPage(b));
    QTest::mouseClick(b->deleteButton(), Qt::LeftButton);
    clickAlertButton(QStringLiteral("Delete Photo"));
    // The first of two pictures goes, so the second moves into its place and the position stays 1
    // while the total drops.
    ASSERT_TRUE(QTest::qWaitFor([&] { return title(b) == QStringLiteral("1 of 1"); }, 5000));
    EXPECT_FALSE(QFile::exists(library.filePath("a.jpg")));
    EXPECT_TRUE(QFile::exists(data.path() + "/Trash/files/a.jpg"));
    EXPECT_EQ(caption(b), QStringLiteral("b.jpg"));
    // The browser is closed while its library is still in place; then the shared library is reset,
    // before the temporary folders disappear at the end of the test.
    closeBrowser();
    photos::PhotoLibrary::resetShared();
    qputenv("XDG_DATA_HOME", previous);
}

TEST_F(BrowserTest, TheSlideshowStepsShufflesRepeatsAndKeepsTheScreenOn)
{
    foundation::UserDefaults::standardUserDefaults().setInteger(7, QStringLiteral("ipSlideshowDelay"));
    EXPECT_EQ(KDImagePlayerSettings::slideshowDelay(), 4) << "a delay that is not offered reads as 4";
    EXPECT_FALSE(KDImagePlayerSettings::slideshowRepeat());
    EXPECT_FALSE(KDImagePlayerSettings::slideshowShuffle());

    const QList<KDMediaInfoPtr> records = documentsPictures(8);
    ZGPhotoBrowser* b = open(records, 4);
    ASSERT_TRUE(b);
    // The picture on screen and the order before shuffling are kept here, because the test later
    // checks that the first stays shown at the start and the second returns at the stop.
    const ZGPhotoPtr fifth = b->currentPhoto();
    const QList<ZGPhotoPtr> unshuffled = b->displayedPhotos();

    // Through the options screen: Shuffle on, Start.
    QTest::mouseClick(b->playButton(), Qt::LeftButton);
    auto* options = qobject_cast<KDSlideshowOptionsController*>(KNUtils::topViewController());
    ASSERT_TRUE(options);
    // While the options are open the browser's arrows are disabled, so the picture the slideshow
    // starts from cannot change underneath them.
    EXPECT_FALSE(b->nextButton()->isEnabled());
    options->shuffleBox()->setChecked(true);
    for (QPushButton* button : options->view()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Start"))
            QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(b->isSlideshowRunning());
    EXPECT_TRUE(KDImagePlayerSettings::slideshowShuffle());
    // Shuffling puts the current picture first, so the title changes from "5 of 8" to "1 of 8"
    // without a change of picture, and one pass from there covers all eight.
    EXPECT_EQ(title(b), QStringLiteral("1 of 8"));
    EXPECT_EQ(b->currentPhoto(), fifth) << "the same picture stays on screen";
    EXPECT_TRUE(app::IdleTimer::isIdleTimerDisabled());
    EXPECT_TRUE(b->controlsHidden());

    // Each tick of the slideshow's clock steps once; without repeat it stops
    // on the last picture and the unshuffled order comes back around it.
    QSet<ZGPhoto*> seen{fifth.get()};
    // The clock's handler is called directly instead of waiting for the delay. Seven ticks lead
    // from position 1 to 8, and with the starting picture already in the set, eight different
    // entries prove that none was shown twice.
    for (int tick = 1; tick < 8; ++tick) {
        b->onSlideshowTimer();
        EXPECT_EQ(title(b), QStringLiteral("%1 of 8").arg(tick + 1));
        seen.insert(b->currentPhoto().get());
    }
    EXPECT_EQ(seen.size(), 8);
    const ZGPhotoPtr last = b->currentPhoto();
    b->onSlideshowTimer();
    EXPECT_FALSE(b->isSlideshowRunning());
    EXPECT_EQ(b->displayedPhotos(), unshuffled);
    EXPECT_EQ(b->currentPhoto(), last);
    // The position is worked out again in the restored order: if the pass ended on the picture
    // that was third before shuffling, the title reads "3 of 8".
    EXPECT_EQ(title(b), QStringLiteral("%1 of 8").arg(unshuffled.indexOf(last) + 1));
    EXPECT_FALSE(app::IdleTimer::isIdleTimerDisabled());

    // With repeat and shuffle, no pass begins with the picture that ended the last one.
    for (int pass = 0; pass < 20; ++pass) {
        b->setSlideshowRepeat(true);
        b->setSlideshowShuffle(true);
        // A delay of 60 s keeps the real clock from adding a step between the ticks made by hand.
        // Repeat and shuffle are set before the start, which is when the first order is made.
        b->startSlideshowWithDelay(60);
        for (int tick = 1; tick < 8; ++tick)
            b->onSlideshowTimer();
        const ZGPhotoPtr ending = b->currentPhoto();
        // The seven ticks before this one end on the eighth picture, so this one starts a new pass
        // in a new order. A plain random order would begin with the ending picture about once in
        // eight times, so twenty rounds would reveal it with a chance of about 93 %.
        b->onSlideshowTimer();
        ASSERT_TRUE(b->isSlideshowRunning());
        EXPECT_EQ(title(b), QStringLiteral("1 of 8"));
        EXPECT_NE(b->currentPhoto(), ending);
        b->stopSlideshow();
    }
    // With repeat and no shuffle the first picture follows the last.
    b->setSlideshowRepeat(true);
    b->setSlideshowShuffle(false);
    // Starting on the last of the eight pictures makes the very first tick wrap round.
    b->jumpToPageAtIndex(7, false);
    b->startSlideshowWithDelay(2);
    b->onSlideshowTimer();
    EXPECT_EQ(title(b), QStringLiteral("1 of 8"));
    // A click on the page stops it.
    QTest::mouseClick(shownPage(b), Qt::LeftButton, {}, QPoint(50, 50));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b->isSlideshowRunning(); }, 2000));
}

TEST_F(BrowserTest, TitleViewShowsOneLineWhenTooLowForTwo)
{
    KDTitleView view;
    // Shown before it is resized, because Qt holds back the resize event of a hidden widget until
    // it is shown, and the labels would not be laid out in between.
    view.show();
    view.label()->setText(QStringLiteral("Beach"));
    view.detailsLabel()->setText(QStringLiteral("3 of 10"));
    // The least height that holds both lines, taken from the labels themselves so that the test
    // does not depend on the font. One pixel less must hide the details and give the title the
    // whole view.
    const int both = view.label()->sizeHint().height() + view.detailsLabel()->sizeHint().height();
    view.resize(200, both);
    EXPECT_FALSE(view.detailsLabel()->isHidden());
    // QRect's bottom() is the last row inside the rectangle, so one more is the first row below
    // the title: the lines touch without overlapping.
    EXPECT_EQ(view.detailsLabel()->geometry().top(), view.label()->geometry().bottom() + 1);
    view.resize(200, both - 1);
    EXPECT_TRUE(view.detailsLabel()->isHidden());
    EXPECT_EQ(view.label()->geometry(), QRect(0, 0, 200, both - 1));
    EXPECT_EQ(view.sizeThatFits().height(), both + 2);
}

TEST_F(BrowserTest, ThePlaceholderCentresItsPictureAboveTheMiddle)
{
    KDAirPlayView view;
    view.resize(375, 667);
    view.show();
    EXPECT_EQ(view.image()->size(), QSize(261, 195));
    // Converted to QRectF because the centre of a QRect is rounded to whole pixels. Across, it is
    // the middle of 375; down, it lies 20 above the view's middle, 333.5.
    EXPECT_EQ(QRectF(view.image()->geometry()).center(), QPointF(187.5, 313.5));
    view.resize(200, 300);
    EXPECT_EQ(view.image()->size(), QSize(180, 120));
}

TEST_F(BrowserTest, SaveToDocumentsPicksAFreeNameAndTheFormatByExtension)
{
    const QImage picture = testsupport::markedPicture({40, 30});
    KDSaveActivity save;
    EXPECT_EQ(save.activityTitle(), QStringLiteral("Save to Vantroc"));
    // The items are a picture, a name and optionally an extension, in that order. Fewer, more, or
    // a name that is not a string make the activity unavailable.
    EXPECT_TRUE(save.canPerformWithActivityItems({picture, QStringLiteral("Beach")}));
    EXPECT_TRUE(save.canPerformWithActivityItems({picture, QStringLiteral("Beach"), QStringLiteral("jpg")}));
    EXPECT_FALSE(save.canPerformWithActivityItems({picture}));
    EXPECT_FALSE(save.canPerformWithActivityItems({picture, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_FALSE(save.canPerformWithActivityItems({picture, 5}));

    // The rows depend on their order, since saved files stay: the second "Beach" finds the first
    // and becomes "Beach 2", the third becomes "Beach 3". An empty, "gif" or capital "PNG"
    // extension gives a JPEG and "tiff" a PNG. The slash in "../x" becomes an underscore, so the
    // file stays inside Documents.
    struct Case {
        QString name;
        QString extension;
        QString file;
        const char* format;
    } cases[] = {
        {"Beach", "jpg", "Beach.jpg", "jpeg"},  {"Beach", "jpg", "Beach 2.jpg", "jpeg"},
        {"Beach", "", "Beach 3.jpg", "jpeg"},   {"Scan", "tiff", "Scan.png", "png"},
        {"Logo", "PNG", "Logo.jpg", "jpeg"},    {"Anim", "gif", "Anim.jpg", "jpeg"},
        {"../x", "jpg", ".._x.jpg", "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QVariantList items{picture, c.name};
        // An empty extension is left out altogether, so that row passes two items and tests the
        // default format.
        if (!c.extension.isEmpty())
            items.append(c.extension);
        save.prepareWithActivityItems(items);
        ASSERT_TRUE(save.performActivity());
        EXPECT_EQ(save.savedPath(), QDir(home.documents()).filePath(c.file));
        // The reader looks into the file itself, so a picture written in another format than its
        // name says would be noticed.
        QImageReader reader(save.savedPath());
        EXPECT_EQ(reader.format(), QByteArray(c.format));
    }
    for (const char* refused : {".", ".."}) {
        save.prepareWithActivityItems({picture, QString::fromUtf8(refused), QStringLiteral("jpg")});
        EXPECT_FALSE(save.performActivity());
        ASSERT_TRUE(shownAlert());
        // Each alert is dismissed before the next save, so that a later check cannot be satisfied
        // by an alert left over from this one.
        shownAlert()->performAction(0);
    }
    // Documents that cannot be written to: an error, and failure reported.
    QDir(home.documents()).removeRecursively();
    // An ordinary file now stands where the Documents folder was, so nothing can be created below
    // that path, whatever the user's rights.
    testsupport::writeFile(home.documents(), "not a folder");
    save.prepareWithActivityItems({picture, QStringLiteral("Beach"), QStringLiteral("jpg")});
    EXPECT_FALSE(save.performActivity());
    ASSERT_TRUE(shownAlert());
    EXPECT_EQ(shownAlert()->title(), QStringLiteral("Error"));
}

TEST_F(BrowserTest, TheShareMenuOffersTheGivenActivitiesThenCopyAndSaveAs)
{
    auto serverRecord = [](const QString& name) {
        auto media = documentsRecord(name);
        // Only the location is changed; the address is still that of the file in Documents, so the
        // picture loads without a server.
        media->setLocation(400); // an FTP server
        return media;
    };
    documentsPicture(QStringLiteral("Beach.jpg"));
    ZGPhotoBrowser* b = open({serverRecord("Beach.jpg")}, 0);
    ASSERT_TRUE(b);
    ASSERT_TRUE(shownPage(b));
    ASSERT_TRUE(b->actionButton()->isEnabled());
    QTest::mouseClick(b->actionButton(), Qt::LeftButton);
    // The menu is a window of its own, not a child of the browser's view, so it is looked for
    // among the top-level widgets by its object name.
    QMenu* menu = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QStringLiteral("ZGShareMenu") && w->isVisible())
            menu = qobject_cast<QMenu*>(w);
    ASSERT_TRUE(menu);
    QStringList titles;
    for (QAction* action : menu->actions())
        titles << action->text();
    EXPECT_EQ(titles, (QStringList{"Save to Vantroc", "Copy", "Save As…"}));
    EXPECT_FALSE(b->actionButton()->isEnabled()) << "disabled while the menu is open";
    menu->actions().front()->trigger();
    // Triggering an action from code does not close a menu as a click on it would, and the share
    // button stays disabled until the menu is closed.
    menu->close();
    EXPECT_TRUE(QFile::exists(QDir(home.documents()).filePath("Beach 2.jpg")))
        << "saved beside the file that is already there";
    EXPECT_TRUE(b->actionButton()->isEnabled());
}

TEST_F(BrowserTest, ANetworkPictureShowsAndOnlyFilesCanBeDeleted)
{
    PictureHttpServer server;
    server.serve("/net.jpg", testsupport::encoded(testsupport::markedPicture({640, 480})));
    auto network = std::make_shared<KDMediaInfo>();
    network->setType(KDMediaTypeImage);
    network->setLocation(200);
    network->setTitle(QStringLiteral("net"));
    network->setUrl(KNAnyURL::initWithString(server.url("/net.jpg").toString()));
    documentsPicture(QStringLiteral("local.jpg"));

    ZGPhotoBrowser* b = open({documentsRecord("local.jpg"), network}, 1);
    ASSERT_TRUE(b);
    ZGZoomingScrollView* page = shownPage(b);
    ASSERT_TRUE(page);
    EXPECT_DOUBLE_EQ(page->zoomScale(), 1.6); // 640 x 480 fitted to 1024 x 768
    EXPECT_EQ(server.requests().value(0).headers.value("accept"), QByteArray("image/*;q=0.8"));
    // Whether the button is there depends on the whole list, and whether it can be used depends on
    // the picture shown, so stepping to the Documents picture enables it.
    EXPECT_TRUE(b->deleteButton()->isVisible()) << "the list holds a Documents picture";
    EXPECT_FALSE(b->deleteButton()->isEnabled()) << "but a server's picture cannot be deleted";
    QTest::keyClick(b->view(), Qt::Key_Left);
    ASSERT_TRUE(shownPage(b));
    EXPECT_TRUE(b->deleteButton()->isEnabled());
}

TEST_F(BrowserTest, CancelledSlideshowOptionsStartNothingAndGiveTheButtonsBack)
{
    ZGPhotoBrowser* b = open(documentsPictures(3), 0);
    ASSERT_TRUE(b);
    QTest::mouseClick(b->playButton(), Qt::LeftButton);
    auto* options = qobject_cast<KDSlideshowOptionsController*>(KNUtils::topViewController());
    ASSERT_TRUE(options);
    EXPECT_FALSE(b->playButton()->isEnabled());
    EXPECT_FALSE(b->previousButton()->isEnabled());
    options->delayBox()->setCurrentIndex(options->delayBox()->findData(10));
    // Setting the index from code does not send activated(), which Qt keeps for a choice made by
    // the user, so the signal is sent by hand to stand for that choice.
    emit options->delayBox()->activated(options->delayBox()->currentIndex());
    for (QPushButton* button : options->view()->findChildren<QPushButton*>())
        if (button->text() == QStringLiteral("Cancel"))
            QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(KNUtils::topViewController(), b);
    EXPECT_FALSE(b->isSlideshowRunning());
    EXPECT_TRUE(b->playButton()->isEnabled());
    EXPECT_TRUE(b->nextButton()->isEnabled());
    EXPECT_FALSE(b->previousButton()->isEnabled()) << "still at the first picture";
    // The delay is stored when it is chosen, not when the slideshow starts, so Cancel does not
    // undo it.
    EXPECT_EQ(KDImagePlayerSettings::slideshowDelay(), 10) << "the chosen delay is kept";
}

TEST_F(BrowserTest, ABrowserWithoutPicturesKeepsItsBarsAndShowsNoTitle)
{
    // Built and presented directly, without the picture command, so that the browser itself is
    // tested with an empty list.
    auto* b = new ZGPhotoBrowser(QList<ZGPhotoPtr>());
    ASSERT_TRUE(window.rootViewController()->presentViewController(b));
    EXPECT_TRUE(b->titleView()->label()->text().isEmpty());
    EXPECT_TRUE(b->titleView()->detailsLabel()->text().isEmpty());
    // With no picture to look at, hiding the bars is refused, so the button that closes the
    // browser stays in reach.
    b->hideControls();
    EXPECT_FALSE(b->controlsHidden());
    EXPECT_FALSE(b->playButton()->isEnabled());
    EXPECT_FALSE(b->actionButton()->isEnabled());
    QTest::keyClick(b->view(), Qt::Key_Right); // nothing to go to
    // The index stays at 0 although no picture has that position, so an index of 0 does not mean
    // that there is a current picture.
    EXPECT_EQ(b->currentIndex(), 0);
}
