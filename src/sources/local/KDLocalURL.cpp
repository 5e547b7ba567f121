#include "sources/local/KDLocalURL.h"

#include "model/KDUtils.h"
#include "platform/foundation/FileSystemPaths.h"

#include <QByteArrayList>
#include <QFile>

#include <algorithm>
#include <iterator>

namespace {

// The relative path with empty and "." components dropped and ".." applied.
// False when ".." would climb above the Documents folder.
bool normalizedRelativePath(const QByteArray& path, QByteArray* normalized)
{
    // Paths made by the listing, and stored addresses once their leading
    // slash is off, are normal already: one pass to see that.
    qsizetype first = 0;
    while (first < path.size() && path.at(first) == '/')
        ++first;
    const QByteArrayView rest = QByteArrayView(path).sliced(first);
    bool plain = !rest.endsWith('/') && !rest.contains("//");
    if (plain) {
        for (qsizetype start = 0; start <= rest.size();) {
            qsizetype end = rest.indexOf('/', start);
            if (end < 0)
                end = rest.size();
            const QByteArrayView part = rest.sliced(start, end - start);
            if (part == "." || part == "..") {
                plain = false;
                break;
            }
            start = end + 1;
        }
    }
    if (plain) {
        *normalized = first ? rest.toByteArray() : path;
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
    // The encoded path is ASCII: it is widened in place behind the scheme.
    static constexpr char16_t kPrefix[] = u"file:///";
    constexpr qsizetype prefixSize = std::size(kPrefix) - 1;
    const QByteArray encoded = foundation::percentEncodedPath(relative);
    QString string(prefixSize + encoded.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(string.data());
    out = std::copy(kPrefix, kPrefix + prefixSize, out);
    for (const char c : encoded)
        *out++ = char16_t(static_cast<unsigned char>(c));
    return string;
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
