#include "platform/foundation/FileSystemPaths.h"

#include <QStringDecoder>
#include <QUrl>

namespace foundation {

namespace {

// The bytes QUrl leaves as they are in a fully encoded path.
constexpr bool keptInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-': case '.': case '_': case '~':
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
    case ':': case '@': case '/': case '[': case ']':
        return true;
    default:
        return false;
    }
}

} // namespace

bool isValidUtf8(QByteArrayView bytes)
{
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    if (i == n)
        return true;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes.sliced(i));
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

QByteArray percentEncodedPath(QByteArrayView path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    QByteArray encoded;
    encoded.reserve(path.size() + path.size() / 4);
    for (char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInPath(c)) {
            encoded.append(ch);
        } else {
            const char escape[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
            encoded.append(escape, 3);
        }
    }
    return encoded;
}

QUrl urlWithFileSystemPath(QByteArrayView path)
{
    if (path.isEmpty())
        return QUrl();
    return QUrl::fromEncoded(QByteArray("file://") + percentEncodedPath(path), QUrl::StrictMode);
}

QByteArray fileSystemPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return QByteArray();
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace foundation
