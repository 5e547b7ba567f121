// The delete and description commands of the cloud account rows, driven
// through their alerts as a user would, on the real account managers of all
// three services: what the description field offers, Save with the same
// text, an empty text and Cancel; whom the delete confirmation names, and
// that "Delete" removes the account with one notification while "Cancel"
// leaves it.
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/dropbox/KNDropboxTokenStore.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "access/cloud/onedrive/KDOneDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveServersCache.h"
#include "model/KNUtils.h"
#include "platform/security/Keychain.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "sources/cloud/dropbox/KDDeleteDropboxServerCommand.h"
#include "sources/cloud/dropbox/KDDropboxServerChangeDescriptionCommand.h"
#include "sources/cloud/gdrive/KDDeleteGoogleDriveServerCommand.h"
#include "sources/cloud/gdrive/KDGoogleDriveServerChangeDescriptionCommand.h"
#include "sources/cloud/onedrive/KDDeleteOneDriveServerCommand.h"
#include "sources/cloud/onedrive/KDOneDriveServerChangeDescriptionCommand.h"

#include "sources/cloud/CloudTestSupport.h"
#include "support/OneDriveTestAccounts.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

using cloudtest::Recorder;

namespace {

// Builds a table of three accounts, one for each service, and runs the same steps over its rows,
// so that a behaviour is written down once and checked for all three. A row holds closures that
// make the commands and read the account back, which is how a test sees what a command changed.
// Commands put up an alert over the key window's root controller; the helpers find it as the top
// view controller and drive it by action title and text field. The managers and the keychain are
// process-wide, so they are dropped before and after each test.
void resetManagers()
{
    KNDropboxManager::resetShared();
    KNGoogleDriveManager::resetShared();
    KDOneDriveManager::resetShared();
    KDOneDriveServersCache::resetShared();
    KDOneDriveAuthenticationManager::resetShared();
    security::Keychain::resetShared();
}

// One account of each service, seen through the commands.
struct Account {
    // Label for SCOPED_TRACE, so that a failed check inside a loop tells which account it belongs
    // to.
    const char* service;
    // Makes a new command at each call. The alert test calls it once for an account and then runs
    // that one command object several times over.
    std::function<KDCommandPtr()> description;
    std::function<KDCommandPtr()> remove;
    // Dropbox looks its server up again at each call; the other two read the server object their
    // closure holds.
    std::function<QString()> storedDescription; // null: none
    // Asks the manager anew, so it turns false once the account is removed, even while a closure
    // still holds the server object.
    std::function<bool()> exists;
    QString infoNotification;
    QString removedNotification;
};

class CloudAccountCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetManagers();
        // The helpers look for an alert right after a command ran and do not wait for a transition
        // to end.
        ui::Animation::setAnimationsEnabled(false);
        // The commands are handed no window, so a key window with a root controller has to stand
        // ready before one of them runs.
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);

        // The token is stored first and the manager made anew after it, so that its accounts are
        // built with this token present. Without the account the lookups below would give null and
        // setName() would be called on nothing.
        ASSERT_TRUE(KNDropboxTokenStore::setToken("dbid:A", "token-a"));
        KNDropboxManager::resetShared();
        // Both a name and an e-mail are set: the alert test first expects the name as the offered
        // text, then clears it to see the e-mail take its place.
        KNDropboxManager::shared().getServerWithTokenUid("dbid:A")->setName("Dropbox Ann");
        KNDropboxManager::shared().getServerWithTokenUid("dbid:A")->setEmail("ann@example.org");
        // Kept as a member, because the closures of the Drive row work on this very object and the
        // manager is given the same one.
        drive = std::make_shared<KDGoogleDriveServer>("GD-1", "{\"access_token\":\"t\"}");
        drive->setName("Drive Ann");
        KNGoogleDriveManager::shared().setServers({drive});
        ASSERT_TRUE(testsupport::addOneDriveAccount("OD-1", "onedrive@example.org"));
        // The account was added without the manager taking part, so the manager is dropped;
        // accounts() then gets one that finds OD-1.
        KDOneDriveManager::resetShared();
    }
    void TearDown() override
    {
        // A check that failed halfway can leave an alert open; this goes on until the root
        // presents nothing.
        while (root->presentedViewController())
            root->dismissViewController();
        // Carries out deletions put off with deleteLater() while the window still exists. No event
        // loop runs here that would do it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The window is a member and is destroyed after this method, so the application must not
        // keep pointing to it.
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
        resetManagers();
    }

    // The order of the rows is a contract: the tests pair them with lists of expected texts by a
    // running index, so a moved row needs those lists changed too. The Drive closures capture the
    // fixture and must not outlive it; the OneDrive ones share ownership of the server found at
    // the time of the call.
    QList<Account> accounts()
    {
        const KDOneDriveServerPtr onedrive = KDOneDriveManager::shared().serverWithIdentifier("OD-1");
        return {
            {"dropbox", [] { return std::make_shared<KDDropboxServerChangeDescriptionCommand>("dbid:A"); },
             [] { return KDDeleteDropboxServerCommand::commandWithTokenUid("dbid:A", "Shown Name"); },
             [] {
                 // The lookup gives null once the account is gone; the null string returned then
                 // reads like an account without a description.
                 const auto server = KNDropboxManager::shared().getServerWithTokenUid("dbid:A");
                 return server ? server->serverDescription() : QString();
             },
             [] { return KNDropboxManager::shared().getServerWithTokenUid("dbid:A") != nullptr; },
             KNDropboxManager::dropboxServerInfoUpdatedNotification(), KNDropboxManager::dropboxServerRemovedNotification()},
            {"gdrive", [this] { return std::make_shared<KDGoogleDriveServerChangeDescriptionCommand>(drive); },
             [this] { return KDDeleteGoogleDriveServerCommand::commandWithServer(drive); },
             [this] { return drive->serverDescription(); },
             [] { return KNGoogleDriveManager::shared().serverWithId("GD-1") != nullptr; },
             KNGoogleDriveManager::googleDriveServerInfoUpdatedNotification(),
             KNGoogleDriveManager::googleDriveServerRemovedNotification()},
            {"onedrive", [onedrive] { return std::make_shared<KDOneDriveServerChangeDescriptionCommand>(onedrive); },
             [onedrive] { return KDDeleteOneDriveServerCommand::commandWithServer(onedrive); },
             [onedrive] { return onedrive->serverDescription(); },
             [] { return KDOneDriveManager::shared().serverWithIdentifier("OD-1") != nullptr; },
             KDOneDriveManager::oneDriveServerInfoUpdatedNotification(),
             KDOneDriveManager::oneDriveServerRemovedNotification()},
        };
    }

    // Null when the top controller is not an alert, so a caller can also use it to check that one
    // is showing.
    static ui::AlertController* topAlert() { return qobject_cast<ui::AlertController*>(KNUtils::topViewController()); }
    // Searches the action by title and runs it by its index. A title that is not found fails the
    // test, but ASSERT_ and FAIL leave only this helper: the calling test goes on with its next
    // line.
    static void press(const QString& title)
    {
        ui::AlertController* alert = topAlert();
        ASSERT_TRUE(alert);
        const auto actions = alert->actions();
        for (int i = 0; i < actions.size(); ++i) {
            if (actions[i]->title() == title) {
                alert->performAction(i);
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return;
            }
        }
        FAIL() << "no action " << title.toStdString();
    }
    // Opens the description alert of `command`; the field's text.
    static QString openDescription(const KDCommandPtr& command)
    {
        command->executeWithMedia(nullptr);
        ui::AlertController* alert = topAlert();
        EXPECT_TRUE(alert);
        // EXPECT_ does not leave the function, so a missing alert is caught here before it is
        // used. The text returned matches none of the expected ones, so the caller's comparison
        // fails as well.
        if (!alert || alert->textFields().isEmpty())
            return QStringLiteral("<no field>");
        EXPECT_EQ(alert->title(), "Description");
        return alert->textFields().first()->text();
    }
    // Replaces the whole text of the field. Needs an open alert with a field, so openDescription()
    // comes first.
    static void type(const QString& text) { topAlert()->textFields().first()->setText(text); }

    testsupport::TestHome home;
    ui::Window window;
    ui::ViewController* root = new ui::ViewController; // owned by the window
    KDGoogleDriveServerPtr drive;
};

} // namespace

TEST_F(CloudAccountCommandsTest, CommandsAreNamedAndTypedForTheRowsMenu)
{
    for (const Account& account : accounts()) {
        SCOPED_TRACE(account.service);
        const KDCommandPtr description = account.description();
        // U+FE0F after the pencil asks for its emoji form. It is part of the name, so a string
        // without it would not be equal.
        EXPECT_EQ(description->name(), QStringLiteral("\u270F\uFE0F Description"));
        EXPECT_EQ(description->type(), KDCommandTypeExecute);
        EXPECT_FALSE(description->isDelete());
        const KDCommandPtr remove = account.remove();
        EXPECT_EQ(remove->name(), QStringLiteral("\U0001F5D1\uFE0F Delete"));
        EXPECT_EQ(remove->type(), KDCommandTypeExecute);
        EXPECT_TRUE(remove->isDelete());
    }
}

TEST_F(CloudAccountCommandsTest, TheDescriptionAlertOffersSavesRemovesAndCancels)
{
    const QStringList offered = {"Dropbox Ann", "Drive Ann", "onedrive@example.org"};
    int index = 0;
    for (const Account& account : accounts()) {
        SCOPED_TRACE(account.service);
        // Made anew for each account, so its count starts at zero. It ends at 3: the first save,
        // "Work" and the removal; the unchanged save and the Cancel add nothing.
        Recorder info(account.infoNotification);
        const KDCommandPtr command = account.description();

        // No description yet: the name is offered; saving it unchanged stores it.
        EXPECT_EQ(openDescription(command), offered[index]);
        press("Save");
        EXPECT_EQ(account.storedDescription(), offered[index]);
        EXPECT_EQ(info.values.size(), 1);

        // The same text again posts nothing.
        EXPECT_EQ(openDescription(command), offered[index]);
        press("Save");
        EXPECT_EQ(info.values.size(), 1);

        // Cancel changes nothing, whatever was typed.
        openDescription(command);
        type("Typed");
        press("Cancel");
        EXPECT_EQ(account.storedDescription(), offered[index]);
        EXPECT_EQ(info.values.size(), 1);

        // A new text, then an empty one, which removes the description.
        openDescription(command);
        type("Work");
        press("Save");
        EXPECT_EQ(account.storedDescription(), "Work");
        EXPECT_EQ(openDescription(command), "Work");
        type("");
        press("Save");
        // isNull() and not isEmpty(): saving an empty text has to remove the description, not
        // store an empty one.
        EXPECT_TRUE(account.storedDescription().isNull());
        EXPECT_EQ(info.values.size(), 3);
        ++index;
    }
    // OneDrive keeps its description in the info cache.
    EXPECT_TRUE(KDOneDriveServersCache::shared().info("OD-1"));
    // Dropbox offers the e-mail when there is no name; nothing for a gone account.
    KNDropboxManager::shared().getServerWithTokenUid("dbid:A")->setName(QString());
    // The loop left this account without a description, so with the name cleared as well the
    // e-mail is next in line.
    EXPECT_EQ(openDescription(std::make_shared<KDDropboxServerChangeDescriptionCommand>("dbid:A")), "ann@example.org");
    press("Cancel");
    // The alert opens even for an unknown account, and Save must get by without a server to write
    // to.
    EXPECT_EQ(openDescription(std::make_shared<KDDropboxServerChangeDescriptionCommand>("dbid:gone")), "");
    type("Saved nowhere");
    press("Save");
}

TEST_F(CloudAccountCommandsTest, DeleteConfirmsByNameThenRemovesTheAccount)
{
    // A description is set to show that it does not get into the question: the title expected
    // below still has the account's name.
    drive->setServerDescription("Shown instead");
    // In the order of accounts(). The Dropbox title has the name handed to commandWithTokenUid(),
    // not the stored one; the other two commands get only the server object.
    const QStringList titles = {"Delete \"Shown Name\"?", "Delete \"Drive Ann\"?", "Delete \"onedrive@example.org\"?"};
    int index = 0;
    for (const Account& account : accounts()) {
        SCOPED_TRACE(account.service);
        Recorder removed(account.removedNotification);
        const KDCommandPtr command = account.remove();
        command->executeWithMedia(nullptr);
        ASSERT_TRUE(topAlert());
        EXPECT_EQ(topAlert()->title(), titles[index]);
        ASSERT_EQ(topAlert()->actions().size(), 2);
        EXPECT_EQ(topAlert()->actions()[1]->style(), ui::AlertAction::StyleDestructive);
        press("Cancel");
        EXPECT_TRUE(account.exists());
        EXPECT_TRUE(removed.values.isEmpty());

        // The same command object runs a second time, so a cancelled run must leave nothing behind
        // that stops the next.
        command->executeWithMedia(nullptr);
        press("Delete");
        EXPECT_FALSE(account.exists());
        EXPECT_EQ(removed.values.size(), 1);
        ++index;
    }
    // The stored sign-ins must go as well as the managers' entries: SetUp shows that a stored
    // token is enough for a new manager to list the account.
    EXPECT_FALSE(KNDropboxTokenStore::tokens("dbid:A"));
    EXPECT_TRUE(KDOneDriveAuthenticationManager::shared().allAccounts().isEmpty());
}
