#pragma once
#include "access/ftp/KNFTPCredentials.h"
#include "access/ftp/KNFTPData.h"
#include "access/ftp/KNFTPError.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

// A sequential, blocking reader of one remote file: an ftp address (logged in
// as the given login) or an http/https address with an optional bearer token.
// The transfer runs on a thread of its own from construction on and fills a
// KNFTPData buffer; read() blocks another thread until bytes, the end or a
// failure are there.
//
// The buffer never holds more than KNFTPData::limit bytes plus one chunk
// (libcurl hands over at most KNFTPData::chunk bytes at once): a chunk that
// finds the buffer full waits, on the transfer's thread, until a read brings
// it below the limit; meanwhile nothing more is taken from the network.
// Bytes buffered before a failure are still returned; then read() returns
// nothing, and error() tells the end of the file (no error) from a failure:
// a refused login, a missing file (FTP 550, HTTP 404), another error answer
// (whose body is never taken for content), a dropped connection, a server
// that sent nothing for the stall time-out while the transfer was not waiting
// for the reader, or an http answer with more header lines than the
// transfer's budget (curlhttp::HeaderBudget), as soon as the line past it
// comes.
//
// The application's quit (foundation::Quitting) stops the transfer as
// cancel() does.
//
// HTTP redirects are followed by hand, at most 10: the token goes only to the
// same origin, other https origins get none, and a redirect from https to
// http is refused. The login and the token are never logged.
class KNFTPFile {
public:
    struct Options {
        KNFTPCredentials login;  // ftp only
        qint64 offset = 0;       // first byte to read (REST for ftp, Range for http)
        int stallTimeoutMs = 10000;
    };

    // Anonymous ftp, or http(s) with the bearer token when one is given.
    KNFTPFile(const QString& path, const QString& token);
    KNFTPFile(const QUrl& url, const QString& token, const Options& options);
    ~KNFTPFile(); // close()
    KNFTPFile(const KNFTPFile&) = delete;
    KNFTPFile& operator=(const KNFTPFile&) = delete;

    // Up to `max` bytes; nothing at the end or on failure (see error()).
    std::optional<QByteArray> read(qint64 max);
    // The same into `buffer`: the count of bytes, 0 at the end or on failure.
    qint64 read(char* buffer, qint64 max);
    // Stops the transfer and waits for its thread; buffered bytes stay
    // readable. Any thread but the transfer's.
    void close();
    // Asks the transfer to stop without waiting for it; a blocked read()
    // returns soon after. Any thread.
    void cancel();

    // No error until the transfer failed.
    KNFTPError error() const;
    // The whole file's size in bytes once the transfer has begun sending:
    // waits for the first bytes or the end; -1 when the server did not tell.
    qint64 expectedSize();

    KNFTPData& data() { return *m_data; }

private:
    void afterRead(bool gotBytes);

    struct Transfer;
    std::shared_ptr<KNFTPData> m_data;
    std::shared_ptr<Transfer> m_transfer;
    int m_stallTimeoutMs;
};
