#include "model/KNAnyURL.h"

namespace {

QUrl parseStrict(const QString& text)
{
    QUrl url(text, QUrl::StrictMode);
    return url.isValid() ? url : QUrl();
}

} // namespace

KNAnyURL::KNAnyURL(const QUrl& url, const QString& string)
    : m_url(url)
    , m_string(string)
{
}

bool KNAnyURL::parseAddress(const QString& text, QUrl* url, QString* parsedText)
{
    if (text.isNull())
        return false;
    QString parsed = text;
    QUrl result = parseStrict(parsed);
    if (result.isEmpty()) {
        // Unreserved characters stay as they are; so do the sub-delimiters,
        // ":" and the brackets, which a host may hold.
        parsed = QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!$&'()*+,;=:[]")));
        result = parseStrict(parsed);
    }
    if (result.isEmpty())
        return false;
    *url = result;
    *parsedText = parsed;
    return true;
}

QString KNAnyURL::writtenScheme(const QString& parsedText)
{
    const qsizetype colon = parsedText.indexOf(QLatin1Char(':'));
    return colon > 0 ? parsedText.left(colon) : QString();
}

std::shared_ptr<KNAnyURL> KNAnyURL::initWithString(const QString& string)
{
    QUrl url;
    QString parsed;
    if (!parseAddress(string, &url, &parsed) || url.scheme().isEmpty())
        return nullptr;
    return std::shared_ptr<KNAnyURL>(new KNAnyURL(url, parsed));
}

void KNAnyURL::generateURLWithCompletion(URLCompletion completion)
{
    if (completion)
        completion(m_url, QString());
}
