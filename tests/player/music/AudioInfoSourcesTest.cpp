// Tags and covers read from every kind of source, through the records'
// reading operations: files in Documents, a real Samba server (SMB2 and SMB1),
// a real FTP server (pyftpdlib), and the tests' HTTP server, plain and with a
// bearer token. Track numbers ("05/10", "Track 7", none), whole-second
// durations, the first of two pictures, tags that are not UTF-8, FLAC and a
// late MP4 index; SMB readings seek (an ID3v1 tag at the end is found), FTP
// readings never do; a server killed in the middle of a reading gives no
// result, changes nothing and posts nothing, without hanging.
#include "access/ftp/KNFTPURL.h"
#include "access/local/KDiDocumentURL.h"
#include "access/local/KDLocalURL.h"
#include "access/smb/KNSMBURL.h"
#include "model/KDMediaInfo.h"
#include "model/KNHTTPURL.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "player/music/KDMusicPlayerAudioInfoExtractor.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"
#include "player/music/MusicFixtures.h"
#include "servers/FtpServer.h"
#include "servers/SambaServer.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>

namespace {

constexpr int kTimeout = 60000;

// An address that is played with a bearer token.
class TokenURL : public KNURL {
public:
    TokenURL(QUrl url, QString token) : m_url(std::move(url)), m_token(std::move(token)) {}
    QString string() const override { return m_url.toString(); }
    void generateURLWithCompletion(URLCompletion completion) override { completion(m_url, m_token); }

private:
    QUrl m_url;
    QString m_token;
};

struct Reading {
    int completions = 0;
    QList<KDMediaInfoPtr> announced;
};

// Reads `list` with the class operation and waits for its one completion.
Reading readAll(const QList<KDMediaInfoPtr>& list)
{
    Reading reading;
    auto& center = foundation::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), nullptr,
                                          [&](const foundation::Notification& n) {
                                              reading.announced.append(n.value.value<KDMediaInfoPtr>());
                                          });
    KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(list, [&] { ++reading.completions; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return reading.completions > 0; }, kTimeout));
    QCoreApplication::processEvents();
    center.removeObserver(token);
    EXPECT_EQ(reading.completions, 1);
    return reading;
}

KDMediaInfoPtr record(KNURLPtr url, const QString& label)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeMusic);
    media->setFilename(label);
    media->setTitle(QStringLiteral("Kept title"));
    media->setArtist(QStringLiteral("Kept artist"));
    media->setUrl(std::move(url));
    media->setLoadMetadata(true);
    return media;
}

bool copyInto(const QString& source, const QString& folder, const QString& name)
{
    QDir().mkpath(folder);
    QFile::remove(folder + u'/' + name);
    return !source.isEmpty() && QFile::copy(source, folder + u'/' + name);
}

QColor coverColour(const KDMediaInfo& media)
{
    const QImage image(media.albumArtFile());
    return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
}

bool isRed(const QColor& c) { return c.isValid() && c.red() > 200 && c.green() < 80 && c.blue() < 80; }
bool isGreen(const QColor& c) { return c.isValid() && c.green() > 90 && c.red() < 80 && c.blue() < 80; }

// One music file and what every source must read from it.
struct Expected {
    const char* name;
    std::function<QString()> make;
    QString title;  // "Kept title" when the file has none
    QString artist; // null: cleared
    qint32 track;
    qint32 duration;
    std::function<bool(const QColor&)> cover; // nullptr: none
};

QList<Expected> expectations()
{
    return {
        {"tagged.mp3", musicfixtures::taggedMp3, "Tagged Song", "The Artist", 5, 3, isRed},
        {"two.mp3", musicfixtures::twoPicturesMp3, "Two Pictures", QString(), 7, 3, isRed},
        {"none.mp3", musicfixtures::untaggedMp3, "Kept title", QString(), 0, 3, nullptr},
        {"song.flac", musicfixtures::flacWithPicture, "Flac Song", QString(), 3, 3, isGreen},
    };
}

void expectRead(const KDMediaInfoPtr& media, const Expected& e, const std::string& where)
{
    SCOPED_TRACE(where + " " + e.name);
    EXPECT_FALSE(media->loadMetadata());
    EXPECT_EQ(media->title(), e.title);
    EXPECT_EQ(media->artist(), e.artist);
    EXPECT_EQ(media->trackNumber(), e.track);
    EXPECT_EQ(media->duration(), e.duration);
    if (e.cover) {
        EXPECT_TRUE(media->albumArtFile().startsWith(KDMusicPlayerAudioInfoExtractor::coversFolder() + u'/'));
        EXPECT_TRUE(e.cover(coverColour(*media))) << "the first picture, decodable";
    } else {
        EXPECT_TRUE(media->albumArtFile().isNull());
    }
}

class AudioInfoSourcesTest : public ::testing::Test {
protected:
    void TearDown() override { KDMusicPlayerAudioInfoExtractor::setReadObserverForTesting(nullptr); }
    testsupport::TestHome home;
};

} // namespace

TEST_F(AudioInfoSourcesTest, EverySourceGivesTheSameTagsTracksDurationsAndFirstPicture)
{
    SambaServer smb2(SambaServer::Generation::SMB2);
    SambaServer smb1(SambaServer::Generation::SMB1);
    ASSERT_TRUE(smb2.start()) << smb2.error().toStdString();
    ASSERT_TRUE(smb1.start()) << smb1.error().toStdString();
    testservers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    RangeHttpServer http;
    ASSERT_TRUE(http.start());
    RangeHttpServer bearer;
    bearer.setRequiredBearerToken(QStringLiteral("secret-token"));
    ASSERT_TRUE(bearer.start());

    QList<KDMediaInfoPtr> list;
    QList<std::pair<std::string, Expected>> expected;
    for (const Expected& e : expectations()) {
        const QString file = e.make();
        ASSERT_FALSE(file.isEmpty()) << e.name;
        const QString name = QString::fromLatin1(e.name);
        ASSERT_TRUE(copyInto(file, home.documents(), name));
        ASSERT_TRUE(copyInto(file, smb2.privatePath(), name));
        ASSERT_TRUE(copyInto(file, smb1.privatePath(), name));
        ASSERT_TRUE(copyInto(file, ftp.root(), name));
        http.serveFile(u'/' + name, file, "audio/mpeg");
        bearer.serveFile(u'/' + name, file, "audio/mpeg");

        const auto add = [&](const std::string& where, KNURLPtr url) {
            ASSERT_TRUE(url) << where;
            list.append(record(std::move(url), name));
            expected.append({where, e});
        };
        add("documents", KDLocalURL::initWithFilePath(name));
        add("smb2", KNSMBURL::initWithUrl(QUrl(smb2.url("private", name, false)), smb2.user(), smb2.password()));
        add("smb1", KNSMBURL::initWithUrl(QUrl(smb1.url("private", name, false)), smb1.user(), smb1.password()));
        add("ftp", KNFTPURL::initWithString(QStringLiteral("ftp://127.0.0.1:%1/%2").arg(ftp.port()).arg(name)));
        add("http", KNHTTPURL::initWithString(http.url(u'/' + name).toString()));
        add("bearer", std::make_shared<TokenURL>(bearer.url(u'/' + name), QStringLiteral("secret-token")));
    }

    const Reading reading = readAll(list);
    for (qsizetype i = 0; i < list.size(); ++i)
        expectRead(list.at(i), expected.at(i).second, expected.at(i).first);
    // One notification per filled record (five readings at once finish in
    // any order).
    const auto sorted = [](QList<KDMediaInfoPtr> records) {
        std::sort(records.begin(), records.end());
        return records;
    };
    EXPECT_EQ(sorted(reading.announced), sorted(list));
    EXPECT_GT(bearer.requestCount(), 0);
    EXPECT_EQ(bearer.rejectedCount(), 0) << "the token went with every request";

    // Each record owns its own cover file.
    QSet<QString> covers;
    for (const KDMediaInfoPtr& media : list)
        if (!media->albumArtFile().isEmpty())
            covers.insert(media->albumArtFile());
    EXPECT_EQ(covers.size(), 3 * 6);
}

TEST_F(AudioInfoSourcesTest, SmbReadingsSeekFtpReadingsNeverDo)
{
    // The ID3v1 tag sits in the last 128 bytes: only a reader that can seek
    // finds it. Its title is Latin-1, not UTF-8, and stays unread.
    const QString latin1 = musicfixtures::latin1Mp3();
    const QString lateIndex = musicfixtures::m4aIndexAtEnd();
    ASSERT_FALSE(latin1.isEmpty());
    ASSERT_FALSE(lateIndex.isEmpty());
    SambaServer smb(SambaServer::Generation::SMB2);
    ASSERT_TRUE(smb.start()) << smb.error().toStdString();
    testservers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    for (const QString& folder : {smb.privatePath(), ftp.root(), home.documents()}) {
        ASSERT_TRUE(copyInto(latin1, folder, QStringLiteral("latin1.mp3")));
        ASSERT_TRUE(copyInto(lateIndex, folder, QStringLiteral("late.m4a")));
    }
    const auto smbURL = [&](const QString& name) {
        return KNSMBURL::initWithUrl(QUrl(smb.url("private", name, false)), smb.user(), smb.password());
    };
    const auto ftpURL = [&](const QString& name) {
        return KNFTPURL::initWithString(QStringLiteral("ftp://127.0.0.1:%1/%2").arg(ftp.port()).arg(name));
    };
    const KDMediaInfoPtr smbLatin1 = record(smbURL("latin1.mp3"), "latin1.mp3");
    const KDMediaInfoPtr localLatin1 = record(KDLocalURL::initWithFilePath("latin1.mp3"), "latin1.mp3");
    const KDMediaInfoPtr ftpLatin1 = record(ftpURL("latin1.mp3"), "latin1.mp3");
    const KDMediaInfoPtr smbLate = record(smbURL("late.m4a"), "late.m4a");
    const KDMediaInfoPtr ftpLate = record(ftpURL("late.m4a"), "late.m4a");
    readAll({smbLatin1, localLatin1, ftpLatin1, smbLate, ftpLate});

    for (const KDMediaInfoPtr& media : {smbLatin1, localLatin1}) {
        EXPECT_FALSE(media->loadMetadata());
        EXPECT_EQ(media->artist(), QStringLiteral("Plain")) << "the tag at the end was reached";
        EXPECT_EQ(media->title(), QStringLiteral("Kept title")) << "bytes that are not UTF-8 leave the title absent";
        EXPECT_EQ(media->duration(), 3);
    }
    EXPECT_FALSE(ftpLatin1->loadMetadata());
    EXPECT_TRUE(ftpLatin1->artist().isNull()) << "read front to back: the end tag is never looked for";

    EXPECT_FALSE(smbLate->loadMetadata());
    EXPECT_EQ(smbLate->title(), QStringLiteral("Late Index"));
    EXPECT_EQ(smbLate->duration(), 4);
    // Front to back, the index at the end is reached by reading through the
    // media data; whatever comes of it, the reading ended.
    EXPECT_TRUE(ftpLate->loadMetadata() || ftpLate->title() == QStringLiteral("Late Index"));
}

TEST_F(AudioInfoSourcesTest, AServerKilledMidReadGivesNoResultAndNoHang)
{
    const QString big = musicfixtures::bigCoverMp3();
    ASSERT_FALSE(big.isEmpty());
    ASSERT_GT(QFileInfo(big).size(), 2 * 1024 * 1024);

    struct Case {
        const char* name;
        std::function<void()> kill;
        KNURLPtr url;
    };
    SambaServer smb(SambaServer::Generation::SMB2);
    ASSERT_TRUE(smb.start()) << smb.error().toStdString();
    testservers::FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    ASSERT_TRUE(copyInto(big, smb.privatePath(), QStringLiteral("big.mp3")));
    ASSERT_TRUE(copyInto(big, ftp.root(), QStringLiteral("big.mp3")));
    const QList<Case> cases = {
        {"smb", [&] { smb.kill(); },
         KNSMBURL::initWithUrl(QUrl(smb.url("private", "big.mp3", false)), smb.user(), smb.password())},
        {"ftp", [&] { ftp.kill(); },
         KNFTPURL::initWithString(QStringLiteral("ftp://127.0.0.1:%1/big.mp3").arg(ftp.port()))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::atomic<bool> killed{false};
        KDMusicPlayerAudioInfoExtractor::setReadObserverForTesting([&](qint64 bytes) {
            if (bytes <= 0 || killed.exchange(true))
                return;
            // The servers live on the main thread: the read goes on only once
            // the server is gone.
            if (foundation::Dispatch::isMainThread()) {
                c.kill();
                return;
            }
            std::promise<void> gone;
            foundation::Dispatch::mainAsync([&] {
                c.kill();
                gone.set_value();
            });
            gone.get_future().wait();
        });
        const KDMediaInfoPtr media = record(c.url, "big.mp3");
        QElapsedTimer timer;
        timer.start();
        const Reading reading = readAll({media});
        EXPECT_TRUE(killed.load());
        EXPECT_TRUE(reading.announced.isEmpty());
        EXPECT_TRUE(media->loadMetadata()) << "tried again next time";
        EXPECT_EQ(media->title(), QStringLiteral("Kept title"));
        EXPECT_EQ(media->artist(), QStringLiteral("Kept artist"));
        EXPECT_TRUE(media->albumArtFile().isNull());
        EXPECT_LT(timer.elapsed(), 45000);
    }
}

TEST_F(AudioInfoSourcesTest, OnlyFilesAndHttpAreOpenedDirectlyAndBrokenFilesGiveNothing)
{
    const QString tagged = musicfixtures::taggedMp3();
    ASSERT_FALSE(tagged.isEmpty());
    // Addresses of other protocols are not handed to FFmpeg.
    for (const QString& address : {QStringLiteral("ftp://127.0.0.1:1/x.mp3"), QStringLiteral("gopher://x/y"),
                                   QStringLiteral("concat:") + tagged + u'|' + tagged,
                                   QStringLiteral("relative/path.mp3"), QString()})
        EXPECT_FALSE(KDMusicPlayerAudioInfoExtractor::extractFile(address)) << address.toStdString();
    // A path with ":" in its name is a file, not a protocol.
    const QString colon = home.documents() + QStringLiteral("/a:b.mp3");
    ASSERT_TRUE(QFile::copy(tagged, colon));
    const auto info = KDMusicPlayerAudioInfoExtractor::extractFile(colon);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->trackNumber, 5);
    // A file given as an address holding escapes.
    ASSERT_TRUE(QFile::copy(tagged, home.documents() + QStringLiteral("/with space.mp3")));
    const KDMediaInfoPtr escaped = record(KDLocalURL::initWithString("file:///with%20space.mp3"), "x");
    readAll({escaped});
    EXPECT_EQ(escaped->title(), QStringLiteral("Tagged Song"));

    // A file picked outside Documents is read where it is.
    QTemporaryDir picked;
    ASSERT_TRUE(QFile::copy(tagged, picked.filePath("picked.mp3")));
    const KDMediaInfoPtr pickedRecord =
        record(KDiDocumentURL::initWithUrl(QUrl::fromLocalFile(picked.filePath("picked.mp3"))), "picked.mp3");
    readAll({pickedRecord});
    EXPECT_EQ(pickedRecord->trackNumber(), 5);

    // Truncated and non-media files: no crash, no hang; a file cut inside its
    // tag gives nothing usable.
    for (qint64 cut : {0, 10, 600}) {
        const QString truncated = musicfixtures::truncatedMp3(cut);
        ASSERT_FALSE(truncated.isEmpty());
        const auto result = KDMusicPlayerAudioInfoExtractor::extractFile(truncated);
        if (result) {
            EXPECT_EQ(result->duration, 0) << cut;
        }
    }
}

TEST(AudioInfoExtractorRules, TrackNumbersFromTagText)
{
    const QList<std::pair<QString, qint32>> cases = {
        {"05/10", 5},   {"Track 7", 7}, {"7", 7},     {"", 0},       {"none", 0},
        {"3/12", 3},    {"-4", 4},      {" 12 ", 12}, {"99999999999", 2147483647},
    };
    for (const auto& [text, number] : cases)
        EXPECT_EQ(KDMusicPlayerAudioInfoExtractor::trackNumberFromTag(text), number) << text.toStdString();
}
