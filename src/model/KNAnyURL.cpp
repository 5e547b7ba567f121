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
        // Not valid as it stands (a space, a stray "%", a character no part
        // of an address may hold as it is): the tolerant parse encodes only
        // those, where they stand, and keeps the address's structure, so
        // "://", "/", "?" and "@" stay what they are. The scheme stays as
        // written (the parser folds it to lower case).
        const QUrl tolerant(text, QUrl::TolerantMode);
        if (tolerant.isValid() && !tolerant.isEmpty()) {
            parsed = QString::fromLatin1(tolerant.toEncoded());
            const QString scheme = writtenScheme(text);
            if (!tolerant.scheme().isEmpty() && parsed.startsWith(scheme + QLatin1Char(':'), Qt::CaseInsensitive))
                parsed.replace(0, scheme.size(), scheme);
            result = parseStrict(parsed);
        }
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
