/*
 * Checks the address classes for music and photo library items: which texts each one accepts, what
 * it stores, and which file or picture it leads to. The string tests need no library: they run a
 * table of texts through all the classes and check that stored strings are accepted again. The
 * item tests create media files in temporary folders, point the shared libraries at those folders,
 * and turn ids into addresses and back into files. Thumbnails are delivered on another thread, so
 * a helper waits for them, and teardown lets the pool finish before the shared libraries are
 * reset.
 */
#include "access/local/KDiPhotoThumbnailURL.h"
#include "access/local/KDiPhotoURL.h"
#include "access/local/KDiPhotoVideoURL.h"
#include "access/local/KDiTunesMusicURL.h"
#include "access/local/KDiTunesThumbnailURL.h"
#include "access/local/KDiTunesVideoURL.h"

#include "platform/foundation/Dispatch.h"
#include "platform/library/MediaFixtures.h"
#include "platform/library/MediaLibrary.h"
#include "platform/photos/PhotoLibrary.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace {

// ---- Stored string forms -------------------------------------------------

enum Kind { Music, MusicThumb, Video, Photo, PhotoThumb, PhotoVideo, KindCount };
// Indexed by Kind, so both lists must keep the same order. The names only label failures; a mix-up
// would blame the wrong class without failing a test.
const char* const kKindNames[] = {"KDiTunesMusicURL", "KDiTunesThumbnailURL", "KDiTunesVideoURL",
                                  "KDiPhotoURL",      "KDiPhotoThumbnailURL", "KDiPhotoVideoURL"};

// The string and host an object made by initWithString of one class holds;
// nothing when the class refuses the text.
struct Made {
    QString string;
    // Stays null for the video class, whose host make does not read.
    QString host;
};

// Turns a Kind known only at run time into a call of the matching class, so that one loop can try
// a text on all of them.
std::optional<Made> make(Kind kind, const QString& text)
{
    // Generic because each class's initWithString returns its own pointer type. It needs only a
    // null test, string() and host().
    auto withHost = [](const auto& url) -> std::optional<Made> {
        if (!url)
            return std::nullopt;
        return Made{url->string(), url->host()};
    };
    switch (kind) {
    case Music: return withHost(KDiTunesMusicURL::initWithString(text));
    case MusicThumb: return withHost(KDiTunesThumbnailURL::initWithString(text));
    case Photo: return withHost(KDiPhotoURL::initWithString(text));
    case PhotoThumb: return withHost(KDiPhotoThumbnailURL::initWithString(text));
    case PhotoVideo: return withHost(KDiPhotoVideoURL::initWithString(text));
    case Video: {
        const auto url = KDiTunesVideoURL::initWithString(text);
        if (!url)
            return std::nullopt;
        return Made{url->string(), QString()};
    }
    // A count, not a class. It is named so that the switch covers every enumerator, and it ends in
    // the empty result below.
    case KindCount: break;
    }
    return std::nullopt;
}

// One text and what must come of it. With an empty acceptedBy the other two fields are not looked
// at.
struct StoredCase {
    QString text;
    std::vector<Kind> acceptedBy; // every other class refuses the text
    QString string;               // what the accepting classes store
    QString host;                 // the id they carry (not for the video class)
};

// A null QString is distinct from an empty one, and the table has a row for each.
const QString kNull;

std::vector<StoredCase> storedCases()
{
    // The same identifier as the library writes it and as it is stored, with each "/" turned into
    // %2F so that it fits into the host part of an address.
    const QString photoID = "ABC-123/L0/001";
    const QString photoHost = "ABC-123%2FL0%2F001";
    return {
        // Music library songs and their artwork.
        {"iTunes://42", {Music, MusicThumb}, "iTunes://42", "42"},
        {"iTunes://42/extra?x=1", {Music, MusicThumb}, "iTunes://42/extra?x=1", "42"},
        {"%iTunes%/42", {Music, MusicThumb}, "iTunes://42", "42"},
        {"Vantroc-iTunes://42", {Music, MusicThumb}, "iTunes://42", "42"},
        {"iTunes://", {}, {}, {}},
        {"%iTunes%/", {}, {}, {}},
        {"Vantroc-iTunes://", {}, {}, {}},
        {"iTunes:42", {}, {}, {}},
        {"ITUNES://42", {}, {}, {}},
        {"itunes://42", {}, {}, {}},
        {"%itunes%/42", {}, {}, {}},
        {"vantroc-itunes://42", {}, {}, {}},
        {"iTunes://4 2", {}, {}, {}},
        // Music library videos: the library's asset address.
        {"ipod-library://item/item.mp4?id=123", {Video}, "ipod-library://item/item.mp4?id=123", {}},
        {"ipod-library://item/item.m4v?id=9", {Video}, "ipod-library://item/item.m4v?id=9", {}},
        {"IPOD-LIBRARY://item/item.mp4?id=123", {}, {}, {}},
        {"ipod-library://item/a b.mp4", {}, {}, {}},
        // Photos pictures and their thumbnails.
        {"iPhoto://" + photoHost, {Photo, PhotoThumb}, "iPhoto://" + photoHost, photoID},
        {"%iPhoto%/" + photoID, {Photo, PhotoThumb}, "iPhoto://" + photoHost, photoID},
        {"iphoto-library://" + photoID, {Photo, PhotoThumb}, "iPhoto://" + photoHost, photoID},
        {"iPhoto://", {}, {}, {}},
        {"%iPhoto%/", {}, {}, {}},
        {"iphoto://ABC", {}, {}, {}},
        {"IPHOTO://ABC", {}, {}, {}},
        {"iPhoto-library://ABC", {}, {}, {}},
        // Photos videos.
        {"iPhotoVideo://" + photoHost, {PhotoVideo}, "iPhotoVideo://" + photoHost, photoID},
        {"iphoto-videos://" + photoID, {PhotoVideo}, "iPhotoVideo://" + photoHost, photoID},
        {"iphoto-videos://", {}, {}, {}},
        {"iphotovideo://ABC", {}, {}, {}},
        {"IPHOTOVIDEO://ABC", {}, {}, {}},
        {"iPhotoVideos://ABC", {}, {}, {}},
        // Nobody's.
        {"https://example.com/song.mp3", {}, {}, {}},
        {"file:///home/user/Music/a.mp3", {}, {}, {}},
        {"", {}, {}, {}},
        {kNull, {}, {}, {}},
        {"not an address", {}, {}, {}},
    };
}

TEST(LibraryURLStringsTest, EachStoredFormIsAcceptedByItsClassesOnly)
{
    for (const StoredCase& c : storedCases()) {
        for (int k = 0; k < KindCount; ++k) {
            SCOPED_TRACE(QStringLiteral("%1 <- \"%2\"").arg(QLatin1String(kKindNames[k]), c.text).toStdString());
            const Kind kind = Kind(k);
            const std::optional<Made> made = make(kind, c.text);
            // Classes missing from the list must refuse the text, so each row also guards against
            // one class taking another's addresses.
            const bool accepts = std::find(c.acceptedBy.begin(), c.acceptedBy.end(), kind) != c.acceptedBy.end();
            ASSERT_EQ(made.has_value(), accepts);
            if (!made)
                continue;
            EXPECT_EQ(made->string, c.string);
            if (kind != Video) {
                EXPECT_EQ(made->host, c.host);
            }
            // What an object stores is accepted again, unchanged.
            const std::optional<Made> again = make(kind, made->string);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->string, made->string);
        }
    }
}

TEST(LibraryURLStringsTest, ObjectsMadeFromIdsWriteTheCurrentForm)
{
    EXPECT_EQ(KDiTunesMusicURL::initWithITunesID(7)->string(), "iTunes://7");
    // A song and its artwork share one string, so the text alone does not tell which class wrote
    // it.
    EXPECT_EQ(KDiTunesThumbnailURL::initWithITunesID(7)->string(), "iTunes://7");
    // The largest unsigned 64-bit value; passing through a signed number on the way would turn it
    // into -1.
    EXPECT_EQ(KDiTunesMusicURL::initWithITunesID(18446744073709551615ULL)->string(), "iTunes://18446744073709551615");

    struct Case {
        QString id;
        QString host;
    };
    // Characters with a meaning in addresses must be escaped, or the id would be cut short: a bare
    // "?" would start a query and a bare "#" a fragment. "%" becomes %25, so that unescaping gives
    // it back once. Letters outside ASCII are escaped by their UTF-8 bytes, which makes two
    // escapes for "é".
    const Case cases[] = {
        {"ABC/L0/001", "ABC%2FL0%2F001"},
        {"a b%c?d#e@f", "a%20b%25c%3Fd%23e%40f"},
        {"x:y_z~-.!", "x%3Ay_z~-.!"}, // a bare ":" would start a port
        {QString::fromUtf8("é"), "%C3%A9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id.toStdString());
        const auto photo = KDiPhotoURL::initWithIPhotoID(c.id);
        const auto thumb = KDiPhotoThumbnailURL::initWithIPhotoID(c.id);
        const auto video = KDiPhotoVideoURL::initWithIPhotoID(c.id);
        ASSERT_TRUE(photo && thumb && video);
        EXPECT_EQ(photo->string(), "iPhoto://" + c.host);
        EXPECT_EQ(thumb->string(), "iPhoto://" + c.host);
        EXPECT_EQ(video->string(), "iPhotoVideo://" + c.host);
        // The identifier comes back whole from the stored string.
        EXPECT_EQ(KDiPhotoURL::initWithString(photo->string())->host(), c.id);
        EXPECT_EQ(KDiPhotoVideoURL::initWithString(video->string())->host(), c.id);
    }
    // Without an identifier there is no object, whether the text is null or empty.
    EXPECT_FALSE(KDiPhotoURL::initWithIPhotoID(QString()));
    EXPECT_FALSE(KDiPhotoVideoURL::initWithIPhotoID(""));
}

TEST(LibraryURLStringsTest, VideoAddressTakesAnyAddressObjectButOnlyAssetText)
{
    const auto https = KDiTunesVideoURL::initWithUrl(QUrl("https://example.com/movie.mp4"));
    ASSERT_TRUE(https);
    EXPECT_EQ(https->string(), "https://example.com/movie.mp4");
    // The address object was accepted, but its text is not: initWithString takes only the
    // library's asset addresses. A web address therefore cannot be restored from its stored
    // string.
    EXPECT_FALSE(KDiTunesVideoURL::initWithString(https->string()));
    EXPECT_FALSE(KDiTunesVideoURL::initWithUrl(QUrl()));

    const auto asset = KDiTunesVideoURL::initWithUrl(QUrl("ipod-library://item/item.mp4?id=5"));
    ASSERT_TRUE(asset);
    const auto again = KDiTunesVideoURL::initWithString(asset->string());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->string(), "ipod-library://item/item.mp4?id=5");
    EXPECT_EQ(again->url(), asset->url());

    // Any address other than an asset address is handed back as it is.
    QUrl given;
    // Captures locals by reference and reads the result right after the call, which works because
    // the block runs before the call returns.
    https->generateURLWithCompletion([&](const QUrl& url, const QString& token) {
        given = url;
        EXPECT_TRUE(token.isNull());
    });
    EXPECT_EQ(given, QUrl("https://example.com/movie.mp4"));
}

// ---- Addresses and thumbnails of library items ---------------------------

struct Delivered {
    QUrl file;
    QImage image;
    // Starts as true, so a block that never ran cannot pass the checks that expect false.
    bool onMainThread = true;
    int calls = 0;
};

// Runs a thumbnail request and waits for its block; then waits for the pool
// to be idle so a second call would have been seen.
Delivered thumbnail(KNThumbnailURL& url)
{
    // The block holds its own shares of these three objects. Should it run only after the wait
    // below has timed out and this function has returned, it would still write to live memory.
    auto promise = std::make_shared<std::promise<void>>();
    auto result = std::make_shared<Delivered>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    url.getThumbnailWithCompletion([=](const QUrl& file, const QImage& image) {
        // fetch_add returns the count before this call, so only the first delivery gets in. Later
        // ones are just counted, since setting the promise twice would throw.
        if (calls->fetch_add(1) == 0) {
            result->file = file;
            result->image = image;
            result->onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
            promise->set_value();
        }
    });
    // This thread is blocked while it waits, so a block delivered through its event loop would run
    // into the timeout. EXPECT is used because ASSERT cannot return from a function that has a
    // result.
    EXPECT_EQ(promise->get_future().wait_for(std::chrono::seconds(120)), std::future_status::ready);
    foundation::Dispatch::pool()->waitForDone();
    // Read only once the pool is idle, so that it includes any extra delivery.
    result->calls = calls->load();
    return *result;
}

// The address generateURLWithCompletion gives, checking it completes at once,
// once, without a token.
QUrl playable(KNURL& url)
{
    int calls = 0;
    QUrl given;
    // The block refers to locals of this function, so it has to finish before
    // generateURLWithCompletion returns; the count of 1 checked right after the call confirms that
    // it did.
    url.generateURLWithCompletion([&](const QUrl& u, const QString& token) {
        ++calls;
        given = u;
        EXPECT_TRUE(token.isNull());
    });
    EXPECT_EQ(calls, 1);
    return given;
}

// Gives each test its own empty music, video and picture folders behind the shared libraries.
// Tests add their files first and then look them up by path to learn their ids.
class LibraryItemURLsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        music = m_dir.filePath("Music");
        movies = m_dir.filePath("Videos");
        pictures = m_dir.filePath("Pictures");
        QDir().mkpath(music);
        QDir().mkpath(movies);
        QDir().mkpath(pictures);
        library::MediaLibrary::setSharedRoots(music, movies);
        photos::PhotoLibrary::setSharedRoot(pictures);
    }
    void TearDown() override
    {
        // The order matters: work still in the pool may be using the shared libraries, so it
        // finishes before they are reset. The temporary folder goes last, when the members are
        // destroyed after TearDown.
        foundation::Dispatch::pool()->waitForDone();
        library::MediaLibrary::resetShared();
        photos::PhotoLibrary::resetShared();
    }

    // Declared first, so it is set up before the other members and torn down after them.
    testsupport::TestHome home;
    QTemporaryDir m_dir;
    QString music;
    QString movies;
    QString pictures;
};

TEST_F(LibraryItemURLsTest, SongAddressPlaysTheFileAndItsThumbnailIsTheArtwork)
{
    const QString coverPath = m_dir.filePath("cover.png");
    ASSERT_TRUE(fixtures::makePicture(coverPath, QSize(64, 32)));
    // The subfolder and the space in the name check that the address survives both.
    const QString withCover = music + "/Album/cover song.mp3";
    const QString bare = music + "/bare.mp3";
    ASSERT_TRUE(fixtures::makeSong(withCover, {.title = "With cover"}, coverPath));
    ASSERT_TRUE(fixtures::makeSong(bare, {.title = "Bare"}));
    const auto lib = library::MediaLibrary::shared();
    const quint64 coverID = lib->itemWithFilePath(withCover)->persistentID;
    const quint64 bareID = lib->itemWithFilePath(bare)->persistentID;

    // Every stored form of the id leads to the same file.
    const QString id = QString::number(coverID);
    for (const QString& text : {"iTunes://" + id, "%iTunes%/" + id, "Vantroc-iTunes://" + id}) {
        SCOPED_TRACE(text.toStdString());
        const auto url = KDiTunesMusicURL::initWithString(text);
        ASSERT_TRUE(url);
        ASSERT_TRUE(url->getMediaItem());
        EXPECT_EQ(url->getMediaItem()->title, "With cover");
        // The canonical path is compared because the temporary folder may itself be reached
        // through a link.
        EXPECT_EQ(playable(*url), QUrl::fromLocalFile(QFileInfo(withCover).canonicalFilePath()));
    }

    const auto thumb = KDiTunesThumbnailURL::initWithITunesID(coverID);
    const Delivered art = thumbnail(*thumb);
    EXPECT_EQ(art.calls, 1);
    EXPECT_FALSE(art.onMainThread);
    EXPECT_TRUE(art.file.isEmpty());
    // The 64 by 32 cover is scaled up four times, so the longer side is 256 and the proportions
    // stay.
    EXPECT_EQ(art.image.size(), QSize(256, 128));

    const Delivered none = thumbnail(*KDiTunesThumbnailURL::initWithITunesID(bareID));
    // A song without artwork still gets its one call, with nothing in it, so that a caller waiting
    // for an answer is not left hanging.
    EXPECT_EQ(none.calls, 1);
    EXPECT_TRUE(none.image.isNull());
    EXPECT_TRUE(none.file.isEmpty());
}

TEST_F(LibraryItemURLsTest, SongAddressOfAnUnknownIdGivesNothing)
{
    const QString song = music + "/a.mp3";
    ASSERT_TRUE(fixtures::makeSong(song));
    const quint64 id = library::MediaLibrary::shared()->itemWithFilePath(song)->persistentID;

    // Each text has an accepted form, so an object is made, and only the lookup fails. Flipping
    // the lowest bit always gives a different id, 42 becoming 43 for example. An added zero or
    // letter must not be ignored when the id is read, or "042" would find item 42.
    const QString texts[] = {
        "iTunes://" + QString::number(id ^ 1), // no such item
        "iTunes://0" + QString::number(id),    // not the id as written in decimal
        "iTunes://abc",
        "%iTunes%/" + QString::number(id) + "x",
    };
    for (const QString& text : texts) {
        SCOPED_TRACE(text.toStdString());
        const auto url = KDiTunesThumbnailURL::initWithString(text);
        ASSERT_TRUE(url);
        EXPECT_FALSE(url->getMediaItem());
        EXPECT_TRUE(playable(*url).isEmpty());
        const Delivered none = thumbnail(*url);
        EXPECT_EQ(none.calls, 1);
        EXPECT_TRUE(none.image.isNull());
    }
}

TEST_F(LibraryItemURLsTest, VideoAssetAddressPlaysTheFileUntilItIsGone)
{
    const QString clip = movies + "/clip.mp4";
    ASSERT_TRUE(fixtures::makeVideo(clip));
    const auto lib = library::MediaLibrary::shared();
    const library::MediaItemPtr item = lib->itemWithFilePath(clip);
    ASSERT_TRUE(item);

    const auto made = KDiTunesVideoURL::initWithUrl(item->assetURL());
    ASSERT_TRUE(made);
    // Goes through the stored string, so what plays is what a saved address would lead to.
    const auto stored = KDiTunesVideoURL::initWithString(made->string());
    ASSERT_TRUE(stored);
    EXPECT_EQ(playable(*stored), QUrl::fromLocalFile(QFileInfo(clip).canonicalFilePath()));

    ASSERT_TRUE(QFile::remove(clip));
    // The same object gave the file a moment ago, so the file is looked for at each request and
    // not only when the object is made.
    EXPECT_TRUE(playable(*stored).isEmpty());
}

TEST_F(LibraryItemURLsTest, PhotoAddressesFindTheAssetAndItsThumbnail)
{
    const QString picture = pictures + "/Holidays/beach.png";
    ASSERT_TRUE(fixtures::makePicture(picture, QSize(600, 300)));
    const QString clip = pictures + "/Holidays/clip.mp4";
    ASSERT_TRUE(fixtures::makeVideo(clip));
    const auto lib = photos::PhotoLibrary::shared();
    const photos::AssetPtr pictureAsset = lib->assetWithFilePath(picture);
    const photos::AssetPtr videoAsset = lib->assetWithFilePath(clip);
    ASSERT_TRUE(pictureAsset && videoAsset);

    const auto photo = KDiPhotoURL::initWithIPhotoID(pictureAsset->localIdentifier());
    ASSERT_TRUE(photo);
    EXPECT_TRUE(photo->string().contains("%2F")); // the identifier's "/" is escaped
    EXPECT_FALSE(photo->string().mid(9).contains('/'));
    const auto stored = KDiPhotoURL::initWithString(photo->string());
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->getAsset());
    EXPECT_EQ(stored->getAsset()->filePath(), pictureAsset->filePath());
    EXPECT_EQ(playable(*stored), pictureAsset->fileURL());

    // Built from the photo's string, as both classes read the same form.
    const auto thumb = KDiPhotoThumbnailURL::initWithString(photo->string());
    const Delivered small = thumbnail(*thumb);
    EXPECT_EQ(small.calls, 1);
    EXPECT_FALSE(small.onMainThread);
    EXPECT_TRUE(small.file.isEmpty());
    // The 600 by 300 picture is scaled down to the size that the small song cover is scaled up to:
    // 256 on the longer side.
    EXPECT_EQ(small.image.size(), QSize(256, 128));

    // Made from the id, written out and read back, so the asset is found through the stored form.
    const auto video = KDiPhotoVideoURL::initWithString(
        KDiPhotoVideoURL::initWithIPhotoID(videoAsset->localIdentifier())->string());
    ASSERT_TRUE(video);
    ASSERT_TRUE(video->getAsset());
    EXPECT_EQ(video->getAsset()->mediaType(), photos::AssetMediaTypeVideo);
    EXPECT_EQ(playable(*video), videoAsset->fileURL());
}

TEST_F(LibraryItemURLsTest, PhotoAddressOfADeletedAssetGivesNothingOnce)
{
    const QString picture = pictures + "/p.png";
    ASSERT_TRUE(fixtures::makePicture(picture, QSize(20, 20)));
    const QString id = photos::PhotoLibrary::shared()->assetWithFilePath(picture)->localIdentifier();
    const auto thumb = KDiPhotoThumbnailURL::initWithIPhotoID(id);
    // Found while the file exists, so the empty results below come from the removal and not from a
    // bad id.
    ASSERT_TRUE(thumb->getAsset());

    ASSERT_TRUE(QFile::remove(picture));
    EXPECT_FALSE(thumb->getAsset());
    EXPECT_TRUE(playable(*thumb).isEmpty());
    const Delivered none = thumbnail(*thumb);
    // The request still ends with exactly one call, though there is nothing to show.
    EXPECT_EQ(none.calls, 1);
    EXPECT_TRUE(none.image.isNull());

    // The id alone is enough to make an object, even with its asset gone. That something is
    // missing shows only when the asset or the address is asked for.
    const auto video = KDiPhotoVideoURL::initWithIPhotoID(id);
    EXPECT_FALSE(video->getAsset());
    EXPECT_TRUE(playable(*video).isEmpty());
}

} // namespace
