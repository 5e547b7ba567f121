/*
 * Turns raw path bytes into percent-encoded text or a file URL and back without a lossy decoding
 * on the way. Both encoders share encodePath(), which looks each byte up in a table built from
 * keptInPath(); urlWithFileSystemPath() parses the encoded bytes, and fileSystemPath() undoes the
 * escapes.
 */
#include "platform/foundation/FileSystemPaths.h"

#include <QStringDecoder>
#include <QUrl>

#include <array>

namespace foundation {

namespace {

// The bytes QUrl leaves as they are in a fully encoded path.
constexpr bool keptInPath(unsigned char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    // '%', '?', '#' and space fall to the default: "a%b" has to become "a%25b", or its percent
    // sign would read as an escape.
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
    // decode() returns a lazy proxy; converting it to QString does the decoding that sets
    // hasError().
    const QString decoded = decoder.decode(bytes.sliced(i));
    Q_UNUSED(decoded);
    return !decoder.hasError();
}

namespace {

// Writes `prefix` and then the encoded path into a buffer of Char sized once.
template <class Text, class Char>
Text encodePath(QByteArrayView path, QLatin1StringView prefix)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr auto kKept = [] {
        std::array<bool, 256> kept{};
        for (int c = 0; c < 256; ++c)
            kept[size_t(c)] = keptInPath(static_cast<unsigned char>(c));
        return kept;
    }();
    qsizetype escapes = 0;
    for (char ch : path)
        escapes += kKept[static_cast<unsigned char>(ch)] ? 0 : 1;
    Text encoded(prefix.size() + path.size() + 2 * escapes, Qt::Uninitialized);
    Char* out = reinterpret_cast<Char*>(encoded.data());
    for (char ch : prefix)
        *out++ = Char(static_cast<unsigned char>(ch));
    for (char ch : path) {
        // Unsigned, as a byte from 0x80 up could otherwise be a negative index.
        const auto c = static_cast<unsigned char>(ch);
        if (kKept[c]) {
            *out++ = Char(c);
        } else {
            *out++ = Char('%');
            *out++ = Char(kHex[c >> 4]);
            *out++ = Char(kHex[c & 0xF]);
        }
    }
    return encoded;
}

} // namespace

QByteArray percentEncodedPath(QByteArrayView path)
{
    return encodePath<QByteArray, char>(path, QLatin1StringView());
}

QString percentEncodedPathText(QLatin1StringView prefix, QByteArrayView path)
{
    return encodePath<QString, char16_t>(path, prefix);
}

QUrl urlWithFileSystemPath(QByteArrayView path)
{
    if (path.isEmpty())
        return QUrl();
    // The path must start with '/', or its first part would be parsed as the host.
    return QUrl::fromEncoded(QByteArray("file://") + percentEncodedPath(path), QUrl::StrictMode);
}

QByteArray fileSystemPath(const QUrl& url)
{
    if (!url.isLocalFile())
        return QByteArray();
    // The encoded form is ASCII, so toLatin1() loses nothing, and "%E9" comes back as the byte
    // 0xE9.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

} // namespace foundation
