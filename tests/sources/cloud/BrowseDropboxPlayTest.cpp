// From a linked Dropbox account's folder to the engine player, against the
// fake service over TLS: the rows show the service's thumbnails as covers
// through the cells' cover-art loading; a tapped video plays from its
// temporary link with the folder's srt as a subtitle track; and when the
// engine stops more than an hour into a session whose link has expired, the
// player asks for a new link and resumes two seconds before the saved time.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"
#include "sources/cloud/DropboxTestSupport.h"

#include "access/cloud/dropbox/KNDropboxManager.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "platform/security/Keychain.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "servers/FakeDropbox.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "support/ScriptedBrowser.h"

#include <QImage>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <vlc/vlc.h>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

constexpr int kWait = 30000;

class BrowseDropboxPlayTest : public VideoPlayerFixture {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KNDropboxManager::resetShared();
        security::Keychain::resetShared();
        ScriptedBrowser::reset();
        KDVideoPlayerSettings::shared().setNativePlayer(false);
        ASSERT_TRUE(dropboxtest::startAndPointAt(fake));
        clip = fixtures::mp4(20);
        ASSERT_FALSE(clip.isEmpty());
        fake.addEntry("", {"Films", true, QString()});
        fake.addEntry("/Films", {"Clip.mp4", false, clip});
        fake.addEntry("/Films", {"Clip.srt", false,
                                 fixtures::writeSrt(subtitles.path(), QStringLiteral("Clip.srt"), QStringLiteral("Hello"))});
        const auto result = dropboxtest::signIn();
        ASSERT_TRUE(result && result->kind == cloud::DropboxAuthResult::Kind::Success);
    }
    void TearDown() override
    {
        if (auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get()))
            holder->setHierarchyDelegate(nullptr);
        view.reset();
        VideoPlayerFixture::TearDown();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KNDropboxManager::resetShared();
        security::Keychain::resetShared();
        ScriptedBrowser::reset();
    }

    // Opens the account's folder as the servers screen and folder rows do,
    // shown, and waits for its last page.
    KDPlainCollectionViewHolder* openFolder(const QString& folder)
    {
        view.reset(KDBrowseDropboxCommand::commandWithTokenUid(QString::fromLatin1(dropboxtest::kAccountId), folder)
                       ->controllerWithFrame(QRectF(0, 0, 400, 600)));
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
        if (!holder)
            return nullptr;
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        if (!QTest::qWaitFor([holder] { return holder->loader()->result() == KDLoaderResultDone; }, kWait))
            return nullptr;
        return holder;
    }

    KDVLCVideoPlayer* tap(KDPlainCollectionViewHolder* holder, int index)
    {
        holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});
        if (!QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait))
            return nullptr;
        return KDVLCVideoPlayer::currentPlayer();
    }

    // The HTTP status a plain GET of `url` gets.
    static int statusOf(const QUrl& url)
    {
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, kWait))
            return 0;
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    }

    FakeDropbox fake;
    QTemporaryDir subtitles;
    QString clip;
    OneColumnStack stack;
    std::unique_ptr<QWidget> view;
};

TEST_F(BrowseDropboxPlayTest, ATappedVideoPlaysFromItsLinkWithItsSubtitleAndTheRowShowsTheThumbnail)
{
    KDPlainCollectionViewHolder* holder = openFolder(QStringLiteral("/films"));
    ASSERT_TRUE(holder);
    const int index = rowNamed(holder, QStringLiteral("Clip.mp4"));
    ASSERT_GE(index, 0);
    const KDListViewElementPtr row = holder->displayArray()[index]->value();
    const KDMediaInfoPtr record = row->mediaInfo();
    ASSERT_TRUE(record && record->videoID());
    ASSERT_EQ(record->subtitles().size(), 1);

    // The shown cell loads the row's cover from the service's thumbnail.
    const std::shared_ptr<KNCoverArt> cover = row->coverArt();
    ASSERT_TRUE(cover);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cover->state() != KNCoverArt::StateLoading
                                              && cover->state() != KNCoverArt::StateNotLoaded; }, kWait));
    EXPECT_EQ(cover->state(), KNCoverArt::StateLoaded);
    EXPECT_FALSE(QImage(cover->file()).isNull());
    const QList<QByteArray> arguments = fake.headerValues("/2/files/get_thumbnail_v2", "Dropbox-API-Arg");
    ASSERT_FALSE(arguments.isEmpty());
    EXPECT_TRUE(arguments.first().contains("\"/films/clip.mp4\"")) << arguments.first().constData();

    // The tapped row plays from the link the service handed out; the srt
    // beside it becomes a subtitle track.
    KDVLCVideoPlayer* player = tap(holder, index);
    ASSERT_TRUE(player);
    EXPECT_EQ(player->url(), record->url());
    ASSERT_EQ(player->subtitlesURLs().size(), 1);
    ASSERT_TRUE(waitPlaying(player, kWait));
    const QUrl played = player->vlcPlayer()->media()->url();
    EXPECT_EQ(played.host(), "127.0.0.1");
    EXPECT_TRUE(played.path().startsWith("/tl/")) << played.toString().toStdString();
    EXPECT_TRUE(played.path().endsWith("/Clip.mp4")) << played.toString().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->videoSubTitlesIndexes().size() >= 2; }, kWait));
    EXPECT_TRUE(player->vlcPlayer()->videoSubTitlesNames().join(u'|').contains(QStringLiteral("Clip.srt")))
        << player->vlcPlayer()->videoSubTitlesNames().join(QLatin1String(", ")).toStdString();
    EXPECT_EQ(fake.linksHandedOut(), 2); // the video's and the subtitle's
}

TEST_F(BrowseDropboxPlayTest, AfterAnHourAnExpiredLinkIsReplacedAndPlaybackResumesBeforeTheSavedTime)
{
    FakeClock clock;
    clock.install();
    KDPlainCollectionViewHolder* holder = openFolder(QStringLiteral("/films"));
    ASSERT_TRUE(holder);
    const int index = rowNamed(holder, QStringLiteral("Clip.mp4"));
    ASSERT_GE(index, 0);
    const KDMediaInfoPtr record = holder->displayArray()[index]->value()->mediaInfo();
    KDVLCVideoPlayer* player = tap(holder, index);
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitPlaying(player, kWait));
    const QUrl firstLink = player->vlcPlayer()->media()->url();
    const int linksBefore = fake.linksHandedOut();
    playFaster(player);
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= 8000; }, kWait));
    player->pausePlayback();
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->state() == vlc::MediaPlayerState::Paused; }, kWait));
    const KNVideoTimeInfoPtr saved = KNPlayedTimeSettings::shared().videoInfoForVideoID(record->videoID());
    ASSERT_TRUE(saved);
    ASSERT_GE(saved->time(), 8);

    // An hour later the link no longer answers. Whether the engine still
    // reads from it depends on its buffering of the short clip, so it is
    // stopped here as a failed read of the dead link would stop it.
    clock.advance(3601);
    fake.expireLinks();
    EXPECT_EQ(statusOf(firstLink), 410);
    vlc::MediaPlayer* first = player->vlcPlayer();
    libvlc_media_player_stop(first->handle());

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return fake.linksHandedOut() > linksBefore && player->vlcPlayer() && player->vlcPlayer() != first; },
        kWait));
    EXPECT_TRUE(presented(player));
    EXPECT_EQ(KDVLCVideoPlayer::currentPlayer(), player);
    ASSERT_TRUE(waitPlaying(player, kWait));
    const QUrl secondLink = player->vlcPlayer()->media()->url();
    EXPECT_NE(secondLink, firstLink);
    EXPECT_TRUE(secondLink.path().endsWith("/Clip.mp4")) << secondLink.toString().toStdString();
    const qint64 resumed = KNPlayedTimeSettings::shared().videoInfoForVideoID(record->videoID())->time();
    EXPECT_EQ(startTimeOptions(player->vlcPlayer()), QStringList{QStringLiteral("start-time=%1").arg(resumed - 2)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return player->vlcPlayer()->time().intValue() >= (resumed - 2) * 1000; }, kWait));
    EXPECT_EQ(player->initTime(), std::optional<QDateTime>(clock.now));
}

} // namespace
