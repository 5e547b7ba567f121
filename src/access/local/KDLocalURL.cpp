#include "access/local/KDLocalURL.h"

#include "model/KDUtils.h"
#include "platform/foundation/FileSystemPaths.h"

#include <QByteArrayList>
#include <QFile>


namespace {

// The relative path with empty and "." components dropped and ".." applied.
// False when ".." would climb above the Documents folder.
bool normalizedRelativePath(const QByteArray& path, QByteArray* normalized)
{
    // Paths made by the listing, and stored addresses once their leading
    // slash is off, are normal already: one pass over the bytes to see that
    // (no empty, "." or ".." component after the leading slashes).
    const char* const begin = path.constData();
    const char* const end = begin + path.size();
    const char* p = begin;
    while (p != end && *p == '/')
        ++p;
    const char* const rest = p;
    bool plain = true;
    for (const char* start = p;; ++p) {
        if (p != end && *p != '/')
            continue;
        const qsizetype length = p - start;
        // An empty component is one only past the first: "" (the root) is plain.
        if (length == 0 ? p != rest : start[0] == '.' && (length == 1 || (length == 2 && start[1] == '.'))) {
            plain = false;
            break;
        }
        if (p == end)
            break;
        start = p + 1;
    }
    if (plain) {
        *normalized = rest == begin ? path : QByteArray(rest, end - rest);
        return true;
    }

    QByteArrayList kept;
    for (const QByteArray& part : path.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        if (part == "..") {
            if (kept.isEmpty())
                return false;
            kept.removeLast();
            continue;
        }
        kept.append(part);
    }
    *normalized = kept.join('/');
    return true;
}

// The stored form of a relative path: a file URL of it below the root.
QString storedString(const QByteArray& relative)
{
    return foundation::percentEncodedPathText(QLatin1StringView("file:///"), relative);
}

} // namespace

KDLocalURL::KDLocalURL(const QByteArray& relativePath, const QString& string)
    : m_relativePath(relativePath)
    , m_string(string)
{
}

QUrl KDLocalURL::url() const
{
    QByteArray absolutePath = QFile::encodeName(KDUtils::documentsDirectory());
    if (!m_relativePath.isEmpty())
        absolutePath += '/' + m_relativePath;
    return foundation::urlWithFileSystemPath(absolutePath);
}

std::shared_ptr<KDLocalURL> KDLocalURL::initWithFilePath(const QString& filePath)
{
    return initWithFileSystemPath(QFile::encodeName(filePath));
}

std::shared_ptr<KDLocalURL> KDLocalURL::initWithFileSystemPath(const QByteArray& filePath)
{
    QByteArray relative;
    if (!normalizedRelativePath(filePath, &relative)) {
        qWarning().noquote() << "[KDLocalURL] refusing a path outside Documents:" << QFile::decodeName(filePath);
        return nullptr;
    }
    return std::shared_ptr<KDLocalURL>(new KDLocalURL(relative, storedString(relative)));
}

std::shared_ptr<KDLocalURL> KDLocalURL::initWithString(const QString& string)
{
    // The scheme is compared as written (the URL parser folds it to lower
    // case), before anything is parsed: most addresses tried here are others.
    if (!string.startsWith(QLatin1String("file:")))
        return nullptr;
    const QUrl parsed(string, QUrl::StrictMode);
    if (!parsed.isValid())
        return nullptr;
    // Fully decoded to bytes, so an encoded "/" (%2F) separates components
    // like a plain one and cannot hide a ".." from the check, and escapes of
    // bytes that are not UTF-8 give those bytes back.
    QByteArray relative;
    if (!normalizedRelativePath(QByteArray::fromPercentEncoding(parsed.path(QUrl::FullyEncoded).toLatin1()),
                                &relative)) {
        qWarning().noquote() << "[KDLocalURL] refusing a stored address outside Documents:" << string;
        return nullptr;
    }
    return std::shared_ptr<KDLocalURL>(new KDLocalURL(relative, string));
}

QString KDLocalURL::pathKey() const
{
    if (foundation::isValidUtf8(m_relativePath))
        return QString::fromUtf8(m_relativePath);
    return storedString(m_relativePath);
}

void KDLocalURL::generateURLWithCompletion(URLCompletion completion)
{
    if (completion)
        completion(url(), QString());
}
