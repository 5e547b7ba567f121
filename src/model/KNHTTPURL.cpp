/*
 * Accepts an address only if it parses and its scheme is http or https, then hands the parsed URL
 * straight to the completion.
 */
#include "model/KNHTTPURL.h"

#include "model/KNAnyURL.h"

KNHTTPURL::KNHTTPURL(const QUrl& url, const QString& string)
    : m_url(url)
    , m_string(string)
{
}

bool KNHTTPURL::parseHTTP(const QString& string, QUrl* url, QString* parsedText)
{
    if (!KNAnyURL::parseAddress(string, url, parsedText) || url->scheme().isEmpty())
        return false;
    // Compared as written: the URL parser folds the scheme to lower case.
    const QString scheme = KNAnyURL::writtenScheme(*parsedText);
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

std::shared_ptr<KNHTTPURL> KNHTTPURL::initWithString(const QString& string)
{
    QUrl url;
    QString parsed;
    if (!parseHTTP(string, &url, &parsed))
        return nullptr;
    // The constructor is protected, so std::make_shared cannot reach it; this member function
    // calls new itself and gives ownership to the pointer.
    return std::shared_ptr<KNHTTPURL>(new KNHTTPURL(url, parsed));
}

void KNHTTPURL::generateURLWithCompletion(URLCompletion completion)
{
    if (completion)
        completion(m_url, QString());
}
