// What cloud services and sign-in redirects send: token answers, Retry-After
// values, redirect queries and the Dropbox JSON answers. Nothing may crash,
// and a page read from any bytes has only entries it can show or skip.
#include "platform/cloud/DropboxWire.h"
#include "platform/cloud/OAuthWire.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);
    cloud::OAuthError error;
    if (const auto tokens = cloud::parseTokenResponse(bytes, now, &error); tokens && tokens->accessToken.isEmpty())
        std::abort();
    if (const auto seconds = cloud::parseRetryAfter(bytes, now); seconds && *seconds < 0)
        std::abort();
    cloud::parseAuthorizationAnswer(QUrl(QStringLiteral("http://127.0.0.1/cb?") + QString::fromUtf8(bytes)));
    if (const auto page = cloud::parseDropboxPage(bytes)) {
        for (const cloud::DropboxEntry& entry : page->entries) {
            if (entry.kind != cloud::DropboxEntry::Kind::Other && (entry.name.isEmpty() || entry.pathLower.isEmpty()))
                std::abort();
        }
    }
    cloud::parseDropboxAccount(bytes);
    cloud::parseDropboxTemporaryLink(bytes);
    const QByteArray header = cloud::headerSafeJson({{QStringLiteral("path"), QString::fromUtf8(bytes)}});
    for (const char c : header) {
        if (c < 0x20 || c >= 0x7f)
            std::abort();
    }
    return 0;
}
