// URL objects of Documents files and of picked documents.
#include "access/local/KDiDocumentURL.h"
#include "access/local/KDLocalURL.h"

#include "platform/foundation/FileSystemPaths.h"

#include "support/TestHome.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QUrl inDocuments(const testsupport::TestHome& home, const QString& relative)
{
    return QUrl::fromLocalFile(relative.isEmpty() ? home.documents() : home.documents() + QLatin1Char('/') + relative);
}

TEST(LocalURL, StoredFormOfRelativePaths)
{
    testsupport::TestHome home;
    const struct {
        const char* path;
        const char* stored;
        const char* resolved; // relative to Documents
    } cases[] = {
        {"song.mp3", "file:///song.mp3", "song.mp3"},
        {"Concerts.music/Live Set.mp3", "file:///Concerts.music/Live%20Set.mp3", "Concerts.music/Live Set.mp3"},
        {"Films/Part #2?.mkv", "file:///Films/Part%20%232%3F.mkv", "Films/Part #2?.mkv"},
        {"100%.mp3", "file:///100%25.mp3", "100%.mp3"},
        {"Amélie.mkv", "file:///Am%C3%A9lie.mkv", "Amélie.mkv"},
        {"/song.mp3", "file:///song.mp3", "song.mp3"},
        {"", "file:///", ""},
        // Empty, "." and ".." components are dropped or applied; names that
        // only start with dots are names.
        {"///", "file:///", ""},
        {"a//b.mp3", "file:///a/b.mp3", "a/b.mp3"},
        {"a/b/", "file:///a/b", "a/b"},
        {"./a/./b.mp3", "file:///a/b.mp3", "a/b.mp3"},
        {"a/../b.mp3", "file:///b.mp3", "b.mp3"},
        {"a/..", "file:///", ""},
        {".hidden.mp3", "file:///.hidden.mp3", ".hidden.mp3"},
        {"..x/...mp3", "file:///..x/...mp3", "..x/...mp3"},
        {"a/.b/..c", "file:///a/.b/..c", "a/.b/..c"},
    };
    for (const auto& c : cases) {
        const auto url = KDLocalURL::initWithFilePath(QString::fromUtf8(c.path));
        ASSERT_TRUE(url) << c.path;
        EXPECT_EQ(url->string(), QString::fromUtf8(c.stored)) << c.path;
        EXPECT_EQ(url->url(), inDocuments(home, QString::fromUtf8(c.resolved))) << c.path;
        // Storing and rebuilding gives the same file.
        const auto rebuilt = KDLocalURL::initWithString(url->string());
        ASSERT_TRUE(rebuilt) << c.path;
        EXPECT_EQ(rebuilt->url(), url->url()) << c.path;
        EXPECT_EQ(rebuilt->string(), url->string()) << c.path;
    }
}

// Stored records written before names were kept as bytes must read and be
// written the same: every character in a valid name gives the stored form and
// address the URL parser gives it.
TEST(LocalURL, StoredFormOfEveryValidNameIsTheParsersOwn)
{
    testsupport::TestHome home;
    QStringList names;
    for (char16_t c = 1; c < 0x80; ++c) {
        if (c != u'/')
            names.append(QStringLiteral("a") + QChar(c) + QStringLiteral("b.mkv"));
    }
    names << QString::fromUtf8("Am\xc3\xa9lie.mkv") << QString::fromUtf8("\xf0\x9f\x8e\xac clip.mov")
          << QString::fromUtf8("\xe6\x98\xa0\xe7\x94\xbb/\xef\xbf\xbd.mp4") << QStringLiteral("Films.videos/a [1].mkv");
    for (const QString& name : names) {
        const auto url = KDLocalURL::initWithFilePath(name);
        ASSERT_TRUE(url) << name.toStdString();
        EXPECT_EQ(url->string(), QUrl::fromLocalFile(QLatin1Char('/') + name).toString(QUrl::FullyEncoded))
            << name.toStdString();
        EXPECT_EQ(url->url(), inDocuments(home, name)) << name.toStdString();
        EXPECT_EQ(url->url().toLocalFile(), home.documents() + QLatin1Char('/') + name) << name.toStdString();
        EXPECT_EQ(url->pathKey(), name) << name.toStdString();
        const auto rebuilt = KDLocalURL::initWithString(url->string());
        ASSERT_TRUE(rebuilt) << name.toStdString();
        EXPECT_EQ(rebuilt->url(), url->url()) << name.toStdString();
    }
}

// A name that is not valid UTF-8 keeps its bytes: escaped in the stored form,
// exact in the address handed out, and the same after storing and rebuilding.
TEST(LocalURL, NamesThatAreNotUtf8KeepTheirBytes)
{
    testsupport::TestHome home;
    const struct {
        QByteArray path;
        const char* stored;
    } cases[] = {
        {"bad\xff\xfe.mp4", "file:///bad%FF%FE.mp4"},
        {"Films/dir\xc3(/clip.mkv", "file:///Films/dir%C3(/clip.mkv"}, // broken two-byte sequence
        {"surrogate \xed\xa0\x80.mkv", "file:///surrogate%20%ED%A0%80.mkv"},
        {"overlong \xc0\xaf.mkv", "file:///overlong%20%C0%AF.mkv"},
        {"latin1 caf\xe9.mp3", "file:///latin1%20caf%E9.mp3"},
    };
    const QByteArray documents = QFile::encodeName(home.documents());
    for (const auto& c : cases) {
        const auto url = KDLocalURL::initWithFileSystemPath(c.path);
        ASSERT_TRUE(url) << c.stored;
        EXPECT_EQ(url->string(), QLatin1String(c.stored));
        EXPECT_EQ(url->relativePath(), c.path) << c.stored;
        EXPECT_EQ(foundation::fileSystemPath(url->url()), documents + '/' + c.path) << c.stored;
        // The key tells it apart from names that decode to the same text.
        EXPECT_EQ(url->pathKey(), QLatin1String(c.stored));

        const auto rebuilt = KDLocalURL::initWithString(url->string());
        ASSERT_TRUE(rebuilt) << c.stored;
        EXPECT_EQ(rebuilt->relativePath(), c.path) << c.stored;
        EXPECT_EQ(rebuilt->url(), url->url()) << c.stored;
        EXPECT_EQ(rebuilt->string(), url->string());
    }
    EXPECT_NE(KDLocalURL::initWithFileSystemPath("a\xff.mp4")->pathKey(),
              KDLocalURL::initWithFileSystemPath("a\xfe.mp4")->pathKey());
    EXPECT_EQ(KDLocalURL::initWithFileSystemPath("x/../../bad\xff"), nullptr);
}

TEST(LocalURL, StoredStringsAcceptedAndRefused)
{
    testsupport::TestHome home;
    const struct {
        const char* text;
        const char* resolved; // nullptr: refused
    } cases[] = {
        {"file:///song.mp3", "song.mp3"},
        {"file:///", ""},
        {"file:///Concerts.music/Live%20Set.mp3", "Concerts.music/Live Set.mp3"},
        {"file:///a/./b/../c.mp3", "a/c.mp3"}, // stays inside Documents
        {"file:///a%2Fb.mp3", "a/b.mp3"},
        {"http://example.com/song.mp3", nullptr},
        {"smb://host/share/song.mp3", nullptr},
        {"FILE:///song.mp3", nullptr}, // scheme compared as written
        {"File:///song.mp3", nullptr},
        {"not a url", nullptr},
        {"song.mp3", nullptr},
        {"", nullptr},
        // Paths that climb out of Documents.
        {"file:///../secret", nullptr},
        {"file:///a/../../secret", nullptr},
        {"file:///..%2F..%2Fetc%2Fpasswd", nullptr},
        {"file:///a%2F..%2F..%2Fsecret", nullptr},
        {"file:///%2E%2E/secret", nullptr},
        {"file:///%2e%2e%2fsecret", nullptr},
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto url = KDLocalURL::initWithString(text);
        if (!c.resolved) {
            EXPECT_EQ(url, nullptr) << c.text;
            continue;
        }
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->string(), text) << c.text; // kept as it stands
        EXPECT_EQ(url->url(), inDocuments(home, QString::fromUtf8(c.resolved))) << c.text;
        EXPECT_TRUE(url->url().toLocalFile().startsWith(home.documents())) << c.text;
    }
    EXPECT_EQ(KDLocalURL::initWithString(QString()), nullptr);
}

TEST(LocalURL, RelativePathsOutOfDocumentsAreRefused)
{
    testsupport::TestHome home;
    for (const char* path : {"..", "../secret", "a/../../secret", "./../x"})
        EXPECT_EQ(KDLocalURL::initWithFilePath(QString::fromUtf8(path)), nullptr) << path;
    const auto inside = KDLocalURL::initWithFilePath(QStringLiteral("a/../b.mp3"));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->url(), inDocuments(home, QStringLiteral("b.mp3")));
}

TEST(LocalURL, RebuiltAfterDocumentsMovedPointsIntoNewDocuments)
{
    QString stored;
    {
        testsupport::TestHome oldHome;
        const auto url = KDLocalURL::initWithFilePath(QStringLiteral("Films/a b.mkv"));
        stored = url->string();
        EXPECT_EQ(url->url(), inDocuments(oldHome, QStringLiteral("Films/a b.mkv")));
    }
    testsupport::TestHome newHome;
    const auto rebuilt = KDLocalURL::initWithString(stored);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->url(), inDocuments(newHome, QStringLiteral("Films/a b.mkv")));
    EXPECT_EQ(rebuilt->string(), stored);
}

TEST(LocalURL, GenerateURLCompletesBeforeReturning)
{
    testsupport::TestHome home;
    const auto url = KDLocalURL::initWithFilePath(QStringLiteral("song.mp3"));
    bool called = false;
    url->generateURLWithCompletion([&](const QUrl& playable, const QString& token) {
        called = true;
        EXPECT_EQ(playable, inDocuments(home, QStringLiteral("song.mp3")));
        EXPECT_TRUE(token.isNull());
    });
    EXPECT_TRUE(called);
}

// --- picked documents -----------------------------------------------------

// Counts grants and returns; refuses when told to.
struct AccessLog {
    int starts = 0;
    int stops = 0;
    bool grant = true;
};

class DocumentURLTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDiDocumentURL::AccessHandler handler;
        handler.start = [this](const QUrl&) {
            ++log.starts;
            return log.grant;
        };
        handler.stop = [this](const QUrl&) { ++log.stops; };
        KDiDocumentURL::setAccessHandler(handler);
    }
    void TearDown() override { KDiDocumentURL::setAccessHandler({}); }

    AccessLog log;
    const QUrl picked = QUrl::fromLocalFile(QStringLiteral("/media/usb/Holiday film.mkv"));
};

TEST_F(DocumentURLTest, HoldsAddressAndIsNeverRebuiltFromString)
{
    const auto url = KDiDocumentURL::initWithUrl(picked);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->url(), picked);
    EXPECT_EQ(url->string(), QStringLiteral("file:///media/usb/Holiday%20film.mkv"));
    EXPECT_FALSE(url->didStartAccessing());
    for (const QString& text : {url->string(), QStringLiteral("file:///x.mkv"), QStringLiteral("http://h/x"), QString()})
        EXPECT_EQ(KDiDocumentURL::initWithString(text), nullptr) << text.toStdString();
    EXPECT_EQ(KDiDocumentURL::initWithUrl(QUrl()), nullptr);
    EXPECT_EQ(log.starts, 0);
}

TEST_F(DocumentURLTest, GrantedAccessStartsOnceAndEndsOnceOnRelease)
{
    auto url = KDiDocumentURL::initWithUrl(picked);
    int calls = 0;
    for (int i = 0; i < 2; ++i) {
        url->generateURLWithCompletion([&](const QUrl& playable, const QString& token) {
            ++calls;
            EXPECT_EQ(playable, picked);
            EXPECT_TRUE(token.isNull());
        });
    }
    url->startAccessingSecurityScopedResource();
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(url->didStartAccessing());
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(log.stops, 0);
    url.reset();
    EXPECT_EQ(log.stops, 1);
}

TEST_F(DocumentURLTest, RefusedAccessStillHandsOutAddressAndNeverEnds)
{
    log.grant = false;
    auto url = KDiDocumentURL::initWithUrl(picked);
    bool called = false;
    url->generateURLWithCompletion([&](const QUrl& playable, const QString&) {
        called = true;
        EXPECT_EQ(playable, picked);
    });
    EXPECT_TRUE(called);
    EXPECT_FALSE(url->didStartAccessing());
    url->startAccessingSecurityScopedResource(); // a refusal is asked again
    EXPECT_EQ(log.starts, 2);
    url.reset();
    EXPECT_EQ(log.stops, 0);
}

TEST(DocumentURLDesktop, ReadableFileIsGrantedMissingFileIsNot)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("picked.mkv"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const auto present = KDiDocumentURL::initWithUrl(QUrl::fromLocalFile(path));
    present->startAccessingSecurityScopedResource();
    EXPECT_TRUE(present->didStartAccessing());

    const auto missing = KDiDocumentURL::initWithUrl(QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.mkv"))));
    missing->startAccessingSecurityScopedResource();
    EXPECT_FALSE(missing->didStartAccessing());
}

} // namespace
