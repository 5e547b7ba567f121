// The engine's log in the program's log: repeats collapsed to one line a
// second with a count, a session whose sound output cannot open playing on
// silently with a handful of lines instead of a retry storm, and no password,
// token or session of an address in the full log or in a reason a player
// shows; and what the engine logs while it tries its modules is never the
// reason a player shows.
#include "VlcTestSupport.h"

#include "platform/vlc/EngineLog.h"
#include "platform/vlc/FileMediaReader.h"
#include "platform/vlc/Instance.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/TextSecrets.h"
#include "support/MediaFixtures.h"
#include "support/RangeHttpServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QMutex>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>
#include <vlc/vlc.h>

#include <cstdarg>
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

// Addresses typed by hand, with the secrets each carries in every form the
// engine could write them in: as typed, decoded, and as the Basic credentials
// its requests send. "{http}" stands for the port of the http server,
// "{listener}" for that of a listener that takes connections and closes them
// (rtsp, mms). The HLS
// playlist names its segments with tokens and sessions of their own.
struct SecretAddress {
    const char* address;
    QStringList secrets;
};

QString basicCredentials(const char* userAndPassword)
{
    return QString::fromLatin1(QByteArray(userAndPassword).toBase64());
}

const QList<SecretAddress>& secretAddresses()
{
    static const QList<SecretAddress> rows = {
        {"http://user:pa55word@127.0.0.1:{http}/clip.mp4?token=Q1TOKEN&x=1",
         {"pa55word", "Q1TOKEN", basicCredentials("user:pa55word")}},
        {"http://us%20er:pa%2Fs%20s%40x@127.0.0.1:{http}/clip.mp4;token=P2TOKEN?sig=Q2SIG#frag",
         {"us er", "us%20er", "pa/s s@x", "pa%2Fs%20s%40x", "P2TOKEN", "Q2SIG", basicCredentials("us er:pa/s s@x")}},
        {"http://U3TOKEN@127.0.0.1:{http}/clip.mp4", {"U3TOKEN", basicCredentials("U3TOKEN:")}},
        {"http://huser:h4pass@127.0.0.1:{http}/live.m3u8?token=Q4TOKEN",
         {"h4pass", "Q4TOKEN", "S4TOKEN", "S4SESSION", "J4SESSION", basicCredentials("huser:h4pass")}},
        {"rtsp://ruser:r5pass@127.0.0.1:{listener}/live;token=P5TOKEN?token=Q5TOKEN", {"r5pass", "P5TOKEN", "Q5TOKEN"}},
        {"mms://muser:m6pass@127.0.0.1:{listener}/live?token=Q6TOKEN", {"m6pass", "Q6TOKEN"}},
    };
    return rows;
}

// What a player would show for each message the engine writes, taken as
// raw as the engine's log callback gets it.
struct ShownReasons {
    QMutex mutex;
    QStringList reasons;

    static void take(void* data, int, const libvlc_log_t*, const char* format, va_list args)
    {
        char text[1024];
        std::vsnprintf(text, sizeof text, format, args);
        const quint64 mark = vlc::engineerrors::mark();
        vlc::engineerrors::record(QStringLiteral("engine"), QString::fromUtf8(text));
        const QString shown = vlc::engineerrors::firstCauseSince(mark);
        auto* self = static_cast<ShownReasons*>(data);
        QMutexLocker locker(&self->mutex);
        if (!shown.isNull())
            self->reasons << shown;
    }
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

// What the program logs and a player shows of an engine message: passwords,
// tokens and sessions go in every form the engine writes them in, addresses
// keep their host and path, and ordinary text stays as it is.
TEST(EngineLogTest, SecretsLeaveEngineMessagesAndOrdinaryTextStays)
{
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        // Addresses with a scheme: user information, query, fragment, path parameters.
        {"VLC is unable to open the MRL 'https://127.0.0.1:41389/clip.mp4?token=s3cr3t'.",
         "VLC is unable to open the MRL 'https://127.0.0.1:41389/clip.mp4'."},
        {"creating access: smb://user:pa55@host/share/film.mkv", "creating access: smb://host/share/film.mkv"},
        {"cannot open http://host/a.mp4#frag and ftp://u@h/b", "cannot open http://host/a.mp4 and ftp://h/b"},
        {"creating access: http://user:pa ss@host/a.mp4", "creating access: http://host/a.mp4"},
        {"creating access: http://user:pa/ss@host/a.mp4", "creating access: http://host/a.mp4"},
        {"creating access: http://user:p@ss@host:8080/a.mp4", "creating access: http://host:8080/a.mp4"},
        {"avformat: trying url: http://us%20er:pa%2Fs%20s%40x@127.0.0.1:8080/a.mp4",
         "avformat: trying url: http://127.0.0.1:8080/a.mp4"},
        {"Retrieving http://T0KEN@127.0.0.1:8080/seg0.ts", "Retrieving http://127.0.0.1:8080/seg0.ts"},
        {"Creating an input for 'rtsp://127.0.0.1:554/live;token=abc'", "Creating an input for 'rtsp://127.0.0.1:554/live'"},
        {"Segment #0 url=http://127.0.0.1:8080/seg0.ts;jsessionid=abc/x.ts?token=def;sid=ghi duration 4000000",
         "Segment #0 url=http://127.0.0.1:8080/seg0.ts/x.ts duration 4000000"},
        {"redirect to https://h/login?next=https://u:p@x/y", "redirect to https://h/login"},
        // Addresses without a scheme, as the engine names locations, requests and files.
        {"creating demux: access='http' demux='any' location='user:pa55@127.0.0.1:8080/tok.m3u8?token=abc' file='(null)'",
         "creating demux: access='http' demux='any' location='127.0.0.1:8080/tok.m3u8' file='(null)'"},
        {"gives access `http' demux `any' path `user:pa/ss@host/a.mp4'", "gives access `http' demux `any' path `host/a.mp4'"},
        {"opening playlist file (huser:hpa55@127.0.0.1:18431/tok.m3u8?token=abc)",
         "opening playlist file (127.0.0.1:18431/tok.m3u8)"},
        {"creating demux: location='T0KEN@127.0.0.1:8080/clip.mp4'", "creating demux: location='127.0.0.1:8080/clip.mp4'"},
        {"Creating an input for 'clip.mp4?token=abc&x=1'", "Creating an input for 'clip.mp4'"},
        {"Creating an input for 'seg0.ts;token=abc#access_token=def'", "Creating an input for 'seg0.ts'"},
        {"http: server='127.0.0.1' port=8080 file='/seg0.ts;token=abc'", "http: server='127.0.0.1' port=8080 file='/seg0.ts'"},
        {"      user='us er'", "      user=''"},
        // Addresses taken for local paths, their "//" collapsed, as they are and percent-encoded.
        {"(path: /home/me/smb:/user:pa ss@host/share/film.mkv)", "(path: /home/me/smb:/host/share/film.mkv)"},
        {"cannot open file /home/me/ftp:/user:pa/ss@host:21/a.mp3 (No such file or directory)",
         "cannot open file /home/me/ftp:/host:21/a.mp3 (No such file or directory)"},
        {"location='/home/me/smb%3A/user%3Apa%20ss%40host/film.mkv' file='/home/me/smb:/user:pa ss@host/film.mkv'",
         "location='/home/me/smb%3A/host/film.mkv' file='/home/me/smb:/host/film.mkv'"},
        {"VLC is unable to open the MRL 'file:///home/me/http%3A/user%3Apa/ss%40host/film.mkv'.",
         "VLC is unable to open the MRL 'file:///home/me/http%3A/host/film.mkv'."},
        {"creating access: file:///home/me/smb%3a/T0KEN%40host/x.mkv", "creating access: file:///home/me/smb%3a/host/x.mkv"},
        // Requests and answers written out.
        {"outgoing request:\nGET /seg0.ts;token=abc?sig=def HTTP/1.1\nHost: 127.0.0.1:8080\n"
         "Authorization: Basic dXNlcjpwYTU1\nProxy-Authorization: s3cr3t\nCookie: session=xyz\n",
         "outgoing request:\nGET /seg0.ts HTTP/1.1\nHost: 127.0.0.1:8080\nAuthorization: Basic\nProxy-Authorization:\n"
         "Cookie:\n"},
        {"incoming response:\nHTTP/1.1 302 Found\nSet-Cookie: sid=xyz; HttpOnly\n"
         "Location: https://cdn.example/seg.ts?hdnts=exp~acl~hmac\n",
         "incoming response:\nHTTP/1.1 302 Found\nSet-Cookie:\nLocation: https://cdn.example/seg.ts\n"},
        // Ordinary text, "@" in file names, ports and literal addresses stay.
        {"no moov before mdat and the stream is not seekable", "no moov before mdat and the stream is not seekable"},
        {"Could not open /tmp/films/broken.mp4: Unknown error", "Could not open /tmp/films/broken.mp4: Unknown error"},
        {"Could not open /media/party@home.mkv: Permission denied",
         "Could not open /media/party@home.mkv: Permission denied"},
        {"'party@home.mkv' is not a media file, nor is me@example.com",
         "'party@home.mkv' is not a media file, nor is me@example.com"},
        {"cannot open file:///media/me@home/film.mkv", "cannot open file:///media/me@home/film.mkv"},
        {"cannot open /media/me/c:/party@home.mkv or /media/notes:/x.mkv or /media/a:b@c",
         "cannot open /media/me/c:/party@home.mkv or /media/notes:/x.mkv or /media/a:b@c"},
        {"cannot open smb://host/share/party@home.mkv or http://host:8080/u/me@x.mkv",
         "cannot open smb://host/share/party@home.mkv or http://host:8080/u/me@x.mkv"},
        {"net: connecting to 127.0.0.1 port 18432 for http://[::1]:8080/a.mp4",
         "net: connecting to 127.0.0.1 port 18432 for http://[::1]:8080/a.mp4"},
        {"Host: 127.0.0.1:8080\nAccept: */*", "Host: 127.0.0.1:8080\nAccept: */*"},
        {"Certificate verification failure: The certificate is NOT trusted. What now?",
         "Certificate verification failure: The certificate is NOT trusted. What now?"},
        {"Password in a URI is DEPRECATED", "Password in a URI is DEPRECATED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vlc::withoutSecrets(QString::fromUtf8(c.text)).toStdString(), std::string(c.shown));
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

// The engine tries its modules one after the other on an object until one
// takes it; what the modules it tries log meanwhile names no cause, what the
// module chosen logs afterwards does. Searches nest, and a search on one
// object hides nothing logged on another.
TEST(EngineLogTest, ErrorsOfModulesTheEngineOnlyTriesNameNoCause)
{
    const char* begins = "looking for %s module matching \"%s\": %zd candidates";
    enum Kind { Begin, Use, NoneMatched, NoneAtAll, Error };
    struct Step {
        Kind kind;
        quintptr object;
        const char* text; // of an error
    };
    struct Case {
        const char* name;
        QList<Step> steps;
        const char* cause; // nullptr: none
    };
    const QList<Case> cases = {
        {"a reader's media: the demuxer search on the access fails, the access search takes another",
         {{Begin, 1, nullptr}, {Error, 1, "Invalid get/release function pointers"}, {NoneMatched, 1, nullptr},
          {Begin, 2, nullptr}, {Error, 2, "Invalid get/release function pointers"}, {Use, 2, nullptr}},
         nullptr},
        {"a demuxer tried on a local file, then another taken",
         {{Begin, 1, nullptr}, {Error, 1, "Could not open /home/me/films/noise.mp4: Unknown error 1094995529"},
          {Use, 1, nullptr}},
         nullptr},
        {"the chosen demuxer fails",
         {{Begin, 1, nullptr}, {Error, 1, "tried"}, {Use, 1, nullptr},
          {Error, 1, "no moov before mdat and the stream is not seekable"}},
         "No moov before mdat and the stream is not seekable"},
        {"no module at all, then the engine's own error on the object",
         {{Begin, 1, nullptr}, {NoneAtAll, 1, nullptr}, {Error, 1, "Codec `abcd' is not supported"}},
         "Codec `abcd' is not supported"},
        {"a search inside a search",
         {{Begin, 1, nullptr}, {Begin, 1, nullptr}, {Use, 1, nullptr}, {Error, 1, "inner done, outer still on"},
          {NoneMatched, 1, nullptr}, {Error, 1, "after both"}},
         "After both"},
        {"another object's error while a search runs",
         {{Begin, 1, nullptr}, {Error, 2, "a decoder's own"}, {Use, 1, nullptr}},
         "A decoder's own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 mark = vlc::engineerrors::mark();
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Begin:
                vlc::engineerrors::follow(step.object, "main", begins);
                break;
            case Use:
                vlc::engineerrors::follow(step.object, "main", "using %s module \"%s\"");
                break;
            case NoneMatched:
                vlc::engineerrors::follow(step.object, "main", "no %s modules matched");
                break;
            case NoneAtAll:
                vlc::engineerrors::follow(step.object, "main", "no %s modules");
                break;
            case Error:
                vlc::engineerrors::record(QStringLiteral("demux"), QString::fromUtf8(step.text), step.object);
                break;
            }
        }
        const QString cause = vlc::engineerrors::firstCauseSince(mark);
        if (c.cause)
            EXPECT_EQ(cause.toStdString(), c.cause);
        else
            EXPECT_TRUE(cause.isNull()) << cause.toStdString();
    }
    // The same words from a module are no search of the engine's.
    vlc::engineerrors::follow(7, "imem", begins);
    const quint64 mark = vlc::engineerrors::mark();
    vlc::engineerrors::record(QStringLiteral("imem"), QStringLiteral("its own error"), 7);
    EXPECT_EQ(vlc::engineerrors::firstCauseSince(mark).toStdString(), "Its own error");
}

// On the real engine: a reader's media that plays, and a file that holds no
// video, read through a reader or from its path, leave no cause for a player
// to show, although the modules the engine tries log errors on each of them
// ("Invalid get/release function pointers", "Could not open <path>: Unknown
// error <number>"). The file that holds no video says so; the video does not.
TEST(EngineLogTest, WhatTheEngineLogsWhileItTriesItsModulesIsNoCause)
{
    vlctest::useDummyAudio();
    const QString clip = fixtures::mp4(2);
    const QString noise = fixtures::brokenFile();
    ASSERT_FALSE(clip.isEmpty());
    ASSERT_FALSE(noise.isEmpty());
    const auto read = [](const QString& file) {
        return vlc::Media::mediaWithReader(QUrl::fromLocalFile(file),
                                           [file] { return std::make_unique<vlc::FileMediaReader>(file); });
    };
    struct Case {
        const char* name;
        std::shared_ptr<vlc::Media> media;
        bool plays;
    };
    const Case cases[] = {
        {"a video through a reader", read(clip), true},
        {"a file that holds no video through a reader", read(noise), false},
        {"a file that holds no video by its path", vlc::Media::mediaWithURL(QUrl::fromLocalFile(noise)), false},
        {"a video by its path", vlc::Media::mediaWithURL(QUrl::fromLocalFile(clip)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vlc::MediaPlayer player;
        vlctest::RecordingDelegate delegate;
        player.setDelegate(&delegate);
        player.setMedia(c.media);
        player.setRate(4);
        const quint64 mark = vlc::engineerrors::mark();
        player.play();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return delegate.saw(vlc::MediaPlayerState::Ended) || delegate.saw(vlc::MediaPlayerState::Error); },
            20000));
        EXPECT_EQ(delegate.saw(vlc::MediaPlayerState::Ended), c.plays);
        const QString cause = vlc::engineerrors::firstCauseSince(mark);
        EXPECT_TRUE(cause.isNull()) << cause.toStdString();
        EXPECT_EQ(c.media->holdsNoMedia(), !c.plays);
        player.stop();
        player.setDelegate(nullptr);
    }
}

// Child step: plays every address of secretAddresses() twice, on a real engine
// against servers on loopback. First with the program's own log (the parent
// sets VANTROC_VLC_LOG=full and scans it); then every message the engine
// writes is taken as the reason a player shows, and none may hold a secret.
// Nothing here prints an address.
TEST(EngineLogSecretsChild, DISABLED_PlaysAddressesThatCarrySecrets)
{
    vlctest::useDummyAudio();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString playlist = folder.filePath(QStringLiteral("live.m3u8"));
    {
        QFile file(playlist);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n"
                   "seg0.ts?token=S4TOKEN;sid=S4SESSION\n#EXTINF:1.0,\nseg1.ts;jsessionid=J4SESSION\n#EXT-X-ENDLIST\n");
    }
    const QString clip = fixtures::mp4(1);
    ASSERT_FALSE(clip.isEmpty());
    RangeHttpServer http;
    ASSERT_TRUE(http.start());
    http.serveFile(QStringLiteral("/clip.mp4"), clip);
    http.serveFile(QStringLiteral("/live.m3u8"), playlist, "application/vnd.apple.mpegurl");
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QObject::connect(&listener, &QTcpServer::newConnection, [&listener] {
        while (QTcpSocket* socket = listener.nextPendingConnection()) {
            socket->close();
            socket->deleteLater();
        }
    });

    const auto playAll = [&] {
        for (int row = 0; row < secretAddresses().size(); ++row) {
            const QUrl address(QString::fromLatin1(secretAddresses().at(row).address)
                                   .replace(QLatin1String("{http}"), QString::number(http.port()))
                                   .replace(QLatin1String("{listener}"), QString::number(listener.serverPort())));
            vlc::MediaPlayer player;
            vlctest::RecordingDelegate delegate;
            player.setDelegate(&delegate);
            player.setMedia(vlc::Media::mediaWithURL(address));
            player.play();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return delegate.saw(vlc::MediaPlayerState::Playing) || delegate.saw(vlc::MediaPlayerState::Ended)
                           || delegate.saw(vlc::MediaPlayerState::Error);
                },
                20000))
                << "row " << row;
            player.stop();
            player.setDelegate(nullptr);
        }
    };
    playAll();
    // The engine read the playlist and asked for its segments.
    EXPECT_TRUE(http.requestedPaths().contains(QStringLiteral("/seg0.ts")));

    // Engine threads may log on after the test: never destroyed.
    static auto* const reasons = new ShownReasons;
    ShownReasons& shown = *reasons;
    libvlc_log_set(vlc::Instance::shared(), &ShownReasons::take, reasons);
    playAll();
    QMutexLocker locker(&shown.mutex);
    // The engine's texts named the addresses (their secrets gone) ...
    EXPECT_FALSE(shown.reasons.filter(QStringLiteral("127.0.0.1:%1/clip.mp4").arg(http.port())).isEmpty());
    EXPECT_FALSE(shown.reasons.filter(QStringLiteral("Authorization: Basic")).isEmpty());
    // ... and no reason holds a secret.
    for (int row = 0; row < secretAddresses().size(); ++row)
        for (const QString& secret : secretAddresses().at(row).secrets)
            EXPECT_TRUE(shown.reasons.filter(secret).isEmpty()) << "row " << row << " secret " << secret.toStdString();
}

// The full engine log (VANTROC_VLC_LOG=full) of a process that played
// addresses typed by hand with passwords, tokens and sessions in them (http,
// HLS, rtsp, mms) names those addresses and their requests, and holds none of
// the secrets, neither does any reason a player could show of it.
TEST(EngineLogTest, TheFullLogAndTheShownReasonsKeepNoSecretOfAnAddress)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VANTROC_VLC_LOG"), QStringLiteral("full"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=EngineLogSecretsChild.DISABLED_PlaysAddressesThatCarrySecrets")});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QString log = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_TRUE(log.contains(QLatin1String("[  PASSED  ] 1 test"))) << log.right(4000).toStdString();
    // The log has the engine's every message: the addresses and the requests.
    for (const char* named : {R"(http://127\.0\.0\.1:\d+/clip\.mp4)", R"(http://127\.0\.0\.1:\d+/live\.m3u8)",
                              R"(http://127\.0\.0\.1:\d+/seg1\.ts)", R"(rtsp://127\.0\.0\.1:\d+/live)",
                              R"(mms://127\.0\.0\.1:\d+/live)", R"(Authorization: Basic\r?\n)"})
        EXPECT_TRUE(log.contains(QRegularExpression(QString::fromLatin1(named)))) << named;
    for (const SecretAddress& row : secretAddresses())
        for (const QString& secret : row.secrets)
            EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
}
