// The engine's log in the program's log: repeats collapsed to one line a
// second with a count, and a session whose sound output cannot open playing
// on silently with a handful of lines instead of a retry storm.
#include "VlcTestSupport.h"

#include "platform/vlc/EngineLog.h"
#include "platform/vlc/Instance.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "support/MediaFixtures.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using vlc::LogRepeatFilter;

namespace {

struct Message {
    qint64 atMs;
    const char* module;
    const char* text;
    QStringList written; // lines written for it
};

} // namespace

TEST(EngineLogTest, RepeatsCollapseToOneLineASecondWithTheirCount)
{
    const QString storm = QStringLiteral("[VLC] main failed to create audio output");
    const QString alsa = QStringLiteral("[VLC] alsa cannot open ALSA device");
    const QString other = QStringLiteral("[VLC] main failed to create audio output (repeated 3 more times)");
    const QList<Message> messages = {
        {0, "main", "failed to create audio output", {storm}},
        {10, "alsa", "cannot open ALSA device", {alsa}},
        // The same text from another module is a message of its own.
        {20, "mp4", "failed to create audio output", {QStringLiteral("[VLC] mp4 failed to create audio output")}},
        {30, "main", "failed to create audio output", {}},
        {400, "main", "failed to create audio output", {}},
        {900, "alsa", "cannot open ALSA device", {}},
        // A second after it was written: again, with the repeats counted in.
        {1000, "main", "failed to create audio output", {other}},
        {1001, "main", "failed to create audio output", {}},
        // Another message after the interval writes the count of the quiet one.
        {2500, "mp4", "a new text", {QStringLiteral("[VLC] main failed to create audio output (repeated 1 more times)"),
                                     QStringLiteral("[VLC] alsa cannot open ALSA device (repeated 1 more times)"),
                                     QStringLiteral("[VLC] mp4 a new text")}},
        {2600, "mp4", "a new text", {}},
    };
    LogRepeatFilter filter(1000);
    for (const Message& m : messages) {
        QStringList written = filter.take(QString::fromUtf8(m.module), QString::fromUtf8(m.text), m.atMs);
        QStringList expected = m.written;
        // Counts of several quiet messages come in no particular order.
        if (written.size() > 1) {
            std::sort(written.begin(), written.end() - 1);
            std::sort(expected.begin(), expected.end() - 1);
        }
        EXPECT_EQ(written, expected) << m.atMs << " " << m.module << ": " << m.text;
    }
    EXPECT_EQ(filter.flush(), QStringList{QStringLiteral("[VLC] mp4 a new text (repeated 1 more times)")});
    EXPECT_TRUE(filter.flush().isEmpty());
}

// A sound device that does not exist stands for a machine without sound (this
// one has none at all): the engine gives up on it once, plays on silently,
// and the process's stderr gets a handful of lines, none from the sound library.
TEST(EngineLogTest, WithoutSoundOutputTheEnginePlaysSilentlyAndLogsAHandfulOfLines)
{
    qputenv("VANTROC_VLC_ARGS", "--aout=alsa --alsa-audio-device=vantroc-no-such-device");
    const QString file = fixtures::mp4(3);
    ASSERT_FALSE(file.isEmpty());

    QTemporaryFile capture;
    ASSERT_TRUE(capture.open());
    std::fflush(stderr);
    const int savedStderr = dup(STDERR_FILENO);
    ASSERT_GE(savedStderr, 0);
    ASSERT_GE(dup2(capture.handle(), STDERR_FILENO), 0);
    bool ended = false;
    QElapsedTimer captured;
    captured.start();
    {
        vlc::MediaPlayer player;
        // A text-renderer look no other test uses: an engine instance made now,
        // with the arguments above, whatever this process made before.
        player.setTextRendererFont(QString(), 19, 0x123456);
        vlctest::RecordingDelegate delegate;
        player.setDelegate(&delegate);
        player.setMedia(vlc::Media::mediaWithURL(QUrl::fromLocalFile(file)));
        player.play();
        ended = QTest::qWaitFor([&] { return delegate.saw(vlc::MediaPlayerState::Ended); }, 20000);
        player.stop();
    }
    std::fflush(stderr);
    const qint64 capturedMs = captured.elapsed();
    dup2(savedStderr, STDERR_FILENO);
    close(savedStderr);
    qunsetenv("VANTROC_VLC_ARGS");

    QFile written(capture.fileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString log = lines.join(QLatin1Char('\n'));
    EXPECT_TRUE(ended) << "the clip plays to its end without sound";
    EXPECT_TRUE(vlc::Instance::soundOutputUnavailable());
    EXPECT_EQ(lines.filter(QStringLiteral("No sound output could be opened")).size(), 1) << log.toStdString();
    EXPECT_TRUE(lines.filter(QStringLiteral("ALSA lib")).isEmpty()) << log.toStdString();

    // The engine tries the sound output again with every block it decoded
    // ahead before the switch to silence reaches the player, and keeps failing
    // to make a video output here: a burst of the same few messages. A handful
    // of distinct messages is written, each once and then at most once a
    // second with its count (whether a count line is written at all depends on
    // whether the engine logs again a second later).
    static const QRegularExpression count(QStringLiteral(" \\(repeated \\d+ more times\\)$"));
    QMap<QString, int> linesOfMessage;
    QString entry;
    const auto tally = [&] {
        if (!entry.isEmpty())
            ++linesOfMessage[QString(entry).remove(count)];
    };
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1Char('['))) { // a message's text may go on over several lines
            tally();
            entry = line;
        } else {
            entry += QLatin1Char('\n') + line;
        }
    }
    tally();
    EXPECT_LE(linesOfMessage.size(), 15) << log.toStdString();
    const int mostLines = 1 + int(capturedMs / 1000);
    for (auto it = linesOfMessage.cbegin(); it != linesOfMessage.cend(); ++it)
        EXPECT_LE(it.value(), mostLines) << it.key().toStdString() << "\n" << log.toStdString();
}

// What a player shows of the engine's errors: addresses without their user
// information, query or fragment (a token or password never shows), ...
TEST(EngineLogTest, AddressesInEngineMessagesLoseTheirSecrets)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"VLC is unable to open the MRL 'https://127.0.0.1:41389/clip.mp4?token=s3cr3t'.",
         "VLC is unable to open the MRL 'https://127.0.0.1:41389/clip.mp4'."},
        {"creating access: smb://user:pa55@host/share/film.mkv", "creating access: smb://host/share/film.mkv"},
        {"cannot open http://host/a.mp4#frag and ftp://u@h/b", "cannot open http://host/a.mp4 and ftp://h/b"},
        {"no moov before mdat and the stream is not seekable", "no moov before mdat and the stream is not seekable"},
        {"Could not open /tmp/films/broken.mp4: Unknown error", "Could not open /tmp/films/broken.mp4: Unknown error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vlc::withoutAddressSecrets(QString::fromUtf8(c.text)).toStdString(), std::string(c.shown));
    }
}

// ... and of the errors logged since a player opened its media, the first
// that names a cause: not the engine's generic closing words, nor the sound
// output's failure, nor anything logged before the mark.
TEST(EngineLogTest, TheFirstErrorSinceTheMarkNamesTheCause)
{
    vlc::engineerrors::record(QStringLiteral("gnutls"), QStringLiteral("an earlier media's error"));
    const quint64 mark = vlc::engineerrors::mark();
    EXPECT_TRUE(vlc::engineerrors::firstCauseSince(mark).isNull());
    vlc::engineerrors::record(QStringLiteral("main"), QStringLiteral("failed to create audio output"));
    vlc::engineerrors::record(QStringLiteral("main"), QStringLiteral("Your input can't be opened"));
    vlc::engineerrors::record(QStringLiteral("main"),
                              QStringLiteral("VLC is unable to open the MRL 'https://h/x?token=t'. Check the log for details."));
    EXPECT_TRUE(vlc::engineerrors::firstCauseSince(mark).isNull());
    vlc::engineerrors::record(QStringLiteral("gnutls"),
                              QStringLiteral("Certificate verification failure: The certificate is NOT trusted. "));
    vlc::engineerrors::record(QStringLiteral("main"), QStringLiteral("TLS session handshake error"));
    EXPECT_EQ(vlc::engineerrors::firstCauseSince(mark).toStdString(),
              "Certificate verification failure: The certificate is NOT trusted.");
    const quint64 later = vlc::engineerrors::mark();
    vlc::engineerrors::record(QStringLiteral("mp4"), QStringLiteral("no moov before mdat and the stream is not seekable"));
    EXPECT_EQ(vlc::engineerrors::firstCauseSince(later).toStdString(),
              "No moov before mdat and the stream is not seekable");
}
