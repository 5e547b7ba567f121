// From the list of an FTP folder to the engine player: tapping a video's row
// plays the file from the server (read through our own reader, logged in as
// the manual server's user), and the second play resumes where the first
// stopped, which makes the engine seek inside the remote file. A subtitle
// beside the video on a server without anonymous access becomes a track, and
// once chosen it comes back when the video is played again.
#include "sources/network/ServerPlayFixture.h"

#include "access/KDCustomServersList.h"
#include "servers/FtpServer.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"

#include <QFile>
#include <QFileInfo>

using namespace browseplaytest;
using testservers::FtpServer;

namespace {

class BrowseFTPPlayTest : public ServerPlayFixture {
protected:
    // The test's server (Pyftpdlib), logged on to as its user.
    FtpServer& useServer()
    {
        server = std::make_unique<FtpServer>();
        return *server;
    }

    bool putFile(const QString& path, const QString& localFile) override
    {
        QFile source(localFile);
        return source.open(QIODevice::ReadOnly) && server->writeFile(path, source.readAll());
    }
    ::testing::AssertionResult startServer() override { return ::testing::AssertionResult(server->start()); }
    void stopServer() override { server.reset(); }
    // The record is named after the folder it lists.
    QString addServer(const QString& folder) override
    {
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, server->hostField(), folder,
                                                        FtpServer::user(), FtpServer::password());
        return KDCustomServersList::shared().servers().constLast()->uuid();
    }
    KDCommandPtr browseCommand(const QString& uuid, const QString& folder) override
    {
        return KDBrowseFTPCommand::commandWithServerUuid(uuid, folder);
    }
    QString user() const override { return FtpServer::user(); }
    QString password() const override { return FtpServer::password(); }

    std::unique_ptr<FtpServer> server;
};

TEST_F(BrowseFTPPlayTest, AVideoRowPlaysFromTheServerAndResumesOnTheSecondPlay)
{
    useServer();
    const QString clip = fixtures::mp4(20);
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_TRUE(putFile(QStringLiteral("Films/clip.mp4"), clip));
    ASSERT_TRUE(startServer());
    playTwiceResuming(QStringLiteral("Films"), QStringLiteral("clip.mp4"),
                      [](KDVLCVideoPlayer* player, const KDMediaInfoPtr& record) {
                          EXPECT_EQ(player->url(), record->url());
                      });
}

TEST_F(BrowseFTPPlayTest, ASubtitleBesideTheVideoOnAServerWithoutAnonymousAccessBecomesATrack)
{
    useServer().setAnonymousAllowed(false); // what the engine could open by address alone
    ASSERT_TRUE(putFile(QStringLiteral("Talks/lecture.mp4"), fixtures::mp4(kSubtitleClipSeconds)));
    ASSERT_TRUE(putSubtitle(QStringLiteral("Talks/lecture.srt"), QStringLiteral("Hello")));
    ASSERT_TRUE(startServer());
    // Handed over as a copy only this user can read, in a folder only this
    // user can enter.
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    playWithSubtitleTwice(QStringLiteral("Talks"), QStringLiteral("lecture.mp4"), QStringLiteral("lecture.srt"),
                          [&](const QString& copy) {
                              EXPECT_FALSE(QFile::permissions(copy) & others);
                              EXPECT_FALSE(QFile::permissions(QFileInfo(copy).path()) & others);
                          });
}

// A file on the server that holds no video fails with an alert that says so,
// not with what the engine logs while it tries its readers on every play.
TEST_F(BrowseFTPPlayTest, AFileThatIsNotAVideoSaysSo)
{
    useServer();
    ASSERT_TRUE(putFile(QStringLiteral("Films/noise.mp4"), fixtures::brokenFile()));
    ASSERT_TRUE(startServer());
    const ListedRow row = openRow(QStringLiteral("Films"), QStringLiteral("noise.mp4"));
    ASSERT_TRUE(row);
    expectNotAVideoAlert([&] { row.tap(); }, window.widget(), QStringLiteral("ftp-not-a-video-alert.png"), kWait);
    row.holder->setHierarchyDelegate(nullptr);
}

} // namespace
