// SMB read throughput against the test suite's Samba servers on loopback, for
// SMB3 and for SMB1: a 200 MiB file read from open to close through
//  - the handle API (KNSMB open, 1 MiB reads, close);
//  - a bare libsmbclient loop written here (one context, open, 1 MiB reads,
//    close), the anchor: goal, the handle API at least 0.9 times its
//    throughput;
//  - the smbclient command-line tool's "get" into /dev/null.
// Each is measured over several rounds, alternating, and the medians compared.
//   build/bench/bench_smb [rounds]
// Runs as root (the server fixture adds a user of its own).
#include "../SmbclientTiming.h"
#include "access/smb/KNSMB.h"
#include "servers/SambaServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>

#include <libsmbclient.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <vector>

namespace {

constexpr qint64 kFileSize = 200LL * 1048576;
constexpr size_t kReadSize = 1048576;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// "min-max" of the rounds.
std::string spread(const std::vector<double>& values)
{
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    char text[64];
    std::snprintf(text, sizeof text, "%.3f-%.3f", *low, *high);
    return text;
}

bool writeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(int(kReadSize), Qt::Uninitialized);
    for (qint64 written = 0; written < kFileSize; written += block.size()) {
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((written + i) * 2654435761u >> 24);
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

// ---- the bare libsmbclient loop ----------------------------------------------------------

QByteArray g_user, g_password;

void authenticate(SMBCCTX*, const char*, const char*, char* workgroup, int workgroupLength, char* user, int userLength,
                  char* password, int passwordLength)
{
    std::snprintf(workgroup, size_t(workgroupLength), "WORKGROUP");
    std::snprintf(user, size_t(userLength), "%s", g_user.constData());
    std::snprintf(password, size_t(passwordLength), "%s", g_password.constData());
}

double bareSeconds(const SambaServer& server, qint64* bytes)
{
    QElapsedTimer timer;
    timer.start();
    SMBCCTX* context = smbc_new_context();
    smbc_setDebug(context, 0);
    smbc_setOptionUseKerberos(context, false);
    smbc_setOptionNoAutoAnonymousLogin(context, true);
    smbc_setFunctionAuthDataWithContext(context, authenticate);
    if (!smbc_init_context(context)) {
        smbc_free_context(context, 1);
        return -1;
    }
    const bool smb1 = server.generation() == SambaServer::Generation::SMB1;
    smbc_setOptionProtocols(context, smb1 ? "NT1" : "SMB2_02", smb1 ? "NT1" : "SMB3");
    smbc_setPort(context, server.port());
    const QByteArray url = QByteArray("smb://127.0.0.1/private/big.bin");
    SMBCFILE* file = smbc_getFunctionOpen(context)(context, url.constData(), O_RDONLY, 0);
    *bytes = 0;
    bool failed = !file;
    if (file) {
        std::vector<char> buffer(kReadSize);
        const auto read = smbc_getFunctionRead(context);
        for (;;) {
            const ssize_t n = read(context, file, buffer.data(), buffer.size());
            if (n <= 0) {
                failed = n < 0;
                break;
            }
            *bytes += n;
        }
        smbc_getFunctionClose(context)(context, file);
    }
    smbc_free_context(context, 1);
    return failed ? -1 : timer.nsecsElapsed() / 1e9;
}

// ---- the handle API -----------------------------------------------------------------------

double handleSeconds(const SambaServer& server, qint64* bytes)
{
    KNSMB& smb = KNSMB::shared();
    // The generation the server speaks is tried first, as it is once the
    // server is remembered.
    const QString url = server.url(QStringLiteral("private"), QStringLiteral("big.bin"));
    smb.saveHost(KNSMB::serverKey(QUrl(url)), server.generation() == SambaServer::Generation::SMB2);
    const QByteArray address = url.toUtf8();
    QElapsedTimer timer;
    timer.start();
    const int handle = smb.open(address.constData(), O_RDONLY, 0);
    *bytes = 0;
    if (handle < 1)
        return -1;
    std::vector<char> buffer(kReadSize);
    bool failed = false;
    for (;;) {
        const qint64 n = smb.read(handle, buffer.data(), buffer.size());
        if (n <= 0) {
            failed = n < 0;
            break;
        }
        *bytes += n;
    }
    smb.close(handle);
    return failed ? -1 : timer.nsecsElapsed() / 1e9;
}

// ---- smbclient ----------------------------------------------------------------------------

// Seconds `smbclient get` takes into /dev/null; negative when it failed.
double smbclientSeconds(const SambaServer& server, const QString& authFile, const QString& configFile)
{
    return benchsmbclient::getSeconds(server, authFile, configFile, QStringLiteral("/dev/null"));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false")); // KNSMB's line per call
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString authFile = dir.filePath(QStringLiteral("auth"));
    const QString configFile = dir.filePath(QStringLiteral("smb.conf"));
    {
        // Addresses only: no name lookups of the client's own.
        QFile config(configFile);
        if (!config.open(QIODevice::WriteOnly) || config.write("[global]\n  name resolve order = host\n") < 0)
            return 1;
    }
    const double mib = kFileSize / 1048576.0;

    for (const auto generation : {SambaServer::Generation::SMB2, SambaServer::Generation::SMB1}) {
        const char* name = generation == SambaServer::Generation::SMB1 ? "SMB1" : "SMB3";
        SambaServer server(generation);
        if (!server.start() || !writeFile(server.privatePath() + QStringLiteral("/big.bin"))) {
            std::fprintf(stderr, "%s: server not ready: %s\n", name, qPrintable(server.error()));
            return 1;
        }
        g_user = server.user().toUtf8();
        g_password = server.password().toUtf8();
        QFile auth(authFile);
        if (!auth.open(QIODevice::WriteOnly) || !auth.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
            || auth.write("username = " + g_user + "\npassword = " + g_password + "\ndomain = WORKGROUP\n") < 0)
            return 1;
        auth.close();

        std::vector<double> handle, bare, tool;
        for (int round = 0; round < rounds; ++round) {
            qint64 handleBytes = 0, bareBytes = 0;
            // Which of the two goes first alternates from round to round.
            if (round % 2 == 0)
                bare.push_back(bareSeconds(server, &bareBytes));
            handle.push_back(handleSeconds(server, &handleBytes));
            // The closed file's worker drops its connection and makes a fresh
            // context for the next SMB2/3 open now (a fresh worker, the first
            // time, loads its libraries): not while the others are measured.
            QThread::msleep(300);
            if (round % 2 == 1)
                bare.push_back(bareSeconds(server, &bareBytes));
            tool.push_back(smbclientSeconds(server, authFile, configFile));
            if (handleBytes != kFileSize || bareBytes != kFileSize || bare.back() < 0 || handle.back() < 0
                || tool.back() < 0) {
                std::fprintf(stderr, "%s round %d failed: handle API %lld bytes, bare loop %lld bytes\n", name, round,
                             (long long)handleBytes, (long long)bareBytes);
                return 1;
            }
        }
        QFile::remove(authFile);
        std::printf("%s read 200 MiB: handle API %.3f s (%.0f MiB/s), bare libsmbclient %.3f s (%.0f MiB/s), "
                    "smbclient get %.3f s (%.0f MiB/s); handle API / bare loop %.3f (goal >= 0.9)\n",
                    name, median(handle), mib / median(handle), median(bare), mib / median(bare), median(tool),
                    mib / median(tool), median(bare) / median(handle));
        std::printf("%s spread of %d rounds: handle API %s s, bare libsmbclient %s s, smbclient get %s s\n", name,
                    rounds, spread(handle).c_str(), spread(bare).c_str(), spread(tool).c_str());
    }
    return 0;
}
