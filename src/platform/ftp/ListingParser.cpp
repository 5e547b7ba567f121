/*
 * Turns one line of a directory listing into a ListingEntry. parseListingLine() cuts off the first
 * complete line, tries parseUnix() and then parseDos(), and reports how many bytes to skip whether
 * or not either matched. Both split the line into tokens, which are offsets into it, and test
 * their shape. Offsets are needed because a name may hold spaces: it is taken from the line
 * itself, from where the date ends (Unix) or where the fourth token starts (DOS).
 */
#include "platform/ftp/ListingParser.h"

#include <array>
#include <cstring>
#include <limits>

namespace ftp {
namespace {

struct Token {
    qsizetype begin = 0;
    qsizetype end = 0;
};

bool isSpace(char c)
{
    return c == ' ' || c == '\t';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(QByteArrayView text)
{
    // Empty text is not a number, so a clock such as "19:40:" with nothing after its second colon
    // is refused.
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

// At most `max` tokens separated by spaces or tabs.
template <size_t N>
size_t tokenize(QByteArrayView line, std::array<Token, N>& tokens)
{
    size_t count = 0;
    qsizetype i = 0;
    // Stops once the array is full, so the rest of a line with a long name is not split.
    while (count < N) {
        while (i < line.size() && isSpace(line[i]))
            ++i;
        if (i >= line.size())
            break;
        const qsizetype begin = i;
        while (i < line.size() && !isSpace(line[i]))
            ++i;
        tokens[count++] = Token{begin, i};
    }
    return count;
}

QByteArrayView text(QByteArrayView line, const Token& token)
{
    return line.sliced(token.begin, token.end - token.begin);
}

bool isMonth(QByteArrayView word)
{
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
    if (word.size() != 3)
        return false;
    char lower[3];
    for (int i = 0; i < 3; ++i)
        lower[i] = char(word[i] | 0x20);
    for (const char* month : kMonths)
        if (std::memcmp(lower, month, 3) == 0)
            return true;
    return false;
}

// "9:05", "19:40", "19:40:12"
bool isClock(QByteArrayView word)
{
    const qsizetype colon = word.indexOf(':');
    if (colon < 1 || colon > 2)
        return false;
    // The length test comes before first(2), which needs two characters to be there. For "9:05"
    // the colon is at 1 and the size, 4, is colon + 3, so no seconds are expected.
    return allDigits(word.first(colon)) && word.size() - colon - 1 >= 2
           && allDigits(word.sliced(colon + 1).first(2))
           && (word.size() == colon + 3 || (word[colon + 3] == ':' && allDigits(word.sliced(colon + 4))));
}

bool isYear(QByteArrayView word)
{
    return word.size() == 4 && allDigits(word);
}

// "2020-01-31"
bool isIsoDate(QByteArrayView word)
{
    return word.size() == 10 && allDigits(word.first(4)) && word[4] == '-' && allDigits(word.sliced(5, 2))
           && word[7] == '-' && allDigits(word.sliced(8, 2));
}

bool isUnixMode(QByteArrayView word)
{
    // Only the first ten characters are checked, so a mode with a mark after it, as in
    // "-rw-r--r--+", passes.
    if (word.size() < 10 || !QByteArrayView("-dlbcpsD").contains(word[0]))
        return false;
    for (int i = 1; i < 10; ++i)
        if (!QByteArrayView("rwxsStTl-").contains(word[i]))
            return false;
    return true;
}

qint64 toSize(QByteArrayView digits)
{
    qint64 value = 0;
    for (char c : digits) {
        // Tested before the multiplication, so that value * 10 + 9 still fits in a qint64; a
        // larger number gives size 0 and the entry is kept.
        if (value > (std::numeric_limits<qint64>::max() - 9) / 10)
            return 0; // not a size a file can have
        value = value * 10 + (c - '0');
    }
    return value;
}

// The name starts one space after the date's last token (more spaces belong
// to the name); tabs are skipped.
QByteArray nameAfter(QByteArrayView line, qsizetype end)
{
    qsizetype begin = end;
    if (begin < line.size() && line[begin] == ' ')
        ++begin;
    else
        while (begin < line.size() && isSpace(line[begin]))
            ++begin;
    return line.sliced(begin).toByteArray();
}

std::optional<ListingEntry> parseUnix(QByteArrayView line)
{
    std::array<Token, 12> tokens;
    const size_t count = tokenize(line, tokens);
    if (count < 5 || !isUnixMode(text(line, tokens[0])))
        return std::nullopt;
    // Find "<size> <month> <day> <time|year>" or "<size> <yyyy-mm-dd> <time>"
    // after the link count: owners and groups may be numbers or absent.
    for (size_t i = 2; i + 1 < count; ++i) {
        // The token before the date must be the size. In "drwxr-xr-x 2 1000 1000 4096 Jan 5 2020
        // my dir" the numbers at 1 to 3 are passed over because no date follows them; i = 5
        // matches and the name is "my dir". The first match wins, so a date inside the name is not
        // reached.
        if (!allDigits(text(line, tokens[i - 1])))
            continue;
        qsizetype dateEnd = -1;
        if (i + 2 < count && isMonth(text(line, tokens[i])) && allDigits(text(line, tokens[i + 1]))
            && text(line, tokens[i + 1]).size() <= 2
            && (isClock(text(line, tokens[i + 2])) || isYear(text(line, tokens[i + 2])))) {
            dateEnd = tokens[i + 2].end;
        } else if (isIsoDate(text(line, tokens[i])) && isClock(text(line, tokens[i + 1]))) {
            dateEnd = tokens[i + 1].end;
        }
        if (dateEnd < 0)
            continue;
        ListingEntry entry;
        entry.size = toSize(text(line, tokens[i - 1]));
        entry.name = nameAfter(line, dateEnd);
        switch (line[tokens[0].begin]) {
        case 'd':
        case 'D':
            entry.type = ListingEntryFolder;
            break;
        case 'l': {
            entry.type = ListingEntryLink;
            const qsizetype arrow = entry.name.indexOf(" -> ");
            if (arrow >= 0) {
                entry.linkTarget = entry.name.mid(arrow + 4);
                entry.name.truncate(arrow);
            }
            break;
        }
        default:
            entry.type = ListingEntryFile;
            break;
        }
        if (entry.name.isEmpty())
            return std::nullopt;
        return entry;
    }
    return std::nullopt;
}

// "01-15-20  03:04PM       <DIR>          Folder"
// "01-15-2020  15:04             1234 file name.txt"
std::optional<ListingEntry> parseDos(QByteArrayView line)
{
    std::array<Token, 4> tokens;
    if (tokenize(line, tokens) < 4)
        return std::nullopt;
    const QByteArrayView date = text(line, tokens[0]);
    // The size test goes first so that the fixed positions after it lie inside the token.
    if ((date.size() != 8 && date.size() != 10) || !allDigits(date.first(2)) || (date[2] != '-' && date[2] != '/')
        || !allDigits(date.sliced(3, 2)) || date[5] != date[2] || !allDigits(date.sliced(6)))
        return std::nullopt;
    QByteArrayView clock = text(line, tokens[1]);
    // The half of the day can be dropped because the time is only checked for its form, not
    // stored.
    if (clock.endsWith("AM") || clock.endsWith("PM") || clock.endsWith("am") || clock.endsWith("pm"))
        clock.chop(2);
    if (!isClock(clock))
        return std::nullopt;
    const QByteArrayView kind = text(line, tokens[2]);
    ListingEntry entry;
    if (kind == "<DIR>") {
        entry.type = ListingEntryFolder;
    } else if (allDigits(kind)) {
        entry.size = toSize(kind);
    } else {
        return std::nullopt;
    }
    entry.name = line.sliced(tokens[3].begin).toByteArray();
    return entry;
}

} // namespace

qsizetype parseListingLine(QByteArrayView data, std::optional<ListingEntry>* entry)
{
    // Cleared before any return, so a caller reusing the variable does not see the previous line's
    // entry.
    if (entry)
        entry->reset();
    const qsizetype newline = data.indexOf('\n');
    if (newline < 0)
        return 0;
    QByteArrayView line = data.first(newline);
    if (line.contains('\0'))
        return -1;
    // A CR left here would become part of the name.
    while (!line.isEmpty() && line.back() == '\r')
        line.chop(1);

    std::optional<ListingEntry> parsed = parseUnix(line);
    if (!parsed)
        parsed = parseDos(line);
    if (parsed && entry)
        *entry = std::move(parsed);
    // For "total 12\r\n" this is 10, with no entry set.
    return newline + 1;
}

} // namespace ftp
