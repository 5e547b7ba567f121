/*
 * Builds the command lines for the two UPnP peers and gives the helpers a test needs around them.
 * A test first asks whether the peers can run, then starts the returned commands itself and waits
 * on the renderer's log before commanding it. Log files link the steps: the readiness wait, the
 * trouble printer and the child run read a process's output back from a path. Nothing is kept
 * between calls except what lies on disk.
 */
#include "servers/DlnaPeers.h"
#include "servers/ServerProcess.h"
#include "support/TestPaths.h"

#include <QCoreApplication>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <signal.h>
#include <unistd.h>

namespace dlnapeers {

bool available(QString* why)
{
    // Gives the false that available returns. The checks stop at the first failure, so `why` names
    // one item even when several are absent; it may be null.
    const auto missing = [why](const QString& what) {
        if (why)
            *why = what;
        return false;
    };
    if (::geteuid() != 0)
        return missing(QStringLiteral("needs root for network namespaces"));
    for (const char* tool : {"/usr/sbin/ip", "/usr/sbin/minidlnad", "/usr/bin/gmediarender"})
        if (!QFileInfo(QString::fromLatin1(tool)).isExecutable())
            return missing(QStringLiteral("%1 is not installed").arg(QString::fromLatin1(tool)));
    return true;
}

QStringList miniDlna(const QString& workDir, const QString& interfaceName, quint16 port, const QString& uuid,
                     const QString& name, const QString& mediaDir)
{
    QDir().mkpath(workDir + QStringLiteral("/db"));
    QDir().mkpath(workDir + QStringLiteral("/log"));
    const QString conf = workDir + QStringLiteral("/minidlna.conf");
    QFile file(conf);
    // The port fills %1 first; the call with five strings then fills %2 to %6 in a single pass, so
    // a percent sign in a path or name is not taken for a placeholder.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QStringLiteral("port=%1\nnetwork_interface=%2\nmedia_dir=%3\nfriendly_name=%4\nuuid=%5\n"
                                  "db_dir=%6/db\nlog_dir=%6/log\ninotify=no\nnotify_interval=30\nserial=1\n"
                                  "album_art_names=Cover.jpg/cover.jpg/Folder.jpg\nstrict_dlna=no\n")
                       .arg(port)
                       .arg(interfaceName, mediaDir, name, uuid, workDir)
                       .toUtf8());
    QStringList command{QStringLiteral("/usr/sbin/minidlnad"), QStringLiteral("-S"), QStringLiteral("-R"), QStringLiteral("-f"),
                        conf, QStringLiteral("-P"), workDir + QStringLiteral("/minidlna.pid")};
    // minidlna puts its scanner at nice 15, where a loaded machine starves it:
    // it keeps the test's priority.
    return QStringList{QStringLiteral("/usr/bin/env"), QStringLiteral("LD_PRELOAD=") + testpaths::keepPriority()} + command;
}

QStringList gmediarender(const QString& interfaceName, quint16 port, const QString& uuid, const QString& name)
{
    // fakesink drops what it gets, but with sync=true it keeps to the pipeline's clock. The log
    // goes to stdout, so the caller has to direct that to the file waitUntilRendererReady reads.
    return {QStringLiteral("/usr/bin/gmediarender"), QStringLiteral("-I"), interfaceName, QStringLiteral("-p"),
            QString::number(port), QStringLiteral("-u"), uuid, QStringLiteral("-f"), name,
            QStringLiteral("--gstout-audiopipe=fakesink sync=true"), QStringLiteral("--gstout-videopipe=fakesink sync=true"),
            QStringLiteral("--logfile=stdout")};
}

bool waitUntilRendererReady(const QString& logFile, pid_t pid, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(logFile);
    for (;;) {
        // The log may not exist yet, so opening is retried on each pass. Once open it is read from
        // the start again, so a line written in two parts is still found.
        if (file.isOpen() || file.open(QIODevice::ReadOnly)) {
            file.seek(0);
            if (file.readAll().contains("Ready for rendering."))
                return true;
        }
        // Signal 0 delivers nothing and only tests that the pid exists. An ended child that nobody
        // has reaped still exists, so that case runs to the timeout.
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return false;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QThread::msleep(20);
    }
}

void printPeerTrouble(const QString& logFile)
{
    QFile peers(logFile);
    if (!peers.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& line : peers.readAll().split('\n'))
        if (line.contains("gstreamer") || line.contains("ERROR") || line.contains("WARN") || line.contains("TransportState:")
            || line.contains("Assertion") || line.contains("assertion"))
            printf("%s\n", line.left(300).constData());
}

bool fillFolder(const QString& dir, const QString& file, int count)
{
    if (file.isEmpty() || !QDir().mkpath(dir))
        return false;
    const QString extension = QFileInfo(file).suffix();
    for (int i = 0; i < count; ++i) {
        // The number is padded to four digits: index 7 of an mp4 gives clip-0007.mp4. Names
        // already there are kept, so a second call only fills gaps.
        const QString target = QStringLiteral("%1/clip-%2.%3").arg(dir).arg(i, 4, 10, QLatin1Char('0')).arg(extension);
        if (QFileInfo::exists(target))
            continue;
        // A hard link cannot cross file systems; the copy covers that case.
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(target).constData()) != 0
            && !QFile::copy(file, target))
            return false;
    }
    return true;
}

ChildRun runChild(NetnsPair& pair, const QStringList& environment, const QString& filter, const QString& logFile,
                  int timeoutMs)
{
    ChildRun run;
    // env applies assignments from left to right, so an entry in `environment` can override the
    // one set here.
    const pid_t child = pair.start(NetnsPair::B,
                                   QStringList{QStringLiteral("/usr/bin/env"), QStringLiteral("VANTROC_SSDP_DESTINATION=")}
                                       + environment
                                       + QStringList{QCoreApplication::applicationFilePath(),
                                                     QStringLiteral("--gtest_filter=") + filter},
                                   logFile);
    if (child <= 0)
        return run;
    run.ended = testservers::reap(child, timeoutMs);
    QFile file(logFile);
    run.output = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // GoogleTest's summary reads this way only when exactly one case passed, so `filter` has to
    // select a single case; a skipped one counts as not passed.
    run.passed = run.ended && run.output.contains("[  PASSED  ] 1 test");
    return run;
}

} // namespace dlnapeers
