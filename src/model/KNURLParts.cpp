#include "model/KNURLParts.h"

#include <QUrl>

#include <algorithm>

namespace {

bool isAlpha(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isHex(QChar c) { return isDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }
bool isUnreserved(QChar c) { return isAlpha(c) || isDigit(c) || c == u'-' || c == u'.' || c == u'_' || c == u'~'; }

bool isDecimal(QStringView text)
{
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        if (!isDigit(c))
            return false;
    }
    return true;
}

// Which characters, by byte, are taken as they are: the unreserved ones and
// `chars`, `more`. Bytes beyond ASCII never are. `chars` is kept as given for
// the encoders below, which hand it to QUrl.
struct CharTable {
    const char* chars;
    bool in[256] = {};
    constexpr explicit CharTable(const char* given, const char* more = "") : chars(given)
    {
        for (char c = 'a'; c <= 'z'; ++c)
            in[int(c)] = in[int(c - 'a' + 'A')] = true;
        for (char c = '0'; c <= '9'; ++c)
            in[int(c)] = true;
        for (const char* c = "-._~"; *c; ++c)
            in[int(*c)] = true;
        for (const char* c = given; *c; ++c)
            in[int(*c)] = true;
        for (const char* c = more; *c; ++c)
            in[int(*c)] = true;
    }
};

// What a part allows unescaped: sub-delimiters and its own characters.
constexpr const char* kSubDelimiters = "!$&'()*+,;=";
constexpr CharTable kUserInfoChars(kSubDelimiters, ":@");
constexpr CharTable kHostChars(kSubDelimiters);
constexpr CharTable kPathChars(kSubDelimiters, ":@/");
constexpr CharTable kQueryChars(kSubDelimiters, ":@/?");

// Every character is allowed by `chars` or starts a complete percent escape.
bool validPart(QStringView part, const CharTable& chars)
{
    const qsizetype size = part.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = part[i].unicode();
        if (c < 128 && chars.in[c])
            continue;
        if (c != u'%' || i + 2 >= size || !isHex(part[i + 1]) || !isHex(part[i + 2]))
            return false;
        i += 2;
    }
    return true;
}

// Where the authority of `text` lies, given the length of its scheme.
struct AuthoritySpan {
    qsizetype begin = -1;
    qsizetype end = -1;
};

AuthoritySpan authoritySpan(const QString& text, qsizetype schemeLength)
{
    const qsizetype begin = schemeLength + 3;
    if (text.size() < begin || QStringView(text).mid(schemeLength, 3) != u"://")
        return {};
    qsizetype end = begin;
    while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
        ++end;
    return {begin, end};
}

qsizetype schemeLength(const QString& text)
{
    if (text.isEmpty() || !isAlpha(text[0]))
        return -1;
    for (qsizetype i = 1; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u':')
            return i;
        if (!isAlpha(c) && !isDigit(c) && c != u'+' && c != u'-' && c != u'.')
            return -1;
    }
    return -1;
}

} // namespace

std::optional<KNURLParts> KNURLParts::parse(const QString& text)
{
    const qsizetype schemeLen = schemeLength(text);
    if (schemeLen <= 0)
        return std::nullopt;

    KNURLParts parts;
    parts.scheme = text.left(schemeLen);

    qsizetype pos = schemeLen + 1;
    const AuthoritySpan span = authoritySpan(text, schemeLen);
    if (span.begin >= 0) {
        parts.hasAuthority = true;
        QString authority = text.mid(span.begin, span.end - span.begin);
        const qsizetype at = authority.lastIndexOf(u'@');
        if (at >= 0) {
            parts.userInfo = authority.left(at);
            authority = authority.mid(at + 1);
            // '@' has no place in user information; it is only tolerated
            // there so that the whole of it can be cut away.
            if (!validPart(parts.userInfo, kUserInfoChars))
                return std::nullopt;
        }
        QString hostPort = authority;
        if (hostPort.startsWith(u'[')) {
            const qsizetype close = hostPort.indexOf(u']');
            if (close < 0)
                return std::nullopt;
            parts.host = hostPort.left(close + 1);
            const QStringView literal = QStringView(parts.host).mid(1, close - 1);
            for (QChar c : literal) {
                if (!isHex(c) && c != u':' && c != u'.' && !isUnreserved(c))
                    return std::nullopt;
            }
            hostPort = hostPort.mid(close + 1);
            if (!hostPort.isEmpty() && !hostPort.startsWith(u':'))
                return std::nullopt;
        } else {
            const qsizetype colon = hostPort.indexOf(u':');
            parts.host = colon >= 0 ? hostPort.left(colon) : hostPort;
            hostPort = colon >= 0 ? hostPort.mid(colon) : QString();
            if (!validPart(parts.host, kHostChars))
                return std::nullopt;
        }
        if (hostPort.startsWith(u':')) {
            parts.port = hostPort.mid(1);
            if (parts.port.isNull())
                parts.port = QStringLiteral("");
            for (QChar c : parts.port) {
                if (!isDigit(c))
                    return std::nullopt;
            }
        }
        if (parts.host.isNull())
            parts.host = QStringLiteral("");
        pos = span.end;
    }

    qsizetype queryMark = text.indexOf(u'?', pos);
    const qsizetype hashMark = text.indexOf(u'#', pos);
    if (hashMark >= 0 && queryMark > hashMark)
        queryMark = -1;
    const qsizetype pathEnd = queryMark >= 0 ? queryMark : (hashMark >= 0 ? hashMark : text.size());
    parts.path = text.mid(pos, pathEnd - pos);
    if (parts.path.isNull())
        parts.path = QStringLiteral("");
    if (!validPart(parts.path, kPathChars))
        return std::nullopt;
    if (queryMark >= 0) {
        const qsizetype queryEnd = hashMark >= 0 ? hashMark : text.size();
        parts.query = text.mid(queryMark + 1, queryEnd - queryMark - 1);
        if (parts.query.isNull())
            parts.query = QStringLiteral("");
        if (!validPart(parts.query, kQueryChars))
            return std::nullopt;
    }
    if (hashMark >= 0) {
        parts.fragment = text.mid(hashMark + 1);
        if (parts.fragment.isNull())
            parts.fragment = QStringLiteral("");
        if (!validPart(parts.fragment, kQueryChars))
            return std::nullopt;
    }
    return parts;
}

std::optional<KNURLParts> KNURLParts::parse(const QString& text, QStringView scheme)
{
    if (text.isNull())
        return std::nullopt;
    auto parts = parse(text);
    if (!parts || parts->scheme != scheme || !parts->hasAuthority || parts->host.isEmpty())
        return std::nullopt;
    return parts;
}

bool KNURLParts::isPath(QStringView path)
{
    return validPart(path, kPathChars);
}

QString KNURLParts::withoutUserInfo(const QString& text)
{
    const qsizetype schemeLen = schemeLength(text);
    if (schemeLen <= 0)
        return text;
    const AuthoritySpan span = authoritySpan(text, schemeLen);
    if (span.begin < 0)
        return text;
    const qsizetype at = QStringView(text).mid(span.begin, span.end - span.begin).lastIndexOf(u'@');
    if (at < 0)
        return text;
    QString result = text;
    result.remove(span.begin, at + 1);
    return result;
}

namespace {

// What the encoders keep: a host keeps what it allows (':' is escaped there:
// in a name it would start a port); paths and queries escape ';' as well.
constexpr CharTable kPathKept("!$&'()*+,=:@/");
constexpr CharTable kQueryKept("!$&'()*+,=:@/?");

constexpr char kHex[] = "0123456789ABCDEF";

// Writes `units` (all below 256) to `out` with the escapes `keep` asks for;
// returns the end of what was written.
template <typename Unit>
QChar* writeEncoded(QChar* out, const Unit* units, qsizetype size, const CharTable& keep)
{
    for (qsizetype i = 0; i < size; ++i) {
        const auto c = static_cast<unsigned char>(units[i]);
        if (keep.in[c]) {
            *out++ = QLatin1Char(char(c));
        } else {
            out[0] = u'%';
            out[1] = QLatin1Char(kHex[c >> 4]);
            out[2] = QLatin1Char(kHex[c & 0xf]);
            out += 3;
        }
    }
    return out;
}

// How many of the bytes `keep` escapes.
qsizetype escapeCount(const QByteArray& bytes, const CharTable& keep)
{
    qsizetype escapes = 0;
    for (const char c : bytes)
        escapes += !keep.in[static_cast<unsigned char>(c)];
    return escapes;
}

// QUrl::toPercentEncoding(prefix + text, keep) as text, where `prefix` is
// empty or made of characters `keep` keeps ("/"). Listings build an address
// for every row, mostly from ASCII names that need few escapes or none: those
// are encoded by table, straight into a string sized once (a name needing
// neither escape nor prefix is returned as it is, without a copy), and only
// text beyond ASCII goes through UTF-8 first.
QString percentEncode(const QString& text, const CharTable& keep, QStringView prefix = {})
{
    const qsizetype size = text.size();
    if (size == 0 && prefix.isEmpty())
        return QString::fromLatin1(QUrl::toPercentEncoding(text, keep.chars));
    const char16_t* units = QStringView(text).utf16();
    qsizetype escapes = 0;
    qsizetype i = 0;
    for (; i < size && units[i] < 0x80; ++i)
        escapes += !keep.in[units[i]];
    if (i < size) {
        // UTF-8 bytes beyond ASCII are all escaped; an unpaired surrogate
        // becomes what toUtf8() makes of it, as with QUrl.
        const QByteArray utf8 = text.toUtf8();
        const qsizetype byteEscapes = escapeCount(utf8, keep);
        QString encoded(prefix.size() + utf8.size() + 2 * byteEscapes, Qt::Uninitialized);
        QChar* out = writeEncoded(encoded.data(), prefix.utf16(), prefix.size(), keep);
        writeEncoded(out, utf8.constData(), utf8.size(), keep);
        return encoded;
    }
    if (escapes == 0 && prefix.isEmpty())
        return text;
    QString encoded(prefix.size() + size + 2 * escapes, Qt::Uninitialized);
    QChar* out = writeEncoded(encoded.data(), prefix.utf16(), prefix.size(), keep);
    writeEncoded(out, units, size, keep);
    return encoded;
}

} // namespace

QString KNURLParts::encodeHost(const QString& host)
{
    return percentEncode(host, kHostChars);
}

QString KNURLParts::encodePath(const QString& path)
{
    return percentEncode(path, kPathKept);
}

QString KNURLParts::encodePathAfterSlash(const QString& path)
{
    return percentEncode(path, kPathKept, u"/");
}

QString KNURLParts::encodeQuery(const QString& query)
{
    return percentEncode(query, kQueryKept);
}

QString KNURLParts::toString() const
{
    // Sized once and written in place: listings make one string per row.
    qsizetype size = scheme.size() + 1 + path.size();
    if (hasAuthority)
        size += 2 + host.size() + (userInfo.isNull() ? 0 : userInfo.size() + 1) + (port.isNull() ? 0 : port.size() + 1);
    if (!query.isNull())
        size += 1 + query.size();
    if (!fragment.isNull())
        size += 1 + fragment.size();
    QString text(size, Qt::Uninitialized);
    QChar* out = text.data();
    auto put = [&out](const QString& part) { out = std::copy(part.cbegin(), part.cend(), out); };
    put(scheme);
    *out++ = u':';
    if (hasAuthority) {
        *out++ = u'/';
        *out++ = u'/';
        if (!userInfo.isNull()) {
            put(userInfo);
            *out++ = u'@';
        }
        put(host);
        if (!port.isNull()) {
            *out++ = u':';
            put(port);
        }
    }
    put(path);
    if (!query.isNull()) {
        *out++ = u'?';
        put(query);
    }
    if (!fragment.isNull()) {
        *out++ = u'#';
        put(fragment);
    }
    return text;
}

QString KNURLParts::decode(const QString& part)
{
    return QUrl::fromPercentEncoding(part.toUtf8());
}

namespace {

// The host field without the spaces and slashes around it, its path part put
// in front of `folder`.
KNURLParts::ServerField trimmedServerField(const QString& host, const QString& folder)
{
    qsizetype begin = 0;
    qsizetype end = host.size();
    auto trims = [](QChar c) { return c.isSpace() || c == u'/'; };
    while (begin < end && trims(host[begin]))
        ++begin;
    while (end > begin && trims(host[end - 1]))
        --end;

    KNURLParts::ServerField server;
    server.host = host.mid(begin, end - begin);
    server.folder = folder;
    const qsizetype slash = server.host.indexOf(u'/');
    if (slash >= 0) {
        const QString prefix = server.host.mid(slash);
        server.host = server.host.left(slash);
        if (folder.isEmpty())
            server.folder = prefix;
        else
            server.folder = prefix + (folder.startsWith(u'/') ? QString() : QStringLiteral("/")) + folder;
    }
    return server;
}

// Takes a decimal port after position `at` of the host; false when it is
// above 65535. Anything that is not a decimal number stays in the host.
bool takePort(KNURLParts::ServerField& server, qsizetype at)
{
    const QString portText = server.host.mid(at + 1);
    if (!isDecimal(portText))
        return true;
    bool ok = false;
    const uint value = portText.toUInt(&ok);
    if (!ok || value > 65535)
        return false;
    server.port = int(value);
    server.host = server.host.left(at);
    return true;
}

} // namespace

std::optional<KNURLParts::ServerField> KNURLParts::splitHostField(const QString& host, const QString& folder)
{
    ServerField server = trimmedServerField(host, folder);
    if (server.host.startsWith(u'[')) {
        const qsizetype close = server.host.indexOf(u']');
        if (close < 0)
            return std::nullopt;
        const QString rest = server.host.mid(close + 1);
        const QString literal = server.host.mid(1, close - 1);
        if (rest.startsWith(u':')) {
            server.host = QStringLiteral("[]") + rest;
            if (!takePort(server, 2))
                return std::nullopt;
        }
        server.host = literal + (server.port >= 0 ? QString() : rest);
        return server;
    }
    const qsizetype at = server.host.indexOf(u':');
    if (at >= 0 && at == server.host.lastIndexOf(u':') && !takePort(server, at))
        return std::nullopt;
    return server;
}

QString KNURLParts::serverAddress(const QString& scheme, const ServerField& server, const QString& path)
{
    return addressOnServer(serverUrl(scheme, server), path);
}

QUrl KNURLParts::serverUrl(const QString& scheme, const ServerField& server)
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(server.host);
    if (url.host().isEmpty())
        return {};
    if (server.port >= 0)
        url.setPort(server.port);
    return url;
}

QString KNURLParts::addressOnServer(QUrl server, const QString& path)
{
    if (server.isEmpty())
        return {};
    server.setPath(path, QUrl::DecodedMode);
    if (!server.isValid())
        return {};
    return server.toString(QUrl::FullyEncoded);
}
