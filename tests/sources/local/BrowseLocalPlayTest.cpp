// From the Videos list of a Documents folder to the engine player: tapping the
// row of a real video file plays it, with the row's record, on this device;
// a file that holds no video says so.
#include "player/video/VideoPlayerTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "access/local/KDLocalURL.h"
#include "browser/KDCollectionView.h"
#include "browser/KDCollectionViewTemplateProtocol.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "cast/KDRenderersList.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/FileSystemPaths.h"
#include "platform/vlc/MediaPlayer.h"
#include "settings/KDDLNASettings.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDBrowseLocalCommandSettings.h"

#include <QDir>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace videoplayertest;
using namespace browseplaytest;

namespace {

constexpr int kWait = 20000;

class BrowseLocalPlayTest : public VideoPlayerFixture {
protected:
    void SetUp() override
    {
        VideoPlayerFixture::SetUp();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDBrowseLocalCommandSettings::resetShared();
        KDDLNASettings::resetShared();
        KDVideoPlayerSettings::shared().setNativePlayer(false);
    }
    void TearDown() override
    {
        VideoPlayerFixture::TearDown();
        KDRenderersList::resetShared();
        KDHistory::resetShared();
        KDBrowseLocalCommandSettings::resetShared();
    }

    // The list of `command` shown as the one column of `stack` once it has loaded.
    std::unique_ptr<KDPlainCollectionViewHolder> openList(const KDCommandPtr& command)
    {
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(command->controllerWithFrame(QRectF(0, 0, 400, 600)));
        if (holder) {
            holder->setHierarchyDelegate(&stack);
            holder->setParent(root->view());
            holder->show();
            EXPECT_TRUE(QTest::qWaitFor([holder] { return holder->loader()->result() == KDLoaderResultDone; }, kWait));
        }
        return std::unique_ptr<KDPlainCollectionViewHolder>(holder);
    }
    // The Videos list of Documents and the list of its folder shown as `folder`.
    struct FolderLists {
        std::unique_ptr<KDPlainCollectionViewHolder> videos;
        std::unique_ptr<KDPlainCollectionViewHolder> folder;
        ~FolderLists()
        {
            for (auto* holder : {videos.get(), folder.get()})
                if (holder)
                    holder->setHierarchyDelegate(nullptr);
        }
    };
    // Opens the folder's row in the Videos list of Documents, then the folder's own list.
    void openFolder(const QString& shownFolder, FolderLists& lists)
    {
        lists.videos = openList(KDBrowseLocalCommand::videoCommandWithFolder(QString()));
        ASSERT_TRUE(lists.videos);
        const int folderRow = rowNamed(lists.videos.get(), shownFolder);
        ASSERT_GE(folderRow, 0);
        lists.folder = openList(lists.videos->displayArray()[folderRow]->value()->command());
        ASSERT_TRUE(lists.folder);
    }

    OneColumnStack stack;
};

// A name that is not valid UTF-8, of the file or of its folder, is shown with
// replacement characters and played by its own bytes; the folder opens from
// its row in the Videos list of Documents.
TEST_F(BrowseLocalPlayTest, TappingAVideoRowOfADocumentsFolderPlaysItInTheEnginePlayer)
{
    const QString clip = fixtures::mp4();
    ASSERT_FALSE(clip.isEmpty());
    QFile source(clip);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray content = source.readAll();
    const QString replacement(QChar::ReplacementCharacter);
    const struct {
        QByteArray folder;
        QString shownFolder;
        QByteArray name;
        QString shown;
    } cases[] = {
        {"Films", QStringLiteral("Films"), "clip.mp4", QStringLiteral("clip.mp4")},
        {"Films", QStringLiteral("Films"), "bad\xff\xfe.mp4",
         QStringLiteral("bad") + replacement + replacement + QStringLiteral(".mp4")},
        {"dir\xff", QStringLiteral("dir") + replacement, "clip.mp4", QStringLiteral("clip.mp4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.shownFolder + QLatin1Char('/') + c.shown).toStdString());
        const QByteArray folder = QFile::encodeName(home->documents()) + '/' + c.folder;
        ASSERT_TRUE(::mkdir(folder.constData(), 0755) == 0 || errno == EEXIST);
        const QByteArray path = folder + '/' + c.name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);

        stack.pushes = 0;
        FolderLists lists;
        openFolder(c.shownFolder, lists);
        if (HasFatalFailure())
            return;
        KDPlainCollectionViewHolder* holder = lists.folder.get();
        const int index = rowNamed(holder, c.shown);
        ASSERT_GE(index, 0);
        const KDMediaInfoPtr record = holder->displayArray()[index]->value()->mediaInfo();
        ASSERT_TRUE(record);

        holder->didSelectItemAtIndexPath(holder->collectionView(), ui::IndexPath{0, index});

        ASSERT_TRUE(QTest::qWaitFor([] { return KDVLCVideoPlayer::currentPlayer() != nullptr; }, kWait));
        KDVLCVideoPlayer* player = KDVLCVideoPlayer::currentPlayer();
        EXPECT_TRUE(presented(player));
        EXPECT_EQ(player->url(), record->url());
        EXPECT_EQ(player->name(), c.shown);
        auto local = std::dynamic_pointer_cast<KDLocalURL>(player->url());
        ASSERT_TRUE(local);
        EXPECT_EQ(foundation::fileSystemPath(local->url()), path);
        EXPECT_TRUE(QTest::qWaitFor(
            [player] { return player->vlcPlayer() && player->playbackStarted() && player->vlcPlayer()->isPlaying(); },
            kWait));
        EXPECT_EQ(stack.pushes, 0);

        KDVLCVideoPlayer::stop();
        ASSERT_EQ(::unlink(path.constData()), 0);
    }
}

// A file of Documents that holds no video fails with an alert that says so,
// without the engine's error number or the file's full path.
TEST_F(BrowseLocalPlayTest, AFileThatIsNotAVideoSaysSo)
{
    const QString folder = QDir(home->documents()).filePath(QStringLiteral("Films"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(fixtures::brokenFile(), QDir(folder).filePath(QStringLiteral("noise.mp4"))));
    FolderLists lists;
    openFolder(QStringLiteral("Films"), lists);
    ASSERT_FALSE(HasFatalFailure());
    const int index = rowNamed(lists.folder.get(), QStringLiteral("noise.mp4"));
    ASSERT_GE(index, 0);
    expectNotAVideoAlert(
        [&] { lists.folder->didSelectItemAtIndexPath(lists.folder->collectionView(), ui::IndexPath{0, index}); },
        window.widget(), QStringLiteral("documents-not-a-video-alert.png"), kWait);
}

} // namespace
