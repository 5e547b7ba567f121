#pragma once
#include "platform/vlc/MediaReader.h"

#include <QString>
#include <QUrl>
#include <memory>

namespace vlc {

// Reads an http or https address for the engine with HTTP range requests,
// optionally sending "Authorization: Bearer <token>". Redirects are followed
// to http and https addresses only; answers of 400 and above fail the open or
// read. The token is never logged.
class HttpMediaReader : public MediaReader {
public:
    explicit HttpMediaReader(const QUrl& url, const QString& bearerToken = QString());
    ~HttpMediaReader() override;

    bool open(quint64* size) override;
    qint64 read(char* buffer, qint64 len) override;
    bool seek(quint64 offset) override;
    void close() override;
    void abort() override;

    // The status code of the last answer (0 before any).
    long lastStatus() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace vlc
