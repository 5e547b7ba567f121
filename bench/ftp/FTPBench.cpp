// FTP throughput against a real local server (pyftpdlib), each figure beside
// the curl command-line tool doing the same fetch in the same run:
//  - reading a 200 MiB file through the blocking reader (goal: at least 0.95
//    of curl's throughput);
//  - fetching and parsing a 10,000-line listing (goal: at most 1.2 times
//    curl's fetch alone).
// Each is measured over several rounds, alternating, and the medians compared.
//   build/bench/bench_ftp [rounds]
#include "access/ftp/KDFTP.h"
#include "access/ftp/KNFTPFile.h"
#include "servers/FtpServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr qint64 kFileSize = 200LL * 1048576;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds curl takes to fetch `url` into nothing; negative when it failed.
double curlSeconds(const QString& url)
{
    QElapsedTimer timer;
    timer.start();
    const int rc = QProcess::execute(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("-o"),
                                                             QStringLiteral("/dev/null"), url});
    return rc == 0 ? timer.nsecsElapsed() / 1e9 : -1;
}

double readerSeconds(const QUrl& url, qint64* bytes)
{
    QElapsedTimer timer;
    timer.start();
    KNFTPFile file(url, QString(), KNFTPFile::Options());
    *bytes = 0;
    // As the engine reads: into its own buffer.
    std::vector<char> buffer(1048576);
    while (const qint64 count = file.read(buffer.data(), qint64(buffer.size())))
        *bytes += count;
    return file.error().isError() ? -1 : timer.nsecsElapsed() / 1e9;
}

double listingSeconds(const QUrl& url, qsizetype* count)
{
    QElapsedTimer timer;
    timer.start();
    const auto entries = KDFTP::list(url, KNFTPCredentials());
    *count = entries ? entries->size() : -1;
    return entries ? timer.nsecsElapsed() / 1e9 : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    testservers::FtpServer server;
    if (!server.writePatternFile(QStringLiteral("big.bin"), kFileSize))
        return 1;
    const QString many = QDir(server.root()).filePath(QStringLiteral("many"));
    QDir().mkpath(many);
    for (int i = 0; i < 10000; ++i) {
        QFile file(QDir(many).filePath(QStringLiteral("file %1.mkv").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
    }
    if (!server.start())
        return 1;
    const QString base = QStringLiteral("ftp://%1/").arg(server.hostField());

    std::vector<double> curlRead, ourRead, curlList, ourList;
    for (int round = 0; round < rounds; ++round) {
        qint64 bytes = 0;
        qsizetype count = 0;
        curlRead.push_back(curlSeconds(base + QStringLiteral("big.bin")));
        ourRead.push_back(readerSeconds(QUrl(base + QStringLiteral("big.bin")), &bytes));
        curlList.push_back(curlSeconds(base + QStringLiteral("many/")));
        ourList.push_back(listingSeconds(QUrl(base + QStringLiteral("many/")), &count));
        if (bytes != kFileSize || count != 10000 || curlRead.back() < 0 || ourRead.back() < 0 || curlList.back() < 0
            || ourList.back() < 0) {
            std::fprintf(stderr, "round %d failed: %lld bytes, %lld entries\n", round, (long long)bytes,
                         (long long)count);
            return 1;
        }
    }
    const double mib = kFileSize / 1048576.0;
    const double readRatio = median(curlRead) / median(ourRead);
    const double listRatio = median(ourList) / median(curlList);
    std::printf("read 200 MiB:   reader %.3f s (%.0f MiB/s), curl %.3f s (%.0f MiB/s), throughput ratio %.3f (goal >= 0.95)\n",
                median(ourRead), mib / median(ourRead), median(curlRead), mib / median(curlRead), readRatio);
    std::printf("10,000 entries: fetch+parse %.3f s, curl fetch %.3f s, time ratio %.3f (goal <= 1.2)\n",
                median(ourList), median(curlList), listRatio);
    return 0;
}
