#include "model/KDMediaInfo.h"
#include "access/local/KDLocalURL.h"
#include "platform/foundation/AppHome.h"
#include "platform/foundation/NotificationCenter.h"
#include "player/music/KDMusicPlayerAudioInfoExtractor.h"
#include "player/music/KDMusicPlayerAudioInfoManager.h"
#include "support/HeldTagReads.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sys/stat.h>
#include <memory>

namespace {

constexpr int kTimeout = 20000;

// mp3 files made once per process by ffmpeg: one with title, artist, album,
// track "05/10" and a cover picture, one with no tags at all.
QString makeMp3(const QString& name, const QStringList& extra)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (QFile::exists(path))
        return path;
    QStringList args = {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2"};
    args += extra;
    args += {"-c:a", "libmp3lame", "-b:a", "64k", path};
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), args);
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        ADD_FAILURE() << "ffmpeg failed: " << ffmpeg.readAllStandardError().toStdString();
        return {};
    }
    return path;
}

QString taggedMp3()
{
    return makeMp3(QStringLiteral("tagged.mp3"),
                   {"-f", "lavfi", "-i", "color=c=red:size=16x16:duration=1", "-map", "0:a", "-map", "1:v", "-c:v",
                    "mjpeg", "-frames:v", "1", "-disposition:v:0", "attached_pic", "-id3v2_version", "3", "-metadata",
                    "title=Tagged Song", "-metadata", "artist=The Artist", "-metadata", "album=The Album",
                    "-metadata", "track=05/10"});
}

QString untaggedMp3()
{
    return makeMp3(QStringLiteral("untagged.mp3"), {"-map_metadata", "-1", "-write_xing", "0"});
}

using testsupport::HeldReads;

class AudioInfoManagerTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        foundation::NotificationCenter::defaultCenter().removeObserver(this);
        KDMusicPlayerAudioInfoExtractor::setReadObserverForTesting(nullptr);
    }

    // A music record of a file copied into Documents under `name`.
    KDMediaInfoPtr record(const QString& source, const QString& name, bool loadMetadata = true)
    {
        if (!source.isEmpty()) {
            EXPECT_TRUE(QFile::copy(source, home.documents() + u'/' + name));
        }
        auto media = std::make_shared<KDMediaInfo>();
        media->setType(KDMediaTypeMusic);
        media->setFilename(name);
        media->setTitle(QStringLiteral("Title of ") + name);
        media->setUrl(KDLocalURL::initWithFilePath(name));
        media->setLoadMetadata(loadMetadata);
        return media;
    }

    // Runs one update and waits for its completion; counts the calls.
    void update(const QList<KDMediaInfoPtr>& list)
    {
        calls = 0;
        KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(list, [this] {
            ++calls;
            onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        });
        EXPECT_EQ(calls, 0) << "returns before the completion runs";
        EXPECT_TRUE(QTest::qWaitFor([this] { return calls > 0; }, kTimeout));
        QCoreApplication::processEvents();
        EXPECT_EQ(calls, 1);
        EXPECT_TRUE(onMainThread);
    }

    testsupport::TestHome home;
    int calls = 0;
    bool onMainThread = false;
};

} // namespace

TEST_F(AudioInfoManagerTest, TagsCoverAndTrackAreCopiedAndTheFlagCleared)
{
    const QString tagged = taggedMp3();
    ASSERT_FALSE(tagged.isEmpty());
    KDMediaInfoPtr media = record(tagged, QStringLiteral("song.mp3"));

    QList<KDMediaInfoPtr> announced;
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), nullptr,
        [&](const foundation::Notification& n) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            announced.append(n.value.value<KDMediaInfoPtr>());
        },
        this);
    update({media});
    foundation::NotificationCenter::defaultCenter().removeObserver(this);

    EXPECT_FALSE(media->loadMetadata());
    EXPECT_EQ(media->title(), QStringLiteral("Tagged Song"));
    EXPECT_EQ(media->artist(), QStringLiteral("The Artist"));
    EXPECT_EQ(media->album(), QStringLiteral("The Album"));
    EXPECT_EQ(media->duration(), 2);
    EXPECT_EQ(media->trackNumber(), 5);
    QString cover = media->albumArtFile();
    ASSERT_FALSE(cover.isEmpty());
    EXPECT_TRUE(cover.startsWith(foundation::AppHome::cachesPath() + u'/'));
    EXPECT_FALSE(QImage(cover).isNull()) << "the attached picture, decodable";
    // The cover is the owner's alone, and its folder is made again when it
    // went since the last cover.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(cover).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_TRUE(QDir(KDMusicPlayerAudioInfoExtractor::coversFolder()).removeRecursively());
    media->setLoadMetadata(true);
    update({media});
    ASSERT_TRUE(QFile::exists(media->albumArtFile()));
    EXPECT_FALSE(QImage(media->albumArtFile()).isNull());
    cover = media->albumArtFile();
    EXPECT_EQ(announced, QList<KDMediaInfoPtr>{media});

    // Read again from a file without tags: the title stays, the rest is the
    // file's (none), and the old cover file goes with its path.
    QFile::remove(home.documents() + QStringLiteral("/song.mp3"));
    ASSERT_TRUE(QFile::copy(untaggedMp3(), home.documents() + QStringLiteral("/song.mp3")));
    media->setLoadMetadata(true);
    update({media});
    EXPECT_FALSE(media->loadMetadata());
    EXPECT_EQ(media->title(), QStringLiteral("Tagged Song"));
    EXPECT_TRUE(media->artist().isEmpty());
    EXPECT_TRUE(media->album().isEmpty());
    EXPECT_EQ(media->trackNumber(), 0);
    EXPECT_TRUE(media->albumArtFile().isEmpty());
    EXPECT_FALSE(QFile::exists(cover));
}

TEST_F(AudioInfoManagerTest, UnflaggedUnreadableAndAddresslessRecordsKeepTheirFields)
{
    const QString tagged = taggedMp3();
    ASSERT_FALSE(tagged.isEmpty());
    KDMediaInfoPtr unflagged = record(tagged, QStringLiteral("unflagged.mp3"), false);
    KDMediaInfoPtr broken = record(QString(), QStringLiteral("broken.mp3"));
    {
        QFile file(home.documents() + QStringLiteral("/broken.mp3"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is not an mp3 file");
    }
    KDMediaInfoPtr missing = record(QString(), QStringLiteral("missing.mp3"));
    KDMediaInfoPtr noAddress = record(QString(), QStringLiteral("nothing.mp3"));
    noAddress->setUrl(nullptr);
    KDMediaInfoPtr good = record(tagged, QStringLiteral("good.mp3"));
    for (const KDMediaInfoPtr& m : {unflagged, broken, missing, noAddress}) {
        m->setArtist(QStringLiteral("Kept Artist"));
        m->setTrackNumber(9);
    }

    update({unflagged, broken, missing, noAddress, good});

    EXPECT_EQ(good->title(), QStringLiteral("Tagged Song"));
    EXPECT_FALSE(unflagged->loadMetadata());
    for (const KDMediaInfoPtr& m : {unflagged, broken, missing, noAddress}) {
        EXPECT_EQ(m->title(), QStringLiteral("Title of ") + m->filename());
        EXPECT_EQ(m->artist(), QStringLiteral("Kept Artist"));
        EXPECT_EQ(m->trackNumber(), 9);
        EXPECT_TRUE(m->albumArtFile().isEmpty());
    }
    for (const KDMediaInfoPtr& m : {broken, missing, noAddress})
        EXPECT_TRUE(m->loadMetadata()) << "a failed read is tried again next time: " << m->filename().toStdString();
}

TEST_F(AudioInfoManagerTest, NothingToReadStillCompletesOnceOnTheMainThread)
{
    update({});
    KDMediaInfoPtr unflagged = record(QString(), QStringLiteral("x.mp3"), false);
    update({unflagged, nullptr});
    EXPECT_EQ(unflagged->title(), QStringLiteral("Title of x.mp3"));

    // No completion block is fine too.
    KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList({unflagged}, nullptr);
    QCoreApplication::processEvents();
}

TEST_F(AudioInfoManagerTest, AtMostFiveReadsRunAtOnce)
{
    const QString tagged = taggedMp3();
    ASSERT_FALSE(tagged.isEmpty());
    QList<KDMediaInfoPtr> list;
    for (int i = 0; i < 12; ++i)
        list.append(record(tagged, QStringLiteral("song%1.mp3").arg(i)));

    HeldReads reads;

    // The completion may come after a failed assertion has ended the test.
    const auto completions = std::make_shared<int>(0);
    KDMusicPlayerAudioInfoManager::updateMetadataWithMediaInfoList(list, [completions] { ++*completions; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 5; }, kTimeout));
    // Give a sixth read every chance to begin while five are held (a short
    // settle: nothing marks a reading that does not start).
    QTest::qWait(300);
    EXPECT_EQ(reads.started(), 5);
    EXPECT_EQ(*completions, 0) << "no completion while reads are running";

    reads.release(12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return *completions > 0; }, kTimeout));
    EXPECT_EQ(reads.started(), 12);
    EXPECT_EQ(reads.most(), 5);
    EXPECT_EQ(*completions, 1);
    for (const KDMediaInfoPtr& m : list) {
        EXPECT_FALSE(m->loadMetadata());
        EXPECT_EQ(m->title(), QStringLiteral("Tagged Song"));
    }
}

// A queue's manager: one reading at a time, in list order, scheduled on a
// later turn; addItems() adds at once; releasing the manager lets the running
// reading finish and skips the waiting ones.
TEST_F(AudioInfoManagerTest, AQueueManagerReadsOneAtATimeAndReleaseSkipsTheRest)
{
    const QString tagged = taggedMp3();
    ASSERT_FALSE(tagged.isEmpty());
    QList<KDMediaInfoPtr> list;
    for (int i = 0; i < 4; ++i)
        list.append(record(tagged, QStringLiteral("q%1.mp3").arg(i)));
    KDMediaInfoPtr unflagged = record(tagged, QStringLiteral("plain.mp3"), false);
    KDMediaInfoPtr noURL = record(QString(), QStringLiteral("nourl.mp3"));
    noURL->setUrl(nullptr);

    HeldReads reads;
    QList<KDMediaInfoPtr> announced;
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), nullptr,
        [&](const foundation::Notification& n) { announced.append(n.value.value<KDMediaInfoPtr>()); }, this);

    auto manager = KDMusicPlayerAudioInfoManager::initWithItems({noURL, list.at(0), unflagged, list.at(1)});
    EXPECT_EQ(reads.started(), 0) << "scheduled on a later turn of the main queue";
    manager->addItems({list.at(2), list.at(3)});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 1; }, kTimeout));
    reads.release(1); // the first reading (list[2], added at once) completes
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() == 1; }, kTimeout));
    // Then the next in order (list[3]); the scheduled list waits behind it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 2; }, kTimeout));
    QTest::qWait(200);
    EXPECT_EQ(reads.started(), 2);
    EXPECT_EQ(reads.most(), 1);

    // Released while the second reading runs: it still fills its record, the
    // rest are never read.
    manager.reset();
    reads.release(10);
    ASSERT_TRUE(QTest::qWaitFor([&] { return announced.size() == 2; }, kTimeout));
    QTest::qWait(300);
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(reads.started(), 2);
    EXPECT_EQ(announced, (QList<KDMediaInfoPtr>{list.at(2), list.at(3)}));
    EXPECT_TRUE(list.at(0)->loadMetadata());
    EXPECT_TRUE(list.at(1)->loadMetadata());
    EXPECT_TRUE(noURL->loadMetadata());
    EXPECT_EQ(unflagged->title(), QStringLiteral("Title of plain.mp3"));
}

TEST_F(AudioInfoManagerTest, ARecordHandedToTwoManagersIsReadAndAnnouncedTwice)
{
    const QString tagged = taggedMp3();
    ASSERT_FALSE(tagged.isEmpty());
    KDMediaInfoPtr media = record(tagged, QStringLiteral("twice.mp3"));
    int announced = 0;
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDMusicPlayerAudioInfoManager::audioInfoUpdatedNotification(), nullptr,
        [&](const foundation::Notification&) { ++announced; }, this);
    auto first = KDMusicPlayerAudioInfoManager::initWithItems({media});
    auto second = KDMusicPlayerAudioInfoManager::initWithItems({media});
    EXPECT_TRUE(QTest::qWaitFor([&] { return announced == 2; }, kTimeout));
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_FALSE(media->loadMetadata());
}

// A list read in order: five at a time, the next reading starting as soon as
// one ends; progress tells the growing length of the list's done start (an
// unflagged first record counts at once, on a later turn) up to the list's
// size. Released part-way, the reading starts nothing more and tells nothing.
TEST_F(AudioInfoManagerTest, AListReadInOrderTellsItsDoneStartAndStopsWhenReleased)
{
    const QString tagged = taggedMp3();
    ASSERT_FALSE(tagged.isEmpty());
    QList<KDMediaInfoPtr> list{record(tagged, QStringLiteral("plain.mp3"), false)};
    for (int i = 0; i < 16; ++i)
        list.append(record(tagged, QStringLiteral("song%1.mp3").arg(i)));

    for (const bool releasedPartWay : {false, true}) {
        SCOPED_TRACE(releasedPartWay ? "released part-way" : "read to the end");
        for (const KDMediaInfoPtr& m : list.mid(1))
            m->setLoadMetadata(true);
        HeldReads reads;
        const auto told = std::make_shared<QList<qsizetype>>();
        auto reading = KDMusicPlayerAudioInfoManager::initReadingInOrder(
            list, [told](qsizetype done) { told->append(done); });
        EXPECT_TRUE(told->isEmpty()) << "told on a later turn";
        ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 5 && told->size() == 1; }, kTimeout));
        EXPECT_EQ(*told, QList<qsizetype>{1});

        // Six readings let go: six more start, five are held.
        reads.release(6);
        ASSERT_TRUE(QTest::qWaitFor([&] { return reads.started() == 11; }, kTimeout));
        if (releasedPartWay) {
            reading.reset();
            const QList<qsizetype> before = *told;
            reads.release(1 << 10);
            // The held readings still finish and fill their records.
            const QList<KDMediaInfoPtr> flagged = list.mid(1);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return std::count_if(flagged.begin(), flagged.end(),
                                         [](const auto& m) { return !m->loadMetadata(); })
                           == 11;
                },
                kTimeout));
            QCoreApplication::processEvents();
            EXPECT_EQ(reads.started(), 11);
            EXPECT_EQ(*told, before);
            EXPECT_TRUE(list.last()->loadMetadata()) << "never started";
        } else {
            reads.release(1 << 10);
            ASSERT_TRUE(QTest::qWaitFor([&] { return told->last() == list.size(); }, kTimeout));
            EXPECT_EQ(reads.started(), 16);
            for (qsizetype i = 1; i < told->size(); ++i)
                EXPECT_LT(told->at(i - 1), told->at(i));
            for (const KDMediaInfoPtr& m : list.mid(1))
                EXPECT_EQ(m->title(), QStringLiteral("Tagged Song"));
        }
        EXPECT_LE(reads.most(), 5);
    }
}
