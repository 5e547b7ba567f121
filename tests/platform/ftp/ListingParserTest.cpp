// The listing parser: every line form servers send (Unix with named or numeric
// owners, with or without a group, a time or a year, names with spaces, links;
// DOS/IIS), lines without entries, a cut-off last line and binary input; the
// reader that takes a listing in parts cut anywhere; and the Mac OS Roman
// reading of names.
#include "platform/ftp/ListingParser.h"
#include "platform/ftp/ListingReader.h"
#include "platform/ftp/MacRoman.h"

#include <gtest/gtest.h>

namespace {

struct LineCase {
    const char* line;
    const char* name;
    int type;
    qint64 size;
    const char* target;
};

class ListingLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ListingLineTest, GivesNameKindAndSize)
{
    const LineCase c = GetParam();
    const QByteArray line = QByteArray(c.line) + "\r\n";
    std::optional<ftp::ListingEntry> entry;
    ASSERT_EQ(ftp::parseListingLine(line, &entry), line.size());
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, QByteArray(c.name));
    EXPECT_EQ(entry->type, c.type);
    EXPECT_EQ(entry->size, c.size);
    EXPECT_EQ(entry->linkTarget, QByteArray(c.target));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ListingLineTest,
    testing::Values(
        LineCase{"drwxr-xr-x   2 root     root         4096 Dec 14 19:40 sub", "sub", 4, 4096, ""},
        LineCase{"-rw-r--r--    1 0        0               6 Dec 14 19:40 a.txt", "a.txt", 8, 6, ""},
        LineCase{"-rw-r--r--   1 owner group 123456789012 Jan  1  2020 two  spaces .mkv", "two  spaces .mkv", 8,
                 123456789012, ""},
        LineCase{"-rw-r--r-- 1 ftp 42 Mar 3 2001 no group.mp4", "no group.mp4", 8, 42, ""},
        LineCase{"lrwxrwxrwx   1 user     staff           9 Feb 28 09:05 Films -> /data/Films", "Films", 10, 9,
                 "/data/Films"},
        LineCase{"drwxr-xr-x+  3 user     domain users 4096 Oct 10  2019 ACL folder", "ACL folder", 4, 4096, ""},
        LineCase{"-rw-r--r-- 1 user group 10 2020-01-31 12:00 iso.txt", "iso.txt", 8, 10, ""},
        LineCase{"-rw-r--r-- 1 user group 10 Jun  9 12:00 caf\xc3\xa9.txt", "caf\xc3\xa9.txt", 8, 10, ""},
        LineCase{"01-15-20  03:04PM       <DIR>          Folder Name", "Folder Name", 4, 0, ""},
        LineCase{"01-15-2020  15:04             1234 file name.txt", "file name.txt", 8, 1234, ""}));

TEST(ListingParserTest, LinesWithoutEntriesAreConsumed)
{
    for (const QByteArray& line : {QByteArray("total 12\r\n"), QByteArray("\n"), QByteArray("\r\n"),
                                  QByteArray("garbage that is no listing\n"),
                                  QByteArray("-rw-r--r-- 1 u g 10 Dec 14 19:40\n")}) {
        std::optional<ftp::ListingEntry> entry;
        EXPECT_EQ(ftp::parseListingLine(line, &entry), line.size()) << line.constData();
        EXPECT_FALSE(entry.has_value()) << line.constData();
    }
}

TEST(ListingParserTest, AnIncompleteLineIsNotReadAndBinaryInputIsAnError)
{
    std::optional<ftp::ListingEntry> entry;
    EXPECT_EQ(ftp::parseListingLine("-rw-r--r-- 1 u g 10 Dec 14 19:40 cut", &entry), 0);
    EXPECT_EQ(ftp::parseListingLine("", &entry), 0);
    static const char binary[] = "-rw-r--r-- 1 u g 1 Dec 1 19:40 a\0b\n";
    EXPECT_EQ(ftp::parseListingLine(QByteArray(binary, sizeof(binary) - 1), &entry), -1);
}

TEST(ListingParserTest, ConsecutiveLinesAreReadOneAtATime)
{
    const QByteArray listing = "drwxr-xr-x 2 u g 0 Dec 1 10:00 A\nLF only\n-rw-r--r-- 1 u g 5 Dec 1 10:00 b\r\n";
    QList<QByteArray> names;
    qsizetype offset = 0;
    while (offset < listing.size()) {
        std::optional<ftp::ListingEntry> entry;
        const qsizetype used = ftp::parseListingLine(QByteArrayView(listing).sliced(offset), &entry);
        ASSERT_GT(used, 0);
        if (entry)
            names.append(entry->name);
        offset += used;
    }
    EXPECT_EQ(names, (QList<QByteArray>{"A", "b"}));
}

// A listing in two parts cut at every byte (inside a line, between CR and LF,
// right after a line) reads the same entries as in one part, each by the time
// the part completing its line is added; only the line still arriving is kept.
TEST(ListingReaderTest, APartCutAnywhereReadsTheSameEntriesAndKeepsOnlyTheLineStillArriving)
{
    const QByteArray listing = "total 3\r\ndrwxr-xr-x 2 u g 0 Dec 1 10:00 A\r\n"
                               "01-15-20  03:04PM       <DIR>          Folder Name\n"
                               "-rw-r--r-- 1 u g 5 Dec 1 10:00 b c\r\n-rw-r--r-- 1 u g 5 Dec 1 10:00 cut";
    const QList<QByteArray> all{"A", "Folder Name", "b c"};
    const qsizetype entriesAfterLines[] = {0, 0, 1, 2, 3}; // "total 3" names none
    for (qsizetype cut = 0; cut <= listing.size(); ++cut) {
        SCOPED_TRACE(cut);
        QList<QByteArray> names;
        ftp::ListingReader reader([&names](ftp::ListingEntry&& entry) { names.append(entry.name); });
        const QByteArrayView first = QByteArrayView(listing).first(cut);
        ASSERT_TRUE(reader.add(first));
        EXPECT_EQ(names, all.first(entriesAfterLines[first.count('\n')]));
        EXPECT_EQ(reader.pending(), first.sliced(first.lastIndexOf('\n') + 1));
        ASSERT_TRUE(reader.add(QByteArrayView(listing).sliced(cut)));
        EXPECT_EQ(names, all);
        EXPECT_EQ(reader.pending(), QByteArrayView("-rw-r--r-- 1 u g 5 Dec 1 10:00 cut"));
    }
}

// A line that cannot be part of a listing, completed by a later part, stops
// the reader for good: the entries before it stay read, nothing is kept.
TEST(ListingReaderTest, ALineWithANulByteStopsTheReaderForGood)
{
    QList<QByteArray> names;
    ftp::ListingReader reader([&names](ftp::ListingEntry&& entry) { names.append(entry.name); });
    static const char binary[] = "-rw-r--r-- 1 u g 1 Dec 1 19:40 a\n-rw-r--r-- 1 u g 1 Dec 1 19:40 b\0";
    ASSERT_TRUE(reader.add(QByteArrayView(binary, sizeof(binary) - 1)));
    EXPECT_FALSE(reader.add(".txt\n-rw-r--r-- 1 u g 1 Dec 1 19:40 c\n"));
    EXPECT_FALSE(reader.isReadable());
    EXPECT_TRUE(reader.pending().isEmpty());
    EXPECT_FALSE(reader.add("-rw-r--r-- 1 u g 1 Dec 1 19:40 d\n"));
    EXPECT_EQ(names, QList<QByteArray>{"a"});
}

TEST(MacRomanTest, EveryByteReadsAsOneCharacterAndEncodesBack)
{
    QByteArray all;
    for (int b = 1; b < 256; ++b)
        all.append(char(b));
    const QString text = ftp::macRomanDecode(all);
    EXPECT_EQ(text.size(), all.size());
    bool ok = false;
    EXPECT_EQ(ftp::macRomanEncode(text, &ok), all);
    EXPECT_TRUE(ok);
    EXPECT_EQ(ftp::macRomanDecode("caf\xe9"), QStringLiteral(u"caf\u00c8"));
    EXPECT_EQ(ftp::macRomanDecode("\xdb"), QStringLiteral(u"\u20ac"));
    ftp::macRomanEncode(QStringLiteral(u"\u4e2d"), &ok);
    EXPECT_FALSE(ok);
}

} // namespace
