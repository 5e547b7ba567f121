// SMB against a real local Samba server (SMB3), each figure beside a
// reference in the same run:
//  - listing a folder of 10,000 entries through our SMB access, beside
//    `smbclient ls` of the same folder (goal: time ratio at most 1.5);
//  - playback start (play to the first decoded frame) of an mp4 on the share,
//    read through our SMB reader, beside the same file played from local disk.
// Each is measured over several rounds, alternating, and the medians compared.
//   build/bench/bench_smb [rounds]
#include "access/smb/KNSMB3Browser.h"
#include "access/smb/KNSMBMediaReader.h"
#include "platform/vlc/Media.h"
#include "platform/vlc/MediaPlayer.h"
#include "platform/vlc/VideoView.h"
#include "servers/SambaServer.h"
#include "support/MediaFixtures.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double smbclientSeconds(const SambaServer& server, int* lines)
{
    QElapsedTimer timer;
    timer.start();
    QProcess process;
    process.start(QStringLiteral("smbclient"),
                  {QStringLiteral("//127.0.0.1/private"), QStringLiteral("-p"), QString::number(server.port()),
                   QStringLiteral("-m"), QStringLiteral("SMB3"), QStringLiteral("-U"),
                   server.user() + u'%' + server.password(), QStringLiteral("-c"), QStringLiteral("ls many/*")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    const double seconds = timer.nsecsElapsed() / 1e9;
    *lines = int(process.readAllStandardOutput().count('\n'));
    return seconds;
}

double listingSeconds(const SambaServer& server, qsizetype* count)
{
    QElapsedTimer timer;
    timer.start();
    QList<KNSMB3ItemPtr> items;
    const bool listed = KNSMB3Browser::list(QUrl(server.url(QStringLiteral("private"), QStringLiteral("many"), false)),
                                            KNSMBCredentials{server.user(), server.password()}, &items);
    *count = listed ? items.size() : -1;
    return listed ? timer.nsecsElapsed() / 1e9 : -1;
}

double firstFrameSeconds(std::shared_ptr<vlc::Media> media)
{
    vlc::MediaPlayer player;
    vlc::VideoView view;
    player.setDrawable(&view);
    player.setMedia(std::move(media));
    QEventLoop loop;
    QObject::connect(&view, &vlc::VideoView::firstFrameDecoded, &loop, &QEventLoop::quit);
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    player.play();
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    player.stop();
    return view.framesShown() > 0 ? seconds : -1;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("VANTROC_NETBIOS_DESTINATION", "127.0.0.1");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VANTROC_VLC_ARGS", "--aout=dummy");
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;

    SambaServer server(SambaServer::Generation::SMB2);
    const QString many = server.privatePath() + QStringLiteral("/many");
    QDir().mkpath(many);
    for (int i = 0; i < 10000; ++i) {
        QFile file(QDir(many).filePath(QStringLiteral("file %1.mkv").arg(i)));
        if (!file.open(QIODevice::WriteOnly))
            return 1;
    }
    const QString clip = fixtures::mp4(3);
    if (clip.isEmpty() || !QFile::copy(clip, server.privatePath() + QStringLiteral("/clip.mp4")))
        return 1;
    if (!server.start()) {
        std::fprintf(stderr, "smbd: %s\n", qPrintable(server.error()));
        return 1;
    }
    const QUrl clipUrl(server.url(QStringLiteral("private"), QStringLiteral("clip.mp4"), false));
    const KNSMBCredentials login{server.user(), server.password()};

    std::vector<double> ours, smbclient, remote, local;
    for (int round = 0; round < rounds; ++round) {
        qsizetype count = 0;
        int lines = 0;
        smbclient.push_back(smbclientSeconds(server, &lines));
        ours.push_back(listingSeconds(server, &count));
        // Which of the two plays first after the listing alternates from round
        // to round: the first play after it pays for memory the next one
        // finds ready.
        if (round % 2 == 1)
            local.push_back(firstFrameSeconds(vlc::Media::mediaWithURL(QUrl::fromLocalFile(clip))));
        remote.push_back(firstFrameSeconds(vlc::Media::mediaWithReader(
            clipUrl, [clipUrl, login] { return std::make_unique<KNSMBMediaReader>(clipUrl, login); })));
        if (round % 2 == 0)
            local.push_back(firstFrameSeconds(vlc::Media::mediaWithURL(QUrl::fromLocalFile(clip))));
        if (count != 10000 || lines < 10000 || smbclient.back() < 0 || ours.back() < 0 || remote.back() < 0
            || local.back() < 0) {
            std::fprintf(stderr, "round %d failed: %lld entries, %d lines\n", round, (long long)count, lines);
            return 1;
        }
    }
    std::printf("10,000 entries: our listing %.3f s, smbclient ls %.3f s, time ratio %.3f (goal <= 1.5)\n",
                median(ours), median(smbclient), median(ours) / median(smbclient));
    std::printf("first frame:    mp4 on the share %.3f s, same file on local disk %.3f s, ratio %.2f\n",
                median(remote), median(local), median(remote) / median(local));
    return 0;
}
