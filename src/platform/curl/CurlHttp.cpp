/*
 * Gives libcurl transfers their common set-up: initOnce() prepares the library, setBasics() sets
 * options on one easy handle, and HeaderBudget::reason() words a failure for the user.
 */
#include "platform/curl/CurlHttp.h"

#include "platform/foundation/Localization.h"

#include <QCoreApplication>

namespace curlhttp {

void initOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void setBasics(CURL* easy, bool secure, const QByteArray& caFile)
{
#if LIBCURL_VERSION_NUM >= 0x075500
    // From libcurl 7.85.0 on the protocols are given as strings; older headers take the bit masks
    // below, which need the cast because the variadic call reads a long.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
#else
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS, long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS,
                     secure ? long(CURLPROTO_HTTPS) : long(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    if (!caFile.isEmpty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.constData());
    // Keeps libcurl from using signals for timeouts, which is unsuitable in a program with several
    // threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, 20L);
}

QString HeaderBudget::reason()
{
    return QCoreApplication::translate(foundation::kTranslationContext,
                                       "The server's answer has too many header lines (more than %1, or %2 KiB)")
        .arg(kMaxLines)
        .arg(kMaxBytes / 1024);
}

} // namespace curlhttp
