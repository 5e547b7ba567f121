// Where the keyboard goes as screens open and close, driven by key and mouse
// events on a shown window: a form opens with its first field taking what is
// typed (presented, or pushed in a navigation stack); a popover opens with
// its first row under the arrows and gives the keyboard back to what opened
// it; Tab reaches buttons, which then show a ring and answer Return and
// Space; alert buttons show which one Return presses, an alert or sheet opens
// on its default button (the new one when its buttons change) and Tab never
// leaves it; a click anywhere hides the rings until a key is pressed again; Space and Return turn the switch of the
// focused row; Escape, BackSpace and Alt+Left go back one screen of a
// navigation stack, whose bar buttons take Tab with the ring; and a segmented
// control takes Tab, and Left and Right change its segment.
#include "CollectionViewTestSupport.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/CustomViewBarButton.h"
#include "platform/ui/ImageSegmentedControl.h"
#include "platform/ui/KeyboardFocus.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Switch.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "support/BackKeys.h"
#include "support/FocusRing.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

namespace {

// A form of three fields, as the add-server form: server, user, password.
class FormScreen : public ui::ViewController {
public:
    // Fields are made from top to bottom, and Qt's default Tab order is the order of creation,
    // which the typing tests rely on. The list is appended to, so it matches the view only while
    // this runs once.
    QWidget* loadView() override
    {
        auto* root = new QWidget;
        for (int i = 0; i < 3; ++i) {
            auto* field = new QLineEdit(root);
            field->setGeometry(10, 10 + 40 * i, 200, 30);
            fields << field;
        }
        fields.last()->setEchoMode(QLineEdit::Password);
        return root;
    }
    QList<QLineEdit*> fields;
};

// A list of five rows that notes the rows opened.
class RowsScreen : public ui::ViewController, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    QWidget* loadView() override
    {
        auto* root = new QWidget;
        table = new ui::TableView(ui::TableViewLayout::Style::Plain, root);
        table->setDataSource(this);
        table->setDelegate(this);
        table->setGeometry(0, 0, 300, 300);
        return root;
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return 5; }
    // A reused cell still holds the text of its former row, so the text is set for new and reused
    // cells alike.
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override
    {
        ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell)
            cell = new ui::TableViewCell(ui::TableViewCell::Style::Default, QStringLiteral("row"));
        cell->textLabel()->setText(QStringLiteral("Row %1").arg(ip.item));
        return cell;
    }
    // Notes the row number only, which is enough because the list has one section.
    void didSelectRowAtIndexPath(ui::TableView*, const ui::IndexPath& ip) override { opened << ip.item; }
    ui::TableView* table = nullptr;
    QList<int> opened;
};

// A list of four rows, each with an on/off switch, as the settings show them.
class SwitchesScreen : public ui::ViewController, public ui::TableViewDataSource {
public:
    QWidget* loadView() override
    {
        table = new ui::TableView(ui::TableViewLayout::Style::Grouped);
        table->setDataSource(this);
        return table;
    }
    int numberOfRowsInSection(ui::TableView*, int) override { return 4; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* tv, const ui::IndexPath& ip) override
    {
        ui::TableViewCell* cell = tv->dequeueReusableCellWithIdentifier(QStringLiteral("switch"));
        if (!cell)
            cell = new ui::TableViewCell(ui::TableViewCell::Style::Default, QStringLiteral("switch"));
        cell->textLabel()->setText(QStringLiteral("Option %1").arg(ip.item));
        // A new switch is made each time a row is filled, even for a reused cell, so the state has
        // to live in the map and not in the control.
        auto* control = new ui::Switch;
        // Set before the signal is connected, so that filling a row can never be noted as a change
        // by the user. A row not yet in the map reads as off.
        control->setOn(on.value(ip.item));
        QObject::connect(control, &ui::Switch::valueChanged, control, [this, ip](bool value) {
            on[ip.item] = value;
            changes << ip.item;
        });
        cell->setAccessoryView(control);
        return cell;
    }
    // Lays the table out first so that the row's cell exists, and returns null if there is none.
    // Callers should fetch the switch again after a change, since filling the row again replaces
    // it.
    ui::Switch* switchAt(int row) const
    {
        table->layoutIfNeeded();
        ui::TableViewCell* cell = table->cellForRowAtIndexPath(ui::IndexPath{0, row});
        return cell ? qobject_cast<ui::Switch*>(cell->accessoryView()) : nullptr;
    }
    ui::TableView* table = nullptr;
    QHash<int, bool> on;
    QList<int> changes;
};

// The main screen: a list of rows and, after it, two buttons.
class MainScreen : public RowsScreen {
public:
    QWidget* loadView() override
    {
        // The list must be created before the buttons: Tab then goes from the list to Downloads
        // and on to Settings.
        QWidget* root = RowsScreen::loadView();
        for (const char* title : {"Downloads", "Settings"}) {
            auto* button = new ui::Button(root);
            button->setTitle(QString::fromLatin1(title));
            // The number of buttons made so far places the next one, giving x 320 and 420; y 700
            // keeps both below the list and inside the 768 pixel high window.
            button->setGeometry(320 + 100 * int(buttons.size()), 700, 90, 30);
            QObject::connect(button, &QAbstractButton::clicked, button, [this, button] { pressed << button; });
            buttons << button;
        }
        return root;
    }
    QList<ui::Button*> buttons;
    QList<QAbstractButton*> pressed;
};

// Gives each test a shown, active window with the keyboard on the main list. Keys go to the window
// and not to a chosen widget, so it is the focus under test that decides who receives them.
class KeyboardFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without animations a test can check the focus right after it opens or closes a screen.
        ui::Animation::setAnimationsEnabled(false);
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
        window.widget()->activateWindow();
        // Focus changes take effect only in an active window, so the test stops here if activation
        // does not come.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        // The common starting point: tests count Tab presses from the list and expect the keyboard
        // to come back to it.
        root->table->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(focus(), root->table);
    }
    void TearDown() override
    {
        // Several tests end with a screen still open and leave it to this to close it.
        if (root->presentedViewController())
            root->dismissViewControllerAnimated(false);
        // Runs the deletions queued by deleteLater now. Qt keeps them until control returns to the
        // event loop, and processEvents called from a test does not run them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ui::Application::setKeyWindow(nullptr);
        ui::Animation::setAnimationsEnabled(true);
    }

    // Asks the window and not the application, so the answer is the widget that holds the focus
    // within this window.
    QWidget* focus() const { return window.widget()->focusWidget(); }
    // Sent to the native window, so the key takes the same way through Qt as a real one, shortcuts
    // and focus included. Events queued by the key are then run, so callers can check the result
    // straight away.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.widget()->windowHandle(), key, modifiers);
        QCoreApplication::processEvents();
    }
    // Only Latin-1 text can be typed, since each character is converted with toLatin1.
    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window.widget()->windowHandle(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    // The widget as drawn.
    static QImage drawn(QWidget* widget) { return widget->grab().toImage(); }

    // A widget-based window, so QTest::qWaitForWindowExposed and the key events work on its native
    // handle.
    ui::Window window;
    MainScreen* root = new MainScreen;
};

} // namespace

TEST_F(KeyboardFocusTest, AFormOpensWithItsFirstFieldTakingWhatIsTyped)
{
    using Style = ui::ViewController::ModalPresentationStyle;
    // One round for each way of showing the form; each starts with the keyboard on the main list,
    // as the check at the end of the round before makes sure.
    for (const Style style : {Style::FormSheet, Style::Popover, Style::FullScreen}) {
        auto* form = new FormScreen;
        form->setModalPresentationStyle(style);
        // A popover needs a view to point at; the other two styles do not use one here.
        if (style == Style::Popover)
            form->popoverPresentationController()->setSourceView(root->buttons.first());
        ASSERT_TRUE(root->presentViewController(form, false));
        EXPECT_EQ(focus(), form->fields.at(0)) << int(style);
        // Each value lands in its own field; the password never in a visible one.
        type(QStringLiteral("server"));
        press(Qt::Key_Tab);
        type(QStringLiteral("user"));
        press(Qt::Key_Tab);
        type(QStringLiteral("secret"));
        // Read only after all typing is done, so a character that went to the wrong field would
        // show in one of these three.
        EXPECT_EQ(form->fields.at(0)->text(), QStringLiteral("server")) << int(style);
        EXPECT_EQ(form->fields.at(1)->text(), QStringLiteral("user")) << int(style);
        EXPECT_EQ(form->fields.at(2)->text(), QStringLiteral("secret")) << int(style);
        root->dismissViewControllerAnimated(false);
        EXPECT_EQ(focus(), root->table) << int(style);
    }
}

TEST_F(KeyboardFocusTest, AFormPushedInAStackTakesTheKeyboardInItsFirstField)
{
    auto* list = new RowsScreen;
    auto* navigation = new ui::NavigationController(list);
    // The stack opens on a list, which comes first, so the form has to take the keyboard over when
    // it is pushed. The popover is left open for the fixture to close.
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    navigation->popoverPresentationController()->setSourceView(root->buttons.last());
    ASSERT_TRUE(root->presentViewController(navigation, false));
    auto* form = new FormScreen;
    navigation->pushViewController(form, false);
    EXPECT_EQ(focus(), form->fields.at(0));
    type(QStringLiteral("nas"));
    EXPECT_EQ(form->fields.at(0)->text(), QStringLiteral("nas"));
}

TEST_F(KeyboardFocusTest, APopoverOpensOnItsFirstRowAndGivesTheKeyboardBackToItsOpener)
{
    // The user reaches the Settings button from the keyboard and opens it.
    ui::Button* settings = root->buttons.last();
    // Walks there with Tab, so that Settings is the widget holding the keyboard when the popover
    // opens. The limit of five keeps a broken Tab order from looping for ever.
    for (int i = 0; i < 5 && focus() != settings; ++i)
        press(Qt::Key_Tab);
    ASSERT_EQ(focus(), settings);
    auto* rows = new RowsScreen;
    auto* navigation = new ui::NavigationController(rows);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    navigation->popoverPresentationController()->setSourceView(settings);
    ASSERT_TRUE(root->presentViewController(navigation, false));
    EXPECT_EQ(focus(), rows->table);
    // The row is optional, so it is checked before it is read.
    ASSERT_TRUE(rows->table->focusedIndexPath().has_value());
    EXPECT_EQ(rows->table->focusedIndexPath()->item, 0);

    // Down and Return work at once: the second row opens.
    press(Qt::Key_Down);
    press(Qt::Key_Return);
    // The row after the first one, so the popover's list got both keys; the next check shows that
    // the main list behind it got neither.
    EXPECT_EQ(rows->opened, QList<int>{1});
    EXPECT_TRUE(root->opened.isEmpty());

    press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // The keyboard returns to Settings, which had it before, and not to the main list where the
    // test started.
    EXPECT_EQ(focus(), settings);
}

TEST_F(KeyboardFocusTest, TabReachesButtonsThatShowARingAndAnswerReturnAndSpace)
{
    ui::Button* downloads = root->buttons.first();
    ui::Button* settings = root->buttons.last();
    // Drawn before the button has the focus, as the picture to compare against.
    const QImage plain = drawn(downloads);
    // From the list, Tab goes to the buttons in order.
    press(Qt::Key_Tab);
    ASSERT_EQ(focus(), downloads);
    EXPECT_NE(drawn(downloads), plain) << "the focused button shows the ring";
    press(Qt::Key_Return);
    press(Qt::Key_Tab);
    ASSERT_EQ(focus(), settings);
    EXPECT_EQ(drawn(downloads), plain);
    press(Qt::Key_Space);
    press(Qt::Key_Enter);
    // Return went to Downloads, then Space and the keypad's Enter to Settings, each pressing once.
    EXPECT_EQ(root->pressed, (QList<QAbstractButton*>{downloads, settings, settings}));

    // A click presses a button without giving it the keyboard or a ring.
    QTest::mouseClick(downloads, Qt::LeftButton);
    // One more than the three key presses, so the click did reach the button while the keyboard
    // stayed where it was.
    EXPECT_EQ(root->pressed.size(), 4);
    EXPECT_NE(focus(), downloads);
    EXPECT_EQ(drawn(downloads), plain);
}

TEST_F(KeyboardFocusTest, AlertAndSheetButtonsShowWhichOneIsFocused)
{
    for (const auto style : {ui::AlertController::StyleAlert, ui::AlertController::StyleActionSheet}) {
        auto* alert = new ui::AlertController(QStringLiteral("Open File"), QString(), style);
        // The action writes to this list through a reference, so the list has to last until the
        // alert has run it.
        QStringList ran;
        alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Open"), ui::AlertAction::StyleDefault,
                                                           [&ran] { ran << QStringLiteral("Open"); }));
        alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Cancel"), ui::AlertAction::StyleCancel));
        if (style == ui::AlertController::StyleActionSheet)
            alert->popoverPresentationController()->setSourceView(root->buttons.first());
        ASSERT_TRUE(root->presentViewController(alert, false));
        QAbstractButton* open = nullptr;
        // The button is looked up by its title, as the alert builds its own widgets from the
        // actions.
        for (QAbstractButton* b : alert->view()->findChildren<QAbstractButton*>())
            if (b->text() == QStringLiteral("Open"))
                open = b;
        ASSERT_TRUE(open);
        // Away from Open (it opens focused), then back to it.
        for (int i = 0; i < 6 && focus() == open; ++i)
            press(Qt::Key_Tab);
        ASSERT_NE(focus(), open) << int(style);
        // Taken while another button has the focus. Open is focused when the alert appears, which
        // is why the loop above first moves away from it.
        const QImage plain = drawn(open);
        for (int i = 0; i < 6 && focus() != open; ++i)
            press(Qt::Key_Tab);
        ASSERT_EQ(focus(), open) << int(style);
        EXPECT_NE(drawn(open), plain) << "Open shows that Return presses it";
        press(Qt::Key_Return);
        // Exactly one entry: the key ran the action once, and the checks after it show that the
        // alert closed itself.
        EXPECT_EQ(ran, QStringList{QStringLiteral("Open")});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(KeyboardFocusTest, AClickOnAButtonHidesTheListsRingUntilAKey)
{
    press(Qt::Key_Down); // the keyboard is in use: the list shows its ring
    ASSERT_TRUE(root->table->focusRing()->isVisible());
    // A click on a button that gives the keyboard back to the list.
    QObject::connect(root->buttons.first(), &QAbstractButton::clicked, root->table, [this] {
        // Setting the focus on a widget that already has it does nothing in Qt. Clearing it first
        // makes the list receive a real focus event, with a reason other than Tab, and even then
        // the ring must stay hidden.
        root->table->clearFocus();
        root->table->setFocus(Qt::OtherFocusReason);
    });
    QTest::mouseClick(root->buttons.first(), Qt::LeftButton);
    ASSERT_EQ(focus(), root->table);
    EXPECT_FALSE(root->table->focusRing()->isVisible());
    // The same key that showed the ring at the start shows it again, so the click hid it only for
    // the time being.
    press(Qt::Key_Down);
    EXPECT_TRUE(root->table->focusRing()->isVisible());
}

TEST_F(KeyboardFocusTest, SpaceAndReturnTurnTheSwitchOfTheFocusedRow)
{
    auto* screen = new SwitchesScreen;
    auto* navigation = new ui::NavigationController(screen);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    navigation->popoverPresentationController()->setSourceView(root->buttons.last());
    ASSERT_TRUE(root->presentViewController(navigation, false));
    ASSERT_EQ(focus(), screen->table);
    // The first arrow may only show the ring on the first row.
    for (int i = 0; i < 4 && screen->table->focusedIndexPath() != ui::IndexPath{0, 2}; ++i)
        press(Qt::Key_Down);
    // Row 2 is neither first nor last, so a key that acted on the wrong row would be noticed.
    // While no row is focused the optional is empty and unequal to any path, so the loop above
    // goes on.
    ASSERT_EQ(screen->table->focusedIndexPath(), (ui::IndexPath{0, 2}));
    struct Case {
        const char* name;
        Qt::Key key;
        bool on;
    };
    // Each row starts from what the one before left: off at first, then on, off and on again.
    const Case cases[] = {{"Space", Qt::Key_Space, true}, {"Return", Qt::Key_Return, false}, {"Enter", Qt::Key_Enter, true}};
    int presses = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        press(c.key);
        ++presses;
        // Fetched again after each key, because the table makes a new switch whenever it fills the
        // row.
        ASSERT_TRUE(screen->switchAt(2));
        EXPECT_EQ(screen->switchAt(2)->isOn(), c.on);
        // The parentheses matter: this is a list of as many entries as presses, each of them 2.
        // After the second key it is {2, 2}, so a key that turned the switch twice, or another
        // row's, fails here.
        EXPECT_EQ(screen->changes, QList<int>(presses, 2)) << "the focused row's switch, once a press";
        EXPECT_EQ(focus(), screen->table);
        EXPECT_TRUE(screen->table->focusRing()->isVisible());
    }
    // A click turns a switch and leaves the keyboard on the list.
    ui::Switch* first = screen->switchAt(0);
    ASSERT_TRUE(first);
    // Row 0 is not the focused row, so this also shows that the mouse turns the switch it hits.
    QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
    EXPECT_TRUE(first->isOn());
    EXPECT_EQ(focus(), screen->table);
}

TEST_F(KeyboardFocusTest, BackKeysGoBackOneScreenOfAStackAndEscapeAtItsRootCloses)
{
    ui::Button* settings = root->buttons.last();
    // Focused directly, as this test is about going back; it makes Settings the opener that must
    // get the keyboard in the end.
    settings->setFocus(Qt::TabFocusReason);
    auto* first = new RowsScreen;
    auto* navigation = new ui::NavigationController(first);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    navigation->popoverPresentationController()->setSourceView(settings);
    ASSERT_TRUE(root->presentViewController(navigation, false));
    // The same stack is used for all the keys, so each round must end with only the root screen
    // left.
    for (const testsupport::NamedKey& c : testsupport::backKeys()) {
        SCOPED_TRACE(c.name);
        // Two screens deep.
        navigation->pushViewController(new RowsScreen, false);
        navigation->pushViewController(new RowsScreen, false);
        ASSERT_EQ(navigation->viewControllers().size(), 3);
        press(c.key, c.modifiers);
        // From three screens to two and then to one: each key press takes off a single screen.
        EXPECT_EQ(navigation->viewControllers().size(), 2);
        press(c.key, c.modifiers);
        ASSERT_EQ(navigation->viewControllers().size(), 1);
        EXPECT_EQ(root->presentedViewController(), navigation) << "one level back, not the whole stack";
        // The list at the root had the keyboard before the screens were pushed and has it again.
        EXPECT_EQ(focus(), first->table);
        // Clears away the screens just removed before the next round pushes new ones.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // At the root only Escape closes, and the keyboard goes back to the opener.
    press(Qt::Key_Backspace);
    press(Qt::Key_Left, Qt::AltModifier);
    // With nothing left to go back to, the two other keys must not close the popover.
    EXPECT_EQ(root->presentedViewController(), navigation);
    press(Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(focus(), settings);
}

TEST_F(KeyboardFocusTest, BarButtonsTakeTabShowTheRingAndAnswerReturn)
{
    auto* first = new RowsScreen;
    QList<QString> pressed;
    auto* navigation = new ui::NavigationController(first);
    navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    navigation->popoverPresentationController()->setSourceView(root->buttons.last());
    ASSERT_TRUE(root->presentViewController(navigation, false));
    auto* second = new RowsScreen;
    ui::Button* save = ui::Button::barButton(QStringLiteral("Save"), true);
    QObject::connect(save, &QAbstractButton::clicked, save, [&pressed] { pressed << QStringLiteral("Save"); });
    // Set before the push, so the button is in the bar when the screen appears.
    second->setRightBarButton(save);
    navigation->pushViewController(second, false);
    // The bar buttons do not take the opening focus; the list does, and the Tab count below starts
    // from it.
    ASSERT_EQ(focus(), second->table);

    // Tab goes round the list and both bar buttons, each showing the ring.
    QAbstractButton* back = nullptr;
    // Found by what it shows, as the stack makes this button itself. Buttons that are not visible
    // are passed over.
    for (QAbstractButton* b : navigation->view()->findChildren<QAbstractButton*>())
        if (b->isVisible() && b->text().contains(QStringLiteral("Back")))
            back = b;
    ASSERT_TRUE(back);
    // Both pictures are taken while the list has the keyboard, so they show the buttons without a
    // ring.
    const QImage plainBack = drawn(back);
    const QImage plainSave = drawn(save);
    QList<QWidget*> visited;
    // The list and the two buttons make three stops, so three presses from the list visit both
    // buttons and end on the list. Which button comes first is left open.
    for (int i = 0; i < 3; ++i) {
        press(Qt::Key_Tab);
        visited << focus();
        if (focus() == back) {
            EXPECT_TRUE(testsupport::drawsFocusRing(back, plainBack));
        }
        if (focus() == save) {
            EXPECT_TRUE(testsupport::drawsFocusRing(save, plainSave));
        }
    }
    EXPECT_TRUE(visited.contains(back));
    EXPECT_TRUE(visited.contains(save));
    EXPECT_EQ(visited.last(), second->table) << "Tab comes round";

    // Return presses the focused bar button: Save, then Back.
    for (int i = 0; i < 3 && focus() != save; ++i)
        press(Qt::Key_Tab);
    // Save leaves the screen open, so the same stack can then be used to try Back.
    press(Qt::Key_Return);
    EXPECT_EQ(pressed, QList<QString>{QStringLiteral("Save")});
    for (int i = 0; i < 3 && focus() != back; ++i)
        press(Qt::Key_Tab);
    press(Qt::Key_Return);
    // Return on Back goes one screen down, and the keyboard goes to the list of the screen that
    // appears.
    EXPECT_EQ(navigation->topViewController(), first);
    EXPECT_EQ(focus(), first->table);
}

TEST_F(KeyboardFocusTest, ASegmentedControlTakesTabAndLeftAndRightChangeTheSegment)
{
    QImage icon(16, 16, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::black);
    struct Case {
        const char* name;
        // A function and not a finished control, so that each control is made in the round that
        // puts it in a bar.
        std::function<ui::SegmentedControl*()> make;
    };
    const Case cases[] = {
        {"titles",
         [] {
             return new ui::SegmentedControl({QStringLiteral("Music"), QStringLiteral("Video"), QStringLiteral("Pictures")});
         }},
        {"images", [icon] { return new ui::ImageSegmentedControl({icon, icon, icon}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* screen = new RowsScreen;
        ui::SegmentedControl* control = c.make();
        // Selected before the signal is connected, so the list of changes holds only what the keys
        // do.
        control->setSelectedSegmentIndex(0);
        QList<int> changes;
        QObject::connect(control, &ui::SegmentedControl::valueChanged, control, [&changes](int i) { changes << i; });
        screen->setLeftBarButton(new ui::CustomViewBarButton(control));
        auto* navigation = new ui::NavigationController(screen);
        navigation->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
        navigation->popoverPresentationController()->setSourceView(root->buttons.last());
        ASSERT_TRUE(root->presentViewController(navigation, false));
        // Drawn before Tab reaches the control, to compare with its focused look.
        const QImage plain = drawn(control);
        for (int i = 0; i < 4 && focus() != control; ++i)
            press(Qt::Key_Tab);
        ASSERT_EQ(focus(), control);
        EXPECT_TRUE(testsupport::drawsFocusRing(control, plain));
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        press(Qt::Key_Right);
        press(Qt::Key_Left);
        // Starting at 0, Right goes to 1 and 2; the third Right finds no further segment, so it
        // changes nothing and does not wrap round. Left then goes back to 1.
        EXPECT_EQ(changes, (QList<int>{1, 2, 1}));
        EXPECT_EQ(control->selectedSegmentIndex(), 1);
        // The arrows change the segment and do not move the keyboard to another widget.
        EXPECT_EQ(focus(), control);
        root->dismissViewControllerAnimated(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(KeyboardFocusTest, AlertsAndSheetsOpenOnTheirDefaultButtonAndKeepTabWithin)
{
    using Action = ui::AlertAction;
    struct Case {
        const char* name;
        ui::AlertController::Style style;
        QList<std::pair<QString, Action::Style>> actions;
        // The title of the button that should have the keyboard as soon as the alert is shown.
        QString focused;
    };
    // Together the rows show the choice: the first default action when there is one, otherwise
    // Cancel, even where a destructive action is listed first. Return or Space pressed at once
    // therefore deletes nothing.
    const Case cases[] = {
        {"a lone OK", ui::AlertController::StyleAlert, {{QStringLiteral("OK"), Action::StyleCancel}},
         QStringLiteral("OK")},
        {"an alert that deletes", ui::AlertController::StyleAlert,
         {{QStringLiteral("Cancel"), Action::StyleCancel}, {QStringLiteral("Delete"), Action::StyleDestructive}},
         QStringLiteral("Cancel")},
        {"a row's commands", ui::AlertController::StyleActionSheet,
         {{QStringLiteral("Play"), Action::StyleDefault}, {QStringLiteral("Download"), Action::StyleDefault},
          {QStringLiteral("Cancel"), Action::StyleCancel}},
         QStringLiteral("Play")},
        {"a sheet that deletes", ui::AlertController::StyleActionSheet,
         {{QStringLiteral("Delete"), Action::StyleDestructive}, {QStringLiteral("Cancel"), Action::StyleCancel}},
         QStringLiteral("Cancel")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened from the keyboard, as the Menu key opens a row's commands.
        press(Qt::Key_Down);
        auto* alert = new ui::AlertController(QStringLiteral("Title"), QString(), c.style);
        QStringList ran;
        // The title is copied into the lambda under its own name because C++17 does not let a
        // lambda capture a structured binding directly.
        for (const auto& [title, style] : c.actions)
            alert->addAction(std::make_shared<Action>(title, style, [&ran, title = title] { ran << title; }));
        if (c.style == ui::AlertController::StyleActionSheet)
            alert->popoverPresentationController()->setSourceView(root->table);
        ASSERT_TRUE(root->presentViewController(alert, false));
        // Null if the focus is on anything but a button, for instance still on the list behind.
        auto* button = qobject_cast<QAbstractButton*>(focus());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), c.focused);
        EXPECT_TRUE(ui::showsFocusRing(button));

        // Tab goes round the buttons and stays in the alert, ring shown.
        QStringList visited;
        // Twice round: three actions make six presses. Any whole number of rounds ends where it
        // began, so the last stop must be the default button again, and a lone button simply keeps
        // the keyboard.
        for (int i = 0; i < int(c.actions.size()) * 2; ++i) {
            press(Qt::Key_Tab);
            auto* now = qobject_cast<QAbstractButton*>(focus());
            // Being a button is not enough: the main screen has buttons too, so the focused one
            // must also lie inside the alert's view.
            ASSERT_TRUE(now && alert->view()->isAncestorOf(now)) << "Tab " << i + 1 << " left the alert";
            EXPECT_TRUE(ui::showsFocusRing(now));
            visited << now->text();
        }
        // A set drops the repeats of the second round, so its size is the number of different
        // buttons reached.
        EXPECT_EQ(QSet<QString>(visited.begin(), visited.end()).size(), c.actions.size()) << "every button";
        EXPECT_EQ(visited.last(), c.focused) << "and back round";
        // Space presses the focused one.
        press(Qt::Key_Space);
        EXPECT_EQ(ran, QStringList{c.focused});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}

// A progress alert whose buttons come when the work ends ("Fixing alias…"
// then "Done"), and one whose buttons change: the keyboard goes to the new
// default button, ring shown, and Space presses it.
TEST_F(KeyboardFocusTest, AnAlertWhoseButtonsChangeWhileShownGivesTheKeyboardToItsNewDefault)
{
    using Action = ui::AlertAction;
    struct Case {
        const char* name;
        // The actions added before the alert is shown; the late ones are added while it is on
        // screen. The expected button is chosen from both groups together.
        QList<std::pair<QString, Action::Style>> early;
        QList<std::pair<QString, Action::Style>> late;
        QString focused;
    };
    // In the first row there is no button to focus until Done arrives. In the second the new one
    // is destructive, so Stop stays the default and has to keep the keyboard, or regain it if the
    // buttons are rebuilt.
    const Case cases[] = {
        {"none before", {}, {{QStringLiteral("Done"), Action::StyleDefault}}, QStringLiteral("Done")},
        {"cancel, then one that deletes", {{QStringLiteral("Stop"), Action::StyleCancel}},
         {{QStringLiteral("Delete"), Action::StyleDestructive}}, QStringLiteral("Stop")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A key before each alert puts the keyboard in use, so the ring is expected to show on the
        // button focused later.
        press(Qt::Key_Down);
        auto* alert = new ui::AlertController(QStringLiteral("Fixing alias"), QString(), ui::AlertController::StyleAlert);
        QStringList ran;
        // Used for both groups so that early and late actions differ only in when they are added.
        const auto add = [&](const QList<std::pair<QString, Action::Style>>& actions) {
            for (const auto& [title, style] : actions)
                alert->addAction(std::make_shared<Action>(title, style, [&ran, title = title] { ran << title; }));
        };
        add(c.early);
        ASSERT_TRUE(root->presentViewController(alert, false));
        add(c.late);
        // Read right after the late actions are added, with no events run in between, so the
        // keyboard must move as part of adding them.
        auto* button = qobject_cast<QAbstractButton*>(focus());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->text(), c.focused);
        EXPECT_TRUE(ui::showsFocusRing(button));
        press(Qt::Key_Space);
        // Shows that the focused button is connected to its action and not only drawn as the
        // default.
        EXPECT_EQ(ran, QStringList{c.focused});
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(root->presentedViewController(), nullptr);
    }
}
