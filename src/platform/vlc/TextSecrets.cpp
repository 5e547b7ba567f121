#include "platform/vlc/TextSecrets.h"

#include <QRegularExpression>

namespace vlc {
namespace {

// What ends a word: an address or a name never runs over these (quotes and
// brackets are how messages set addresses off).
bool endsWord(QChar c)
{
    return c.isSpace() || c == u'\'' || c == u'"' || c == u'`' || c == u'<' || c == u'>' || c == u'(' || c == u')';
}

bool isSchemeChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'-'
           || c == u'.';
}

bool allDigits(QStringView text)
{
    for (QChar c : text)
        if (!c.isDigit())
            return false;
    return true;
}

// After the "@" found at `at`, the last "@" of the same authority: a password
// may itself hold an "@".
qsizetype lastAtOfAuthority(const QString& text, qsizetype at, qsizetype end)
{
    for (qsizetype i = at + 1; i < end; ++i) {
        const QChar c = text.at(i);
        if (c == u'/' || c == u'?' || c == u'#' || endsWord(c))
            break;
        if (c == u'@')
            at = i;
    }
    return at;
}

// Whether a word's rest after an "@" reads as a host with a port, or a host
// and a path ("host:8080", "127.0.0.1:8080/x", "host/x"), as a file name
// with an "@" ("party@home.mkv") does not.
bool readsAsAuthority(QStringView rest)
{
    static const QRegularExpression authority(
        QStringLiteral(R"(^(?:\[[0-9A-Fa-f:.]+\]|[A-Za-z0-9.-]+)(?:(:[0-9]+)(?:[/?#]|$)|/))"));
    return authority.match(rest.toString()).hasMatch();
}

// Where the user information that starts at `from` ends (just past its "@"),
// or -1 when there is none. `end` ends the word. In an address with a scheme
// any user information counts (a token may stand as the user name) and a
// password may run on over spaces; in a word without a scheme, within the
// word, "user:password@" does, and "name@" before a host with a port or a path.
qsizetype userInfoEnd(const QString& text, qsizetype from, qsizetype end, bool withScheme)
{
    qsizetype headEnd = from;
    while (headEnd < end && text.at(headEnd) != u'/' && text.at(headEnd) != u'?' && text.at(headEnd) != u'#')
        ++headEnd;
    const qsizetype head = QStringView(text).mid(from, headEnd - from).lastIndexOf(u'@');
    const qsizetype at = head < 0 ? -1 : from + head;
    if (at >= 0) {
        const bool counts = withScheme || QStringView(text).mid(from, at - from).contains(u':')
                            || readsAsAuthority(QStringView(text).mid(at + 1, end - at - 1));
        return counts ? at + 1 : -1;
    }

    // No "@" before the first "/": a password holding a "/" (or a space)
    // still reads "user:pass...", which a host and port never do.
    if (headEnd == from || text.at(from) == u'[')
        return -1;
    const qsizetype colon = text.indexOf(u':', from);
    if (colon < 0 || colon >= headEnd || colon == from)
        return -1;
    const QStringView password = QStringView(text).mid(colon + 1, headEnd - colon - 1);
    if (password.isEmpty() || allDigits(password))
        return -1; // a port
    for (qsizetype i = headEnd; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'@')
            return lastAtOfAuthority(text, i, text.size()) + 1;
        const bool crossesWord = i >= end || endsWord(c);
        if (c == u'?' || c == u'#' || c == u'\n' || c == u'\r' || c == u'\'' || c == u'"' || c == u'`' || c == u'<'
            || c == u'>' || (crossesWord && !withScheme) || QStringView(text).mid(i, 3) == u"://")
            return -1;
    }
    return -1;
}

// userInfoEnd() for a location percent-encoded within one word: "%40" for
// the "@", "%3A" for the password's ":".
qsizetype encodedUserInfoEnd(const QString& text, qsizetype from, qsizetype end)
{
    const QStringView word = QStringView(text).mid(from, end - from);
    qsizetype headEnd = 0;
    while (headEnd < word.size() && word.at(headEnd) != u'/' && word.at(headEnd) != u'?' && word.at(headEnd) != u'#')
        ++headEnd;
    const QStringView head = word.first(headEnd);
    qsizetype at = head.lastIndexOf(u"%40", -1, Qt::CaseInsensitive);
    if (at < 0) {
        // A password holding a "/" reads "user%3Apass..." before it.
        if (!head.contains(u"%3A", Qt::CaseInsensitive))
            return -1;
        at = word.indexOf(u"%40", headEnd, Qt::CaseInsensitive);
        if (at < 0)
            return -1;
        // The last "%40" of the same authority.
        for (qsizetype next = word.indexOf(u"%40", at + 3, Qt::CaseInsensitive); next >= 0;
             next = word.indexOf(u"%40", next + 3, Qt::CaseInsensitive)) {
            if (word.mid(at + 3, next - at - 3).contains(u'/'))
                break;
            at = next;
        }
    }
    return from + at + 3;
}

// The first "?" or "#" in [from, end), or `end`.
qsizetype queryStart(const QString& text, qsizetype from, qsizetype end)
{
    while (from < end && text.at(from) != u'?' && text.at(from) != u'#')
        ++from;
    return from;
}

// A location after its user information: with `always`, its query and
// fragment go; otherwise only a query or fragment that holds a "name=".
// Path parameters "name=value" go in both.
QString withoutParameters(QStringView location, bool always)
{
    static const QRegularExpression query(QStringLiteral(R"([?#][A-Za-z0-9_.~%+\-\[\]]*=)"));
    static const QRegularExpression parameter(QStringLiteral(R"(;[^/;?#=]*=[^/;?#]*)"));
    QString cleaned = location.toString();
    const qsizetype cut = always ? queryStart(cleaned, 0, cleaned.size()) : cleaned.indexOf(query);
    if (cut < cleaned.size() && cut >= 0)
        cleaned.truncate(cut);
    cleaned.remove(parameter);
    return cleaned;
}

// The scheme's start when "://" at `separator` follows one that begins at or
// after `from`; -1 otherwise.
qsizetype schemeStart(const QString& text, qsizetype from, qsizetype separator)
{
    qsizetype start = separator;
    while (start > from && isSchemeChar(text.at(start - 1)))
        --start;
    while (start < separator && !text.at(start).isLetter())
        ++start;
    return start < separator ? start : -1;
}

// The first address with a scheme starting in [from, end): its scheme's start
// and the index past "://"; {-1, -1} when none.
std::pair<qsizetype, qsizetype> nextSchemeAddress(const QString& text, qsizetype from, qsizetype end)
{
    // "://" holds nothing that ends a word: it lies within [from, end).
    const QStringView word = QStringView(text).mid(from, end - from);
    for (qsizetype found = word.indexOf(u"://"); found >= 0; found = word.indexOf(u"://", found + 1)) {
        const qsizetype start = schemeStart(text, from, from + found);
        if (start >= 0)
            return {start, from + found + 3};
    }
    return {-1, -1};
}

qsizetype wordEnd(const QString& text, qsizetype from)
{
    while (from < text.size() && !endsWord(text.at(from)))
        ++from;
    return from;
}

QString withoutWordSecrets(const QString& word)
{
    const qsizetype user = userInfoEnd(word, 0, word.size(), false);
    return withoutParameters(QStringView(word).mid(std::max<qsizetype>(user, 0)), false);
}

QString withoutAddressSecrets(const QString& text)
{
    QString result;
    result.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (endsWord(text.at(i))) {
            result += text.at(i++);
            continue;
        }
        const qsizetype end = wordEnd(text, i);
        const auto [start, rest] = nextSchemeAddress(text, i, end);
        if (start < 0) {
            result += withoutWordSecrets(text.mid(i, end - i));
            i = end;
            continue;
        }
        result += withoutWordSecrets(text.mid(i, start - i));
        result += QStringView(text).mid(start, rest - start);
        // The address runs to the end of its word, or to the next address in it.
        qsizetype location = rest;
        qsizetype addressEnd = end;
        const qsizetype user = userInfoEnd(text, rest, end, true);
        if (user > 0) {
            location = user;
            addressEnd = std::max(end, wordEnd(text, user));
        }
        // An address in its query goes with the query.
        const qsizetype next = nextSchemeAddress(text, location, queryStart(text, location, addressEnd)).first;
        if (next >= 0)
            addressEnd = next;
        result += withoutParameters(QStringView(text).mid(location, addressEnd - location), true);
        i = addressEnd;
    }
    return result;
}

// An address the program was handed that did not parse is taken for a local
// path, and path cleaning collapses its "//": "/cwd/smb:/user:pass@host/x",
// which the engine writes percent-encoded too ("/cwd/smb%3A/user%3Apass%40host/x").
// At the start of a path segment, a scheme followed by ":/" (or "%3A/") and
// another segment is such a collapsed address: its user information goes as
// an address's does (a password may hold a space or a "/").
QString withoutCollapsedAddressSecrets(const QString& text)
{
    static const QRegularExpression collapsed(QStringLiteral(R"((?<=/)[A-Za-z][A-Za-z0-9+.\-]+(:|%3[Aa])/(?=[^/]))"));
    QString result;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = collapsed.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if (match.capturedStart() < from)
            continue; // within user information already taken out
        const qsizetype location = match.capturedEnd();
        const qsizetype user = match.captured(1) == u":"
                                   ? userInfoEnd(text, location, wordEnd(text, location), true)
                                   : encodedUserInfoEnd(text, location, wordEnd(text, location));
        if (user < 0)
            continue;
        result += QStringView(text).mid(from, location - from);
        from = user;
    }
    result += QStringView(text).mid(from);
    return result;
}

// Header lines of the requests and answers the engine writes out.
QString withoutHeaderSecrets(const QString& text)
{
    static const QRegularExpression credentials(
        QStringLiteral(R"(^([ \t]*(?:Proxy-)?Authorization:)(?:[ \t]*(Basic|Bearer|Digest|NTLM|Negotiate)\b)?[^\r\n]*)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::MultilineOption);
    static const QRegularExpression cookies(QStringLiteral(R"(^([ \t]*(?:Set-)?Cookie2?:)[^\r\n]*)"),
                                            QRegularExpression::CaseInsensitiveOption
                                                | QRegularExpression::MultilineOption);
    QString cleaned;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = credentials.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        cleaned += QStringView(text).mid(from, match.capturedStart() - from);
        cleaned += match.captured(1);
        if (match.capturedLength(2) > 0)
            cleaned += u' ' + match.captured(2);
        from = match.capturedEnd();
    }
    cleaned += QStringView(text).mid(from);
    return cleaned.replace(cookies, QStringLiteral("\\1"));
}

// user='...', password="...", token=...: the value goes, its quotes stay.
QString withoutNamedSecrets(const QString& text)
{
    static const QRegularExpression named(
        QStringLiteral(R"(\b([\w-]*(?:user(?:name)?|passw(?:or)?d|pwd|pass|token|secret)=)('[^']*'|"[^"]*"|[^\s'"&;,)]*))"),
        QRegularExpression::CaseInsensitiveOption);
    QString result;
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = named.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        result += QStringView(text).mid(from, match.capturedStart(2) - from);
        const QString value = match.captured(2);
        if (value.startsWith(u'\'') || value.startsWith(u'"'))
            result += QString(2, value.at(0));
        from = match.capturedEnd(2);
    }
    result += QStringView(text).mid(from);
    return result;
}

} // namespace

QString withoutSecrets(const QString& text)
{
    return withoutAddressSecrets(withoutCollapsedAddressSecrets(withoutNamedSecrets(withoutHeaderSecrets(text))));
}

} // namespace vlc
