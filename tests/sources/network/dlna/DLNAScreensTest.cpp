// The screens around DLNA folders, driven as a user would: the search
// prompt, the wait for a server that is not online, the diagnostics screen
// with its share action, and the list, add, edit and delete screens of the
// media servers entered by hand.
#include "browser/CellsTestSupport.h"
#include "browser/KDPlainCollectionViewHolder.h"
#include "platform/ui/ActivityIndicator.h"
#include "platform/ui/NavigationController.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "support/DLNAScreensSupport.h"
#include "sources/network/dlna/KDAddDLNAServerViewController.h"
#include "sources/network/dlna/KDBrowseDLNACommand.h"
#include "sources/network/dlna/KDDLNAServersSettingsCommand.h"
#include "sources/network/dlna/KDDLNAServersSettingsViewController.h"
#include "sources/network/dlna/KDDiagnosticsCommand.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>

namespace {

using dlnatest::kContentDirectory;
using dlnatest::kWait;

// Shared base of the tests in this file. It adds one clean-up step and one alert helper to
// DLNAFixture, and the fixture for servers entered by hand builds on it in turn.
class DLNAScreensTest : public dlnatest::DLNAFixture {
protected:
    void TearDown() override
    {
        // The limit is set through a static call, so the 300 that one test sets would otherwise
        // carry over into the tests that run after it in the same process.
        KDBrowseDLNACommand::setServerWaitLimit(0);
        dlnatest::DLNAFixture::TearDown();
    }
    // Closes the alert on top (warnings) and answers its message.
    QString takeAlert()
    {
        // With no alert on top the answer is a null string, so callers can also use this helper to
        // check that no warning came up.
        ui::AlertController* alert = topAlert();
        if (!alert)
            return QString();
        // An alert may carry its text in the title alone; the title then stands in for the empty
        // message. The text is copied before the alert is dismissed.
        const QString text = alert->message().isEmpty() ? alert->title() : alert->message();
        alert->dismissViewController();
        // Runs what the dismissal left pending, so that the caller's next look at the screens does
        // not meet this alert again.
        QCoreApplication::processEvents();
        return text;
    }
};

TEST_F(DLNAScreensTest, SearchPromptOpensResultsOnlyForAText)
{
    auto search = KDSearchDLNACommand::commandWithServerName(QStringLiteral("Media"), QStringLiteral("srv-b"));
    QList<QVariant> opened;
    // Each call adds one entry, so the list's size tells how often the command opened something,
    // and the entry itself is what the results list is later built from.
    const auto block = [&](const QVariant& info) { opened << info; };

    // "Search" with an empty text closes the prompt and opens nothing.
    search->executeAndLoadWithMedia(nullptr, block);
    ui::AlertController* prompt = topAlert();
    ASSERT_TRUE(prompt);
    EXPECT_EQ(prompt->title(), QStringLiteral("Search on server"));
    EXPECT_EQ(prompt->message(), QStringLiteral("Media"));
    EXPECT_EQ(actionTitles(prompt), (QStringList {"Cancel", "Search"}));
    ASSERT_EQ(prompt->textFields().size(), 1);
    prompt->performAction(action(prompt, "Search"));
    EXPECT_FALSE(topAlert());
    EXPECT_TRUE(opened.isEmpty());

    // "Cancel" only closes it.
    search->executeAndLoadWithMedia(nullptr, block);
    ASSERT_TRUE(topAlert());
    topAlert()->textFields()[0]->setText(QStringLiteral("abc"));
    topAlert()->performAction(action(topAlert(), "Cancel"));
    EXPECT_FALSE(topAlert());
    EXPECT_TRUE(opened.isEmpty());

    // The return key searches like the button.
    search->executeAndLoadWithMedia(nullptr, block);
    // This pointer must not be used after the key press below, because that closes the prompt the
    // field belongs to.
    QLineEdit* field = topAlert()->textFields()[0];
    field->setText(QStringLiteral("Item 1"));
    QTest::keyClick(field, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Checks the command's own record of its prompt as well as the screen: both must be clear once
    // the search has started.
    EXPECT_FALSE(search->alert());
    EXPECT_FALSE(topAlert());
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].toMap().value(QStringLiteral("SearchString")).toString(), QStringLiteral("Item 1"));

    // The results list searches the server's root with that text.
    m_server.setHandler(contentDirectory(12));
    bringOnline();
    // The list belongs to this pointer and is deleted when the test body ends, which is before
    // TearDown() runs.
    std::unique_ptr<QWidget> list(search->controllerWithFrame(QRectF(0, 0, 400, 600), opened[0]));
    auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(list.get());
    ASSERT_TRUE(holder);
    // (The run ends before the browser goes away with the test.)
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder->loader()->result() == KDLoaderResultDone; }, kWait));
    // Stays null if no Search request reached the server, which makes the comparison below fail.
    // With several requests the last one counts.
    QString criteria;
    for (const auto& r : m_server.requests())
        if (r.action == QLatin1String("Search"))
            criteria = r.arguments.value(QStringLiteral("SearchCriteria"));
    // The typed text goes inside the quotes as one phrase, space included: Item 1 becomes a title
    // condition on "Item 1", not on two words.
    EXPECT_EQ(criteria, QStringLiteral("dc:title contains \"Item 1\""));
}

TEST_F(DLNAScreensTest, AnAbsentServerIsWaitedForThenOpensOrIsNotFound)
{
    m_server.setHandler(contentDirectory(3));
    KDDLNASettings::shared().addFakeServerWithURL(m_server.descriptionUrl(), QStringLiteral("manual"));
    // The address has to be stored before this call, since the browser takes up the servers
    // entered by hand from the settings.
    KDDLNABrowser& browser = KDDLNABrowser::shared(); // brings the manual server in 2 s from now
    // Never set back during the test, so the expected values are running totals: 1 after the wait,
    // 2 after the second opening, and still 2 after the failed and the cancelled wait.
    int opened = 0;
    const auto block = [&](const QVariant&) { ++opened; };

    // A favourite folder (no UUID) of a server not yet announced: the alert,
    // then the folder opens as soon as the server arrives.
    auto favourite = KDBrowseDLNACommand::commandWithServerName(QStringLiteral("Media"), QString(),
                                                               QStringLiteral("c"), QStringLiteral("Films"));
    // The waiting alert appears only while the server is offline. If it were already online the
    // command would open at once, as the second run below does, and there would be no alert to
    // examine.
    ASSERT_FALSE(browser.isOnlineServerWithUUID(m_server.uuid()));
    favourite->executeAndLoadWithMedia(nullptr, block);
    ui::AlertController* waiting = topAlert();
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->title(), QStringLiteral("Server 'Media' is not available"));
    EXPECT_EQ(waiting->message(), QStringLiteral("Refreshing servers list..."));
    EXPECT_EQ(actionTitles(waiting), QStringList {"Cancel"});
    // The time allowed has to exceed the 2 s the browser takes to bring in the server entered by
    // hand.
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened == 1; }, 4900));
    EXPECT_FALSE(topAlert());
    // The command was made with an empty UUID and has taken over the one of the server it met.
    EXPECT_EQ(favourite->serverUuid(), m_server.uuid());
    // Leaves time for a second call: a wait that went on after the folder opened would raise the
    // count to 2.
    QTest::qWait(300);
    EXPECT_EQ(opened, 1);

    // Online now: opens at once, without alert.
    favourite->executeAndLoadWithMedia(nullptr, block);
    EXPECT_EQ(opened, 2);
    EXPECT_FALSE(topAlert());

    // Never announced: "Server not found" when the wait ends.
    KDBrowseDLNACommand::setServerWaitLimit(300);
    auto gone = KDBrowseDLNACommand::commandWithServerName(QStringLiteral("Elsewhere"), QStringLiteral("srv-x"),
                                                          QStringLiteral("0"), QString());
    gone->executeAndLoadWithMedia(nullptr, block);
    ASSERT_TRUE(topAlert());
    // The waiting alert is still on top at first, so the message has to be compared, not just the
    // presence of an alert. The null check comes first because there may be a moment with no alert
    // at all.
    ASSERT_TRUE(QTest::qWaitFor([&] { return topAlert() && topAlert()->message() == QStringLiteral("Server not found"); },
                                kWait));
    EXPECT_EQ(opened, 2);
    // Closes the "Server not found" alert, so that the next alert on top is the waiting one of the
    // following run.
    takeAlert();

    // "Cancel" ends the wait: nothing opens, nothing is shown afterwards.
    gone->executeAndLoadWithMedia(nullptr, block);
    topAlert()->performAction(action(topAlert(), "Cancel"));
    // Twice the 300 ms limit set above: a wait that had survived "Cancel" would have ended by now
    // and shown its "Server not found" alert.
    QTest::qWait(600);
    EXPECT_FALSE(topAlert());
    EXPECT_EQ(opened, 2);
}

TEST_F(DLNAScreensTest, DiagnosticsShowTheServersAnswerAndShareIt)
{
    // The handler holds a copy of this shared pointer, so the reply lives as long as the handler
    // does, and the test can change what the server answers later by assigning to it, without
    // installing a new handler.
    auto answer = std::make_shared<FakeUpnpDevice::Reply>();
    m_server.setHandler([answer](const FakeUpnpDevice::Request& request) {
        // Only Browse gets the prepared reply. Other actions go to the ordinary content directory,
        // so the device keeps behaving like a working server.
        if (request.action == QLatin1String("Browse"))
            return *answer;
        return contentDirectory(1)(request);
    });
    *answer = FakeUpnpDevice::Reply {200, FakeUpnpDevice::soapResponse(
                                              kContentDirectory, QStringLiteral("Browse"),
                                              {{QStringLiteral("Result"), QString::fromUtf8(FakeUpnpDevice::didl(
                                                   {"<item id=\"item-7\" parentID=\"c\" restricted=\"1\"><dc:title>Seven</dc:title>"
                                                    "<upnp:class>object.item.videoItem</upnp:class></item>"}))},
                                               {QStringLiteral("NumberReturned"), QStringLiteral("1")},
                                               {QStringLiteral("TotalMatches"), QStringLiteral("1")}})};
    bringOnline();

    // The command presents the screen in a navigation controller.
    KDDiagnosticsCommand::commandWithServerID(m_server.uuid(), QStringLiteral("item-7"))->executeWithMedia(nullptr);
    auto* navigation = qobject_cast<ui::NavigationController*>(m_root->presentedViewController());
    ASSERT_TRUE(navigation);
    auto* screen = qobject_cast<KDDiagnosticsController*>(navigation->topViewController());
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), QStringLiteral("Diagnostics"));
    // The text view stays hidden until there is something to show, which makes its appearance the
    // sign that the request has ended. The cases further down wait for the same sign.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->textView()->isHidden(); }, kWait));
    const QString text = screen->textView()->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("BrowseResponse"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Seven"))) << text.toStdString();
    // The loop keeps the last Browse request, so an earlier one sent while the server came online
    // would not be mistaken for the screen's own.
    FakeUpnpDevice::Request asked;
    for (const auto& r : m_server.requests())
        if (r.action == QLatin1String("Browse"))
            asked = r;
    EXPECT_EQ(asked.arguments.value(QStringLiteral("ObjectID")), QStringLiteral("item-7"));
    // BrowseMetadata asks for the object itself; BrowseDirectChildren would ask for what a
    // container holds, which tells nothing about a single item.
    EXPECT_EQ(asked.arguments.value(QStringLiteral("BrowseFlag")), QStringLiteral("BrowseMetadata"));
    EXPECT_TRUE(screen->actionButton()->isEnabled());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());

    // Share: the text goes to the clipboard and can be saved as a file.
    screen->actionButtonPressed();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    auto* dialog = screen->view()->findChild<QFileDialog*>(QStringLiteral("KDDiagnosticsSaveDialog"));
    ASSERT_TRUE(dialog);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("answer.txt"));
    dialog->selectFile(path);
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual, so the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept(); // the "Save" button
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), text);

    screen->doneButtonPressed();
    EXPECT_FALSE(m_root->presentedViewController());

    // A server that does not answer: "Timeout" once the limit passed, the
    // action disabled until then. One that has left: at once.
    KDDLNABrowser::setBlockingTimeLimit(600);
    *answer = FakeUpnpDevice::Reply {200, {}, 0, true};
    // The first server is online but holds back its reply, so the time limit has to end the
    // request. The second UUID belongs to no server that was ever announced.
    const struct {
        QString server;
        QString text;
    } cases[] = {{m_server.uuid(), QStringLiteral("Timeout")}, {QStringLiteral("gone"), QStringLiteral("Server has gone away")}};
    for (const auto& c : cases) {
        KDDiagnosticsController later(c.server, QStringLiteral("x"));
        // Nothing presents this controller, so the test asks for its view itself before it reads
        // the button and the text.
        later.view();
        // Checked before events are handled again, and it holds for both cases: even the message
        // about a server that has gone arrives only after view() has returned.
        EXPECT_FALSE(later.actionButton()->isEnabled());
        EXPECT_TRUE(later.textView()->isHidden());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !later.textView()->isHidden(); }, kWait));
        EXPECT_EQ(later.textView()->toPlainText(), c.text);
        EXPECT_TRUE(later.actionButton()->isEnabled());
    }

    // Closed before the text came: the late text goes nowhere.
    {
        // The inner block destroys the controller while its request is still open.
        KDDiagnosticsController closed(m_server.uuid(), QStringLiteral("x"));
        closed.view();
    }
    // Longer than the 600 ms limit, so the late result falls within this wait. Nothing is compared
    // afterwards; the test passes if handling that result does not touch the destroyed screen.
    QTest::qWait(900);
}

TEST_F(DLNAScreensTest, AServersRootFolderListIsDrawn)
{
    m_server.setHandler(contentDirectory(45));
    bringOnline();
    auto open = KDBrowseDLNACommand::commandWithServerName(QStringLiteral("Media"), m_server.uuid(), QStringLiteral("0"),
                                                          QString());
    std::unique_ptr<QWidget> list(open->controllerWithFrame(QRectF(0, 0, 480, 640), QVariant()));
    auto* holder = qobject_cast<KDPlainCollectionViewHolder*>(list.get());
    ASSERT_TRUE(holder);
    // The widget now has a parent as well as the owning pointer. The pointer deletes it first, at
    // the end of the test body, and a deleted widget leaves its parent, so it is not deleted
    // twice.
    holder->setParent(m_root->view());
    // Needed after setParent(), which hides a widget even if it was visible before.
    holder->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder->loader()->result() == KDLoaderResultDone; }, kWait));
    // The 45 entries of the server plus the "(Search)" row that is put in front of them.
    ASSERT_EQ(holder->displayArray().size(), 46);
    EXPECT_EQ(holder->displayArray()[0]->value()->name(), QStringLiteral("(Search)"));
    QTest::qWait(200);
    EXPECT_TRUE(cellstest::hasContent(cellstest::renderToScreenshot(holder, QStringLiteral("dlna-folder-list"))));
}

// Starts each test with the server list shown inside a navigation controller on top of the root.
// An editor opened from the list is pushed there, so the top controller tells which of the two is
// showing.
class ManualDLNAServersTest : public DLNAScreensTest {
protected:
    void SetUp() override
    {
        DLNAScreensTest::SetUp();
        m_list = new KDDLNAServersSettingsViewController(QStringLiteral("Remote Access"),
                                                         std::make_shared<KDDLNAServersSettingsCommand>());
        m_navigation = new ui::NavigationController(m_list);
        m_root->presentViewController(m_navigation);
    }
    // Gives each row as name and details joined by a bar. The "Add" row has no details and reads
    // "Add|". The list must already have its first section.
    QStringList rows() const
    {
        QStringList out;
        for (const auto& row : m_list->sections().value(0)->items)
            out << row->name + QLatin1Char('|') + row->details;
        return out;
    }
    // Null while the list itself is on top, so this also answers whether an editor is open.
    KDAddDLNAServerViewController* editor() const
    {
        return qobject_cast<KDAddDLNAServerViewController*>(m_navigation->topViewController());
    }
    // Rows count from 0 and "Add" is row 0, so row 1 is record 0 of the stored servers. The answer
    // is null if the row has no command of that type.
    KDSettingsCommandPtr extra(int row, KDSettingsCommand::Type type) const
    {
        for (const auto& command : m_list->sections().value(0)->items.value(row)->extraCommands)
            if (command->type() == type)
                return command;
        return nullptr;
    }

    // Neither pointer is deleted by this class: the list is handed to the navigation controller,
    // which the root presents.
    KDDLNAServersSettingsViewController* m_list = nullptr;
    ui::NavigationController* m_navigation = nullptr;
};

TEST_F(ManualDLNAServersTest, AddChecksTheFieldsStoresAndSurvivesARestart)
{
    m_list->view();
    ASSERT_EQ(m_list->sections().size(), 1);
    EXPECT_TRUE(m_list->sections()[0]->title.startsWith(
        QStringLiteral("Here you can add server to access it from remote network. For more information visit https://")));
    EXPECT_EQ(rows(), QStringList {"Add|"});
    const auto add = m_list->sections()[0]->items[0];
    EXPECT_EQ(add->icon, QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Add"));
    EXPECT_EQ(add->style, KDSettingsListElement::StyleValue1);
    EXPECT_EQ(m_list->heightForFooterInSection(m_list->tableView(), 0), 100);

    // The first entry lacks both fields and shows that the name is checked before the address. The
    // others show that the scheme must be written in lower case, that a leading space is not
    // trimmed away, and that schemes other than http and https are refused.
    const struct {
        QString name;
        QString url;
        QString warning;
    } refused[] = {
        {"", "", "Please specify the Name"},
        {"Home", "", "Please specify the URL"},
        {"Home", "HTTP://10.0.0.2:8200/rootDesc.xml", "Incorrect URL format"},
        {"Home", " http://10.0.0.2:8200/rootDesc.xml", "Incorrect URL format"},
        {"Home", "ftp://10.0.0.2/rootDesc.xml", "Incorrect URL format"},
        {"Home", "file:///etc/passwd", "Incorrect URL format"},
    };
    add->command->execute(m_list);
    ASSERT_TRUE(editor());
    editor()->view();
    EXPECT_EQ(editor()->title(), QStringLiteral("Add"));
    for (const auto& c : refused) {
        SCOPED_TRACE(c.url.toStdString());
        editor()->nameField()->setText(c.name);
        editor()->urlField()->setText(c.url);
        editor()->save();
        // Reading the warning also closes it, so the next entry starts without an alert. The same
        // editor stays open through the whole table.
        EXPECT_EQ(takeAlert(), c.warning);
        EXPECT_TRUE(editor());
    }
    EXPECT_TRUE(KDDLNASettings::shared().fakeServersList().isEmpty());

    // Accepted addresses, the same one twice.
    editor()->dismiss();
    EXPECT_EQ(m_navigation->topViewController(), m_list);
    for (const QString& url : {QStringLiteral("https://127.0.0.1:9/desc.xml"), m_server.descriptionUrl(),
                               m_server.descriptionUrl()}) {
        m_list->sections()[0]->items[0]->command->execute(m_list);
        editor()->view();
        editor()->nameField()->setText(QStringLiteral("Mine"));
        editor()->urlField()->setText(url);
        editor()->save();
        // An empty answer means there was no alert, so the address was accepted.
        EXPECT_TRUE(takeAlert().isEmpty());
        EXPECT_EQ(m_navigation->topViewController(), m_list);
    }
    // Addresses are not compared with those already stored: the same one entered twice gives two
    // rows, in the order they were added.
    EXPECT_EQ(rows(), (QStringList {"Add|", "Mine|https://127.0.0.1:9/desc.xml", "Mine|" + m_server.descriptionUrl(),
                                    "Mine|" + m_server.descriptionUrl()}));
    EXPECT_EQ(m_list->sections()[0]->items[1]->icon, QStringLiteral("%ResourcesNamed%/Toolbar/Settings/Cloud"));
    EXPECT_EQ(m_list->sections()[0]->items[1]->style, KDSettingsListElement::StyleSubtitle);
    // A stored server does nothing when tapped; editing and deleting hang on the row's extra
    // commands.
    EXPECT_FALSE(m_list->sections()[0]->items[1]->command);

    // After a restart the records are read back, and the browser lists the
    // server from its address alone (no SSDP answer reaches it here).
    KDDLNASettings::resetShared();
    ASSERT_EQ(KDDLNASettings::shared().fakeServersList().size(), 3);
    EXPECT_EQ(KDDLNASettings::shared().fakeServersList()[1]->url(), m_server.descriptionUrl());
    m_server.setHandler(contentDirectory(1));
    KDDLNABrowser& browser = KDDLNABrowser::shared();
    EXPECT_TRUE(QTest::qWaitFor([&] { return browser.isOnlineServerWithUUID(m_server.uuid()); }, kWait));
}

TEST_F(ManualDLNAServersTest, EditCopyFromADiscoveredServerAndDelete)
{
    KDDLNASettings::shared().addFakeServerWithURL(QStringLiteral("http://127.0.0.1:9/d.xml"), QStringLiteral("Old"));
    // The record was added directly to the settings, so the list has to be told to read them
    // again.
    m_list->reload();
    ASSERT_EQ(rows().size(), 2);

    // Copy with nothing discovered.
    extra(1, KDSettingsCommand::Type::Edit)->execute(m_list);
    ASSERT_TRUE(editor());
    editor()->view();
    EXPECT_EQ(editor()->title(), QStringLiteral("Edit"));
    EXPECT_EQ(editor()->nameField()->text(), QStringLiteral("Old"));
    EXPECT_EQ(editor()->urlField()->text(), QStringLiteral("http://127.0.0.1:9/d.xml"));
    editor()->cloneServerInfo(editor()->cloneButton());
    EXPECT_EQ(takeAlert(), QStringLiteral("No servers found"));

    // Copy from a discovered server, then Cancel: nothing changes.
    m_server.setHandler(contentDirectory(1));
    // Besides making the server discoverable, this leaves a record named "manual" in the settings,
    // which is the one deleted at the end of the test.
    bringOnline();
    editor()->cloneServerInfo(editor()->cloneButton());
    // The sheet may be presented by the editor or found as the topmost alert; the test accepts
    // either.
    ui::AlertController* sheet = editor()->presentedViewController()
        ? qobject_cast<ui::AlertController*>(editor()->presentedViewController())
        : topAlert();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->message(), QStringLiteral("Select server"));
    // Choosing a server fills only the two fields. The record is written by save(), so the
    // dismissal that follows leaves "Old" in place.
    sheet->performAction(action(sheet, "Media"));
    EXPECT_EQ(editor()->nameField()->text(), QStringLiteral("Media"));
    EXPECT_EQ(editor()->urlField()->text(), m_server.descriptionUrl());
    editor()->dismiss();
    EXPECT_EQ(m_navigation->topViewController(), m_list);
    EXPECT_EQ(KDDLNASettings::shared().fakeServersList()[0]->name(), QStringLiteral("Old"));

    // Edit and save: the record keeps its place.
    extra(1, KDSettingsCommand::Type::Edit)->execute(m_list);
    editor()->view();
    editor()->nameField()->setText(QStringLiteral("New"));
    editor()->urlField()->setText(QStringLiteral("https://127.0.0.1:9/e.xml"));
    editor()->save();
    EXPECT_EQ(rows()[1], QStringLiteral("New|https://127.0.0.1:9/e.xml"));
    // Drops the settings held in memory, so the name checked next must come from what was stored.
    KDDLNASettings::resetShared();
    EXPECT_EQ(KDDLNASettings::shared().fakeServersList()[0]->name(), QStringLiteral("New"));

    // Delete asks first; Cancel keeps the row, Delete removes it.
    m_list->reload();
    // The rows are now "Add", "New" and "manual", which makes row 2 the last one.
    extra(2, KDSettingsCommand::Type::Delete)->execute(m_list);
    ui::AlertController* confirm = qobject_cast<ui::AlertController*>(m_list->presentedViewController()
                                                                          ? m_list->presentedViewController()
                                                                          : KNUtils::topViewController());
    ASSERT_TRUE(confirm);
    EXPECT_EQ(confirm->title(), QStringLiteral("Delete \"manual\"?"));
    EXPECT_EQ(actionTitles(confirm), (QStringList {"Cancel", "Delete"}));
    confirm->performAction(action(confirm, "Cancel"));
    EXPECT_EQ(rows().size(), 3);
    extra(2, KDSettingsCommand::Type::Delete)->execute(m_list);
    confirm = topAlert();
    ASSERT_TRUE(confirm);
    confirm->performAction(action(confirm, "Delete"));
    EXPECT_EQ(rows(), (QStringList {"Add|", "New|https://127.0.0.1:9/e.xml"}));
    // The record must be gone from the settings too, not just from the rows on screen.
    EXPECT_EQ(KDDLNASettings::shared().fakeServersList().size(), 1);
}

} // namespace
