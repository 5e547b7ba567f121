// The servers screen's loader: the three sections built from discovery, the
// manual servers store and the cloud account managers (rows, details,
// commands, header counts and the layout), the no-network row, a re-read for
// each change any of them announces, the refresh row's waiting state on a
// fake clock, and the row equality that keeps a rebuilt row selected.
#include "sources/network/ServersTestSupport.h"

#include "access/cloud/dropbox/KNDropboxTokenStore.h"
#include "platform/foundation/NotificationCenter.h"
#include "sources/cloud/dropbox/KDBrowseDropboxCommand.h"
#include "sources/cloud/dropbox/KDDeleteDropboxServerCommand.h"
#include "sources/cloud/dropbox/KDDropboxServerChangeDescriptionCommand.h"
#include "sources/cloud/gdrive/KDBrowseGoogleDriveCommand.h"
#include "sources/cloud/gdrive/KDDeleteGoogleDriveServerCommand.h"
#include "sources/cloud/gdrive/KDGoogleDriveServerChangeDescriptionCommand.h"
#include "sources/cloud/onedrive/KDBrowseOneDriveCommand.h"
#include "sources/cloud/onedrive/KDDeleteOneDriveServerCommand.h"
#include "sources/cloud/onedrive/KDOneDriveServerChangeDescriptionCommand.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/ftp/KDBrowseFTPCommand.h"
#include "sources/network/KDAddManualServerCommand.h"
#include "sources/network/KDDeleteManualServerCommand.h"
#include "sources/network/KDEditManualServerCommand.h"
#include "sources/network/KDOpenNetworkStreamCommand.h"
#include "sources/network/smb/KDAuthenticateSMBCommand.h"
#include "sources/network/smb/KDBrowseSMBCommand.h"
#include "support/OneDriveTestAccounts.h"

namespace {

using serverstest::ServersFixture;
using Type = KDServerListViewElement::ElementType;

// Counts calls and does nothing else. The tests read the counter before and after a step, so they
// can tell a missed re-read from a doubled one.
class CountingList : public KDGroupedLoaderDelegate {
public:
    void loaderSectionsUpdated() override { ++updates; }
    int updates = 0;
};

class ServersLoaderTest : public ServersFixture {};

// The three steps run on one loader and build on each other: access denied in the second step is
// still denied in the third, so reordering them would change what the third one proves.
TEST_F(ServersLoaderTest, DiscoveredSectionFollowsDiscoveryAndLocalNetworkAccess)
{
    // Nothing found, access available: the refresh row alone.
    KDGroupedResultPtr result = loader().getItems();
    // The section order is fixed, and the rest of the file indexes by it: 0 is discovery, 1 the
    // manual servers and cloud accounts, 2 the stream row. The assertion stops the test before a
    // missing section is indexed.
    ASSERT_EQ(result->sections().size(), 3);
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDServersLayout"));
    EXPECT_EQ(names(result, 0), QStringList {"Refresh"});
    // The header count leaves out the refresh row: one row is listed here and the count is still
    // 0.
    EXPECT_EQ(count(result, 0), QStringLiteral("0"));
    auto refresh = serverRow(rows(result, 0)[0]);
    EXPECT_EQ(refresh->elementType(), Type::refresh);
    EXPECT_EQ(refresh->cellClass(), QStringLiteral("KDRefreshCell"));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDRefreshCommand>(refresh->command()));

    // Nothing found, access denied: one no-network row, its own layout.
    KDNWBrowser::shared().setNetworkAccessAvailable(false);
    // The loader is asked again after each change, because the layout class and the rows are both
    // chosen while the result is built.
    result = loader().getItems();
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDServersNoNetworkLayout"));
    ASSERT_EQ(rows(result, 0).size(), 1);
    auto noNetwork = serverRow(rows(result, 0)[0]);
    EXPECT_EQ(noNetwork->elementType(), Type::noNetwork);
    EXPECT_EQ(noNetwork->cellClass(), QStringLiteral("KDNoNetworkCell"));
    // The no-network row carries neither a name nor a command, so its cell class alone decides
    // what is shown and a tap on the row has nothing to run.
    EXPECT_TRUE(noNetwork->name().isEmpty());
    EXPECT_FALSE(noNetwork->command());
    EXPECT_EQ(count(result, 0), QStringLiteral("0"));

    // A media server found while access is denied: the normal form.
    addDLNAServer(QStringLiteral("uuid:media-1"), QStringLiteral("Media"));
    result = loader().getItems();
    // Access has not been given back, so this shows that the no-network form needs two conditions
    // at once: access denied and nothing discovered. A single server is enough to bring back the
    // refresh row and the normal layout.
    EXPECT_EQ(result->layoutClass(), QStringLiteral("KDServersLayout"));
    EXPECT_EQ(names(result, 0), (QStringList {"Refresh", "Media"}));
    // Index 0 belongs to the refresh row, so discovered servers start at index 1 in both the names
    // and the details.
    EXPECT_EQ(details(result, 0)[1], QStringLiteral("DLNA"));
    EXPECT_EQ(count(result, 0), QStringLiteral("1"));
    auto dlna = serverRow(rows(result, 0)[1]);
    EXPECT_EQ(dlna->elementType(), Type::dlnaServer);
    EXPECT_EQ(dlna->elementId(), QStringLiteral("uuid:media-1"));
    EXPECT_EQ(dlna->cellClass(), QStringLiteral("KDServersCell"));
    EXPECT_TRUE(dlna->extraCommands().isEmpty());
    auto browse = std::dynamic_pointer_cast<KDBrowseDLNACommand>(dlna->command());
    ASSERT_TRUE(browse);
    EXPECT_EQ(browse->serverUuid(), QStringLiteral("uuid:media-1"));
    // A tap on the server's row starts at folder "0" with a null path. The path check is isNull,
    // which an empty but non-null string would not pass.
    EXPECT_EQ(browse->folderUuid(), QStringLiteral("0"));
    EXPECT_TRUE(browse->fullPath().isNull());
}

TEST_F(ServersLoaderTest, SMBHostsAreNamedByTheirDiscoveredNameWhenItDiffersFromTheHost)
{
    // One host for each naming case: a name equal to the URL's host, a name that differs from it
    // (with a port in the URL as well), and no name at all.
    KNSMB3Discoverer::shared().addServer(QStringLiteral("127.0.0.5"), QUrl(QStringLiteral("smb://127.0.0.5/")));
    KNSMB3Discoverer::shared().addServer(QStringLiteral("NAS"), QUrl(QStringLiteral("smb://127.0.0.6:4455/")));
    KNSMB3Discoverer::shared().addServer(QString(), QUrl(QStringLiteral("smb://127.0.0.7/")));
    const KDGroupedResultPtr result = loader().getItems();
    EXPECT_EQ(names(result, 0), (QStringList {"Refresh", "127.0.0.5", "NAS", "127.0.0.7"}));
    EXPECT_EQ(details(result, 0).mid(1), (QStringList {"SMB", "SMB: 127.0.0.6", "SMB"}));
    EXPECT_EQ(count(result, 0), QStringLiteral("3"));

    auto nas = serverRow(rows(result, 0)[2]);
    EXPECT_EQ(nas->elementType(), Type::smbHost);
    // The identifier is the bare host, without the 4455 of the URL. Row equality compares this
    // value, so a change to its form would affect which rebuilt row counts as the same one.
    EXPECT_EQ(nas->elementId(), QStringLiteral("127.0.0.6"));
    auto open = std::dynamic_pointer_cast<KDAuthenticateSMBCommand>(nas->command());
    ASSERT_TRUE(open);
    EXPECT_EQ(open->serverName(), QStringLiteral("NAS"));
    EXPECT_EQ(open->serverHost(), QStringLiteral("127.0.0.6"));
    // The tap and the extra command use the same command class and differ in this flag alone, so
    // both values have to be checked.
    EXPECT_FALSE(open->changeCredentials());
    ASSERT_EQ(nas->extraCommands().size(), 1);
    auto change = std::dynamic_pointer_cast<KDAuthenticateSMBCommand>(nas->extraCommands()[0]);
    ASSERT_TRUE(change);
    EXPECT_TRUE(change->changeCredentials());
}

TEST_F(ServersLoaderTest, MyServersListsAddThenManualServersThenCloudAccounts)
{
    // The FTP server is added first on purpose of the order check below: it is listed after both
    // SMB servers, so the rows are grouped by kind and do not simply follow the order of adding.
    KDCustomServersList& store = KDCustomServersList::shared();
    store.addServerWithType(KDCustomServerTypeFTP, QStringLiteral("ftp.local"), QString(), QString(), QString());
    store.addServerWithType(KDCustomServerTypeSMB, QStringLiteral("nas"), QString(), QStringLiteral("u"),
                            QStringLiteral("p"));
    store.addServerWithType(KDCustomServerTypeSMB, QStringLiteral("10.0.0.2"), QStringLiteral("Office"), QString(),
                            QString());
    // The two accounts cover both forms of the row. The first has a name and details, the second a
    // name and a description but no details.
    auto drive = std::make_shared<KDGoogleDriveServer>(QStringLiteral("G-1"), QStringLiteral("{}"));
    drive->setName(QStringLiteral("Drive"));
    drive->setDetails(QStringLiteral("ann@example.org"));
    auto bare = std::make_shared<KDGoogleDriveServer>(QStringLiteral("G-2"), QStringLiteral("{}"));
    bare->setName(QStringLiteral("Other"));
    bare->setServerDescription(QStringLiteral("Team"));
    KNGoogleDriveManager::shared().setServers({drive, bare});
    ASSERT_TRUE(testsupport::addOneDriveAccount(QStringLiteral("od-1"), QStringLiteral("me")));
    // The account was added outside the manager, so the manager has to reload before its list is
    // read. The name and details are then set on the very object it holds, which is the one the
    // loader reads.
    KDOneDriveManager::shared().reloadServers();
    ASSERT_EQ(KDOneDriveManager::shared().servers().size(), 1);
    KDOneDriveManager::shared().servers()[0]->setName(QStringLiteral("Mine"));
    KDOneDriveManager::shared().servers()[0]->setDetails(QStringLiteral("me@example.org"));

    const KDGroupedResultPtr result = loader().getItems();
    // The product name is joined by a no-break space (U+00A0). An ordinary space here would look
    // the same in a failure message and still not match.
    const QString drivePrefix = QStringLiteral("Google") + QChar(0x00A0) + QStringLiteral("Drive");
    // For a cloud account the description wins over the name: the second Google Drive account is
    // called "Other" but listed as "Team". The cloud rows come after all the manual ones, Google
    // Drive before OneDrive.
    EXPECT_EQ(names(result, 1), (QStringList {"Add", "nas", "Office", "ftp.local", "Drive", "Team", "Mine"}));
    EXPECT_EQ(details(result, 1),
              (QStringList {QString(), "SMB", "SMB: 10.0.0.2", "FTP", drivePrefix + ": ann@example.org", drivePrefix,
                            "OneDrive: me@example.org"}));
    // Seven rows are listed and six counted, since "Add" is not a server: three manual servers,
    // two Google Drive accounts and one OneDrive account.
    EXPECT_EQ(count(result, 1), QStringLiteral("6"));

    const QList<KDListViewElementPtr> manual = rows(result, 1);
    auto add = serverRow(manual[0]);
    EXPECT_EQ(add->elementType(), Type::addServer);
    EXPECT_EQ(add->elementId(), QStringLiteral(""));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDAddManualServerCommand>(add->command()));
    EXPECT_EQ(add->command()->type(), KDCommandTypeExecuteWithView);

    // The two indexes of 1 agree by chance. The store keeps the order of adding, where "nas" comes
    // second after the FTP server; in the rows it is second because "Add" takes index 0 and SMB
    // precedes FTP.
    const QString nasUuid = store.servers()[1]->uuid();
    auto nas = serverRow(manual[1]);
    EXPECT_EQ(nas->elementType(), Type::manualSMB);
    EXPECT_EQ(nas->elementId(), nasUuid);
    auto smbBrowse = std::dynamic_pointer_cast<KDBrowseSMBCommand>(nas->command());
    ASSERT_TRUE(smbBrowse);
    // The order of the extra commands is part of the contract: edit first, delete second. The
    // screen tests run them by these positions.
    ASSERT_EQ(nas->extraCommands().size(), 2);
    auto edit = std::dynamic_pointer_cast<KDEditManualServerCommand>(nas->extraCommands()[0]);
    auto remove = std::dynamic_pointer_cast<KDDeleteManualServerCommand>(nas->extraCommands()[1]);
    ASSERT_TRUE(edit && remove);
    // Both commands carry the server's uuid and not its row or host, so they still point at the
    // right server after the list is rebuilt or the host is edited.
    EXPECT_EQ(edit->serverUUID(), nasUuid);
    EXPECT_EQ(edit->name(), QStringLiteral("Edit"));
    EXPECT_EQ(edit->type(), KDCommandTypeExecuteWithView);
    EXPECT_EQ(remove->serverUUID(), nasUuid);
    EXPECT_EQ(remove->name(), QStringLiteral("Delete"));
    EXPECT_EQ(remove->type(), KDCommandTypeExecute);
    EXPECT_TRUE(remove->isDelete());

    // Index 3 follows "Add" and the two SMB rows.
    auto ftp = serverRow(manual[3]);
    EXPECT_EQ(ftp->elementType(), Type::manualFTP);
    EXPECT_TRUE(std::dynamic_pointer_cast<KDBrowseFTPCommand>(ftp->command()));

    // Cloud accounts: listed by their key; a tap opens the account's root,
    // and the extra commands change its description or delete it.
    auto driveRow = serverRow(manual[4]);
    EXPECT_EQ(driveRow->elementType(), Type::googleDrive);
    EXPECT_EQ(driveRow->elementId(), QStringLiteral("G-1"));
    auto browseDrive = std::dynamic_pointer_cast<KDBrowseGoogleDriveCommand>(driveRow->command());
    ASSERT_TRUE(browseDrive);
    EXPECT_EQ(browseDrive->serverId(), QStringLiteral("G-1"));
    ASSERT_EQ(driveRow->extraCommands().size(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<KDGoogleDriveServerChangeDescriptionCommand>(driveRow->extraCommands()[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDDeleteGoogleDriveServerCommand>(driveRow->extraCommands()[1]));
    // Index 6 is the last row, after the three manual servers and the two Google Drive accounts.
    auto oneDriveRow = serverRow(manual[6]);
    EXPECT_EQ(oneDriveRow->elementType(), Type::oneDrive);
    EXPECT_EQ(oneDriveRow->elementId(), QStringLiteral("od-1"));
    auto browseOneDrive = std::dynamic_pointer_cast<KDBrowseOneDriveCommand>(oneDriveRow->command());
    ASSERT_TRUE(browseOneDrive);
    ASSERT_EQ(oneDriveRow->extraCommands().size(), 2);
    EXPECT_TRUE(std::dynamic_pointer_cast<KDOneDriveServerChangeDescriptionCommand>(oneDriveRow->extraCommands()[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDDeleteOneDriveServerCommand>(oneDriveRow->extraCommands()[1]));
    // Manual and cloud rows share one icon and one cell class and have no cover art. The "Add" row
    // is skipped by mid(1) because it is not a server row.
    for (const KDListViewElementPtr& row : manual.mid(1)) {
        EXPECT_EQ(row->icon(), QStringLiteral("%icons%/server.png"));
        EXPECT_EQ(row->cellClass(), QStringLiteral("KDServersCell"));
        EXPECT_FALSE(row->coverArt());
    }

    // "Other" always holds the one stream row.
    EXPECT_EQ(names(result, 2), QStringList {"Open Network Stream"});
    EXPECT_EQ(count(result, 2), QStringLiteral("1"));
    auto stream = serverRow(rows(result, 2)[0]);
    EXPECT_EQ(stream->elementType(), Type::openNetworkStream);
    EXPECT_EQ(stream->icon(), QStringLiteral("%icons%/video.png"));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDOpenNetworkStreamCommand>(stream->command()));

    const QStringList titles {result->sections()[0]->header()->title(), result->sections()[1]->header()->title(),
                              result->sections()[2]->header()->title()};
    // The titles are markers, not text for the user: the screen tests find "My Servers" in the
    // header of section 1, so the header view turns them into what is shown. Changing one here
    // means changing it there too.
    EXPECT_EQ(titles, (QStringList {"#Auto#", "#Manual#", "#Other#"}));
    EXPECT_EQ(result->sections()[1]->header()->headerClass(), QStringLiteral("KDServersHeader"));
}

TEST_F(ServersLoaderTest, DropboxAccountsAreNamedByDescriptionNameEmailOrTokenUid)
{
    // A null pointer means that the field is not set. The last two members hold the name and
    // details expected for the row.
    struct Case {
        const char* uid;
        const char* description;
        const char* name;
        const char* email;
        const char* shown;
        const char* details;
    };
    // The shown name is the first one set of description, name, email and token uid. The details
    // add another field only if the shown name leaves one over: "dbid:3" shows "Ann" and keeps its
    // email for the details, while "dbid:2" already shows its email and gets plain "Dropbox".
    const Case cases[] = {
        {"dbid:1", nullptr, nullptr, nullptr, "dbid:1", "Dropbox"},
        {"dbid:2", nullptr, nullptr, "e@x.org", "e@x.org", "Dropbox"},
        {"dbid:3", nullptr, "Ann", "e@x.org", "Ann", "Dropbox: e@x.org"},
        {"dbid:4", "Work", "Ann", nullptr, "Work", "Dropbox: Ann"},
        {"dbid:5", "Work", nullptr, "e@x.org", "Work", "Dropbox: e@x.org"},
        {"dbid:6", nullptr, "Ann", nullptr, "Ann", "Dropbox"},
    };
    // The tokens are stored before the accounts are looked up, because the manager is asked for
    // each account by its token's uid.
    for (const Case& c : cases)
        ASSERT_TRUE(KNDropboxTokenStore::setToken(QString::fromLatin1(c.uid), QStringLiteral("secret")));
    KNDropboxManager& manager = KNDropboxManager::shared();
    for (const Case& c : cases) {
        KDDropboxServerPtr account = manager.getServerWithTokenUid(QString::fromLatin1(c.uid));
        ASSERT_TRUE(account);
        account->setName(c.name ? QString::fromLatin1(c.name) : QString());
        account->setEmail(c.email ? QString::fromLatin1(c.email) : QString());
        account->setServerDescription(c.description ? QString::fromLatin1(c.description) : QString());
    }
    // The rows can be built without a loader. They are expected in the order of the table, which
    // is what lets the loop below compare by index.
    const QList<KDListViewElementPtr> accounts = KDServersLoader::dropboxAccountRows();
    ASSERT_EQ(accounts.size(), int(std::size(cases)));
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        const auto row = serverRow(accounts[i]);
        // Every row goes through the same checks, so the uid is added to the failure messages to
        // tell which case broke.
        SCOPED_TRACE(cases[i].uid);
        EXPECT_EQ(row->name(), QString::fromUtf8(cases[i].shown));
        EXPECT_EQ(row->details(), QString::fromUtf8(cases[i].details));
        EXPECT_EQ(row->elementType(), Type::dropbox);
        EXPECT_EQ(row->elementId(), QString::fromLatin1(cases[i].uid));
        // A tap opens the account's root folder.
        auto browse = std::dynamic_pointer_cast<KDBrowseDropboxCommand>(row->command());
        ASSERT_TRUE(browse);
        EXPECT_EQ(browse->tokenUid(), QString::fromLatin1(cases[i].uid));
        EXPECT_TRUE(browse->folder().isEmpty());
        ASSERT_EQ(row->extraCommands().size(), 2);
        EXPECT_TRUE(std::dynamic_pointer_cast<KDDropboxServerChangeDescriptionCommand>(row->extraCommands()[0]));
        EXPECT_TRUE(std::dynamic_pointer_cast<KDDeleteDropboxServerCommand>(row->extraCommands()[1]));
    }
    // In the list they follow the manual servers and precede the other accounts.
    EXPECT_EQ(names(loader().getItems(), 1).mid(1, 2), (QStringList {"dbid:1", "e@x.org"}));
}

TEST_F(ServersLoaderTest, EachAnnouncedChangeReReadsTheListOnce)
{
    CountingList list;
    loader().setDelegate(&list);
    // The names are written out here instead of being taken from the classes that post them, so
    // renaming a notification on one side makes this test fail.
    const QStringList names {
        "KDDLNABrowserServerAddedNotification",      "KDDLNABrowserServerRemovedNotification",
        "KNSMB3ServerAddedNotification",             "KNSMB3AllServersRemovedNotification",
        "KDCustomServerAddedNotification",           "KDCustomServerUpdatedNotification",
        "KDCustomServerRemovedNotification",         "dropboxServerAddedNotification",
        "dropboxServerRemovedNotification",          "dropboxServerInfoUpdatedNotification",
        "googleDriveServerAddedNotification",        "googleDriveServerRemovedNotification",
        "googleDriveServerInfoUpdatedNotification",  "oneDriveServerAddedNotification",
        "oneDriveServerRemovedNotification",         "oneDriveServerInfoUpdatedNotification",
        "nwBrowserStateChangedNotification",
    };
    for (const QString& name : names) {
        const int before = list.updates;
        // The notification carries no object and no details, so the loader has to react to the
        // name alone. The counter is read straight after the call, which means that the re-read
        // happens synchronously, before the event loop runs.
        foundation::NotificationCenter::defaultCenter().postNotification(name);
        // Exactly one more: a missing observer would leave the count as it was, and an observer
        // registered twice would add two.
        EXPECT_EQ(list.updates, before + 1) << name.toStdString();
    }
    // Real changes, through the services themselves.
    int before = list.updates;
    // One call on the store must lead to one re-read, although the store has both its servers and
    // its saved data to update.
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB, QStringLiteral("nas"), QString(), QString(),
                                                    QString());
    EXPECT_EQ(list.updates, before + 1);
    before = list.updates;
    KDNWBrowser::shared().setNetworkAccessAvailable(false);
    KDNWBrowser::shared().setNetworkAccessAvailable(false); // no change, nothing posted
    EXPECT_EQ(list.updates, before + 1);
    before = list.updates;
    KNSMB3Discoverer::shared().addServer(QStringLiteral("NAS"), QUrl(QStringLiteral("smb://127.0.0.6/")));
    EXPECT_EQ(list.updates, before + 1);
    // Unrelated notifications change nothing.
    before = list.updates;
    // The loader observes particular names, so a notification it does not know must not cost a
    // rebuild.
    foundation::NotificationCenter::defaultCenter().postNotification(QStringLiteral("KDSomethingElseNotification"));
    EXPECT_EQ(list.updates, before);
}

TEST_F(ServersLoaderTest, RefreshWaitsFourSecondsOnTheClockWhateverDiscoveryDoes)
{
    // Takes the place of the timer: each request is kept with its delay in milliseconds, and
    // nothing runs until the test calls it. The four seconds therefore pass without waiting.
    std::vector<std::pair<int, std::function<void()>>> scheduled;
    KDRefreshCommand::setSchedulerForTesting(
        [&](int ms, std::function<void()> call) { scheduled.emplace_back(ms, std::move(call)); });
    CountingList list;
    loader().setDelegate(&list);
    // Gives discovery something to lose, so that emptying its list is a real change.
    KNSMB3Discoverer::shared().addServer(QStringLiteral("NAS"), QUrl(QStringLiteral("smb://127.0.0.6/")));
    int emptied = 0;
    // The address of `scheduled` serves only as the observer's key, which the removal at the end
    // of the test needs. The removal matters because the callback holds a reference to a local
    // counter.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KNSMB3Discoverer::allServersRemovedNotification(), nullptr,
        [&](const foundation::Notification&) { ++emptied; }, &scheduled);

    const KDCommandPtr refresh = serverRow(rows(loader().getItems(), 0)[0])->command();
    ASSERT_TRUE(refresh);
    EXPECT_EQ(refresh->type(), KDCommandTypeExecute);
    const int before = list.updates;
    // The refresh command needs no media item, so null is passed.
    refresh->executeWithMedia(nullptr);
    EXPECT_EQ(emptied, 1) << "SMB discovery starts again from an empty list";
    EXPECT_TRUE(loader().refresh());
    // At least one and not exactly one: running the command both empties the SMB list and starts
    // the waiting state, and each of these may announce itself.
    EXPECT_GE(list.updates, before + 1);
    // The rows are read again because the waiting state shows only in newly built ones. The type
    // stays `refresh`; only the name, the icon and the command change.
    auto waiting = serverRow(rows(loader().getItems(), 0)[0]);
    EXPECT_EQ(waiting->name(), QStringLiteral("Please wait..."));
    EXPECT_EQ(waiting->icon(), QStringLiteral("%wait%"));
    EXPECT_EQ(waiting->elementType(), Type::refresh);
    EXPECT_FALSE(waiting->command()) << "a tap while waiting does nothing";

    // One tap asks for one delayed call, and that call is the only thing that ends the waiting
    // state here.
    ASSERT_EQ(scheduled.size(), 1u);
    EXPECT_EQ(scheduled[0].first, 4000);
    const int beforeEnd = list.updates;
    // Plays the end of the four seconds. No server was found in the meantime, so the state ends by
    // time and not by a discovery event.
    scheduled[0].second();
    EXPECT_FALSE(loader().refresh());
    // The end of the waiting state is itself announced, once. Without that the list would go on
    // showing "Please wait...".
    EXPECT_EQ(list.updates, beforeEnd + 1);
    auto again = serverRow(rows(loader().getItems(), 0)[0]);
    EXPECT_EQ(again->name(), QStringLiteral("Refresh"));
    EXPECT_TRUE(again->command());
    foundation::NotificationCenter::defaultCenter().removeObserver(&scheduled);
}

TEST(ServerListViewElement, EqualityFollowsTypeAndIdentifier)
{
    // Builds a row from a raw type number. The number is converted and dereferenced without a
    // check, so only valid types may be passed. A null `id` leaves the identifier null, which is
    // not the same as setting one.
    const auto row = [](qint64 type, const char* id, const char* name = "n") {
        auto r = KDListViewElement::elementWithName<KDServerListViewElement>(QString::fromLatin1(name), QString(),
                                                                             nullptr, QString(), nullptr);
        r->setElementType(*KDServerListViewElement::elementTypeFromRawValue(type));
        r->setElementId(id ? QString::fromLatin1(id) : QString());
        return r;
    };
    const auto a = row(6, "U-1", "Old name");
    // The name takes no part in equality. That is what keeps a row selected when its server is
    // renamed and the list is rebuilt.
    EXPECT_TRUE(a->isEqual(*row(6, "U-1", "New name"))) << "a rebuilt row of the same server";
    // Type and identifier must both match: here the identifier is the same and the type differs,
    // and in the next check it is the other way round.
    EXPECT_FALSE(a->isEqual(*row(7, "U-1")));
    EXPECT_FALSE(a->isEqual(*row(6, "U-2")));
    EXPECT_FALSE(a->isEqual(*row(6, nullptr)));
    // Two null identifiers do not match even when the types do, while the next check shows that
    // two rows which both have one set can.
    EXPECT_FALSE(row(6, nullptr)->isEqual(*row(6, nullptr)));
    EXPECT_TRUE(row(1, "")->isEqual(*row(1, "")));
    const auto undefined = row(0, "x");
    // Rows of type 0 are equal by identity only: the object equals itself, but another row with
    // the same type and identifier does not equal it.
    EXPECT_TRUE(undefined->isEqual(*undefined));
    EXPECT_FALSE(undefined->isEqual(*row(0, "x")));
    // A plain list element is no server row, so it is unequal whatever its name.
    EXPECT_FALSE(a->isEqual(*KDListViewElement::elementWithName(QStringLiteral("n"), QString(), nullptr, QString(),
                                                                nullptr)));
    // 11 is the last valid raw value and 0 is accepted by the helper above, so 12 and -1 lie just
    // outside the range. Both give an empty optional instead of some default type.
    EXPECT_FALSE(KDServerListViewElement::elementTypeFromRawValue(12));
    EXPECT_FALSE(KDServerListViewElement::elementTypeFromRawValue(-1));
    EXPECT_EQ(KDServerListViewElement::elementTypeFromRawValue(11), Type::openNetworkStream);
}

} // namespace
