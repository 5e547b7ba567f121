/*
 * Turns the text of Dropbox answers into entries, pages, accounts and single strings. A page can
 * be read in two ways: read() parses the whole text at once, while readHead() only scans it for
 * the cursor and has_more and keeps the text, which parse() later puts through read(). Either way
 * the entries end up in one stored array, and entries() converts a range of it on request. Until
 * parse() has run, a page from readHead() has size 0. Malformed or incomplete text shows in the
 * return value: nothing, false or an empty string.
 */
#include "platform/cloud/DropboxWire.h"

#include <QCborMap>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <utility>

namespace cloud {

std::optional<DropboxPage> parseDropboxPage(const QByteArray& json)
{
    const auto reader = DropboxPageReader::read(json);
    if (!reader)
        return std::nullopt;
    return DropboxPage{reader->entries(), reader->cursor(), reader->hasMore()};
}

std::optional<DropboxPageReader> DropboxPageReader::read(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    const QJsonObject object = document.object();
    const QJsonValue entries = object.value(QLatin1StringView("entries"));
    const QJsonValue cursor = object.value(QLatin1StringView("cursor"));
    // The has_more member may be missing and then counts as false. An error answer is an object
    // too, but is refused here for its missing members.
    if (!document.isObject() || !entries.isArray() || !cursor.isString())
        return std::nullopt;
    DropboxPageReader reader;
    // The elements are not checked one by one: one that is not an object gives an empty map in
    // entries() and so comes out as Kind::Other.
    reader.m_entries = QCborArray::fromJsonArray(entries.toArray());
    reader.m_cursor = cursor.toString();
    reader.m_hasMore = object.value(QLatin1StringView("has_more")).toBool();
    return reader;
}

namespace {

// Steps over JSON text without making its values.
class JsonScan {
public:
    explicit JsonScan(QByteArrayView text) : m_at(text.begin()), m_end(text.end()) {}

    // Gives the next character after white space without taking it, or '\0' at the end of the
    // text, which matches none of the characters asked for here.
    char peek()
    {
        space();
        return m_at < m_end ? *m_at : '\0';
    }
    bool take(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }
    // Matches a prefix only, so "truex" is taken as far as "true". The caller notices, because
    // neither a comma nor a closing brace follows.
    bool takeWord(QByteArrayView word)
    {
        space();
        if (QByteArrayView(m_at, m_end - m_at).startsWith(word)) {
            m_at += word.size();
            return true;
        }
        return false;
    }
    // A string of printable ASCII without escapes, which any JSON reader
    // takes as it stands; nothing for another one.
    std::optional<QByteArrayView> plainString()
    {
        if (!take('"'))
            return std::nullopt;
        const char* const begin = m_at;
        for (; m_at < m_end && *m_at != '"'; ++m_at) {
            const uchar c = uchar(*m_at);
            if (c == '\\' || c < 0x20 || c >= 0x80)
                return std::nullopt;
        }
        if (m_at == m_end)
            return std::nullopt;
        return QByteArrayView(begin, m_at++ - begin);
    }
    // Steps over one value, nested ones and all; false when the text ends first.
    bool skipValue()
    {
        // A number or a bare word runs up to the next delimiter and must have at least one
        // character, so {"a":} is refused. Its spelling is not checked here; that is left to the
        // full parse.
        const char first = peek();
        if (first != '{' && first != '[' && first != '"') {
            const char* const begin = m_at;
            while (m_at < m_end && !std::strchr(",:{}[]\" \t\r\n", *m_at) && *m_at != '\0')
                ++m_at;
            return m_at > begin;
        }
        // One depth counts braces and brackets alike. For [{"a":"]"}] it goes 1, 2, then past both
        // strings, whose bracket must not count, then 1 and 0, where the value ends. A plain
        // string leaves the depth at 0 and so ends at once. Mismatched pairs such as [} pass here
        // and fail in parse().
        int depth = 0;
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"') {
                if (!skipStringRest())
                    return false;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                --depth;
            }
            if (depth == 0)
                return true;
        }
        return false;
    }

private:
    void space()
    {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r'))
            ++m_at;
    }
    // Starts just after the opening quote and stops after the closing one.
    bool skipStringRest()
    {
        while (m_at < m_end) {
            const char c = *m_at++;
            if (c == '"')
                return true;
            if (c == '\\' && m_at++ == m_end)
                return false;
        }
        return false;
    }

    const char* m_at;
    const char* const m_end;
};

} // namespace

std::optional<DropboxPageReader> DropboxPageReader::readHead(const QByteArray& json)
{
    JsonScan scan(json);
    std::optional<QByteArrayView> cursor;
    std::optional<bool> hasMore;
    bool entries = false;
    if (!scan.take('{'))
        return std::nullopt;
    if (!scan.take('}')) {
        // Members may come in any order and unknown ones are stepped over. A comma must be
        // followed by another key, so a trailing comma makes the scan give up.
        do {
            const std::optional<QByteArrayView> key = scan.plainString();
            if (!key || !scan.take(':'))
                return std::nullopt;
            if (*key == "cursor") {
                // A second cursor gives up, since the parsed document might settle on the other
                // one.
                if (cursor || !(cursor = scan.plainString()))
                    return std::nullopt;
            } else if (*key == "has_more") {
                // Only the literal true is true, as for the parsed document.
                const bool isTrue = !hasMore && scan.takeWord("true");
                if (hasMore || (!isTrue && !scan.skipValue()))
                    return std::nullopt;
                hasMore = isTrue;
            } else if (*key == "entries") {
                if (entries || scan.peek() != '[' || !scan.skipValue())
                    return std::nullopt;
                entries = true;
            } else if (!scan.skipValue()) {
                return std::nullopt;
            }
        } while (scan.take(','));
        if (!scan.take('}'))
            return std::nullopt;
    }
    if (!cursor || !entries)
        return std::nullopt;
    // The cursor is copied out of the text, so it stays valid after parse() lets the text go. As
    // plainString() admits ASCII only, reading it as Latin-1 changes nothing.
    DropboxPageReader reader;
    reader.m_unparsed = json;
    reader.m_cursor = QString::fromLatin1(*cursor);
    reader.m_hasMore = hasMore.value_or(false);
    return reader;
}

bool DropboxPageReader::parse()
{
    // A null text marks a page from read(), whose entries are in place already.
    if (m_unparsed.isNull())
        return true;
    const std::optional<DropboxPageReader> whole = read(std::exchange(m_unparsed, QByteArray()));
    // The caller may already have asked for the next page with the scanned cursor, so a full parse
    // that disagrees with the scan makes the page invalid instead of quietly replacing the values.
    if (!whole || whole->m_cursor != m_cursor || whole->m_hasMore != m_hasMore)
        return false;
    m_entries = whole->m_entries;
    return true;
}

QList<DropboxEntry> DropboxPageReader::entries(qsizetype from, qsizetype count) const
{
    // The entries are read as the CBOR form of the same document (which
    // shares the parsed data): a member of its maps is found by a short scan
    // of a few keys with no text made, where a JSON object's keyed lookup
    // costs several hundred instructions, five times for each of a page's
    // thousands of entries.
    QList<DropboxEntry> entries;
    // Both bounds are clamped, and the count against what is left after `from`, so the sum cannot
    // overflow. With 10 entries, from 8 and count 5 give end 10; a negative count gives an empty
    // list.
    from = qBound(qsizetype(0), from, m_entries.size());
    const qsizetype end = from + qBound(qsizetype(0), count, m_entries.size() - from);
    entries.reserve(end - from);
    for (qsizetype i = from; i < end; ++i) {
        const QCborMap item = m_entries.at(i).toMap();
        DropboxEntry entry;
        const QString tag = item.value(QLatin1StringView(".tag")).toString();
        entry.kind = tag == u"folder" ? DropboxEntry::Kind::Folder
                     : tag == u"file" ? DropboxEntry::Kind::File
                                      : DropboxEntry::Kind::Other;
        entry.name = item.value(QLatin1StringView("name")).toString();
        entry.pathLower = item.value(QLatin1StringView("path_lower")).toString();
        entry.pathDisplay = item.value(QLatin1StringView("path_display")).toString();
        entry.size = qint64(item.value(QLatin1StringView("size")).toDouble());
        // An entry without its name or path cannot be shown or opened.
        if (entry.kind != DropboxEntry::Kind::Other && (entry.name.isEmpty() || entry.pathLower.isEmpty()))
            entry.kind = DropboxEntry::Kind::Other;
        // Entries of Kind::Other are kept, so the result has one entry for each element and ranges
        // read separately line up with size().
        entries.append(std::move(entry));
    }
    return entries;
}

std::optional<DropboxAccount> parseDropboxAccount(const QByteArray& json)
{
    // Text that is not JSON gives an empty object, so it fails the account id check below; a
    // missing name or email only leaves its field empty.
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    DropboxAccount account;
    account.accountId = object.value(QStringLiteral("account_id")).toString();
    if (account.accountId.isEmpty())
        return std::nullopt;
    account.displayName = object.value(QStringLiteral("name")).toObject().value(QStringLiteral("display_name")).toString();
    account.email = object.value(QStringLiteral("email")).toString();
    return account;
}

QString parseDropboxTemporaryLink(const QByteArray& json)
{
    const QJsonValue link = QJsonDocument::fromJson(json).object().value(QStringLiteral("link"));
    return link.isString() ? link.toString() : QString();
}

QString parseDropboxErrorSummary(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object().value(QStringLiteral("error_summary")).toString();
}

} // namespace cloud
