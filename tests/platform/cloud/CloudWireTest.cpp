// What the Google and Microsoft answers give when read: ID token claims and
// the checks that bind a token to its sign-in, Graph listing pages (empty,
// with items that are not items, with a next link), download and thumbnail
// answers, Drive file lists with sizes sent as texts, and Dropbox pages read
// in parts.
#include "platform/cloud/DropboxWire.h"
#include "platform/cloud/GoogleDriveWire.h"
#include "platform/cloud/GraphWire.h"
#include "platform/cloud/IdToken.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {

// Builds the three dot-separated parts of a token. Header and claims are base64url without
// padding, as the JWT format asks; the third part is the plain text "sig" and is not computed from
// the other two.
QString jwt(const QJsonObject& claims)
{
    const auto part = [](const QByteArray& bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(part("{\"alg\":\"RS256\"}") + '.' + part(QJsonDocument(claims).toJson()) + ".sig");
}

// A fixed clock, so that expiry does not depend on the day the test runs: the good token ends 600
// seconds after it, the expired one 1000 seconds before it.
const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1'700'000'000, Qt::UTC);

} // namespace

TEST(CloudWireTest, IdTokensMatchOnlyTheirOwnSignIn)
{
    const QJsonObject good{{"iss", "https://accounts.example"}, {"aud", "client"}, {"nonce", "n-1"},
                           {"email", "ann@example.org"}, {"exp", 1'700'000'600}};
    const auto claims = cloud::parseIdToken(jwt(good));
    ASSERT_TRUE(claims);
    EXPECT_EQ(claims->email, "ann@example.org");
    EXPECT_TRUE(cloud::idTokenMatches(*claims, {"https://accounts.example"}, "client", "n-1", kNow));

    // One claim is changed per case, and `why` is the reason that idTokenMatches must report for
    // it.
    struct Case {
        const char* name;
        QJsonObject changes;
        const char* why;
    };
    const QList<Case> cases = {
        {"another issuer", {{"iss", "https://evil.example"}}, "issuer"},
        {"another client", {{"aud", "other"}}, "audience"},
        {"a list without the client", {{"aud", QJsonArray{"a", "b"}}}, "audience"},
        {"another nonce", {{"nonce", "n-2"}}, "nonce"},
        {"expired", {{"exp", 1'699'999'000}}, "expired"},
    };
    for (const Case& c : cases) {
        // Starts from the good claims, and insert() replaces the value of a key that is already
        // there. All other claims still match, so the reported reason can only come from the
        // changed one.
        QJsonObject object = good;
        for (auto it = c.changes.begin(); it != c.changes.end(); ++it)
            object.insert(it.key(), it.value());
        const auto changed = cloud::parseIdToken(jwt(object));
        // A token with wrong claims still parses; refusing it is the task of idTokenMatches, not
        // of the parser.
        ASSERT_TRUE(changed) << c.name;
        QString why;
        EXPECT_FALSE(cloud::idTokenMatches(*changed, {"https://accounts.example"}, "client", "n-1", kNow, &why)) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
    }
    // A list of audiences that names the client.
    {
        // "aud" may be a single text or a list; a list matches when the client is anywhere in it,
        // here in second place.
        QJsonObject object = good;
        object.insert("aud", QJsonArray{"other", "client"});
        EXPECT_TRUE(cloud::idTokenMatches(*cloud::parseIdToken(jwt(object)), {"https://accounts.example"}, "client",
                                          "n-1", kNow));
    }
    // In order: no text, two parts where three are needed, a middle part that is not base64url,
    // and "W10", which decodes to "[]", valid JSON but not an object of claims.
    for (const QString& text : {QString(), QStringLiteral("a.b"), QStringLiteral("a.!!!.c"), QStringLiteral("a.W10.c")})
        EXPECT_FALSE(cloud::parseIdToken(text)) << text.toStdString();
}

TEST(CloudWireTest, GraphPagesAndAnswers)
{
    struct Case {
        const char* body;
        int items;            // -1: no page
        bool hasNext;
    };
    // A "value" that is missing or not an array gives no page, while an empty array gives a page
    // with no items. An entry that is not an object rejects the whole page, but an object without
    // an id is only left out: the list of three yields 2.
    const QList<Case> cases = {
        {"{}", -1, false},
        {"[]", -1, false},
        {"not json", -1, false},
        {R"({"value": {}})", -1, false},
        {R"({"value": [1]})", -1, false},
        {R"({"value": []})", 0, false},
        {R"({"value": [{"id":"a","name":"x"}, {"name":"no id"}, {"id":"b","folder":{}}]})", 2, false},
        {R"({"value": [{"id":"a"}], "@odata.nextLink": "https://graph.example/v1.0/x?$skiptoken=1"})", 1, true},
        {R"({"error": {"code": "InvalidAuthenticationToken"}})", -1, false},
    };
    for (const Case& c : cases) {
        const auto page = cloud::parseGraphPage(c.body);
        // Folds "no page" into -1, so that it stays distinct from a page with 0 items.
        EXPECT_EQ(page ? int(page->items.size()) : -1, c.items) << c.body;
        if (page) {
            EXPECT_EQ(page->nextLink.has_value(), c.hasNext) << c.body;
        }
    }
    // A shared folder: the outer item has no "folder" of its own, so the remote id, the drive id
    // and the folder mark must all come from "remoteItem". The duration passes through unscaled,
    // 999 to 999 ms.
    const auto shared = cloud::parseGraphDriveItem(QJsonDocument::fromJson(
        R"({"id":"s","name":"Team","remoteItem":{"id":"r","folder":{},"parentReference":{"driveId":"d"}},
            "audio":{"duration":999}})").object());
    ASSERT_TRUE(shared);
    EXPECT_TRUE(shared->hasRemoteItem && shared->remoteIsFolder);
    EXPECT_EQ(shared->remoteItemId, "r");
    EXPECT_EQ(shared->remoteParentDriveId, "d");
    EXPECT_EQ(shared->audio->durationMs, 999);

    // The address is returned as it stands, plain http included. A folder's answer has no such
    // member and gives an empty text, which is how the caller learns that there is nothing to
    // download.
    EXPECT_EQ(cloud::parseGraphDownloadUrl(R"({"@microsoft.graph.downloadUrl":"http://h/f"})"), "http://h/f");
    EXPECT_TRUE(cloud::parseGraphDownloadUrl(R"({"id":"folder","folder":{}})").isEmpty());
    EXPECT_EQ(cloud::parseGraphThumbnailUrl(R"({"value":[{"medium":{"url":"https://t/1"}}]})"), "https://t/1");
    EXPECT_TRUE(cloud::parseGraphThumbnailUrl(R"({"value":[]})").isEmpty());
    // Blank names do not make the answer invalid, whereas an answer that holds only "error" is no
    // user at all.
    const auto user = cloud::parseGraphUser(R"({"displayName":"","userPrincipalName":"u@x","mail":""})");
    ASSERT_TRUE(user);
    EXPECT_EQ(user->displayName, QString());
    EXPECT_EQ(user->mail, QString()); // present, even when empty
    EXPECT_FALSE(cloud::parseGraphUser(R"({"error":{}})"));
}

TEST(CloudWireTest, DriveFileListsAndQueries)
{
    // Drive sends the size as the text "123", which must arrive as the number 123; a folder has no
    // size member and reads as 0.
    const auto list = cloud::parseDriveFileList(
        R"({"files":[{"id":"1","name":"a.mp4","mimeType":"video/mp4","size":"123","hasThumbnail":true},
                     {"id":"2","name":"Docs","mimeType":"application/vnd.google-apps.folder"}],
            "nextPageToken":"t"})");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->files.size(), 2);
    EXPECT_EQ(list->files[0].size, 123);
    EXPECT_TRUE(list->files[0].hasThumbnail);
    EXPECT_EQ(list->files[1].size, 0);
    EXPECT_EQ(list->nextPageToken, "t");
    EXPECT_FALSE(cloud::parseDriveFileList(R"({"error":{"code":401}})"));
    // Without the C++ escapes the id is a'b\c and the query is 'a\'b\\c' in parents and
    // trashed=false. The quote and the backslash each gain a backslash; a bare quote would end the
    // text early and change the query.
    EXPECT_EQ(cloud::driveChildrenQuery("a'b\\c"), "'a\\'b\\\\c' in parents and trashed=false");
    // An answer with nothing but its "kind" is valid JSON but carries no account data, so it gives
    // no result.
    EXPECT_FALSE(cloud::parseDriveAbout(R"({"kind":"drive#about"})"));
}

// A Dropbox page read in parts gives the same entries, in the same order, as
// read whole; parts reaching past either end are cut at the page's ends.
TEST(CloudWireTest, DropboxPageReadInParts)
{
    // Two of the five entries are not usable as a file or folder: one is deleted and one has an
    // empty name. They still take up a place, so size() is 5 and positions in the page stay stable
    // for reading in parts.
    const auto reader = cloud::DropboxPageReader::read(
        R"({"entries": [{".tag":"folder","name":"A","path_lower":"/a","path_display":"/A"},
                        {".tag":"file","name":"b.mp4","path_lower":"/b.mp4","path_display":"/b.mp4","size":7},
                        {".tag":"deleted","name":"c","path_lower":"/c"},
                        {".tag":"file","name":"","path_lower":"/d"},
                        {".tag":"file","name":"e.jpg","path_lower":"/e.jpg","path_display":"/e.jpg","size":9}],
            "cursor": "next", "has_more": true})");
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->size(), 5);
    const QList<cloud::DropboxEntry> whole = reader->entries();
    ASSERT_EQ(whole.size(), 5);
    using Kind = cloud::DropboxEntry::Kind;
    // The deleted entry and the file with an empty name both come out as Other instead of being
    // dropped.
    const QList<Kind> kinds{Kind::Folder, Kind::File, Kind::Other, Kind::Other, Kind::File};
    for (qsizetype i = 0; i < whole.size(); ++i)
        EXPECT_EQ(whole[i].kind, kinds[i]) << i;
    EXPECT_EQ(whole[1].size, 7);

    // `from` and `count` are what is asked for; `first` and `size` describe the part that must
    // come back. With a size of 0, `first` is not looked at.
    struct Case {
        qsizetype from;
        qsizetype count;
        qsizetype first; // index in the whole page of the first entry given
        qsizetype size;
    };
    // {4, 2} starts at the last entry, so one is left. {3, 100} is cut to the two entries from
    // index 3. {9, 1} starts past the end and gives none. {-3, 2} starts at 0 and still gives two
    // entries: the count is not shortened by the three places before the page. A count of 0 or -1
    // gives none.
    const QList<Case> cases = {
        {0, 2, 0, 2}, {2, 2, 2, 2}, {4, 2, 4, 1}, {3, 100, 3, 2}, {5, 1, 5, 0}, {9, 1, 5, 0}, {-3, 2, 0, 2},
        {1, 0, 1, 0}, {1, -1, 1, 0},
    };
    for (const Case& c : cases) {
        const QList<cloud::DropboxEntry> part = reader->entries(c.from, c.count);
        // Checked before the loop, because the loop uses the part's own size to index into the
        // whole page.
        ASSERT_EQ(part.size(), c.size) << c.from << "+" << c.count;
        for (qsizetype i = 0; i < part.size(); ++i) {
            EXPECT_EQ(part[i].name, whole[c.first + i].name) << c.from << "+" << c.count;
            EXPECT_EQ(part[i].kind, whole[c.first + i].kind) << c.from << "+" << c.count;
        }
    }
}

// Each field of a Dropbox entry is taken from its own member whatever the
// others hold; a member of another type, or none, gives the empty value.
TEST(CloudWireTest, DropboxEntryFields)
{
    using Kind = cloud::DropboxEntry::Kind;
    // One entry as JSON text and the value expected in each field. The texts are UTF-16 so that
    // characters outside ASCII can be compared exactly.
    struct Case {
        const char* json;
        Kind kind;
        const char16_t* name;
        const char16_t* pathLower;
        const char16_t* pathDisplay;
        qint64 size;
    };
    // File and Folder need an exact, lower-case ".tag" as well as a name and a path_lower that are
    // texts; otherwise the kind is Other, and the fields that can be read keep their values. A
    // missing path_display does not change the kind. Sizes go past 32 bits, a fraction is cut (7.9
    // gives 7) and the text "77" gives 0, unlike Drive, where sizes are texts.
    const QList<Case> cases = {
        {R"({".tag":"file","name":"a\u00e9\ud83d\ude00.mp4","path_lower":"/a","path_display":"/A","size":12345678901})",
         Kind::File, u"a\u00e9\U0001F600.mp4", u"/a", u"/A", 12345678901},
        {R"({"size":7.9,"path_display":"/B","path_lower":"/b","name":"b",".tag":"folder","id":"x"})", Kind::Folder,
         u"b", u"/b", u"/B", 7},
        {R"({".tag":"file","name":"c","path_lower":"/c","size":"77"})", Kind::File, u"c", u"/c", u"", 0},
        {R"({".tag":"file","name":1,"path_lower":"/d","path_display":null,"size":3})", Kind::Other, u"", u"/d", u"", 3},
        {R"({".tag":"File","name":"e","path_lower":"/e"})", Kind::Other, u"e", u"/e", u"", 0},
        {R"({".tag":"file","name":"f","path_lower":{"x":"/f"}})", Kind::Other, u"f", u"", u"", 0},
        {R"(["file","g"])", Kind::Other, u"", u"", u"", 0},
        {R"("h")", Kind::Other, u"", u"", u"", 0},
    };
    for (const Case& c : cases) {
        // The entry is the only element of its page, which also shows that an element that is not
        // an object, such as "h", is kept as a blank Other entry and not skipped.
        const auto page = cloud::parseDropboxPage(QByteArray(R"({"entries":[)") + c.json + R"(],"cursor":"c"})");
        ASSERT_TRUE(page) << c.json;
        ASSERT_EQ(page->entries.size(), 1) << c.json;
        const cloud::DropboxEntry& entry = page->entries.constFirst();
        EXPECT_EQ(entry.kind, c.kind) << c.json;
        EXPECT_EQ(entry.name, QString::fromUtf16(c.name)) << c.json;
        EXPECT_EQ(entry.pathLower, QString::fromUtf16(c.pathLower)) << c.json;
        EXPECT_EQ(entry.pathDisplay, QString::fromUtf16(c.pathDisplay)) << c.json;
        EXPECT_EQ(entry.size, c.size) << c.json;
    }
}

// A page's cursor and has_more found by the scan of its text are those of the
// parsed page, and its parse gives the same entries; where the scan cannot be
// sure it gives nothing, and a text that only looks like a page fails to parse.
TEST(CloudWireTest, DropboxPageHeadBeforeTheParse)
{
    struct Case {
        const char* json;
        bool head; // the scan gives the head
    };
    // The first case puts a quote, brackets and braces inside texts and nested values, where they
    // must not end the entries early. A has_more that is absent or not a boolean still gives a
    // head, but the broken word truex does not. An escape or a non-ASCII byte in the cursor, a
    // second cursor and a key spelled with an escape all give none. The last two cases pass the
    // scan with faults it does not see, a trailing x and a member without a value, and only the
    // parse refuses them.
    const QList<Case> cases = {
        {R"({"entries":[{".tag":"file","name":"a\"}],b","path_lower":"/a","x":[1,{"y":"]"}]}],"cursor":"AA-_=","has_more":true})",
         true},
        {" {\n \"has_more\" : false , \"cursor\" : \"c\" , \"entries\" : [ ] , \"n\" : -1.5e3 , \"z\" : null } ", true},
        {R"({"entries":[],"cursor":"c"})", true},
        {R"({"entries":[],"cursor":"c","has_more":"true"})", true},
        {R"({"entries":[],"cursor":"c","has_more":1})", true},
        {R"({"entries":[],"cursor":"c","has_more":truex})", false},
        {R"({"entries":[],"cursor":"a\/b","has_more":true})", false},
        {"{\"entries\":[],\"cursor\":\"caf\xc3\xa9\"}", false},
        {R"({"entries":[],"cursor":"c","cursor":"d"})", false},
        {R"({"entries":[],"curs\u006fr":"c"})", false},
        {R"({"entries":{},"cursor":"c"})", false},
        {R"({"entries":[],"cursor":5})", false},
        {R"({"entries":[]})", false},
        {R"([{"entries":[],"cursor":"c"}])", false},
        {R"({"entries":[],"cursor":"c")", false},
        {R"({"entries":[],"cursor":"c"} x)", true},
        {R"({"entries":[{"a":}],"cursor":"c"})", true},
    };
    for (const Case& c : cases) {
        const QByteArray json(c.json);
        // The head comes from the scan alone; its entries are read only after parse() has
        // succeeded below.
        auto head = cloud::DropboxPageReader::readHead(json);
        const auto whole = cloud::DropboxPageReader::read(json);
        ASSERT_EQ(head.has_value(), c.head) << c.json;
        // Without a head there is nothing to compare, whether or not the full read succeeded.
        if (!head)
            continue;
        // Both ways of reading must agree on failure too: a head whose text does not parse is
        // right only if read() refuses the same text.
        ASSERT_EQ(head->parse(), whole.has_value()) << c.json;
        if (!whole)
            continue;
        EXPECT_EQ(head->cursor(), whole->cursor()) << c.json;
        EXPECT_EQ(head->hasMore(), whole->hasMore()) << c.json;
        const QList<cloud::DropboxEntry> entries = head->entries();
        ASSERT_EQ(entries.size(), whole->size()) << c.json;
        for (qsizetype i = 0; i < entries.size(); ++i)
            EXPECT_EQ(entries[i].name, whole->entries()[i].name) << c.json;
    }
}
