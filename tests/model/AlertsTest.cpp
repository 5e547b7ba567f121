/*
 * Drives the alert helpers against a real, shown application window, then checks the screen
 * metrics and the styled text builder by their returned values. The alert tests share a fixture
 * that makes the window key, waits for it to become active and focuses a field, so that a test can
 * tell whether the keyboard came back. An alert is raised, closed by a click, a key or an action
 * index, and judged by the list of windows, the top view controller and the focus widget. Closed
 * windows are destroyed by deferred deletion, so tests flush those events before they expect them
 * gone. Key window, device idiom and screen metrics are global state that outlives a test and has
 * to be put back.
 */
#include "model/KDScreen.h"
#include "model/KNAlertController.h"
#include "model/KNAlertUtils.h"
#include "model/KNCustomViewController.h"
#include "model/KNUtils.h"
#include "model/StringWithStyle.h"
#include "platform/ui/Label.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Delivers the pending deleteLater() calls of every object at once. A test body never returns to
// an event loop, so without this call a closed alert and its window would still exist when the
// test looks for them.
void runDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The application window (shown and active, 1024 x 768) with a plain root
// whose view holds a focusable field.
class AlertWindowsTest : public ::testing::Test {
protected:
    // The window must be active before the field asks for the focus, because
    // QApplication::focusWidget() reports only a widget of the active window. If activation fails,
    // the ASSERT ends the set-up and the test body is not run.
    void SetUp() override
    {
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        field = new QLabel(root->view());
        field->setFocusPolicy(Qt::StrongFocus);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        window.widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        field->setFocus();
    }
    // The list is the function's own copy, so deleting the windows does not disturb the loop over
    // it. The key window is cleared while the member window still exists, since that member is
    // destroyed only after this method.
    void TearDown() override
    {
        // Alerts a test leaves up go with their windows.
        qDeleteAll(alertWindows());
        ui::Application::setKeyWindow(nullptr);
    }

    // The windows above the application window, bottom to top.
    QList<ui::Window*> alertWindows() const
    {
        // In a const method &window points to a const Window, while the list holds plain pointers;
        // the cast only makes the two comparable.
        QList<ui::Window*> list = ui::Application::windows();
        list.removeAll(const_cast<ui::Window*>(&window));
        return list;
    }
    // Null when the top controller is something other than an alert, such as the root, so tests
    // assert the result before they use it.
    KNAlertController* topAlert() const { return qobject_cast<KNAlertController*>(KNUtils::topViewController()); }

    ui::Window window;
    ui::ViewController* root = new ui::ViewController;
    // Child of the root's view, which owns it. It is the widget expected to have the focus again
    // once the alerts have closed.
    QLabel* field = nullptr;
};

} // namespace

TEST_F(AlertWindowsTest, TwoAlertsInARowStackInTwoWindowsAboveTheApplicationWindow)
{
    // Both calls return while their alert is still up, which is why the second one can stack on
    // the first.
    KNAlertUtils::showWarning(QStringLiteral("Disk full"));
    KNAlertUtils::showError(QStringLiteral("Server gone"));

    const QList<ui::Window*> above = alertWindows();
    ASSERT_EQ(above.size(), 2);
    for (ui::Window* w : above) {
        EXPECT_EQ(w->windowLevel(), window.windowLevel() + 1);
        EXPECT_FALSE(w->isHidden());
        EXPECT_EQ(w->widget()->parentWidget(), window.widget()); // an overlay of the application window
        EXPECT_EQ(w->widget()->geometry(), window.widget()->rect());
        EXPECT_TRUE(qobject_cast<KNCustomViewController*>(w->rootViewController()));
    }
    // Qt keeps sibling widgets in children() in stacking order, the last one on top. A larger
    // index therefore means nearer to the viewer: root view, then first alert, then second.
    const QObjectList stack = window.widget()->children();
    EXPECT_LT(stack.indexOf(root->view()), stack.indexOf(above.at(0)->widget()));
    EXPECT_LT(stack.indexOf(above.at(0)->widget()), stack.indexOf(above.at(1)->widget()));
    EXPECT_TRUE(above.at(1)->isKeyWindow());

    KNAlertController* top = topAlert();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->title(), QStringLiteral("Error"));
    EXPECT_EQ(top->message(), QStringLiteral("Server gone"));
    EXPECT_EQ(top->alertWindow(), above.at(1));
    EXPECT_EQ(top->presentingViewController(), above.at(1)->rootViewController());
    ASSERT_EQ(top->actions().size(), 1);
    EXPECT_EQ(top->actions().first()->title(), QStringLiteral("OK"));
    EXPECT_EQ(top->actions().first()->style(), KNAlertAction::StyleCancel);

    // Closing the top one leaves the other up, with the key.
    QPointer<ui::Window> topWindow = above.at(1);
    // The alert has a single action, so the first button found is its "OK".
    QTest::mouseClick(top->view()->findChild<QAbstractButton*>(), Qt::LeftButton);
    // Closing has two stages: the window is hidden at once, but destroyed only when the deferred
    // deletes run. The QPointer turns null at that second stage.
    EXPECT_TRUE(topWindow->isHidden());
    runDeferredDeletes();
    EXPECT_TRUE(topWindow.isNull());
    ASSERT_EQ(alertWindows().size(), 1);
    EXPECT_TRUE(alertWindows().first()->isKeyWindow());
    KNAlertController* below = topAlert();
    ASSERT_TRUE(below);
    EXPECT_EQ(below->title(), QStringLiteral("Warning"));
    QWidget* belowWidget = alertWindows().first()->widget();
    // isAncestorOf() does not count the widget itself, so the case of the alert's own widget
    // holding the focus is tested separately.
    EXPECT_TRUE(belowWidget->hasFocus() || belowWidget->isAncestorOf(QApplication::focusWidget()));

    // The last one closes: the application window is key and has the focus again.
    below->performAction(0);
    runDeferredDeletes();
    EXPECT_TRUE(alertWindows().isEmpty());
    EXPECT_TRUE(window.isKeyWindow());
    EXPECT_EQ(KNUtils::topViewController(), root);
    // The field got the focus back although two alerts had been opened and closed in turn since it
    // last had it.
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(AlertWindowsTest, OneCallAlertsCarryTheirTitleAndOneOKButton)
{
    // The one-call helpers share a signature, so a table of function pointers runs the same checks
    // on each with its expected title.
    struct Case {
        void (*show)(const QString&);
        const char* title;
    };
    const Case cases[] = {
        {&KNAlertUtils::showWarning, "Warning"},
        {&KNAlertUtils::showError, "Error"},
        {&KNAlertUtils::showInfo, "Info"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        c.show(QStringLiteral("Text"));
        KNAlertController* alert = topAlert();
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), QString::fromLatin1(c.title));
        EXPECT_EQ(alert->message(), QStringLiteral("Text"));
        EXPECT_EQ(alert->preferredStyle(), KNAlertController::StyleAlert);
        ASSERT_EQ(alert->actions().size(), 1);
        // No handler is attached: pressing the button does nothing beyond closing the alert.
        EXPECT_FALSE(alert->actions().first()->handler());
        // The top controller is the root again as soon as this returns, before any deferred delete
        // has run, so the next case starts with no alert on top.
        alert->performAction(0);
        EXPECT_EQ(KNUtils::topViewController(), root);
    }
}

// The errors of the players, renderers and downloads ("Initialization
// failed", "Play command failed", "Download failed"...) have one "OK" of the
// cancel style: Return presses it as Escape does, through the window as the
// system hands keys over, and the keyboard goes back to where it was.
TEST_F(AlertWindowsTest, OneCallAlertsCloseOnReturnOrEscapeAndGiveTheKeyboardBack)
{
    // Three keys with two helpers give six rounds. Each must end with the field focused, which is
    // also the state the next round starts from.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        for (void (*show)(const QString&) : {&KNAlertUtils::showWarning, &KNAlertUtils::showError}) {
            SCOPED_TRACE(key);
            show(QStringLiteral("Initialization failed"));
            ASSERT_TRUE(topAlert());
            QTest::keyClick(window.widget()->windowHandle(), key);
            runDeferredDeletes();
            EXPECT_TRUE(alertWindows().isEmpty());
            EXPECT_EQ(KNUtils::topViewController(), root);
            EXPECT_EQ(QApplication::focusWidget(), field);
        }
    }
}

// The same "OK" from Tab (the renderer's warnings): it opens on it, Tab and
// Shift+Tab keep it there with the ring shown, and Space presses it.
TEST_F(AlertWindowsTest, TabKeepsAOneCallAlertsRingOnItsOnlyButton)
{
    KNAlertUtils::showWarning(QStringLiteral("Play command failed"));
    ASSERT_TRUE(topAlert());
    // Looks up the focus anew at each call and gives null when it is not on a button, so it can be
    // asked again after every key.
    const auto focusedButton = [] { return qobject_cast<QAbstractButton*>(QApplication::focusWidget()); };
    EXPECT_TRUE(focusedButton() && topAlert()->view()->isAncestorOf(focusedButton())) << "the alert opens on OK";
    // Numbers the rounds from 1 to 4, since Tab occurs three times and the key alone would not
    // tell which round failed.
    int i = 0;
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Tab}) {
        SCOPED_TRACE(++i);
        QTest::keyClick(window.widget()->windowHandle(), key);
        ASSERT_TRUE(focusedButton());
        EXPECT_EQ(focusedButton()->text(), QStringLiteral("OK"));
        EXPECT_TRUE(ui::showsFocusRing(focusedButton()));
    }
    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Space);
    runDeferredDeletes();
    EXPECT_TRUE(alertWindows().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), field);
}

// An alert raised while another window had the keyboard (an error at
// start-up, before the application window is active), or under which a
// screen took the focus back, still takes the keys: Return closes it, typed
// text goes to its field.
TEST_F(AlertWindowsTest, AnAlertTakesTheKeysWhereverTheFocusWent)
{
    // A second top-level window that is active when the alert is raised, so the alert opens while
    // the application window does not have the keyboard.
    QWidget elsewhere;
    elsewhere.resize(200, 100);
    elsewhere.show();
    elsewhere.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&elsewhere));
    KNAlertUtils::showError(QStringLiteral("Download failed"));
    ASSERT_TRUE(topAlert());
    window.widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
    // Puts the focus on a widget beneath the alert, so the Return that follows reaches the alert
    // only if it takes keys that were not aimed at it.
    field->setFocus();
    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Return);
    runDeferredDeletes();
    EXPECT_TRUE(alertWindows().isEmpty()) << "Return closed the alert";
    QWidget* focus = QApplication::focusWidget();
    // Any widget of the application window will do here, because the field did not have the focus
    // when this alert was raised.
    EXPECT_TRUE(focus && (focus == window.widget() || window.widget()->isAncestorOf(focus)));

    KNAlertController* rename =
        KNAlertController::alertControllerWithTitle(QStringLiteral("Rename"), QString(), KNAlertController::StyleAlert);
    rename->addTextField({});
    QString typed;
    rename->addAction(KNAlertAction::actionWithTitle(QStringLiteral("Cancel"), KNAlertAction::StyleCancel));
    // The handler reads the text field after the key press, while the alert still exists; the
    // deferred deletes run later. It captures locals by reference, which holds because it is
    // called within this test.
    rename->addAction(KNAlertAction::actionWithTitle(QStringLiteral("OK"), KNAlertAction::StyleDefault,
                                                     [&] { typed = rename->textFields().first()->text(); }));
    // The alert should return the focus to the widget that had it when it was shown. The later
    // move to the window's own widget must not replace that, as the last check confirms.
    field->setFocus();
    ASSERT_TRUE(rename->show());
    window.widget()->setFocus(); // taken back from under the alert
    QTest::keyClick(window.widget()->windowHandle(), 'a');
    QTest::keyClick(window.widget()->windowHandle(), 'b');
    // With two buttons Return picks "OK", the default style one, and not "Cancel", although that
    // was added first. Only the handler of "OK" sets the typed text, so "ab" proves which was
    // pressed.
    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Return);
    EXPECT_EQ(typed, QStringLiteral("ab"));
    runDeferredDeletes();
    EXPECT_TRUE(alertWindows().isEmpty());
    EXPECT_EQ(QApplication::focusWidget(), field);
}

TEST_F(AlertWindowsTest, AlertWithoutButtonsStaysUntilTheCallerDismissesIt)
{
    // With no button to press, the returned pointer is the caller's means of closing the alert.
    // Holding it in a QPointer shows when the alert is deleted.
    QPointer<KNAlertController> alert = KNAlertUtils::showAlertWithoutButtons(QStringLiteral("Connecting"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(topAlert(), alert.data());
    EXPECT_TRUE(alert->actions().isEmpty());
    EXPECT_TRUE(alert->message().isEmpty());
    EXPECT_TRUE(alert->view()->findChildren<QAbstractButton*>().isEmpty());

    // Although animation is asked for, the alert is gone after one flush of the deferred deletes,
    // with no wait in between.
    alert->dismissViewControllerAnimated(true);
    runDeferredDeletes();
    EXPECT_TRUE(alertWindows().isEmpty());
    EXPECT_TRUE(alert.isNull());
    EXPECT_TRUE(window.isKeyWindow());
}

// A handler may present something new or read the top controller, so the alert must already be off
// its window by then. The alert object itself is still alive and can be queried. The flag starts
// false, so a handler that never ran fails the test too.
TEST_F(AlertWindowsTest, HandlerRunsAfterTheAlertClosed)
{
    KNAlertController* alert =
        KNAlertController::alertControllerWithTitle(QStringLiteral("Play"), QString(), KNAlertController::StyleAlert);
    bool closedFirst = false;
    alert->addAction(KNAlertAction::actionWithTitle(QStringLiteral("Resume"), KNAlertAction::StyleDefault, [&] {
        closedFirst = alert->alertWindow() == nullptr && !alert->isBeingPresented();
    }));
    ASSERT_TRUE(alert->show());
    alert->performAction(0);
    EXPECT_TRUE(closedFirst);
}

// Without a key window there is nothing to put an alert on. show() then returns false and the
// alert is deleted later on its own, so a caller must not keep the pointer after a failed show().
// The helper returns null in the same case.
TEST(AlertWithoutWindow, IsDroppedAndReportsFailure)
{
    ui::Application::setKeyWindow(nullptr);
    QPointer<KNAlertController> alert =
        KNAlertController::alertControllerWithTitle(QStringLiteral("T"), QString(), KNAlertController::StyleAlert);
    EXPECT_FALSE(alert->show());
    EXPECT_EQ(KNAlertUtils::showAlertWithoutButtons(QStringLiteral("T")), nullptr);
    runDeferredDeletes();
    EXPECT_TRUE(alert.isNull());
    EXPECT_TRUE(ui::Application::windows().isEmpty());
}

// The walk goes from the tab controller to its selected tab, from the navigation controller to the
// last one pushed, and then along presentations. An alert's window comes before all of that while
// it is up.
TEST_F(AlertWindowsTest, TopControllerWalksTabsNavigationsAndPresentationsBelowTheAlerts)
{
    auto* tab = new ui::TabBarController;
    auto* navTop = new ui::ViewController;
    auto* nav = new ui::NavigationController(new ui::ViewController);
    nav->pushViewController(navTop);
    tab->setViewControllers({new ui::ViewController, nav});
    // Index 1 is the navigation controller; the first tab is a plain controller, so following the
    // wrong tab would not lead to navTop.
    tab->setSelectedIndex(1);
    window.setRootViewController(tab);
    EXPECT_EQ(KNUtils::topViewController(), navTop);

    auto* sheet = new ui::ViewController;
    ASSERT_TRUE(navTop->presentViewController(sheet));
    EXPECT_EQ(KNUtils::topViewController(), sheet);

    KNAlertUtils::showInfo(QStringLiteral("Done"));
    KNAlertController* alert = topAlert();
    ASSERT_TRUE(alert);
    // A controller presented from the alert is above it.
    auto* over = new ui::ViewController;
    ASSERT_TRUE(alert->presentViewController(over));
    EXPECT_EQ(KNUtils::topViewController(), over);
    alert->dismissViewController(); // closes what it presents
    alert->dismissViewController(); // and then itself
    EXPECT_EQ(KNUtils::topViewController(), sheet);
}

TEST_F(AlertWindowsTest, ScreenshotOfAnAlertAndAnActionSheet)
{
    // The idiom is global and this fixture's TearDown does not reset it, so the test sets it back
    // to Pad at its end.
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    auto* label = new QLabel(QStringLiteral("Vantroc"), root->view());
    label->setGeometry(20, 20, 300, 40);
    // A child widget paints its palette's background only with this set. The colour has a
    // lightness of about (225 + 240) / 2 = 232, so a corner below 150 must have been darkened. The
    // label starts at 20, 20 and leaves that corner uncovered.
    root->view()->setAutoFillBackground(true);
    root->view()->setPalette(QPalette(QColor(225, 232, 240)));

    KNAlertController* sheet = KNAlertController::alertControllerWithTitle(
        QStringLiteral("Holiday 2023.mkv"), QString(), KNAlertController::StyleActionSheet);
    sheet->addAction(KNAlertAction::actionWithTitle(QStringLiteral("Play"), KNAlertAction::StyleDefault));
    sheet->addAction(KNAlertAction::actionWithTitle(QStringLiteral("Cancel"), KNAlertAction::StyleCancel));
    sheet->addAction(KNAlertAction::actionWithTitle(QStringLiteral("Delete"), KNAlertAction::StyleDestructive));
    ASSERT_TRUE(sheet->show());
    // Raised while the action sheet is still up, so the picture holds two backdrops, one over the
    // other.
    KNAlertUtils::showWarning(QStringLiteral("This media file cannot be played by your DLNA renderer."));

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    // grab() renders the widget with its children; the alert windows are child widgets of this one
    // and so are in the picture.
    const QImage shot = window.widget()->grab().toImage();
    EXPECT_TRUE(shot.save(folder + QStringLiteral("/alerts.png")));
    // The backdrops of both alerts darken the window's corner.
    EXPECT_LT(shot.pixelColor(2, 2).lightness(), 150);
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
}

// ---------------------------------------------------------------- screen metrics

namespace {

// KDScreen keeps its values between tests, so they are reset on both sides of each one. The window
// is never shown, as only its size matters here.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        KDScreen::reset();
        ui::Application::setKeyWindow(&window);
    }
    void TearDown() override
    {
        ui::Application::setKeyWindow(nullptr);
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDScreen::reset();
    }
    ui::Window window;
};

} // namespace

// The cases sit on the edges: 369 wide is still type 1 and 370 is type 2, 409 is still type 2 and
// 428 is type 3. On a Pad the width does not count: 320 gives 0 just as 1024 does.
TEST_F(ScreenTest, TypeByPortraitWidthOnAPhoneAndZeroOnAPad)
{
    struct Case {
        QSize bounds;
        ui::Device::Idiom idiom;
        int type;
    };
    const Case cases[] = {
        {{320, 568}, ui::Device::Idiom::Phone, 1},
        {{369, 700}, ui::Device::Idiom::Phone, 1},
        {{370, 700}, ui::Device::Idiom::Phone, 2},
        {{390, 844}, ui::Device::Idiom::Phone, 2},
        {{409, 844}, ui::Device::Idiom::Phone, 2},
        {{428, 926}, ui::Device::Idiom::Phone, 3},
        {{320, 568}, ui::Device::Idiom::Pad, 0},
        {{1024, 768}, ui::Device::Idiom::Pad, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds.width());
        // The metrics are kept after the first read, so without a reset each case would get the
        // type of the first one.
        KDScreen::reset();
        ui::Device::setUserInterfaceIdiom(c.idiom);
        window.widget()->resize(c.bounds);
        EXPECT_EQ(KDScreen::type(), c.type);
    }
}

TEST_F(ScreenTest, FirstReadInLandscapeIsPortraitNormalisedAndKept)
{
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    // Wider than high, so the sides are swapped to 375 x 667. The type follows from the swapped
    // width: 375 lies between 370 and 409, which gives 2.
    window.widget()->resize(667, 375);
    EXPECT_EQ(KDScreen::size(), QSizeF(375, 667));
    EXPECT_EQ(KDScreen::type(), 2);

    // Computed once: later changes of the window are not followed...
    window.widget()->resize(320, 480);
    // Had the new size been followed, a width of 320 would have given type 1.
    EXPECT_EQ(KDScreen::size(), QSizeF(375, 667));
    EXPECT_EQ(KDScreen::type(), 2);
    // ...but the values can be set.
    KDScreen::setSize(QSizeF(100, 200));
    // Size and type are set independently: the type stays 3 although a width of 100 would not give
    // it.
    KDScreen::setType(3);
    EXPECT_EQ(KDScreen::size(), QSizeF(100, 200));
    EXPECT_EQ(KDScreen::type(), 3);
}

// ---------------------------------------------------------------- styled text

TEST(StyledText, TwoPlaceholdersAndOneItalicArgument)
{
    // One argument for two placeholders: the second is replaced by nothing, and the spaces on both
    // sides of it stay, hence the double space in the result. The missing argument adds no empty
    // run either, so there are four runs and not five.
    const ui::AttributedString text = makeAttributedString(
        QStringLiteral("Enter %@ on %@ now"), {{QStringLiteral("ABCD"), StringWithStyle::Style::italic}}, 20);
    EXPECT_EQ(text.string(), QStringLiteral("Enter ABCD on  now"));
    ASSERT_EQ(text.runs().size(), 4);
    EXPECT_EQ(text.runs().at(0).text, QStringLiteral("Enter "));
    EXPECT_FALSE(text.runs().at(0).font);
    EXPECT_EQ(text.runs().at(1).text, QStringLiteral("ABCD"));
    // Fatal on failure, because the next lines dereference the optional font.
    ASSERT_TRUE(text.runs().at(1).font);
    EXPECT_TRUE(text.runs().at(1).font->italic());
    EXPECT_EQ(*text.runs().at(1).font, ui::Label::systemFont(20, true)); // the size of the labels' own font
    EXPECT_EQ(text.runs().at(2).text, QStringLiteral(" on "));
    EXPECT_FALSE(text.runs().at(2).font);
    EXPECT_EQ(text.runs().at(3).text, QStringLiteral(" now"));
}

// Arguments fill the placeholders in order: "a" and "b" are used up by the two, and the third
// finds no place. Only the italic "b" gets a font; the hyphen and the normal "a" have none.
TEST(StyledText, NormalArgumentsCarryNoFontAndExtraOnesAreDropped)
{
    const ui::AttributedString text =
        makeAttributedString(QStringLiteral("%@-%@"),
                             {{QStringLiteral("a"), StringWithStyle::Style::normal},
                              {QStringLiteral("b"), StringWithStyle::Style::italic},
                              {QStringLiteral("dropped"), StringWithStyle::Style::normal}},
                             12);
    EXPECT_EQ(text.string(), QStringLiteral("a-b"));
    for (const auto& run : text.runs())
        EXPECT_EQ(bool(run.font), run.text == QStringLiteral("b")) << run.text.toStdString();
    EXPECT_EQ(makeAttributedString(QStringLiteral("plain"), {}, 12).string(), QStringLiteral("plain"));

    // Values compare and hash by content.
    const StringWithStyle x {QStringLiteral("x"), StringWithStyle::Style::italic};
    EXPECT_EQ(x, (StringWithStyle {QStringLiteral("x"), StringWithStyle::Style::italic}));
    EXPECT_NE(x, (StringWithStyle {QStringLiteral("x"), StringWithStyle::Style::normal}));
    // Equal values must hash alike, or lookups in a QHash or QSet keyed by them would miss.
    EXPECT_EQ(qHash(x), qHash(StringWithStyle {QStringLiteral("x"), StringWithStyle::Style::italic}));
}
