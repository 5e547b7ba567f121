#pragma once

#include "access/smb/KNSMBCredentials.h"
#include "platform/smb/SmbCancel.h"
#include "platform/vlc/MediaReader.h"

#include <QByteArray>
#include <QUrl>

#include <atomic>

// The engine's reader of an smb address, over KNSMB's handle API: the log-on
// is held in memory (never in the address or an engine option), so ports, the
// generation fallback and the SMB access's time limits hold for playback.
// The engine asks for small blocks; the reader asks the server for 1 MiB at a
// time and serves the engine from that buffer; a read of 1 MiB or more from
// outside the buffer goes to the server straight into the caller's buffer. A
// seek moves the handle's offset and drops the buffer unless the new offset
// lies inside it.
// abort() makes a call waiting on the server (open, read, seek) return at
// once with a failure, and every later one fail without asking the server.
class KNSMBMediaReader : public vlc::MediaReader {
public:
    static constexpr qint64 kReadAhead = 1048576;

    // Without `mayReadAhead` the file is never read ahead on connections of
    // its own (KNSMB::open).
    KNSMBMediaReader(const QUrl& url, const KNSMBCredentials& login, bool mayReadAhead = true);
    ~KNSMBMediaReader() override;

    bool open(quint64* size) override;
    qint64 read(char* buffer, qint64 len) override;
    bool seek(quint64 offset) override;
    void close() override;
    void abort() override;

private:
    QUrl m_url;
    KNSMBCredentials m_login;
    bool m_mayReadAhead;
    int m_handle = -1;
    std::atomic<bool> m_aborted{false};
    smb::Cancel m_cancel; // cancelled by abort()
    QByteArray m_buffer;   // bytes from m_bufferStart on
    quint64 m_bufferStart = 0;
    quint64 m_position = 0; // the engine's offset
    quint64 m_handleOffset = 0; // where the next server read starts
};
