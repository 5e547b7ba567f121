#include "sources/local/KDLocalURL.h"

#include "model/KDUtils.h"

#include <QStringList>

namespace {

// The relative path with empty and "." components dropped and ".." applied.
// False when ".." would climb above the Documents folder.
bool normalizedRelativePath(const QString& path, QString* normalized)
{
    QStringList kept;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (kept.isEmpty())
                return false;
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    *normalized = kept.join(QLatin1Char('/'));
    return true;
}

QUrl documentsFileURL(const QString& relative)
{
    return QUrl::fromLocalFile(KDUtils::documentsFile(relative));
}

} // namespace

KDLocalURL::KDLocalURL(const QUrl& url, const QString& string)
    : m_url(url)
    , m_string(string)
{
}

std::shared_ptr<KDLocalURL> KDLocalURL::initWithFilePath(const QString& filePath)
{
    QString relative;
    if (!normalizedRelativePath(filePath, &relative)) {
        qWarning().noquote() << "[KDLocalURL] refusing a path outside Documents:" << filePath;
        return nullptr;
    }
    const QString stored = QUrl::fromLocalFile(QLatin1Char('/') + relative).toString(QUrl::FullyEncoded);
    return std::shared_ptr<KDLocalURL>(new KDLocalURL(documentsFileURL(relative), stored));
}

std::shared_ptr<KDLocalURL> KDLocalURL::initWithString(const QString& string)
{
    if (string.isNull())
        return nullptr;
    const QUrl parsed(string, QUrl::StrictMode);
    if (!parsed.isValid())
        return nullptr;
    // The scheme is compared as written; the URL parser folds it to lower case.
    const qsizetype colon = string.indexOf(QLatin1Char(':'));
    if (colon <= 0 || string.left(colon) != QLatin1String("file"))
        return nullptr;
    // Fully decoded, so an encoded "/" (%2F) separates components like a
    // plain one and cannot hide a ".." from the check.
    QString relative;
    if (!normalizedRelativePath(parsed.path(QUrl::FullyDecoded), &relative)) {
        qWarning().noquote() << "[KDLocalURL] refusing a stored address outside Documents:" << string;
        return nullptr;
    }
    return std::shared_ptr<KDLocalURL>(new KDLocalURL(documentsFileURL(relative), string));
}

void KDLocalURL::generateURLWithCompletion(URLCompletion completion)
{
    if (completion)
        completion(m_url, QString());
}
