#include "player/video/KDVLCMediaFactory.h"

#include "platform/vlc/Media.h"
#include "platform/security/Keychain.h"
#include "sources/network/smb/KNSMBSettings.h"
#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

class VLCMediaFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("VANTROC_VLC_ARGS", "--aout=dummy");
        home = std::make_unique<testsupport::TestHome>();
        KNSMBSettings::resetShared();
        testsupport::FakeKeychainStore::install();
    }
    void TearDown() override
    {
        KNSMBSettings::resetShared();
        security::Keychain::resetShared();
        home.reset();
    }
    std::unique_ptr<testsupport::TestHome> home;
};

TEST_F(VLCMediaFactoryTest, ReadsSmbThroughOurAccessAndAddsTheTokenAndSmbSwitch)
{
    struct Case {
        const char* name;
        QString url;
        QString token;
        bool smb2;
        QString expectedUrl;
        QStringList expectedOptions;
        bool reader;
    };
    const QString smbWithUser = "smb://alice:p%40ss%20word@nas.local:1445/share/movie.mkv";
    const QString smbPlain = "smb://nas.local/share/movie.mkv";
    const QString https = "https://content.example.test/files/movie.mp4?id=7";
    const QList<Case> cases{
        // smb is read through the project's SMB access: credentials leave the
        // address and go to no engine option.
        {"smb credentials, SMB2 on", smbWithUser, QString(), true, "smb://nas.local:1445/share/movie.mkv", {}, true},
        {"smb credentials, SMB2 off", smbWithUser, QString(), false, "smb://nas.local:1445/share/movie.mkv",
         {"smb-force-v1"}, true},
        {"smb without user-info", smbPlain, QString(), true, smbPlain, {}, true},
        {"smb user without password", "smb://bob@nas.local/share/a.mkv", QString(), true, "smb://nas.local/share/a.mkv",
         {}, true},
        {"https with token, SMB2 on", https, "tok-123", true, https, {"http-token=tok-123"}, true},
        {"https with token, SMB2 off", https, "tok-123", false, https, {"http-token=tok-123", "smb-force-v1"}, true},
        {"http without token", "http://192.168.1.5:8200/MediaItems/22.mkv", QString(), true,
         "http://192.168.1.5:8200/MediaItems/22.mkv", {}, false},
        {"file, SMB2 on", "file:///home/user/Movies/a%20b.mp4", QString(), true, "file:///home/user/Movies/a%20b.mp4",
         {}, false},
        {"file, SMB2 off", "file:///home/user/Movies/a%20b.mp4", QString(), false,
         "file:///home/user/Movies/a%20b.mp4", {"smb-force-v1"}, false},
        // ftp is read through the project's own FTP reader, whatever token comes with it.
        {"token on a non-http address", "ftp://host/a.mp4", "tok", true, "ftp://host/a.mp4", {"http-token=tok"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KNSMBSettings::shared().setSmb2(c.smb2);
        const auto media = makeVLCMedia(QUrl(c.url), c.token);
        ASSERT_NE(media, nullptr);
        EXPECT_NE(media->handle(), nullptr);
        EXPECT_EQ(media->url(), QUrl(c.expectedUrl));
        EXPECT_EQ(media->options(), c.expectedOptions);
        EXPECT_EQ(media->usesReader(), c.reader);
        EXPECT_FALSE(media->url().toString().contains("alice"));
        EXPECT_FALSE(media->url().toString().contains("p%40ss"));
    }
}

TEST_F(VLCMediaFactoryTest, UnparsableAddressIsUsedUnchangedWithoutCredentialOptions)
{
    KNSMBSettings::shared().setSmb2(true);
    const QUrl broken("smb://user:pw@[bad-host/share");
    ASSERT_FALSE(broken.isValid());
    const auto media = makeVLCMedia(broken);
    ASSERT_NE(media, nullptr);
    EXPECT_TRUE(media->options().isEmpty());

    KNSMBSettings::shared().setSmb2(false);
    EXPECT_EQ(makeVLCMedia(QUrl())->options(), QStringList{"smb-force-v1"});
}

} // namespace
