/*
 * Feeds rows to KDDefaultCell and its parts and checks the mark before the text, the picture, the
 * dots button and the frames in each view mode. A row brings its media record, cover and commands
 * in through setItem(); after that the cell has to follow the played-time store, the cover's
 * loading and the icon set by itself. Those stores are shared by the whole process, so the
 * CellsTest fixture resets them before and after each test. Pictures are recognised by the colour
 * at their centre, which tells apart the icon sets, the covers and the progress levels.
 */
#include "support/TestPaths.h"
#include "CellsTestSupport.h"

#include "browser/KDCollectionViewCell.h"
#include "browser/KDCoverImageView.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDInfoLabel.h"
#include "browser/KDListViewElement.h"
#include "browser/KDSimpleImageView.h"
#include "browser/KDViewClasses.h"
#include "browser/KNIconLabel.h"
#include "model/KDIconsManager.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNPlayedTimeCloudSettings.h"
#include "model/KNPlayedTimeSettings.h"
#include "model/KNVideoID.h"
#include "platform/foundation/UbiquitousStore.h"
#include "platform/net/Reachability.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "support/TestHome.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace cellstest;

namespace {

// Builds a media record that carries a video identity unless path is null. The check is isNull()
// and not isEmpty(), so callers pass QString() to get a record without an identity.
KDMediaInfoPtr videoRecord(const QString& path)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(102);
    if (!path.isNull())
        media->setVideoID(KNVideoID::videoIDWithPath(path));
    return media;
}

// Builds one row for a KDDefaultCell, with the file icon unless told otherwise. Extra commands are
// what brings up the dots button; the main command, which each row has, does not.
KDListViewElementPtr row(const QString& name, const KDMediaInfoPtr& media, KNCoverArtPtr cover = nullptr,
                         QList<KDCommandPtr> extraCommands = {}, const QString& icon = QStringLiteral("%icons%/file.png"))
{
    return KDListViewElement::elementWithName(name, QString(), icon, true, std::move(cover), media,
                                              QStringLiteral("KDDefaultCell"), KDCommand::command(),
                                              std::move(extraCommands));
}

// The image shown in the label's leading mark (null without an image mark).
QImage markImage(KDDefaultCell& cell)
{
    // The mark lives in an icon label of its own as an attributed string, where a picture is an
    // attachment run. The first such run is the mark.
    const auto runs = cell.label()->textLabel()->iconLabel()->attributedText().runs();
    for (const auto& run : runs) {
        if (run.isAttachment())
            return run.attachment;
    }
    return QImage();
}

class CellsTest : public ::testing::Test {
protected:
    // Members are built before this body runs, so the stores are reset with the test home already
    // in place. The fixed network state keeps the results independent of the machine's connection.
    CellsTest()
    {
        resetStores();
        net::Reachability::setStatusOverride(net::Reachability::NotReachable);
    }
    ~CellsTest() override
    {
        // Runs before the members are destroyed, so the stores are reset while the test home still
        // exists. The nullopt then lifts the network override.
        resetStores();
        net::Reachability::setStatusOverride(std::nullopt);
    }
    static void resetStores()
    {
        // Without this a played time saved by one test could be met by the next, as the shared
        // objects outlive the fixture.
        KNPlayedTimeCloudSettings::resetShared();
        KNPlayedTimeSettings::resetShared();
        foundation::UbiquitousStore::resetDefaultStore();
    }

    // A cover already loaded from a small picture, with `miniIcon`.
    KNCoverArtPtr loadedCover(const QString& miniIcon)
    {
        // The counter gives each cover its own file, so a second cover in the same test does not
        // overwrite the first one's picture.
        const QString path = m_home.path() + QStringLiteral("/cover%1.png").arg(m_covers++);
        writeFramedPng(path, kCoverColor, 40);
        KNCoverArtPtr cover = KNCoverArt::coverWithPath(path);
        cover->setMiniIcon(miniIcon);
        cover->load();
        // Loading finishes later, hence the wait. EXPECT is used because ASSERT returns without a
        // value and does not compile in a function that returns one.
        EXPECT_TRUE(waitUntil([&] { return cover->state() == KNCoverArt::StateLoaded; }));
        return cover;
    }

    // Declared first, so it is built before the resources and destroyed after them.
    testsupport::TestHome m_home;
    TestResources m_resources;
    int m_covers = 0;
};

// --- The leading mark ------------------------------------------------------

TEST(InfoLabelMarks, ProgressImageByPlayedShare)
{
    // The values sit on both sides of each step: 0 to 4 gives picture 0, 5 to 36 gives 25, 37 to
    // 67 gives 50, 68 to 99 gives 75, and 100 or more gives 100. A share of -1 means no mark.
    const struct {
        int progress;
        const char* image;
    } cases[] = {
        {-1, nullptr}, {0, "vpProgress0.png"}, {4, "vpProgress0.png"}, {5, "vpProgress25.png"},
        {36, "vpProgress25.png"}, {37, "vpProgress50.png"}, {67, "vpProgress50.png"}, {68, "vpProgress75.png"},
        {99, "vpProgress75.png"}, {100, "vpProgress100.png"}, {250, "vpProgress100.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.progress);
        // QString treats null and empty as equal in a comparison, so either one passes as "no
        // image".
        EXPECT_EQ(KDInfoLabel::progressImageName(c.progress), c.image ? QString::fromLatin1(c.image) : QString());
    }
}

// The mark comes from saved time and duration: 30 of 100 is 30 per cent, which lies in 5 to 36 and
// gives vpProgress25. At 96 of 100 the share alone would give vpProgress75, but the video counts
// as finished and gets the full mark. A missing record or a duration of 0 must give picture 0, not
// a missing mark or a division by zero.
TEST_F(CellsTest, PlayedTimeGivesTheProgressMark)
{
    const struct {
        const char* name;
        std::optional<int> time; // nothing: no record
        int duration;
        const char* mark;
    } cases[] = {
        {"30 per cent", 30, 100, "vpProgress25.png"},
        {"4 per cent", 4, 100, "vpProgress0.png"},
        {"5 per cent", 5, 100, "vpProgress25.png"},
        {"finished below its duration", 96, 100, "vpProgress100.png"},
        {"no saved time", std::nullopt, 0, "vpProgress0.png"},
        {"saved time below a second", 0, 100, "vpProgress0.png"},
        {"duration below a second", 30, 0, "vpProgress0.png"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new path for each case, so the record of one case cannot show up in the next.
        const QString path = QStringLiteral("/videos/%1.mkv").arg(n++);
        if (c.time)
            KNPlayedTimeSettings::shared().setVideo(KNVideoID::videoIDWithPath(path), *c.time, c.duration,
                                                    std::nullopt, std::nullopt);
        KDDefaultCell cell;
        cell.setItem(row(QStringLiteral("Movie"), videoRecord(path)), true);
        EXPECT_EQ(cell.label()->mark(), QString::fromLatin1(c.mark));
        // The picture of that name sits before the text.
        const int level = QString::fromLatin1(c.mark).mid(10).chopped(4).toInt();
        // level is cut out of the file name: mid(10) drops "vpProgress" and chopped(4) drops
        // ".png", so "vpProgress25.png" leaves 25.
        EXPECT_EQ(centreColor(markImage(cell)), TestResources::progressColor(level));
        EXPECT_EQ(cell.label()->textLabel()->text(), QStringLiteral("Movie"));
    }
}

TEST_F(CellsTest, RowWithoutVideoIdentityHasNoMark)
{
    KDDefaultCell cell;
    // The null string gives a media record without a video identity, and the second half of the
    // test uses no media record at all. In both cases there is nothing by which to look up a
    // played time.
    cell.setItem(row(QStringLiteral("Song"), videoRecord(QString())), true);
    EXPECT_EQ(cell.label()->mark(), QString());
    EXPECT_FALSE(cell.label()->textLabel()->hasIcon());
    EXPECT_TRUE(cell.label()->textLabel()->iconLabel()->isHidden());

    cell.setItem(row(QStringLiteral("Menu entry"), nullptr), true);
    EXPECT_EQ(cell.label()->mark(), QString());
}

// Three marks compete here: a played time of 50 of 100, the mini icon of a loaded cover, and the
// sign for a row that cannot be played. Passing false to setItem() must bring up the sign and push
// the other two aside.
TEST_F(CellsTest, UnsupportedSignBeatsMiniIconAndProgress)
{
    const QString path = QStringLiteral("/videos/watched.mkv");
    KNPlayedTimeSettings::shared().setVideo(KNVideoID::videoIDWithPath(path), 50, 100, std::nullopt, std::nullopt);
    KDDefaultCell cell;
    cell.setItem(row(QStringLiteral("Watched"), videoRecord(path), loadedCover(QStringLiteral("%icons%/mini.png"))),
                 false);
    EXPECT_EQ(cell.label()->mark(), KDInfoLabel::unsupportedMark());
    const QImage sign = markImage(cell);
    // Stops here on a missing sign, because a null image would also differ from the mini icon's
    // colour and the next check would prove nothing.
    ASSERT_FALSE(sign.isNull()) << "the sign is drawn, not typed";
    EXPECT_NE(centreColor(sign), kQuilletColor) << "not the mini icon";

    // The same row playable again shows the mini icon.
    cell.setItem(row(QStringLiteral("Watched"), videoRecord(path), loadedCover(QStringLiteral("%icons%/mini.png"))),
                 true);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("%icons%/mini.png"));
}

// By itself, 30 of 100 would show vpProgress25. The loaded cover's mini icon takes that place, and
// the cover takes the place of the file icon, whose template name is null from then on.
TEST_F(CellsTest, MiniIconOfALoadedCoverReplacesTheProgressMark)
{
    const QString path = QStringLiteral("/videos/folder-cover.mkv");
    KNPlayedTimeSettings::shared().setVideo(KNVideoID::videoIDWithPath(path), 30, 100, std::nullopt, std::nullopt);
    KDDefaultCell cell;
    cell.setItem(row(QStringLiteral("Covered"), videoRecord(path), loadedCover(QStringLiteral("%icons%/mini.png"))),
                 true);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("%icons%/mini.png"));
    EXPECT_EQ(centreColor(markImage(cell)), kQuilletColor);
    EXPECT_EQ(centreColor(cell.imageView()->image()), kCoverColor);
    EXPECT_TRUE(cell.imageView()->iconName().isNull());
}

TEST_F(CellsTest, MiniIconArrivesWhenTheCoverFinishesLoading)
{
    const QString picture = m_home.path() + QStringLiteral("/late.png");
    writeSolidPng(picture, kCoverColor, 40);
    // Unlike loadedCover(), the test does not wait for the cover here. The cell receives it
    // unfinished and has to show the file icon and the spinner meanwhile.
    KNCoverArtPtr cover = KNCoverArt::coverWithPath(picture);
    cover->setMiniIcon(QStringLiteral("%icons%/mini.png"));

    KDDefaultCell cell;
    cell.setItem(row(QStringLiteral("Loading"), videoRecord(QStringLiteral("/videos/late.mkv")), cover), true);
    EXPECT_EQ(cell.imageView()->iconName(), QStringLiteral("%icons%/file.png"));
    EXPECT_TRUE(cell.imageView()->activityIndicator()->isAnimating());
    // The mini icon is held back until its cover is loaded. Until then the row shows the mark for
    // its played time, here picture 0 because none was saved.
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress0.png"));

    ASSERT_TRUE(waitUntil([&] { return cover->state() == KNCoverArt::StateLoaded; }));
    EXPECT_FALSE(cell.imageView()->activityIndicator()->isAnimating());
    EXPECT_EQ(centreColor(cell.imageView()->image()), kCoverColor);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("%icons%/mini.png"));
    // Once the picture has been taken over, the image view lets go of the cover object.
    EXPECT_EQ(cell.imageView()->coverArt(), nullptr);
}

// No file is ever written at this path, so loading fails. The spinner has to stop and the file
// icon stays. With neither a media record nor a loaded cover there is no mark.
TEST_F(CellsTest, FailedCoverKeepsTheIcon)
{
    KNCoverArtPtr cover = KNCoverArt::coverWithPath(m_home.path() + QStringLiteral("/missing.png"));
    KDDefaultCell cell;
    cell.setItem(row(QStringLiteral("No cover"), nullptr, cover), true);
    ASSERT_TRUE(waitUntil([&] { return cover->state() == KNCoverArt::StateFailed; }));
    EXPECT_FALSE(cell.imageView()->activityIndicator()->isAnimating());
    EXPECT_EQ(cell.imageView()->iconName(), QStringLiteral("%icons%/file.png"));
    EXPECT_EQ(centreColor(cell.imageView()->image()), kQuilletColor);
    EXPECT_EQ(cell.label()->mark(), QString());
}

// --- Live played-time updates ----------------------------------------------

TEST_F(CellsTest, ProgressFollowsTheStoreOnlyForTheCellsVideo)
{
    const QString pathA = QStringLiteral("/videos/a.mkv");
    const QString pathB = QStringLiteral("/videos/b.mkv");
    KDDefaultCell cell;
    cell.setItem(row(QStringLiteral("A"), videoRecord(pathA)), true);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress0.png"));

    auto& store = KNPlayedTimeSettings::shared();
    // The mark is checked right after the call, without running the event loop, so the store's
    // change has to reach the cell synchronously.
    store.setVideo(KNVideoID::videoIDWithPath(pathA), 50, 100, std::nullopt, std::nullopt);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress50.png"));

    // The cell shows A at this point, so a change of B must pass it by.
    store.setVideo(KNVideoID::videoIDWithPath(pathB), 99, 100, std::nullopt, std::nullopt);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress50.png"));

    // Reused for B: a later change of A no longer reaches the cell.
    cell.prepareForReuse();
    cell.setItem(row(QStringLiteral("B"), videoRecord(pathB)), true);
    // B was saved as 99 of 100 above. That counts as finished and gives the full mark, although a
    // plain share of 99 maps to vpProgress75.
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress100.png"));
    // 10 of 100 would show vpProgress25 if the cell still followed A.
    store.setVideo(KNVideoID::videoIDWithPath(pathA), 10, 100, std::nullopt, std::nullopt);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress100.png"));
    // 40 of 100 lies in 37 to 67. The mark has to go back from full as well as forward.
    store.setVideo(KNVideoID::videoIDWithPath(pathB), 40, 100, std::nullopt, std::nullopt);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress50.png"));

    // Reused for a row without a video: nothing follows any more.
    cell.setItem(row(QStringLiteral("Folder"), nullptr), true);
    // 80 of 100 would show vpProgress75 if the cell still followed B. prepareForReuse() was not
    // called this time, so setItem() alone has to end the tie to the old video.
    store.setVideo(KNVideoID::videoIDWithPath(pathB), 80, 100, std::nullopt, std::nullopt);
    EXPECT_EQ(cell.label()->mark(), QString());
}

// The row is not set again after the reset, so the cell has to notice it by itself. The row keeps
// its video identity, which is why the mark falls back to picture 0 and does not disappear.
TEST_F(CellsTest, ResetOfThePlayedTimesClearsTheMarkOfAShownRow)
{
    const QString path = QStringLiteral("/videos/reset.mkv");
    auto& store = KNPlayedTimeSettings::shared();
    store.setVideo(KNVideoID::videoIDWithPath(path), 70, 100, std::nullopt, std::nullopt);
    KDDefaultCell cell;
    cell.setItem(row(QStringLiteral("Reset"), videoRecord(path)), true);
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress75.png"));
    store.resetPlayedTimeRecords();
    EXPECT_EQ(cell.label()->mark(), QStringLiteral("vpProgress0.png"));
}

// --- Error, waiting and empty rows -----------------------------------------

TEST_F(CellsTest, ErrorRowReadsErrorWithItsTextUnderTheWarningIcon)
{
    KDDefaultCell cell;
    // Starts from a loaded cover and an extra command, so that showError() has both a picture and
    // a dots button to take away.
    cell.setItem(row(QStringLiteral("Before"), nullptr, loadedCover(QString()), {KDCommand::command()}), true);
    cell.showError(QStringLiteral("Timeout"));
    EXPECT_EQ(cell.label()->text(), QStringLiteral("Error (Timeout)"));
    EXPECT_FALSE(cell.label()->isDotsButtonShown());
    EXPECT_EQ(cell.imageView()->iconName(), QStringLiteral("%icons%/warning.png"));
    EXPECT_EQ(cell.imageView()->coverArt(), nullptr);
    EXPECT_EQ(centreColor(cell.imageView()->image()), kQuilletColor);

    // A null text drops the brackets too, and does not leave "Error ()".
    cell.showError(QString());
    EXPECT_EQ(cell.label()->text(), QStringLiteral("Error"));
}

TEST_F(CellsTest, WaitingAndEmptyRows)
{
    // The same cell goes from waiting to empty, so showEmpty() has to stop the spinner that
    // showProgress() started and put an icon where there was none.
    KDDefaultCell cell;
    cell.showProgress();
    EXPECT_EQ(cell.label()->text(), QStringLiteral("Please wait"));
    EXPECT_TRUE(cell.imageView()->activityIndicator()->isAnimating());
    EXPECT_TRUE(cell.imageView()->image().isNull());

    cell.showEmpty();
    EXPECT_EQ(cell.label()->text(), QStringLiteral("Empty"));
    EXPECT_FALSE(cell.imageView()->activityIndicator()->isAnimating());
    EXPECT_EQ(cell.imageView()->iconName(), QStringLiteral("%icons%/file.png"));
}

// --- Icon sets --------------------------------------------------------------

TEST_F(CellsTest, IconSetChangeReResolvesIconsAndMiniIconsButKeepsCovers)
{
    KDDefaultCell iconCell;
    iconCell.setItem(row(QStringLiteral("Plain"), nullptr), true);
    KDDefaultCell coverCell;
    coverCell.setItem(row(QStringLiteral("Covered"), nullptr, loadedCover(QStringLiteral("%icons%/mini.png"))), true);
    // Both cells must start in the first icon set, or the colour checks after the switch would
    // prove no change.
    ASSERT_EQ(centreColor(iconCell.imageView()->image()), kQuilletColor);
    ASSERT_EQ(centreColor(markImage(coverCell)), kQuilletColor);

    // Neither cell is set again after this call, so both have to react to the change themselves.
    // Icons are named by %icons% templates and resolve to new files; a cover is a picture of its
    // own and stays.
    KDIconsManager::setIconsSetName(QStringLiteral("Aqua"));

    EXPECT_EQ(centreColor(iconCell.imageView()->image()), kAquaColor);
    EXPECT_EQ(centreColor(markImage(coverCell)), kAquaColor);
    EXPECT_EQ(centreColor(coverCell.imageView()->image()), kCoverColor);
}

// An icon view decodes its template when it is first drawn (or its picture
// asked for); one that is never drawn decodes nothing, also after a change of
// icon set.
TEST_F(CellsTest, SimpleImageViewDecodesItsIconWhenFirstDrawn)
{
    QWidget window;
    window.resize(200, 100);
    auto* shown = new KDSimpleImageView(&window);
    shown->setGeometry(0, 0, 64, 64);
    auto* hidden = new KDSimpleImageView(&window);
    // Hidden explicitly, so that grab() leaves it out while it draws the sibling.
    hidden->hide();
    shown->setIcon(QStringLiteral("%icons%/folder.png"));
    hidden->setIcon(QStringLiteral("%icons%/file.png"));
    // What the plain image view holds: the picture once decoded.
    const auto decoded = [](const KDSimpleImageView* view) { return static_cast<const ui::ImageView*>(view)->image(); };
    // decoded() goes through the base class because KDSimpleImageView's own image() decodes on
    // demand, as the later check on the hidden view shows. Calling that one here would cause the
    // very decoding that the test wants to rule out.
    EXPECT_TRUE(decoded(shown).isNull());

    // grab() paints the window without showing it, which triggers the first decoding. The point
    // (32, 32) is the middle of the 64-point view at the window's corner.
    EXPECT_EQ(window.grab().toImage().pixelColor(32, 32), kQuilletColor);
    EXPECT_EQ(centreColor(decoded(shown)), kQuilletColor);
    EXPECT_TRUE(decoded(hidden).isNull());
    // Set again to the same template (a row reconfigured), it keeps its picture.
    shown->setIcon(QStringLiteral("%icons%/folder.png"));
    EXPECT_EQ(centreColor(decoded(shown)), kQuilletColor);

    KDIconsManager::setIconsSetName(QStringLiteral("Aqua"));
    // The change of set drops the old picture but loads no new one; that waits for the next
    // drawing.
    EXPECT_TRUE(decoded(shown).isNull());
    EXPECT_EQ(window.grab().toImage().pixelColor(32, 32), kAquaColor);
    EXPECT_TRUE(decoded(hidden).isNull());
    // Asking for the picture decodes it without any drawing, and directly from the current set.
    EXPECT_EQ(centreColor(hidden->image()), kAquaColor);

    // A picture given directly is shown as it is, without a template to resolve.
    QImage green(8, 8, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The null template name means that there is nothing to resolve, so the green picture must be
    // drawn as given and not replaced by the folder icon set before.
    shown->setImage(green, QString());
    EXPECT_EQ(window.grab().toImage().pixelColor(32, 32), QColor(Qt::green));
}

// --- The dots button --------------------------------------------------------

class AccessoryRecorder : public KDCollectionViewCellDelegate {
public:
    // Keeps the sender of each tap, so a test can check how often the delegate was called and for
    // which cell.
    void collectionViewCellAccessoryButtonTapped(KDCollectionViewCell* cell) override { tapped.append(cell); }
    QList<KDCollectionViewCell*> tapped;
};

TEST_F(CellsTest, DotsButtonTappedOutsideTheLabelStillReachesIt)
{
    KDDefaultCell cell;
    AccessoryRecorder recorder;
    cell.setDelegate(&recorder);
    cell.setItem(row(QStringLiteral("Long press me"), nullptr, nullptr, {KDCommand::command()}), true);
    cell.resize(300, 60);
    // In mode 2 a cell of 300 by 60 points puts its label at (60, 5) with a size of 235 by 50, and
    // the points below build on that.
    cell.applyLayoutAttributes(*attributes(QSizeF(300, 60), 2));
    cell.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cell));

    KDInfoLabel* label = cell.label();
    ASSERT_TRUE(label->isDotsButtonShown());
    // Tiles: the button is centred 10 points inside the label's right edge,
    // so its outer 5 points lie beside the label.
    const QPointF inLabel(label->width() + 3, label->height() / 2);
    // For a label 235 points wide the point is (238, 25), 3 points past its right edge but still
    // on the button. pointInside() therefore has to count the button's area as well as the label's
    // own rectangle.
    EXPECT_FALSE(QRectF(label->rect()).contains(inLabel));
    EXPECT_TRUE(label->pointInside(inLabel));

    const QPoint inContent = (label->pos() + inLabel).toPoint();
    // In the content view the point is (298, 30). childAt() descends into a child only where that
    // child's geometry holds the point, so a button that was a child of the label could not be
    // found here.
    QWidget* hit = cell.contentView()->childAt(inContent);
    ASSERT_EQ(hit, label->dotsButton());
    // The click goes to the widget that was hit, so the point is first turned into that widget's
    // own coordinates.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(cell.contentView(), inContent));
    ASSERT_EQ(recorder.tapped.size(), 1);
    EXPECT_EQ(recorder.tapped.first(), &cell);

    // A row without extra commands hides the button; nothing answers there.
    cell.setItem(row(QStringLiteral("Plain"), nullptr), true);
    EXPECT_TRUE(label->dotsButton()->isHidden());
    // The part beyond the label's edge counts only while the button is shown; otherwise the label
    // would claim touches for nothing.
    EXPECT_FALSE(label->pointInside(inLabel));
    EXPECT_NE(cell.contentView()->childAt(inContent), label->dotsButton());
}

// setItem() runs twice on one cell, as it does when rows are reused. If each run connected the
// button anew, a single click would reach the delegate twice.
TEST_F(CellsTest, DotsButtonIsNotConnectedTwiceByReuse)
{
    KDDefaultCell cell;
    AccessoryRecorder recorder;
    cell.setDelegate(&recorder);
    cell.setItem(row(QStringLiteral("One"), nullptr, nullptr, {KDCommand::command()}), true);
    cell.setItem(row(QStringLiteral("Two"), nullptr, nullptr, {KDCommand::command()}), true);
    cell.label()->dotsButton()->click();
    EXPECT_EQ(recorder.tapped.size(), 1);
}

// --- Per-mode arrangement ---------------------------------------------------

TEST_F(CellsTest, DefaultCellFramesPerMode)
{
    // Tiles and list use a margin of 5 points and a square picture. At 300 by 60 the picture is 60
    // - 10 = 50 wide, the label starts at 5 + 50 + 5 = 60 and is 300 - 60 - 5 = 235 wide. Icons
    // centre 128 points in 200, which gives x = 36. The minimized picture takes the width of 40
    // and is centred at (60 - 40) / 2 = 10. At 6 by 4 the sizes would turn negative and have to
    // stop at 0.
    const struct {
        const char* name;
        QSizeF size;
        int viewMode;
        bool minimized;
        QRect image;
        bool labelShown;
        QRect label;
        int labelMode;
    } cases[] = {
        {"icons", {200, 200}, 1, false, {36, 24, 128, 128}, true, {10, 156, 180, 80}, 1},
        {"tiles", {300, 60}, 2, false, {5, 5, 50, 50}, true, {60, 5, 235, 50}, 2},
        {"list", {250, 44.5}, 3, false, {5, 5, 34, 34}, true, {44, 5, 201, 34}, 3},
        {"minimized", {40, 60}, 3, true, {0, 10, 40, 40}, false, {}, 0},
        {"tiny tiles", {6, 4}, 2, false, {5, 5, 0, 0}, true, {10, 5, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        KDDefaultCell cell;
        cell.setItem(row(QStringLiteral("Row"), nullptr), true);
        cell.applyLayoutAttributes(*attributes(c.size, c.viewMode, c.minimized));
        EXPECT_EQ(cell.imageView()->geometry(), c.image);
        // A minimized cell is checked for a hidden label only, so the empty rectangle and the mode
        // 0 in its table row are not compared with anything.
        if (!c.labelShown) {
            EXPECT_TRUE(cell.label()->isHidden());
        } else {
            EXPECT_FALSE(cell.label()->isHidden());
            EXPECT_EQ(cell.label()->geometry(), c.label);
            EXPECT_EQ(cell.label()->viewMode(), c.labelMode);
        }
    }
}

TEST_F(CellsTest, UnknownViewModeLeavesTheCellAsItWas)
{
    KDDefaultCell cell;
    cell.applyLayoutAttributes(*attributes(QSizeF(300, 60), 2));
    const QRect image = cell.imageView()->geometry();
    // 7 is none of the modes 1 to 3, so even a much larger size must not move the picture.
    cell.applyLayoutAttributes(*attributes(QSizeF(500, 500), 7));
    EXPECT_EQ(cell.imageView()->geometry(), image);
}

TEST_F(CellsTest, InfoLabelArrangementPerMode)
{
    KDInfoLabel label;
    label.setText(QStringLiteral("Hi"));
    label.resize(200, 40);
    KNIconLabel* text = label.textLabel();

    // Tiles and list: the text fills the label, or leaves 25 points to the dots.
    label.setViewMode(2);
    EXPECT_EQ(text->geometry(), QRect(0, 0, 200, 40));
    EXPECT_EQ(text->font().pixelSize(), 16);
    label.showDotsButton(true);
    EXPECT_EQ(text->geometry(), QRect(0, 0, 175, 40));
    // The button is 30 points square and centred in height, (40 - 30) / 2 = 5. It starts at 200 -
    // 25 = 175 and so ends 5 points beyond the label.
    EXPECT_EQ(label.dotsButtonFrame(), QRectF(175, 5, 30, 30));
    label.setViewMode(3);
    EXPECT_EQ(text->font().pixelSize(), 14);
    // The mask removes the vertical flags, so only left, right or centre is compared.
    EXPECT_EQ(text->textLabel()->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);

    // Icons: the fitted text centred at the top (4 points taller, for the
    // shadow and the underscore under its last line); with dots, moved 7
    // points left while the dots fit beside it.
    label.setViewMode(1);
    label.showDotsButton(false);
    // The expected frame is built from the label's own measurement, because the width of a text
    // depends on the fonts installed.
    const QSizeF t = text->sizeThatFits(QSizeF(200, 40));
    EXPECT_EQ(text->geometry(), QRectF(100 - t.width() / 2, 0, t.width(), t.height() + 4).toRect());
    label.showDotsButton(true);
    // The button's 30 points come off the width before the text is measured, which leaves 170.
    const QSizeF td = text->sizeThatFits(QSizeF(170, 40));
    // A text 20 points wide would start at 100 - 10 - 7 = 83 and end at 103. The button's centre
    // is then at 118, so its left edge touches the end of the text.
    const qreal x = 100 - td.width() / 2 - 7;
    EXPECT_EQ(text->geometry(), QRectF(x, 0, td.width(), td.height() + 4).toRect());
    EXPECT_EQ(label.dotsButtonFrame().center(), QPointF(x + td.width() + 15, td.height() / 2));
    EXPECT_EQ(text->textLabel()->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);

    // A text too wide for the 45 points of room is centred with the button.
    label.setText(QStringLiteral("A rather long title that fills the whole width of the label"));
    const QSizeF tl = text->sizeThatFits(QSizeF(170, 40));
    // Guards the premise of the next check: with a font so narrow that the text still fits beside
    // the dots, the other rule would apply.
    ASSERT_GT(tl.width() + 45, 200);
    // Text and button are centred as one block: a text of 160 points gives 190 with the button and
    // starts at 100 - 95 = 5. Going through QRectF::toRect() rounds the expected x in the same way
    // as in the frames above.
    EXPECT_EQ(text->geometry().x(), QRectF(100 - (tl.width() + 30) / 2, 0, 1, 1).toRect().x());
}

TEST_F(CellsTest, InfoLabelSetAgainFollowsASizeChangeItHasNotSeen)
{
    // A cell sets its label's mode and marks again at every pass; values
    // that did not change keep the arrangement, but a label resized while
    // hidden (its resize event waits until it is shown) is arranged anew.
    KDInfoLabel label;
    label.setText(QStringLiteral("Hi"));
    label.resize(200, 40);
    label.setViewMode(2);
    KNIconLabel* text = label.textLabel();
    ASSERT_EQ(text->geometry(), QRect(0, 0, 200, 40));

    label.resize(300, 40);
    label.setViewMode(2);
    EXPECT_EQ(text->geometry(), QRect(0, 0, 300, 40));
    label.resize(260, 40);
    // The text is the one already set, just like the mode before and the dots setting after. A
    // setter that leaves early on an unchanged value has to compare the label's size as well, or
    // the old frame would stay.
    label.setText(QStringLiteral("Hi"));
    EXPECT_EQ(text->geometry(), QRect(0, 0, 260, 40));
    label.resize(240, 40);
    label.showDotsButton(false);
    EXPECT_EQ(text->geometry(), QRect(0, 0, 240, 40));

    // Set again at the same size: nothing moves, a real change still applies.
    label.setViewMode(2);
    label.setProgress(-1);
    label.setUnsupported(false);
    EXPECT_EQ(text->geometry(), QRect(0, 0, 240, 40));
    label.showDotsButton(true);
    // A real change takes effect at once: 240 less 25 for the dots leaves 215.
    EXPECT_EQ(text->geometry(), QRect(0, 0, 215, 40));
    label.setUnsupported(true);
    EXPECT_EQ(label.mark(), KDInfoLabel::unsupportedMark());
}

// The "can't play here" sign is the project's own drawing, an image before
// the text: an emoji character shows as an empty box without an emoji font.
TEST_F(CellsTest, UnsupportedMarkIsADrawingNotACharacter)
{
    KDInfoLabel label;
    label.resize(300, 40);
    label.setText(QStringLiteral("song.xyz"));
    label.setUnsupported(true);
    ASSERT_TRUE(label.textLabel()->hasIcon());
    const ui::AttributedString icon = label.textLabel()->iconLabel()->attributedText();
    ASSERT_FALSE(icon.runs().isEmpty());
    // The sign must arrive as an attachment run, since a typed character would depend on the fonts
    // installed.
    EXPECT_TRUE(icon.runs().first().isAttachment()) << icon.string().toStdString();
    EXPECT_FALSE(icon.string().contains(QString::fromUcs4(U"\U0001F6AB")));
    const QImage sign = icon.runs().first().attachment;
    // Drawn in red, about a line high.
    int red = 0;
    // Counts pixels that are nearly opaque and clearly red, which leaves out the transparent
    // ground and faint edges. More than 10 of them is enough to show that something was drawn.
    for (int y = 0; y < sign.height(); ++y)
        for (int x = 0; x < sign.width(); ++x)
            if (const QRgb p = sign.pixel(x, y); qAlpha(p) > 200 && qRed(p) > 150 && qGreen(p) < 100)
                ++red;
    EXPECT_GT(red, 10);
    // Compares the size the sign takes up in the text, not the pixel size of its image, which may
    // be stored at a higher resolution.
    EXPECT_NEAR(icon.runs().first().attachmentBounds().height(), QFontMetricsF(label.textLabel()->font()).height(), 8);
}

// With dots, a label 20 points wide leaves 20 - 30 = -10 points for the text in icon mode and 20 -
// 25 = -5 in tiles. Neither may reach the measuring as "no limit", which would let the title grow
// to its full length and past the label.
TEST_F(CellsTest, TinyInfoLabelNeverMeasuresUnbounded)
{
    KDInfoLabel label;
    label.setText(QStringLiteral("A title of several words"));
    label.resize(20, 40);
    label.setViewMode(1);
    label.showDotsButton(true);
    EXPECT_LE(label.textLabel()->width(), 20);
    label.setViewMode(2);
    EXPECT_GE(label.textLabel()->width(), 0);
}

TEST(ViewClasses, CellsAndHeadersByName)
{
    // createCell() returns a bare pointer that the caller has to delete, so the test wraps it at
    // once.
    std::unique_ptr<KDCollectionViewCell> cell(KDViewClasses::createCell(QStringLiteral("KDDefaultCell")));
    EXPECT_NE(qobject_cast<KDDefaultCell*>(cell.get()), nullptr);
    // An unknown name gives nullptr, so callers have to check the result before they use it.
    EXPECT_EQ(KDViewClasses::createCell(QStringLiteral("NoSuchCell")), nullptr);
    // The registered function is a factory that makes a new cell at each call, so a class becomes
    // available by name without a change to createCell().
    KDViewClasses::registerCellClass(QStringLiteral("OtherCell"), [] { return new KDCollectionViewCell; });
    std::unique_ptr<KDCollectionViewCell> other(KDViewClasses::createCell(QStringLiteral("OtherCell")));
    EXPECT_NE(other, nullptr);
}

// --- Pictures to look at ----------------------------------------------------

TEST_F(CellsTest, RendersEveryModeWithEveryMarkToPNG)
{
    // The project's own artwork where it exists.
    foundation::Resources::setResourcePath(testpaths::sourceDir() + QStringLiteral("/resources"));
    // Follows the change of path, so that the icons manager starts anew with the project's
    // artwork. Both steps have to come before the first cover or cell is made.
    KDIconsManager::resetShared();

    const QString video = QStringLiteral("/videos/shot.mkv");
    // 45 of 100 lies in 37 to 67, so the progress row shows the half-full mark. The unsupported
    // row uses the same video and still has to show the sign.
    KNPlayedTimeSettings::shared().setVideo(KNVideoID::videoIDWithPath(video), 45, 100, std::nullopt, std::nullopt);
    const KNCoverArtPtr cover = loadedCover(QStringLiteral("%icons%/folder.png"));

    const struct {
        const char* name;
        QSizeF size;
        int viewMode;
        bool minimized;
    } modes[] = {
        {"icons", {200, 240}, 1, false},
        {"tiles", {320, 90}, 2, false},
        {"list", {320, 50}, 3, false},
        {"minimized", {60, 60}, 3, true},
    };
    const struct {
        const char* name;
        KDListViewElementPtr item;
        bool supported;
    } marks[] = {
        {"progress", row(QStringLiteral("Half watched video"), videoRecord(video), nullptr, {KDCommand::command()}), true},
        {"unsupported", row(QStringLiteral("Cannot play here"), videoRecord(video)), false},
        {"miniicon", row(QStringLiteral("Folder with cover"), nullptr, cover, {KDCommand::command()}), true},
        {"none", row(QStringLiteral("Plain row"), nullptr), true},
    };
    // Four modes with four marks give 16 pictures, each named after both, such as
    // "KDDefaultCell-icons-progress". The row objects are shared by all modes, while each picture
    // gets a new cell, so no state is carried over from the one before.
    for (const auto& mode : modes) {
        for (const auto& mark : marks) {
            const QString name = QStringLiteral("KDDefaultCell-%1-%2").arg(QLatin1String(mode.name),
                                                                          QLatin1String(mark.name));
            SCOPED_TRACE(name.toStdString());
            KDDefaultCell cell;
            cell.setItem(mark.item, mark.supported);
            // The cell gets its real size as well as the layout attributes, so that the rendered
            // picture has the size compared below.
            cell.resize(mode.size.toSize());
            cell.applyLayoutAttributes(*attributes(mode.size, mode.viewMode, mode.minimized));
            const QImage shot = renderToScreenshot(&cell, name);
            // The screenshot has one pixel per point, so its size equals the cell's.
            EXPECT_EQ(shot.size(), mode.size.toSize());
            EXPECT_TRUE(hasContent(shot));
        }
    }
}

} // namespace
