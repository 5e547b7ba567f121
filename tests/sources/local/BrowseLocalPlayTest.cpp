// From the Videos list of a Documents folder to the engine player: tapping the
// row of a real video file plays it, with the row's record, on this device.
#include "player/video/VideoPlayerTestSupport.h"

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
#include "sources/local/KDLocalURL.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

using namespace videoplayertest;

namespace {

constexpr int kWait = 20000;

// A column stack that lets its one column run commands.
class OneColumnStack : public KDCollectionViewTemplateDelegate {
public:
    bool collectionShouldLoadCommand(KDCollectionViewTemplateProtocol*) override { return true; }
    void collectionPushNextController(KDColumnProvider, const QString&, std::optional<ui::IndexPath>) override
    {
        ++pushes;
    }
    int pushes = 0;
};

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
};

// A name that is not valid UTF-8 is shown with replacement characters and
// played by its own bytes.
TEST_F(BrowseLocalPlayTest, TappingAVideoRowOfADocumentsFolderPlaysItInTheEnginePlayer)
{
    const QString films = QDir(home->documents()).filePath(QStringLiteral("Films"));
    ASSERT_TRUE(QDir().mkpath(films));
    const QString clip = fixtures::mp4();
    ASSERT_FALSE(clip.isEmpty());
    QFile source(clip);
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QByteArray content = source.readAll();
    const QString replacement(QChar::ReplacementCharacter);
    const struct {
        QByteArray name;
        QString shown;
    } cases[] = {
        {"clip.mp4", QStringLiteral("clip.mp4")},
        {"bad\xff\xfe.mp4", QStringLiteral("bad") + replacement + replacement + QStringLiteral(".mp4")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown.toStdString());
        const QByteArray path = QFile::encodeName(films) + '/' + c.name;
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, content.constData(), size_t(content.size())), content.size());
        ::close(fd);

        OneColumnStack stack;
        std::unique_ptr<QWidget> view(KDBrowseLocalCommand::videoCommandWithFolder(QStringLiteral("Films"))
                                          ->controllerWithFrame(QRectF(0, 0, 400, 600)));
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(view.get());
        ASSERT_TRUE(holder);
        holder->setHierarchyDelegate(&stack);
        holder->setParent(root->view());
        holder->show();
        ASSERT_TRUE(QTest::qWaitFor([holder] { return holder->loader()->result() == KDLoaderResultDone; }, kWait));

        const auto& rows = holder->displayArray();
        int index = -1;
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->value() && rows[i]->value()->name() == c.shown)
                index = i;
        ASSERT_GE(index, 0);
        const KDMediaInfoPtr record = rows[index]->value()->mediaInfo();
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
        holder->setHierarchyDelegate(nullptr);
        ASSERT_EQ(::unlink(path.constData()), 0);
    }
}

} // namespace
