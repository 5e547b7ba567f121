// The test servers' start-up wait: a port counts as the child's only when the
// child itself listens there. Another test's server that took the port after
// it was found free would otherwise answer in the child's place.
#include "servers/ServerProcess.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

namespace {

struct Child {
    explicit Child(const QStringList& command, const QString& log) : pid(testservers::spawn(command, log)) {}
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            testservers::reap(pid, 5000);
        }
    }
    pid_t pid;
};

TEST(ServerProcessPort, OnlyTheChildsOwnListenerCounts)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QTcpServer ours;
    ASSERT_TRUE(ours.listen(QHostAddress::LocalHost, 0));

    // A child that never listens: the port it was meant to take answers, but
    // for this process.
    Child idle({QStringLiteral("/bin/sleep"), QStringLiteral("30")}, dir.filePath(QStringLiteral("idle.log")));
    ASSERT_GT(idle.pid, 0);
    EXPECT_FALSE(testservers::waitForTcpPort(ours.serverPort(), idle.pid, 1000));
    EXPECT_FALSE(testservers::listensOn(idle.pid, ours.serverPort()));

    const quint16 port = testservers::freeTcpPort();
    ASSERT_NE(port, 0);
    Child server({QStringLiteral("/usr/bin/python3"), QStringLiteral("-c"),
                  QStringLiteral("import socket, time\n"
                                 "s = socket.socket()\n"
                                 "s.bind(('127.0.0.1', %1))\n"
                                 "s.listen()\n"
                                 "time.sleep(30)\n")
                      .arg(port)},
                 dir.filePath(QStringLiteral("server.log")));
    ASSERT_GT(server.pid, 0);
    EXPECT_TRUE(testservers::waitForTcpPort(port, server.pid, 20000));
    EXPECT_FALSE(testservers::listensOn(server.pid, ours.serverPort()));
}

} // namespace
