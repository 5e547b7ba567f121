// Download throughput into Documents, each beside an anchor in the same run,
// alternating, one run each (own main; the SMB part needs root for Samba):
//  - http: 200 MiB from a loopback server through the downloader (file
//    record, background session, move into Documents) beside a bare
//    QNetworkAccessManager program with the same 1 MiB read buffer writing
//    the same file (goal: ratio at least 0.8); `curl -o` reported alongside;
//  - SMB3: 200 MiB through the downloader (the SMB streaming protocol,
//    simple session) beside the SMB reader's read of that file through the
//    handle API (goal: ratio at least 0.6: the download writes the file on
//    the way).
//  - the row's "Download" command (the same path as the right-click menu)
//    with the downloads screen it opens shown, from the command to the file
//    complete in Documents, beside `curl -o` (http, FTP) and `smbclient get`
//    into a file (SMB3, SMB1) in the same run, alternating, over several
//    rounds (FTP: a manual server with a log-in on the suite's FTP server);
//    goal: the command path at most 1.3 times its anchor's median, with the
//    screen's bar moving at least twice a second.
//   build/bench/bench_library [rounds [cases]]
// `cases`, comma-separated (http, ftp, smb3, smb1), runs only those.
#include "../SmbclientTiming.h"
#include "access/KDCustomServersList.h"
#include "access/ftp/KNFTPURL.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBURL.h"
#include "app/KDToolbar.h"
#include "library/KDDownloadCommand.h"
#include "library/KDDownloaderCell.h"
#include "library/KDDownloaderUI.h"
#include "model/KDMediaInfo.h"
#include "platform/ui/Application.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "library/KDDownloader.h"
#include "library/KDFileDownload.h"
#include "model/KDUtils.h"
#include "model/KNHTTPURL.h"
#include "servers/FtpServer.h"
#include "servers/SambaServer.h"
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
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <vector>

namespace {

constexpr qint64 kFileSize = 200LL * 1048576;
constexpr qint64 kReadBuffer = 1048576;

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

// `configFile`, when given, is a curl configuration (the log-on) only this
// process reads.
double curlSeconds(const QUrl& url, const QString& path, const QString& configFile = QString())
{
    QStringList arguments{QStringLiteral("-s"), QStringLiteral("-o"), path, url.toString()};
    if (!configFile.isEmpty())
        arguments = QStringList{QStringLiteral("-K"), configFile} + arguments;
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("curl"), arguments);
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile::remove(path);
    return rc == 0 ? seconds : -1;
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

// The application's window with the bar the downloads screen opens from.
struct Screens {
    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    KDToolbar* toolbar = nullptr;

    Screens()
    {
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        toolbar = KDToolbar::shared();
        toolbar->setParent(root->view());
        toolbar->setGeometry(0, 768 - 44, 1024, 44);
        toolbar->show();
    }
    ~Screens()
    {
        toolbar->setParent(nullptr);
        ui::Application::setKeyWindow(nullptr);
    }
    KDDownloaderUI* downloads() const
    {
        auto* navigation = qobject_cast<ui::NavigationController*>(root->presentedViewController());
        return navigation ? qobject_cast<KDDownloaderUI*>(navigation->viewControllers().value(0)) : nullptr;
    }
    // Closes the downloads screen and forgets the finished records.
    void reset()
    {
        if (KDDownloaderUI* screen = downloads())
            screen->onDone();
        KDDownloader::shared().clear();
        QElapsedTimer settle;
        settle.start();
        while (root->presentedViewController() && settle.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

struct CommandRun {
    double seconds = -1;
    double longestStillMs = 0; // the longest time the screen's bar stayed put while the file came
};

// "Download" on `media`, as from its row, until the file is complete in
// Documents; the bar of the screen the command opens is sampled on the way.
CommandRun commandSeconds(Screens& screens, const KDMediaInfoPtr& media)
{
    CommandRun run;
    QElapsedTimer timer;
    timer.start();
    KDDownloadCommand::command()->executeWithMedia(media);
    const QList<KDDownloadPtr> all = KDDownloader::shared().allDownloads();
    if (all.isEmpty())
        return run;
    const KDDownloadPtr record = all.first();
    QEventLoop loop;
    QTimer poll;
    float lastBar = -1;
    qint64 lastMove = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (KDDownloaderUI* screen = screens.downloads())
            if (auto* cell = static_cast<KDDownloaderCell*>(screen->tableView()->cellForRowAtIndexPath({0, 0}))) {
                const float bar = cell->progressView()->progress();
                if (bar != lastBar) {
                    if (lastBar >= 0)
                        run.longestStillMs = std::max<double>(run.longestStillMs, timer.elapsed() - lastMove);
                    lastBar = bar;
                    lastMove = timer.elapsed();
                }
            }
        if (record->state() != KDDownloadStateRunning)
            loop.quit();
    });
    poll.start(10);
    loop.exec();
    if (record->state() != KDDownloadStateCompleted)
        return run;
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (auto file = std::dynamic_pointer_cast<KDFileDownload>(record))
        for (const QString& saved : file->savedPaths()) {
            // The whole file, not merely a record marked complete.
            if (QFileInfo(KDUtils::documentsFile(saved)).size() == kFileSize)
                run.seconds = seconds;
            QFile::remove(KDUtils::documentsFile(saved));
        }
    screens.reset();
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

void reportCommand(const char* what, const std::vector<double>& command, const std::vector<double>& anchor,
                   double stillMs, const char* anchorName)
{
    const auto failed = [](const std::vector<double>& v) {
        return std::any_of(v.begin(), v.end(), [](double x) { return x < 0; });
    };
    if (failed(command) || failed(anchor)) {
        std::printf("%s: a run failed (the command path: %s, %s: %s)\n", what, failed(command) ? "failed" : "ok",
                    anchorName, failed(anchor) ? "failed" : "ok");
        return;
    }
    const double c = median(command);
    const double a = median(anchor);
    const auto [cLow, cHigh] = std::minmax_element(command.begin(), command.end());
    const auto [aLow, aHigh] = std::minmax_element(anchor.begin(), anchor.end());
    std::printf("%s: \"Download\" to Documents %.3f s (%.3f-%.3f), %s %.3f s (%.3f-%.3f) (medians of %zu); "
                "ratio %.2f (goal <= 1.30: %s); bar still at most %.0f ms (goal <= 500: %s)\n",
                what, c, *cLow, *cHigh, anchorName, a, *aLow, *aHigh, command.size(), c / a,
                c > 0 && a > 0 && c / a <= 1.3 ? "met" : "NOT met", stillMs, stillMs <= 500 ? "met" : "NOT met");
}

KDMediaInfoPtr mediaRow(qint32 location, const QString& filename, const QString& mime, KNURLPtr url)
{
    auto info = std::make_shared<KDMediaInfo>();
    info->setLocation(location);
    info->setFilename(filename);
    info->setMime(mime);
    info->setUrl(std::move(url));
    info->setType(102);
    return info;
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
    if (!writeBigFile(big))
        return 1;

    RangeHttpServer server;
    if (!server.start())
        return 1;
    server.serveFile(QStringLiteral("/big.bin"), big, "application/octet-stream");
    const QUrl url = server.url(QStringLiteral("/big.bin"));
    const QString copy = dir.filePath(QStringLiteral("copy.bin"));

    Screens screens;
    std::vector<double> command, anchor;
    double still = 0;
    for (int round = 0; wanted("http") && round < rounds; ++round) {
        if (round % 2 == 0)
            anchor.push_back(curlSeconds(url, copy));
        const CommandRun run = commandSeconds(
            screens, mediaRow(KDMediaLocationDLNA, QStringLiteral("http"), QStringLiteral("video/mp4"),
                              KNHTTPURL::initWithString(url.toString())));
        command.push_back(run.seconds);
        still = std::max(still, run.longestStillMs);
        if (round % 2 == 1)
            anchor.push_back(curlSeconds(url, copy));
    }
    if (wanted("http"))
        reportCommand("http", command, anchor, still, "curl -o");

    if (wanted("ftp")) {
        // FTP: a row of a manual server that logs in as its user, beside curl
        // logging in as the same user.
        testservers::FtpServer ftp;
        const QString ftpConfig = dir.filePath(QStringLiteral("curl-ftp"));
        QFile config(ftpConfig);
        if (!ftp.writePatternFile(QStringLiteral("big.bin"), kFileSize) || !ftp.start()
            || !config.open(QIODevice::WriteOnly)
            || !config.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || config.write("user = \"" + ftp.user().toUtf8() + ':' + ftp.password().toUtf8() + "\"\n") < 0) {
            std::printf("FTP: server not ready\n");
        } else {
            config.close();
            KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, ftp.hostField(),
                                                            QStringLiteral("FTP"), ftp.user(), ftp.password());
            const QString uuid = KDCustomServersList::shared().serversWithType(KDCustomServerTypeFTP)->last()->uuid();
            const QUrl ftpUrl(QStringLiteral("ftp://%1/big.bin").arg(ftp.hostField()));
            std::vector<double> ftpCommand, ftpAnchor;
            double ftpStill = 0;
            for (int round = 0; round < rounds; ++round) {
                if (round % 2 == 0)
                    ftpAnchor.push_back(curlSeconds(ftpUrl, copy, ftpConfig));
                // As a browsed row carries it: the address and the server it names.
                auto address = KNFTPURL::initWithHost(ftp.hostField(), ftp.user(), ftp.password(), QStringLiteral("/"),
                                                      QStringLiteral("big.bin"));
                address->setServerID(uuid);
                auto row = mediaRow(KDMediaLocationFTP, QStringLiteral("big.bin"), QString(), address);
                row->setServerID(uuid);
                const CommandRun run = commandSeconds(screens, row);
                ftpCommand.push_back(run.seconds);
                ftpStill = std::max(ftpStill, run.longestStillMs);
                if (round % 2 == 1)
                    ftpAnchor.push_back(curlSeconds(ftpUrl, copy, ftpConfig));
            }
            reportCommand("FTP", ftpCommand, ftpAnchor, ftpStill, "curl -o");
        }
        QFile::remove(ftpConfig);
    }

    if (wanted("http")) {
        std::printf("http, 200 MiB over loopback:\n");
        const double bare = bareSeconds(url, copy);
        const double downloader = downloaderSeconds(KNHTTPURL::initWithString(url.toString()), QStringLiteral("http"));
        const double curl = curlSeconds(url, copy);
        report("QNetworkAccessManager, 1 MiB buffer", bare, 0);
        report("downloader into Documents", downloader, bare);
        report("curl -o", curl, 0);
        if (bare > 0 && downloader > 0)
            std::printf("goal: ratio >= 0.80: %s\n", bare / downloader >= 0.8 ? "met" : "NOT met");
    }

    QFile::remove(big);
    const QString authFile = dir.filePath(QStringLiteral("auth"));
    const QString configFile = dir.filePath(QStringLiteral("smb.conf"));
    {
        // Addresses only: no name lookups of the client's own.
        QFile config(configFile);
        if (!config.open(QIODevice::WriteOnly) || config.write("[global]\n  name resolve order = host\n") < 0)
            return 1;
    }
    for (const auto generation : {SambaServer::Generation::SMB2, SambaServer::Generation::SMB1}) {
        const char* name = generation == SambaServer::Generation::SMB1 ? "SMB1" : "SMB3";
        if (!wanted(generation == SambaServer::Generation::SMB1 ? "smb1" : "smb3"))
            continue;
        SambaServer server(generation);
        if (!server.start() || !writeBigFile(server.privatePath() + QStringLiteral("/big.bin"))) {
            std::printf("%s: server not ready: %s\n", name, qPrintable(server.error()));
            continue;
        }
        QFile auth(authFile);
        if (!auth.open(QIODevice::WriteOnly) || !auth.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || auth.write("username = " + server.user().toUtf8() + "\npassword = " + server.password().toUtf8()
                          + "\ndomain = WORKGROUP\n")
                < 0)
            return 1;
        auth.close();
        KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                        QStringLiteral("127.0.0.1:%1/private").arg(server.port()),
                                                        name, server.user(), server.password());
        std::vector<double> smbCommand, smbAnchor;
        double smbStill = 0;
        for (int round = 0; round < rounds; ++round) {
            if (round % 2 == 0)
                smbAnchor.push_back(smbclientSeconds(server, authFile, configFile, copy));
            const CommandRun run = commandSeconds(
                screens, mediaRow(KDMediaLocationSMBManual, QStringLiteral("big.bin"), QString(),
                                  // As a browsed row carries it: the address and the log-on it was listed with.
                                  KNSMBURL::initWithUrl(QUrl(server.url(QStringLiteral("private"),
                                                                        QStringLiteral("big.bin"), false)),
                                                        server.user(), server.password())));
            smbCommand.push_back(run.seconds);
            smbStill = std::max(smbStill, run.longestStillMs);
            if (round % 2 == 1)
                smbAnchor.push_back(smbclientSeconds(server, authFile, configFile, copy));
        }
        reportCommand(name, smbCommand, smbAnchor, smbStill, "smbclient get");
        QFile::remove(authFile);
    }

    if (!wanted("smb3")) {
        KDDownloader::resetShared();
        return 0;
    }
    SambaServer smbServer(SambaServer::Generation::SMB2);
    if (!smbServer.start() || !writeBigFile(smbServer.privatePath() + QStringLiteral("/big.bin"))) {
        std::printf("SMB3: server not ready: %s\n", qPrintable(smbServer.error()));
        KDDownloader::resetShared();
        return 0;
    }
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB,
                                                    QStringLiteral("127.0.0.1:%1/private").arg(smbServer.port()),
                                                    QStringLiteral("NAS"), smbServer.user(), smbServer.password());
    std::printf("SMB3, 200 MiB over loopback:\n");
    const double reader = smbReaderSeconds(smbServer);
    const double smbDownloader = downloaderSeconds(
        KNSMBURL::initWithString(smbServer.url(QStringLiteral("private"), QStringLiteral("big.bin"), false)),
        QStringLiteral("smb"));
    report("SMB reader (handle API), 1 MiB reads", reader, 0);
    report("downloader into Documents", smbDownloader, reader);
    if (reader > 0 && smbDownloader > 0)
        std::printf("goal: ratio >= 0.60: %s\n", reader / smbDownloader >= 0.6 ? "met" : "NOT met");
    KDDownloader::resetShared();
    return 0;
}
