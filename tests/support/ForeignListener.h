#pragma once

#include <QString>

#include <sys/types.h>

namespace testsupport {

// A listener on a local socket that belongs to another user ("nobody"): a
// child process binds the socket at `path`, takes that user's ids and then
// listens, so the credentials a connecting peer sees (SO_PEERCRED) are the
// other user's. With `fileOwnedByListener` the socket file is handed to that
// user too; without it the file stays ours and only the listener is foreign.
// It accepts connections one after the other and counts what it receives.
// Needs root: start() is false otherwise. The child is killed by its id when
// the object goes, and the socket file is left where it is.
class ForeignListener {
public:
    ForeignListener(const QString& path, bool fileOwnedByListener);
    ~ForeignListener();
    ForeignListener(const ForeignListener&) = delete;
    ForeignListener& operator=(const ForeignListener&) = delete;

    bool start();
    // Connections accepted and bytes received so far.
    int connections();
    qint64 bytesReceived();
    uid_t uid() const { return m_uid; }

private:
    void collect();
    QString m_path;
    bool m_fileOwnedByListener;
    uid_t m_uid = 0;
    pid_t m_pid = -1;
    int m_reports = -1;
    int m_connections = 0;
    qint64 m_bytes = 0;
};

} // namespace testsupport
