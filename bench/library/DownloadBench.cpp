// Download throughput into Documents, each beside an anchor in the same run,
// alternating (own main; the SMB part needs root for Samba):
//  - what the user waits for: the real program in a window on a private X
//    desktop (Xvfb with a window manager), driven as a user by the test's UI
//    driver, with a row of each kind in its window: the row's "Download" from
//    its right-click menu, with the downloads screen it opens shown, from the
//    click to the whole file in Documents, beside `curl -o` (http from a
//    media server's row, FTP from a manual server's) and `smbclient get` into
//    a file (SMB3, SMB1 from manual servers' rows), all against the same
//    servers, over several rounds; goal: at most 1.3 times the anchor's
//    median, with the row's progress never standing still longer than 500 ms
//    (sampled from the texts the window shows);
//  - http: 200 MiB from a loopback server through the downloader (file
//    record, background session, move into Documents) in this process beside
//    a bare QNetworkAccessManager program with the same 1 MiB read buffer
//    writing the same file (goal: ratio at least 0.8);
//  - SMB3: 200 MiB through the downloader (the SMB streaming protocol,
//    simple session) beside the SMB reader's read of that file through the
//    handle API (goal: ratio at least 0.6: the download writes the file on
//    the way).
//   build/bench/bench_library [rounds [cases]]
// `cases`, comma-separated (http, ftp, smb3, smb1), runs only those.
#include "../CurlTiming.h"
#include "../SmbclientTiming.h"
#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBURL.h"
#include "library/KDDownloader.h"
#include "library/KDFileDownload.h"
#include "model/KDUtils.h"
#include "model/KNHTTPURL.h"
#include "platform/foundation/UserDefaults.h"
#include "servers/FtpServer.h"
#include "servers/SambaServer.h"
#include "support/DrivenProgram.h"
#include "support/FakeUpnpDevice.h"
#include "support/PrivateDesktop.h"
#include "support/RangeHttpServer.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <vector>

namespace {

constexpr qint64 kFileSize = 200LL * 1048576;
constexpr qint64 kReadBuffer = 1048576;
constexpr int kDownloadLimitMs = 300000;
// How often the texts of the window are read while a download runs: a read
// walks every widget on the program's main thread, so reading them all the
// time would slow the program down; the file is looked at in between.
constexpr int kSampleMs = 50;

bool writeBigFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(1048576, Qt::Uninitialized);
    for (qint64 i = 0; i < block.size(); ++i)
        block[i] = char((i * 131 + i / 997) & 0xff);
    for (qint64 written = 0; written < kFileSize; written += block.size()) {
        block[0] = char(written >> 20); // no two blocks alike
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// Seconds for the downloader to bring `url` into Documents; negative on failure.
double downloaderSeconds(const KNURLPtr& url, const QString& name)
{
    QElapsedTimer timer;
    timer.start();
    auto record = KDFileDownload::fileDownloadWithURL(url, name, QStringLiteral("bin"), {});
    KDDownloader::shared().addDownload(record);
    // A running event loop, as in the program (a polling wait would hold up
    // every hand-over to the main thread).
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (record->state() != KDDownloadStateRunning)
            loop.quit();
    });
    poll.start(20);
    loop.exec();
    if (record->state() != KDDownloadStateCompleted)
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(KDUtils::documentsFile(name + QStringLiteral(".bin")));
    return seconds;
}

// The anchor: a bare manager with the same read buffer writing the same file.
double bareSeconds(const QUrl& url, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    QNetworkAccessManager manager;
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return -1;
    QNetworkReply* reply = manager.get(QNetworkRequest(url));
    reply->setReadBufferSize(kReadBuffer);
    QObject::connect(reply, &QNetworkReply::readyRead, [&] { out.write(reply->readAll()); });
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    out.write(reply->readAll());
    out.close();
    const bool ok = reply->error() == QNetworkReply::NoError && out.size() == kFileSize;
    reply->deleteLater();
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(path);
    return ok ? seconds : -1;
}

double curlSeconds(const QUrl& url, const QString& path, const QString& configFile = QString())
{
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), path, url.toString()};
    if (!configFile.isEmpty())
        arguments = QStringList{QStringLiteral("-K"), configFile} + arguments;
    const benchcurl::Timing timing = benchcurl::run(arguments);
    const bool whole = QFileInfo(path).size() == kFileSize;
    QFile::remove(path);
    return timing.ok() && whole ? timing.transfers : -1;
}

double smbReaderSeconds(const SambaServer& server)
{
    KNSMB& smb = KNSMB::shared();
    const QString url = server.url(QStringLiteral("private"), QStringLiteral("big.bin"));
    smb.saveHost(KNSMB::serverKey(QUrl(url)), true);
    const QByteArray address = url.toUtf8();
    QElapsedTimer timer;
    timer.start();
    const int handle = smb.open(address.constData(), O_RDONLY, 0);
    if (handle < 1)
        return -1;
    std::vector<char> buffer(kReadBuffer);
    qint64 total = 0;
    for (;;) {
        const qint64 n = smb.read(handle, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        total += n;
    }
    smb.close(handle);
    return total == kFileSize ? timer.nsecsElapsed() / 1e9 : -1;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

QString load()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(u' ', 0, 2) : QString();
}

struct CommandRun {
    double seconds = -1;
    double longestStillMs = 0; // the longest time the row's progress stood still while the file came
    QString stillAt;           // the percentage it stood at then ("whole": after the last one shown)
};

// The percentage the downloads screen shows for its one row; null when none is shown.
QString shownPercent(const QString& texts)
{
    static const QRegularExpression percent(QStringLiteral("^\\d+%$"));
    for (const QString& line : texts.split(u'\n'))
        if (percent.match(line).hasMatch())
            return line;
    return QString();
}

// The user right-clicks `row` in the program's window and chooses
// "Download"; timed from that click until `saved` (in Documents) holds the
// whole file. Meanwhile the row's progress on the downloads screen the
// command opens is read from what the window shows, every kSampleMs. Then
// the screen is cleared and closed, and the file removed.
CommandRun downloadFromRow(testsupport::DrivenProgram& program, const QString& row, const QString& saved)
{
    CommandRun run;
    if (program.run({"rightclick", row}) != "ok" || program.run({"wait", "Download"}) != "ok") {
        std::fprintf(stderr, "no \"Download\" for %s\n", qPrintable(row));
        return run;
    }
    QElapsedTimer timer;
    timer.start();
    if (program.run({"tap", "Download"}) != "ok")
        return run;
    QString shown;
    qint64 lastMove = -1;
    qint64 lastSample = -kSampleMs;
    while (timer.elapsed() < kDownloadLimitMs) {
        if (QFileInfo(saved).size() == kFileSize) {
            run.seconds = timer.nsecsElapsed() / 1e9;
            if (lastMove >= 0 && timer.elapsed() - lastMove > run.longestStillMs) {
                run.longestStillMs = double(timer.elapsed() - lastMove);
                run.stillAt = shown + QStringLiteral(" to whole");
            }
            break;
        }
        if (timer.elapsed() - lastSample < kSampleMs) {
            QTest::qWait(2);
            continue;
        }
        lastSample = timer.elapsed();
        const QString texts = program.shownTexts();
        if (texts.contains(QStringLiteral("Error"))) {
            std::fprintf(stderr, "the download failed: %s\n", qPrintable(texts));
            break;
        }
        const QString percent = shownPercent(texts);
        if (!percent.isNull() && percent != shown) {
            if (lastMove >= 0 && timer.elapsed() - lastMove > run.longestStillMs) {
                run.longestStillMs = double(timer.elapsed() - lastMove);
                run.stillAt = shown;
            }
            shown = percent;
            lastMove = timer.elapsed();
        }
    }
    QFile::remove(saved);
    if (program.run({"click", "Clear"}) != "ok" || program.run({"key", "Escape"}) != "ok"
        || program.run({"gone", "Clear"}) != "ok")
        run.seconds = -1;
    return run;
}

// Seconds `smbclient get` takes into `target`, the whole file there; negative on failure.
double smbclientSeconds(const SambaServer& server, const QString& authFile, const QString& configFile,
                        const QString& target)
{
    double seconds = benchsmbclient::getSeconds(server, authFile, configFile, target);
    if (seconds >= 0 && QFileInfo(target).size() != kFileSize) {
        std::fprintf(stderr, "smbclient: %s is not whole\n", qPrintable(target));
        seconds = -1;
    }
    QFile::remove(target);
    return seconds;
}

// `rounds` downloads from `row` beside `anchor()`, alternating which goes
// first; `open()` shows the row's listing first.
void compare(const char* what, int rounds, testsupport::DrivenProgram& program, const std::function<bool()>& open,
             const QString& row, const QString& saved, const std::function<double()>& anchor,
             const char* anchorName)
{
    std::printf("%s: load before %s\n", what, qPrintable(load()));
    std::fflush(stdout);
    if (!open()) {
        std::printf("%s: the row is not shown\n%s\n", what, program.log().right(3000).constData());
        return;
    }
    std::vector<double> command;
    std::vector<double> anchors;
    double still = 0;
    QString stillAt;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0)
            anchors.push_back(anchor());
        const CommandRun run = downloadFromRow(program, row, saved);
        command.push_back(run.seconds);
        if (run.longestStillMs > still) {
            still = run.longestStillMs;
            stillAt = QStringLiteral("%1 in round %2").arg(run.stillAt).arg(round + 1);
        }
        if (round % 2 == 1)
            anchors.push_back(anchor());
    }
    const auto failed = [](const std::vector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double x) { return x < 0; });
    };
    if (failed(command) || failed(anchors)) {
        std::printf("%s: a run failed (the row's download: %s, %s: %s)\n", what, failed(command) ? "failed" : "ok",
                    anchorName, failed(anchors) ? "failed" : "ok");
        return;
    }
    const double c = median(command);
    const double a = median(anchors);
    const auto [cLow, cHigh] = std::minmax_element(command.begin(), command.end());
    const auto [aLow, aHigh] = std::minmax_element(anchors.begin(), anchors.end());
    std::printf("%s: \"Download\" from a row to Documents %.3f s (%.3f-%.3f), %s %.3f s (%.3f-%.3f) (medians of %zu); "
                "ratio %.2f (goal <= 1.30: %s); progress still at most %.0f ms, at %s (goal <= 500: %s); load after %s\n",
                what, c, *cLow, *cHigh, anchorName, a, *aLow, *aHigh, command.size(), c / a,
                c / a <= 1.3 ? "met" : "NOT met", still, qPrintable(stillAt), still <= 500 ? "met" : "NOT met",
                qPrintable(load()));
    std::fflush(stdout);
}

// Shows the servers screen's `server` from the home screen and waits for
// `row` in it. The program starts on the home screen, which shows Home
// disabled.
bool openServer(testsupport::DrivenProgram& program, const QString& server, const QString& row)
{
    static bool atHome = true;
    if (!atHome && program.run({"click", "Home"}) != "ok")
        return false;
    atHome = false;
    for (const QStringList& step :
         {QStringList{"click", "Servers"}, QStringList{"click", server}, QStringList{"wait", row}}) {
        const std::string answer = program.run(step);
        if (answer != "ok") {
            std::printf("%s: %s\nshown:\n%s\n", qPrintable(step.join(u' ')), answer.c_str(),
                        qPrintable(program.shownTexts()));
            return false;
        }
    }
    return true;
}

// A media server with one video, the bench's http file.
FakeUpnpDevice::Handler oneVideo(const QUrl& file)
{
    return [file](const FakeUpnpDevice::Request& request) {
        const QString contentDirectory = QStringLiteral("urn:schemas-upnp-org:service:ContentDirectory:1");
        const auto answer = [&](const QList<QPair<QString, QString>>& arguments) {
            return FakeUpnpDevice::Reply{200, FakeUpnpDevice::soapResponse(contentDirectory, request.action, arguments)};
        };
        if (request.action == QLatin1String("GetSortCapabilities"))
            return answer({{QStringLiteral("SortCaps"), QString()}});
        if (request.action != QLatin1String("Browse"))
            return FakeUpnpDevice::Reply{500, FakeUpnpDevice::soapFault(401, QStringLiteral("Invalid Action"))};
        const QByteArray item = "<item id=\"big\" parentID=\"0\" restricted=\"1\"><dc:title>big</dc:title>"
                                "<upnp:class>object.item.videoItem</upnp:class>"
                                "<res protocolInfo=\"http-get:*:video/mp4:*\" size=\""
            + QByteArray::number(kFileSize) + "\">" + file.toEncoded() + "</res></item>";
        return answer({{QStringLiteral("Result"), QString::fromUtf8(FakeUpnpDevice::didl({item}))},
                       {QStringLiteral("NumberReturned"), QStringLiteral("1")},
                       {QStringLiteral("TotalMatches"), QStringLiteral("1")},
                       {QStringLiteral("UpdateID"), QStringLiteral("1")}});
    };
}

// A log-on file only this process can read, for curl (-K) or smbclient (-A).
bool writePrivate(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        && file.write(contents) == contents.size();
}

void report(const char* what, double seconds, double anchor)
{
    const double mib = kFileSize / 1048576.0;
    std::printf("%-40s %8.3f s %8.1f MiB/s", what, seconds, seconds > 0 ? mib / seconds : 0.0);
    if (anchor > 0 && seconds > 0)
        std::printf("   ratio to the anchor %.2f", anchor / seconds);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTROC_KEYCHAIN", "file");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QStringList cases = argc > 2 ? QString::fromLocal8Bit(argv[2]).toLower().split(u',') : QStringList();
    const auto wanted = [&cases](const char* name) { return cases.isEmpty() || cases.contains(QLatin1String(name)); };
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    testsupport::TestHome home;
    QDir().mkpath(KDUtils::documentsDirectory());
    QTemporaryDir dir;
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    const QString copy = dir.filePath(QStringLiteral("copy.bin"));
    if (!writeBigFile(big))
        return 1;

    // The servers, each with the file, and the manual ones stored in the
    // program's home with their log-ons, as the user added them.
    RangeHttpServer http;
    if (!http.start())
        return 1;
    http.serveFile(QStringLiteral("/big.bin"), big, "application/octet-stream");
    const QUrl httpUrl = http.url(QStringLiteral("/big.bin"));
    FakeUpnpDevice media(QStringLiteral("download-bench"), QStringLiteral("Bench Media"),
                         QStringLiteral("urn:schemas-upnp-org:device:MediaServer:1"));
    media.setHandler(oneVideo(httpUrl));
    if (!media.start())
        return 1;

    testservers::FtpServer ftp;
    const QString ftpConfig = dir.filePath(QStringLiteral("curl-ftp"));
    const bool ftpReady = wanted("ftp") && ftp.writePatternFile(QStringLiteral("big.bin"), kFileSize) && ftp.start()
        && writePrivate(ftpConfig, "user = \"" + ftp.user().toUtf8() + ':' + ftp.password().toUtf8() + "\"\n");
    if (wanted("ftp") && !ftpReady)
        std::printf("FTP: server not ready\n");
    if (ftpReady)
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, ftp.hostField(), QStringLiteral("Bench FTP"),
                                                        ftp.user(), ftp.password());

    const QString configFile = dir.filePath(QStringLiteral("smb.conf"));
    // Addresses only: no name lookups of the client's own.
    if (!writePrivate(configFile, "[global]\n  name resolve order = host\n"))
        return 1;
    struct Smb {
        const char* name;
        std::unique_ptr<SambaServer> server;
        QString authFile;
    };
    std::vector<Smb> smbServers;
    for (const auto generation : {SambaServer::Generation::SMB2, SambaServer::Generation::SMB1}) {
        const bool smb1 = generation == SambaServer::Generation::SMB1;
        if (!wanted(smb1 ? "smb1" : "smb3"))
            continue;
        Smb smb{smb1 ? "SMB1" : "SMB3", std::make_unique<SambaServer>(generation),
                dir.filePath(QLatin1String(smb1 ? "auth1" : "auth3"))};
        SambaServer& server = *smb.server;
        if (!server.start() || !writeBigFile(server.privatePath() + QStringLiteral("/big.bin"))
            || !writePrivate(smb.authFile, "username = " + server.user().toUtf8() + "\npassword = "
                                               + server.password().toUtf8() + "\ndomain = WORKGROUP\n")) {
            std::printf("%s: server not ready: %s\n", smb.name, qPrintable(server.error()));
            continue;
        }
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                        QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                        QStringLiteral("Bench %1").arg(QLatin1String(smb.name)),
                                                        server.user(), server.password());
        smbServers.push_back(std::move(smb));
    }
    foundation::UserDefaults::standardUserDefaults().synchronize();

    {
        testsupport::PrivateDesktop desktop(QSize(1280, 900));
        testsupport::DrivenProgram program;
        if (desktop.display().isEmpty() || !desktop.start(QRect(0, 0, 1280, 900), 96)) {
            std::printf("no X desktop (scripts/deps installs xvfb and openbox)\n");
            return 1;
        }
        program.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        program.setEnvironment(QStringLiteral("DISPLAY"), desktop.display());
        program.setEnvironment(QStringLiteral("VANTROC_SSDP_DESTINATION"),
                               QStringLiteral("127.0.0.1:%1").arg(media.ssdpPort()));
        if (!program.start(home.path()) || program.run({"wait", "Servers"}) != "ok") {
            std::printf("the program did not start\n%s\n", program.log().right(3000).constData());
            return 1;
        }
        const QString documents = KDUtils::documentsDirectory() + QLatin1Char('/');
        if (wanted("http"))
            compare("http", rounds, program, [&] { return openServer(program, QStringLiteral("Bench Media"), QStringLiteral("big")); },
                    QStringLiteral("big"), documents + QStringLiteral("big.mp4"),
                    [&] { return curlSeconds(httpUrl, copy); }, "curl -o");
        if (ftpReady) {
            const QUrl ftpUrl(QStringLiteral("ftp://%1/big.bin").arg(ftp.hostField()));
            compare("FTP", rounds, program,
                    [&] { return openServer(program, QStringLiteral("Bench FTP"), QStringLiteral("big.bin")); },
                    QStringLiteral("big.bin"), documents + QStringLiteral("big.bin"),
                    [&] { return curlSeconds(ftpUrl, copy, ftpConfig); }, "curl -o");
        }
        for (const Smb& smb : smbServers)
            compare(smb.name, rounds, program,
                    [&] {
                        return openServer(program, QStringLiteral("Bench %1").arg(QLatin1String(smb.name)),
                                          QStringLiteral("big.bin"));
                    },
                    QStringLiteral("big.bin"), documents + QStringLiteral("big.bin"),
                    [&] { return smbclientSeconds(*smb.server, smb.authFile, configFile, copy); }, "smbclient get");
    }

    if (wanted("http")) {
        std::printf("http, 200 MiB over loopback, in this process:\n");
        const double bare = bareSeconds(httpUrl, copy);
        const double downloader = downloaderSeconds(KNHTTPURL::initWithString(httpUrl.toString()), QStringLiteral("http"));
        report("QNetworkAccessManager, 1 MiB buffer", bare, 0);
        report("downloader into Documents", downloader, bare);
        if (bare > 0 && downloader > 0)
            std::printf("goal: ratio >= 0.80: %s\n", bare / downloader >= 0.8 ? "met" : "NOT met");
    }
    QFile::remove(big);
    for (const Smb& smb : smbServers) {
        if (smb.server->generation() != SambaServer::Generation::SMB2)
            continue;
        std::printf("SMB3, 200 MiB over loopback, in this process:\n");
        const double reader = smbReaderSeconds(*smb.server);
        const double smbDownloader = downloaderSeconds(
            KNSMBURL::initWithString(smb.server->url(QStringLiteral("private"), QStringLiteral("big.bin"), false)),
            QStringLiteral("smb"));
        report("SMB reader (handle API), 1 MiB reads", reader, 0);
        report("downloader into Documents", smbDownloader, reader);
        if (reader > 0 && smbDownloader > 0)
            std::printf("goal: ratio >= 0.60: %s\n", reader / smbDownloader >= 0.6 ? "met" : "NOT met");
    }
    KDDownloader::resetShared();
    return 0;
}
