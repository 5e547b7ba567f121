#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <sys/types.h>

// Process plumbing shared by the server fixtures: starting a server as a
// child of the test, finding the processes that belong to it, and stopping
// them by process id only.
namespace testservers {

// A TCP port on 127.0.0.1 that nothing listens on right now.
quint16 freeTcpPort();

// Runs a tool to its end with `input` on its standard input; its standard
// output and error go to `output` when given. The exit status, or -1 when it
// could not run.
int runTool(const QStringList& command, const QByteArray& input = {}, QString* output = nullptr);

// Starts `command` (absolute program path first) as a child in a process
// group of its own, with standard output and error appended to `logFile`;
// its process id, or -1.
pid_t spawn(const QStringList& command, const QString& logFile);

// Whether `pid` or a process below it holds a socket listening on TCP `port`
// (any address).
bool listensOn(pid_t pid, quint16 port);

// Waits until the child `pid` (or a process below it) listens on TCP port
// `port`; false when it ended first or `timeoutMs` passed.
bool waitForTcpPort(quint16 port, pid_t pid, int timeoutMs);

// Waits for the child `pid` to end; false when it is still running after `timeoutMs`.
bool reap(pid_t pid, int timeoutMs);

// `pid` and every process below it (children, their children...).
QList<pid_t> descendants(pid_t pid);

// The processes below this one that run `program` (a file name, no folder).
QList<pid_t> childrenRunning(const QString& program);

// Processes whose command line holds `text` as one of its arguments.
QList<pid_t> processesNaming(const QString& text);

} // namespace testservers
