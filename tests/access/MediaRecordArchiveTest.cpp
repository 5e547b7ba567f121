// Keyed archive of the media record: what survives, what is rebuilt, what
// decoding adds by location.
#include "access/local/KDLocalURL.h"
#include "model/KDMediaInfo.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/photos/Asset.h"

#include "support/TestHome.h"

#include <QDir>
#include <QVariantMap>

#include <gtest/gtest.h>

using foundation::CodingPtr;
using foundation::KeyedArchiver;
using foundation::KeyedUnarchiver;

namespace {

// Seven of these are the locations marksMetadata names; 0, 200, 700 and 42 are not, so both
// outcomes of decoding get checked.
const qint32 kLocations[] = {0, 100, 101, 200, 300, 301, 400, 500, 600, 700, 42};

// Holds the expected answer for each location, written out apart from the code under test. A
// location whose records are to be marked on decoding needs a case here and an entry in
// kLocations.
bool marksMetadata(qint32 location)
{
    switch (location) {
    case 100:
    case 101:
    case 300:
    case 301:
    case 400:
    case 500:
    case 600:
        return true;
    default:
        return false;
    }
}

// A record with every field set, URL strings each registry class accepts.
KDMediaInfoPtr fullRecord(qint32 location)
{
    auto info = std::make_shared<KDMediaInfo>();
    info->setType(KDMediaTypeVideo);
    info->setFilename(QString::fromUtf8("Don’t look – now.mkv"));
    if (location == KDMediaLocationDocuments)
        info->setUrl(KDLocalURL::initWithFilePath(QStringLiteral("Films.videos/Don’t look.mkv")));
    else
        info->setUrl(KNHTTPURL::initWithString(QStringLiteral("https://media.example/films/dont%20look.mkv")));
    info->setMime(QStringLiteral("video/x-matroska"));
    info->setDidl(QStringLiteral("<DIDL-Lite><item id=\"1\"/></DIDL-Lite>"));
    info->setSubtitles({KNHTTPURL::initWithString(QStringLiteral("http://media.example/a.en.srt")),
                        KDLocalURL::initWithFilePath(QStringLiteral("Films.videos/a.fr.srt"))});
    info->setNative(true);
    // The size is above 4294967295, the largest unsigned 32-bit value, so a size cut to 32 bits
    // would show up in the comparison.
    info->setVideoID(KNVideoID::videoIDWithPath(QStringLiteral("/Films.videos/dont look.mkv"),
                                                QString::fromUtf8("Don’t look – now"), 5000000000LL));
    info->setWidth(1920);
    info->setHeight(1080);
    info->setTitle(QStringLiteral("Don't Look Now"));
    info->setArtist(QStringLiteral("Someone"));
    info->setAlbum(QStringLiteral("Films"));
    info->setAlbumArtURL(KNHTTPThumbnailURL::initWithString(QStringLiteral("https://media.example/cover.jpg")));
    info->setDuration(6600);
    info->setLocation(location);
    info->setServerID(QStringLiteral("server-1"));
    info->setObjectID(QStringLiteral("64$1$2"));
    info->setPath(QStringLiteral("/Films/1973"));

    // False on purpose: a true value after the round trip can then come from decoding alone and
    // not from the archive.
    info->setLoadMetadata(false);
    // This field and the three below are not archived. They get values other than the defaults, so
    // the test can see them lost: a track number of 7 must come back as 0.
    info->setAlbumArtFile(QDir::temp().filePath(QStringLiteral("vantroc-no-such-cover.jpg")));
    info->setTrackNumber(7);
    info->setCreationDate(1.7e9);
    info->setPhotoAsset(std::make_shared<photos::Asset>(QStringLiteral("id"), photos::AssetMediaTypeVideo, QStringLiteral("/x")));
    return info;
}

// Sends a record through the archive and back, giving a separate object. The class is registered
// first so that the name in the archive can be turned into a KDMediaInfo. Callers assert the
// result before they use it.
KDMediaInfoPtr roundTrip(const KDMediaInfoPtr& info)
{
    KDMediaInfo::registerArchiveClass();
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(CodingPtr(info));
    // EXPECT and not ASSERT, because an ASSERT returns without a value and so does not compile in
    // a function that returns one.
    EXPECT_FALSE(data.isEmpty());
    return foundation::archivedObjectCast<KDMediaInfo>(KeyedUnarchiver::unarchiveObjectWithData(data));
}

QString urlString(const std::shared_ptr<KNURL>& url)
{
    return url ? url->string() : QStringLiteral("<none>");
}

// Compares the fields that the archive is meant to keep. Those left out, such as loadMetadata and
// trackNumber, may differ after decoding and are checked by the tests themselves. A failed ASSERT
// ends just this function; the calling test goes on.
void expectArchivedFieldsEqual(const KDMediaInfo& a, const KDMediaInfo& b)
{
    EXPECT_EQ(a.type(), b.type());
    EXPECT_EQ(a.filename(), b.filename());
    EXPECT_EQ(urlString(a.url()), urlString(b.url()));
    EXPECT_EQ(a.mime(), b.mime());
    EXPECT_EQ(a.didl(), b.didl());
    ASSERT_EQ(a.subtitles().size(), b.subtitles().size());
    for (int i = 0; i < a.subtitles().size(); ++i)
        EXPECT_EQ(urlString(a.subtitles()[i]), urlString(b.subtitles()[i]));
    EXPECT_EQ(a.native(), b.native());
    // Presence is compared first, since the block below reads both objects; the same is done for
    // nameID, which can be missing while the path is there.
    ASSERT_EQ(bool(a.videoID()), bool(b.videoID()));
    if (a.videoID()) {
        EXPECT_EQ(a.videoID()->pathID(), b.videoID()->pathID());
        ASSERT_EQ(bool(a.videoID()->nameID()), bool(b.videoID()->nameID()));
        if (a.videoID()->nameID()) {
            EXPECT_EQ(a.videoID()->nameID()->stringValue(), b.videoID()->nameID()->stringValue());
            EXPECT_EQ(a.videoID()->nameID()->filesize(), b.videoID()->nameID()->filesize());
        }
        EXPECT_TRUE(a.videoID()->isEqualToVideoId(b.videoID().get()));
    }
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(a.height(), b.height());
    EXPECT_EQ(a.title(), b.title());
    EXPECT_EQ(a.artist(), b.artist());
    EXPECT_EQ(a.album(), b.album());
    EXPECT_EQ(urlString(a.albumArtURL()), urlString(b.albumArtURL()));
    EXPECT_EQ(a.duration(), b.duration());
    EXPECT_EQ(a.location(), b.location());
    EXPECT_EQ(a.serverID(), b.serverID());
    EXPECT_EQ(a.objectID(), b.objectID());
    EXPECT_EQ(a.path(), b.path());
}

// An archive written field by field, as an older version or another tool
// might have left it, under the record's class name.
class StoredRecord : public foundation::Coding {
public:
    // Despite the name, a value can also be a list: the subtitles in UrlsNoClassAcceptsAreDropped
    // are stored as a QVariantList.
    QVariantMap strings;
    qint32 location = 0;

    // Naming KDMediaInfo here makes the unarchiver build a KDMediaInfo from these fields, not a
    // StoredRecord.
    QStringList archiveClassChain() const override { return {QStringLiteral("KDMediaInfo"), QStringLiteral("NSObject")}; }
    void encodeWithCoder(KeyedArchiver& coder) const override
    {
        // Just the keys in the map are written, so a test leaves a key out to make it missing;
        // location is written each time.
        for (auto it = strings.begin(); it != strings.end(); ++it)
            coder.encodeObject(it.value(), it.key());
        coder.encodeInt32(location, QStringLiteral("location"));
    }
};

// Archives the given fields as a StoredRecord and decodes them as a KDMediaInfo. This reaches
// input that roundTrip is not meant to produce, such as malformed or missing values.
KDMediaInfoPtr decodeStored(const QVariantMap& strings, qint32 location)
{
    KDMediaInfo::registerArchiveClass();
    auto stored = std::make_shared<StoredRecord>();
    stored->strings = strings;
    stored->location = location;
    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(CodingPtr(stored));
    return foundation::archivedObjectCast<KDMediaInfo>(KeyedUnarchiver::unarchiveObjectWithData(data));
}

TEST(MediaRecordArchive, EveryLocationKeepsArchivedFieldsAndLosesTheOthers)
{
    testsupport::TestHome home;
    for (qint32 location : kLocations) {
        SCOPED_TRACE(location);
        const KDMediaInfoPtr original = fullRecord(location);
        const KDMediaInfoPtr copy = roundTrip(original);
        ASSERT_TRUE(copy);
        // Another address shows that the record was rebuilt and not handed back.
        EXPECT_NE(copy.get(), original.get());
        expectArchivedFieldsEqual(*original, *copy);
        // URL objects come back as their classes.
        if (location == KDMediaLocationDocuments)
            EXPECT_TRUE(std::dynamic_pointer_cast<KDLocalURL>(copy->url()));
        else
            EXPECT_TRUE(std::dynamic_pointer_cast<KNHTTPURL>(copy->url()));
        // The string comparison above cannot tell a thumbnail URL from a plain one, so the class
        // is checked apart.
        EXPECT_TRUE(std::dynamic_pointer_cast<KNHTTPThumbnailURL>(copy->albumArtURL()));
        // Not archived.
        EXPECT_TRUE(copy->albumArtFile().isEmpty());
        EXPECT_EQ(copy->trackNumber(), 0);
        EXPECT_EQ(copy->creationDate(), 0.0);
        EXPECT_EQ(copy->photoAsset(), nullptr);
        // Added by decoding.
        EXPECT_EQ(copy->loadMetadata(), marksMetadata(location));
    }
}

TEST(MediaRecordArchive, EmptyRecordRoundTrips)
{
    const auto copy = roundTrip(std::make_shared<KDMediaInfo>());
    ASSERT_TRUE(copy);
    expectArchivedFieldsEqual(KDMediaInfo(), *copy);
    EXPECT_FALSE(copy->loadMetadata());
}

TEST(MediaRecordArchive, ArrayOfRecordsRoundTrips)
{
    testsupport::TestHome home;
    KDMediaInfo::registerArchiveClass();
    QVector<KDMediaInfoPtr> records;
    QVariantList array;
    for (qint32 location : kLocations) {
        records.append(fullRecord(location));
        array.append(QVariant::fromValue(CodingPtr(records.last())));
    }
    // An empty record follows the full ones, which makes 12 in all and shows that fields do not
    // carry over from the one before.
    records.append(std::make_shared<KDMediaInfo>());
    array.append(QVariant::fromValue(CodingPtr(records.last())));

    const QByteArray data = KeyedArchiver::archivedDataWithRootObject(QVariant(array));
    ASSERT_FALSE(data.isEmpty());
    EXPECT_TRUE(data.contains("KDMediaInfo"));
    const QVariantList back = KeyedUnarchiver::unarchiveObjectWithData(data).toList();
    ASSERT_EQ(back.size(), records.size());
    for (int i = 0; i < records.size(); ++i) {
        SCOPED_TRACE(i);
        const auto copy = foundation::archivedObjectCast<KDMediaInfo>(back[i]);
        ASSERT_TRUE(copy);
        expectArchivedFieldsEqual(*records[i], *copy);
    }
}

TEST(MediaRecordArchive, UrlStringNoClassAcceptsFallsBackToDocumentsOnlyForLocation100)
{
    testsupport::TestHome home;
    // This text has no scheme, so it takes the Documents location for it to be read as a path
    // below the Documents folder.
    const QVariantMap stored {{QStringLiteral("url"), QStringLiteral("Music/Live Set.mp3")}};

    const auto documents = decodeStored(stored, KDMediaLocationDocuments);
    ASSERT_TRUE(documents);
    const auto local = std::dynamic_pointer_cast<KDLocalURL>(documents->url());
    ASSERT_TRUE(local);
    // url() holds the full path on disk, while string() is written relative to Documents, with the
    // space as %20.
    EXPECT_EQ(local->url(), QUrl::fromLocalFile(home.documents() + QStringLiteral("/Music/Live Set.mp3")));
    EXPECT_EQ(local->string(), QStringLiteral("file:///Music/Live%20Set.mp3"));
    EXPECT_TRUE(documents->loadMetadata());

    const auto ftp = decodeStored(stored, KDMediaLocationFTP);
    ASSERT_TRUE(ftp);
    // For FTP the URL is dropped, yet the record is still decoded and marked.
    EXPECT_EQ(ftp->url(), nullptr);
    EXPECT_TRUE(ftp->loadMetadata());
}

// A Documents record stored without any address must not turn into the
// Documents folder itself (which delete or rename commands would then act on).
TEST(MediaRecordArchive, Location100WithoutUrlStringHasNoUrl)
{
    testsupport::TestHome home;
    const struct {
        const char* name;
        QVariantMap stored;
    } cases[] = {
        {"no url key", {}},
        {"empty url", {{QStringLiteral("url"), QString(QLatin1String(""))}}},
    };
    for (const auto& c : cases) {
        const auto info = decodeStored(c.stored, KDMediaLocationDocuments);
        ASSERT_TRUE(info) << c.name;
        EXPECT_EQ(info->url(), nullptr) << c.name;
        EXPECT_TRUE(info->loadMetadata()) << c.name;
    }
}

TEST(MediaRecordArchive, Location100FallbackRefusesPathsOutOfDocuments)
{
    testsupport::TestHome home;
    // The second path starts inside the folder and climbs out: a/../../secret.mkv comes down to
    // ../secret.mkv. A look at the first characters would miss it.
    for (const char* text : {"../../etc/passwd", "a/../../secret.mkv", "../x.mkv"}) {
        const auto info = decodeStored({{QStringLiteral("url"), QString::fromUtf8(text)}}, KDMediaLocationDocuments);
        ASSERT_TRUE(info) << text;
        EXPECT_EQ(info->url(), nullptr) << text;
    }
}

TEST(MediaRecordArchive, UrlsNoClassAcceptsAreDropped)
{
    testsupport::TestHome home;
    const QVariantMap stored {
        {QStringLiteral("url"), QStringLiteral("rtsp://camera.local/stream")},
        {QStringLiteral("albumArtURL"), QStringLiteral("rtsp://camera.local/still")},
        {QStringLiteral("subtitles"),
         QVariantList {QStringLiteral("http://h/a.srt"), QStringLiteral("rtsp://h/b.srt"), QStringLiteral("file:///c.srt")}},
    };
    const auto info = decodeStored(stored, KDMediaLocationUnset);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->url(), nullptr);
    EXPECT_EQ(info->albumArtURL(), nullptr);
    // Three subtitles are stored and the rtsp one in the middle is refused; the other two close up
    // and keep their order.
    ASSERT_EQ(info->subtitles().size(), 2);
    EXPECT_EQ(info->subtitles()[0]->string(), QStringLiteral("http://h/a.srt"));
    EXPECT_EQ(info->subtitles()[1]->string(), QStringLiteral("file:///c.srt"));
}

TEST(MediaRecordArchive, VideoIdentityNeedsStoredPath)
{
    // A name identity without a stored path is not enough to make a video identity.
    const auto nameOnly = decodeStored({{QStringLiteral("videoID.NameID"), QStringLiteral("film/12")}}, 300);
    ASSERT_TRUE(nameOnly);
    EXPECT_EQ(nameOnly->videoID(), nullptr);

    // The name identity is written as name/size. The text film has no size, so nameID is null, but
    // the path still gives an identity.
    const auto malformedName = decodeStored(
        {{QStringLiteral("videoID"), QStringLiteral("smb://h/s/film.mkv")}, {QStringLiteral("videoID.NameID"), QStringLiteral("film")}},
        300);
    ASSERT_TRUE(malformedName && malformedName->videoID());
    EXPECT_EQ(malformedName->videoID()->pathID(), QStringLiteral("smb://h/s/film.mkv"));
    EXPECT_EQ(malformedName->videoID()->nameID(), nullptr);

    // The size after the slash does not fit in 32 bits, so it must be read as a 64-bit number.
    const auto both = decodeStored(
        {{QStringLiteral("videoID"), QStringLiteral("p")}, {QStringLiteral("videoID.NameID"), QStringLiteral("film/5000000000")}},
        300);
    ASSERT_TRUE(both && both->videoID() && both->videoID()->nameID());
    EXPECT_EQ(both->videoID()->nameID()->filesize(), 5000000000LL);
}

TEST(MediaRecordArchive, MissingKeysDecodeEmpty)
{
    const auto info = decodeStored({}, 0);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type(), 0);
    // isNull is stricter than isEmpty: a missing key must give a null string, not an empty one.
    EXPECT_TRUE(info->filename().isNull());
    EXPECT_EQ(info->url(), nullptr);
    EXPECT_TRUE(info->subtitles().isEmpty());
    EXPECT_FALSE(info->native());
    EXPECT_EQ(info->videoID(), nullptr);
    EXPECT_EQ(info->duration(), 0);
    EXPECT_FALSE(info->loadMetadata());
}

} // namespace
