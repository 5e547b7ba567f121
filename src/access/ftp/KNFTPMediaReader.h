#pragma once
#include "access/ftp/KNFTPCredentials.h"
#include "platform/vlc/MediaReader.h"

#include <QUrl>

#include <atomic>
#include <memory>
#include <mutex>

class KNFTPFile;

// The engine's reader of an ftp address, over KNFTPFile: the login is held
// in memory (never in the address or an engine option), and a seek restarts
// the transfer at the new offset (REST). A transfer that drops or stalls
// while the engine reads is restarted once at the current offset before the
// read fails.
class KNFTPMediaReader : public vlc::MediaReader {
public:
    KNFTPMediaReader(const QUrl& url, const KNFTPCredentials& login, int stallTimeoutMs = 10000);
    ~KNFTPMediaReader() override;

    bool open(quint64* size) override;
    qint64 read(char* buffer, qint64 len) override;
    bool seek(quint64 offset) override;
    void close() override;
    void abort() override;

private:
    bool restartAt(quint64 offset);

    QUrl m_url;
    KNFTPCredentials m_login;
    int m_stallTimeoutMs;
    std::mutex m_fileMutex; // m_file against abort() from another thread
    std::unique_ptr<KNFTPFile> m_file;
    std::atomic<bool> m_aborted{false};
    quint64 m_position = 0;
    qint64 m_size = -1;
};
