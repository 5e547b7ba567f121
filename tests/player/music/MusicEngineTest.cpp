// The device queue on the real engine: libVLC writes what it decodes into a
// WAV file (afile output), rewritten for each track, so each track's WAV is
// read when its streamer stops; its length and its tone (every fixture has a
// sine of its own) show what was decoded. Sources: Documents, a private smbd,
// pyftpdlib and the tests' HTTP server with a bearer token. Audio-only files
// end about a second early, so the tests check states, order and decoded
// length, never wall time. Also: broken files and a share stopped mid-track
// (the queue stays on that track),
// output loss and interruptions, the resume point after a relaunch, and an
// address that arrives after the track was stopped, and the session volume
// and chosen output reaching the engine.
#include "MusicQueueSupport.h"

#include "access/local/KDLocalURL.h"
#include "platform/media/AudioSession.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "player/music/KDMusicPlayerCache.h"
#include "player/music/KDMusicPlayerCustomStreamer.h"
#include "player/music/KDMusicPlayerSettings.h"
#include "player/music/KDVLCAudioPlayer.h"
#include "servers/FtpServer.h"
#include "servers/SambaServer.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QtEndian>

#include <gtest/gtest.h>

#include <vlc/vlc.h>

#include <algorithm>

#include <cmath>

using namespace musictest;
using State = KDMusicPlayerStreamer::State;
using testservers::FtpServer;


namespace {

constexpr int kTimeout = 40000;

QString wavPath()
{
    static QTemporaryDir dir;
    return dir.filePath(QStringLiteral("decoded.wav"));
}

// What one WAV holds: seconds of sound and the tone of its first channel.
struct Decoded {
    double seconds = 0;
    double frequency = 0;
};

Decoded readWav(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() < 12 || !bytes.startsWith("RIFF") || bytes.mid(8, 4) != "WAVE")
        return {};
    int channels = 0, rate = 0, bits = 0;
    QByteArray data;
    for (qsizetype at = 12; at + 8 <= bytes.size();) {
        const QByteArray id = bytes.mid(at, 4);
        qint64 size = qFromLittleEndian<quint32>(bytes.constData() + at + 4);
        const char* body = bytes.constData() + at + 8;
        if (id == "fmt ") {
            channels = qFromLittleEndian<quint16>(body + 2);
            rate = int(qFromLittleEndian<quint32>(body + 4));
            bits = qFromLittleEndian<quint16>(body + 14);
        } else if (id == "data") {
            size = std::min<qint64>(size, bytes.size() - at - 8);
            data = QByteArray(body, size);
        }
        at += 8 + size + (size & 1);
    }
    if (channels <= 0 || rate <= 0 || bits != 16 || data.isEmpty())
        return {};
    const qsizetype frames = data.size() / (2 * channels);
    Decoded decoded;
    decoded.seconds = double(frames) / rate;
    int crossings = 0;
    qint16 previous = 0;
    for (qsizetype i = 0; i < frames; ++i) {
        const qint16 sample = qFromLittleEndian<qint16>(data.constData() + i * 2 * channels);
        if (previous < 0 && sample >= 0)
            ++crossings;
        previous = sample;
    }
    decoded.frequency = decoded.seconds > 0 ? crossings / decoded.seconds : 0;
    return decoded;
}

// One track as the test saw it.
struct Track {
    QString name;
    QList<qint64> states;
    QList<qint64> progress;
    qint64 duration = 0;
    Decoded decoded;
    // The engine's own counts when the track finished, told with a wrong
    // decoded length: blocks decoded, played and lost by the sound output.
    QString engineCounts;
};

QString engineCounts(KDMusicPlayerCustomStreamer* streamer)
{
    KDVLCAudioPlayer* player = streamer->player();
    const std::shared_ptr<vlc::Media> media = player && player->vlcPlayer() ? player->vlcPlayer()->media() : nullptr;
    libvlc_media_stats_t stats{};
    if (!media || !media->handle() || !libvlc_media_get_stats(media->handle(), &stats))
        return QStringLiteral("no engine counts");
    return QStringLiteral("engine: %1 audio blocks decoded, %2 played, %3 lost; %4 demux corrupted, %5 discontinuities")
        .arg(stats.i_decoded_audio)
        .arg(stats.i_played_abuffers)
        .arg(stats.i_lost_abuffers)
        .arg(stats.i_demux_corrupted)
        .arg(stats.i_demux_discontinuity);
}

class MusicEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qputenv("VANTROC_VLC_ARGS", "--aout=afile --audiofile-file=" + QFile::encodeName(wavPath()));
    }
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        KDMusicPlayerSettings::resetShared();
        KDMusicPlayer::setStreamerFactory([this](const KDMediaInfoPtr& item, qint64 startTime, bool) {
            auto* streamer = new KDMusicPlayerCustomStreamer(item, startTime);
            watch(streamer);
            return streamer;
        });
    }
    void TearDown() override
    {
        KDMusicPlayer::resetShared();
        KDMusicPlayerCache::resetShared();
        KDMusicPlayer::setStreamerFactory(nullptr);
        KDMusicPlayerSettings::resetShared();
        EXPECT_TRUE(waitForStoppedEngines());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // stopped streamers go
        home.reset();
    }

    // Records the streamer's states and seconds; when it is stopped, its WAV.
    void watch(KDMusicPlayerCustomStreamer* streamer)
    {
        tracks.append(Track{streamer->currentItem()->filename(), {}, {}, 0, {}, {}});
        const qsizetype index = tracks.size() - 1;
        QObject::connect(streamer, &KDMusicPlayerStreamer::stateChanged, streamer, [this, streamer, index] {
            Track& track = tracks[index];
            track.states << streamer->state();
            if (streamer->state() == State::Finished)
                track.engineCounts = engineCounts(streamer);
            if (streamer->state() == State::Idle && track.states.contains(State::Playing)) {
                // The engine fills in the WAV's lengths when its output stops,
                // on the thread that stops it aside; the next track's output
                // opens the file again once this returns.
                EXPECT_TRUE(waitForStoppedEngines()) << "the engine of " << track.name.toStdString() << " never stopped";
                track.decoded = readWav(wavPath());
            }
        });
        QObject::connect(streamer, &KDMusicPlayerStreamer::progressChanged, streamer, [this, streamer, index] {
            tracks[index].progress << streamer->progress();
        });
        QObject::connect(streamer, &KDMusicPlayerStreamer::durationChanged, streamer, [this, streamer, index] {
            tracks[index].duration = streamer->duration();
        });
    }
    // Waits without turning the event loop (so that no next track starts)
    // until every engine stopped aside has ended, its output closed.
    static bool waitForStoppedEngines()
    {
        QElapsedTimer waited;
        waited.start();
        while (vlc::MediaPlayer::stoppingEngines() > 0) {
            if (waited.elapsed() > kTimeout)
                return false;
            QThread::msleep(2);
        }
        return true;
    }
    static KDMusicPlayer& queue() { return KDMusicPlayer::shared(); }
    KDMusicPlayerCustomStreamer* streamer() const
    {
        return static_cast<KDMusicPlayerCustomStreamer*>(queue().streamer());
    }
    bool waitForState(qint64 state, int timeout = kTimeout)
    {
        return QTest::qWaitFor([&] { return streamer() && streamer()->state() == state; }, timeout);
    }
    // Plays to the end of the queue (repeat off).
    bool playToTheEnd(const QList<KDMediaInfoPtr>& list)
    {
        queue().playWithItems(list, 0);
        return QTest::qWaitFor(
            [&] { return !queue().streamer() && queue().startIndex() == list.size() - 1; }, kTimeout * 2);
    }
    static void expectTone(const Track& track, int frequency, int seconds)
    {
        SCOPED_TRACE(track.name.toStdString());
        EXPECT_NEAR(track.decoded.seconds, seconds, 0.25)
            << "the whole tone was decoded (" << track.engineCounts.toStdString() << ")";
        EXPECT_NEAR(track.decoded.frequency, frequency, frequency * 0.03);
        EXPECT_EQ(track.duration, seconds);
        // Whole seconds counted one by one towards the length (the engine
        // reports the end of an audio-only file about a second early).
        ASSERT_FALSE(track.progress.isEmpty());
        QList<qint64> seen;
        for (qint64 p : track.progress)
            if (seen.isEmpty() || seen.last() != p)
                seen << p;
        for (qsizetype i = 1; i < seen.size(); ++i)
            EXPECT_EQ(seen[i], seen[i - 1] + 1) << "progress counts whole seconds";
        EXPECT_GE(seen.last(), seconds - 2);
        EXPECT_LE(seen.last(), seconds);
        const qsizetype first = track.states.indexOf(State::Loading);
        const qsizetype playing = track.states.indexOf(State::Playing);
        EXPECT_GE(first, 0);
        EXPECT_GT(playing, first);
        EXPECT_GT(track.states.indexOf(State::Finished), playing);
    }

    std::unique_ptr<testsupport::TestHome> home;
    QList<Track> tracks;
};

const int kTones[] = {440, 660, 990};

} // namespace

TEST_F(MusicEngineTest, ThreeTracksPlayInOrderFromEverySource)
{
    SambaServer smb(SambaServer::Generation::SMB2);
    ASSERT_TRUE(smb.start()) << smb.error().toStdString();
    FtpServer ftp;
    ASSERT_TRUE(ftp.start());
    RangeHttpServer http;
    ASSERT_TRUE(http.start());
    http.setRequiredBearerToken(QStringLiteral("tok-123"));

    // Each source reads the three formats, m4a (audio in MP4) among them.
    const QStringList formats{"mp3", "flac", "m4a"};
    QStringList files;
    for (int i = 0; i < 3; ++i) {
        files << fixtures::tone(kTones[i], 3, formats[i]);
        ASSERT_FALSE(files.last().isEmpty());
        const QString name = QFileInfo(files.last()).fileName();
        ASSERT_TRUE(QFile::copy(files.last(), home->documents() + u'/' + name));
        ASSERT_TRUE(QFile::copy(files.last(), smb.privatePath() + u'/' + name));
        ASSERT_TRUE(QFile::copy(files.last(), ftp.root() + u'/' + name));
        http.serveFile(u'/' + name, files.last(), "audio/mpeg");
    }
    const std::function<KDMediaInfoPtr(const QString&)> sources[] = {
        [&](const QString& name) { return recordAt(QUrl::fromLocalFile(home->documents() + u'/' + name)); },
        [&](const QString& name) { return recordAt(QUrl(smb.url(QStringLiteral("private"), name))); },
        [&](const QString& name) {
            return recordAt(QUrl(QStringLiteral("ftp://127.0.0.1:%1/%2").arg(ftp.port()).arg(name)));
        },
        [&](const QString& name) { return recordAt(http.url(u'/' + name), QStringLiteral("tok-123")); },
    };
    const char* const sourceNames[] = {"Documents", "SMB", "FTP", "HTTP with a token"};
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(sourceNames[s]);
        tracks.clear();
        QList<KDMediaInfoPtr> list;
        for (const QString& file : files)
            list << sources[s](QFileInfo(file).fileName());
        ASSERT_TRUE(playToTheEnd(list));
        ASSERT_EQ(tracks.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(tracks[i].name, list[i]->filename()) << "in order";
            expectTone(tracks[i], kTones[i], 3);
        }
    }
    EXPECT_EQ(http.rejectedCount(), 0) << "every request carried the token";
}

// A broken file is skipped; a share stopped mid-track ends that track and
// the queue stays on it (its server is gone), so the next track is not started.
TEST_F(MusicEngineTest, BrokenFileIsSkippedAndAStoppedShareEndsThatTrackAndTheQueueStaysOnIt)
{
    SambaServer smb(SambaServer::Generation::SMB2);
    ASSERT_TRUE(smb.start()) << smb.error().toStdString();
    // Larger than what the engine reads ahead (some 18 MB): about 12 s of
    // this tone stay buffered when the share goes.
    const QString longTone = fixtures::wideTone(550, 40);
    const QString shortTone = fixtures::tone(440, 3, QStringLiteral("mp3"));
    ASSERT_TRUE(QFile::copy(longTone, smb.privatePath() + QStringLiteral("/long.wav")));

    const QList<KDMediaInfoPtr> list{
        recordAt(QUrl::fromLocalFile(fixtures::brokenFile())),
        recordAt(QUrl(smb.url(QStringLiteral("private"), QStringLiteral("long.wav")))),
        recordAt(QUrl::fromLocalFile(shortTone)),
    };
    queue().playWithItems(list, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return queue().startIndex() == 1 && streamer() && streamer()->progress() >= 2; },
                                kTimeout));
    // The engine's fall-back demuxer may open the broken file and report
    // playing for a moment before it finds nothing to read: whether that
    // report reaches the streamer depends only on how soon the main thread
    // looks. What counts is that its time never moved and it ended.
    EXPECT_TRUE(std::all_of(tracks[0].progress.begin(), tracks[0].progress.end(), [](qint64 p) { return p == 0; }))
        << "the broken file never played";
    EXPECT_TRUE(tracks[0].states.contains(State::Finished));
    smb.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue().streamer() && tracks[1].states.contains(State::Finished); },
                                kTimeout * 2));
    EXPECT_EQ(queue().startIndex(), 1);
    EXPECT_EQ(tracks.size(), 2) << "the next track was started";
    EXPECT_LT(tracks[1].decoded.seconds, 30.0) << "the share went away mid-track";
}

TEST_F(MusicEngineTest, LosingTheOutputPausesAndAnInterruptionWithResumeResumes)
{
    media::AudioSession* session = media::AudioSession::shared();
    queue().playWithItems({recordAt(QUrl::fromLocalFile(fixtures::tone(440, 10, QStringLiteral("mp3"))))}, 0);
    ASSERT_TRUE(waitForState(State::Playing));

    session->reportRouteChange(media::AudioSession::RouteChangeReason::oldDeviceUnavailable);
    ASSERT_TRUE(waitForState(State::Paused, 5000));
    session->reportRouteChange(media::AudioSession::RouteChangeReason::newDeviceAvailable);
    QTest::qWait(800);
    EXPECT_EQ(streamer()->state(), State::Paused) << "a new output does not resume";

    queue().playPause();
    ASSERT_TRUE(waitForState(State::Playing, 5000));
    session->reportInterruption(true);
    ASSERT_TRUE(waitForState(State::Paused, 5000));
    session->reportInterruption(false, false);
    QTest::qWait(800);
    EXPECT_EQ(streamer()->state(), State::Paused) << "no should-resume: stays paused";
    session->reportInterruption(true); // while paused: nothing
    session->reportInterruption(false, true);
    EXPECT_TRUE(waitForState(State::Playing, 5000));
}

TEST_F(MusicEngineTest, RelaunchedQueueResumesTwoSecondsEarly)
{
    // Records of Documents, which the store keeps with their addresses.
    QList<KDMediaInfoPtr> list;
    for (const QString& file : {fixtures::tone(440, 3, QStringLiteral("mp3")), fixtures::tone(660, 10, QStringLiteral("flac"))}) {
        const QString name = QFileInfo(file).fileName();
        ASSERT_TRUE(QFile::copy(file, home->documents() + u'/' + name));
        auto record = std::make_shared<KDMediaInfo>();
        record->setType(100);
        record->setLocation(100);
        record->setFilename(name);
        record->setUrl(KDLocalURL::initWithFilePath(name));
        list << record;
    }
    queue().playWithItems(list, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return streamer() && streamer()->progress() >= 5; }, kTimeout));
    const qint64 at = streamer()->progress();
    queue().stop();

    KDMusicPlayer::resetShared();
    KDMusicPlayerCache::resetShared();
    tracks.clear();
    ASSERT_EQ(queue().items().size(), 2);
    EXPECT_EQ(queue().startIndex(), 1);
    EXPECT_EQ(queue().cachedTime().first, at);
    queue().playPause();
    ASSERT_TRUE(streamer());
    EXPECT_EQ(streamer()->startTime(), at - 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !queue().streamer(); }, kTimeout));
    ASSERT_EQ(tracks.size(), 1);
    EXPECT_NEAR(tracks[0].decoded.seconds, 10 - (at - 2), 0.35) << "the WAV starts at the resume point";
    EXPECT_NEAR(tracks[0].decoded.frequency, 660, 20);
    ASSERT_FALSE(tracks[0].progress.isEmpty());
    EXPECT_GE(tracks[0].progress.first(), at - 2);
}

TEST_F(MusicEngineTest, StartTimeOptionAndAnAddressAfterStop)
{
    const QUrl file = QUrl::fromLocalFile(fixtures::tone(440, 3, QStringLiteral("mp3")));
    for (const qint64 start : {qint64(0), qint64(40)}) {
        KDMusicPlayerCustomStreamer streamer(recordAt(file), start);
        streamer.play();
        ASSERT_TRUE(streamer.player());
        ASSERT_TRUE(streamer.player()->vlcPlayer());
        const QStringList options = streamer.player()->vlcPlayer()->media()->options();
        EXPECT_EQ(options.filter(QStringLiteral("start-time")),
                  start ? QStringList{QStringLiteral("start-time=40")} : QStringList{});
        EXPECT_EQ(options.filter(QStringLiteral("network-caching")).size(), 1);
        streamer.stop();
        EXPECT_EQ(streamer.state(), State::Idle);
        EXPECT_EQ(streamer.player(), nullptr);
    }

    auto url = std::make_shared<FixedURL>(file, QString(), true);
    auto record = recordAt(file);
    record->setUrl(url);
    KDMusicPlayerCustomStreamer late(record, 0);
    late.play();
    EXPECT_EQ(late.state(), State::Loading);
    late.stop();
    url->answer();
    EXPECT_EQ(late.state(), State::Finished) << "the late address ends the track";
    EXPECT_EQ(late.player(), nullptr) << "and opens no engine";

    KDMusicPlayerCustomStreamer none(std::make_shared<KDMediaInfo>(), 0);
    none.play();
    EXPECT_EQ(none.state(), State::Finished) << "no URL object";
}

// Files handed over several at once replace the queue one after another
// while engine starts are held: a track replaced meanwhile never opens its
// address, and the last one plays once the hold ends.
TEST_F(MusicEngineTest, ATrackReplacedWhileStartsAreHeldOpensNothing)
{
    RangeHttpServer http;
    ASSERT_TRUE(http.start());
    const QString tone = fixtures::tone(kTones[0], 3, QStringLiteral("mp3"));
    ASSERT_FALSE(tone.isEmpty());
    http.serveFile(QStringLiteral("/replaced.mp3"), tone, "audio/mpeg");
    http.serveFile(QStringLiteral("/kept.mp3"), tone, "audio/mpeg");
    KDMusicPlayerCustomStreamer replaced(recordAt(http.url(QStringLiteral("/replaced.mp3"))), 0);
    KDMusicPlayerCustomStreamer kept(recordAt(http.url(QStringLiteral("/kept.mp3"))), 0);
    {
        const KDVLCAudioPlayer::HeldStarts held;
        replaced.play();
        // The rest of a long hand-over (opening the file's folder, the next
        // file's record): an engine started at once asks for the address
        // meanwhile.
        QElapsedTimer turn;
        turn.start();
        while (http.requestCount() == 0 && turn.elapsed() < 1500)
            QThread::yieldCurrentThread();
        replaced.stop();
        kept.play();
        EXPECT_EQ(http.requestCount(), 0);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return kept.state() == State::Playing; }, kTimeout));
    EXPECT_FALSE(http.requestedPaths().contains(QStringLiteral("/replaced.mp3")))
        << qPrintable(http.requestedPaths().join(u' '));
    EXPECT_EQ(replaced.state(), State::Idle);
    kept.stop();

    // Without a hold, the engine starts in the same call: it asks for the
    // address before the event loop runs again.
    const int before = http.requestCount();
    KDMusicPlayerCustomStreamer alone(recordAt(http.url(QStringLiteral("/kept.mp3"))), 0);
    alone.play();
    QElapsedTimer call;
    call.start();
    while (http.requestCount() == before && call.elapsed() < kTimeout)
        QThread::yieldCurrentThread();
    EXPECT_GT(http.requestCount(), before);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alone.state() == State::Playing; }, kTimeout));
    alone.stop();
}

TEST_F(MusicEngineTest, EngineFollowsTheSessionVolumeAndChosenOutput)
{
    media::AudioSession* session = media::AudioSession::shared();
    const auto restore = qScopeGuard([session] {
        session->reportOutputVolume(1.0f);
        session->setOutputDevice({});
    });
    const KDMediaInfoPtr record = recordAt(QUrl::fromLocalFile(fixtures::tone(440, 2, QStringLiteral("mp3"))));
    session->reportOutputVolume(0.25f);
    // The engine starts at the session's volume, and follows it and the
    // chosen output while the track plays. (The file output applies no
    // volume to what it writes, so the engine's settings are what is checked.)
    queue().playWithItems({record}, 0);
    ASSERT_TRUE(waitForState(State::Playing));
    vlc::MediaPlayer* engine = streamer()->player()->vlcPlayer();
    EXPECT_EQ(engine->volume(), 25);
    session->reportOutputVolume(0.6f);
    EXPECT_EQ(engine->volume(), 60);
    EXPECT_TRUE(engine->audioOutputDevice().isEmpty()) << "the system's default";
    session->setOutputDevice("test-sink");
    EXPECT_EQ(engine->audioOutputDevice(), QByteArray("test-sink"));
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("PULSE_SINK")) << "nothing is set in the environment";
    queue().stop();
}
