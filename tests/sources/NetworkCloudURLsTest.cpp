#include "access/cloud/dropbox/KDDropboxThumbnailURL.h"
#include "access/cloud/dropbox/KNDropboxURL.h"
#include "access/cloud/gdrive/KNGoogleDriveThumbnailURL.h"
#include "access/cloud/gdrive/KNGoogleDriveURL.h"
#include "access/cloud/onedrive/KNOneDriveThumbnailURL.h"
#include "access/cloud/onedrive/KNOneDriveURL.h"
#include "access/ftp/KNFTPURL.h"
#include "access/smb/KNSMBURL.h"

#include <QTest>
#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <thread>

namespace {

// A stored string and what initWithString() keeps of it (null: refused).
struct StoredCase {
    const char* input;
    const char* stored;
};

QString text(const char* s)
{
    return s ? QString::fromUtf8(s) : QString();
}

// Runs a table through initWithString() of `Class`, and checks that what was
// kept is accepted again unchanged.
template <class Class>
void expectStoredForms(const std::vector<StoredCase>& cases)
{
    for (const StoredCase& c : cases) {
        SCOPED_TRACE(c.input ? c.input : "<null>");
        const auto url = Class::initWithString(text(c.input));
        if (!c.stored) {
            EXPECT_EQ(url, nullptr);
            continue;
        }
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(url->string(), text(c.stored));
        const auto again = Class::initWithString(url->string());
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again->string(), url->string());
    }
}

// ---- SMB ------------------------------------------------------------------

TEST(KNSMBURLTest, StoredStringsAreAcceptedOrRefused)
{
    expectStoredForms<KNSMBURL>({
        {"smb://nas/Media/film.mkv", "smb://nas/Media/film.mkv"},
        {"smb://192.168.1.20:4455/Media/a%20b.mkv", "smb://192.168.1.20:4455/Media/a%20b.mkv"},
        {"smb://NAS/Share", "smb://NAS/Share"},
        {"smb://[fe80::1]/Share/x", "smb://[fe80::1]/Share/x"},
        {"smb://[fe80::1]:4455/Share", "smb://[fe80::1]:4455/Share"},
        {"SMB://nas/Share", nullptr},
        {"Smb://nas/Share", nullptr},
        {"smb:///Share/film.mkv", nullptr},
        {"smb://", nullptr},
        {"smb:nas/Share", nullptr},
        {"smb://nas:99999/Share", nullptr},
        {"smb://nas/My Film.mkv", nullptr},
        {"smb://nas/100%.mkv", nullptr},
        {"ftp://nas/Share", nullptr},
        {"http://nas/Share", nullptr},
        {"garbage", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    });
}

TEST(KNSMBURLTest, CredentialsInAStoredStringAreDropped)
{
    expectStoredForms<KNSMBURL>({
        {"smb://alice:s3cret@nas/Share/film.mkv", "smb://nas/Share/film.mkv"},
        {"smb://alice@nas:445/Share", "smb://nas:445/Share"},
        {"smb://al%3Bice:p%40ss;w@nas/Share", "smb://nas/Share"},
        {"smb://alice:pa@ss@nas/Share", "smb://nas/Share"},
        {"smb://:@nas/Share", "smb://nas/Share"},
        {"smb://alice:s3cret@/Share", nullptr},
    });
    const auto url = KNSMBURL::initWithString(QStringLiteral("smb://alice:s3cret@nas/Share/f.mkv"));
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(url->url().userInfo().isEmpty());
    EXPECT_EQ(url->url().host(), QStringLiteral("nas"));
    EXPECT_FALSE(url->string().contains(QStringLiteral("s3cret")));
    EXPECT_FALSE(url->string().contains(QStringLiteral("alice")));
}

struct HostCase {
    const char* host;
    const char* folder;
    const char* file;
    const char* expected; // null: no address
};

void PrintTo(const HostCase& c, std::ostream* os)
{
    *os << '"' << c.host << "\" + " << (c.folder ? c.folder : "<none>") << " + "
        << (c.file ? c.file : "<none>");
}

TEST(KNSMBURLTest, AddressIsBuiltFromHostFieldFolderAndFile)
{
    const std::vector<HostCase> cases = {
        {" 192.168.1.20:4455/Media/ ", "Movies", "film.mkv", "smb://192.168.1.20:4455/Media/Movies/film.mkv"},
        {"nas/Media", "/Movies", "film.mkv", "smb://nas/Media/Movies/film.mkv"},
        {"nas", "Share/Movies", "a b.mkv", "smb://nas/Share/Movies/a%20b.mkv"},
        {"nas", "/Share", "100%.mkv", "smb://nas/Share/100%25.mkv"},
        {"nas", "Share", nullptr, "smb://nas/Share"},
        {"nas", nullptr, "Share/film.mkv", "smb://nas/Share/film.mkv"},
        {"nas", "", "", "smb://nas/"},
        {"nas/Media", nullptr, nullptr, "smb://nas/Media"},
        {"nas:445", nullptr, nullptr, "smb://nas:445/"},
        // IPv6: a bracketed literal may carry a port after its bracket; a bare
        // address keeps all its colons.
        {"[fe80::1]:4455/Media", "Movies", "f.mkv", "smb://[fe80::1]:4455/Media/Movies/f.mkv"},
        {" [::1] ", "Share", nullptr, "smb://[::1]/Share"},
        {"fe80::1", "Share", nullptr, "smb://[fe80::1]/Share"},
        {"fe80::1:445", "Share", nullptr, "smb://[fe80::1:445]/Share"},
        {"[::1", "Share", nullptr, nullptr},
        {"[::1]:99999", "Share", nullptr, nullptr},
        // A colon not followed by a port stays in the host, which no address can hold.
        {"nas:abc", "Share", nullptr, nullptr},
        {"nas:", "Share", nullptr, nullptr},
        {"nas:70000", "Share", nullptr, nullptr},
        {" / ", "Share", nullptr, nullptr},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const auto url = KNSMBURL::initWithHost(text(c.host), QString(), QString(), text(c.folder), text(c.file));
        if (!c.expected) {
            EXPECT_EQ(url, nullptr);
            continue;
        }
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(url->string(), text(c.expected));
        ASSERT_NE(KNSMBURL::initWithString(url->string()), nullptr);
    }
}

TEST(KNSMBURLTest, BuiltAddressesCarryNoCredentials)
{
    const auto built = KNSMBURL::initWithHost(QStringLiteral("nas:445"), QStringLiteral("al;ice"),
                                              QStringLiteral("s3cret"), QStringLiteral("Share"),
                                              QStringLiteral("f.mkv"));
    ASSERT_NE(built, nullptr);
    EXPECT_EQ(built->string(), QStringLiteral("smb://nas:445/Share/f.mkv"));
    EXPECT_TRUE(built->url().userInfo().isEmpty());

    const QUrl withCredentials(QStringLiteral("smb://bob:pw@nas/Share/f.mkv"));
    for (const QString& user : {QStringLiteral("alice"), QString()}) {
        const auto replaced = KNSMBURL::initWithUrl(withCredentials, user, QStringLiteral("other"));
        ASSERT_NE(replaced, nullptr);
        EXPECT_EQ(replaced->string(), QStringLiteral("smb://nas/Share/f.mkv"));
        EXPECT_TRUE(replaced->url().userInfo().isEmpty());
    }
    EXPECT_EQ(KNSMBURL::initWithUrl(QUrl(QStringLiteral("http://nas/Share")), QString(), QString()), nullptr);
    EXPECT_EQ(KNSMBURL::initWithUrl(QUrl(), QString(), QString()), nullptr);
}

// ---- FTP ------------------------------------------------------------------

TEST(KNFTPURLTest, StoredStringsAreAcceptedOrRefused)
{
    expectStoredForms<KNFTPURL>({
        {"ftp://ftp.example.com/pub/a%20b.mkv", "ftp://ftp.example.com/pub/a%20b.mkv"},
        {"ftp://10.0.0.5:2121/", "ftp://10.0.0.5:2121/"},
        {"ftp://host", "ftp://host"},
        {"FTP://host/pub", nullptr},
        {"ftp:///pub/file", nullptr},
        {"ftp:host/pub", nullptr},
        {"smb://host/pub", nullptr},
        {"http://host/pub", nullptr},
        {"ftp://host/a b", nullptr},
        {"garbage", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    });
}

TEST(KNFTPURLTest, CredentialsInAStoredStringAreDropped)
{
    expectStoredForms<KNFTPURL>({
        {"ftp://user:s3cret@host:21/pub/f.mp3", "ftp://host:21/pub/f.mp3"},
        {"ftp://anonymous@host/", "ftp://host/"},
    });
    const auto url = KNFTPURL::initWithString(QStringLiteral("ftp://user:s3cret@host/f"));
    ASSERT_NE(url, nullptr);
    EXPECT_TRUE(url->url().userInfo().isEmpty());
    EXPECT_FALSE(url->string().contains(QStringLiteral("s3cret")));
}

TEST(KNFTPURLTest, AddressIsBuiltFromHostTextFolderAndFile)
{
    const std::vector<HostCase> cases = {
        {"/ftp.example.com/pub/ ", "video", "a b.mkv", "ftp://ftp.example.com/pub/video/a%20b.mkv"},
        {"host:2121", nullptr, nullptr, "ftp://host:2121/"},
        {"host", nullptr, nullptr, "ftp://host/"},
        {"host", "pub", nullptr, "ftp://host/pub/"},
        {"host", "/pub", "f.mp3", "ftp://host/pub/f.mp3"},
        {"host", nullptr, "/file.mkv", "ftp://host/file.mkv"},
        {"host", nullptr, "//file.mkv", "ftp://host//file.mkv"},
        {"host/pub", "/video", "f", "ftp://host/pub/video/f"},
        // Only the text after the first colon can be a port: an IPv6 address stays whole.
        {"fe80::1", nullptr, "f", "ftp://[fe80::1]/f"},
        // A bracketed literal may carry a port after its bracket.
        {"[fe80::1]:2121", nullptr, "f", "ftp://[fe80::1]:2121/f"},
        {" [::1]/pub ", nullptr, nullptr, "ftp://[::1]/pub/"},
        {"[::1", nullptr, nullptr, nullptr},
        {"[::1]:99999", nullptr, nullptr, nullptr},
        // A name that would end an FTP command is never addressed.
        {"host", nullptr, "a\r\nDELE b", nullptr},
        {"host", "x\ny", nullptr, nullptr},
        {"host:abc", nullptr, nullptr, nullptr},
        {"host:-21", nullptr, nullptr, nullptr},
        {"host:65536", nullptr, nullptr, nullptr},
        {"", "pub", nullptr, nullptr},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        const auto url = KNFTPURL::initWithHost(text(c.host), QStringLiteral("user"), QStringLiteral("s3cret"),
                                                text(c.folder), text(c.file));
        if (!c.expected) {
            EXPECT_EQ(url, nullptr);
            continue;
        }
        ASSERT_NE(url, nullptr);
        EXPECT_EQ(url->string(), text(c.expected));
        EXPECT_TRUE(url->url().userInfo().isEmpty());
        ASSERT_NE(KNFTPURL::initWithString(url->string()), nullptr);
    }
}

// ---- Cloud ----------------------------------------------------------------

// Every thumbnail class accepts exactly the strings of its playable class.
template <class Playable, class Thumbnail>
void expectSameAcceptance(const std::vector<StoredCase>& cases)
{
    expectStoredForms<Playable>(cases);
    expectStoredForms<Thumbnail>(cases);
}

TEST(KNDropboxURLTest, StoredStringsAreKeptUnchanged)
{
    expectSameAcceptance<KNDropboxURL, KDDropboxThumbnailURL>({
        {"dropbox://123456/music/song.mp3", "dropbox://123456/music/song.mp3"},
        {"dropbox://dbid%3AAAB/My%20Music/a.mp3", "dropbox://dbid%3AAAB/My%20Music/a.mp3"},
        {"dropbox://Acc/", "dropbox://Acc/"},
        {"DROPBOX://123/a.mp3", nullptr},
        {"Dropbox://123/a.mp3", nullptr},
        {"dropbox:///music/a.mp3", nullptr},
        {"dropbox:123/a.mp3", nullptr},
        {"http://www.dropbox.com/a.mp3", nullptr},
        {"dropbox://123/My Music/a.mp3", nullptr},
        {"garbage", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    });
}

TEST(KNDropboxURLTest, BuiltFromTokenUidAndPath)
{
    const auto withSlash = KNDropboxURL::initWithDropboxTokenUid(QStringLiteral("123"), QStringLiteral("/music/song.mp3"));
    const auto withoutSlash = KNDropboxURL::initWithDropboxTokenUid(QStringLiteral("123"), QStringLiteral("music/song.mp3"));
    ASSERT_NE(withSlash, nullptr);
    ASSERT_NE(withoutSlash, nullptr);
    EXPECT_EQ(withSlash->string(), QStringLiteral("dropbox://123/music/song.mp3"));
    EXPECT_EQ(withoutSlash->string(), withSlash->string());
    // An all-digit account id stays as written (not read as an IPv4 address).
    EXPECT_EQ(withSlash->tokenUid(), QStringLiteral("123"));

    const QString odd = QStringLiteral("/My Music/a#1?\u00e9%.mp3");
    const auto encoded = KDDropboxThumbnailURL::initWithDropboxTokenUid(QStringLiteral("dbid:AAB"), odd);
    ASSERT_NE(encoded, nullptr);
    EXPECT_EQ(encoded->string(), QStringLiteral("dropbox://dbid%3AAAB/My%20Music/a%231%3F%C3%A9%25.mp3"));
    EXPECT_EQ(encoded->tokenUid(), QStringLiteral("dbid:AAB"));
    EXPECT_EQ(encoded->path(), odd);
    ASSERT_NE(KNDropboxURL::initWithString(encoded->string()), nullptr);

    EXPECT_EQ(KNDropboxURL::initWithDropboxTokenUid(QString(), QStringLiteral("/a.mp3")), nullptr);

    // Built without parsing: the parts are exactly those its string parses
    // into, and the thumbnail made from an address shares them.
    for (const auto& [uid, path] : QList<QPair<QString, QString>>{{"123", "/a.mp3"},
                                                                   {"dbid:AAB", odd},
                                                                   {"u@h:1", "/x/y z?q=1#f"},
                                                                   {"a b[c]", "rel/\u00fc%41.mkv"}}) {
        const auto url = KNDropboxURL::initWithDropboxTokenUid(uid, path);
        ASSERT_NE(url, nullptr) << uid.toStdString();
        const auto parsed = KNURLParts::parse(url->string(), u"dropbox");
        ASSERT_TRUE(parsed) << url->string().toStdString();
        const KNURLParts& built = url->parts();
        EXPECT_EQ(QStringList({built.scheme, built.userInfo, built.host, built.port, built.path, built.query,
                               built.fragment}),
                  QStringList({parsed->scheme, parsed->userInfo, parsed->host, parsed->port, parsed->path,
                               parsed->query, parsed->fragment}))
            << url->string().toStdString();
        EXPECT_EQ(built.hasAuthority, parsed->hasAuthority);
        EXPECT_EQ(url->tokenUid(), uid);
        EXPECT_EQ(url->path(), path.startsWith(u'/') ? path : u'/' + path);
        const auto thumbnail = KDDropboxThumbnailURL::initWithDropboxURL(*url);
        EXPECT_EQ(thumbnail->string(), url->string());
        EXPECT_EQ(thumbnail->path(), url->path());
    }
}

// Built addresses, byte for byte: they are the keys stored things are kept
// under. Each is built several times in changing order and on several threads
// at once, as a listing builds them on the pool, and must come out the same
// every time.
struct BuiltCase {
    QString first;  // the account
    QString second; // Dropbox: the path; OneDrive: the drive
    QString third;  // OneDrive: the item
    const char* expected; // null: no address
};

template <class Build>
void expectBuiltEverywhere(const std::vector<BuiltCase>& cases, Build build)
{
    auto check = [&](const BuiltCase& c) {
        const QString built = build(c);
        return c.expected ? built == QString::fromUtf8(c.expected) : built.isNull();
    };
    for (const BuiltCase& c : cases) {
        SCOPED_TRACE(c.expected ? c.expected : "<none>");
        EXPECT_EQ(build(c), c.expected ? QString::fromUtf8(c.expected) : QString());
    }
    // Backwards, each case twice in a row, then from four threads at once.
    for (auto it = cases.rbegin(); it != cases.rend(); ++it) {
        EXPECT_TRUE(check(*it)) << (it->expected ? it->expected : "<none>");
        EXPECT_TRUE(check(*it)) << (it->expected ? it->expected : "<none>");
    }
    std::atomic<int> wrong = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 200; ++round) {
                for (size_t i = 0; i < cases.size(); ++i) {
                    if (!check(cases[(i + size_t(t + round)) % cases.size()]))
                        ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(KNDropboxURLTest, BuiltAddressesAreTheseExactStrings)
{
    const std::vector<BuiltCase> cases = {
        {"123", "/music/song.mp3", {}, "dropbox://123/music/song.mp3"},
        {"123", "music/song.mp3", {}, "dropbox://123/music/song.mp3"},
        {"dbid:AAB-x_~", "/Music/clip 00001.mp4", {}, "dropbox://dbid%3AAAB-x_~/Music/clip%2000001.mp4"},
        {"123", "rel/a;b=c&d+e,f!g$h'i(j)k*l:m@n.mp3", {}, "dropbox://123/rel/a%3Bb=c&d+e,f!g$h'i(j)k*l:m@n.mp3"},
        {"u@h:1", "/x/y z?q=1#f", {}, "dropbox://u%40h%3A1/x/y%20z%3Fq=1%23f"},
        {"a b[c];d", "/caf\u00e9 100%.mkv", {}, "dropbox://a%20b%5Bc%5D;d/caf%C3%A9%20100%25.mkv"},
        {"\u65e5", QString::fromUtf8("/\xf0\x9f\x8e\xb5 %41.mp3"), {}, "dropbox://%E6%97%A5/%F0%9F%8E%B5%20%2541.mp3"},
        {"123", "", {}, "dropbox://123/"},
        {"123", QString(), {}, "dropbox://123/"},
        {"123", "/", {}, "dropbox://123/"},
        {"", "/a.mp3", {}, nullptr},
        {QString(), "/a.mp3", {}, nullptr},
    };
    expectBuiltEverywhere(cases, [](const BuiltCase& c) {
        const auto url = KNDropboxURL::initWithDropboxTokenUid(c.first, c.second);
        const auto thumbnail = KDDropboxThumbnailURL::initWithDropboxTokenUid(c.first, c.second);
        if (!url || !thumbnail)
            return url || thumbnail ? QStringLiteral("<one of two>") : QString();
        const auto parsed = KNURLParts::parse(url->string(), u"dropbox");
        if (!parsed || parsed->host != url->parts().host || parsed->path != url->parts().path ||
            !url->parts().query.isNull() || thumbnail->string() != url->string())
            return QStringLiteral("<parts differ>");
        return url->string();
    });
}

TEST(KNGoogleDriveURLTest, StoredStringsAreKeptUnchanged)
{
    expectSameAcceptance<KNGoogleDriveURL, KNGoogleDriveThumbnailURL>({
        {"googledrive://0F1E2D3C-AAAA-BBBB-CCCC-112233445566/1AbC_dEf-123",
         "googledrive://0F1E2D3C-AAAA-BBBB-CCCC-112233445566/1AbC_dEf-123"},
        {"googledrive://S/", "googledrive://S/"},
        {"GoogleDrive://S/1AbC", nullptr},
        {"googledrive:///1AbC", nullptr},
        {"googledrive:S/1AbC", nullptr},
        {"onedrive://S/1AbC", nullptr},
        {"dropbox://S/1AbC", nullptr},
        {"garbage", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    });
}

TEST(KNGoogleDriveURLTest, BuiltFromServerIdAndFileId)
{
    const QString serverId = QStringLiteral("0F1E2D3C-AAAA-BBBB-CCCC-112233445566");
    const auto url = KNGoogleDriveThumbnailURL::initWithServerId(serverId, QStringLiteral("1AbC_dEf-123"));
    ASSERT_NE(url, nullptr);
    EXPECT_EQ(url->string(), QStringLiteral("googledrive://0F1E2D3C-AAAA-BBBB-CCCC-112233445566/1AbC_dEf-123"));
    // The server id keeps its case, so it still matches the account's id.
    EXPECT_EQ(url->serverId(), serverId);
    EXPECT_EQ(url->fileId(), QStringLiteral("1AbC_dEf-123"));
    EXPECT_EQ(KNGoogleDriveURL::initWithServerId(QString(), QStringLiteral("x")), nullptr);
}

TEST(KNOneDriveURLTest, StoredStringsAreKeptUnchanged)
{
    expectSameAcceptance<KNOneDriveURL, KNOneDriveThumbnailURL>({
        {"onedrive://acc1/ITEM!123", "onedrive://acc1/ITEM!123"},
        {"onedrive://acc1/ITEM!123?b!xYz", "onedrive://acc1/ITEM!123?b!xYz"},
        {"ONEDRIVE://acc1/ITEM!123", nullptr},
        {"onedrive:///ITEM!123", nullptr},
        {"onedrive:acc1/ITEM", nullptr},
        {"googledrive://acc1/ITEM", nullptr},
        {"onedrive://acc1/IT EM", nullptr},
        {"garbage", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    });
}

TEST(KNOneDriveURLTest, BuiltFromAccountDriveAndItem)
{
    const auto own = KNOneDriveURL::initWithServerId(QStringLiteral("Acc1"), QString(), QStringLiteral("ITEM!123"));
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->string(), QStringLiteral("onedrive://Acc1/ITEM!123"));
    EXPECT_TRUE(own->driveId().isNull());

    const auto shared = KNOneDriveThumbnailURL::initWithServerId(QStringLiteral("Acc1"), QStringLiteral("b!x Yz"),
                                                                 QStringLiteral("IT EM"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->string(), QStringLiteral("onedrive://Acc1/IT%20EM?b!x%20Yz"));
    EXPECT_EQ(shared->serverId(), QStringLiteral("Acc1"));
    EXPECT_EQ(shared->identifier(), QStringLiteral("IT EM"));
    EXPECT_EQ(shared->driveId(), QStringLiteral("b!x%20Yz")); // the query as written
    ASSERT_NE(KNOneDriveURL::initWithString(shared->string()), nullptr);

    EXPECT_EQ(KNOneDriveURL::initWithServerId(QString(), QString(), QStringLiteral("x")), nullptr);
}

TEST(KNOneDriveURLTest, BuiltAddressesAreTheseExactStrings)
{
    const std::vector<BuiltCase> cases = {
        {"Acc1", QString(), "ITEM!123", "onedrive://Acc1/ITEM!123"},
        {"Acc1", "", "ITEM!123", "onedrive://Acc1/ITEM!123"},
        {"Acc1", "b!x Yz", "IT EM", "onedrive://Acc1/IT%20EM?b!x%20Yz"},
        {"Acc2", "b!x Yz", "IT EM", "onedrive://Acc2/IT%20EM?b!x%20Yz"},
        {"Acc1", "b!x Yz2", "IT EM", "onedrive://Acc1/IT%20EM?b!x%20Yz2"},
        {"a:b@c;d", "d?e#f;g/h:i@j", "i/j;k?l#m%", "onedrive://a%3Ab%40c;d/i/j%3Bk%3Fl%23m%25?d?e%23f%3Bg/h:i@j"},
        {"\u00e9", "\u65e5", "", "onedrive://%C3%A9/?%E6%97%A5"},
        {"x y", "%41", QString(), "onedrive://x%20y/?%2541"},
        {"", "d", "i", nullptr},
        {QString(), QString(), "i", nullptr},
    };
    expectBuiltEverywhere(cases, [](const BuiltCase& c) {
        const auto url = KNOneDriveURL::initWithServerId(c.first, c.second, c.third);
        const auto thumbnail = KNOneDriveThumbnailURL::initWithServerId(c.first, c.second, c.third);
        if (!url || !thumbnail)
            return url || thumbnail ? QStringLiteral("<one of two>") : QString();
        const auto parsed = KNURLParts::parse(url->string(), u"onedrive");
        if (!parsed || parsed->host != url->parts().host || parsed->path != url->parts().path ||
            parsed->query != url->parts().query || parsed->query.isNull() != url->parts().query.isNull() ||
            thumbnail->string() != url->string() || url->serverId() != c.first || url->identifier() != c.third)
            return QStringLiteral("<parts differ>");
        return url->string();
    });
}

// A request for an account that is not linked completes exactly once with
// nothing (Google Drive later, on the caller's queue); a caller never waits
// for an answer that never comes.
TEST(NetworkCloudURLsTest, RequestsCompleteAtOnceWithNothing)
{
    std::vector<std::shared_ptr<KNURL>> urls = {
        KNDropboxURL::initWithString(QStringLiteral("dropbox://1/f")),
        KNGoogleDriveURL::initWithString(QStringLiteral("googledrive://S/f")),
        KNOneDriveURL::initWithString(QStringLiteral("onedrive://A/f")),
    };
    for (const auto& url : urls) {
        ASSERT_NE(url, nullptr);
        int calls = 0;
        url->generateURLWithCompletion([&](const QUrl& address, const QString& token) {
            ++calls;
            EXPECT_TRUE(address.isEmpty());
            EXPECT_TRUE(token.isNull());
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return calls > 0; }, 5000));
        QTest::qWait(20);
        EXPECT_EQ(calls, 1) << url->string().toStdString();
    }
    // SMB and FTP addresses are their own playable addresses, without a token.
    const auto smb = KNSMBURL::initWithString(QStringLiteral("smb://nas/s/f"));
    int smbCalls = 0;
    smb->generateURLWithCompletion([&](const QUrl& address, const QString& token) {
        ++smbCalls;
        EXPECT_EQ(address, QUrl(QStringLiteral("smb://nas/s/f")));
        EXPECT_TRUE(token.isNull());
    });
    EXPECT_EQ(smbCalls, 1);
    const auto ftp = KNFTPURL::initWithString(QStringLiteral("ftp://host/f"));
    int ftpCalls = 0;
    ftp->generateURLWithCompletion([&](const QUrl& address, const QString& token) {
        ++ftpCalls;
        EXPECT_EQ(address, QUrl(QStringLiteral("ftp://host/f")));
        EXPECT_TRUE(token.isNull());
    });
    EXPECT_EQ(ftpCalls, 1);
    std::vector<std::shared_ptr<KNThumbnailURL>> thumbnails = {
        KDDropboxThumbnailURL::initWithString(QStringLiteral("dropbox://1/f")),
        KNGoogleDriveThumbnailURL::initWithString(QStringLiteral("googledrive://S/f")),
        KNOneDriveThumbnailURL::initWithString(QStringLiteral("onedrive://A/f")),
    };
    for (const auto& thumbnail : thumbnails) {
        ASSERT_NE(thumbnail, nullptr);
        int calls = 0;
        thumbnail->getThumbnailWithCompletion([&](const QUrl& file, const QImage& image) {
            ++calls;
            EXPECT_TRUE(file.isEmpty());
            EXPECT_TRUE(image.isNull());
        });
        EXPECT_EQ(calls, 1) << thumbnail->string().toStdString();
    }
}

} // namespace
