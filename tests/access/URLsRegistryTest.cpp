#include "model/KDURLsManager.h"

#include "access/cloud/dropbox/KDDropboxThumbnailURL.h"
#include "access/cloud/dropbox/KNDropboxURL.h"
#include "access/cloud/gdrive/KNGoogleDriveThumbnailURL.h"
#include "access/cloud/gdrive/KNGoogleDriveURL.h"
#include "access/cloud/onedrive/KNOneDriveThumbnailURL.h"
#include "access/cloud/onedrive/KNOneDriveURL.h"
#include "access/ftp/KNFTPURL.h"
#include "access/local/KDiPhotoThumbnailURL.h"
#include "access/local/KDiPhotoURL.h"
#include "access/local/KDiPhotoVideoURL.h"
#include "access/local/KDiTunesMusicURL.h"
#include "access/local/KDiTunesThumbnailURL.h"
#include "access/local/KDiTunesVideoURL.h"
#include "access/local/KDLocalURL.h"
#include "access/smb/KNSMBURL.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"

#include <gtest/gtest.h>

#include <typeindex>

namespace {

template <class List>
std::vector<std::string> namesOf(const List& list)
{
    std::vector<std::string> names;
    for (const auto& urlClass : list)
        names.emplace_back(urlClass.name);
    return names;
}

TEST(KDURLsManagerTest, ClassesAreTriedInTheFixedOrder)
{
    EXPECT_EQ(namesOf(KDURLsManager::urlClasses()),
              (std::vector<std::string>{"KNHTTPURL", "KNDropboxURL", "KNGoogleDriveURL", "KNOneDriveURL",
                                        "KNSMBURL", "KNFTPURL", "KDLocalURL", "KDiTunesMusicURL",
                                        "KDiTunesVideoURL", "KDiPhotoURL", "KDiPhotoVideoURL"}));
    EXPECT_EQ(namesOf(KDURLsManager::thumbnailURLClasses()),
              (std::vector<std::string>{"KNHTTPThumbnailURL", "KDDropboxThumbnailURL",
                                        "KNGoogleDriveThumbnailURL", "KNOneDriveThumbnailURL",
                                        "KDiTunesThumbnailURL", "KDiPhotoThumbnailURL"}));
    // Built once: the same list on every call.
    EXPECT_EQ(&KDURLsManager::urlClasses(), &KDURLsManager::urlClasses());
}

// Each stored string comes back as an object of exactly the class that wrote
// it; a thumbnail string read as playable gives the playable class, not the
// thumbnail subclass, and the other way round.
TEST(KDURLsManagerTest, StringsComeBackAsTheirOwnClass)
{
    const auto stored = [](auto url) {
        EXPECT_NE(url, nullptr);
        return url ? url->string() : QString();
    };
    const QString music = stored(KDiTunesMusicURL::initWithITunesID(1234));
    const QString photo = stored(KDiPhotoURL::initWithIPhotoID(QStringLiteral("AB12-CD/L0/001")));

    const std::vector<std::pair<QString, std::type_index>> playable = {
        {QStringLiteral("https://example.com/a.mp4"), typeid(KNHTTPURL)},
        {QStringLiteral("dropbox://123/a.mp4"), typeid(KNDropboxURL)},
        {QStringLiteral("googledrive://S-1/f1"), typeid(KNGoogleDriveURL)},
        {QStringLiteral("onedrive://A1/I1?d1"), typeid(KNOneDriveURL)},
        {QStringLiteral("smb://nas/Share/a.mkv"), typeid(KNSMBURL)},
        {QStringLiteral("ftp://host/pub/a.mkv"), typeid(KNFTPURL)},
        {stored(KDLocalURL::initWithFilePath(QStringLiteral("Movies/a b.mkv"))), typeid(KDLocalURL)},
        {music, typeid(KDiTunesMusicURL)},
        {stored(KDiTunesVideoURL::initWithUrl(QUrl(QStringLiteral("ipod-library://item/item.m4v?id=42")))),
         typeid(KDiTunesVideoURL)},
        {photo, typeid(KDiPhotoURL)},
        {stored(KDiPhotoVideoURL::initWithIPhotoID(QStringLiteral("EF34/L0/001"))), typeid(KDiPhotoVideoURL)},
    };
    for (const auto& [string, type] : playable) {
        SCOPED_TRACE(string.toStdString());
        const KNURLPtr url = KDURLsManager::createURLWithString(string);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(std::type_index(typeid(*url)), type);
        EXPECT_EQ(url->string(), string);
    }

    const std::vector<std::pair<QString, std::type_index>> thumbnails = {
        {QStringLiteral("http://example.com/a.jpg"), typeid(KNHTTPThumbnailURL)},
        {QStringLiteral("dropbox://123/a.jpg"), typeid(KDDropboxThumbnailURL)},
        {QStringLiteral("googledrive://S-1/f1"), typeid(KNGoogleDriveThumbnailURL)},
        {QStringLiteral("onedrive://A1/I1"), typeid(KNOneDriveThumbnailURL)},
        {music, typeid(KDiTunesThumbnailURL)},
        {photo, typeid(KDiPhotoThumbnailURL)},
    };
    for (const auto& [string, type] : thumbnails) {
        SCOPED_TRACE(string.toStdString());
        const KNThumbnailURLPtr url = KDURLsManager::createThumbnailURLWithString(string);
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(std::type_index(typeid(*url)), type);
        EXPECT_EQ(url->string(), string);
    }
}

int g_triedAfterwards = 0;

KNURLPtr countingClass(const QString&)
{
    ++g_triedAfterwards;
    return nullptr;
}

// A string two classes accept becomes the earlier one, and no later class is
// asked.
TEST(KDURLsManagerTest, FirstAcceptingClassWins)
{
    const QString string = QStringLiteral("dropbox://123/music/song.mp3");
    using Playable = KDURLsManager::PlayableClass;
    const auto playable = [](const QString& s) -> KNURLPtr { return KNDropboxURL::initWithString(s); };
    const auto thumbnail = [](const QString& s) -> KNURLPtr { return KDDropboxThumbnailURL::initWithString(s); };

    const std::vector<Playable> playableFirst = {{"KNDropboxURL", playable}, {"KDDropboxThumbnailURL", thumbnail},
                                                 {"counting", &countingClass}};
    const std::vector<Playable> thumbnailFirst = {{"KDDropboxThumbnailURL", thumbnail}, {"KNDropboxURL", playable},
                                                  {"counting", &countingClass}};

    g_triedAfterwards = 0;
    const KNURLPtr first = KDURLsManager::firstAccepting(playableFirst, string);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::type_index(typeid(*first)), std::type_index(typeid(KNDropboxURL)));
    const KNURLPtr second = KDURLsManager::firstAccepting(thumbnailFirst, string);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::type_index(typeid(*second)), std::type_index(typeid(KDDropboxThumbnailURL)));
    EXPECT_EQ(g_triedAfterwards, 0);

    EXPECT_EQ(KDURLsManager::firstAccepting(playableFirst, QStringLiteral("rtsp://cam/live")), nullptr);
    EXPECT_EQ(g_triedAfterwards, 1);
}

TEST(KDURLsManagerTest, StringsNoClassAcceptsGiveNothing)
{
    for (const QString& string : {QStringLiteral("rtsp://camera.local/live"), QStringLiteral("HTTP://example.com/a"),
                                  QStringLiteral("SMB://nas/Share"), QStringLiteral("garbage"), QString(""),
                                  QString()}) {
        SCOPED_TRACE(string.toStdString());
        EXPECT_EQ(KDURLsManager::createURLWithString(string), nullptr);
        EXPECT_EQ(KDURLsManager::createThumbnailURLWithString(string), nullptr);
        EXPECT_EQ(createThumbnailURLWithString(string), nullptr);
    }
    // SMB and FTP have no thumbnail class.
    EXPECT_EQ(KDURLsManager::createThumbnailURLWithString(QStringLiteral("smb://nas/Share/a.jpg")), nullptr);
}

TEST(KDURLsManagerTest, FreeThumbnailLookupMatchesTheRegistry)
{
    const KNThumbnailURLPtr url = createThumbnailURLWithString(QStringLiteral("onedrive://A1/I1"));
    ASSERT_NE(url, nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<KNOneDriveThumbnailURL>(url), nullptr);
}

TEST(KDURLsManagerTest, ConvertToURLsArrayLeavesOutRefusedStringsAndKeepsOrder)
{
    const auto urls = KDURLsManager::convertToURLsArray(
        QStringList{QStringLiteral("https://example.com/a.srt"), QStringLiteral("rtsp://cam/live"),
                    QStringLiteral("smb://nas/Share/a.srt")});
    ASSERT_TRUE(urls.has_value());
    ASSERT_EQ(urls->size(), 2);
    EXPECT_EQ(urls->at(0)->string(), QStringLiteral("https://example.com/a.srt"));
    EXPECT_EQ(urls->at(1)->string(), QStringLiteral("smb://nas/Share/a.srt"));

    EXPECT_FALSE(KDURLsManager::convertToURLsArray(std::nullopt).has_value());
    const auto empty = KDURLsManager::convertToURLsArray(QStringList());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

class NullStringURL : public KNURL {
public:
    QString string() const override { return QString(); }
    void generateURLWithCompletion(URLCompletion completion) override { completion(QUrl(), QString()); }
};

TEST(KDURLsManagerTest, ConvertToStringArrayKeepsOrderAndPositions)
{
    const QVector<KNURLPtr> urls = {KDURLsManager::createURLWithString(QStringLiteral("ftp://host/a.srt")),
                                    std::make_shared<NullStringURL>(),
                                    KDURLsManager::createURLWithString(QStringLiteral("dropbox://1/b.srt"))};
    const auto strings = KDURLsManager::convertToStringArray(urls);
    ASSERT_TRUE(strings.has_value());
    EXPECT_EQ(*strings, (QStringList{QStringLiteral("ftp://host/a.srt"), QStringLiteral(""),
                                     QStringLiteral("dropbox://1/b.srt")}));
    EXPECT_FALSE(strings->at(1).isNull());

    EXPECT_FALSE(KDURLsManager::convertToStringArray(std::nullopt).has_value());
    const auto empty = KDURLsManager::convertToStringArray(QVector<KNURLPtr>());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->isEmpty());
}

// Addresses that arrive with credentials are stored without them, whichever
// way they pass through the registry.
TEST(KDURLsManagerTest, StoredStringsCarryNoCredentials)
{
    const auto urls = KDURLsManager::convertToURLsArray(
        QStringList{QStringLiteral("smb://alice:s3cret@nas/Share/a.mkv"),
                    QStringLiteral("ftp://bob:hunter2@host:2121/pub/b.mkv")});
    ASSERT_TRUE(urls.has_value());
    const auto strings = KDURLsManager::convertToStringArray(urls);
    ASSERT_TRUE(strings.has_value());
    EXPECT_EQ(*strings, (QStringList{QStringLiteral("smb://nas/Share/a.mkv"),
                                     QStringLiteral("ftp://host:2121/pub/b.mkv")}));
    for (const QString& string : *strings) {
        EXPECT_FALSE(string.contains(QStringLiteral("s3cret")));
        EXPECT_FALSE(string.contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(string.contains(u'@'));
    }
}

} // namespace
