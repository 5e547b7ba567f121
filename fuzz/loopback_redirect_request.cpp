// What a local process or web page can send the sign-in's loopback redirect
// listener: the request as it came. Whatever the request line says, the
// redirect it gives is the listener's own address with a query: it never
// names another scheme, host, port or path.
#include "platform/cloud/LoopbackRedirectListener.h"

#include <QUrlQuery>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString path = QStringLiteral("/oauth2/callback");
    static const QUrl own(QStringLiteral("http://127.0.0.1:53682/oauth2/callback"));
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const cloud::RedirectRequest request = cloud::readRedirectRequest(bytes, path, own);
    if (request.kind != cloud::RedirectRequest::Kind::Redirect)
        return 0;
    const QUrl& redirect = request.redirect;
    if (redirect.scheme() != own.scheme() || redirect.host() != own.host() || redirect.port() != own.port()
        || redirect.path() != own.path() || !redirect.userInfo().isEmpty() || redirect.hasFragment())
        std::abort();
    const QUrlQuery query(redirect);
    (void)query.hasQueryItem(QStringLiteral("error"));
    (void)query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    (void)query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    return 0;
}
