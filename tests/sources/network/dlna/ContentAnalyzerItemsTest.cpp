// DIDL-Lite objects to DLNA media items: the kind by class, the resource
// chosen among several, subtitles and thumbnails gathered, the server's
// addresses rewritten to the address it was reached at, and the MIME type and
// extension tables.
#include "access/dlna/KNContentAnalyzer.h"
#include "platform/upnp/Didl.h"

#include <gtest/gtest.h>

namespace {

// Every resource gets the same duration (90) and size (1000), so a test can check that both reach
// the item without setting them. An argument left out stays a null string, and the tests below
// expect a null conversion to count as unconverted, the same as "0".
upnp::MediaResource res(const QString& uri, const QString& mime, const QString& ci = QString(),
                        const QString& profile = QString(), const QString& resolution = QString())
{
    upnp::MediaResource r;
    r.uri = uri;
    r.mimeType = mime;
    r.conversion = ci;
    r.profileName = profile;
    r.resolution = resolution;
    r.durationSeconds = 90;
    r.size = 1000;
    return r;
}

// The id, title and DIDL-Lite text are fixed and not empty, so a null field on the resulting item
// means that the analyzer left it out, not that the object lacked it.
upnp::MediaObject object(const QString& cls, QList<upnp::MediaResource> resources = {})
{
    upnp::MediaObject o;
    o.objectClass = cls;
    o.id = QStringLiteral("id-1");
    o.title = QStringLiteral("Title");
    o.didl = QStringLiteral("<DIDL-Lite>http://192.168.1.2:9000/a</DIDL-Lite>");
    o.resources = resources;
    return o;
}

// The dynamic cast checks the concrete class of the item, which its type field alone would not
// prove. EXPECT is used because gtest allows ASSERT only in functions that return void.
template <class T>
std::shared_ptr<T> as(const KNDLNAMediaItemPtr& item)
{
    auto typed = std::dynamic_pointer_cast<T>(item);
    EXPECT_TRUE(typed);
    return typed;
}

} // namespace

// Each class is analyzed with the same resource and the same album arts, so nothing but the class
// text can decide the kind. Longer classes fall under their prefix, as
// "object.item.videoItem.movie" does under video. The comparison keeps case:
// "Object.Item.VideoItem" is unknown.
TEST(ContentAnalyzer, KindFollowsTheClassPrefix)
{
    const struct {
        const char* cls;
        qint32 type;
    } cases[] = {
        {"object.container.storageFolder", KNDLNAMediaItemTypeFolder},
        {"object.container", KNDLNAMediaItemTypeFolder},
        {"object.item.videoItem.movie", KNDLNAMediaItemTypeVideo},
        {"object.item.audioItem.musicTrack", KNDLNAMediaItemTypeMusic},
        {"object.item.imageItem.photo", KNDLNAMediaItemTypeImage},
        {"object.item", KNDLNAMediaItemTypeUnknown},
        {"Object.Item.VideoItem", KNDLNAMediaItemTypeUnknown},
        {"", KNDLNAMediaItemTypeUnknown},
    };
    for (const auto& c : cases) {
        // Folders and unknown objects get a playable resource too, so the null url expected for
        // them shows that it was passed over.
        upnp::MediaObject o = object(QString::fromLatin1(c.cls), {res(QStringLiteral("http://h/x"), QStringLiteral("video/mp4"))});
        // The first album art is a null string. The folder's icon must come from the second entry,
        // so an empty one has to be skipped and not taken as the icon.
        o.albumArts = {QString(), QStringLiteral("http://h/art.jpg")};
        const KNDLNAMediaItemPtr item = KNContentAnalyzer::analyze(o);
        EXPECT_EQ(item->type, c.type) << c.cls;
        EXPECT_EQ(item->objectID, QStringLiteral("id-1"));
        EXPECT_EQ(item->name, QStringLiteral("Title"));
        // An object of unknown kind still yields an item with its id and name, never a null
        // pointer, but no address, DIDL-Lite text or icon. A folder differs from it in keeping the
        // icon.
        if (c.type == KNDLNAMediaItemTypeUnknown) {
            EXPECT_TRUE(item->url.isNull() && item->didl.isNull() && item->icon.isNull()) << c.cls;
        } else if (c.type == KNDLNAMediaItemTypeFolder) {
            EXPECT_EQ(item->icon, QStringLiteral("http://h/art.jpg"));
            EXPECT_TRUE(item->url.isNull() && item->didl.isNull() && item->mime.isNull());
        }
    }
}

// The address comes from the first video resource that is not marked converted. If all of them are
// converted, the first one is taken. Subtitles are gathered from the object's own fields and from
// its resources, and each address is listed once.
TEST(ContentAnalyzer, VideoTakesTheFirstUnconvertedResourceAndGathersSubtitlesOnce)
{
    const struct {
        const char* name;
        QList<upnp::MediaResource> resources;
        QString url;
        // Follows the MIME type of the chosen resource, not of those passed over: in the first
        // case the converted mp4 would be native, but the chosen video/mpeg is not.
        bool native;
    } cases[] = {
        {"unconverted after converted",
         {res(QStringLiteral("http://h/conv.mp4"), QStringLiteral("video/mp4"), QStringLiteral("1")),
          res(QStringLiteral("http://h/orig.mpg"), QStringLiteral("video/mpeg"), QStringLiteral("0"))},
         QStringLiteral("http://h/orig.mpg"), false},
        {"two unconverted keep the first",
         {res(QStringLiteral("http://h/a.mp4"), QStringLiteral("video/mp4")), res(QStringLiteral("http://h/b.mkv"), QStringLiteral("video/x-matroska"))},
         QStringLiteral("http://h/a.mp4"), true},
        {"only converted ones",
         {res(QStringLiteral("http://h/a.mp4"), QStringLiteral("video/mp4"), QStringLiteral("1")),
          res(QStringLiteral("http://h/b.mp4"), QStringLiteral("video/mp4"), QStringLiteral("1"))},
         QStringLiteral("http://h/a.mp4"), true},
        {"realmedia counts as video", {res(QStringLiteral("http://h/a.rm"), QStringLiteral("application/vnd.rn-realmedia-vbr"))},
         QStringLiteral("http://h/a.rm"), false},
    };
    for (const auto& c : cases) {
        const auto video = as<KNDLNAVideoMediaItem>(KNContentAnalyzer::analyze(object(QStringLiteral("object.item.videoItem"), c.resources)));
        EXPECT_EQ(video->url, c.url) << c.name;
        EXPECT_EQ(video->native, c.native) << c.name;
        EXPECT_EQ(video->duration, 90) << c.name;
        EXPECT_EQ(video->size, 1000) << c.name;
        EXPECT_TRUE(video->subtitles.isEmpty()) << c.name;
    }

    // Pictures and subtitles only: no address, a thumbnail, the subtitles.
    upnp::MediaObject o = object(QStringLiteral("object.item.videoItem"),
                                 {res(QStringLiteral("http://h/big.jpg"), QStringLiteral("image/jpeg"), {}, QStringLiteral("JPEG_LRG")),
                                  res(QStringLiteral("http://h/tn.webp"), QStringLiteral("image/webp"), {}, QStringLiteral("JPEG_TN")),
                                  res(QStringLiteral("http://h/tn.jpg"), QStringLiteral("image/jpeg"), {}, QStringLiteral("JPEG_TN")),
                                  res(QStringLiteral("http://h/s1.srt"), QStringLiteral("text/srt")),
                                  res(QStringLiteral("http://h/caption.srt"), QStringLiteral("application/x-subrip"))});
    // caption.srt is named three times, here, in subtitleFile and as a resource, and desc.srt
    // twice, yet each may appear only once in the result. The expected order is the object's own
    // fields first, then its resources, which puts s1.srt last.
    o.captionInfo = QStringLiteral("http://h/caption.srt");
    o.subtitleFile = QStringLiteral("http://h/caption.srt");
    o.subtitleDescriptions = {QStringLiteral("http://h/desc.srt"), QStringLiteral("http://h/desc.srt")};
    const auto video = as<KNDLNAVideoMediaItem>(KNContentAnalyzer::analyze(o));
    // None of the five resources is a video, so the address stays null. A picture or subtitle
    // address must not stand in for it.
    EXPECT_TRUE(video->url.isNull());
    // big.jpg has no thumbnail profile, and tn.webp has one but is of a type that
    // imageMimeSupported refuses. The third resource is the first to pass both tests.
    EXPECT_EQ(video->icon, QStringLiteral("http://h/tn.jpg"));
    EXPECT_EQ(video->subtitles, (QStringList {QStringLiteral("http://h/caption.srt"), QStringLiteral("http://h/desc.srt"),
                                              QStringLiteral("http://h/s1.srt")}));

    // Subtitle files named by the video resources, chosen or not.
    upnp::MediaObject withFiles = object(QStringLiteral("object.item.videoItem"),
                                         {res(QStringLiteral("http://h/a.mp4"), QStringLiteral("video/mp4")),
                                          res(QStringLiteral("http://h/b.mp4"), QStringLiteral("video/mp4"))});
    // Set on the second resource, while the first one, a.mp4, gives the video its address.
    // Gathering only from the chosen resource would lose this subtitle.
    withFiles.resources[1].subtitleFileUri = QStringLiteral("http://h/b.srt");
    // No resource here is a thumbnail, so the icon comes from the album art.
    withFiles.albumArts = {QStringLiteral("http://h/art.jpg")};
    const auto second = as<KNDLNAVideoMediaItem>(KNContentAnalyzer::analyze(withFiles));
    EXPECT_EQ(second->subtitles, QStringList {QStringLiteral("http://h/b.srt")});
    EXPECT_EQ(second->icon, QStringLiteral("http://h/art.jpg"));
    // A video keeps the DIDL-Lite text, unlike folders and unknown objects, whose didl is null.
    EXPECT_FALSE(second->didl.isEmpty());
}

TEST(ContentAnalyzer, MusicAndPictures)
{
    // The thumbnail's address ends in .png and its profile is PNG_TN, but its MIME type is
    // image/webp. The null icon expected below shows that the MIME type decides, not the extension
    // or the profile.
    upnp::MediaObject song = object(QStringLiteral("object.item.audioItem.musicTrack"),
                                    {res(QStringLiteral("http://h/tn.png"), QStringLiteral("image/webp"), {}, QStringLiteral("PNG_TN")),
                                     res(QStringLiteral("http://h/a.flac"), QStringLiteral("audio/x-flac"), QStringLiteral("1")),
                                     res(QStringLiteral("http://h/a.mp3"), QStringLiteral("audio/mpeg"))});
    song.artists = {QStringLiteral("First"), QStringLiteral("Second")};
    song.album = QStringLiteral("Album");
    const auto music = as<KNDLNAMusicMediaItem>(KNContentAnalyzer::analyze(song));
    // a.flac comes first but is marked converted with "1", so the unconverted a.mp3 is chosen, by
    // the same rule as for videos.
    EXPECT_EQ(music->url, QStringLiteral("http://h/a.mp3"));
    EXPECT_EQ(music->mime, QStringLiteral("audio/mpeg"));
    EXPECT_TRUE(music->native);
    // Only the first of the artists is kept. An object without artists, checked below, gives a
    // null artist.
    EXPECT_EQ(music->artist, QStringLiteral("First"));
    EXPECT_EQ(music->album, QStringLiteral("Album"));
    EXPECT_TRUE(music->icon.isNull()); // a thumbnail this device cannot show is not taken
    EXPECT_TRUE(as<KNDLNAMusicMediaItem>(KNContentAnalyzer::analyze(object(QStringLiteral("object.item.audioItem"))))->artist.isNull());

    // A picture is chosen by score first and by area second. In the first case the 640x480 png
    // wins over a larger converted jpeg. In the second, at equal scores, 1920 x 1080 = 2073600
    // beats 640 x 480 = 307200 and 4000 x 10 = 40000, so a great width alone does not win.
    const struct {
        const char* name;
        QList<upnp::MediaResource> resources;
        QString url;
        int width, height;
        // A case that expects no icon leaves this null. Qt compares null and empty strings as
        // equal, so the check accepts either.
        QString icon;
    } pictures[] = {
        {"showable unconverted beats converted",
         {res(QStringLiteral("http://h/big.jpg"), QStringLiteral("image/jpeg"), QStringLiteral("1"), {}, QStringLiteral("1920x1080")),
          res(QStringLiteral("http://h/small.png"), QStringLiteral("image/png"), {}, {}, QStringLiteral("640x480"))},
         QStringLiteral("http://h/small.png"), 640, 480, {}},
        {"larger at an equal score",
         {res(QStringLiteral("http://h/s.jpg"), QStringLiteral("image/jpeg"), {}, {}, QStringLiteral("640x480")),
          res(QStringLiteral("http://h/l.jpg"), QStringLiteral("image/jpeg"), {}, {}, QStringLiteral("1920x1080")),
          res(QStringLiteral("http://h/w.jpg"), QStringLiteral("image/jpeg"), {}, {}, QStringLiteral("4000x10"))},
         QStringLiteral("http://h/l.jpg"), 1920, 1080, {}},
        {"thumbnail without the showable test",
         {res(QStringLiteral("http://h/tn.webp"), QStringLiteral("image/webp"), {}, QStringLiteral("JPEG_TN"), QStringLiteral("junk")),
          res(QStringLiteral("http://h/a.webp"), QStringLiteral("image/webp"), {}, {}, QStringLiteral("800x"))},
         QStringLiteral("http://h/tn.webp"), 0, 0, QStringLiteral("http://h/tn.webp")},
    };
    // In the last case neither "junk" nor "800x" gives an area that would let the second resource
    // win, so the first stays, with 0 by 0 as its size. Its thumbnail becomes the icon although it
    // is webp, which videos and music would refuse.
    for (const auto& p : pictures) {
        const auto image = as<KNDLNAImageMediaItem>(KNContentAnalyzer::analyze(object(QStringLiteral("object.item.imageItem.photo"), p.resources)));
        EXPECT_EQ(image->url, p.url) << p.name;
        EXPECT_EQ(image->width, p.width) << p.name;
        EXPECT_EQ(image->height, p.height) << p.name;
        EXPECT_EQ(image->icon, p.icon) << p.name;
    }
}

// The second argument of analyze is the address at which the server was reached. It replaces the
// host in the item's address, icon, subtitles and DIDL-Lite text, while the port and path stay as
// they were.
TEST(ContentAnalyzer, AddressesAreRewrittenToTheServersAddressOnlyForTheWholeHost)
{
    // The scheme is in capitals on purpose: it must still be recognised, and it comes out as
    // "http" in the rewritten address.
    upnp::MediaObject o = object(QStringLiteral("object.item.videoItem"),
                                 {res(QStringLiteral("HTTP://192.168.1.2:9000/v.mp4"), QStringLiteral("video/mp4"))});
    o.albumArts = {QStringLiteral("http://192.168.1.2:9000/art.jpg")};
    // This address has no port, so its host ends at the slash and not at a colon.
    o.captionInfo = QStringLiteral("http://192.168.1.2/sub.srt");
    o.subtitleFile = QStringLiteral("http://192.168.1.23/other.srt"); // a longer host is left alone
    o.didl = QStringLiteral("<res>http://192.168.1.2:9000/v.mp4</res><x>http://192.168.1.2</x><y>http://192.168.1.20/z</y>");
    const auto video = as<KNDLNAVideoMediaItem>(KNContentAnalyzer::analyze(o, QStringLiteral("10.0.0.5")));
    EXPECT_EQ(video->url, QStringLiteral("http://10.0.0.5:9000/v.mp4"));
    EXPECT_EQ(video->icon, QStringLiteral("http://10.0.0.5:9000/art.jpg"));
    EXPECT_EQ(video->subtitles, (QStringList {QStringLiteral("http://10.0.0.5/sub.srt"), QStringLiteral("http://192.168.1.23/other.srt")}));
    // Inside the DIDL-Lite text the host is replaced where ":" or "/" follows only.
    EXPECT_EQ(video->didl, QStringLiteral("<res>http://10.0.0.5:9000/v.mp4</res><x>http://192.168.1.2</x><y>http://192.168.1.20/z</y>"));

    // Every whole-host occurrence, in any case, wherever it stands in the text.
    const struct {
        const char* didl;
        const char* rewritten;
    } texts[] = {
        {"http://192.168.1.2/a", "http://10.0.0.5/a"},
        {"://x http://192.168.1.2", "://x http://10.0.0.5"},
        {"p://http://192.168.1.2:1/", "p://http://10.0.0.5:1/"},
        {"hTtP://192.168.1.2/a HTTP://192.168.1.2:9/b", "http://10.0.0.5/a http://10.0.0.5:9/b"},
        {"http://192.168.1.2http://192.168.1.2/", "http://192.168.1.2http://10.0.0.5/"},
        {"http:/192.168.1.2/ https://192.168.1.2/ xhttp://192.168.1.2/", "http:/192.168.1.2/ https://192.168.1.2/ xhttp://10.0.0.5/"},
        {"http://192.168.1.", "http://192.168.1."},
        {"", ""},
        {"<a x=\"1:2\">ü:é</a><b>http://192.168.1.2:8200/m</b><c>HTTP://192.168.1.2/</c>:",
         "<a x=\"1:2\">ü:é</a><b>http://10.0.0.5:8200/m</b><c>http://10.0.0.5/</c>:"},
        {"http://192.168.1.２/a http://192.168.1.2ü/b", "http://192.168.1.２/a http://192.168.1.2ü/b"},
    };
    for (const auto& t : texts) {
        o.didl = QString::fromUtf8(t.didl);
        EXPECT_EQ(as<KNDLNAVideoMediaItem>(KNContentAnalyzer::analyze(o, QStringLiteral("10.0.0.5")))->didl,
                  QString::fromUtf8(t.rewritten))
            << t.didl;
    }

    // Objects in a row on one server, then an unreadable address on it (a
    // space), then another server: each address is read for itself.
    const struct {
        const char* url;
        const char* rewritten;
    } rows[] = {
        {"http://192.168.1.2:9000/v.mp4", "http://10.0.0.5:9000/v.mp4"},
        {"http://192.168.1.2:9000/w.mp4?x=1#t", "http://10.0.0.5:9000/w.mp4?x=1#t"},
        {"http://192.168.1.2:9000/a b.mp4", "http://192.168.1.2:9000/a b.mp4"},
        {"http://192.168.1.2:9000/a%20b.mp4", "http://10.0.0.5:9000/a%20b.mp4"},
        {"http://192.168.1.3/x.mp4", "http://10.0.0.5/x.mp4"},
        {"http://192.168.1.2:9000/v.mp4", "http://10.0.0.5:9000/v.mp4"},
    };
    for (const auto& r : rows) {
        upnp::MediaObject row = object(QStringLiteral("object.item.videoItem"),
                                       {res(QString::fromLatin1(r.url), QStringLiteral("video/mp4"))});
        EXPECT_EQ(KNContentAnalyzer::analyze(row, QStringLiteral("10.0.0.5"))->url, QString::fromLatin1(r.rewritten)) << r.url;
    }

    // No address given, or no host to replace: nothing changes.
    EXPECT_EQ(KNContentAnalyzer::analyze(o, QString())->url, QStringLiteral("HTTP://192.168.1.2:9000/v.mp4"));
    // A folder has no resource, so its album art is the only address from which a host can be
    // read, and it is still rewritten.
    upnp::MediaObject folder = object(QStringLiteral("object.container"));
    folder.albumArts = {QStringLiteral("http://192.168.1.2/f.jpg")};
    EXPECT_EQ(KNContentAnalyzer::analyze(folder, QStringLiteral("10.0.0.5"))->icon, QStringLiteral("http://10.0.0.5/f.jpg"));

    // The search ignores case and replaces every occurrence: both "X" and "x" become "-".
    EXPECT_EQ(KNContentAnalyzer::replaceInString(QStringLiteral("aXbxc"), QStringLiteral("x"), QStringLiteral("-")),
              QStringLiteral("a-b-c"));
}

TEST(ContentAnalyzer, MimeAndExtensionTables)
{
    // A resource's MIME type is taken as its whole text, however long and
    // whatever its characters.
    const QString longVideo = QStringLiteral("video/") + QString(80, QLatin1Char('x'));
    // The accented letter keeps the first resource from counting as a video. The second type has 6
    // + 80 = 86 characters and must be taken in full: if it were cut or refused, the third
    // resource would win and c would be the address.
    const auto video = as<KNDLNAVideoMediaItem>(KNContentAnalyzer::analyze(
        object(QStringLiteral("object.item.videoItem"), {res(QStringLiteral("http://h/a"), QStringLiteral("vidéo/mp4")),
                                                         res(QStringLiteral("http://h/b"), longVideo),
                                                         res(QStringLiteral("http://h/c"), QStringLiteral("video/mp4"))})));
    EXPECT_EQ(video->url, QStringLiteral("http://h/b"));
    EXPECT_EQ(video->mime, longVideo);
    // An unlisted subtype still counts as a video, but not as a native one.
    EXPECT_FALSE(video->native);

    // The codes are 1 for audio, 2 for video, 3 for pictures, 4 for subtitles and 0 for none of
    // them. Two exceptions are easy to break: application/ogg is audio, and text/plain counts as
    // subtitles while text/html does not. "Video/mp4" gives 0 because case matters.
    const struct {
        const char* mime;
        int kind;
    } kinds[] = {{"video/mp4", 2}, {"application/vnd.rn-realmedia-vbr", 2}, {"audio/mpeg", 1}, {"application/ogg", 1},
                 {"image/png", 3}, {"text/srt", 4},  {"application/ass", 4}, {"smi/caption", 4}, {"text/plain", 4},
                 {"Video/mp4", 0}, {"text/html", 0}, {"", 0}};
    for (const auto& k : kinds)
        EXPECT_EQ(KNContentAnalyzer::getResourceType(k.mime), k.kind) << k.mime;
    // A null pointer is allowed and gives 0, like an empty type.
    EXPECT_EQ(KNContentAnalyzer::getResourceType(nullptr), 0);

    // The native types form an exact list with case kept: "video/MP4V-ES" is in it as written, but
    // "video/MP4" is not "video/mp4" and is refused.
    for (const char* mime : {"video/3gp", "video/3gpp", "video/mp4", "video/MP4V-ES", "video/mov", "video/quicktime", "video/m4v", "video/x-m4v"})
        EXPECT_TRUE(KNContentAnalyzer::videoMimeNative(mime)) << mime;
    for (const char* mime : {"video/x-matroska", "video/MP4", "", "audio/mp4"})
        EXPECT_FALSE(KNContentAnalyzer::videoMimeNative(mime)) << mime;

    // A type that is not in the table falls back by its kind: avi for video, audio for audio, jpg
    // for pictures. A type of no such kind has no fallback and gives a null string.
    const struct {
        const char* mime;
        const char* extension; // nullptr: none
    } extensions[] = {
        {"video/MP2T", "mpg"}, {"video/x-ms-wmv", "wmv"}, {"video/unknown", "avi"}, {"video/x-matroska", "mkv"},
        {"audio/x-m4b", "m4a"}, {"audio/vnd.wave", "wav"}, {"audio/unknown", "audio"}, {"audio/oga", "ogg"},
        {"image/x-png", "png"}, {"image/heic-sequence", "heic"}, {"image/unknown", "jpg"}, {"image/vnd.microsoft.icon", "ico"},
        {"Video/mp4", nullptr}, {"text/plain", nullptr}, {"", nullptr},
    };
    for (const auto& e : extensions) {
        const QString got = KNContentAnalyzer::extensionFromMime(QString::fromLatin1(e.mime));
        // The missing extension is checked with isNull because comparing with an empty string
        // would accept an empty result as well.
        if (e.extension)
            EXPECT_EQ(got, QString::fromLatin1(e.extension)) << e.mime;
        else
            EXPECT_TRUE(got.isNull()) << e.mime;
    }
    // The functions for a single kind do not check that the type belongs to it. An audio type
    // given to the video function ends in the video fallback, avi, and a video type given to the
    // music function ends in "audio".
    EXPECT_EQ(KNContentAnalyzer::videoExtensionFromMime(QStringLiteral("audio/mpeg")), QStringLiteral("avi"));
    EXPECT_EQ(KNContentAnalyzer::musicExtensionFromMime(QStringLiteral("video/mp4")), QStringLiteral("audio"));
    EXPECT_EQ(KNContentAnalyzer::imageExtensionFromMime(QStringLiteral("image/tiff-fx")), QStringLiteral("tif"));
}

// Runs the parser and the analyzer together, so that the fields set by hand in the tests above are
// here filled from real markup: the caption element, the protocolInfo, the duration and the size.
TEST(ContentAnalyzer, ReadsObjectsAsTheServerSendsThem)
{
    // From DIDL-Lite text to items, as a page arrives.
    const QByteArray didl =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
        "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" xmlns:sec=\"http://www.sec.co.kr/\">"
        "<item id=\"9\" parentID=\"1\"><dc:title>Clip</dc:title><upnp:class>object.item.videoItem</upnp:class>"
        "<sec:CaptionInfoEx sec:type=\"srt\">http://192.168.1.2:8200/Captions/9.srt</sec:CaptionInfoEx>"
        "<res protocolInfo=\"http-get:*:video/x-matroska:*\" duration=\"0:00:06.000\" size=\"99\">http://192.168.1.2:8200/MediaItems/9.mkv</res>"
        "</item></DIDL-Lite>";
    const auto objects = upnp::parseDidl(didl);
    // ASSERT stops the test here, since first() below needs a list that is not empty.
    ASSERT_TRUE(objects && objects->size() == 1);
    const auto video = as<KNDLNAVideoMediaItem>(KNContentAnalyzer::analyze(objects->first(), QStringLiteral("169.254.77.1")));
    EXPECT_EQ(video->url, QStringLiteral("http://169.254.77.1:8200/MediaItems/9.mkv"));
    EXPECT_EQ(video->mime, QStringLiteral("video/x-matroska"));
    // The duration "0:00:06.000" becomes 6 whole seconds.
    EXPECT_EQ(video->duration, 6);
    EXPECT_EQ(video->size, 99);
    EXPECT_EQ(video->subtitles, QStringList {QStringLiteral("http://169.254.77.1:8200/Captions/9.srt")});
    // The item's DIDL-Lite text has its addresses rewritten as well. Only a part of it is
    // compared, so the test does not fix how the parser lays out the rest.
    EXPECT_TRUE(video->didl.contains(QStringLiteral("http://169.254.77.1:8200/MediaItems/9.mkv")));
}
