// The "Play On:" screen with both discoveries running against the test
// receivers: its first appearance creates DLNA and Cast discovery (and sets
// their flags), rows follow the targets as they come and go, the mark moves
// to the device row when its target leaves, the marked target becomes
// current only when the screen goes, "Refresh" empties the Cast rows and
// shows the spinner for 4 s. A screenshot of the screen is saved.
#include "CastTestSupport.h"

#include "access/dlna/KDDLNABrowser.h"
#include "cast/KDIOSRenderer.h"
#include "cast/KDOtherDLNASettingsCommand.h"
#include "cast/KDRenderersViewCell.h"
#include "cast/KDRenderersViewController.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

#include <QDir>

using namespace casttest;

namespace {

class RenderersChooserTest : public CastFixture {
protected:
    void TearDown() override
    {
        KDDLNABrowser::resetShared();
        CastFixture::TearDown();
    }
    KDRenderersViewController* open()
    {
        chooser = new KDRenderersViewController;
        m_window.rootViewController()->presentViewController(new ui::NavigationController(chooser));
        return chooser;
    }
    int rowOf(const QString& uuid) const
    {
        const auto renderers = chooser->renderers();
        for (int i = 0; i < renderers.size(); ++i)
            if (renderers[i]->uuid() == uuid)
                return i;
        return -1;
    }
    KDRenderersViewCell* cell(int row) const
    {
        chooser->tableView()->layoutIfNeeded();
        return qobject_cast<KDRenderersViewCell*>(chooser->tableView()->cellForRowAtIndexPath(ui::IndexPath{0, row}));
    }
    void tap(int row) { chooser->didSelectRowAtIndexPath(chooser->tableView(), ui::IndexPath{0, row}); }
    bool storedFlag(const QString& key) const
    {
        foundation::UserDefaults onDisk(foundation::UserDefaults::standardUserDefaults().filePath());
        return onDisk.boolForKey(key);
    }

    QPointer<KDRenderersViewController> chooser;
};

} // namespace

TEST_F(RenderersChooserTest, RowsFollowDiscoveryAndTheMarkIsAppliedOnClose)
{
    EXPECT_FALSE(KDChromecastManager::hasShared());
    open();
    EXPECT_EQ(chooser->title(), QStringLiteral("Play On:"));
    EXPECT_TRUE(storedFlag(QStringLiteral("KDChromecastManagerInited")));
    EXPECT_TRUE(storedFlag(QStringLiteral("KDDLNABrowserInited")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chooser->renderers().size() == 3; }, 10000));
    EXPECT_EQ(chooser->tableView()->numberOfItemsInSection(0), 3);
    EXPECT_EQ(chooser->selected(), 0);

    const int tvRow = rowOf(peers.tv->id());
    ASSERT_GT(tvRow, 0);
    KDRenderersViewCell* tvCell = cell(tvRow);
    ASSERT_TRUE(tvCell);
    EXPECT_EQ(tvCell->label()->text(), peers.tv->name());
    EXPECT_EQ(tvCell->serversIcons().size(), 4) << "the arrow, DLNA, Dropbox and OneDrive";
    EXPECT_EQ(cell(0)->serversIcons().size(), 8);
    EXPECT_FALSE(tvCell->checkMark()->isVisibleTo(tvCell));
    EXPECT_TRUE(cell(0)->checkMark()->isVisibleTo(cell(0)));

    // Marking does not apply the choice; closing (however it closes) does.
    rendertest::NotificationRecorder recorder;
    tap(tvRow);
    EXPECT_EQ(chooser->selected(), tvRow);
    EXPECT_TRUE(cell(tvRow)->checkMark()->isVisibleTo(cell(tvRow)));
    EXPECT_FALSE(cell(0)->checkMark()->isVisibleTo(cell(0)));
    EXPECT_EQ(KDRenderersList::shared().currentRenderer()->type(), KDRendererTypeDevice);

    const QString dir = qEnvironmentVariable("VANTROC_SCREENSHOT_DIR", QDir::currentPath() + QStringLiteral("/screenshots"));
    QDir().mkpath(dir);
    chooser->view()->window()->resize(320, 350);
    EXPECT_TRUE(chooser->view()->window()->grab().save(dir + QStringLiteral("/play-on-chooser.png")));

    m_window.rootViewController()->dismissViewController(); // a tap outside the popover
    EXPECT_EQ(KDRenderersList::shared().currentRenderer()->uuid(), peers.tv->id());
    EXPECT_EQ(recorder.names().count(KDRenderersList::rendererSettingsInfoUpdatedNotification()), 1);
}

TEST_F(RenderersChooserTest, ATargetLeavingMovesTheMarkAndRefreshShowsTheSpinnerForFourSeconds)
{
    discoverBoth();
    KDRenderersList::shared().setCurrentRenderer(castTarget(peers.speaker->id()));
    open();
    const int speakerRow = rowOf(peers.speaker->id());
    ASSERT_EQ(chooser->selected(), speakerRow);

    // A target above the mark leaves: the mark stays on the same target.
    const int tvRow = rowOf(peers.tv->id());
    if (tvRow < speakerRow) {
        KDRenderersList::shared().removeRendererWithType(KDRendererTypeChromecast, peers.tv->id());
        EXPECT_EQ(chooser->selected(), speakerRow - 1);
        EXPECT_EQ(chooser->renderers()[chooser->selected()]->uuid(), peers.speaker->id());
    }
    // The marked target leaves: the device row is marked.
    peers.responder->setSilent(peers.speaker.get(), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rowOf(peers.speaker->id()) < 0; }, 15000));
    EXPECT_EQ(chooser->selected(), 0);
    EXPECT_TRUE(cell(0)->checkMark()->isVisibleTo(cell(0)));

    // Refresh: the Cast rows leave at once and come back; the spinner shows for 4 s.
    chooser->refresh();
    for (const KDRendererPtr& renderer : chooser->renderers())
        EXPECT_NE(renderer->type(), KDRendererTypeChromecast);
    EXPECT_TRUE(chooser->isRefreshing());
    EXPECT_NE(chooser->leftBarButton(), chooser->refreshButton());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rowOf(peers.tv->id()) >= 0; }, 3500));
    QTest::qWait(1500);
    EXPECT_TRUE(chooser->isRefreshing());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !chooser->isRefreshing(); }, 3000));
    EXPECT_EQ(chooser->leftBarButton(), chooser->refreshButton());

    chooser->done();
    EXPECT_EQ(KDRenderersList::shared().currentRenderer()->type(), KDRendererTypeDevice);
}

TEST_F(RenderersChooserTest, TheDmrCheckSwitchDecidesWhatADiscoveredDeviceAccepts)
{
    discoverBoth();
    const KDRendererPtr speaker = castTarget(peers.speaker->id());
    const auto video = rendertest::row(KDMediaLocationDLNA, 102, QStringLiteral("video/mp4"));
    const auto song = rendertest::row(KDMediaLocationDLNA, 100, QStringLiteral("audio/mpeg"));
    KDDLNADMRCheckSwitchCommand dmrCheck;
    dmrCheck.setSwitchValue(true);
    EXPECT_FALSE(speaker->canPlayElement(video)) << "audio out only";
    EXPECT_TRUE(speaker->canPlayElement(song));
    rendertest::NotificationRecorder recorder;
    dmrCheck.setSwitchValue(false);
    EXPECT_EQ(recorder.names(), QStringList{KDRenderersList::rendererSettingsInfoUpdatedNotification()});
    EXPECT_TRUE(speaker->canPlayElement(video));
}
