#pragma once
#include "platform/vlc/MediaReader.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

namespace vlc {

// The total length a "Content-Range" header line gives ("Content-Range:
// bytes 0-99/1234" gives 1234); -1 for any other line, a total of "*" or one
// that is not a number.
qint64 contentRangeTotal(const QByteArray& headerLine);

// Takes one header line of an answer, as libcurl hands it: a status line
// begins a new answer (after a redirect) and forgets what the one before
// gave; a Location or Content-Type line sets that value (trimmed), and a
// Content-Range line with a total sets `rangeTotal`.
void takeHeaderLine(const QByteArray& headerLine, qint64& rangeTotal, QByteArray& location, QByteArray& contentType);

// Reads an http or https address for the engine with HTTP range requests,
// optionally sending "Authorization: Bearer <token>". Redirects are followed
// to http and https addresses only, from an https address to https only (the
// token goes only to the address's own scheme, host and port, as libcurl
// sends a custom "Authorization" field); a redirect refused so is the
// failure's reason. Answers of 400 and above fail the open or read, as does
// a request whose answers send more header lines than the transfer's budget
// (curlhttp::HeaderBudget), as soon as the line past it comes. The token is
// never logged.
//
// The application's quit aborts every reader (foundation::Quitting): a read
// waiting on the server then fails at once.
//
// A token may expire while a media plays: when an open or a seek is answered
// with 401, the reader asks the token renewal (if one is set) once for a
// fresh token and repeats that request with it.
//
// An https answer that is a playlist (HLS, DASH, M3U, PLS: see playlistKind)
// is read whole at the open (up to 4 MiB), and the open fails when it names
// an address of a protocol the engine reads in the clear (http, rtsp, rtp,
// udp, mms, ftp, rtmp and their kin; their TLS forms such as https, rtsps,
// ftps and rtmps are allowed), or when a playlist it names (an HLS master's
// variants and renditions, two levels down) does or cannot be read the same
// way: the engine would open those entries itself, in the clear, as browsers
// refuse mixed content. The refusal is the failure's reason. The playlist's bytes
// stay in memory: reads and seeks that follow are served from them and never
// ask the server again, which could answer otherwise.
class HttpMediaReader : public MediaReader {
public:
    explicit HttpMediaReader(const QUrl& url, const QString& bearerToken = QString());
    ~HttpMediaReader() override;

    bool open(quint64* size) override;
    qint64 read(char* buffer, qint64 len) override;
    bool seek(quint64 offset) override;
    void close() override;
    void abort() override;
    QString failureReason() const override;

    // The status code of the last answer (0 before any).
    long lastStatus() const;
    // After an open: the address the redirects led to, and the answer's
    // "Content-Type" value (empty when none was sent). Empty once closed.
    QUrl effectiveUrl() const;
    QByteArray contentType() const;
    // After an open of an https address: whether the answer is a playlist
    // (and so was checked as above). Always false for http.
    bool isPlaylist() const;

    // Gives a fresh token for `url` whose `refusedToken` was refused, or a
    // null text when there is none. Called on the engine's thread; it may
    // block (bounded by the renewal itself). Set by the source whose
    // addresses carry tokens; an empty function removes it.
    using TokenRenewal = std::function<QString(const QUrl& url, const QString& refusedToken)>;
    static void setTokenRenewal(TokenRenewal renewal);

    // Tests: a PEM file of authorities libcurl trusts in place of the
    // system's (libcurl does not read Qt's TLS configuration). Empty: the
    // system's.
    static void setCaFileForTesting(const QString& path);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vlc
