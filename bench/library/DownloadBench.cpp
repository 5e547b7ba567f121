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
//   build/bench/bench_library
#include "access/KDCustomServersList.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBURL.h"
#include "library/KDDownloader.h"
#include "library/KDFileDownload.h"
#include "model/KDUtils.h"
#include "model/KNHTTPURL.h"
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

double curlSeconds(const QUrl& url, const QString& path)
{
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("curl"),
                                     {QStringLiteral("-s"), QStringLiteral("-o"), path, url.toString()});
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

    std::printf("http, 200 MiB over loopback:\n");
    const double bare = bareSeconds(url, copy);
    const double downloader = downloaderSeconds(KNHTTPURL::initWithString(url.toString()), QStringLiteral("http"));
    const double curl = curlSeconds(url, copy);
    report("QNetworkAccessManager, 1 MiB buffer", bare, 0);
    report("downloader into Documents", downloader, bare);
    report("curl -o", curl, 0);
    if (bare > 0 && downloader > 0)
        std::printf("goal: ratio >= 0.80: %s\n", bare / downloader >= 0.8 ? "met" : "NOT met");

    QFile::remove(big);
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
