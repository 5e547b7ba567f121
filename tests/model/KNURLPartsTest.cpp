/*
 * Checks how address strings are split into parts, and how parts are encoded, decoded and joined
 * again. Parsing leaves the parts as they were written, with case and percent escapes untouched;
 * decode() is a separate step. The tables use a null C string for a part that is absent and "" for
 * one that is present but empty, and text() carries this difference over to QString. The round
 * trips then tie the encoders, parse(), decode() and toString() together, so a change to one of
 * them can fail tests of the others.
 */
#include "model/KNURLParts.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace {

// One input with its expected parts. In rows with valid set to false the other fields are not read
// and stay null.
struct PartsCase {
    const char* text;
    bool valid;
    const char* scheme;
    const char* userInfo; // null: no '@'
    const char* host;
    const char* port;     // null: none
    const char* path;
    const char* query;    // null: none
};

QString text(const char* s)
{
    // fromUtf8("") gives an empty string that is not null, so a null pointer and "" stay distinct
    // for the isNull() checks.
    return s ? QString::fromUtf8(s) : QString();
}

TEST(KNURLPartsTest, SplitsWithoutNormalising)
{
    // The last '@' before the path ends the user info, so "a:b@c@host" gives "a:b@c" and "host".
    // An IPv6 host keeps its brackets, and the port is the text after them. Rejected are a missing
    // scheme or one starting with a digit, a port with a letter, incomplete or non-hex escapes, an
    // unclosed bracket, and a raw space, '^' or non-ASCII character.
    const std::vector<PartsCase> cases = {
        {"dropbox://123/My%20Music/a.mp3", true, "dropbox", nullptr, "123", nullptr, "/My%20Music/a.mp3", nullptr},
        {"SMB://u:p@NAS:445/S?q#f", true, "SMB", "u:p", "NAS", "445", "/S", "q"},
        {"smb://a:b@c@host/x", true, "smb", "a:b@c", "host", nullptr, "/x", nullptr},
        {"onedrive://A/I?b!x", true, "onedrive", nullptr, "A", nullptr, "/I", "b!x"},
        {"smb://[fe80::1]:139/x", true, "smb", nullptr, "[fe80::1]", "139", "/x", nullptr},
        {"smb:///x", true, "smb", nullptr, "", nullptr, "/x", nullptr},
        {"iTunes:123", true, "iTunes", nullptr, nullptr, nullptr, "123", nullptr},
        {"a/b", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"1smb://host/", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"smb://host:4a5/x", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"smb://host/a b", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"smb://host/a%2", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"smb://host/a%zz", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"smb://ho^st/", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"smb://[fe80::1/x", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"smb://host/\xc3\xa9", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {"", false, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const PartsCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parts = KNURLParts::parse(text(c.text));
        ASSERT_EQ(parts.has_value(), c.valid);
        if (!parts)
            continue;
        EXPECT_EQ(parts->scheme, text(c.scheme));
        // QString's == treats null and empty as equal, so the comparison on the next line alone
        // would not notice a lost difference between no '@' and an empty user info.
        EXPECT_EQ(parts->userInfo.isNull(), c.userInfo == nullptr);
        EXPECT_EQ(parts->userInfo, text(c.userInfo));
        EXPECT_EQ(parts->hasAuthority, c.host != nullptr);
        EXPECT_EQ(parts->host, text(c.host));
        EXPECT_EQ(parts->port, text(c.port));
        EXPECT_EQ(parts->path, text(c.path));
        EXPECT_EQ(parts->query.isNull(), c.query == nullptr);
        EXPECT_EQ(parts->query, text(c.query));
    }
}

// A path on its own is taken exactly when parse() would read it whole.
TEST(KNURLPartsTest, APathIsTakenWhenParseReadsItWhole)
{
    for (const char* path : {"/", "", "/a%20b/c:@!$&'()*+,;=-._~", "/%E9/x", "/a b", "/a%2", "/a%zz", "/\xc3\xa9",
                             "/a?b", "/a#b", "/[x]", "/a^b", "/a\\b"}) {
        const auto parts = KNURLParts::parse(QStringLiteral("x://h") + text(path));
        const bool whole = parts && parts->path == text(path) && parts->query.isNull() && parts->fragment.isNull();
        EXPECT_EQ(KNURLParts::isPath(text(path)), whole) << path;
    }
    // The loop compares two functions with each other and would pass if both were wrong in the
    // same way. These two lines pin down fixed answers.
    EXPECT_TRUE(KNURLParts::isPath(u"/a%20b"));
    EXPECT_FALSE(KNURLParts::isPath(u"/[x]"));
}

TEST(KNURLPartsTest, SchemeAndHostAreRequiredExactly)
{
    EXPECT_TRUE(KNURLParts::parse(QStringLiteral("smb://h/"), u"smb"));
    // The required scheme is compared with its case, so "Smb" does not pass for "smb".
    EXPECT_FALSE(KNURLParts::parse(QStringLiteral("Smb://h/"), u"smb"));
    EXPECT_FALSE(KNURLParts::parse(QStringLiteral("smb:///x"), u"smb"));
    EXPECT_FALSE(KNURLParts::parse(QStringLiteral("smb:h/x"), u"smb"));
    EXPECT_FALSE(KNURLParts::parse(QString(), u"smb"));
}

TEST(KNURLPartsTest, UserInfoIsCutAway)
{
    // Only the part between "//" and the path is searched. "u:p@ss@host" is cut after its last
    // '@', while an '@' in a path or query stays, and "mailto:a@b" has no such part and comes back
    // unchanged.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"smb://u:p@nas:445/S/a@b.mkv", "smb://nas:445/S/a@b.mkv"},
        {"ftp://u:p@ss@host/?x@y", "ftp://host/?x@y"},
        {"ftp://host/a@b", "ftp://host/a@b"},
        {"mailto:a@b", "mailto:a@b"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(KNURLParts::withoutUserInfo(text(input)), text(expected)) << input;
}

TEST(KNURLPartsTest, EncodedPartsReadBackDecoded)
{
    // Holds the characters that separate the parts of an address, a lone '%' and a non-ASCII
    // letter. One left unescaped where it has a meaning would end its part early or make the
    // address invalid.
    const QString odd = QStringLiteral("a b:c/d?e#f%\u00e9");
    const QString host = KNURLParts::encodeHost(odd);
    // The slash is put in front because the path has to start with one to follow the host.
    // encodePath() leaves slashes as they are, including the one inside the text.
    const QString path = KNURLParts::encodePath(u'/' + odd);
    const QString query = KNURLParts::encodeQuery(odd);
    // The '?' is added unescaped as the separator. It is the first one in the string, because the
    // host and path encoders turn their own into "%3F".
    const auto parts = KNURLParts::parse(QStringLiteral("x://") + host + path + u'?' + query);
    ASSERT_TRUE(parts.has_value());
    EXPECT_EQ(KNURLParts::decode(parts->host), odd);
    EXPECT_EQ(KNURLParts::decode(parts->path), u'/' + odd);
    EXPECT_EQ(KNURLParts::decode(parts->query), odd);
}

// The encoders escape exactly what QUrl::toPercentEncoding does with the same
// kept characters, whether the text is plain ASCII (encoded in one pass or
// returned as it is), ASCII with escapes, or beyond ASCII.
TEST(KNURLPartsTest, EncodersMatchQUrlPercentEncoding)
{
    // The null and the empty string are separate entries because the last check in the loop
    // compares whether the result is null.
    const std::vector<QString> inputs = {
        QString(),
        QStringLiteral(""),
        QStringLiteral("item-123.mp4"),
        QStringLiteral("/clip 00001.mp4"),
        QStringLiteral("dbid:AAB-xyz_~"),
        QStringLiteral("a b:c/d?e#f%g@h[i]j;k=l&m+n,o!p$q'r(s)t*u\"v<w>x{y}z|^`\\"),
        QStringLiteral("\x01\x1f\x7f"),
        QStringLiteral("caf\u00e9/\u65e5\u672c 1"),
        QString(QChar(0xd83d)) + QStringLiteral("x"), // a lone surrogate
    };
    for (const QString& input : inputs) {
        SCOPED_TRACE(input.toStdString());
        // The second argument lists what stays unescaped besides letters, digits and "-._~". The
        // host keeps ';' but escapes ':', '@' and '/'; the path does the reverse, and the query
        // also keeps '?'.
        EXPECT_EQ(KNURLParts::encodeHost(input), QString::fromLatin1(QUrl::toPercentEncoding(input, "!$&'()*+,;=")));
        EXPECT_EQ(KNURLParts::encodePath(input), QString::fromLatin1(QUrl::toPercentEncoding(input, "!$&'()*+,=:@/")));
        EXPECT_EQ(KNURLParts::encodeQuery(input),
                  QString::fromLatin1(QUrl::toPercentEncoding(input, "!$&'()*+,=:@/?")));
        EXPECT_EQ(KNURLParts::encodePath(input).isNull(),
                  QString::fromLatin1(QUrl::toPercentEncoding(input, "!$&'()*+,=:@/")).isNull());
    }
}

// The exact text each encoder gives, byte for byte: the addresses built from
// these parts are stored (favourites, played times, video identities), so a
// change in any escape would lose what was stored under the old address.
TEST(KNURLPartsTest, EncodersGiveTheseExactStrings)
{
    struct Case {
        QString input;
        const char* host;
        const char* path;
        const char* query;
    };
    const QString reserved = QStringLiteral("a:b@c/d?e#f[g]h;i=j&k+l,m!n$o'p(q)r*s~t-u.v_w");
    // A '%' is always escaped, even before two hex digits: "%41" becomes "%2541", so text that
    // looks encoded still decodes to itself. Characters beyond ASCII are escaped byte by byte from
    // their UTF-8 form, and a lone surrogate becomes '?', which the query leaves as it is.
    const std::vector<Case> cases = {
        {QStringLiteral(""), "", "", ""},
        {QStringLiteral("clip-00001.MP4"), "clip-00001.MP4", "clip-00001.MP4", "clip-00001.MP4"},
        {QStringLiteral(" clip 00001.mp4 "), "%20clip%2000001.mp4%20", "%20clip%2000001.mp4%20",
         "%20clip%2000001.mp4%20"},
        {QStringLiteral("100% %41%zz"), "100%25%20%2541%25zz", "100%25%20%2541%25zz", "100%25%20%2541%25zz"},
        {reserved, "a%3Ab%40c%2Fd%3Fe%23f%5Bg%5Dh;i=j&k+l,m!n$o'p(q)r*s~t-u.v_w",
         "a:b@c/d%3Fe%23f%5Bg%5Dh%3Bi=j&k+l,m!n$o'p(q)r*s~t-u.v_w",
         "a:b@c/d?e%23f%5Bg%5Dh%3Bi=j&k+l,m!n$o'p(q)r*s~t-u.v_w"},
        {QStringLiteral("\"<>\\^`{|}"), "%22%3C%3E%5C%5E%60%7B%7C%7D", "%22%3C%3E%5C%5E%60%7B%7C%7D",
         "%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {QStringLiteral("\x01\t\x1f\x7f"), "%01%09%1F%7F", "%01%09%1F%7F", "%01%09%1F%7F"},
        {QStringLiteral("caf\u00e9 \u0080\u00ff"), "caf%C3%A9%20%C2%80%C3%BF", "caf%C3%A9%20%C2%80%C3%BF",
         "caf%C3%A9%20%C2%80%C3%BF"},
        {QStringLiteral("/\u65e5\u672c/a b"), "%2F%E6%97%A5%E6%9C%AC%2Fa%20b", "/%E6%97%A5%E6%9C%AC/a%20b",
         "/%E6%97%A5%E6%9C%AC/a%20b"},
        {QString::fromUtf8("\xf0\x9f\x8e\xb5?x"), "%F0%9F%8E%B5%3Fx", "%F0%9F%8E%B5%3Fx", "%F0%9F%8E%B5?x"},
        {QString(QChar(0xd83d)) + QStringLiteral("x"), "%3Fx", "%3Fx", "?x"}, // a lone surrogate
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.toStdString());
        EXPECT_EQ(KNURLParts::encodeHost(c.input), QLatin1String(c.host));
        EXPECT_EQ(KNURLParts::encodePath(c.input), QLatin1String(c.path));
        EXPECT_EQ(KNURLParts::encodeQuery(c.input), QLatin1String(c.query));
        // The slash is added whether or not the text already starts with one, so the input
        // beginning with "/" comes out with two.
        EXPECT_EQ(KNURLParts::encodePathAfterSlash(c.input), QStringLiteral("/") + QLatin1String(c.path));
    }
    EXPECT_EQ(KNURLParts::encodePathAfterSlash(QString()), QStringLiteral("/"));
    // Nothing to encode gives nothing, null or empty alike.
    EXPECT_TRUE(KNURLParts::encodeHost(QString()).isEmpty());
    EXPECT_TRUE(KNURLParts::encodePath(QString()).isEmpty());
    EXPECT_TRUE(KNURLParts::encodeQuery(QString()).isEmpty());
}

TEST(KNURLPartsTest, PartsWriteBackTheStringTheyWereReadFrom)
{
    // The last two inputs have parts that are present but empty: "?#" with nothing after either
    // mark, and an '@' and a ':' with nothing beside them. They come back only if empty and absent
    // parts are kept apart.
    for (const char* input : {"dropbox://123/My%20Music/a.mp3", "SMB://u:p@NAS:445/S?q#f", "onedrive://A/I?b!x",
                              "smb://[fe80::1]:139/x", "smb:///x", "iTunes:123", "x://h/p?#", "ftp://@h:/"}) {
        const auto parts = KNURLParts::parse(text(input));
        ASSERT_TRUE(parts.has_value()) << input;
        EXPECT_EQ(parts->toString(), text(input));
    }
}

TEST(KNURLPartsTest, HostFieldsGiveHostPortAndFolder)
{
    struct Case {
        const char* field;
        const char* folder;
        bool valid;
        const char* host;
        // The value -1 stands for no port given.
        int port;
        const char* outFolder;
    };
    // In the third row the spaces and the leading slash go, "nas" and 2121 are split off, and
    // "/Media" joined with "Music" gives "/Media/Music". Brackets are removed from the host here,
    // while parse() keeps them. After a colon, text that is not all digits stays in the host, as
    // in "nas:-21". A number is taken up to 65535, and 65536 makes the whole field invalid.
    const Case cases[] = {
        {" nas ", nullptr, true, "nas", -1, nullptr},
        {"nas:2121", "Music", true, "nas", 2121, "Music"},
        {"/nas:2121/Media/ ", "Music", true, "nas", 2121, "/Media/Music"},
        {"nas/Media", "/Music", true, "nas", -1, "/Media/Music"},
        {"192.168.1.20:445", nullptr, true, "192.168.1.20", 445, nullptr},
        {"[fe80::1%25eth0]:445", nullptr, true, "fe80::1%25eth0", 445, nullptr},
        {"[::1]/Share", nullptr, true, "::1", -1, "/Share"},
        {"fe80::1:445", nullptr, true, "fe80::1:445", -1, nullptr}, // a bare address keeps its colons
        {"nas:abc", nullptr, true, "nas:abc", -1, nullptr},
        {"nas:-21", nullptr, true, "nas:-21", -1, nullptr},
        {"nas:65535", nullptr, true, "nas", 65535, nullptr},
        {"nas:65536", nullptr, false, nullptr, -1, nullptr},
        {"[::1]:70000", nullptr, false, nullptr, -1, nullptr},
        {"[::1", nullptr, false, nullptr, -1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const auto field = KNURLParts::splitHostField(text(c.field), text(c.folder));
        ASSERT_EQ(field.has_value(), c.valid);
        if (!field)
            continue;
        EXPECT_EQ(field->host, text(c.host));
        EXPECT_EQ(field->port, c.port);
        // Null and empty compare as equal here, so a null outFolder in the table asks for no more
        // than an empty folder.
        EXPECT_EQ(field->folder, text(c.outFolder));
    }
}

} // namespace
