// Pictures on a Cast device through the picture command: one LOAD of the
// tapped picture as a photo with its title once the session starts, "1 / 10"
// with the steps enabled as the index allows, a jump from the list, one LOAD
// where fast scrolling stops, records added while the screen is open, one
// reload after another sender took the receiver over and none after the
// receiver failed to load the picture.
#include "CastTestSupport.h"

#include "cast/KDChromecastImagePlayer.h"
#include "cast/KDChromecastImagePlayerList.h"
#include "platform/ui/Button.h"
#include "support/PictureFixtures.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QTemporaryDir>

using namespace casttest;

namespace {

// Serves fifteen pictures and makes the TV the current target. open() plays the first ten records,
// which leaves five for a test to add later. Tests mostly judge the player by the LOAD messages
// the TV has received since SetUp.
class CastPicturePlayerTest : public CastFixture {
protected:
    void SetUp() override
    {
        CastFixture::SetUp();
        // One file is served under fifteen addresses: the tests tell pictures apart by address,
        // not by content.
        const QString file = dir.filePath(QStringLiteral("p.jpg"));
        ASSERT_TRUE(testsupport::writeFile(file, testsupport::encoded(testsupport::markedPicture(QSize(64, 48)))));
        for (int i = 0; i < 15; ++i)
            http.serveFile(QStringLiteral("/p%1.jpg").arg(i), file, "image/jpeg");
        for (int i = 0; i < 15; ++i)
            records.append(picture(i));
        // Discovery has to finish first, because castTarget() gives nullptr for a device that is
        // not in the list yet.
        discoverBoth();
        KDRenderersList::shared().setCurrentRenderer(castTarget(peers.tv->id()));
    }
    // Titles count from 0 while the screen's counter starts at 1, so "Photo 0" is shown as "1 /
    // 10".
    KDMediaInfoPtr picture(int i)
    {
        auto media = std::make_shared<KDMediaInfo>();
        media->setLocation(200);
        media->setType(101);
        media->setTitle(QStringLiteral("Photo %1").arg(i));
        media->setMime(QStringLiteral("image/jpeg"));
        media->setUrl(KNHTTPURL::initWithString(address(i)));
        return media;
    }
    QString address(int i) const { return http.url(QStringLiteral("/p%1.jpg").arg(i)).toString(); }
    // The contentId of every LOAD the TV received, in order of arrival. Its size therefore counts
    // loads, repeats of the same picture included.
    QStringList loadedAddresses() const
    {
        QStringList result;
        for (const auto& load : loads(*peers.tv))
            result << load.payload.value(QStringLiteral("media")).toObject().value(QStringLiteral("contentId")).toString();
        return result;
    }
    // Plays the first ten records from `start` and waits for the first picture.
    KDChromecastImagePlayer* open(qsizetype start)
    {
        // Call it once per test, before anything else has loaded: the wait is for a total of
        // exactly one LOAD. It gives nullptr when there is no Cast player or that LOAD does not
        // come within 10 s, so callers assert the result.
        command.playMediaArray(records.mid(0, 10), start);
        KDChromecastImagePlayer* player = command.chromecastPlayer();
        if (!player || !QTest::qWaitFor([&] { return loads(*peers.tv).size() == 1; }, 10000))
            return nullptr;
        return player;
    }

    QTemporaryDir dir;
    QList<KDMediaInfoPtr> records;
    KDImagePlayerCommand command;
};

} // namespace

TEST_F(CastPicturePlayerTest, LoadsTheTappedPictureAndMovesThroughTheList)
{
    KDChromecastImagePlayer* player = open(0);
    ASSERT_TRUE(player);
    EXPECT_TRUE(player->active());
    EXPECT_EQ(player->title(), QStringLiteral("1 / 10"));
    EXPECT_FALSE(player->rewindButton()->isEnabled());
    EXPECT_TRUE(player->fastForwardButton()->isEnabled());
    EXPECT_FALSE(player->isConnecting());
    const QJsonObject media = loads(*peers.tv)[0].payload.value(QStringLiteral("media")).toObject();
    EXPECT_EQ(media.value(QStringLiteral("contentId")).toString(), address(0));
    EXPECT_EQ(media.value(QStringLiteral("contentType")).toString(), QStringLiteral("image/jpeg"));
    // 4 is the Cast metadata type for a photo.
    EXPECT_EQ(media.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("metadataType")).toInt(), 4);
    EXPECT_EQ(media.value(QStringLiteral("metadata")).toObject().value(QStringLiteral("title")).toString(),
              QStringLiteral("Photo 0"));

    player->rewind(); // nothing before the first
    player->showList();
    ASSERT_TRUE(player->imagesListController());
    // Calls the table's delegate as a tap would. Rows count from 0, so row 9 is the tenth picture.
    player->imagesListController()->tableView()->delegate()->didSelectRowAtIndexPath(
        player->imagesListController()->tableView(), ui::IndexPath{0, 9});
    EXPECT_EQ(player->title(), QStringLiteral("10 / 10"));
    player->fastForward(); // nothing after the last
    // The two loads are the first picture and the jump to the tenth. The rewind at the first and
    // the step forward at the last must add none, or the count would pass 2.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadedAddresses().size() == 2; }, 5000));
    EXPECT_EQ(loadedAddresses().last(), address(9));
    EXPECT_TRUE(player->rewindButton()->isEnabled());
    EXPECT_FALSE(player->fastForwardButton()->isEnabled());

    // Five more records while the list is open.
    command.addToMediaArray(records.mid(10, 5));
    // The index stays at 9 while the count grows from 10 to 15. There are now pictures after it,
    // so the forward button comes back on.
    EXPECT_EQ(player->title(), QStringLiteral("10 / 15"));
    EXPECT_TRUE(player->fastForwardButton()->isEnabled());
    EXPECT_EQ(player->imagesListController()->mediaList().size(), 15);
    EXPECT_EQ(player->collectionView()->numberOfItemsInSection(0), 15);
    // Nothing signals that no LOAD was sent, so the test allows time for an unwanted one to arrive
    // before counting.
    QTest::qWait(300);
    EXPECT_EQ(loadedAddresses().size(), 2);
}

TEST_F(CastPicturePlayerTest, FastScrollingLoadsOnlyWherePagingStops)
{
    KDChromecastImagePlayer* player = open(0);
    ASSERT_TRUE(player);
    ui::CollectionView* pages = player->collectionView();
    const qreal width = pages->bounds().width();
    ASSERT_GT(width, 0);
    // The offsets below are set from code, so the start of the drag is reported to the player by
    // hand first.
    player->scrollViewWillBeginDragging(pages);
    // Passes pages 1 and 2 and stops at 3.3 page widths, partly into the next page. The player
    // must settle on index 3, shown as "4 / 10".
    for (int page : {1, 2, 3})
        pages->setContentOffset(QPointF(page * width + (page == 3 ? width * 0.3 : 0), 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->currentMediaIndex() == 3; }, 3000));
    // Gives late loads for the skipped pages 1 and 2 time to appear; the exact list below would
    // then fail.
    QTest::qWait(400);
    EXPECT_EQ(loadedAddresses(), QStringList({address(0), address(3)}));
    EXPECT_EQ(player->title(), QStringLiteral("4 / 10"));
}

TEST_F(CastPicturePlayerTest, AnotherSendersContentIsReplacedOncePerUserAction)
{
    KDChromecastImagePlayer* player = open(2);
    ASSERT_TRUE(player);
    // The TV must be showing the player's own picture first, otherwise the other content would not
    // count as a takeover.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->contentId() == address(2); }, 5000));
    peers.tv->showOtherContent(QStringLiteral("http://127.0.0.1:9/other.jpg"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return loadedAddresses().size() == 2; }, 5000));
    EXPECT_EQ(loadedAddresses().last(), address(2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->contentId() == address(2); }, 5000));
    // The second takeover comes with no user action since the first reload, so the total must stay
    // at 2.
    peers.tv->showOtherContent(QStringLiteral("http://127.0.0.1:9/other.jpg"));
    QTest::qWait(500);
    EXPECT_EQ(loadedAddresses().size(), 2) << "no second reload before the user acts again";

    // After LOAD_FAILED nothing is reloaded.
    http.failWith(QStringLiteral("/p3.jpg"), 404);
    // A step is a user action, which would normally permit another reload. It moves from index 2
    // to 3, the picture that now answers 404, so what follows tests the failed load and not the
    // once-per-action rule.
    player->fastForward();
    // The three loads are picture 2, its reload, and picture 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->receivedOfType(QStringLiteral("LOAD")).size() == 3; }, 5000));
    // Waits until the receiver has given up on the picture, so that the next takeover comes after
    // the failure.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peers.tv->playerState() == QLatin1String("IDLE"); }, 5000));
    peers.tv->showOtherContent(QStringLiteral("http://127.0.0.1:9/other.jpg"));
    QTest::qWait(500);
    EXPECT_EQ(loadedAddresses().size(), 3);
}

TEST_F(CastPicturePlayerTest, AFailedStartClosesWithAnAlertAndAGoneDeviceClosesSilently)
{
    peers.tv->setRefuseLaunch(true);
    command.playMediaArray(records.mid(0, 3), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownAlert() != nullptr; }, 10000));
    EXPECT_EQ(shownAlert()->message(), QStringLiteral("Initialization failed"));
    // The command may drop its player or keep an inactive one; both count as closed.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !command.chromecastPlayer() || !command.chromecastPlayer()->active(); }, 3000));
    shownAlert()->dismissViewController();

    // The device left discovery: nothing is sent, nothing is shown.
    KDChromecastManager::shared().refresh();
    KDChromecastManager::resetShared();
    KDImagePlayerCommand other;
    // Removes what the refused launch left in the record, since the check below wants it entirely
    // empty.
    peers.tv->clearReceived();
    // A target built by hand with an id that no receiver announces, standing for a device chosen
    // earlier that has since disappeared.
    KDRenderersList::shared().setCurrentRenderer(
        KDChromecastRenderer::rendererWithUUID(QStringLiteral("gone"), QStringLiteral("Gone"), {}, true, true));
    KDRenderersList::shared().addRenderer(KDRenderersList::shared().currentRenderer());
    other.playMediaArray(records.mid(0, 3), 0);
    QTest::qWait(300);
    EXPECT_TRUE(peers.tv->received().isEmpty());
    // Covers the player screen and an alert alike. It depends on the first alert having been
    // dismissed above.
    EXPECT_EQ(m_window.rootViewController()->presentedViewController(), nullptr);
}
