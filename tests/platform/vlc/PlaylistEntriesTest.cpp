// The playlists the engine reads by address: which answers are playlists, and
// every address one names, resolved against its own (so that a plain http
// entry of an https playlist is seen however it is written), with the ones
// the engine reads as playlists in turn marked.
#include "platform/vlc/PlaylistEntries.h"

#include <QStringList>

#include <gtest/gtest.h>

using vlc::PlaylistKind;

namespace {

// "address" for an entry, "address (playlist)" for one read as a playlist.
QStringList described(const std::optional<QList<vlc::PlaylistEntry>>& entries)
{
    QStringList lines;
    // value_or() turns a missing result into an empty list, so the lines returned are the same for
    // "no answer" and "no entries". A test that cares about the difference has to look at
    // has_value() itself.
    for (const vlc::PlaylistEntry& entry : entries.value_or(QList<vlc::PlaylistEntry>()))
        lines << entry.address.toString() + (entry.playlist ? QStringLiteral(" (playlist)") : QString());
    return lines;
}

} // namespace

TEST(PlaylistEntriesTest, AnswersAreTakenForPlaylistsByTypeFirstBytesOrSuffix)
{
    struct Case {
        const char* address;
        // The header value as sent, parameters included: "; charset=utf-8" after the type must not
        // hide it.
        QByteArray contentType;
        // The start of the body. A UTF-8 byte order mark may stand before #EXTM3U, and the word
        // MPD in a page's text is not enough to make it DASH.
        QByteArray head;
        PlaylistKind kind;
    };
    // The suffix is that of the path, in either case: index.M3U8?token=x counts although the
    // address ends in its query.
    const Case cases[] = {
        {"https://h/a", "application/vnd.apple.mpegURL; charset=utf-8", "", PlaylistKind::M3U},
        {"https://h/a", "audio/x-mpegurl", "", PlaylistKind::M3U},
        {"https://h/a", "audio/x-scpls", "", PlaylistKind::PLS},
        {"https://h/a", "application/dash+xml", "", PlaylistKind::DASH},
        {"https://h/a", "application/octet-stream", "\xEF\xBB\xBF#EXTM3U\n", PlaylistKind::M3U},
        {"https://h/a", "text/plain", "[Playlist]\nFile1=x\n", PlaylistKind::PLS},
        {"https://h/a", "text/xml", "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\">",
         PlaylistKind::DASH},
        {"https://h/live/index.M3U8?token=x", "", "", PlaylistKind::M3U},
        {"https://h/radio.pls", "", "", PlaylistKind::PLS},
        {"https://h/a.mpd", "", "", PlaylistKind::DASH},
        {"https://h/clip.mp4", "video/mp4", "....ftypisom", PlaylistKind::None},
        {"https://h/page", "text/html", "<html><body>MPD</body></html>", PlaylistKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(vlc::playlistKind(QUrl(QString::fromLatin1(c.address)), c.contentType, c.head), c.kind);
    }
}

TEST(PlaylistEntriesTest, EveryAddressAPlaylistNamesIsResolvedAgainstItsOwn)
{
    struct Case {
        const char* name;
        // Handed to the parser, not detected from the body: the last row has an M3U body but the
        // kind None, and must give nothing.
        PlaylistKind kind;
        QByteArray body;
        // Compared as a whole list, so order, repeats and the " (playlist)" mark all count.
        // Entries come in the order the body names them.
        QStringList entries;
    };
    const QUrl address(QStringLiteral("https://cdn.example/live/master.m3u8"));
    const Case cases[] = {
        {"HLS master: variants, renditions and I-frame playlists are playlists; keys are not",
         PlaylistKind::M3U,
         "#EXTM3U\r\n#EXT-X-SESSION-KEY:METHOD=AES-128,URI=\"https://keys.example/k\"\r\n"
         "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"a\",NAME=\"en\",URI=\"audio/en.m3u8\"\r\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=800000,AUDIO=\"a\"\r\n# a comment\r\n  low/index.m3u8  \r\n"
         "#EXT-X-STREAM-INF:BANDWIDTH=2000000\r\nHTTP://other.example/high.m3u8\r\n"
         "#EXT-X-I-FRAME-STREAM-INF:BANDWIDTH=90000,URI=\"//other.example/iframes.m3u8\"\r\n",
         {"https://keys.example/k", "https://cdn.example/live/audio/en.m3u8 (playlist)",
          "https://cdn.example/live/low/index.m3u8 (playlist)", "http://other.example/high.m3u8 (playlist)",
          "https://other.example/iframes.m3u8 (playlist)"}},
        {"HLS media playlist: segments, maps, keys and hints",
         PlaylistKind::M3U,
         "\xEF\xBB\xBF#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\",BYTERANGE=\"720@0\"\n"
         "#EXT-X-KEY:METHOD=AES-128,URI=\"http:key.bin\",IV=0x1\n#EXTINF:4,\nseg0.ts?token=a\n"
         "#EXT-X-PRELOAD-HINT:TYPE=PART,URI=\"/part1.mp4\"\n#EXTINF:4,\n../other/seg1.ts\n#EXT-X-ENDLIST\n",
         {"https://cdn.example/live/init.mp4", "http:key.bin", "https://cdn.example/live/seg0.ts?token=a",
          "https://cdn.example/part1.mp4", "https://cdn.example/other/seg1.ts"}},
        {"plain M3U", PlaylistKind::M3U, "first.mp3\nhttp://radio.example/stream\n\n",
         {"https://cdn.example/live/first.mp3", "http://radio.example/stream"}},
        {"PLS", PlaylistKind::PLS,
         "[playlist]\nNumberOfEntries=2\nFile1=http://radio.example/a\nTitle1=A\nfile2 = b.mp3\nLength2=-1\n",
         {"http://radio.example/a", "https://cdn.example/live/b.mp3"}},
        {"DASH: bases at every level, templates, segment lists, remote elements",
         PlaylistKind::DASH,
         "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" profiles=\"urn:mpeg:dash:profile:isoff-live:2011\">\n"
         "<Location>https://cdn.example/live/next.mpd</Location>\n<BaseURL>http://origin.example/</BaseURL>\n"
         "<Period xlink:href=\"period2.xml\"><AdaptationSet><BaseURL>video/</BaseURL>"
         "<SegmentTemplate initialization=\"$RepresentationID$/init.mp4\" media=\"$RepresentationID$/$Number$.m4s\"/>"
         "<Representation id=\"v1\" bandwidth=\"1\"><SegmentList><Initialization sourceURL=\"i.mp4\"/>"
         "<SegmentURL media=\"s1.m4s\" mediaRange=\"0-99\"/></SegmentList></Representation>"
         "</AdaptationSet></Period>\n</MPD>\n",
         {"https://cdn.example/live/next.mpd", "http://origin.example/", "https://cdn.example/live/period2.xml",
          "https://cdn.example/live/video/", "https://cdn.example/live/$RepresentationID$/init.mp4",
          "https://cdn.example/live/$RepresentationID$/$Number$.m4s", "https://cdn.example/live/i.mp4",
          "https://cdn.example/live/s1.m4s"}},
        {"not a playlist", PlaylistKind::None, "#EXTM3U\nhttp://a/b\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(described(vlc::playlistEntries(c.kind, address, c.body)), c.entries);
    }
}

// A manifest that is not well-formed XML cannot have all of its entries
// known: it has none to give.
TEST(PlaylistEntriesTest, ADashManifestThatIsNotWellFormedGivesNoEntries)
{
    const QUrl address(QStringLiteral("https://cdn.example/a.mpd"));
    // The BaseURL is complete before the input breaks off, so entries already collected must be
    // dropped, not returned as a partial list.
    EXPECT_FALSE(vlc::playlistEntries(PlaylistKind::DASH, address, "<MPD><BaseURL>https://a/</BaseURL><Period>")
                     .has_value());
    EXPECT_FALSE(vlc::playlistEntries(PlaylistKind::DASH, address, "<MPD><BaseURL>https://a/</Base></MPD>").has_value());
    // The same short manifest, properly closed, does give a result: the refusals above come from
    // the broken XML, not from the absent namespace or declaration.
    EXPECT_TRUE(vlc::playlistEntries(PlaylistKind::DASH, address, "<MPD><BaseURL>https://a/</BaseURL></MPD>").has_value());
}
