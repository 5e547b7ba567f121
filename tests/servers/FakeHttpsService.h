#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <memory>

// One request as a fake service sees it.
struct FakeHttpRequest {
    QByteArray method;
    QByteArray target;                       // as sent on the request line
    QString path;                            // decoded path
    QUrlQuery query;
    QHash<QByteArray, QByteArray> headers;   // lower-case names
    QByteArray body;

    // The bearer token of "Authorization", empty without one.
    QByteArray bearerToken() const;
    // A form body's (or the query's) item, fully decoded.
    QString formItem(const QString& key) const;
};

struct FakeHttpAnswer {
    int status = 200;
    QByteArray body;
    QList<QByteArray> headers;

    static FakeHttpAnswer json(int status, const QJsonObject& object);
    // The file's bytes for a GET with or without "Range: bytes=N-[M]" (206
    // with Content-Range, 416 outside the file).
    static FakeHttpAnswer file(const FakeHttpRequest& request, const QString& localFile);
};

// An HTTPS/1.1 server for the tests' fakes of cloud services, on 127.0.0.1 and
// a free port, in a thread of its own; every request goes to `handler` on
// that thread (the handler locks what it shares). Its certificate, made by
// openssl once per process for 127.0.0.1 and the name vantroc.test (which a
// test proxy may take for it), is added to Qt's default TLS
// configuration as a trusted authority, and written to certificateFile() for
// libcurl. An Untrusted service shows a self-signed certificate of its own for
// the same names, made once per process, which nothing trusts.
class FakeHttpsService {
public:
    using Handler = std::function<FakeHttpAnswer(const FakeHttpRequest& request)>;
    enum class Trust { Trusted, Untrusted };

    explicit FakeHttpsService(Handler handler, Trust trust = Trust::Trusted);
    ~FakeHttpsService(); // closes every connection and stops the thread

    bool start();
    // https://127.0.0.1:<port>
    QUrl baseUrl() const;

    static QByteArray certificatePem();
    // A PEM file of the certificate (for libcurl's CA file).
    static QString certificateFile();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

// A compact JWT whose payload is `claims` (signature part not checked by the
// program, which takes the token from the token endpoint over TLS).
QByteArray fakeIdToken(const QJsonObject& claims);

// A fresh token the fakes hand out: `prefix`, a running number from
// `counter` and a hash of the moment. It is recorded in `secrets`, which the
// tests search the home and the log for.
QByteArray fakeServiceToken(const char* prefix, int& counter, QList<QByteArray>& secrets);

// Marks every access token of `expiries` as expired now.
void expireFakeServiceTokens(QHash<QByteArray, QDateTime>& expiries);
