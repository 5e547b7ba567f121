// The servers screen as a user drives it: the add, edit and delete screens of
// manual SMB and FTP servers against real servers (the password goes to the
// keychain layer only; the new row opens the server's shares or folder), the
// refusal of a host that is nothing but a scheme or spaces, an edit while the
// keychain cannot be read, section headers that collapse and remember it, the
// open column kept selected across a rebuild, and the cells' badges and dots.
#include "sources/network/ServersTestSupport.h"
#include "sources/BrowsePlayTestSupport.h"

#include "browser/KDGroupedCollectionView.h"
#include "browser/KDGroupedCollectionViewHolder.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "browser/KDPlainLoader.h"
#include "model/KNUtils.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "browser/KDCoverImageView.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"

#include <QPushButton>
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/Window.h"
#include "servers/FtpServer.h"
#include "servers/SambaServer.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "sources/network/KDAddSMBFTPServerViewController.h"
#include "sources/network/KDAddServerSettingsViewController.h"
#include "sources/network/KDNoNetworkCell.h"
#include "sources/network/KDServersCell.h"
#include "sources/network/KDServersHeader.h"

#include <QLineEdit>
#include <QWindow>

namespace {

using serverstest::ServersFixture;
// Upper limit in milliseconds for waits on real servers and on list changes. The waits end as soon
// as their condition holds, so a high value costs time only when something fails.
constexpr int kWait = 30000;

// Puts a real window and root controller under the servers column. Screens opened by the column
// are presented over m_root, so the tests follow the flow by asking which controller is on top:
// m_root there means that everything has been closed.
class ServersScreensTest : public ServersFixture {
protected:
    void SetUp() override
    {
        ServersFixture::SetUp();
        ui::Application::setKeyWindow(&m_window);
        m_window.setRootViewController(m_root);
        m_window.widget()->resize(1024, 768);
        m_window.widget()->show();
        m_window.widget()->activateWindow();
        // Keyboard focus works only in an active window, and several tests type keys and check
        // hasFocus. A failed assertion in SetUp also keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.widget()));
    }
    void TearDown() override
    {
        // The column goes first. It has a Qt parent in the root view as well as this owner, and
        // deleting it here takes it out of the parent, so the view does not delete it a second
        // time.
        m_column.reset();
        while (m_root->presentedViewController())
            m_root->dismissViewController();
        closeAlerts();
        // Objects given to deleteLater are otherwise removed only when an event loop gets to them,
        // and none runs after this point. Flushing them here destroys them while the window and
        // the services of the base fixture still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        ServersFixture::TearDown();
    }

    // The servers column, laid out in the window.
    KDGroupedCollectionView* openColumn()
    {
        // The command is only needed to create the view holder, which lives on in m_column after
        // the command is gone.
        KDServersCommand command;
        auto* holder = qobject_cast<KDGroupedCollectionViewHolder*>(command.controllerWithFrame(QRectF(0, 0, 700, 700)));
        EXPECT_TRUE(holder);
        m_column.reset(holder);
        holder->setHierarchyDelegate(&m_stack);
        holder->setParent(m_root->view());
        holder->show();
        // Lays the list out at once, so that cells, headers and frames can be asked for without
        // running the event loop first.
        holder->collectionView()->layoutIfNeeded();
        return holder->collectionView();
    }
    // The row's position by name in section `section`; -1 when absent.
    static int rowNamed(KDGroupedCollectionView* list, int section, const QString& name)
    {
        // Takes the current sections on each call, so it also sees rows that were rebuilt since
        // the last one. If two rows share a name, the first is returned.
        const auto items = list->sections().value(section)->items();
        for (int i = 0; i < items.size(); ++i)
            if (items[i]->name() == name)
                return i;
        return -1;
    }
    // With nothing presented this is m_root, which is how the tests check that a popover has
    // closed.
    static ui::ViewController* top() { return KNUtils::topViewController(); }
    static ui::AlertController* topAlert() { return qobject_cast<ui::AlertController*>(top()); }
    // Reads the alert on top and closes it, so that the next step starts from the screen below.
    // The result is the message, or the title for an alert without one, or a null string if the
    // top controller is no alert.
    static QString takeAlert()
    {
        ui::AlertController* alert = topAlert();
        if (!alert)
            return QString();
        const QString text = alert->message().isEmpty() ? alert->title() : alert->message();
        alert->dismissViewController();
        // Lets events left by the dismissal run before the caller looks at the top controller
        // again.
        QCoreApplication::processEvents();
        return text;
    }
    static void closeAlerts()
    {
        // Bounded to five rounds, so an alert that kept coming back could not hang the teardown.
        for (int i = 0; i < 5 && topAlert(); ++i)
            takeAlert();
    }
    // Finds a button by its title, since performAction takes an index. Gives -1 when there is no
    // such button.
    static int action(ui::AlertController* alert, const QString& title)
    {
        const auto actions = alert->actions();
        for (int i = 0; i < actions.size(); ++i)
            if (actions[i]->title() == title)
                return i;
        return -1;
    }

    // The "Add" row, then the kind of server: the add screen pushed in the popover.
    KDAddSMBFTPServerViewController* openAddScreen(KDGroupedCollectionView* list, const QString& kind)
    {
        // Section 1, row 0 is the "Add" row. Calling the selection handler takes the same path as
        // a click on it.
        list->didSelectItemAtIndexPath(list, ui::IndexPath {1, 0});
        auto* chooser = qobject_cast<KDAddServerSettingsViewController*>(top());
        EXPECT_TRUE(chooser);
        if (!chooser)
            return nullptr;
        EXPECT_EQ(chooser->title(), QStringLiteral("Add Server"));
        // Only the first section is searched. The chooser offers some names more than once across
        // its list, so a search through all sections could pick another entry of the same name.
        const QList<KDSettingsListElementPtr> kinds = chooser->sections().value(0)->items;
        for (int i = 0; i < kinds.size(); ++i) {
            // Choosing a kind pushes the add screen on top of the chooser. The loop runs over its
            // own copy of the rows and simply goes on to the end.
            if (kinds[i]->name == kind)
                chooser->didSelectRowAtIndexPath(chooser->tableView(), ui::IndexPath {0, i});
        }
        auto* screen = qobject_cast<KDAddSMBFTPServerViewController*>(top());
        EXPECT_TRUE(screen);
        return screen;
    }
    // Sets all four fields each time, so an empty argument also clears what an earlier call or the
    // user typed there.
    static void fill(KDAddSMBFTPServerViewController* screen, const QString& host, const QString& user,
                     const QString& password, const QString& description)
    {
        screen->hostField()->setText(host);
        screen->userField()->setText(user);
        screen->passwordField()->setText(password);
        screen->descriptionField()->setText(description);
    }
    // Opens the folder a row's command shows and waits for its listing.
    KDPlainCollectionViewHolder* openRow(const KDListViewElementPtr& row)
    {
        // The opened folder belongs to m_opened. A later call replaces it, and the holder returned
        // by the earlier call is deleted then.
        m_opened.reset(row->command()->controllerWithFrame(QRectF(0, 0, 400, 600)));
        auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(m_opened.get());
        if (!holder)
            return nullptr;
        // A failed listing ends the wait just like a finished one, so callers still have to check
        // that the result is KDLoaderResultDone.
        if (!QTest::qWaitFor([holder] { return holder->loader()->result() != KDLoaderResultLoading; }, kWait))
            return nullptr;
        return holder;
    }
    static QStringList listed(KDPlainCollectionViewHolder* holder)
    {
        QStringList names;
        for (const auto& element : holder->displayArray())
            names << element->value()->name();
        return names;
    }

    // Members are destroyed in reverse order, so being declared before m_column is what makes the
    // stack outlive it. The holder keeps a pointer to the stack.
    browseplaytest::OneColumnStack m_stack; // outlives the column
    ui::Window m_window;
    ui::ViewController* m_root = new ui::ViewController; // owned by the window
    std::unique_ptr<QWidget> m_column;
    std::unique_ptr<QWidget> m_opened;
};

TEST_F(ServersScreensTest, AddEditAndDeleteAManualFTPServer)
{
    testservers::FtpServer server;
    // The file sits in a subfolder, so the root listing has the folder "Films" to show.
    ASSERT_TRUE(server.writeFile(QStringLiteral("Films/clip.mp4"), QByteArray(64, 'x')));
    ASSERT_TRUE(server.start());
    KDGroupedCollectionView* list = openColumn();

    // The "Add Server" list offers the kinds of server; Cancel on the add
    // screen returns to it.
    KDAddSMBFTPServerViewController* screen = openAddScreen(list, QStringLiteral("FTP"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), QStringLiteral("Add"));
    EXPECT_TRUE(screen->isModalInPresentation()) << "a click outside the popover does not close it";
    EXPECT_EQ(screen->hostLabel()->text(), QStringLiteral("Host"));
    EXPECT_EQ(screen->userField()->placeholderText(), QStringLiteral("<optional>"));
    EXPECT_TRUE(screen->hostField()->placeholderText().isEmpty());
    EXPECT_EQ(screen->passwordField()->echoMode(), QLineEdit::Password);
    // Looks for the chooser at the bottom of the navigation stack that holds the add screen. This
    // shows that the screen was pushed onto the chooser and did not replace it.
    auto* chooser = qobject_cast<KDAddServerSettingsViewController*>(screen->parentViewController()
                                                                         ? qobject_cast<ui::NavigationController*>(
                                                                               screen->parentViewController())
                                                                               ->viewControllers()
                                                                               .value(0)
                                                                         : nullptr);
    ASSERT_TRUE(chooser);
    QStringList kinds;
    // Joins the rows of all sections in order. Dropbox, Google Drive and OneDrive each appear
    // twice in the result, which is correct for this list.
    for (const auto& section : chooser->sections())
        for (const auto& row : section->items)
            kinds << row->name;
    EXPECT_EQ(kinds, (QStringList {"SMB", "FTP", "Dropbox", QStringLiteral("Google\u00A0Drive"), "OneDrive", "Dropbox",
                                   QStringLiteral("Google\u00A0Drive"), "OneDrive", "DLNA"}));
    EXPECT_EQ(chooser->sections().value(1)->title, "Apple TV");
    // On an added screen Cancel goes one step back to the chooser and leaves the popover open,
    // which is why the root has to dismiss it next. On an edit screen, further down, Cancel closes
    // everything.
    screen->cancelButton()->click();
    EXPECT_EQ(top(), chooser);
    m_root->dismissViewController();

    // Return moves from field to field, and in the last one presses Save,
    // the form's default button: typed as the window gets keys.
    screen = openAddScreen(list, QStringLiteral("FTP"));
    ASSERT_TRUE(screen);
    // The keys go to the window and not to a field, so Qt itself finds the focused field and the
    // default button, as it does for real typing.
    QWindow* keys = m_window.widget()->windowHandle();
    screen->hostField()->setFocus();
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_TRUE(screen->userField()->hasFocus());
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_TRUE(screen->passwordField()->hasFocus());
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_TRUE(screen->descriptionField()->hasFocus());

    // The host is given with a scheme in front, and the description is left empty. Setting the
    // text does not move the focus, which stays in the description field from the Return presses
    // above.
    fill(screen, QStringLiteral("ftp://") + server.hostField(), testservers::FtpServer::user(),
         testservers::FtpServer::password(), QString());
    // Typed into the focused description field, which gives "Test FTP". The row is looked up by
    // this name later.
    for (const char c : {'T', 'e', 's', 't', ' ', 'F', 'T', 'P'})
        QTest::keyClick(keys, c);
    QTest::keyClick(keys, Qt::Key_Return);
    EXPECT_EQ(top(), m_root) << "Return in the last field saves and closes the popover";

    // The password is in the keychain layer and nowhere else.
    ASSERT_EQ(KDCustomServersList::shared().servers().size(), 1);
    // Kept for the whole test. Its uuid is needed at the end to look for the keychain entry after
    // the server has left the store.
    const KDCustomServerPtr stored = KDCustomServersList::shared().servers()[0];
    EXPECT_EQ(stored->host(), server.hostField()) << "the scheme typed before the host is not stored";
    EXPECT_EQ(stored->type(), qint32(KDCustomServerTypeFTP));
    // Keychain entries are keyed by the service name and the server's uuid, so the uuid must
    // survive every edit for the password to be found again.
    EXPECT_EQ(m_keychain->items.value({KDCustomServersList::keychainService(), stored->uuid()}),
              testservers::FtpServer::password());
    // Writes pending settings to disk first. Otherwise the search below could miss a password that
    // was still only in memory.
    foundation::UserDefaults::standardUserDefaults().synchronize();
    QFile defaults(foundation::UserDefaults::standardUserDefaults().filePath());
    ASSERT_TRUE(defaults.open(QIODevice::ReadOnly));
    // Searches the raw bytes of the whole settings file, so the password would be found under any
    // key.
    EXPECT_FALSE(defaults.readAll().contains(testservers::FtpServer::password().toUtf8()));

    // The new row shows the description and opens the server's folder.
    int row = rowNamed(list, 1, QStringLiteral("Test FTP"));
    ASSERT_GE(row, 0);
    // The list has rebuilt itself after the save, without a call from the test. The host appears
    // in the details because the description has taken its place as the name.
    EXPECT_EQ(list->sections()[1]->items()[row]->details(), QStringLiteral("FTP: ") + server.hostField());
    KDPlainCollectionViewHolder* folder = openRow(list->sections()[1]->items()[row]);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->loader()->result(), KDLoaderResultDone);
    EXPECT_TRUE(listed(folder).contains(QStringLiteral("Films")));

    // Edit: the same screen filled in; Cancel closes it, Save keeps uuid and place.
    KDListViewElementPtr element = list->sections()[1]->items()[row];
    // Extra command 0 is edit and 1 is delete, as the loader test sets out.
    list->runCommand(element->extraCommands()[0], element, ui::IndexPath {1, row});
    auto* editor = qobject_cast<KDAddSMBFTPServerViewController*>(top());
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->title(), QStringLiteral("Edit"));
    EXPECT_EQ(editor->hostField()->text(), server.hostField());
    EXPECT_EQ(editor->userField()->text(), testservers::FtpServer::user());
    // The stored password is read back into the form, so saving without touching the field writes
    // the same one again.
    EXPECT_EQ(editor->passwordField()->text(), testservers::FtpServer::password());
    EXPECT_EQ(editor->descriptionField()->text(), QStringLiteral("Test FTP"));
    EXPECT_EQ(editor->preferredContentSize(), QSizeF(340, 450));
    // Escape is the Cancel button.
    editor->userField()->setFocus();
    // Escape is sent while a field of the form has the focus, so it has to get past the line edit
    // to the Cancel button.
    QTest::keyClick(m_window.widget()->windowHandle(), Qt::Key_Escape);
    EXPECT_EQ(top(), m_root);
    // The row held from before is still good, since the cancelled edit changed nothing.
    list->runCommand(element->extraCommands()[0], element, ui::IndexPath {1, row});
    editor = qobject_cast<KDAddSMBFTPServerViewController*>(top());
    ASSERT_TRUE(editor);
    editor->descriptionField()->setText(QString());
    editor->saveButton()->click();
    EXPECT_EQ(top(), m_root);
    ASSERT_EQ(KDCustomServersList::shared().servers().size(), 1);
    // An edit updates the server in place and does not delete and add it. A new uuid would cut it
    // off from its keychain entry and from the commands already built for its row.
    EXPECT_EQ(KDCustomServersList::shared().servers()[0]->uuid(), stored->uuid());
    // With the description gone the name falls back to the host, at the same position, and the
    // details shrink from "FTP: host" to "FTP" because the name now shows the host.
    EXPECT_EQ(rowNamed(list, 1, server.hostField()), row) << "an empty description shows the host";
    EXPECT_EQ(list->sections()[1]->items()[row]->details(), QStringLiteral("FTP"));

    // Delete asks by host, Cancel keeps the server, Delete removes it and its password.
    element = list->sections()[1]->items()[row];
    // The row was fetched again just before this, as the save rebuilt the list and the old one
    // still carried the former name.
    list->runCommand(element->extraCommands()[1], element, ui::IndexPath {1, row});
    ui::AlertController* confirm = topAlert();
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), QStringLiteral("Delete \"%1\"?").arg(server.hostField()));
    ASSERT_EQ(confirm->actions().size(), 2);
    EXPECT_EQ(confirm->actions()[0]->title(), QStringLiteral("Cancel"));
    EXPECT_EQ(confirm->actions()[1]->style(), ui::AlertAction::StyleDestructive);
    // Both ways through the question are tried, Cancel first, because Delete leaves nothing to ask
    // about.
    confirm->performAction(action(confirm, QStringLiteral("Cancel")));
    EXPECT_EQ(KDCustomServersList::shared().servers().size(), 1);
    list->runCommand(element->extraCommands()[1], element, ui::IndexPath {1, row});
    ASSERT_TRUE(topAlert());
    // The first alert closed with its answer, so the second run of the command presents a new one,
    // and the index is looked up in that.
    topAlert()->performAction(action(topAlert(), QStringLiteral("Delete")));
    EXPECT_TRUE(KDCustomServersList::shared().servers().isEmpty());
    EXPECT_EQ(rowNamed(list, 1, server.hostField()), -1);
    // Removing the server has to remove its password too; an entry left behind would belong to a
    // uuid that nothing refers to any more.
    EXPECT_FALSE(m_keychain->items.contains({KDCustomServersList::keychainService(), stored->uuid()}));
    // A delete command whose server is gone does nothing.
    element->extraCommands()[1]->executeWithMedia(nullptr);
    // The command outlives its row because `element` still holds it. It finds no server for its
    // uuid and must then show no question.
    EXPECT_FALSE(topAlert());
}

TEST_F(ServersScreensTest, ANewSMBServersRowOpensItsShares)
{
    SambaServer server(SambaServer::Generation::SMB2);
    // Prints the server's own message on failure, so a Samba that cannot start is not mistaken for
    // a fault of the screens.
    ASSERT_TRUE(server.start()) << server.error().toStdString();
    KDGroupedCollectionView* list = openColumn();
    KDAddSMBFTPServerViewController* screen = openAddScreen(list, QStringLiteral("SMB"));
    ASSERT_TRUE(screen);
    // The test server listens on a port of its own, so the host field has to accept "host:port"
    // and pass the port on to the connection.
    const QString host = QStringLiteral("127.0.0.1:%1").arg(server.port());
    fill(screen, QStringLiteral("\\\\") + host, server.user(), server.password(), QString());
    screen->saveButton()->click();
    ASSERT_EQ(KDCustomServersList::shared().servers().size(), 1);
    const int row = rowNamed(list, 1, host);
    ASSERT_GE(row, 0);
    // Without a description the name is already the host, so the details hold the kind alone.
    EXPECT_EQ(list->sections()[1]->items()[row]->details(), QStringLiteral("SMB"));
    KDPlainCollectionViewHolder* shares = openRow(list->sections()[1]->items()[row]);
    ASSERT_TRUE(shares);
    EXPECT_EQ(shares->loader()->result(), KDLoaderResultDone);
    const QStringList names = listed(shares);
    // The names found are printed on failure, which tells an empty listing from one with other
    // shares.
    EXPECT_TRUE(names.contains(QStringLiteral("private"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("public"))) << names.join(',').toStdString();
}

TEST_F(ServersScreensTest, AHostThatIsOnlyASchemeOrSpacesIsRefused)
{
    KDGroupedCollectionView* list = openColumn();
    KDAddSMBFTPServerViewController* screen = openAddScreen(list, QStringLiteral("SMB"));
    ASSERT_TRUE(screen);
    // Each input is empty once the scheme, the slashes and the spaces are gone. In the last one
    // "ftp:" and two backslashes are removed and the space left over is trimmed. It is typed on
    // the SMB screen, so the scheme need not match the kind of server.
    for (const QString& host : {QString(), QStringLiteral("smb://"), QStringLiteral("   "), QStringLiteral("ftp:\\\\ ")}) {
        fill(screen, host, QStringLiteral("u"), QStringLiteral("p"), QString());
        screen->saveButton()->click();
        // Taking the alert also closes it; otherwise it would still be on top and the next check
        // would not find the add screen.
        EXPECT_EQ(takeAlert(), QStringLiteral("Host field can't be empty")) << host.toStdString();
        EXPECT_EQ(top(), screen) << "the screen stays open";
    }
    // Checked after all four attempts, so none of them may have saved a server before or after its
    // message.
    EXPECT_TRUE(KDCustomServersList::shared().servers().isEmpty());
}

TEST_F(ServersScreensTest, AnEditWhileTheKeychainCannotBeReadKeepsTheStoredPassword)
{
    // Stored while the keychain still works, so there is a password to lose.
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB, QStringLiteral("nas"), QString(),
                                                    QStringLiteral("ann"), QStringLiteral("secret"));
    const QString uuid = KDCustomServersList::shared().servers()[0]->uuid();
    const QPair<QString, QString> item {KDCustomServersList::keychainService(), uuid};
    // Drops the store held in memory together with the password it knows. The next call to
    // shared() loads the servers again, by which time reads fail.
    KDCustomServersList::resetShared();
    m_keychain->failReads = true; // a locked keyring
    KDGroupedCollectionView* list = openColumn();
    // The server is still listed when its password cannot be read; only the password is null.
    ASSERT_TRUE(KDCustomServersList::shared().servers()[0]->password().isNull());

    // Runs one whole edit through the screen. A failed assertion leaves only this lambda, not the
    // test, and the keychain checks after each call then show the result.
    const auto edit = [&](const QString& user, const QString& password, const QString& description) {
        // Row 0 is "Add", and the single server follows it.
        const int row = 1;
        const KDListViewElementPtr element = list->sections()[1]->items()[row];
        list->runCommand(element->extraCommands()[0], element, ui::IndexPath {1, row});
        auto* editor = qobject_cast<KDAddSMBFTPServerViewController*>(top());
        ASSERT_TRUE(editor);
        // The form cannot show the password it failed to read, so an empty field does not mean
        // that the user cleared it. The three edits below depend on telling the two apart.
        EXPECT_TRUE(editor->passwordField()->text().isEmpty());
        editor->userField()->setText(user);
        editor->passwordField()->setText(password);
        editor->descriptionField()->setText(description);
        editor->saveButton()->click();
        EXPECT_EQ(top(), m_root);
    };
    // Only the description changes: the keychain keeps the password.
    edit(QStringLiteral("ann"), QString(), QStringLiteral("NAS"));
    // The user name is unchanged and the password field empty, so "secret" must stay. Writing the
    // empty field back would destroy a password that could merely not be read.
    EXPECT_EQ(m_keychain->items.value(item), QStringLiteral("secret"));
    EXPECT_EQ(rowNamed(list, 1, QStringLiteral("NAS")), 1);

    // After the keyring opens, the password is there again.
    m_keychain->failReads = false;
    // Another fresh store, so that the password comes from the keychain and not from memory.
    KDCustomServersList::resetShared();
    EXPECT_EQ(KDCustomServersList::shared().servers()[0]->password(), QStringLiteral("secret"));

    // A password typed while the keyring is locked replaces it.
    m_keychain->failReads = true;
    KDCustomServersList::resetShared();
    // Tells the list by hand to build its rows again, now from the new store object.
    list->loaderSectionsUpdated();
    edit(QStringLiteral("ann"), QStringLiteral("new"), QStringLiteral("NAS"));
    // Only reads fail here. A password that was typed is written over the old one without reading
    // it first.
    EXPECT_EQ(m_keychain->items.value(item), QStringLiteral("new"));
    // Clearing the user name drops the password too.
    KDCustomServersList::resetShared();
    list->loaderSectionsUpdated();
    // The password field is as empty as in the first edit, but now the user name is empty too.
    // That combination means no login at all, so the entry is removed even though it cannot be
    // read.
    edit(QString(), QString(), QStringLiteral("NAS"));
    EXPECT_FALSE(m_keychain->items.contains(item));
}

TEST_F(ServersScreensTest, SectionHeadersCollapseAndRememberIt)
{
    // One server gives the header a count of 1 and the section a row besides "Add".
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB, QStringLiteral("nas"), QString(), QString(),
                                                    QString());
    KDGroupedCollectionView* list = openColumn();
    int posted = 0;
    // Uses the address of the counter as the observer's key. It has to be removed at the end,
    // since the callback refers to a local variable.
    foundation::NotificationCenter::defaultCenter().addObserver(
        KDServersHeader::serversVisibilityChangedNotification(), nullptr,
        [&](const foundation::Notification&) { ++posted; }, &posted);
    auto* header = qobject_cast<KDServersHeader*>(
        list->supplementaryViewForElementKind(QString::fromLatin1(ui::kElementKindSectionHeader), {1, 0}));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->headerType(), 1);
    // Only the start is compared, because more kinds of server follow in the same line.
    EXPECT_TRUE(header->label()->text().startsWith(QStringLiteral("My Servers\nSMB, FTP")));
    EXPECT_EQ(header->countLabel()->text(), QStringLiteral("1"));
    // The count is shown only while the section is collapsed and its rows cannot be seen. The
    // arrow turns with it, from 90 when open to 0 when closed.
    EXPECT_FALSE(header->countLabel()->isVisible());
    EXPECT_EQ(header->arrowRotation(), 90);
    // Makes sure that the row has room before the tap, so that an empty frame afterwards proves
    // something.
    ASSERT_FALSE(list->layoutAttributesForItemAtIndexPath({1, 0})->frame.isEmpty());

    QTest::mouseClick(header, Qt::LeftButton, {}, header->rect().center());
    QTest::qWait(400); // a single tap is told from a double tap
    EXPECT_TRUE(KDGeneralSettings::shared().hideManualServers());
    EXPECT_EQ(posted, 1);
    EXPECT_TRUE(header->countLabel()->isVisible());
    EXPECT_EQ(header->arrowRotation(), 0);
    list->layoutIfNeeded();
    // A hidden row may have no layout attributes at all or have an empty frame; the layout is free
    // to do either.
    const auto hidden = list->layoutAttributesForItemAtIndexPath({1, 0});
    EXPECT_TRUE(!hidden || hidden->frame.isEmpty()) << "the rows of a collapsed section take no room";
    // Collapsing one section must not hide the rows of the next.
    EXPECT_FALSE(list->layoutAttributesForItemAtIndexPath({2, 0})->frame.isEmpty());

    // The flag is kept across a restart; a second tap expands the section.
    KDGeneralSettings::resetShared();
    // Resetting the shared settings stands in for a restart: the new object can know the flag only
    // from what was saved.
    EXPECT_TRUE(KDGeneralSettings::shared().hideManualServers());
    // Called directly instead of through a second click, which avoids another wait for the double
    // tap. It toggles the state despite its name: the section was hidden and is now shown.
    header->hideServers();
    EXPECT_FALSE(KDGeneralSettings::shared().hideManualServers());
    EXPECT_EQ(posted, 2);
    EXPECT_FALSE(header->countLabel()->isVisible());
    foundation::NotificationCenter::defaultCenter().removeObserver(&posted);
}

TEST_F(ServersScreensTest, TheOpenColumnStaysSelectedWhenItsAccountIsRenamed)
{
    // The test keeps the same object that the manager gets, so changing it later changes the
    // listed account.
    auto drive = std::make_shared<KDGoogleDriveServer>(QStringLiteral("G-1"), QStringLiteral("{}"));
    drive->setName(QStringLiteral("Drive"));
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeSMB, QStringLiteral("nas"), QString(), QString(),
                                                    QString());
    KNGoogleDriveManager::shared().setServers({drive});
    KDGroupedCollectionView* list = openColumn();
    const int row = rowNamed(list, 1, QStringLiteral("Drive"));
    // "Add" is row 0, "nas" row 1 and the account row 2, since cloud accounts follow the manual
    // servers.
    ASSERT_EQ(row, 2);
    list->setSelected(ui::IndexPath {1, row});

    // Changes the shown name but not the type or the identifier "G-1". The rebuilt row therefore
    // still equals the selected one, and the selection can be found again.
    drive->setServerDescription(QStringLiteral("Team drive")); // posts the info-updated notification
    EXPECT_EQ(rowNamed(list, 1, QStringLiteral("Team drive")), row);
    // The selection is optional and is dereferenced next, so a lost one has to stop the test here.
    ASSERT_TRUE(list->selected());
    EXPECT_EQ(*list->selected(), (ui::IndexPath {1, row}));

    // A server added before it moves the selection along with the row.
    KDCustomServersList::shared().addServerWithType(KDCustomServerTypeFTP, QStringLiteral("ftp"), QString(), QString(),
                                                    QString());
    ASSERT_TRUE(list->selected());
    // The FTP server is listed after "nas" and before the account, which moves from row 2 to row
    // 3. A selection kept by position alone would now be on the new server.
    EXPECT_EQ(*list->selected(), (ui::IndexPath {1, row + 1}));
}

// After each change the screen is told of, every row in sight shows its own
// name, details and dots, and no other server cell stays on screen.
TEST_F(ServersScreensTest, EveryShownCellShowsItsRowAfterEachChange)
{
    KDCustomServersList& store = KDCustomServersList::shared();
    // Mixes the rows so that reused cells have something to get wrong. Odd numbers are FTP and
    // even ones SMB; 0, 3 and 6 have no description and show their host, while the others show
    // "Server n" with the host in the details.
    for (int i = 0; i < 8; ++i)
        store.addServerWithType(i % 2 ? KDCustomServerTypeFTP : KDCustomServerTypeSMB,
                                QStringLiteral("10.0.0.%1").arg(i), i % 3 ? QStringLiteral("Server %1").arg(i) : QString(),
                                QString(), QString());
    KDGroupedCollectionView* list = openColumn();
    // Looks the uuid up by the name shown at that moment, because the updates below change names.
    // Gives a null string if no server has it.
    const auto uuidNamed = [&](const QString& name) {
        for (const KDCustomServerPtr& server : store.servers())
            if (server->name() == name)
                return server->uuid();
        return QString();
    };
    // Compares the cells with the rows the list holds now. It is run after each change with the
    // name of the step, which appears in the failure messages.
    const auto expectCellsShowRows = [list](const char* step) {
        SCOPED_TRACE(step);
        const QList<ui::IndexPath> shown = list->indexPathsForVisibleItems();
        ASSERT_FALSE(shown.isEmpty());
        for (const ui::IndexPath& ip : shown) {
            const KDListViewElementPtr row = list->elementForIndexPath(ip);
            auto* cell = qobject_cast<KDServersCell*>(list->cellForItemAtIndexPath(ip));
            ASSERT_TRUE(row && cell) << ip.section << "-" << ip.item;
            EXPECT_TRUE(cell->isVisible());
            EXPECT_EQ(cell->textLabel()->text(), row->name());
            // A label or button left over from the cell's previous row would show up here, so both
            // presence and absence are checked against the row.
            EXPECT_EQ(cell->detailsLabel()->isVisible(), !row->details().isEmpty()) << row->name().toStdString();
            if (!row->details().isEmpty()) {
                EXPECT_EQ(cell->detailsLabel()->text(), row->details());
            }
            EXPECT_EQ(cell->dotsButton()->isVisible(), !row->extraCommands().isEmpty()) << row->name().toStdString();
        }
        // Counts every visible server cell under the list, also those that belong to no row in
        // sight. More cells than shown rows means that an old one was left on screen after a
        // rebuild.
        int visible = 0;
        for (KDServersCell* cell : list->contentWidget()->findChildren<KDServersCell*>())
            visible += cell->isVisible() ? 1 : 0;
        EXPECT_EQ(visible, shown.size());
    };
    expectCellsShowRows("opened");

    // A rename keeps the uuid and the host, so the cell has to take a new name for a row that
    // still counts as equal to the old one.
    store.updateServerWithUUID(uuidNamed(QStringLiteral("Server 2")), QStringLiteral("10.0.0.2"),
                               QStringLiteral("Renamed"), QString(), QString());
    ASSERT_GE(rowNamed(list, 1, QStringLiteral("Renamed")), 0);
    expectCellsShowRows("renamed");

    store.updateServerWithUUID(uuidNamed(QStringLiteral("Server 4")), QStringLiteral("10.0.0.4"), QString(), QString(),
                               QString());
    ASSERT_GE(rowNamed(list, 1, QStringLiteral("10.0.0.4")), 0);
    expectCellsShowRows("description removed");

    // Removing a server moves the rows after it up, so their cells have to follow.
    store.deleteServerWithUUID(uuidNamed(QStringLiteral("Server 1")));
    ASSERT_EQ(rowNamed(list, 1, QStringLiteral("Server 1")), -1);
    expectCellsShowRows("deleted");

    addDLNAServer(QStringLiteral("uuid:media-1"), QStringLiteral("Media"));
    // The server must turn up right behind the refresh row, in another section than the changes
    // before. This one is waited for, unlike the changes made through the store.
    ASSERT_TRUE(QTest::qWaitFor([list] { return rowNamed(list, 0, QStringLiteral("Media")) == 1; }, kWait));
    expectCellsShowRows("discovered");

    store.addServerWithType(KDCustomServerTypeFTP, QStringLiteral("ftp.example"), QStringLiteral("Added"), QString(),
                            QString());
    ASSERT_GE(rowNamed(list, 1, QStringLiteral("Added")), 0);
    expectCellsShowRows("added");
}

TEST_F(ServersScreensTest, CellsShowTheKindBadgeAndTheDotsButtonOfTheirRow)
{
    struct Case {
        const char* details;
        const char* badge;
    };
    // The badge depends on the part of the details before the colon, so "SMB: nas" gives the same
    // kind as plain "SMB" would. Google Drive is matched with its no-break space, and an unknown
    // kind has no badge.
    for (const Case& c : {Case {"DLNA", "Servers/White/DLNA"}, Case {"Dropbox: a@b", "Servers/White/Dropbox"},
                          Case {"FTP", "Servers/White/FTP"}, Case {"Google\u00a0Drive", "Servers/White/GoogleDrive"},
                          Case {"OneDrive", "Servers/White/OneDrive"}, Case {"SMB: nas", "Servers/White/SMB"},
                          Case {"Other", nullptr}})
        EXPECT_EQ(KDServersCell::badgeNameForDetails(QString::fromUtf8(c.details)),
                  c.badge ? QString::fromLatin1(c.badge) : QString())
            << c.details;

    // The cell stands alone and is never shown, so the checks below ask isHidden. isVisible would
    // be false for all its parts, whatever the cell had set.
    KDServersCell cell;
    cell.resize(400, 80);
    // One row with details and an extra command and one with neither, so that switching between
    // them turns each part of the cell on and off.
    auto withExtras = KDListViewElement::elementWithName(
        QStringLiteral("nas"), QStringLiteral("SMB"), QStringLiteral("%icons%/server.png"), false, nullptr, nullptr,
        QStringLiteral("KDServersCell"), nullptr, {std::make_shared<KDCommand>()});
    auto plain = KDListViewElement::elementWithName(QStringLiteral("Add"), QStringLiteral("%icons%/add.png"), nullptr,
                                                    QStringLiteral("KDServersCell"), nullptr);
    cell.setItem(withExtras, true);
    // There is no list to lay the cell out here, so the layout is applied by hand.
    cell.tilesView_applyLayoutWithSize(QSizeF(400, 80));
    EXPECT_FALSE(cell.dotsButton()->isHidden());
    EXPECT_FALSE(cell.detailsLabel()->isHidden());
    EXPECT_EQ(cell.badgeName(), QStringLiteral("Servers/White/SMB"));
    EXPECT_EQ(cell.accessibilityValue(), QStringLiteral("SMB"));

    // Reused for a row without details or extra commands: both go, and the
    // name takes the whole height.
    cell.setItem(plain, true);
    EXPECT_TRUE(cell.dotsButton()->isHidden());
    EXPECT_TRUE(cell.detailsLabel()->isHidden());
    EXPECT_TRUE(cell.detailsImageView()->isHidden());
    // No layout call follows the change of row, so setting the item must itself arrange the labels
    // again.
    EXPECT_EQ(cell.textLabel()->geometry().height(), cell.contentView()->height());

    // Back to a row with extras: one tap on the dots offers them once.
    cell.setItem(withExtras, true);
    // The same row is set twice on purpose. A click handler connected again on each call would
    // report one tap as several.
    cell.setItem(withExtras, true);
    // Counts the taps that the cell passes on to its delegate.
    struct Tapped : KDCollectionViewCellDelegate {
        void collectionViewCellAccessoryButtonTapped(KDCollectionViewCell*) override { ++taps; }
        int taps = 0;
    } tapped;
    cell.setDelegate(&tapped);
    cell.dotsButton()->click();
    EXPECT_EQ(tapped.taps, 1);

    // Minimized: the image alone, a square in the middle.
    cell.minimizedView_applyLayoutWithSize(QSizeF(60, 80));
    EXPECT_TRUE(cell.textLabel()->isHidden());
    EXPECT_TRUE(cell.dotsButton()->isHidden());
    // The square takes the smaller side of 60 by 80, so it is 60 wide and high, and the 20 left
    // over in height puts it at y = 10.
    EXPECT_EQ(cell.imageView()->geometry(), QRect(0, 10, 60, 60));

    // The no-network cell hides its button where no settings program is known.
    KDNoNetworkCell::setSettingsCommandForTesting(QStringList {});
    {
        // The command is overridden before the cell is built, because the cell has settled whether
        // to show its button by the time its constructor returns.
        KDNoNetworkCell noNetwork;
        EXPECT_TRUE(noNetwork.button()->isHidden());
    }
    KDNoNetworkCell::setSettingsCommandForTesting(QStringList {QStringLiteral("/bin/true")});
    {
        KDNoNetworkCell noNetwork;
        noNetwork.resize(400, 160);
        // The second cell is built after a command is known. The command is never run, as nothing
        // clicks the button.
        noNetwork.tilesView_applyLayoutWithSize(QSizeF(400, 160));
        EXPECT_FALSE(noNetwork.button()->isHidden());
        EXPECT_EQ(noNetwork.button()->text(), QStringLiteral("Settings"));
        EXPECT_TRUE(noNetwork.label()->text().contains(QStringLiteral("\"Local Network\"")));
        noNetwork.minimizedView_applyLayoutWithSize(QSizeF(60, 60));
        // The minimized form hides the button even though a settings command is set.
        EXPECT_TRUE(noNetwork.button()->isHidden());
    }
    // An empty optional lifts the override, unlike the empty list above, which means that no
    // program is known. Later tests then get the normal behaviour back.
    KDNoNetworkCell::setSettingsCommandForTesting(std::nullopt);
}

} // namespace
