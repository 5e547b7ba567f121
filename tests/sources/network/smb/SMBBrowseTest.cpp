// SMB browsing against a real Samba server on loopback: the manual-server
// host field "127.0.0.1:PORT/share" (the only way to reach a server on a free
// port), folder rows in the server's order with their commands, subtitle
// pairing, record paths, names that must not break an address, a host's share
// list, a wrong password ending in the error state with a message (naming a
// refused log-on, or a server that did not answer, when it is one), a
// listing left while its server is silent, and a delete that fails being
// reported before the list reloads. Also the pieces
// without a server: the credentials store and its lookups, and where a log-on
// comes from when an address is made playable.
#include "access/KDCustomServersList.h"
#include "access/smb/KDRSSecrets.h"
#include "access/smb/KNSMB.h"
#include "access/smb/KNSMBCredentials.h"
#include "access/smb/KNSMBSettings.h"
#include "access/smb/KNSMBURL.h"
#include "browser/KDDefaultCell.h"
#include "browser/KDInfoLabel.h"
#include "library/KDAddToFavoritesCommand.h"
#include "library/KDDownloadAllCommand.h"
#include "library/KDDownloadCommand.h"
#include "model/KDMediaInfo.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/security/Keychain.h"
#include "platform/smb/KNSMB2.h"
#include "player/music/KDMusicPlayerCommand.h"
#include "player/video/KDVideoPlayerCommand.h"
#include "player/video/KDVideoPlayerShuffleCommand.h"
#include "servers/SambaServer.h"
#include "sources/network/smb/KDAuthenticateSMBCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "sources/network/smb/KDBrowseSMBLoader.h"
#include "sources/network/smb/KDDeleteSMBCommand.h"
#include "support/ActiveSmbApplication.h"
#include "support/FakeKeychainStore.h"
#include "support/LoopbackConnections.h"
#include "support/TestHome.h"
#include "viewer/KDImagePlayerCommand.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

namespace {

// The limit in milliseconds for waits on the loader and the thread pool. Each wait returns as soon
// as its condition holds, so a large value costs time only when something is stuck.
constexpr int kWait = 30000;

// Returns false when the file cannot be opened or is written short, so callers can wrap the call
// in ASSERT_TRUE. Empty content counts as success, because zero bytes written equals a size of
// zero.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile::open creates a file but not its folders, so a path such as "Films/Movie.mp4" needs
    // its parent made first.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Takes the place of the list view as the loader's delegate: it collects the rows a loader
// delivers and holds the loader itself. The tests read the outcome from current, rows and reloaded
// rather than from any widget.
class RecordingList : public KDPlainLoaderDelegate {
public:
    // Can be called again on the same list, as the delete test does with the replacement loader.
    // Rows of the earlier listing are dropped first, so a deleted entry cannot appear to be still
    // listed. The delegate is set before start(), so items delivered from the first moment on are
    // recorded.
    void attach(const KDPlainLoaderPtr& loader)
    {
        current = loader;
        rows.clear();
        loader->setDelegate(this);
        loader->start();
    }
    void loaderAddItems(const QList<KDListViewElementPtr>& items) override { rows.append(items); }
    void loaderResultUpdated() override {}
    // Keeps the replacement without starting it. The test can then look at the state after a
    // delete and choose when to attach the new loader.
    void loaderReinitWithLoader(KDPlainLoaderPtr loader) override { reloaded = loader; }
    bool waitFinished() const
    {
        // qWaitFor runs the event loop while it waits, so results posted to this thread can
        // arrive. An error ends the wait just as a success does, so callers check result()
        // afterwards; false means that the loader was still loading after kWait. A loader must
        // have been attached before.
        return QTest::qWaitFor([this] { return current->result() != KDLoaderResultLoading; }, kWait);
    }
    // Finds the first row with exactly this name, case included, and gives null when there is
    // none.
    KDListViewElementPtr row(const QString& name) const
    {
        for (const auto& row : rows)
            if (row->name() == name)
                return row;
        return nullptr;
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& row : rows)
            out << row->name();
        return out;
    }
    KDPlainLoaderPtr current;
    KDPlainLoaderPtr reloaded;
    QList<KDListViewElementPtr> rows;
};

// True when at least one command is a T or derives from it, since the dynamic cast accepts
// subclasses too. An empty list gives false.
template <class T>
bool has(const QList<KDCommandPtr>& commands)
{
    for (const auto& command : commands)
        if (std::dynamic_pointer_cast<T>(command))
            return true;
    return false;
}

// Gives each test its own home and fresh shared objects. The settings, server list, SMB client and
// noted credentials are process-wide, so without the resets one test's servers or log-ons could
// decide the outcome of the next.
class SMBBrowseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        home = std::make_unique<testsupport::TestHome>();
        foundation::UserDefaults::resetStandardUserDefaults();
        KDCustomServersList::resetShared();
        KNSMBSettings::resetShared();
        KNSMB::resetShared();
        KNSMBCredentials::resetNoted();
        // Every test gets a newly installed fake store, and TearDown resets the shared keychain,
        // so no secret passes from one test to another.
        testsupport::FakeKeychainStore::install();
    }
    void TearDown() override
    {
        // Tag readings of a listed folder still running on the pool use the
        // shared SMB client reset below.
        EXPECT_TRUE(foundation::Dispatch::pool()->waitForDone(kWait));
        KDCustomServersList::resetShared();
        KNSMBCredentials::resetNoted();
        KNSMB::resetShared();
        security::Keychain::resetShared();
        // Released last, so the home still exists while the shared objects above are being reset.
        home.reset();
    }
    // A manual SMB server whose host field carries the port and the share.
    static QString addServer(const SambaServer& server, const QString& share, bool withUser)
    {
        // Without a user the record gets null strings for both the user and the password, not the
        // server's own log-on.
        return withUser ? addServer(server, share, server.user(), server.password())
                        : addServer(server, share, QString(), QString());
    }
    static QString addServer(const SambaServer& server, const QString& share, const QString& user,
                             const QString& password)
    {
        KDCustomServersList::shared().addServerWithType(
            KDCustomServerTypeSMB, QStringLiteral("127.0.0.1:%1/%2").arg(server.port()).arg(share),
            QStringLiteral("NAS"), user, password);
        // The new record is taken from the end of the list. Tests that add one record per case for
        // the same address therefore get the uuid of the case at hand and not that of an earlier
        // one.
        return KDCustomServersList::shared().servers().constLast()->uuid();
    }
    std::unique_ptr<testsupport::TestHome> home;
};

TEST_F(SMBBrowseTest, CredentialsAreKeptPerUpperCasedHostAndReadBackAsTheLoginRulesSay)
{
    const QString host = QStringLiteral("nas.local");
    struct Case {
        const char* name;
        QString storedUser;     // null: none stored
        QString storedPassword; // null: none stored
        QString user;           // userForHost
        QString password;       // passwordForHost
    };
    // Null and empty differ here: QString() skips the store step, while "" is a non-null empty
    // string and is stored. The fourth case thus has a user entry that is present but empty, and
    // its password must be withheld; the last case has no entries at all.
    const QList<Case> cases{
        {"user and password", "alice", "secret", "alice", "secret"},
        {"user without password", "alice", QString(), "alice", QString()},
        {"anonymous marker", "[Anonymous]", "secret", QString(), QString()},
        {"empty user with a password", "", "secret", QString(), QString()},
        {"nothing", QString(), QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one host, so both entries are cleared first. Otherwise the second case,
        // which stores no password, would still read "secret" from the first.
        KDRSSecrets::removeKey(KDAuthenticateSMBCommand::userKey(host));
        KDRSSecrets::removeKey(KDAuthenticateSMBCommand::passwordKey(host));
        // The key is spelled out instead of taken from userKey(), which pins the stored format:
        // "nas.local" has to be looked up as "NAS.LOCAL". A change to the key scheme would fail
        // here rather than lose saved log-ons.
        if (!c.storedUser.isNull())
            KDRSSecrets::setString(c.storedUser, QStringLiteral("[SMBAuto]NAS.LOCAL[User]"));
        if (!c.storedPassword.isNull())
            KDRSSecrets::setString(c.storedPassword, QStringLiteral("[SMBAuto]NAS.LOCAL[Password]"));
        // Spellings that differ only in case share one set.
        EXPECT_EQ(KDAuthenticateSMBCommand::userForHost(QStringLiteral("NAS.local")), c.user);
        // Qt treats null and empty strings as equal, so an expected QString() is met by either of
        // them.
        EXPECT_EQ(KDAuthenticateSMBCommand::passwordForHost(host), c.password);
    }
    // Bytes round-trip whatever they are; nothing goes to user defaults.
    KDRSSecrets::setData(QByteArray("\x00\xff;\n", 4), QStringLiteral("k"));
    // The length 4 is given explicitly because the first byte is zero. Without it the array would
    // be built as a C string and end up empty, and the comparison would prove nothing.
    EXPECT_EQ(KDRSSecrets::dataForKey(QStringLiteral("k")), QByteArray("\x00\xff;\n", 4));
    KDRSSecrets::removeObjectForKey(QStringLiteral("k"));
    // A removed key reads back as null, which sets it apart from stored data that happens to be
    // empty.
    EXPECT_TRUE(KDRSSecrets::dataForKey(QStringLiteral("k")).isNull());
}

// Walks one command through the three answers in turn: remember a user, remember without a user,
// and do not remember. Each step starts from what the previous one stored, so the order matters.
TEST_F(SMBBrowseTest, RememberingFollowsTheAnswerAndTheBlockGetsTheTypedCredentials)
{
    auto command = KDAuthenticateSMBCommand::commandWithName(QStringLiteral("NAS"), QStringLiteral("nas"), false);
    EXPECT_EQ(command->type(), KDCommandTypeLoadAndOpen);
    // Collects the argument of every call to the block, so the tests can check both what was
    // handed over and how often the block ran.
    QList<QVariant> calls;
    const auto block = [&](const QVariant& info) { calls << info; };

    command->callbackBlock(block, QStringLiteral("bo;b"), QStringLiteral("pw"), true);
    EXPECT_EQ(KDAuthenticateSMBCommand::userForHost(QStringLiteral("nas")), QStringLiteral("bo;b"));
    EXPECT_EQ(KDAuthenticateSMBCommand::passwordForHost(QStringLiteral("nas")), QStringLiteral("pw"));
    // Remembered: the next open asks nothing and hands them over at once.
    command->executeAndLoadWithMedia(nullptr, block);
    // One call came from callbackBlock and one from executeAndLoadWithMedia. No event loop runs in
    // between, so the second has to happen before the method returns. This is an ASSERT because
    // calls[1] is read next.
    ASSERT_EQ(calls.size(), 2);
    EXPECT_EQ(calls[1].toMap().value("User").toString(), QStringLiteral("bo;b"));
    EXPECT_EQ(calls[1].toMap().value("Password").toString(), QStringLiteral("pw"));

    // "Yes" without a user remembers the host as anonymous.
    command->callbackBlock(block, QString(), QString(), true);
    EXPECT_FALSE(calls.last().isValid());
    // The marker is stored in place of a user name. It is the same one that userForHost reads back
    // as no user, so a host remembered as anonymous differs from a host with no entry, for which
    // nothing is stored.
    EXPECT_EQ(KDRSSecrets::stringForKey(KDAuthenticateSMBCommand::userKey("nas")), QStringLiteral("[Anonymous]"));
    command->executeAndLoadWithMedia(nullptr, block);
    // Two calls from the first part, one from the answer and one from the repeated open. The
    // remembered anonymous host is opened at once, with an invalid variant standing for no
    // credentials.
    EXPECT_EQ(calls.size(), 4);
    EXPECT_FALSE(calls.last().isValid());

    // "No" opens with what was typed and forgets what was remembered.
    command->callbackBlock(block, QStringLiteral("carol"), QString(), false);
    // The map is compared as a whole: a password that was not typed leaves no "Password" key, not
    // even an empty one.
    EXPECT_EQ(calls.last().toMap(), (QVariantMap{{"User", "carol"}}));
    // Both entries must be gone, including the "[Anonymous]" marker from the step before; a
    // leftover would make the next open skip the question.
    EXPECT_TRUE(KDRSSecrets::stringForKey(KDAuthenticateSMBCommand::userKey("nas")).isNull());
    EXPECT_TRUE(KDRSSecrets::stringForKey(KDAuthenticateSMBCommand::passwordKey("nas")).isNull());

    // Nothing of it reached the user defaults.
    const QVariantMap defaults = foundation::UserDefaults::standardUserDefaults().dictionaryRepresentation();
    for (auto it = defaults.begin(); it != defaults.end(); ++it)
        EXPECT_FALSE(it.value().toString().contains(QStringLiteral("pw"))) << it.key().toStdString();
}

TEST_F(SMBBrowseTest, APlayableAddressLogsOnAsItsServerWithoutCredentialsInAnyString)
{
    // A discovered host with remembered credentials.
    KDRSSecrets::setString(QStringLiteral("ann"), KDAuthenticateSMBCommand::userKey("hostA"));
    // The password holds ":", "@" and ";", which have a meaning inside an address, to show that it
    // comes back from the store unchanged.
    KDRSSecrets::setString(QStringLiteral("pa:ss@;"), KDAuthenticateSMBCommand::passwordKey("hostA"));
    const auto stored = KNSMBURL::initWithString(QStringLiteral("smb://hostA/share/film.mkv"));
    ASSERT_TRUE(stored);
    // The address names no user, so the log-on has to be found by its host.
    KNSMBCredentials login = KNSMBCredentials::forAddress(stored->url());
    EXPECT_EQ(login.user, QStringLiteral("ann"));
    EXPECT_EQ(login.password, QStringLiteral("pa:ss@;"));

    // A manual server on a port: its record's user, whatever the keychain
    // holds for the bare host.
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB, QStringLiteral(" hostA:4455/Media/ "),
                                                    QStringLiteral("M"), QStringLiteral("u;x"), QStringLiteral("p"));
    // The host field is given just as it was stored, with outer spaces and a closing slash.
    const auto manual = KNSMBURL::initWithHost(QStringLiteral(" hostA:4455/Media/ "), QStringLiteral("u;x"),
                                               QStringLiteral("p"), QStringLiteral("Movies"),
                                               QStringLiteral("film.mkv"));
    ASSERT_TRUE(manual);
    // The spaces and the spare slash are gone and the host is in lower case, while the share
    // "Media" keeps its case. Share, folder and file follow each other with single slashes, and
    // the user "u;x" does not appear.
    EXPECT_EQ(manual->string(), QStringLiteral("smb://hosta:4455/Media/Movies/film.mkv"));
    // "ann" is remembered for hostA, yet port 4455 belongs to the manual record, so that record's
    // user is the answer.
    EXPECT_EQ(KNSMBCredentials::forAddress(manual->url()).user, QStringLiteral("u;x"));

    // An address listed with typed (not remembered) credentials notes them
    // when it is made playable; the playable address itself stays bare.
    const auto listed = KNSMBURL::initWithUrl(QUrl("smb://hostB/s/a.mp4"), QStringLiteral("typed"),
                                              QStringLiteral("pw"));
    QUrl playable;
    // The completion has to run before the call returns, because playable is read on the next line
    // without waiting.
    listed->generateURLWithCompletion([&](const QUrl& url, const QString&) { playable = url; });
    EXPECT_EQ(playable, QUrl("smb://hostb/s/a.mp4"));
    EXPECT_EQ(listed->string(), QStringLiteral("smb://hostb/s/a.mp4"));
    // The lookup uses another file and the other spelling of the host, so noted credentials hold
    // for more than the one address they were noted with.
    EXPECT_EQ(KNSMBCredentials::forAddress(QUrl("smb://hostB/s/b.mp4")).user, QStringLiteral("typed"));

    // The in-memory access address survives ";", ":" and "@" in either part.
    const KNSMBCredentials odd{QStringLiteral("do;main:u@x"), QStringLiteral("p;w:@%")};
    const QUrl access = odd.accessAddress(QUrl("smb://h:1/s/f"));
    // The address is written out fully encoded and parsed again strictly, which fails if a
    // delimiter was left bare. In "do;main:u@x" a bare ":" would end the user name at "do;main",
    // and a bare "@" would move the start of the host.
    const QUrl reparsed(access.toString(QUrl::FullyEncoded), QUrl::StrictMode);
    EXPECT_EQ(reparsed.userName(QUrl::FullyDecoded), odd.user);
    EXPECT_EQ(reparsed.password(QUrl::FullyDecoded), odd.password);
    EXPECT_EQ(reparsed.host(), QStringLiteral("h"));
    EXPECT_EQ(reparsed.path(), QStringLiteral("/s/f"));
}

// The same fixture, run once per protocol generation. Each test sets the client's SMB2 switch to
// match GetParam(), since the server is started for that generation alone.
class SMBServerBrowseTest : public SMBBrowseTest, public ::testing::WithParamInterface<SambaServer::Generation> {
};

TEST_P(SMBServerBrowseTest, AManualServerWithPortAndShareListsRowsWithCommandsSubtitlesAndPaths)
{
    const bool smb1 = GetParam() == SambaServer::Generation::SMB1;
    KNSMBSettings::shared().setSmb2(!smb1);
    SambaServer server(GetParam());
    // The files are put straight into the folder behind the "private" share before the server
    // starts, so the share's "Films" is complete when it is first listed.
    const QString dir = server.privatePath() + QStringLiteral("/Films");
    const QStringList names{QStringLiteral("Movie.mp4"),  QStringLiteral("Movie.srt"),
                            QStringLiteral("song.mp3"),   QStringLiteral("pic.jpg"),
                            QStringLiteral("notes.txt"),  QStringLiteral("a;b%c#d?e.mkv"),
                            QStringLiteral("-rf.mp4")};
    for (const QString& name : names)
        ASSERT_TRUE(writeFile(dir + u'/' + name, name.toUtf8()));
    ASSERT_TRUE(QDir().mkpath(dir + QStringLiteral("/Season 1")));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString uuid = addServer(server, QStringLiteral("private"), true);

    auto command = KDBrowseSMBCommand::commandWithServerUuid(uuid, QStringLiteral("Films"));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->location(), KDMediaLocationSMBManual);
    // The share in the host field counts as one component belonging to the host. Record paths
    // therefore begin below it, giving "Films/Movie.mp4" and not "private/Films/Movie.mp4".
    EXPECT_EQ(command->numberOfPathComponentsInHost(), 1);
    // The log-on travels to the loader as separate arguments, so the address can be stored or
    // shown without it.
    EXPECT_FALSE(command->url().toString().contains(server.password()));
    RecordingList list;
    list.attach(KDBrowseSMBLoader::loaderWithUrl(command->url(), command->user(), command->password(),
                                                 command->location(), command->serverId(),
                                                 command->numberOfPathComponentsInHost()));
    ASSERT_TRUE(list.waitFinished());
    ASSERT_EQ(list.current->result(), KDLoaderResultDone);
    QStringList expected = names;
    expected << QStringLiteral("Season 1");
    QStringList got = list.names();
    // Both sides are sorted because the order in which the server returns entries is not fixed.
    // The comparison still catches missing, extra and doubled names.
    std::sort(expected.begin(), expected.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);

    const auto folder = list.row(QStringLiteral("Season 1"));
    ASSERT_TRUE(folder && folder->mediaInfo());
    EXPECT_EQ(folder->mediaInfo()->type(), KDMediaTypeFolder);
    EXPECT_EQ(folder->mediaInfo()->path(), QStringLiteral("Films/Season 1"));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDBrowseSMBCommand>(folder->command()));
    EXPECT_TRUE(has<KDAddToFavoritesCommand>(folder->extraCommands()));
    EXPECT_TRUE(has<KDDeleteSMBCommand>(folder->extraCommands()));

    const auto video = list.row(QStringLiteral("Movie.mp4"));
    ASSERT_TRUE(video && video->mediaInfo());
    const KDMediaInfoPtr record = video->mediaInfo();
    EXPECT_EQ(record->type(), KDMediaTypeVideo);
    EXPECT_EQ(record->title(), QStringLiteral("Movie"));
    EXPECT_EQ(record->location(), KDMediaLocationSMBManual);
    EXPECT_EQ(record->serverID(), uuid);
    EXPECT_EQ(record->path(), QStringLiteral("Films/Movie.mp4"));
    // The address includes the share, whereas path() above leaves it out. The record needs both
    // forms: the path relative to its server, and the full address to open.
    EXPECT_EQ(record->url()->string(),
              QStringLiteral("smb://127.0.0.1:%1/private/Films/Movie.mp4").arg(server.port()));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDVideoPlayerCommand>(video->command()));
    for (const auto& extra : {has<KDVideoPlayerShuffleCommand>(video->extraCommands()),
                              has<KDAddToFavoritesCommand>(video->extraCommands()),
                              has<KDDownloadCommand>(video->extraCommands()),
                              has<KDDeleteSMBCommand>(video->extraCommands())})
        EXPECT_TRUE(extra);
    // The "download all" command is searched for by hand because its folder name matters as well:
    // it has to be the folder being listed, not the video or the share.
    bool folderNamed = false;
    for (const auto& extra : video->extraCommands())
        if (auto all = std::dynamic_pointer_cast<KDDownloadAllCommand>(extra))
            folderNamed = all->folderName() == QStringLiteral("Films");
    EXPECT_TRUE(folderNamed);
    // The same-named subtitle goes with the video and keeps its own row.
    ASSERT_EQ(record->subtitles().size(), 1);
    EXPECT_TRUE(record->subtitles().first()->string().endsWith(QStringLiteral("/Films/Movie.srt")));
    const auto subtitle = list.row(QStringLiteral("Movie.srt"));
    ASSERT_TRUE(subtitle);
    // A subtitle row has no media record and no command of its own, so activating it plays
    // nothing. It can still be deleted.
    EXPECT_FALSE(subtitle->mediaInfo());
    EXPECT_FALSE(subtitle->command());
    EXPECT_TRUE(has<KDDeleteSMBCommand>(subtitle->extraCommands()));

    EXPECT_EQ(list.row(QStringLiteral("song.mp3"))->mediaInfo()->type(), KDMediaTypeMusic);
    EXPECT_TRUE(std::dynamic_pointer_cast<KDMusicPlayerCommand>(list.row(QStringLiteral("song.mp3"))->command()));
    EXPECT_EQ(list.row(QStringLiteral("pic.jpg"))->mediaInfo()->type(), KDMediaTypeImage);
    EXPECT_TRUE(std::dynamic_pointer_cast<KDImagePlayerCommand>(list.row(QStringLiteral("pic.jpg"))->command()));
    // A file of no playable kind is listed too, but with a single extra command instead of the set
    // a video gets.
    EXPECT_EQ(list.row(QStringLiteral("notes.txt"))->extraCommands().size(), 1);

    // A name with ";", "%", "#" and "?" stays one path component of its
    // address: rebuilt from its stored string, it still names that file.
    const auto odd = list.row(QStringLiteral("a;b%c#d?e.mkv"));
    ASSERT_TRUE(odd && odd->mediaInfo());
    const auto rebuilt = KNSMBURL::initWithString(odd->mediaInfo()->url()->string());
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->url().fileName(QUrl::FullyDecoded), QStringLiteral("a;b%c#d?e.mkv"));
    // In "a;b%c#d?e.mkv" a bare "#" would start the fragment and a bare "?" the query, cutting the
    // path short. Getting the full name back from the string shows that they were encoded when it
    // was written.
    EXPECT_EQ(rebuilt->url().path(QUrl::FullyDecoded),
              QStringLiteral("/private/Films/a;b%c#d?e.mkv"));
    const auto dash = list.row(QStringLiteral("-rf.mp4"));
    ASSERT_TRUE(dash && dash->mediaInfo());
    EXPECT_TRUE(dash->mediaInfo()->url()->string().endsWith(QStringLiteral("/Films/-rf.mp4")));

    // No stored string carries the log-on.
    for (const auto& row : list.rows) {
        // Rows such as the subtitle have no media record, so they are skipped before the address
        // is read.
        if (row->mediaInfo() && row->mediaInfo()->url()) {
            EXPECT_FALSE(row->mediaInfo()->url()->string().contains(server.user()));
        }
    }
}

// Log-on names a Unix account cannot have and accounts without a password:
// the record's user and password reach the server as they are.
TEST_P(SMBServerBrowseTest, ARecordLogsOnWithASemicolonInItsUserOrWithoutAPassword)
{
    KNSMBSettings::shared().setSmb2(GetParam() == SambaServer::Generation::SMB2);
    SambaServer server(GetParam());
    ASSERT_TRUE(writeFile(server.privatePath() + QStringLiteral("/Films/Movie.mp4"), "x"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    struct Case {
        const char* what;
        QString user;
        QString password;
        bool logsOn;
    };
    const QList<Case> cases{
        {"a name with ;", server.mappedUser(), server.password(), true},
        {"a name with ; and a wrong password", server.mappedUser(), QStringLiteral("wrong"), false},
        {"no password", server.passwordlessUser(), QString(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh client for each case. The wrong password of the second case must be tried on its
        // own, not hidden by the log-on that has just succeeded for the first.
        KNSMB::resetShared();
        // All cases use the same address and differ only in user and password, so the uuid is what
        // selects the right record.
        const QString uuid = addServer(server, QStringLiteral("private"), c.user, c.password);
        auto command = KDBrowseSMBCommand::commandWithServerUuid(uuid, QStringLiteral("Films"));
        ASSERT_TRUE(command);
        RecordingList list;
        list.attach(KDBrowseSMBLoader::loaderWithUrl(command->url(), command->user(), command->password(),
                                                     command->location(), command->serverId(),
                                                     command->numberOfPathComponentsInHost()));
        ASSERT_TRUE(list.waitFinished());
        // On a mismatch the loader's own error text is printed, which tells a refused log-on from
        // a server that could not be reached.
        EXPECT_EQ(list.current->result(), c.logsOn ? KDLoaderResultDone : KDLoaderResultError)
            << list.current->errorText().toStdString();
        EXPECT_EQ(list.names(), c.logsOn ? QStringList{QStringLiteral("Movie.mp4")} : QStringList());
    }
}

// A listing that fails says why after the list's own text, on the error row
// the list shows: a refused log-on (a wrong password, an unknown user) reads
// differently from a server that is down, and a folder that is missing keeps
// the text alone.
TEST_P(SMBServerBrowseTest, AFailedListingNamesARefusedLogOnOrAServerThatDidNotAnswer)
{
    // As in the program: an SMB1 connection of one case stays for the next.
    const testsupport::ActiveSmbApplication active;
    KNSMBSettings::shared().setSmb2(GetParam() == SambaServer::Generation::SMB2);
    SambaServer server(GetParam());
    ASSERT_TRUE(writeFile(server.privatePath() + QStringLiteral("/Films/Movie.mp4"), "x"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // Both messages start with the list's own text and add the reason after a colon. The missing
    // folder expects that first part alone.
    const QString refused = QStringLiteral("The folder could not be opened: the user name or password was refused");
    const QString noAnswer = QStringLiteral("The folder could not be opened: the server did not answer");
    struct Case {
        const char* what;
        QString user;
        QString password;
        QString folder;
        bool stopServer; // the server is stopped before the listing
        QString text;    // the loader's error text
    };
    // The stopped server has to be the last case: the loop does not start it again, so a case
    // placed after it would fail for the wrong reason.
    const QList<Case> cases{
        {"wrong password", server.user(), QStringLiteral("not-the-password"), QStringLiteral("Films"), false, refused},
        {"unknown user", QStringLiteral("nobody-here"), QStringLiteral("pw"), QStringLiteral("Films"), false, refused},
        {"missing folder", server.user(), server.password(), QStringLiteral("Nothing here"), false,
         QStringLiteral("The folder could not be opened")},
        {"server stopped", server.user(), server.password(), QStringLiteral("Films"), true, noAnswer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KNSMB::resetShared();
        if (c.stopServer)
            server.stop();
        const QString uuid = addServer(server, QStringLiteral("private"), c.user, c.password);
        auto command = KDBrowseSMBCommand::commandWithServerUuid(uuid, c.folder);
        ASSERT_TRUE(command);
        RecordingList list;
        list.attach(KDBrowseSMBLoader::loaderWithUrl(command->url(), command->user(), command->password(),
                                                     command->location(), command->serverId(),
                                                     command->numberOfPathComponentsInHost()));
        ASSERT_TRUE(list.waitFinished());
        EXPECT_EQ(list.current->result(), KDLoaderResultError);
        // The whole text is compared. A reason wrongly added to the missing folder would fail just
        // as one lacking from a refused log-on would.
        EXPECT_EQ(list.current->errorText(), c.text);
        EXPECT_TRUE(list.rows.isEmpty());
        // The error row reads the list's text and the reason.
        KDDefaultCell cell;
        cell.showError(list.current->errorText());
        EXPECT_EQ(cell.label()->text(), QStringLiteral("Error (%1)").arg(c.text));
        EXPECT_FALSE(cell.label()->text().contains(c.password));
    }
}

// A list left while its server has stopped answering: the listing stops
// waiting at once, long before the SMB access's time limit, so the pool
// thread it held is free again; an SMB2/3 listing's worker goes with its
// connection (SMB1 shares one connection, which stays for the other calls).
TEST_P(SMBServerBrowseTest, AListingLeftWhileItsServerIsSilentStopsWaitingAtOnce)
{
    const bool smb1 = GetParam() == SambaServer::Generation::SMB1;
    KNSMBSettings::shared().setSmb2(!smb1);
    // The limit is static and would carry over to later tests, so it is put back at the end.
    const int savedLimit = KNSMB2::timeLimitMs();
    // At 30 seconds the limit is far above the 2 seconds allowed below for the pool to empty. A
    // listing that merely ran into its time limit could not pass.
    KNSMB2::setTimeLimitMs(30000);
    SambaServer server(GetParam());
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString uuid = addServer(server, QStringLiteral("private"), true);
    QThreadPool* pool = foundation::Dispatch::pool();
    // The checks below count all active threads of the shared pool, so it has to be idle first.
    // Otherwise unrelated work could be mistaken for the listing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pool->activeThreadCount() == 0; }, kWait));

    // Paused before the listing starts, so no answer can slip through and finish it early.
    server.pause();
    auto command = KDBrowseSMBCommand::commandWithServerUuid(uuid, QString());
    ASSERT_TRUE(command);
    RecordingList list;
    list.attach(KDBrowseSMBLoader::loaderWithUrl(command->url(), command->user(), command->password(),
                                                 command->location(), command->serverId(),
                                                 command->numberOfPathComponentsInHost()));
    // The listing has reached the server and waits for its answer.
    ASSERT_TRUE(QTest::qWaitFor([&] { return testsupport::establishedConnectionsTo(server.port()) > 0; }, kWait));
    // A connection shows only that the server was reached. The short pause lets the listing go on
    // to wait for an answer, and the two checks after it confirm that it is still loading and
    // still holds a pool thread.
    QTest::qWait(300);
    EXPECT_EQ(list.current->result(), KDLoaderResultLoading);
    EXPECT_GE(pool->activeThreadCount(), 1);

    // The list holds the only reference this test keeps to the loader, so dropping it is the same
    // as leaving the list.
    list.current.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pool->activeThreadCount() == 0; }, 2000))
        << "the listing still waits on the silent server";
    if (!smb1) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return testsupport::establishedConnectionsTo(server.port()) == 0; }, 5000))
            << "the listing's connection is still open";
    }
    // The server runs again before it goes out of scope and before TearDown waits for the pool.
    server.resume();
    KNSMB2::setTimeLimitMs(savedLimit);
}

INSTANTIATE_TEST_SUITE_P(Generations, SMBServerBrowseTest,
                         ::testing::Values(SambaServer::Generation::SMB2, SambaServer::Generation::SMB1),
                         [](const auto& info) {
                             // Names the runs by generation, so a failure reads ".../SMB1" or
                             // ".../SMB2" instead of an index.
                             return info.param == SambaServer::Generation::SMB1 ? std::string("SMB1")
                                                                                : std::string("SMB2");
                         });

TEST_F(SMBBrowseTest, AHostListsItsSharesAndAWrongPasswordEndsInTheErrorStateWithAMessage)
{
    SambaServer server(SambaServer::Generation::SMB2);
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    // The host has a port but no share, so opening it lists the server's shares instead of a
    // folder.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());

    RecordingList shares;
    auto open = KDBrowseSMBCommand::commandWithHost(host, QString(), server.user(), server.password());
    EXPECT_EQ(open->location(), KDMediaLocationSMBHost);
    shares.attach(KDBrowseSMBLoader::loaderWithUrl(open->url(), open->user(), open->password(), open->location(),
                                                   open->serverId(), 0));
    ASSERT_TRUE(shares.waitFinished());
    EXPECT_EQ(shares.current->result(), KDLoaderResultDone);
    EXPECT_TRUE(shares.names().contains(QStringLiteral("public"))) << shares.names().join(u',').toStdString();
    EXPECT_TRUE(shares.names().contains(QStringLiteral("private")));
    // A closing "$" marks hidden shares such as IPC$, which must not be offered as rows.
    for (const auto& row : shares.rows)
        EXPECT_FALSE(row->name().endsWith(u'$'));
    const auto share = shares.row(QStringLiteral("public"));
    ASSERT_TRUE(share && share->mediaInfo());
    // Here no path component belongs to the host, so the share itself is the first part of the
    // path. Compare the manual server, where the share is left out.
    EXPECT_EQ(share->mediaInfo()->path(), QStringLiteral("/public"));

    RecordingList wrong;
    // The share is given as the path this time, so the refusal happens while opening a folder and
    // not while listing shares.
    auto denied = KDBrowseSMBCommand::commandWithHost(host, QStringLiteral("private"), server.user(),
                                                      QStringLiteral("not-the-password"));
    wrong.attach(KDBrowseSMBLoader::loaderWithUrl(denied->url(), denied->user(), denied->password(),
                                                  denied->location(), denied->serverId(), 0));
    ASSERT_TRUE(wrong.waitFinished());
    EXPECT_EQ(wrong.current->result(), KDLoaderResultError);
    EXPECT_FALSE(wrong.current->errorText().isEmpty());
    EXPECT_TRUE(wrong.rows.isEmpty());
}

TEST_F(SMBBrowseTest, ADeleteRemovesTheEntryAndTheListReloadsAsANewLoader)
{
    SambaServer server(SambaServer::Generation::SMB2);
    ASSERT_TRUE(writeFile(server.privatePath() + QStringLiteral("/gone.mp4"), "x"));
    // Writing this file also creates the folder "Keep" and leaves it not empty. It is the entry
    // whose delete is expected to fail.
    ASSERT_TRUE(writeFile(server.privatePath() + QStringLiteral("/Keep/kept-by-server.txt"), "x"));
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    const QString uuid = addServer(server, QStringLiteral("private"), true);
    auto command = KDBrowseSMBCommand::commandWithServerUuid(uuid, QString());
    RecordingList list;
    list.attach(KDBrowseSMBLoader::loaderWithUrl(command->url(), command->user(), command->password(),
                                                 command->location(), command->serverId(), 1));
    ASSERT_TRUE(list.waitFinished());
    ASSERT_EQ(list.current->result(), KDLoaderResultDone);

    // Looks the command up in the list's rows at the time of the call. After a reload it therefore
    // finds the command of the new listing; null means that the row or its delete command is
    // missing.
    const auto deleteOf = [&](const QString& name) -> std::shared_ptr<KDDeleteSMBCommand> {
        const auto row = list.row(name);
        if (!row)
            return nullptr;
        for (const auto& extra : row->extraCommands())
            if (auto command = std::dynamic_pointer_cast<KDDeleteSMBCommand>(extra))
                return command;
        return nullptr;
    };
    auto removeFile = deleteOf(QStringLiteral("gone.mp4"));
    ASSERT_TRUE(removeFile);
    // The argument is false for a file and true for the folder further down.
    removeFile->deleteItem(false);
    // The replacement loader is the sign that the delete has finished, so the disk is checked only
    // after it has arrived.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.reloaded != nullptr; }, kWait));
    EXPECT_FALSE(QFile::exists(server.privatePath() + QStringLiteral("/gone.mp4")));

    // The new loader lists without the file. A folder the server will not let
    // go: the list still reloads, after the failure has been reported.
    list.attach(std::exchange(list.reloaded, nullptr));
    ASSERT_TRUE(list.waitFinished());
    EXPECT_FALSE(list.row(QStringLiteral("gone.mp4")));
    auto removeFolder = deleteOf(QStringLiteral("Keep"));
    ASSERT_TRUE(removeFolder);
    removeFolder->deleteItem(true);
    // This waits for a second reload. It works because std::exchange emptied reloaded above; with
    // the old pointer still there the wait would end at once, before the delete had been tried.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.reloaded != nullptr; }, kWait));
    // The folder is still on disk, so the reload came after a delete that did not succeed.
    EXPECT_TRUE(QFile::exists(server.privatePath() + QStringLiteral("/Keep")));
}

} // namespace
