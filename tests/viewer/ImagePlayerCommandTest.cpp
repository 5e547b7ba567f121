/*
 * Drives the picture player command and reads back the request it records, instead of looking at
 * pictures on a screen. A play goes from the command to the current renderer in the shared list
 * and leaves three traces that the tests compare: the last request, the history and the logged
 * event names. These traces live in process-wide state, so the fixture resets what it uses around
 * each test and supplies a key window.
 */
#include "cast/KDChromecastRenderer.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KDUtils.h"
#include "model/KNAnalytics.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "settings/KDGeneralSettings.h"
#include "sources/local/KDLocalURL.h"
#include "sources/local/KDiDocumentURL.h"
#include "support/TestHome.h"
#include "viewer/KDImagePlayerCommand.h"
#include "support/AnalyticsLog.h"

#include <QCoreApplication>
#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using Request = KDImagePlayerCommand::Request;

// The name doubles as file path and title, and no file is written, so these entries are good for
// comparing lists but not for loading pixels.
KDMediaInfoPtr picture(const QString& name, qint32 location = KDMediaLocationDocuments)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeImage);
    media->setLocation(location);
    media->setFilename(name);
    media->setTitle(name);
    media->setUrl(KDLocalURL::initWithFilePath(name));
    return media;
}

class ImagePlayerCommandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KNAnalytics::configure();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDGeneralSettings::resetShared();
        // Turned on after the settings are reset, so that the reset cannot undo it; the tests that
        // expect an empty history then prove something.
        KDGeneralSettings::shared().setSaveHistory(true);
        KDImagePlayerCommand::resetLastRequest();
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(new ui::ViewController);
        window.widget()->resize(1024, 768);
    }
    void TearDown() override
    {
        // Removes windows a test left open. The fixture's own window is a member and is destroyed
        // with the fixture, so deleting it here would free it twice.
        for (ui::Window* w : ui::Application::windows())
            if (w != &window)
                delete w;
        // Without a running event loop, objects given to deleteLater would outlive the test; this
        // destroys them before the shared lists are reset.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window member dies after TearDown, so the application must stop pointing at it
        // first.
        ui::Application::setKeyWindow(nullptr);
        KDImagePlayerCommand::resetLastRequest();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
    }
    const std::optional<Request>& last() const { return KDImagePlayerCommand::lastRequest(); }

    // Declared before the window, so it is set up first and still exists while the window is
    // destroyed.
    testsupport::TestHome home;
    ui::Window window;
};

} // namespace

TEST_F(ImagePlayerCommandTest, NamedByItsPlayOneFlag)
{
    KDImagePlayerCommand play;
    EXPECT_EQ(play.type(), KDCommandTypePlayList);
    EXPECT_EQ(play.name(), QStringLiteral("Play"));
    auto one = KDImagePlayerCommand::playOneCommand();
    EXPECT_TRUE(one->playOne());
    EXPECT_EQ(one->name(), QStringLiteral("Play Selected Item"));
    one->setPlayOne(false);
    EXPECT_EQ(one->name(), QStringLiteral("Play"));
}

TEST_F(ImagePlayerCommandTest, PlayShowsTheListOnTheCurrentTargetAndLaterRowsJoinIt)
{
    const QList<KDMediaInfoPtr> list = {picture("a.jpg"), picture("b.png"), picture("c.gif")};
    KDImagePlayerCommand play;
    play.addToMediaArray(list); // nothing was shown yet
    EXPECT_FALSE(last());

    play.playMediaArray(list, 1);
    ASSERT_TRUE(last());
    EXPECT_EQ(last()->kind, Request::Kind::Play);
    EXPECT_EQ(last()->renderer, KDRenderersList::shared().currentRenderer());
    EXPECT_EQ(play.renderer(), KDRenderersList::shared().currentRenderer());
    EXPECT_EQ(last()->mediaArray, list);
    EXPECT_EQ(last()->start, 1);
    // History receives the picture at the start index, here b.png, not the whole list. value(0)
    // yields a null pointer on an empty history, so a missing entry fails the comparison instead
    // of stopping the run.
    EXPECT_EQ(KDHistory::shared().allHistory().value(0), list[1]);

    const QList<KDMediaInfoPtr> more = {picture("d.jpg")};
    play.addToMediaArray(more);
    EXPECT_EQ(last()->kind, Request::Kind::Add);
    EXPECT_EQ(last()->mediaArray, more);

    auto dlna = KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:tv"), QStringLiteral("Bedroom TV"), QString());
    KDRenderersList::shared().addRenderer(dlna);
    KDRenderersList::shared().setCurrentRenderer(dlna);
    auto one = KDImagePlayerCommand::playOneCommand();
    one->playMediaArray(list, 2);
    EXPECT_EQ(last()->renderer, dlna);
    // Starting at 2 in a three-picture list leaves only c.gif, and the start becomes 0 because it
    // now counts within the shortened list.
    EXPECT_EQ(last()->mediaArray, QList<KDMediaInfoPtr>{list[2]});
    EXPECT_EQ(last()->start, 0);
    one->addToMediaArray(more); // the one-picture command takes no more
    // The request is still the earlier Play: an ignored add leaves the record as it was.
    EXPECT_EQ(last()->kind, Request::Kind::Play);

    // One event for each of the two plays, in order, named after the renderer in use; the adds log
    // nothing.
    EXPECT_EQ(loggedEventNames(), (QStringList{QStringLiteral("kd_play_image_on_device_local_documents"),
                                               QStringLiteral("kd_play_image_on_dlna_renderer_local_documents")}));
}

TEST_F(ImagePlayerCommandTest, ATargetThatIsGoneShowsNothing)
{
    auto gone = KDChromecastRenderer::rendererWithUUID(QStringLiteral("gone"), QStringLiteral("Gone"), QString(), true,
                                                       true);
    // Made current without being added to the list first, unlike the DLNA renderer in the test
    // above.
    KDRenderersList::shared().setCurrentRenderer(gone);
    KDImagePlayerCommand play;
    play.playMediaArray({picture("a.jpg")}, 0);
    EXPECT_FALSE(last());
    EXPECT_FALSE(play.renderer());
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
    EXPECT_TRUE(loggedEventNames().isEmpty());
}

TEST_F(ImagePlayerCommandTest, PicturesOpenedInPlaceKeepTheirOrderCaptionsAndExtensions)
{
    const QList<QUrl> urls = {QUrl::fromLocalFile(QStringLiteral("/pics/Holiday.2019.jpeg")),
                              QUrl::fromLocalFile(QStringLiteral("/pics/scan")),
                              QUrl::fromLocalFile(QStringLiteral("/pics/b.PNG"))};
    KDImagePlayerCommand::playImagesInPlaceWithUrls(urls);
    ASSERT_TRUE(last());
    EXPECT_EQ(last()->kind, Request::Kind::InPlace);
    ASSERT_EQ(last()->pictures.size(), 3);
    // The name splits at its last dot, so Holiday.2019.jpeg keeps Holiday.2019 as caption. A name
    // without a dot, scan, is its own caption and gets the extension jpg, and the case of PNG is
    // kept.
    const char* captions[] = {"Holiday.2019", "scan", "b"};
    const char* extensions[] = {"jpeg", "jpg", "PNG"};
    for (int i = 0; i < 3; ++i) {
        const KDImagePlayerCommand::Picture& p = last()->pictures.at(i);
        EXPECT_EQ(p.caption, QString::fromUtf8(captions[i]));
        EXPECT_EQ(p.extension, QString::fromUtf8(extensions[i]));
        auto url = std::dynamic_pointer_cast<KDiDocumentURL>(p.url);
        ASSERT_TRUE(url);
        EXPECT_EQ(url->url(), urls.at(i));
    }
    // Opening in place leaves no history entry even though the fixture has history saving switched
    // on.
    EXPECT_TRUE(KDHistory::shared().allHistory().isEmpty());
    EXPECT_TRUE(loggedEventNames().isEmpty());
}
