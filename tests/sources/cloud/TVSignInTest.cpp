// The television sign-in screens and flows as a user drives them, on the real
// cloud managers against the fake services (scripted browser) and the peer
// client: the television list (loading view while empty, one card per
// television, tick/untick/move, a tick cleared when its television leaves, a
// screenshot), the connection screen (invitation, the pairing code to
// confirm, straight on when already connected), the add-server list's
// "Apple TV" section, a sign-in whose television has gone ("Could not send
// data to Apple TV", after closing what is shown over the flow; the flow
// stays), a Dropbox refusal and a sign-in ending after Cancel (nothing sent),
// and the OneDrive sign-in for the television (a second one replaces the
// first; its archive decodes to an authorization the token endpoint renews).
// Then the whole road to the tests' receiver, announced by mDNS on loopback:
// the codes compared and confirmed, the Dropbox message's six fields and the
// Drive and OneDrive archives as the receiver decodes them, and a receiver
// killed before the send.
#include "access/cloud/dropbox/KNDropboxManager.h"
#include "access/cloud/gdrive/KNGoogleDriveManager.h"
#include "access/cloud/onedrive/KDOneDriveAuthenticationManager.h"
#include "model/KNUtils.h"
#include "platform/cloud/AuthorizationSession.h"
#include "platform/cloud/BrowserCodeFlow.h"
#include "platform/cloud/OAuthCodeFlow.h"
#include "platform/cloud/SystemBrowser.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/peer/PeerBrowser.h"
#include "platform/security/Keychain.h"
#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "settings/KDSettingsListElement.h"
#include "settings/KDSettingsSection.h"
#include "sources/cloud/tvrelay/KDATVAuthRemoteConnectionController.h"
#include "sources/cloud/tvrelay/KDATVAuthSelectTVController.h"
#include "sources/cloud/tvrelay/KDATVDropboxAuthFlowController.h"
#include "sources/cloud/tvrelay/KDATVDropboxServerSettingsCommand.h"
#include "sources/cloud/tvrelay/KDATVGoogleDriveServerSettingsCommand.h"
#include "sources/cloud/tvrelay/KDATVLoadingController.h"
#include "sources/cloud/tvrelay/KDATVOneDriveAuthFlowController.h"
#include "sources/cloud/tvrelay/KDATVOneDriveServerSettingsCommand.h"
#include "sources/cloud/tvrelay/KNP2PClient.h"
#include "sources/cloud/tvrelay/KTVOneDriveManager.h"
#include "sources/network/KDAddServerSettingsCommand.h"

#include "servers/FakeDropbox.h"
#include "servers/FakeGoogle.h"
#include "servers/FakeMicrosoft.h"
#include "servers/PeerReceiver.h"
#include "sources/cloud/CloudTestSupport.h"
#include "sources/cloud/DropboxTestSupport.h"
#include "support/ScriptedBrowser.h"
#include "support/TestHome.h"

#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QTcpSocket>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

namespace {

// Upper bound in milliseconds for each QTest::qWaitFor below. The wait returns as soon as its
// condition holds, so the large value costs time only when a test is failing.
constexpr int kWait = 20000;
// Given both to the fake service and to the client's settings; the two have to agree for a sign-in
// to be accepted as this client's.
constexpr const char* kMicrosoftClient = "c0ffee00-0000-4000-8000-000000000001";

// Base fixture: a real window with an empty root controller, over which the flows are presented.
// Tests here call the list screen's handlers directly and play the television by setting a peer's
// state, so no peer network is needed.
class TVSignInTest : public ::testing::Test {
protected:
    // Runs the same resets as TearDown, so a test does not depend on how the one before it ended.
    void SetUp() override
    {
        // The managers are process-wide, so a sign-in still pending or an account left by an
        // earlier test would otherwise be seen by this one.
        KNDropboxManager::resetShared();
        KNGoogleDriveManager::resetShared();
        KTVOneDriveManager::resetShared();
        security::Keychain::resetShared();
        ScriptedBrowser::reset();
        // Tests read button opacity and the presented controller straight after an action, without
        // waiting, so changes must not be spread over time.
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&m_window);
        m_window.setRootViewController(m_root);
        m_window.widget()->resize(1024, 768);
        m_window.widget()->show();
        // The captured lines are shared between tests. Old lines would satisfy checks such as the
        // "deinit" ones, or break those that expect a line to be absent. Clearing comes last, so
        // lines written by the setup itself go too.
        cloudtest::LogCapture::lines().clear();
    }
    // OneDrive signs in with the test client through `fake`, without asking
    // for the log-in again.
    static void signInThrough(FakeMicrosoft& fake)
    {
        // Callers start the fake before calling this: its authority address is read here and
        // copied into the defaults, and the managers take it from there.
        fake.setClientId(kMicrosoftClient);
        fake.setRequirePromptLogin(false);
        foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
        // setObject takes the value first and the key second.
        defaults.setObject(QString::fromLatin1(kMicrosoftClient), KDOneDriveAuthenticationManager::clientIdSetting());
        defaults.setObject(fake.authorityUrl().toString(), KDOneDriveAuthenticationManager::authoritySetting());
    }

    void TearDown() override
    {
        // Alerts go first, as they can lie on top of a flow; then whatever the root still presents
        // is dismissed.
        closeAlerts();
        while (m_root->presentedViewController())
            m_root->dismissViewController();
        // Runs the deletions queued with deleteLater now, while the window and the managers the
        // screens were using are still in place. Without an event loop running they would
        // otherwise stay queued past the resets below.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        KNDropboxManager::resetShared();
        KNGoogleDriveManager::resetShared();
        KTVOneDriveManager::resetShared();
        security::Keychain::resetShared();
        ScriptedBrowser::reset();
        ui::Animation::setAnimationsEnabled(true);
    }

    // Null when the topmost controller is something other than an alert, so it also serves as the
    // condition to wait on for an alert.
    static ui::AlertController* topAlert() { return qobject_cast<ui::AlertController*>(KNUtils::topViewController()); }
    // Returns the message of the alert on top and closes it. An empty string means that no alert
    // was showing, so comparing the result with a text also checks that there was one.
    static QString takeAlert()
    {
        ui::AlertController* alert = topAlert();
        if (!alert)
            return QString();
        // Copied before the dismissal, after which the alert may no longer exist.
        const QString text = alert->message();
        alert->dismissViewController();
        QCoreApplication::processEvents();
        return text;
    }
    static void closeAlerts()
    {
        // Bounded, so an alert that does not go away, or that is replaced by another each time,
        // cannot hang the teardown.
        for (int i = 0; i < 5 && topAlert(); ++i)
            takeAlert();
    }

    // The flow's navigation controller, or null when the root presents nothing. Tests compare this
    // pointer before and after an event to tell that the same flow is still open.
    ui::NavigationController* flowNavigation() const
    {
        return qobject_cast<ui::NavigationController*>(m_root->presentedViewController());
    }
    KDATVAuthSelectTVController* selectScreen() const
    {
        ui::NavigationController* navigation = flowNavigation();
        // The list is the bottom of the stack, so it is found even while the connection screen
        // covers it. value(0) gives null for an empty stack, where an index would be out of range.
        return navigation ? qobject_cast<KDATVAuthSelectTVController*>(navigation->viewControllers().value(0)) : nullptr;
    }
    // A television the flow's client could have found.
    static KNP2PRemotePeerPtr television(KDATVAuthSelectTVController* screen, const QString& name)
    {
        // "Living Room" gets the service name "living room._vantroc-auth._tcp.local". Each call
        // makes a new object, and the tests compare peers by pointer, so a test keeps the one it
        // made and passes it again in later lists.
        return std::make_shared<KNP2PRemotePeer>(
            screen->p2pClient().get(), peer::PeerID(name, name.toLower() + QStringLiteral("._vantroc-auth._tcp.local")));
    }
    static qreal opacity(QWidget* widget) { return ui::Animation::opacity(widget); }

    // Runs a flow up to the sign-in: the television ticked, Next, the
    // connection screen, the television connected; the list is back.
    static KNP2PRemotePeerPtr connectTelevision(KDATVAuthSelectTVController* screen, ui::NavigationController* navigation)
    {
        // Nothing is announced or linked here: the peer is put in the list by hand and setState(2)
        // plays the connection. The checks are EXPECT rather than ASSERT because a fatal assertion
        // needs a function returning void.
        const KNP2PRemotePeerPtr tv = television(screen, QStringLiteral("Living Room"));
        screen->remotePeersChanged({tv});
        screen->didSelectRowAtIndexPath(screen->tableView(), ui::IndexPath{0, 0});
        screen->nextButtonClicked();
        EXPECT_TRUE(qobject_cast<KDATVAuthRemoteConnectionController*>(navigation->topViewController()));
        // The connection screen waits for the television through this handler. It has to be in
        // place before the state changes to connected, or nothing would lead the flow on.
        EXPECT_TRUE(tv->successHandler());
        tv->setState(2);
        // Going back to a single controller on the stack is the sign that the connection screen
        // has gone and the list is showing.
        EXPECT_TRUE(QTest::qWaitFor([&] { return navigation->viewControllers().size() == 1; }, kWait));
        return tv;
    }

    static QString screenshotDir()
    {
        // The environment variable overrides the default, a "screenshots" directory under the
        // working directory.
        const QString dir = qEnvironmentVariable("VANTROC_SCREENSHOT_DIR", QDir::currentPath() + QStringLiteral("/screenshots"));
        // Saving an image does not create directories, so a missing one would make the save fail.
        // mkpath also succeeds when the directory already exists.
        QDir().mkpath(dir);
        return dir;
    }
    // Substring search over the lines captured since the last clear. A prefix is enough:
    // "[KNP2PClient] Send" matches "Send error" as well as "Send completed!".
    static bool logHas(const QString& text) { return cloudtest::LogCapture::lines().join('\n').contains(text); }

    // Members are built in this order and destroyed in reverse, so the test home is there before
    // the log capture and the window and outlasts both.
    testsupport::TestHome home;
    cloudtest::LogCapture log;
    ui::Window m_window;
    // Handed to m_window in SetUp; the fixture itself does not delete it.
    ui::ViewController* m_root = new ui::ViewController;
};

} // namespace

TEST_F(TVSignInTest, TheAddServerListHasAnAppleTVSectionOfThreeSignIns)
{
    const QList<KDSettingsSectionPtr> sections = KDAddServerSettingsCommand().sections();
    // Fatal, because the next line indexes the second section. The same goes for the size check
    // before the three items are read.
    ASSERT_GE(sections.size(), 2);
    const KDSettingsSectionPtr tv = sections[1];
    EXPECT_EQ(tv->title, "Apple TV");
    ASSERT_EQ(tv->items.size(), 3);
    const QStringList names = {tv->items[0]->name, tv->items[1]->name, tv->items[2]->name};
    // The Drive name holds a no-break space (U+00A0); an ordinary space would not compare equal.
    EXPECT_EQ(names, QStringList({"Dropbox", QStringLiteral("Google\u00A0Drive"), "OneDrive"}));
    EXPECT_EQ(tv->items[0]->icon, "%ResourcesNamed%/Servers/Dropbox+AppleTV");
    // dynamic_pointer_cast gives null for another type, so each check ties the entry to its own
    // command rather than just to a command being there.
    EXPECT_TRUE(std::dynamic_pointer_cast<KDATVDropboxServerSettingsCommand>(tv->items[0]->command));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDATVGoogleDriveServerSettingsCommand>(tv->items[1]->command));
    EXPECT_TRUE(std::dynamic_pointer_cast<KDATVOneDriveServerSettingsCommand>(tv->items[2]->command));

    // Running an entry opens its flow over the settings screen, modal; the
    // instructions name the desktop application, the path and the service.
    tv->items[2]->command->execute(m_root);
    // The flow is presented during execute, so it can be read back at once without waiting.
    ui::NavigationController* navigation = flowNavigation();
    ASSERT_TRUE(navigation);
    EXPECT_TRUE(navigation->isModalInPresentation());
    KDATVAuthSelectTVController* screen = selectScreen();
    ASSERT_TRUE(screen);
    // The text keeps its four %@ placeholders, one for each entry of textParams, which are filled
    // in when it is shown. The first stands for the application's name; only its style is checked
    // below.
    EXPECT_EQ(screen->text(), QStringLiteral("Please open %@ on your Apple\u00A0TV and go to\n%@ -> %@ -> %@"));
    ASSERT_EQ(screen->textParams().size(), 4);
    EXPECT_EQ(screen->textParams()[1].string, "Servers");
    EXPECT_EQ(screen->textParams()[2].string, "Add");
    EXPECT_EQ(screen->textParams()[3].string, "OneDrive");
    for (const StringWithStyle& param : screen->textParams())
        EXPECT_EQ(int(param.style), int(StringWithStyle::Style::italic));
    EXPECT_TRUE(logHas("[KNP2PClient] started"));

    // Cancel closes it; screens, flow and client go together.
    screen->cancel();
    // The cancelled screens are deleted through the event queue. The "deinit" lines checked next
    // can appear only once those deletions have run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m_root->presentedViewController());
    // These two lines prove that nothing still holds the flow or its client, for instance through
    // a reference cycle between a handler and its owner.
    EXPECT_TRUE(logHas("[KDATVFlowController] deinit"));
    EXPECT_TRUE(logHas("[KNP2PClient] deinit"));
}

TEST_F(TVSignInTest, TheTelevisionListTicksOneTelevisionAndFollowsTheList)
{
    // The object returned by create() is not kept, so the flow has to stay alive without help from
    // the test.
    KDATVDropboxAuthFlowController::create()->start(m_root);
    KDATVAuthSelectTVController* screen = selectScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), "Connecting");

    // Nothing found: the loading view with the instructions, Next disabled.
    EXPECT_TRUE(m_window.widget()->grab().save(screenshotDir() + QStringLiteral("/tv-sign-in-looking.png")));
    // isVisibleTo asks whether the widget would show if the screen's view were shown, so the
    // answer does not depend on the state of the window around it.
    EXPECT_TRUE(screen->contentView()->isVisibleTo(screen->view()));
    EXPECT_FALSE(screen->tableView()->isVisibleTo(screen->view()));
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    // A disabled Next is also dimmed to 0.3; enabled it is fully opaque. The steps below check the
    // two together.
    EXPECT_DOUBLE_EQ(opacity(screen->nextButton()), 0.3);
    KDATVLoadingController* loading = screen->loadingController();
    ASSERT_TRUE(loading);
    EXPECT_EQ(loading->titleLabel()->text(), "Looking for Apple TV...");
    EXPECT_TRUE(loading->subtitleLabel()->text().startsWith("Please open "));
    EXPECT_TRUE(loading->subtitleLabel()->text().contains(QStringLiteral("Servers -> Add -> Dropbox")));
    EXPECT_FALSE(loading->iconView()->image().isNull());

    // One television: one card row, Next still disabled.
    const KNP2PRemotePeerPtr living = television(screen, "Living Room");
    // Both peers are made once and reused in every list, since the tick is checked by identity and
    // a second "Bedroom" would be another peer.
    const KNP2PRemotePeerPtr bedroom = television(screen, "Bedroom");
    screen->remotePeersChanged({living});
    EXPECT_FALSE(screen->contentView()->isVisibleTo(screen->view()));
    EXPECT_TRUE(screen->tableView()->isVisibleTo(screen->view()));
    EXPECT_EQ(screen->tableView()->numberOfItemsInSection(0), 1);
    EXPECT_FALSE(screen->nextButton()->isEnabled());
    // Forces the pending layout, so that the cell asked for next exists without the event loop
    // having to run.
    screen->tableView()->layoutIfNeeded();
    ui::TableViewCell* cell = screen->tableView()->cellForRowAtIndexPath({0, 0});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->textLabel()->text(), "Living Room");
    EXPECT_FALSE(cell->imageView()->image().isNull());

    // One row of the table: an action and the television that must be ticked after it, null for
    // none.
    struct Step {
        const char* what;
        std::function<void()> act;
        KNP2PRemotePeerPtr ticked;
    };
    // The row counts in the list as it stands at that moment: 0 is Living Room in {living}, and 1
    // is Bedroom in {living, bedroom}.
    auto tap = [&](int row) { screen->didSelectRowAtIndexPath(screen->tableView(), {0, row}); };
    // The steps build on each other and cannot be reordered. Bedroom, ticked at row 1, is at row 0
    // once Living Room leaves and must still be ticked: the tick belongs to the television, not to
    // the row. When the list becomes {living} the ticked one is gone, and the tick must not pass
    // to whoever now holds row 0.
    const QList<Step> steps = {
        {"tap: ticked", [&] { tap(0); }, living},
        {"tap again: unticked", [&] { tap(0); }, nullptr},
        {"tap: ticked again", [&] { tap(0); }, living},
        {"a second television keeps the tick", [&] { screen->remotePeersChanged({living, bedroom}); }, living},
        {"tap the other: the tick moves", [&] { tap(1); }, bedroom},
        {"another television leaves: the tick stays", [&] { screen->remotePeersChanged({bedroom}); }, bedroom},
        {"the ticked television leaves: no tick", [&] { screen->remotePeersChanged({living}); }, nullptr},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        // Selection, enabled state and opacity are checked after each step, so the button cannot
        // fall out of step with the tick.
        EXPECT_EQ(screen->selectedClient(), step.ticked);
        EXPECT_EQ(screen->nextButton()->isEnabled(), bool(step.ticked));
        EXPECT_DOUBLE_EQ(opacity(screen->nextButton()), step.ticked ? 1.0 : 0.3);
    }

    // Next with nothing ticked does nothing.
    screen->nextButtonClicked();
    // The handler was called directly, past the disabled button, so this checks the handler's own
    // guard. A connection screen would have made the stack two deep.
    EXPECT_EQ(flowNavigation()->viewControllers().size(), 1);

    // The list with a ticked television, as the user sees it.
    screen->remotePeersChanged({living, bedroom});
    // The last step left nothing ticked, so this tap ticks Bedroom rather than clearing it. The
    // emptying below therefore happens with a television ticked.
    tap(1);
    screen->tableView()->layoutIfNeeded();
    EXPECT_TRUE(m_window.widget()->grab().save(screenshotDir() + QStringLiteral("/tv-sign-in-list.png")));

    // Emptied again: the loading view is back.
    screen->remotePeersChanged({});
    EXPECT_TRUE(screen->contentView()->isVisibleTo(screen->view()));
    EXPECT_FALSE(screen->tableView()->isVisibleTo(screen->view()));
}

TEST_F(TVSignInTest, TheConnectionScreenInvitesShowsTheCodeToConfirmAndLeadsOnOnceConnected)
{
    KDATVDropboxAuthFlowController::create()->start(m_root);
    KDATVAuthSelectTVController* screen = selectScreen();
    ASSERT_TRUE(screen);
    ui::NavigationController* navigation = flowNavigation();
    const KNP2PRemotePeerPtr tv = television(screen, "Living Room");
    screen->remotePeersChanged({tv});
    screen->didSelectRowAtIndexPath(screen->tableView(), {0, 0});
    // Goes through the list by hand instead of using connectTelevision, because the test has to
    // stop on the connection screen before the television connects.
    screen->nextButtonClicked();
    auto* connection = qobject_cast<KDATVAuthRemoteConnectionController*>(navigation->topViewController());
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->title(), "Connecting");
    EXPECT_EQ(connection->loadingController()->titleLabel()->text(), "Connecting...");
    EXPECT_EQ(connection->loadingController()->subtitleLabel()->text(), "Please allow access on your Apple TV");
    EXPECT_TRUE(tv->successHandler());
    // No code before the link is encrypted.
    EXPECT_FALSE(connection->confirmButton()->isVisibleTo(connection->view()));

    // The code arrives: shown under the instructions, with its confirm button.
    tv->setPairingCode("482913");
    // The code is kept as received and grouped only in the label, "482913" becoming "482 913".
    // Comparisons with the television's code use the ungrouped form.
    EXPECT_EQ(connection->shownPairingCode(), "482913");
    EXPECT_EQ(connection->pairingCodeLabel()->text(), "482 913");
    EXPECT_TRUE(connection->confirmButton()->isVisibleTo(connection->view()));
    EXPECT_TRUE(connection->confirmButton()->isEnabled());
    EXPECT_TRUE(m_window.widget()->grab().save(screenshotDir() + QStringLiteral("/tv-sign-in-code.png")));
    // A real click, which a disabled button would ignore, so the path from button to handler is
    // covered as well.
    QTest::mouseClick(connection->confirmButton(), Qt::LeftButton);
    // One press is all a code takes: the button is disabled at once, so the same code cannot be
    // confirmed twice.
    EXPECT_FALSE(connection->confirmButton()->isEnabled());
    // The attempt ends without a connection (declined, timed out): the
    // screen keeps waiting, its code gone.
    tv->setPairingCode(QString());
    // State 0 is "not connected". It must not be taken for the end of the wait: the screen leads
    // on only for a connected television.
    tv->setState(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(navigation->topViewController(), connection);
    EXPECT_FALSE(connection->confirmButton()->isVisibleTo(connection->view()));

    // Back and choosing again makes a new connection screen and invitation;
    // a television already connected leads straight on without one.
    navigation->popViewController();
    // Destroys the popped screen before the peer is changed, so it can no longer react to the
    // state set below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Cleared so that the last check means something: a handler found at the end could only have
    // been set by the second Next.
    tv->setSuccessHandler(nullptr);
    // With no handler set, becoming connected moves nothing by itself; it is Next that has to
    // notice the state.
    tv->setState(2);
    QCoreApplication::processEvents();
    screen->nextButtonClicked();
    EXPECT_TRUE(QTest::qWaitFor([&] { return navigation->viewControllers().size() == 1; }, kWait));
    // Still null: the television that was already connected was not asked to report a connection
    // again.
    EXPECT_FALSE(tv->successHandler());
}

TEST_F(TVSignInTest, ATelevisionGoneBeforeTheSendGivesTheErrorAndTheFlowStays)
{
    FakeDropbox fake;
    ASSERT_TRUE(dropboxtest::startAndPointAt(fake));
    KDATVDropboxAuthFlowController::create()->start(m_root);
    KDATVAuthSelectTVController* screen = selectScreen();
    ASSERT_TRUE(screen);
    ui::NavigationController* navigation = flowNavigation();
    // The link dropped after it connected: the session refuses the message.
    ScriptedBrowser::setFollows(false);
    // The browser was told not to follow before this call, because the sign-in page opens as soon
    // as the television connects. Its address is recorded, but the sign-in stays pending until the
    // test opens it.
    connectTelevision(screen, navigation);
    // Something shown over the flow when the sign-in ends goes first.
    QPointer<ui::ViewController> shownOver = new ui::ViewController;
    ASSERT_TRUE(navigation->presentViewController(shownOver));
    ScriptedBrowser::setFollows(true);
    // Opening the recorded page again, now followed, ends the sign-in with a code. The flow then
    // tries to send to a peer that was never really linked, which is what fails.
    cloud::SystemBrowser::openUrl(ScriptedBrowser::openedUrls().last());
    ASSERT_TRUE(QTest::qWaitFor([] { return topAlert() != nullptr; }, kWait));
    // The cover has gone although the alert is up, so the alert is not hidden under it or stacked
    // on top of it.
    EXPECT_FALSE(navigation->presentedViewController());
    EXPECT_EQ(takeAlert(), "Could not send data to Apple TV");
    EXPECT_TRUE(logHas("[KDATVFlowController] dismiss and show error"));
    EXPECT_TRUE(logHas("[KNP2PClient] Send error"));
    // The failure came after the sign-in had ended, so no authorization may be left to block the
    // next one.
    EXPECT_FALSE(KNDropboxManager::shared().isAuthorizationPending());
    // The flow stays open on the list.
    EXPECT_EQ(flowNavigation(), navigation);
    EXPECT_EQ(navigation->topViewController(), screen);
    // The absent line shows that the flow object is alive as well, not just its screens, so the
    // user can choose a television again.
    EXPECT_FALSE(logHas("[KDATVFlowController] deinit"));
}

TEST_F(TVSignInTest, ARefusedDropboxSignInAndOneEndingAfterCancelSendNothing)
{
    FakeDropbox fake;
    ASSERT_TRUE(dropboxtest::startAndPointAt(fake));

    // The user turns the sign-in down: the list is back, nothing is sent and
    // no alert shows.
    fake.setAuthorizeError("access_denied", "The user denied access.");
    KDATVDropboxAuthFlowController::create()->start(m_root);
    ui::NavigationController* navigation = flowNavigation();
    connectTelevision(selectScreen(), navigation);
    // The refusal ends the authorization without any visible sign, so the manager's pending flag
    // is what can be waited on.
    ASSERT_TRUE(QTest::qWaitFor([] { return !KNDropboxManager::shared().isAuthorizationPending(); }, kWait));
    QCoreApplication::processEvents();
    EXPECT_FALSE(topAlert());
    // The common prefix covers both outcomes, "Send error" and "Send completed!", so neither a
    // failed nor a successful send took place.
    EXPECT_FALSE(logHas("[KNP2PClient] Send"));
    EXPECT_EQ(flowNavigation(), navigation);
    EXPECT_EQ(navigation->viewControllers().size(), 1);

    // A sign-in that ends after the user cancelled the flow sends nothing.
    fake.setAuthorizeError(QString(), QString());
    ScriptedBrowser::setFollows(false);
    // Second round on the same open flow, which also shows that a refusal leaves the list usable.
    // The browser holds the page this time.
    connectTelevision(selectScreen(), navigation);
    // Without a sign-in really pending at this point, the "nothing sent" checks at the end would
    // pass without testing anything.
    ASSERT_TRUE(KNDropboxManager::shared().isAuthorizationPending());
    selectScreen()->cancel();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(m_root->presentedViewController());
    EXPECT_TRUE(logHas("[KDATVFlowController] deinit"));
    ScriptedBrowser::setFollows(true);
    cloud::SystemBrowser::openUrl(ScriptedBrowser::openedUrls().last());
    // The authorization belongs to the shared manager and outlives the cancelled flow. It still
    // runs to its end, and its result must then reach neither a client nor an alert.
    ASSERT_TRUE(QTest::qWaitFor([] { return !KNDropboxManager::shared().isAuthorizationPending(); }, kWait));
    QCoreApplication::processEvents();
    EXPECT_FALSE(topAlert());
    EXPECT_FALSE(logHas("[KNP2PClient] Send"));
}

TEST_F(TVSignInTest, ASecondOneDriveTelevisionSignInReplacesTheFirstAndItsArchiveRenews)
{
    FakeMicrosoft fake;
    ASSERT_TRUE(fake.start());
    signInThrough(fake);

    ScriptedBrowser::setFollows(false);
    int firstCalls = 0;
    KTVOneDriveManager::shared().signIn(m_root, [&](const QByteArray&) { ++firstCalls; });
    ASSERT_TRUE(KTVOneDriveManager::shared().authorizationFlow());
    // The page and the redirect address have to be read now: the second signIn replaces the flow
    // they come from.
    const QUrl firstPage = ScriptedBrowser::openedUrls().last();
    const QUrl firstRedirect = KTVOneDriveManager::shared().authorizationFlow()->redirectUri();
    // Empty until the callback runs, which keeps "not called yet" apart from "called with an empty
    // archive".
    std::optional<QByteArray> archive;
    KTVOneDriveManager::shared().signIn(m_root, [&](const QByteArray& data) { archive = data; });
    ASSERT_EQ(ScriptedBrowser::openedUrls().size(), 2);

    // The authorization page: the common tenant, the five scopes, no prompt.
    EXPECT_EQ(firstPage.path(), "/common/oauth2/v2.0/authorize");
    // The scope is compared fully decoded, so its separators read as spaces whatever encoding the
    // address uses.
    const QUrlQuery query(firstPage);
    EXPECT_EQ(query.queryItemValue("scope", QUrl::FullyDecoded), "openid profile offline_access User.Read Files.Read");
    EXPECT_EQ(query.queryItemValue("response_type"), "code");
    EXPECT_EQ(query.queryItemValue("client_id"), kMicrosoftClient);
    EXPECT_FALSE(query.hasQueryItem("prompt"));

    // The first sign-in's redirect is no longer taken; its listener is closed.
    QTcpSocket socket;
    // Connects to the port the first redirect names. A listener still open would accept; the two
    // seconds are only the limit for an answer.
    socket.connectToHost(QHostAddress::LocalHost, quint16(firstRedirect.port()));
    EXPECT_FALSE(socket.waitForConnected(2000));

    ScriptedBrowser::setFollows(true);
    cloud::SystemBrowser::openUrl(ScriptedBrowser::openedUrls().last());
    ASSERT_TRUE(QTest::qWaitFor([&] { return archive.has_value(); }, kWait));
    // The replaced sign-in is dropped silently: its callback is not called at all, not even with
    // an empty archive.
    EXPECT_EQ(firstCalls, 0);
    // The manager lets go of the flow once it has finished, so a null flow means that no sign-in
    // is running.
    EXPECT_FALSE(KTVOneDriveManager::shared().authorizationFlow());

    // The archive is an authorization the service renews.
    const auto session = cloud::AuthorizationSession::unarchive(*archive);
    ASSERT_TRUE(session);
    EXPECT_EQ(session->tokenEndpoint, KTVOneDriveManager::tokenEndpoint());
    EXPECT_EQ(session->tokenEndpoint.path(), "/common/oauth2/v2.0/token");
    EXPECT_EQ(session->clientId, kMicrosoftClient);
    EXPECT_EQ(session->accountName, "bob@example.org");
    ASSERT_FALSE(session->refreshToken.isEmpty());
    // Three outcomes: no value while the answer is awaited, then true or false. The wait is for a
    // value, so a refused renewal fails the check below at once instead of running into the time
    // limit.
    std::optional<bool> renewed;
    // The renewal uses nothing but what the archive holds, as the television would have to. No
    // client secret is passed.
    cloud::refreshAccessToken({session->tokenEndpoint, session->clientId}, session->refreshToken,
                              [&](const std::optional<cloud::OAuthTokens>& tokens, const cloud::OAuthError&) {
                                  renewed = tokens.has_value() && tokens->isValid();
                              });
    ASSERT_TRUE(QTest::qWaitFor([&] { return renewed.has_value(); }, kWait));
    EXPECT_TRUE(*renewed);
    // Exactly one: the renewal asked for here. The sign-in itself must not have used the refresh
    // token before handing it over.
    EXPECT_EQ(fake.refreshCount(), 1);

    // Nothing of the sign-in is kept on this device or written to the log.
    EXPECT_TRUE(KDOneDriveAuthenticationManager::shared().allAccounts().isEmpty());
    // Looks for the values the fake handed out both in the files under the test home and in the
    // captured log.
    cloudtest::expectNoSecretOutsideKeychain(home.path(), fake.secrets(), cloudtest::LogCapture::lines().join('\n'));
}

TEST_F(TVSignInTest, AOneDriveTelevisionSignInThatCannotStartLeavesThePendingOneToFinish)
{
    FakeMicrosoft fake;
    ASSERT_TRUE(fake.start());
    signInThrough(fake);

    ScriptedBrowser::setFollows(false);
    std::optional<QByteArray> archive;
    KTVOneDriveManager::shared().signIn(m_root, [&](const QByteArray& data) { archive = data; });
    // Saved before the second attempt, so the first sign-in can be finished from its own page.
    const QUrl page = ScriptedBrowser::openedUrls().last();
    // No browser opens for a second one: it says so and replaces nothing.
    cloud::SystemBrowser::setOpener([](const QUrl&) { return false; });
    int secondCalls = 0;
    KTVOneDriveManager::shared().signIn(m_root, [&](const QByteArray&) { ++secondCalls; });
    // Puts the scripted browser back in place of the opener that refuses. Without this the page
    // below would not open either.
    ScriptedBrowser::install();
    // An empty result would mean that no alert was shown. The wording is left open.
    EXPECT_FALSE(takeAlert().isEmpty());

    // The first one, finished in the browser, still reports its archive.
    ScriptedBrowser::setFollows(true);
    cloud::SystemBrowser::openUrl(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return archive.has_value(); }, kWait));
    EXPECT_TRUE(cloud::AuthorizationSession::unarchive(*archive));
    // The attempt that could not start must not report later, in particular not with the first
    // one's archive.
    EXPECT_EQ(secondCalls, 0);
}

namespace {

// The television played by the tests' receiver: announced by an mDNS
// responder on loopback, accepting invitations at once.
class TVSignInRelayTest : public TVSignInTest {
protected:
    // The peer client is real here and finds its television through multicast DNS, so the
    // responder and the receiver have to be up before a test opens a flow.
    void SetUp() override
    {
        TVSignInTest::SetUp();
        // The environment belongs to the whole process; the old value is kept so TearDown can put
        // it back for the tests that follow.
        m_previousDestination = qgetenv("VANTROC_MDNS_DESTINATION");
        ASSERT_TRUE(responder.start());
        // Comes after the responder has started, as the destination is read from it, and before
        // any flow opens, as the flow's client starts browsing straight away.
        qputenv("VANTROC_MDNS_DESTINATION", responder.destination());
        QString error;
        ASSERT_TRUE(receiver.start(&error)) << error.toStdString();
        // Announced only once the receiver is listening, so the port given out is one that accepts
        // connections.
        responder.add(receiver.name(), receiver.port());
    }
    void TearDown() override
    {
        // The base closes the open flow first, while the responder and the receiver are still
        // running; only then is the environment changed back.
        TVSignInTest::TearDown();
        qputenv("VANTROC_MDNS_DESTINATION", m_previousDestination);
    }

    // The user ticks the television once it is listed, goes on, compares the
    // codes and confirms; the list is back when the link is up.
    void connectToReceiver()
    {
        KDATVAuthSelectTVController* screen = selectScreen();
        ASSERT_TRUE(screen);
        // Discovery takes real time, so the row can be ticked only after the television has been
        // listed. Exactly one is expected, which makes row 0 the receiver.
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->remoteClients().size() == 1; }, kWait));
        EXPECT_EQ(screen->remoteClients()[0]->peerID().displayName(), receiver.name());
        screen->didSelectRowAtIndexPath(screen->tableView(), {0, 0});
        screen->nextButtonClicked();
        ui::NavigationController* navigation = flowNavigation();
        auto* connection = qobject_cast<KDATVAuthRemoteConnectionController*>(navigation->topViewController());
        ASSERT_TRUE(connection);
        // The code appears only when the link is encrypted, so this wait covers the invitation,
        // its acceptance and the key exchange.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->shownPairingCode().isEmpty(); }, kWait));
        ASSERT_FALSE(receiver.codes().isEmpty());
        // Each end works out the code for itself, and equality is what the user checks by eye. The
        // receiver keeps earlier codes as well, hence the last one.
        EXPECT_EQ(connection->shownPairingCode(), receiver.codes().last());
        EXPECT_EQ(navigation->topViewController(), connection); // accepted, but not confirmed yet
        QTest::mouseClick(connection->confirmButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return navigation->viewControllers().size() == 1; }, kWait));
    }

    // The fields of the `count`th message the receiver holds, decoded.
    QList<QByteArray> receivedFields(int count = 1)
    {
        // The count is a running total for the test, because the receiver keeps its messages: a
        // second flow passes 2. More messages than expected give an empty list, which fails the
        // caller's size check.
        EXPECT_TRUE(QTest::qWaitFor([&] { return receiver.messages().size() >= count; }, kWait));
        QList<QByteArray> fields;
        if (receiver.messages().size() != count)
            return fields;
        // A message is a row of base64 fields joined by '#', a character outside the base64
        // alphabet, so the split is unambiguous: "YXV0aHZudjI=" before the first '#' decodes to
        // "authvnv2". Aborting on errors turns a malformed field into an empty one instead of
        // skipping its bad characters.
        for (const QByteArray& field : receiver.messages().last().split('#'))
            fields.append(QByteArray::fromBase64(field, QByteArray::AbortOnBase64DecodingErrors));
        return fields;
    }

    // The flow closed with its screens, flow and client.
    void expectFlowClosed()
    {
        // Closing follows the end of the send, which the receiver can see before this side does,
        // so it has to be waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !m_root->presentedViewController(); }, kWait));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(logHas("[KDATVFlowController] deinit"));
        EXPECT_TRUE(logHas("[KNP2PClient] deinit"));
        EXPECT_FALSE(topAlert());
    }

    // Declared before the receiver, so it is built first and destroyed after it.
    peertest::PeerMdnsResponder responder{peertest::serviceType(), QHostAddress::LocalHost};
    peertest::PeerReceiver receiver{QStringLiteral("Living Room"), peertest::PeerReceiver::AcceptAtOnce};
    QByteArray m_previousDestination;
};

} // namespace

TEST_F(TVSignInRelayTest, DropboxSendsItsSixFieldsAndTheFlowCloses)
{
    FakeDropbox fake;
    ASSERT_TRUE(dropboxtest::startAndPointAt(fake));
    KDATVDropboxServerSettingsCommand().execute(m_root);
    connectToReceiver();
    const QList<QByteArray> fields = receivedFields();
    ASSERT_EQ(fields.size(), 6);
    EXPECT_EQ(fields[0], "authvnv12");
    // The second field is the whole redirect address, query included, so the code and the state
    // can be read back out of it and compared with the other fields.
    const QUrl redirect(QString::fromUtf8(fields[1]));
    const QUrlQuery query(redirect);
    EXPECT_EQ(redirect.host(), "127.0.0.1");
    EXPECT_FALSE(query.queryItemValue("code").isEmpty());
    EXPECT_EQ(fields[2], "nil"); // no app-to-app sign-in here: no nonce
    // The state travels twice, inside the redirect and as a field of its own, and both have to be
    // the same value.
    EXPECT_EQ(QString::fromUtf8(fields[3]), query.queryItemValue("state"));
    EXPECT_GE(fields[4].size(), 43);
    EXPECT_TRUE(fields[5].startsWith("oauth2code:"));
    // The code was not exchanged here; nothing was linked.
    EXPECT_EQ(fake.requestCount("/oauth2/token"), 0);
    // The television is the one to redeem the code. Exchanging it here would use it up, and would
    // link the account to this device.
    EXPECT_TRUE(KNDropboxManager::shared().serversList().isEmpty());
    expectFlowClosed();
    EXPECT_TRUE(logHas("[KNP2PClient] Send completed!"));
    // The fifth field and the code are taken from the message itself, so they are searched for
    // whether or not the fake counts them among its secrets.
    QList<QByteArray> secrets = fake.secrets();
    secrets << fields[4] << query.queryItemValue("code").toUtf8();
    cloudtest::expectNoSecretOutsideKeychain(home.path(), secrets, cloudtest::LogCapture::lines().join('\n'));
}

TEST_F(TVSignInRelayTest, DriveAndOneDriveSendAnAuthorizationTheServiceRenews)
{
    FakeGoogle google;
    ASSERT_TRUE(google.start());
    google.setClient("id-1.apps.example", "GOCSPX-0123456789abcdefgh");
    google.setUser("ann@example.org", "Ann Example");
    FakeMicrosoft microsoft;
    ASSERT_TRUE(microsoft.start());
    microsoft.setClientId(kMicrosoftClient);
    microsoft.setRequirePromptLogin(false);
    foundation::UserDefaults& defaults = foundation::UserDefaults::standardUserDefaults();
    // Read after the fake has started. Every Drive address below is built on it, so the sign-in,
    // the token exchange and the account lookup stay on the fake.
    const QString base = google.baseUrl().toString();
    defaults.setObject(QStringLiteral("id-1.apps.example"), KNGoogleDriveManager::clientIdSetting());
    defaults.setObject(QStringLiteral("GOCSPX-0123456789abcdefgh"), KNGoogleDriveManager::clientSecretSetting());
    defaults.setObject(base + "/o/oauth2/v2/auth", KNGoogleDriveManager::authURLSetting());
    defaults.setObject(base + "/token", KNGoogleDriveManager::tokenURLSetting());
    defaults.setObject(base, KNGoogleDriveManager::apiURLSetting());
    defaults.setObject(base, KNGoogleDriveManager::issuerSetting());
    defaults.setObject(QString::fromLatin1(kMicrosoftClient), KDOneDriveAuthenticationManager::clientIdSetting());
    defaults.setObject(microsoft.authorityUrl().toString(), KDOneDriveAuthenticationManager::authoritySetting());

    // What differs between the two services: the tag that opens the message, the command that runs
    // the flow, and what the renewal and the account check need.
    struct Case {
        const char* tag;
        std::function<void()> run;
        QString clientSecret;
        QString account;
        // A function rather than a list, so it is evaluated after the sign-in, when the fake has
        // issued its tokens.
        std::function<QList<QByteArray>()> secrets;
    };
    // The client secret is empty for OneDrive, whose token endpoint is used without one.
    const QList<Case> cases = {
        {"authvnv2", [this] { KDATVGoogleDriveServerSettingsCommand().execute(m_root); }, "GOCSPX-0123456789abcdefgh",
         "ann@example.org", [&] { return google.secrets(); }},
        {"authvnv3", [this] { KDATVOneDriveServerSettingsCommand().execute(m_root); }, QString(), "bob@example.org",
         [&] { return microsoft.secrets(); }},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        // The first case leaves its "deinit" lines in the log; without clearing them,
        // expectFlowClosed would pass for the second case even if its flow stayed alive.
        cloudtest::LogCapture::lines().clear();
        c.run();
        connectToReceiver();
        // One receiver serves both cases, so this asks for the first message in the first round
        // and the second in the next.
        const QList<QByteArray> fields = receivedFields(++sent);
        ASSERT_EQ(fields.size(), 2);
        EXPECT_EQ(fields[0], c.tag);
        const auto session = cloud::AuthorizationSession::unarchive(fields[1]);
        ASSERT_TRUE(session);
        EXPECT_EQ(session->accountName, c.account);
        std::optional<bool> renewed;
        // The client secret comes from the table, not from the archive; the endpoint, the client
        // ID and the refresh token come from the archive.
        cloud::refreshAccessToken({session->tokenEndpoint, session->clientId, c.clientSecret}, session->refreshToken,
                                  [&](const std::optional<cloud::OAuthTokens>& tokens, const cloud::OAuthError&) {
                                      renewed = tokens.has_value() && tokens->isValid();
                                  });
        ASSERT_TRUE(QTest::qWaitFor([&] { return renewed.has_value(); }, kWait));
        EXPECT_TRUE(*renewed);
        // Also needed before the next round: connectToReceiver takes whatever flow the root
        // presents, so the old one must be gone.
        expectFlowClosed();
        cloudtest::expectNoSecretOutsideKeychain(home.path(), c.secrets(), cloudtest::LogCapture::lines().join('\n'));
    }
}

TEST_F(TVSignInRelayTest, AReceiverKilledBeforeTheSendGivesTheErrorAndTheFlowStaysOpen)
{
    FakeDropbox fake;
    ASSERT_TRUE(dropboxtest::startAndPointAt(fake));
    KDATVDropboxServerSettingsCommand().execute(m_root);
    // In time although the flow is already open, because the sign-in page opens only when the
    // television has connected.
    ScriptedBrowser::setFollows(false);
    connectToReceiver();
    ui::NavigationController* navigation = flowNavigation();
    // The link is up and the sign-in pending, so the loss falls between the two. The flow finds
    // out only when it tries to send.
    receiver.kill();
    ScriptedBrowser::setFollows(true);
    cloud::SystemBrowser::openUrl(ScriptedBrowser::openedUrls().last());
    ASSERT_TRUE(QTest::qWaitFor([] { return topAlert() != nullptr; }, kWait));
    EXPECT_EQ(takeAlert(), "Could not send data to Apple TV");
    EXPECT_TRUE(receiver.messages().isEmpty());
    // The same navigation controller as before, back on its list, so the user can pick a
    // television again without starting over.
    EXPECT_EQ(flowNavigation(), navigation);
    EXPECT_EQ(navigation->topViewController(), selectScreen());
}

TEST_F(TVSignInRelayTest, ADeclinedOrTimedOutInvitationLeavesTheScreenWaitingAndBackInvitesAnew)
{
    struct Case {
        const char* name;
        peertest::PeerReceiver::Policy policy;
    };
    // The receiver that ignores invitations ends an attempt only by timeout; 1.5 seconds keeps
    // that well inside kWait.
    peer::NearbyServiceBrowser::setInvitationTimeoutForTesting(1500);
    for (const Case& c : {Case{"Bedroom", peertest::PeerReceiver::Decline}, Case{"Kitchen", peertest::PeerReceiver::Ignore}}) {
        SCOPED_TRACE(c.name);
        // Lives for one round, so its invitation count starts at zero for each policy.
        peertest::PeerReceiver other(QString::fromLatin1(c.name), c.policy);
        ASSERT_TRUE(other.start());
        // Takes the fixture's own receiver off the air, so the list holds just this one and row 0
        // is certain to be it.
        responder.remove(receiver.name());
        responder.add(other.name(), other.port());
        KDATVDropboxServerSettingsCommand().execute(m_root);
        KDATVAuthSelectTVController* screen = selectScreen();
        ASSERT_TRUE(screen);
        ASSERT_TRUE(QTest::qWaitFor([&] { return screen->remoteClients().size() == 1; }, kWait));
        // Kept across both attempts: the same peer object has to return to state 0 and be invited
        // again.
        const KNP2PRemotePeerPtr tv = screen->remoteClients()[0];
        EXPECT_EQ(tv->peerID().displayName(), other.name());
        screen->didSelectRowAtIndexPath(screen->tableView(), {0, 0});
        ui::NavigationController* navigation = flowNavigation();
        // The row is ticked once, before the loop. The second Next works from the tick that
        // survived going back to the list.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            screen->nextButtonClicked();
            auto* connection = qobject_cast<KDATVAuthRemoteConnectionController*>(navigation->topViewController());
            ASSERT_TRUE(connection);
            // The receiver counts across attempts, so reaching 2 proves that the second connection
            // screen sent an invitation of its own.
            ASSERT_TRUE(QTest::qWaitFor([&] { return other.invitations() == attempt; }, kWait));
            // The attempt ends without a connection; the screen keeps waiting.
            const QString ended = QStringLiteral("[KNP2PClient] Not Connected: ") + other.name();
            // The log is not cleared between attempts, so the number of matching lines must equal
            // the attempt. The television's name in the text keeps the other round's lines out of
            // the count.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return cloudtest::LogCapture::lines().filter(ended).size() == attempt; }, kWait));
            QCoreApplication::processEvents();
            EXPECT_EQ(tv->state(), 0);
            EXPECT_TRUE(connection->shownPairingCode().isEmpty());
            EXPECT_EQ(navigation->topViewController(), connection);
            // Back to the list by hand, as a failed attempt does not close the screen. The
            // deletion below then removes it before the next one is made.
            navigation->popViewController();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_TRUE(other.messages().isEmpty());
        // Closes this round's flow, so the next execute presents its own and selectScreen finds
        // that one.
        screen->cancel();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Restores the announcements the fixture set up, so the next round can take the fixture's
        // receiver out again in the same way.
        responder.remove(other.name());
        responder.add(receiver.name(), receiver.port());
    }
    // The override outlives the test object; passing no value removes it for the tests that
    // follow.
    peer::NearbyServiceBrowser::setInvitationTimeoutForTesting(std::nullopt);
}
