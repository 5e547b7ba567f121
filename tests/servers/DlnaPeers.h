#pragma once

#include <QString>
#include <QStringList>

#include "servers/NetnsPair.h"
#include "support/RealPeers.h"

#include <sys/types.h>

// The real UPnP peers of the DLNA tests: minidlna (media server) and
// gmediarender (renderer). They run only inside a network namespace the test
// makes (NetnsPair), never in the machine's own, where they would announce
// themselves on the real network. These helpers write their configuration
// and give the command to start in the namespace.
namespace dlnapeers {

// Whether the peers can run here: root, `ip netns`, minidlnad and
// gmediarender installed. `why` tells what is missing.
bool available(QString* why);

// A minidlna serving `mediaDir` on `interfaceName`:`port` with its database
// and log under `workDir`; the command to start it in the foreground.
QStringList miniDlna(const QString& workDir, const QString& interfaceName, quint16 port, const QString& uuid,
                     const QString& name, const QString& mediaDir);

// gmediarender on `interfaceName`:`port`, playing into fake sinks in real time.
QStringList gmediarender(const QString& interfaceName, quint16 port, const QString& uuid, const QString& name);

// Waits until the gmediarender `pid`, logging to `logFile`, says it is ready
// to render. Commanded while its pipeline still starts, it can abort on an
// assertion of its own, so tests wait for this before a client finds it.
// False when the process ended or `timeoutMs` passed first.
bool waitUntilRendererReady(const QString& logFile, pid_t pid, int timeoutMs);

// Prints the lines of the peers' shared log that tell what went wrong:
// GStreamer's complaints, errors, warnings, assertions and transport states.
void printPeerTrouble(const QString& logFile);

// `count` hard links (copies where links fail) of `file` named
// "clip-NNNN.<ext>" in `dir`, made when missing; false on failure.
bool fillFolder(const QString& dir, const QString& file, int count);

// What a child case run by runChild did.
struct ChildRun {
    bool ended = false;  // within the time given
    bool passed = false; // and its one case passed
    QByteArray output;   // what it wrote (to `logFile`)
};

// Runs this test binary again in side B of `pair`, where a test's program
// side runs, with discovery on there, `environment` (NAME=value) set and
// the child cases of `filter`; waits up to `timeoutMs` for it to end.
ChildRun runChild(NetnsPair& pair, const QStringList& environment, const QString& filter, const QString& logFile,
                  int timeoutMs);

} // namespace dlnapeers

// Ends the test (a failure where real peers are required, else a skip) unless
// the peers can run here and the namespace pair `pair` (a NetnsPair) is set up.
#define VT_SET_UP_DLNA_PEERS_OR_SKIP(pair)                                                                         \
    do {                                                                                                           \
        QString peersMissing_;                                                                                     \
        if (!::dlnapeers::available(&peersMissing_))                                                               \
            VT_SKIP_WITHOUT_REAL_PEERS(peersMissing_.toStdString());                                               \
        if (!(pair).setUp())                                                                                       \
            VT_SKIP_WITHOUT_REAL_PEERS("no network namespaces here: " + (pair).error().toStdString());             \
    } while (0)
