// The extended-M3U form of music records: the exact entry of each location,
// tag lines read back (escapes, numbers, commas, dashes), the log-on rebuilt
// from manual servers and remembered SMB credentials (never from the file),
// the DIDL text of server entries, legacy code pages, CR LF, byte-order
// marks, huge lines, addresses that would leave Documents, and the written
// files read by libVLC's own playlist parser.
#include "access/ftp/KNFTPURL.h"
#include "access/KDCustomServer.h"
#include "access/KDCustomServersList.h"
#include "access/local/KDLocalURL.h"
#include "access/smb/KDRSSecrets.h"
#include "access/smb/KNSMBURL.h"
#include "model/KDMediaInfo.h"
#include "model/KDURLsManager.h"
#include "player/music/KDMediaInfoM3U.h"
#include "player/music/KDMusicPlayerPlaylists.h"
#include "access/smb/KNSMBLoginStore.h"
#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>

#include <gtest/gtest.h>

#include <random>

namespace {

// Makes the address into a URL object through the same manager the program uses, so an address it
// does not accept can leave the record without one. The location is set by hand and is not derived
// from the address, so the two have to be passed as a matching pair.
KDMediaInfoPtr music(const QString& address, qint32 location)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setType(KDMediaTypeMusic);
    media->setLocation(location);
    media->setUrl(KDURLsManager::createURLWithString(address));
    return media;
}

// Joins the two reading stages: bytes are decoded into lines, then the lines become records. The
// legacy flag reaches only the first stage, so it can change how text is decoded but not how tags
// or addresses are understood.
QList<KDMediaInfoPtr> readText(const QByteArray& text, bool legacy = false)
{
    return mediaItemsWithPlaylistLines(linesOfPlaylistData(text, legacy));
}

// The size check is non-fatal because a fatal gtest assertion cannot be used in a function that
// returns a value. An empty result therefore gives a blank record, so callers can read fields
// through the pointer and fail on their own expectations instead of crashing.
KDMediaInfoPtr readOne(const QByteArray& text)
{
    const auto items = readText(text);
    EXPECT_EQ(items.size(), 1) << text.toStdString();
    return items.isEmpty() ? std::make_shared<KDMediaInfo>() : items.first();
}

// Each test gets its own home folder, a fake keychain and a fresh shared server list. The home is
// a plain member, so it exists before SetUp runs and is removed only after TearDown has dropped
// the shared objects.
class PlaylistFormatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        keychain = testsupport::FakeKeychainStore::install();
        KDCustomServersList::resetShared();
    }
    void TearDown() override
    {
        security::Keychain::resetShared();
        KDCustomServersList::resetShared();
        // The default locale belongs to the whole process, and the code-page test switches it to
        // Russian. Without this line the tests that run later would decode legacy bytes with the
        // wrong code page.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    }

    // Adds one server to those already there, so repeated calls build up a list. In these tests
    // type 1 goes with an SMB server and type 2 with an FTP one, and the uuid is what an
    // "#EXTSERVERID:" line has to name to find it.
    void addManualServer(const QString& uuid, qint32 type, const QString& host, const QString& user,
                         const QString& password)
    {
        auto server = std::make_shared<KDCustomServer>();
        server->setUuid(uuid);
        server->setType(type);
        server->setHost(host);
        server->setUser(user);
        server->setPassword(password);
        // The list is read, extended and handed back whole, since the new server takes effect
        // through setServers.
        auto servers = KDCustomServersList::shared().servers();
        servers.append(server);
        KDCustomServersList::shared().setServers(servers);
    }

    testsupport::TestHome home;
    std::shared_ptr<testsupport::FakeKeychainStore::State> keychain;
};

} // namespace

// Runs a table of records through m3uEntry and compares the complete text, so the order of the tag
// lines and the blank line that closes an entry are fixed along with the escapes.
TEST_F(PlaylistFormatTest, EachLocationWritesItsOwnLinesAndNeverALogOn)
{
    // The record comes from a function so that it is built inside the loop, under the trace that
    // names its case.
    struct Case {
        const char* name;
        std::function<KDMediaInfoPtr()> make;
        QString entry;
    };
    const QList<Case> cases = {
        {"documents", [] { return music("file:///Mix/Song%20A.mp3", 100); }, "file:///Mix/Song%20A.mp3\n\n"},
        {"unset", [] { return music("file:///a.mp3", 0); }, "file:///a.mp3\n\n"},
        {"library", [] {
             // With a title but no artist the text after the comma is the title alone, without a
             // separating dash.
             auto m = music("iTunes://12345", 101);
             m->setTitle("Song");
             m->setDuration(61);
             return m;
         }, "#EXTINF:61,Song\niTunes://12345\n\n"},
        {"dropbox", [] {
             // A bare dash separates artist from title, so dashes inside either part are written
             // as %2D. "A-ha" and "Take-On" become "A%2Dha-Take%2DOn", which leaves exactly one
             // dash to split at.
             auto m = music("dropbox://uid/Music/x.mp3", 500);
             m->setArtist("A-ha");
             m->setTitle("Take-On");
             m->setDuration(225);
             return m;
         }, "#EXTINF:225,A%2Dha-Take%2DOn\ndropbox://uid/Music/x.mp3\n\n"},
        {"gdrive without title or duration", [] {
             // The file name stands in for a missing title and is escaped like one, and a missing
             // duration is written as -1.
             auto m = music("googledrive://acc/FILEID", 600);
             m->setFilename("name-1.mp3");
             return m;
         }, "#EXTINF:-1,name%2D1.mp3\ngoogledrive://acc/FILEID\n\n"},
        {"percent and line breaks escaped", [] {
             // The percent sign has to be escaped too, or text that happens to look like an escape
             // would change on reading. A raw line break would end the tag line and turn the rest
             // of the title into an address line.
             auto m = music("onedrive://acc/ITEM", 700);
             m->setTitle("100% fun\nnext");
             m->setDuration(5);
             return m;
         }, "#EXTINF:5,100%25 fun%0Anext\nonedrive://acc/ITEM\n\n"},
        {"dlna", [] {
             // Each tag escapes its own separator: the comma in the album, because a bare one
             // introduces the art address, and the slash in the server id, because the first bare
             // slash ends the id. The slashes of the path itself stay as they are.
             auto m = music("http://10.0.0.2:8200/MediaItems/22.mp3", 200);
             m->setMime("audio/mpeg");
             m->setAlbum("Live, 1999");
             m->setServerID("Home/Media");
             m->setPath("0/12/34");
             m->setTitle("Song");
             m->setDuration(3725);
             return m;
         }, "#EXTMIME:audio/mpeg\n#EXTALBUM:Live%2C 1999\n#EXTPATH:Home%2FMedia/0/12/34\n#EXTINF:3725,Song\n"
            "http://10.0.0.2:8200/MediaItems/22.mp3\n\n"},
        {"dlna art without album", [] {
             // The comma is written even with nothing before it, since its position is what marks
             // the following text as the art address.
             auto m = music("http://10.0.0.2/a.mp3", 200);
             m->setAlbumArtURL(KDURLsManager::createThumbnailURLWithString("http://10.0.0.2/art.jpg"));
             m->setTitle("T");
             return m;
         }, "#EXTALBUM:,http://10.0.0.2/art.jpg\n#EXTINF:-1,T\nhttp://10.0.0.2/a.mp3\n\n"},
        {"discovered smb host with a log-on", [] {
             // The log-on lives in the URL object and not in its address. The entry carries "AUTO"
             // in its place, and the port given in the address is kept.
             auto m = std::make_shared<KDMediaInfo>();
             m->setType(KDMediaTypeMusic);
             m->setLocation(300);
             m->setUrl(KNSMBURL::initWithUrl(QUrl("smb://nas:445/share/My%20Song.mp3"), "bob", "pw"));
             return m;
         }, "#EXTSERVERID:AUTO\nsmb://nas:445/share/My%20Song.mp3\n\n"},
        {"manual smb with id", [] {
             auto m = std::make_shared<KDMediaInfo>();
             m->setType(KDMediaTypeMusic);
             m->setLocation(301);
             m->setServerID("UUID-1");
             m->setUrl(KNSMBURL::initWithHost("nas:4455", "bob", "pw", "share", "a.mp3"));
             return m;
         }, "#EXTSERVERID:UUID-1\nsmb://nas:4455/share/a.mp3\n\n"},
        {"manual smb without id", [] {
             // With no server id there is nothing to refer to, so the tag line is left out and
             // only the bare address remains.
             auto m = std::make_shared<KDMediaInfo>();
             m->setType(KDMediaTypeMusic);
             m->setLocation(301);
             m->setUrl(KNSMBURL::initWithHost("nas", "bob", "pw", "share", "a.mp3"));
             return m;
         }, "smb://nas/share/a.mp3\n\n"},
        {"ftp with id", [] {
             auto m = music("ftp://host:2121/dir/a%20b.mp3", 400);
             m->setServerID("F1");
             return m;
         }, "#EXTSERVERID:F1\nftp://host:2121/dir/a%20b.mp3\n\n"},
        {"ftp without id", [] { return music("ftp://host/a.mp3", 400); }, "ftp://host/a.mp3\n\n"},
        {"unknown location", [] { return music("file:///a.mp3", 999); }, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KDMediaInfoPtr media = c.make();
        // Fatal, because a record without a URL gives a null entry and the comparison below would
        // then say nothing about the format.
        ASSERT_TRUE(media->url());
        EXPECT_EQ(m3uEntry(*media), c.entry);
        // The SMB cases above log on with the password "pw", so this catches it anywhere in the
        // entry, in a tag as well as in the address.
        EXPECT_FALSE(m3uEntry(*media).contains("pw"));
    }
    // A record without a URL gives a null string, unlike the unknown location above, which still
    // gives a lone line break.
    auto noURL = std::make_shared<KDMediaInfo>();
    EXPECT_TRUE(m3uEntry(*noURL).isNull());

    // The file: header, then music records with a URL object only.
    auto video = music("file:///v.mp4", 100);
    video->setType(KDMediaTypeVideo);
    // Of the four items only the first is written. The record without a URL, the video and the
    // null pointer are passed over without leaving a blank line behind.
    EXPECT_EQ(playlistDataWithItems({music("file:///a.mp3", 100), noURL, video, nullptr}),
              QByteArray("#EXTM3U\nfile:///a.mp3\n\n"));
}

TEST_F(PlaylistFormatTest, TagLinesReadBackAsTheyWereWritten)
{
    // The split at the bare dash comes before the escapes are undone. Decoding first would give
    // "A-ha-Take-On", and the split would then yield the artist "A".
    auto m = readOne("#EXTINF:225,A%2Dha-Take%2DOn\ndropbox://uid/Music/x.mp3\n");
    EXPECT_EQ(m->artist(), "A-ha");
    EXPECT_EQ(m->title(), "Take-On");
    EXPECT_EQ(m->duration(), 225);
    EXPECT_EQ(m->location(), 500);
    EXPECT_EQ(m->filename(), "Take-On");
    EXPECT_TRUE(m->loadMetadata());

    struct Info {
        QByteArray line;
        qint32 duration;
        QString artist; // null: none
        QString title;
    };
    // The numbers fix how a duration is parsed: a leading space or plus sign is accepted, while a
    // trailing space, letters, a negative value or one too large for 32 bits gives 0. Broken
    // escapes stay as typed, the first dash splits artist from title with the spaces around it
    // dropped, and a line without a comma is taken as title.
    const QList<Info> infos = {
        {"#EXTINF:-1,Song", 0, QString(), "Song"},
        {"#EXTINF:123,Some Title", 123, QString(), "Some Title"},
        {"#EXTINF:abc,Some Title", 0, QString(), "Some Title"},
        {"#EXTINF: 12,T", 12, QString(), "T"},
        {"#EXTINF:12 ,T", 0, QString(), "T"},
        {"#EXTINF:99999999999,T", 0, QString(), "T"},
        {"#EXTINF:-99999999999,T", 0, QString(), "T"},
        {"#EXTINF:+7,T", 7, QString(), "T"},
        {"#EXTINF:no comma", 0, QString(), "no comma"},
        {"#EXTINF:5,100%25 sure", 5, QString(), "100% sure"},
        {"#EXTINF:5,bad %zz escape", 5, QString(), "bad %zz escape"},
        {"#EXTINF:5,cut %4", 5, QString(), "cut %4"},
        {"#EXTINF:5,Artist - Title - More", 5, "Artist", "Title - More"},
        {"#EXTINF:5,", 5, QString(), ""},
    };
    for (const Info& i : infos) {
        SCOPED_TRACE(i.line.toStdString());
        // A Dropbox address is used because its entry takes title and duration from the tag line,
        // whereas a Documents file is named after the file.
        auto media = readOne(i.line + "\ndropbox://uid/a.mp3\n");
        EXPECT_EQ(media->duration(), i.duration);
        // Qt treats a null and an empty string as equal, so the comparison below could not tell an
        // absent artist from an empty one.
        EXPECT_EQ(media->artist().isNull(), i.artist.isNull());
        EXPECT_EQ(media->artist(), i.artist);
        EXPECT_EQ(media->title(), i.title);
    }

    // Round trip of every kind of text through the writer and the reader.
    auto original = music("dropbox://uid/a.mp3", 500);
    original->setArtist("50% - off, now/then");
    // Holds a literal "%2D" beside a real dash. The writer has to turn the first into "%252D" so
    // that it comes back as three characters and not as a dash.
    original->setTitle("a-b%2Dc\rd");
    original->setDuration(9);
    auto back = readOne(playlistDataWithItems({original}));
    EXPECT_EQ(back->artist(), original->artist());
    EXPECT_EQ(back->title(), original->title());
}

// Covers both directions of the media-server data: tags that fill the record's fields, and the
// DIDL text then built from those fields.
TEST_F(PlaylistFormatTest, DlnaEntriesGetAlbumsPathsAndTheirDidl)
{
    // The tags stand in a different order from the one the writer uses, and the result does not
    // depend on it. The first bare slash ends the server id, so "Home%2FMedia/0/12/34" gives
    // "Home/Media" and "0/12/34".
    auto m = readOne("#EXTALBUM:Live%2C 1999\n#EXTPATH:Home%2FMedia/0/12/34\n#EXTMIME:audio/mpeg\n"
                     "#EXTINF:3725,Singer-Song & <Co>\nhttp://10.0.0.2:8200/a.mp3?x=1&y=2\n");
    EXPECT_EQ(m->location(), 200);
    EXPECT_EQ(m->album(), "Live, 1999");
    EXPECT_FALSE(m->albumArtURL());
    EXPECT_EQ(m->serverID(), "Home/Media");
    EXPECT_EQ(m->path(), "0/12/34");
    EXPECT_EQ(m->mime(), "audio/mpeg");
    EXPECT_EQ(m->filename(), "Song & <Co>");
    // The duration of 3725 seconds is 1 hour, 2 minutes and 5 seconds, written as 1:02:05.000.
    // Titles and addresses are XML-escaped here, so the "&" in the query becomes "&amp;" although
    // the record keeps it plain.
    EXPECT_EQ(m->didl(),
              "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
              "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" "
              "xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\"><item restricted=\"1\">"
              "<dc:title>Song &amp; &lt;Co&gt;</dc:title><upnp:artist>Singer</upnp:artist>"
              "<upnp:album>Live, 1999</upnp:album>"
              "<res duration=\"1:02:05.000\" protocolInfo=\"http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01;"
              "DLNA.ORG_CI=0\">http://10.0.0.2:8200/a.mp3?x=1&amp;y=2</res>"
              "<upnp:class>object.item.audioItem.musicTrack</upnp:class></item></DIDL-Lite>");

    auto art = readOne("#EXTALBUM:,http://10.0.0.2/art.jpg\nhttps://10.0.0.2/b.flac\n");
    EXPECT_TRUE(art->album().isEmpty());
    EXPECT_FALSE(art->album().isNull()) << "an empty album, not an absent one";
    ASSERT_TRUE(art->albumArtURL());
    EXPECT_EQ(art->albumArtURL()->string(), "http://10.0.0.2/art.jpg");
    // Without an "#EXTINF:" line the title is the last part of the address, extension included.
    EXPECT_EQ(art->title(), "b.flac");
    EXPECT_TRUE(art->didl().contains("<res protocolInfo=\"http-get:*:")) << "no duration attribute";
    EXPECT_TRUE(art->didl().contains("<upnp:albumArtURI>http://10.0.0.2/art.jpg</upnp:albumArtURI>"));

    auto lpcm = music("http://h/a.wav", 200);
    lpcm->setMime("audio/L16");
    EXPECT_TRUE(m3uDIDL(*lpcm).contains("audio/L16:DLNA.ORG_PN=LPCM;DLNA.ORG_OP=01;DLNA.ORG_CI=0\""));
    // With no MIME type both the type and the feature part of protocolInfo fall back to "*".
    auto none = music("http://h/a.ogg", 200);
    EXPECT_TRUE(m3uDIDL(*none).contains("protocolInfo=\"http-get:*:*:*\""));
}

// The file only says which server an entry belongs to. Host and log-on come from the server list
// or the keychain, so a stale host or a password inside the playlist has no effect on the result.
TEST_F(PlaylistFormatTest, LogOnsAreRebuiltFromServersAndTheKeychainNeverFromTheFile)
{
    // The value comes first and the key second. The keys are made from the host name, which is why
    // "nas" finds this log-on below and "other" does not.
    KDRSSecrets::setString("alice", KNSMBLoginStore::userKey("nas"));
    KDRSSecrets::setString("secret", KNSMBLoginStore::passwordKey("nas"));
    // The host text holds a port and a share as well. Only "box:4455" replaces the entry's old
    // host, and the share and file still come from the playlist.
    addManualServer("S1", 1, "box:4455/share", "bob", "pw1");
    addManualServer("F1", 2, "ftp.box:2121", "carol", "pw2");

    // The checks below address these entries by position, so a new one belongs at the end. They
    // are AUTO, no tag, unknown host, known SMB id, lost SMB id, known FTP id, and an FTP address
    // with a log-on in it.
    const QList<KDMediaInfoPtr> items = readText("#EXTM3U\n"
                                                 "#EXTSERVERID:AUTO\nsmb://nas/share/a.mp3\n\n"
                                                 "smb://nas/share/b.mp3\n\n"
                                                 "smb://other/share/c.mp3\n\n"
                                                 "#EXTSERVERID:S1\nsmb://old-host/share/d.mp3\n\n"
                                                 "#EXTSERVERID:GONE\nsmb://gone/share/e.mp3\n\n"
                                                 "#EXTSERVERID:F1\nftp://old/dir/f.mp3\n\n"
                                                 "ftp://anon:leaked@h/g.mp3\n\n");
    ASSERT_EQ(items.size(), 7);
    // Gives null when the entry did not become an SMB address, hence the assertions before the
    // first use of most results.
    const auto smb = [&](int i) { return std::dynamic_pointer_cast<KNSMBURL>(items.at(i)->url()); };

    // Discovered hosts, with or without "AUTO": the remembered credentials.
    for (int i : {0, 1}) {
        EXPECT_EQ(items.at(i)->location(), 300);
        ASSERT_TRUE(smb(i));
        EXPECT_TRUE(smb(i)->hasLogin());
        EXPECT_EQ(smb(i)->login().user, "alice");
        EXPECT_EQ(smb(i)->login().password, "secret");
        EXPECT_EQ(smb(i)->string(), i == 0 ? "smb://nas/share/a.mp3" : "smb://nas/share/b.mp3");
    }
    // For a file-server entry the title drops the extension while the file name keeps it.
    EXPECT_EQ(items.at(0)->title(), "a");
    EXPECT_EQ(items.at(0)->filename(), "a.mp3");
    ASSERT_TRUE(smb(2));
    EXPECT_FALSE(smb(2)->hasLogin()) << "nothing remembered: as read";
    // The manual server's host and log-on.
    EXPECT_EQ(items.at(3)->location(), 301);
    ASSERT_TRUE(smb(3));
    EXPECT_EQ(smb(3)->string(), "smb://box:4455/share/d.mp3");
    EXPECT_EQ(smb(3)->login().user, "bob");
    // An id that no longer matches a server leaves the address as read and the entry without a
    // log-on, but the entry itself is not dropped.
    EXPECT_EQ(smb(4)->string(), "smb://gone/share/e.mp3");
    EXPECT_FALSE(smb(4)->hasLogin());
    auto ftp = std::dynamic_pointer_cast<KNFTPURL>(items.at(5)->url());
    ASSERT_TRUE(ftp);
    EXPECT_EQ(items.at(5)->location(), 400);
    EXPECT_EQ(ftp->string(), "ftp://ftp.box:2121/dir/f.mp3");
    EXPECT_EQ(ftp->serverID(), "F1");
    auto anonymous = std::dynamic_pointer_cast<KNFTPURL>(items.at(6)->url());
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->string(), "ftp://h/g.mp3") << "an ftp entry without server id has no log-on";
    EXPECT_TRUE(anonymous->serverID().isEmpty());

    // A manual-SMB record without server id is written without its log-on
    // and comes back as a discovered host with the remembered one.
    auto manual = std::make_shared<KDMediaInfo>();
    manual->setType(KDMediaTypeMusic);
    manual->setLocation(301);
    manual->setUrl(KNSMBURL::initWithHost("nas", "bob", "pw1", "share", "z.mp3"));
    const QByteArray written = playlistDataWithItems({manual});
    EXPECT_FALSE(written.contains("bob"));
    EXPECT_FALSE(written.contains("pw1"));
    auto back = readOne(written);
    EXPECT_EQ(back->location(), 300);
    EXPECT_EQ(std::dynamic_pointer_cast<KNSMBURL>(back->url())->login().user, "alice");
}

// Lines that give no usable address are passed over one at a time, so a damaged or foreign file
// still yields its good entries.
TEST_F(PlaylistFormatTest, ForeignAndHostileFilesReadSafely)
{
    // No header, CR LF, a byte-order mark, comments, unknown tags, tags after
    // the last address, lines no class accepts, library songs.
    const QList<KDMediaInfoPtr> items = readText("\xEF\xBB\xBF#EXTINF:5,First\r\n"
                                                 "# a comment\r\n#EXTFOO:bar\r\n"
                                                 "file:///one.mp3\r\n\r\n"
                                                 "relative/two.mp3\r\n"
                                                 "/etc/passwd\r\n"
                                                 "file:///../../etc/passwd\r\n"
                                                 "file:///%2E%2E/%2E%2E/etc/passwd\r\n"
                                                 "#EXTINF:3,Lib\r\niTunes://123\r\n"
                                                 "gopher://x/y\r\n"
                                                 "  dropbox://uid/three.mp3  \r\n"
                                                 "#EXTINF:9,Dangling\r\n");
    // Only "one.mp3" and "three.mp3" remain. The relative and absolute paths, both plain and
    // encoded climbs out of Documents, the library song and the unknown scheme give no record.
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items.at(0)->url()->string(), "file:///one.mp3");
    EXPECT_EQ(items.at(0)->title(), "one") << "a Documents file takes its name from the file";
    EXPECT_EQ(items.at(0)->location(), 100);
    // The title comes from the address, not from "Lib". The tags read before the library song are
    // used up by that line even though it produced no record, so they do not slip onto a later
    // entry.
    EXPECT_EQ(items.at(1)->title(), "three");
    for (const KDMediaInfoPtr& media : items) {
        auto local = std::dynamic_pointer_cast<KDLocalURL>(media->url());
        if (local) {
            EXPECT_TRUE(local->url().toLocalFile().startsWith(home.documents()));
        }
    }
    EXPECT_TRUE(readText("").isEmpty());
    EXPECT_TRUE(readText("#EXTM3U\n#EXTINF:1,x\n").isEmpty());

    // A megabyte-long line, and a ".m3u8" file that is not UTF-8.
    QByteArray huge = "#EXTINF:1," + QByteArray(1024 * 1024, 'a') + "\nfile:///x.mp3\n" + QByteArray(1024 * 1024, '/');
    // The closing run of slashes is itself read as an address line and gives nothing, so one
    // record is left.
    EXPECT_EQ(readText(huge).size(), 1);
    // Outside legacy mode a byte that is not valid UTF-8 rejects the whole file, including lines
    // that would have been readable.
    EXPECT_TRUE(linesOfPlaylistData("#EXTINF:1,Caf\xE9\nfile:///x.mp3\n", false).isEmpty());
}

TEST_F(PlaylistFormatTest, LegacyFilesTryUtf8FirstThenTheirCodePage)
{
    const QByteArray utf8 = "#EXTINF:1,Caf\xC3\xA9 \xD0\x96\nfile:///x.mp3\n";
    // 0xE9 opens a longer UTF-8 sequence but a line break follows, so the UTF-8 attempt fails and
    // the code page is used.
    const QByteArray cp1252 = "#EXTINF:1,Caf\xE9\nfile:///x.mp3\n";
    const QByteArray cp1251 = "#EXTINF:1,\xC6\xE8\xE7\xED\xFC\nfile:///x.mp3\n";
    // A file the program rewrote as UTF-8 reads back unchanged.
    EXPECT_EQ(readText(utf8, true).first()->url()->string(), "file:///x.mp3");
    EXPECT_TRUE(linesOfPlaylistData(utf8, true).first().endsWith(QString::fromUtf8("Caf\xC3\xA9 \xD0\x96")));
    EXPECT_TRUE(linesOfPlaylistData(cp1252, true).first().endsWith(QString::fromUtf8("Caf\xC3\xA9")));
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    EXPECT_TRUE(linesOfPlaylistData(cp1251, true).first().endsWith(QString::fromUtf8("\xD0\x96\xD0\xB8\xD0\xB7\xD0\xBD\xD1\x8C")));
}

TEST_F(PlaylistFormatTest, WrittenFilesOpenInLibVlcsParserInOrderWithTheirTitles)
{
    QList<KDMediaInfoPtr> items;
    const QStringList addresses = {"smb://nas/share/one.mp3", "ftp://host/dir/two.mp3",
                                   "http://10.0.0.2:8200/three.mp3", "dropbox://uid/four.mp3"};
    // Lines up by index with the addresses and locations. The first two are empty because SMB and
    // FTP entries carry no "#EXTINF:" line, so the parser would have no title to report.
    const QStringList titles = {"", "", "Three Title", "Four Title"};
    const qint32 locations[] = {300, 400, 200, 500};
    for (int i = 0; i < addresses.size(); ++i) {
        auto media = music(addresses.at(i), locations[i]);
        if (!titles.at(i).isEmpty())
            media->setTitle(titles.at(i));
        media->setDuration(60 + i);
        items.append(media);
    }
    auto local = music("file:///Folder/five%20x.mp3", 100);
    items.append(local);
    ASSERT_TRUE(KDMusicPlayerPlaylists::createPlaylistWithName("ForVLC", items));

    QProcess dump;
    // The parser runs as a separate program, which prints one line per entry with the address and
    // title separated by a tab.
    dump.start(testpaths::vlcPlaylistDump(), {home.documents() + "/ForVLC.m3u8"});
    ASSERT_TRUE(dump.waitForFinished(60000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    const QStringList lines = QString::fromUtf8(dump.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 5) << lines.join('|').toStdString();
    for (int i = 0; i < addresses.size(); ++i) {
        const QStringList fields = lines.at(i).split('\t');
        EXPECT_EQ(fields.at(0), addresses.at(i));
        if (!titles.at(i).isEmpty()) {
            // value() gives an empty string when the title field is missing, so the check fails
            // normally where at() would abort.
            EXPECT_EQ(fields.value(1), titles.at(i));
        }
    }
    EXPECT_TRUE(lines.at(4).startsWith("file:///Folder/five%20x.mp3"));
}

// Seeded random damage to a valid playlist: every damaged text reads without
// crashing, and what it reads survives writing and reading again unchanged
// (what each entry's lines carry).
TEST_F(PlaylistFormatTest, DamagedPlaylistsReadAndRoundTripUnchanged)
{
    const QByteArray seed = "#EXTM3U\n#EXTALBUM:Live%2C 1999,http://h/art.jpg\n#EXTPATH:Home%2FMedia/0/1\n"
                            "#EXTMIME:audio/mpeg\n#EXTINF:225,A%2Dha-Take%2DOn\nhttp://10.0.0.2/a.mp3\n\n"
                            "#EXTSERVERID:AUTO\nsmb://nas/share/a.mp3\n\n#EXTINF:12,x-y\ndropbox://u/b.mp3\n\n"
                            "#EXTSERVERID:X\nftp://h/b.mp3\n\nfile:///c.mp3\n\n";
    // Made up of the format's separators, escape characters, line breaks, bytes that break UTF-8,
    // and a zero byte. It is a plain array without a hidden terminator, so sizeof is exactly the
    // number of choices.
    const char pieces[] = {'%', ',', '-', '/', '\n', '\r', '#', ':', '2', 'D', '\xC3', '\xFF', ' ', '\0'};
    // A fixed seed with a generator the C++ standard defines exactly makes the same damage on each
    // run, so a failing round can be repeated.
    std::mt19937 rng(20261215);
    // What an entry carries: the address and location always; text and
    // duration only where the entry has an "#EXTINF:" line (Documents and
    // server files take their title from the file name, their tags from the
    // file itself); the album and its art only for media-server entries.
    const auto describe = [](const QList<KDMediaInfoPtr>& items) {
        QStringList out;
        for (const KDMediaInfoPtr& m : items) {
            // Addresses as equivalent text: host names are case-blind, and a
            // file server's address means the same without query or fragment
            // (which its entries leave out).
            const bool server = m->location() >= 300 && m->location() <= 400;
            const QString address = QUrl(m->url()->string())
                                        .toString(QUrl::FullyEncoded | (server ? QUrl::RemoveQuery | QUrl::RemoveFragment
                                                                                : QUrl::None));
            QString line = address + u'|' + QString::number(m->location()) + u'|' + m->title();
            if (m->location() == 200 || m->location() >= 500)
                line += u'|' + m->artist() + u'|' + QString::number(m->duration());
            if (m->location() == 200)
                line += u'|' + m->album() + u'|' + (m->albumArtURL() ? m->albumArtURL()->string() : QString());
            out << line;
        }
        return out.join(u'\n').toStdString();
    };
    for (int round = 0; round < 1500; ++round) {
        QByteArray text = seed;
        const int edits = 1 + int(rng() % 6);
        for (int e = 0; e < edits; ++e) {
            // The text cannot become empty here: at most six edits remove at most eight bytes
            // each, 48 in total, and the seed is far longer. The modulo therefore has a non-zero
            // divisor.
            const qsizetype at = qsizetype(rng() % quint32(text.size()));
            switch (rng() % 3) {
            case 0:
                text[at] = pieces[rng() % sizeof pieces];
                break;
            case 1:
                text.insert(at, pieces[rng() % sizeof pieces]);
                break;
            default:
                text.remove(at, 1 + qsizetype(rng() % 8));
                break;
            }
        }
        // Odd rounds use legacy decoding, so invalid bytes still give text to parse. In even
        // rounds they make the file read as empty, and both sides then compare as empty lists.
        const QList<KDMediaInfoPtr> first = readText(text, round % 2 == 1);
        // The second reading is not legacy because the writer produces UTF-8. It is compared with
        // the first reading and not with the seed, since the damage may rightly change what an
        // entry says.
        const QList<KDMediaInfoPtr> second = readText(playlistDataWithItems(first));
        ASSERT_EQ(describe(second), describe(first)) << "round " << round << ": " << text.toStdString();
    }
}
