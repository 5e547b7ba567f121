// Rows rebuilt from stored favourite and history records: for every source
// and media type the icon, cover, play or browse command (list or play-one
// form) and the long-press commands handed in; SMB and FTP records get an
// address made with the credentials valid now (a manual server's, or the
// keychain's for a discovered SMB host) whose stored string carries none, and
// their videos a credential-free identity and rebuilt subtitles. Also what
// is left of a favourite whose DLNA address or manual server is gone.
#include "access/ftp/KNFTPURL.h"
#include "access/KDCustomServersList.h"
#include "access/smb/KDRSSecrets.h"
#include "access/smb/KNSMBURL.h"
#include "library/KDAddToFavoritesCommand.h"
#include "library/KDCacheUtils.h"
#include "library/KDCheckedDLNAPlayCommand.h"
#include "model/KDFavorites.h"
#include "model/KDHistory.h"
#include "model/KDMediaInfo.h"
#include "model/KNCoverArt.h"
#include "model/KNHTTPThumbnailURL.h"
#include "model/KNHTTPURL.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "settings/KDGeneralSettings.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/local/KDBrowseLocalCommand.h"
#include "sources/local/KDiPhotosCommand.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/smb/KDAuthenticateSMBCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "viewer/KDImagePlayerCommand.h"

#include "support/FakeKeychainStore.h"
#include "support/TestHome.h"

#include <gtest/gtest.h>

namespace {

// The manual servers and the keychain entries share this one password, so a single byte search of
// the stored lists covers every record made with it.
const QString kPassword = QStringLiteral("s3cret-Pa55");

// Sets only the five fields common to all records. Address, cover, video identity, subtitles and
// object ID stay unset, so a test that depends on one of them has to set it itself. What serverID
// holds depends on the location: a uuid for manual servers, the host for a discovered SMB host,
// the server's name for DLNA.
KDMediaInfoPtr record(qint32 location, qint32 type, const QString& serverID, const QString& path,
                      const QString& filename)
{
    auto media = std::make_shared<KDMediaInfo>();
    media->setLocation(location);
    media->setType(type);
    media->setServerID(serverID);
    media->setPath(path);
    media->setFilename(filename);
    return media;
}

// A null command gives false just as a command of another class does, so one check covers both
// presence and class. A class derived from T also counts.
template <class T>
bool is(const KDCommandPtr& command)
{
    return std::dynamic_pointer_cast<T>(command) != nullptr;
}

// Whether the play command is the play-one form of its class.
bool playsOne(const KDCommandPtr& command)
{
    // The three player classes are tried in turn through their own playOne(). A null command or
    // one of another class ends in false, which looks the same as a list-form player, so callers
    // check the class first.
    if (auto music = std::dynamic_pointer_cast<KDMusicPlayerCommand>(command))
        return music->playOne();
    if (auto video = std::dynamic_pointer_cast<KDVideoPlayerCommand>(command))
        return video->playOne();
    if (auto image = std::dynamic_pointer_cast<KDImagePlayerCommand>(command))
        return image->playOne();
    return false;
}

// Servers, favourites, history and settings live in shared objects that outlast a single test.
// They are therefore reset on both sides of each test, so that no server or stored record carries
// over into the next one.
class CacheUtilsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The fake goes in before the resets and before a test body runs, so the first keychain
        // access of a test already meets it.
        keychain = testsupport::FakeKeychainStore::install();
        KDCustomServersList::resetShared();
        KDFavorites::resetShared();
        KDHistory::resetShared();
        KDGeneralSettings::resetShared();
    }
    void TearDown() override
    {
        KDCustomServersList::resetShared();
        KDFavorites::resetShared();
        KDHistory::resetShared();
        KDGeneralSettings::resetShared();
        // The keychain is reset last, after the shared objects that may have been used together
        // with it.
        security::Keychain::resetShared();
    }

    QString addManualServer(qint32 type, const QString& host, const QString& user, const QString& password)
    {
        KDCustomServersList::shared().addServerWithType(type, host, QStringLiteral("Box"), user, password);
        // The new server is taken to be the last in the list. constLast() needs a list that is not
        // empty, so this relies on the add having succeeded.
        return KDCustomServersList::shared().servers().constLast()->uuid();
    }

    // As a member it is built before SetUp and destroyed after TearDown, so both resets run while
    // the test home exists.
    testsupport::TestHome home;
    std::shared_ptr<testsupport::FakeKeychainStore::State> keychain;
};

} // namespace

// Each case is built twice, once for the list form and once for the play-one form, from a fresh
// record each time. Building a row changes the record, so a reused one would carry its state into
// the next pass.
TEST_F(CacheUtilsTest, RowsBySourceAndMediaType)
{
    const QString smbServer = addManualServer(KDCustomServerTypeSMB, QStringLiteral("127.0.0.1:4455"),
                                              QStringLiteral("ann"), kPassword);
    const QString ftpServer = addManualServer(KDCustomServerTypeFTP, QStringLiteral("127.0.0.1:2121"),
                                              QStringLiteral("ann"), kPassword);
    // Plain means a cover with the record's art address and no mini icon. Folder means the same
    // cover with the small folder icon on it. None is expected even though every record in the
    // loop is given an art address.
    enum class Cover { None, Plain, Folder };
    struct Case {
        qint32 location;
        QString serverID;
        qint32 type;
        QString icon;
        Cover cover;
        // The function checks the class of the command and, for most browse commands, the fields
        // that tell it where to go. For players the loop adds the play-one check.
        std::function<bool(const KDCommandPtr&)> command; // empty: no command
        // Expected loadMetadata() of the record once the row is built. In the table it is true
        // only for music on SMB, FTP and the three cloud services; local, library and DLNA music
        // leave it false.
        bool loadsTags;
    };
    const auto music = [](const KDCommandPtr& c) { return is<KDMusicPlayerCommand>(c); };
    const auto image = [](const KDCommandPtr& c) { return is<KDImagePlayerCommand>(c); };
    const auto video = [](const KDCommandPtr& c) { return is<KDVideoPlayerCommand>(c); };
    const QString musicIcon = QStringLiteral("%icons%/music.png");
    const QString imageIcon = QStringLiteral("%icons%/image.png");
    const QString videoIcon = QStringLiteral("%icons%/video.png");
    const QString folderIcon = QStringLiteral("%icons%/folder.png");
    const QString unknownIcon = QStringLiteral("%icons%/unknown.png");
    const QString fileIcon = QStringLiteral("%icons%/file.png");
    // Types without a command show two fallback icons: unknown.png for documents, the library and
    // DLNA, file.png for SMB, FTP and Google Drive. Covers differ within the cloud too: Dropbox
    // music has none, while Google Drive and OneDrive music do, and none of the cloud folders has
    // one.
    const QList<Case> cases = {
        {KDMediaLocationDocuments, {}, KDMediaTypeMusic, musicIcon, Cover::None, music, false},
        {KDMediaLocationDocuments, {}, KDMediaTypeImage, imageIcon, Cover::None, image, false},
        {KDMediaLocationDocuments, {}, KDMediaTypeVideo, videoIcon, Cover::None, video, false},
        {KDMediaLocationDocuments, {}, KDMediaTypeFolder, folderIcon, Cover::None,
         [](const KDCommandPtr& c) {
             // The cast gives null for another class, and the && below then stops before folder()
             // is called. The other browse checks use the same pattern.
             auto local = std::dynamic_pointer_cast<KDBrowseLocalCommand>(c);
             return local && local->folder() == QStringLiteral("Films");
         },
         false},
        {KDMediaLocationDocuments, {}, KDMediaTypePlaylist, unknownIcon, Cover::None, {}, false},
        {KDMediaLocationLibrary, {}, KDMediaTypeMusic, musicIcon, Cover::Plain, music, false},
        {KDMediaLocationLibrary, {}, KDMediaTypeVideo, videoIcon, Cover::Plain, video, false},
        {KDMediaLocationLibrary, {}, KDMediaTypeFolder, folderIcon, Cover::Folder,
         [](const KDCommandPtr& c) { return is<KDiPhotosCommand>(c); }, false},
        {KDMediaLocationLibrary, {}, 7, unknownIcon, Cover::None, {}, false},
        {KDMediaLocationDLNA, QStringLiteral("Media"), KDMediaTypeMusic, musicIcon, Cover::Plain, music, false},
        {KDMediaLocationDLNA, QStringLiteral("Media"), KDMediaTypeImage, imageIcon, Cover::Plain, image, false},
        {KDMediaLocationDLNA, QStringLiteral("Media"), KDMediaTypeFolder, folderIcon, Cover::Folder,
         [](const KDCommandPtr& c) {
             // A stored DLNA folder knows its server by name only, so the command's server uuid
             // stays null. The object ID becomes the folder's uuid and the path its full path, and
             // checksTitle() must be on.
             auto dlna = std::dynamic_pointer_cast<KDBrowseDLNACommand>(c);
             return dlna && dlna->serverName() == QStringLiteral("Media") && dlna->serverUuid().isNull()
                 && dlna->folderUuid() == QStringLiteral("64$1") && dlna->fullPath() == QStringLiteral("Films")
                 && dlna->checksTitle();
         },
         false},
        {KDMediaLocationDLNA, QStringLiteral("Media"), KDMediaTypePlaylist, unknownIcon, Cover::None, {}, false},
        {KDMediaLocationSMBHost, QStringLiteral("10.0.0.9"), KDMediaTypeMusic, musicIcon, Cover::None, music, true},
        {KDMediaLocationSMBManual, smbServer, KDMediaTypeVideo, videoIcon, Cover::None, video, false},
        {KDMediaLocationSMBManual, smbServer, KDMediaTypeFolder, folderIcon, Cover::None,
         [](const KDCommandPtr& c) { return is<KDBrowseSMBCommand>(c); }, false},
        {KDMediaLocationSMBHost, QStringLiteral("10.0.0.9"), KDMediaTypeFolder, folderIcon, Cover::None,
         [](const KDCommandPtr& c) {
             // The location has to reach the command along with the host, because the same command
             // class also browses manual servers, whose ID is a uuid.
             auto smb = std::dynamic_pointer_cast<KDBrowseSMBCommand>(c);
             return smb && smb->location() == KDMediaLocationSMBHost && smb->serverId() == QStringLiteral("10.0.0.9");
         },
         false},
        {KDMediaLocationSMBHost, QStringLiteral("10.0.0.9"), KDMediaTypePlaylist, fileIcon, Cover::None, {}, false},
        {KDMediaLocationFTP, ftpServer, KDMediaTypeMusic, musicIcon, Cover::None, music, true},
        {KDMediaLocationFTP, ftpServer, KDMediaTypeImage, imageIcon, Cover::None, image, false},
        {KDMediaLocationFTP, ftpServer, KDMediaTypeFolder, folderIcon, Cover::None,
         [ftpServer](const KDCommandPtr& c) {
             // The uuid is only known at run time, so the lambda captures its own copy; the other
             // checks compare against fixed text.
             auto ftp = std::dynamic_pointer_cast<KDBrowseFTPCommand>(c);
             return ftp && ftp->serverUuid() == ftpServer && ftp->folder() == QStringLiteral("Films");
         },
         false},
        {KDMediaLocationFTP, ftpServer, 0, fileIcon, Cover::None, {}, false},
        {KDMediaLocationDropbox, QStringLiteral("dbid:1"), KDMediaTypeMusic, musicIcon, Cover::None, music, true},
        {KDMediaLocationDropbox, QStringLiteral("dbid:1"), KDMediaTypeImage, imageIcon, Cover::Plain, image, false},
        {KDMediaLocationDropbox, QStringLiteral("dbid:1"), KDMediaTypeVideo, videoIcon, Cover::Plain, video, false},
        {KDMediaLocationDropbox, QStringLiteral("dbid:1"), KDMediaTypeFolder, folderIcon, Cover::None,
         [](const KDCommandPtr& c) {
             auto box = std::dynamic_pointer_cast<KDBrowseDropboxCommand>(c);
             return box && box->tokenUid() == QStringLiteral("dbid:1") && box->folder() == QStringLiteral("Films");
         },
         false},
        {KDMediaLocationGoogleDrive, QStringLiteral("G-1"), KDMediaTypeMusic, musicIcon, Cover::Plain, music, true},
        {KDMediaLocationGoogleDrive, QStringLiteral("G-1"), KDMediaTypeFolder, folderIcon, Cover::None,
         [](const KDCommandPtr& c) {
             // The folder ID comes from the record's path. The object ID, which is also set on
             // this record, is not expected here.
             auto drive = std::dynamic_pointer_cast<KDBrowseGoogleDriveCommand>(c);
             return drive && drive->serverId() == QStringLiteral("G-1") && drive->folderId() == QStringLiteral("Films");
         },
         false},
        {KDMediaLocationGoogleDrive, QStringLiteral("G-1"), KDMediaTypePlaylist, fileIcon, Cover::None, {}, false},
        {KDMediaLocationOneDrive, QStringLiteral("od-1"), KDMediaTypeVideo, videoIcon, Cover::Plain, video, false},
        {KDMediaLocationOneDrive, QStringLiteral("od-1"), KDMediaTypeMusic, musicIcon, Cover::Plain, music, true},
        {KDMediaLocationOneDrive, QStringLiteral("od-1"), KDMediaTypeFolder, folderIcon, Cover::None,
         [](const KDCommandPtr& c) {
             // OneDrive needs both fields: the object ID 64$1 names the remote drive and the path
             // Films the folder on it. Swapping them would still give a command of the right
             // class, so both are compared.
             auto drive = std::dynamic_pointer_cast<KDBrowseOneDriveCommand>(c);
             return drive && drive->serverId() == QStringLiteral("od-1")
                 && drive->remoteDriveId() == QStringLiteral("64$1") && drive->folderId() == QStringLiteral("Films");
         },
         false},
    };
    // All cases share this one address object. It must exist, or the comparison with the row's
    // cover below would prove nothing.
    const auto art = KNHTTPThumbnailURL::initWithString(QStringLiteral("http://127.0.0.1:9/cover.jpg"));
    ASSERT_TRUE(art);
    for (const Case& c : cases) {
        for (const bool playOne : {false, true}) {
            // All cases fail on the same lines, so the trace names the location, type and form. It
            // holds until the end of this pass.
            SCOPED_TRACE(QStringLiteral("location %1 type %2 playOne %3")
                             .arg(c.location)
                             .arg(c.type)
                             .arg(playOne)
                             .toStdString());
            const bool folder = c.type == KDMediaTypeFolder;
            auto media = record(c.location, c.type, c.serverID, QStringLiteral("Films"), QStringLiteral("item.bin"));
            // Library folders get a two-part path. The other records keep Films, the value the
            // browse checks in the table compare with.
            if (c.location == KDMediaLocationLibrary && folder)
                media->setPath(QStringLiteral("Photos/album-1"));
            // Set for every source, though only the DLNA and OneDrive browse checks expect to find
            // it in the command.
            media->setObjectID(QStringLiteral("64$1"));
            media->setAlbumArtURL(art);
            // Records of DLNA and the cloud play from their stored address.
            media->setUrl(KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/item.bin")));
            const QList<KDCommandPtr> extras = {KDCommand::command<KDAddToFavoritesCommand>()};

            const KDListViewElementPtr row = KDCacheUtils::listViewElementForMedia(media, playOne, extras);
            ASSERT_TRUE(row);
            EXPECT_EQ(row->name(), QStringLiteral("item.bin"));
            EXPECT_EQ(row->icon(), c.icon);
            EXPECT_EQ(row->mediaInfo(), media); // the record itself
            EXPECT_EQ(row->cellClass(), QStringLiteral("KDDefaultCell"));
            // The same rule holds for every source: only music, images and videos may turn out to
            // be unsupported, never folders or types without a command.
            const bool playable = c.type == KDMediaTypeMusic || c.type == KDMediaTypeImage || c.type == KDMediaTypeVideo;
            EXPECT_EQ(row->canBeUnsupported(), playable);
            // The lists compare command pointers, so the row has to hold the very objects handed
            // in, not equal copies.
            EXPECT_EQ(row->extraCommands(), extras);
            KDCommandPtr command = row->command();
            // DLNA players come wrapped in a checking command. The wrapper is tested first and
            // then replaced by the command inside it, so the class and play-one checks below see
            // the player itself. DLNA folders are not wrapped.
            if (c.location == KDMediaLocationDLNA && playable) {
                // A stored item of a media server plays once the server confirms it.
                const auto checked = std::dynamic_pointer_cast<KDCheckedDLNAPlayCommand>(command);
                EXPECT_TRUE(checked);
                // The expectation above does not stop the test, so a missing wrapper or an empty
                // one must be guarded against before it is used.
                if (checked && checked->command()) {
                    // The wrapper has to report the type and name of the command it holds, so that
                    // it can stand in for the player in a row.
                    EXPECT_EQ(checked->type(), checked->command()->type());
                    EXPECT_EQ(checked->name(), checked->command()->name());
                    command = checked->command();
                }
            }
            if (c.command) {
                EXPECT_TRUE(c.command(command));
                if (playable) {
                    // Run for both values of playOne, so a player that ignored the argument would
                    // fail in one of the two passes.
                    EXPECT_EQ(playsOne(command), playOne);
                }
            } else {
                EXPECT_FALSE(row->command());
            }
            switch (c.cover) {
            case Cover::None:
                EXPECT_FALSE(row->coverArt());
                break;
            case Cover::Plain:
            case Cover::Folder:
                // Ends the test when the cover is missing, because the next lines dereference it.
                ASSERT_TRUE(row->coverArt());
                EXPECT_EQ(row->coverArt()->url(), art);
                // Qt treats a null and an empty string as equal, so a plain cover may report
                // either.
                EXPECT_EQ(row->coverArt()->miniIcon(),
                          c.cover == Cover::Folder ? QStringLiteral("%icons%/folderSmall.png") : QString());
                break;
            }
            // Read from the record, not the row: the flag is set on the record while the row is
            // built, so this has to follow the call above.
            EXPECT_EQ(media->loadMetadata(), c.loadsTags);
        }
    }
}

TEST_F(CacheUtilsTest, ARecordWithoutCoverAddressHasNoCover)
{
    // In the table above these three sources all give covers when the record has an art address,
    // so here its absence alone decides.
    for (const qint32 location : {KDMediaLocationLibrary, KDMediaLocationDLNA, KDMediaLocationGoogleDrive}) {
        for (const qint32 type : {KDMediaTypeVideo, KDMediaTypeFolder}) {
            auto media = record(location, type, QStringLiteral("S"), QStringLiteral("Movies"), QStringLiteral("a.mp4"));
            // The item address is set so that only the cover is missing. Without it a DLNA video
            // would lose its commands as well.
            media->setUrl(KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/a.mp4")));
            const KDListViewElementPtr row = KDCacheUtils::listViewElementForMedia(media, false, {});
            ASSERT_TRUE(row);
            EXPECT_FALSE(row->coverArt()) << location << " " << type;
        }
    }
}

// Without an item address the row still shows icon and cover and keeps the record, but the play
// command and the long-press commands are both dropped.
TEST_F(CacheUtilsTest, ADLNAVideoWithoutAddressOffersNothing)
{
    auto media = record(KDMediaLocationDLNA, KDMediaTypeVideo, QStringLiteral("Media"), QStringLiteral("Films/a.mp4"),
                        QStringLiteral("a.mp4"));
    media->setAlbumArtURL(KNHTTPThumbnailURL::initWithString(QStringLiteral("http://127.0.0.1:9/cover.jpg")));
    // A command is handed in on purpose: the empty list checked below then shows that it was left
    // out, not that there was none to begin with.
    const KDListViewElementPtr row = KDCacheUtils::listViewElementForDLNAMedia(
        media, false, {KDCommand::command<KDAddToFavoritesCommand>()});
    ASSERT_TRUE(row);
    EXPECT_EQ(row->icon(), QStringLiteral("%icons%/video.png"));
    EXPECT_TRUE(row->coverArt());
    EXPECT_TRUE(row->canBeUnsupported());
    EXPECT_FALSE(row->command());
    EXPECT_TRUE(row->extraCommands().isEmpty());
    EXPECT_EQ(row->mediaInfo(), media);
}

TEST_F(CacheUtilsTest, SMBAndFTPAddressesCarryTodaysCredentialsOutsideTheirStrings)
{
    // The host field holds a port and the share private. The item's path does not repeat the
    // share, so the address has to take it from here.
    const QString manual = addManualServer(KDCustomServerTypeSMB, QStringLiteral("127.0.0.1:4455/private"),
                                           QStringLiteral("ann"), kPassword);
    const QString ftp = addManualServer(KDCustomServerTypeFTP, QStringLiteral("127.0.0.1:2121"),
                                        QStringLiteral("bob"), kPassword);
    // The keychain's credentials of a discovered host.
    KDRSSecrets::setString(QStringLiteral("carl"), KDAuthenticateSMBCommand::userKey(QStringLiteral("10.0.0.9")));
    // Both keys are formed from the host, which must be the same text as the record's server ID
    // for the credentials to be found.
    KDRSSecrets::setString(kPassword, KDAuthenticateSMBCommand::passwordKey(QStringLiteral("10.0.0.9")));

    // SMB records keep the whole path of the item.
    auto onManual = record(KDMediaLocationSMBManual, KDMediaTypeVideo, manual, QStringLiteral("Films/a b.mp4"),
                           QStringLiteral("a b.mp4"));
    // This path starts with a slash while the manual server's record has none. Both must end up
    // with exactly one slash between host part and path.
    auto onHost = record(KDMediaLocationSMBHost, KDMediaTypeMusic, QStringLiteral("10.0.0.9"),
                         QStringLiteral("/music/x.mp3"), QStringLiteral("x.mp3"));
    // FTP records keep the folder.
    auto onFTP = record(KDMediaLocationFTP, KDMediaTypeVideo, ftp, QStringLiteral("Films"), QStringLiteral("c.mkv"));
    // The rows are thrown away; what matters is the side effect. The records start without an
    // address, and these calls give them the ones examined below.
    ASSERT_TRUE(KDCacheUtils::listViewElementForSMBMedia(onManual, true, {}));
    ASSERT_TRUE(KDCacheUtils::listViewElementForSMBMedia(onHost, true, {}));
    ASSERT_TRUE(KDCacheUtils::listViewElementForFTPMedia(onFTP, true, {}));

    auto manualURL = std::dynamic_pointer_cast<KNSMBURL>(onManual->url());
    ASSERT_TRUE(manualURL);
    EXPECT_EQ(manualURL->string(), QStringLiteral("smb://127.0.0.1:4455/private/Films/a%20b.mp4"));
    ASSERT_TRUE(manualURL->hasLogin());
    EXPECT_EQ(manualURL->login().user, QStringLiteral("ann"));
    EXPECT_EQ(manualURL->login().password, kPassword);
    ASSERT_TRUE(onManual->videoID());
    // The identity uses the same string as the address, so it stays the same when only the
    // password changes.
    EXPECT_EQ(onManual->videoID()->pathID(), manualURL->string());

    auto hostURL = std::dynamic_pointer_cast<KNSMBURL>(onHost->url());
    ASSERT_TRUE(hostURL);
    EXPECT_EQ(hostURL->string(), QStringLiteral("smb://10.0.0.9/music/x.mp3"));
    EXPECT_EQ(hostURL->login().user, QStringLiteral("carl"));
    EXPECT_EQ(hostURL->login().password, kPassword);

    auto ftpURL = std::dynamic_pointer_cast<KNFTPURL>(onFTP->url());
    ASSERT_TRUE(ftpURL);
    // The folder Films and the filename c.mkv are joined here. For SMB the path already ends in
    // the filename, so adding it there would double it.
    EXPECT_EQ(ftpURL->string(), QStringLiteral("ftp://127.0.0.1:2121/Films/c.mkv"));
    EXPECT_EQ(ftpURL->serverID(), ftp);
    EXPECT_EQ(onFTP->videoID()->pathID(), ftpURL->string());

    // Nothing secret reaches the stored lists.
    KDGeneralSettings::shared().setSaveHistory(true);
    // The records are saved after their addresses were made, so each one carries a login at this
    // point and a leak into the lists could show up.
    for (const auto& media : {onManual, onHost, onFTP}) {
        KDFavorites::shared().addFavorite(media);
        KDHistory::shared().addHistory(media);
    }
    // All three records must have been accepted, or the search for secrets below could pass just
    // because one was never stored.
    ASSERT_EQ(KDFavorites::shared().favorites().size(), 3);
    ASSERT_EQ(KDHistory::shared().allHistory().size(), 3);
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    for (const QString& key : {KDFavorites::userDefaultsKey(), KDHistory::userDefaultsKey()}) {
        const QByteArray stored = defaults.dataForKey(key);
        // Empty data contains no text at all, so the two searches below mean something only when
        // bytes are there.
        ASSERT_FALSE(stored.isEmpty()) << key.toStdString();
        EXPECT_FALSE(stored.contains(kPassword.toUtf8())) << key.toStdString();
        EXPECT_FALSE(stored.contains("carl")) << key.toStdString();
    }
}

TEST_F(CacheUtilsTest, VideoIdentityKeepsItsNameAndSubtitlesAreRebuiltFromSMBFormsOnly)
{
    KDRSSecrets::setString(QStringLiteral("carl"), KDAuthenticateSMBCommand::userKey(QStringLiteral("10.0.0.9")));
    KDRSSecrets::setString(kPassword, KDAuthenticateSMBCommand::passwordKey(QStringLiteral("10.0.0.9")));
    auto media = record(KDMediaLocationSMBHost, KDMediaTypeVideo, QStringLiteral("10.0.0.9"),
                        QStringLiteral("/films/a.mp4"), QStringLiteral("a.mp4"));
    // This identity comes from an address on another host. Building the row must replace its path
    // part and carry its name part over.
    media->setVideoID(KNVideoID::videoIDWithPath(QStringLiteral("smb://old/films/a.mp4"), QStringLiteral("a"), 1234));
    // Taken before the call, since the record's identity is changed by it. The later comparison is
    // by string value, so the name object may be a new one.
    const KNNameIDPtr name = media->videoID()->nameID();
    ASSERT_TRUE(name);
    // Of the two forms only the SMB one survives. It keeps its path /films/a.srt but takes the
    // record's host, so old-host becomes 10.0.0.9. The HTTP entry is dropped.
    media->setSubtitles({KNSMBURL::initWithString(QStringLiteral("smb://old-host/films/a.srt")),
                         KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/a.srt"))});

    ASSERT_TRUE(KDCacheUtils::listViewElementForSMBMedia(media, false, {}));
    EXPECT_EQ(media->videoID()->pathID(), QStringLiteral("smb://10.0.0.9/films/a.mp4"));
    ASSERT_TRUE(media->videoID()->nameID());
    EXPECT_EQ(media->videoID()->nameID()->stringValue(), name->stringValue());
    ASSERT_EQ(media->subtitles().size(), 1);
    auto subtitle = std::dynamic_pointer_cast<KNSMBURL>(media->subtitles().first());
    ASSERT_TRUE(subtitle);
    EXPECT_EQ(subtitle->string(), QStringLiteral("smb://10.0.0.9/films/a.srt"));
    // The rebuilt subtitle needs its own login, just as the video does, because its string holds
    // no credentials.
    EXPECT_EQ(subtitle->login().user, QStringLiteral("carl"));

    // A manual server naming a share in its host field: the subtitle's own
    // path already holds the share.
    const QString manual = addManualServer(KDCustomServerTypeSMB, QStringLiteral("127.0.0.1:4455/private"),
                                           QStringLiteral("ann"), kPassword);
    auto shared = record(KDMediaLocationSMBManual, KDMediaTypeVideo, manual, QStringLiteral("Films/b.mp4"),
                         QStringLiteral("b.mp4"));
    // Here the share must not be added again. Putting the whole host field before the subtitle's
    // path would give /private/private/Films/b.srt, whereas the video's path Films/b.mp4 does need
    // the share put in front.
    shared->setSubtitles({KNSMBURL::initWithString(QStringLiteral("smb://127.0.0.1:4455/private/Films/b.srt"))});
    ASSERT_TRUE(KDCacheUtils::listViewElementForSMBMedia(shared, false, {}));
    ASSERT_EQ(shared->subtitles().size(), 1);
    EXPECT_EQ(shared->subtitles().first()->string(), QStringLiteral("smb://127.0.0.1:4455/private/Films/b.srt"));
    // This record had no identity before the call, so the new one has only a path part and no name
    // is made up for it.
    EXPECT_FALSE(shared->videoID()->nameID());

    // No subtitles: the list stays as it was.
    auto bare = record(KDMediaLocationSMBHost, KDMediaTypeVideo, QStringLiteral("10.0.0.9"),
                       QStringLiteral("/films/c.mp4"), QStringLiteral("c.mp4"));
    ASSERT_TRUE(KDCacheUtils::listViewElementForSMBMedia(bare, false, {}));
    EXPECT_TRUE(bare->subtitles().isEmpty());
}

TEST_F(CacheUtilsTest, ARecordOfAVanishedManualServerStillGivesARow)
{
    // Both sources look up a manual server by its uuid. No server is added in this test, so
    // gone-uuid matches nothing.
    for (const qint32 location : {KDMediaLocationSMBManual, KDMediaLocationFTP}) {
        auto media = record(location, KDMediaTypeVideo, QStringLiteral("gone-uuid"), QStringLiteral("Films"),
                            QStringLiteral("a.mp4"));
        // An old address is put on the record so that the last check can tell clearing it from
        // never having had one.
        media->setUrl(KNHTTPURL::initWithString(QStringLiteral("http://127.0.0.1:9/a.mp4")));
        const KDListViewElementPtr row = KDCacheUtils::listViewElementForMedia(media, false, {});
        ASSERT_TRUE(row) << location;
        EXPECT_EQ(row->icon(), QStringLiteral("%icons%/video.png"));
        // The play command is still given although there is no address, unlike a DLNA video
        // without one.
        EXPECT_TRUE(is<KDVideoPlayerCommand>(row->command()));
        // No host: no address can be made, and none of the old one is kept.
        EXPECT_FALSE(media->url()) << location;
    }
}

TEST_F(CacheUtilsTest, AnUnknownLocationHasNoRow)
{
    // The type and path are ordinary, so the location alone causes the null row. Callers that go
    // through stored records have to expect null and check for it.
    for (const qint32 location : {0, 1, 250, 800})
        EXPECT_FALSE(KDCacheUtils::listViewElementForMedia(
            record(location, KDMediaTypeVideo, QString(), QStringLiteral("a"), QStringLiteral("a.mp4")), true, {}));
}
