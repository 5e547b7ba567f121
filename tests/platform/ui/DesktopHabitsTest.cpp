// The desktop's habits on top of the phone's gestures, driven by QTest key
// and mouse events on a shown window: the keyboard goes back to the screen
// below when a sheet, popover or alert closes; Escape presses a presented
// screen's Done or Cancel button and closes popovers; alerts answer Return
// and Escape; a right-click is a long press; the scroll indicator of a list
// lets clicks through to the controls under it; selected rows show their
// selected background; bar buttons fit their whole titles.
#include "CollectionViewTestSupport.h"

#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/EscapeButton.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/SearchBar.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A screen with two text fields, the second one holding the keyboard, and
// an "Open" button below them.
class FieldsScreen : public ui::ViewController {
public:
    QWidget* loadView() override
    {
        auto* root = new QWidget;
        search = new QLineEdit(root);
        search->setGeometry(10, 10, 200, 30);
        name = new QLineEdit(root);
        name->setGeometry(10, 50, 200, 30);
        return root;
    }
    QLineEdit* search = nullptr;
    QLineEdit* name = nullptr;
};

// A presented screen with a field of its own and, when asked, a Done button
// marked for Escape.
class SheetScreen : public ui::ViewController {
public:
    explicit SheetScreen(bool withDone)
        : m_withDone(withDone)
    {
    }
    QWidget* loadView() override
    {
        auto* root = new QWidget;
        field = new QLineEdit(root);
        field->setGeometry(10, 60, 200, 30);
        if (m_withDone) {
            done = new QPushButton(QStringLiteral("Done"), root);
            done->setGeometry(10, 10, 80, 30);
            ui::setEscapeButton(done);
            QObject::connect(done, &QPushButton::clicked, this, [this] {
                dismissViewControllerAnimated(false);
            });
        }
        return root;
    }
    QLineEdit* field = nullptr;
    QPushButton* done = nullptr;

private:
    bool m_withDone;
};

// Notes the buttons of the presses it gets.
class PressRecorder : public QWidget {
public:
    using QWidget::QWidget;
    QList<Qt::MouseButton> buttons;

protected:
    void mousePressEvent(QMouseEvent* event) override { buttons.append(event->button()); }
};

class DesktopHabitsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        window.widget()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.widget()));
        window.widget()->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));
        root->name->setFocus();
        ASSERT_EQ(focus(), root->name);
    }
    void TearDown() override { ui::Application::setKeyWindow(nullptr); }

    // Where the window's keys go.
    QWidget* focus() const { return window.widget()->focusWidget(); }
    // A key as the window gets it from the system: to whatever holds its
    // keyboard, then up through the parents that leave it.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(window.widget()->windowHandle(), key, modifiers);
    }

    ui::Window window;
    FieldsScreen* root = new FieldsScreen;
};

} // namespace

TEST_F(DesktopHabitsTest, TheKeyboardGoesBackToTheScreenBelowWhenASheetPopoverOrAlertCloses)
{
    using Style = ui::ViewController::ModalPresentationStyle;
    for (const Style style : {Style::FormSheet, Style::Popover, Style::FullScreen}) {
        auto* sheet = new SheetScreen(false);
        sheet->setModalPresentationStyle(style);
        if (style == Style::Popover)
            sheet->popoverPresentationController()->setSourceView(root->search);
        ASSERT_TRUE(root->presentViewController(sheet, false));
        // The user types into the presented screen.
        QTest::mouseClick(sheet->field, Qt::LeftButton);
        ASSERT_EQ(focus(), sheet->field) << int(style);
        root->dismissViewControllerAnimated(false);
        EXPECT_EQ(focus(), root->name) << int(style);
    }

    auto* alert = new ui::AlertController(QStringLiteral("New Folder"), QString());
    alert->addTextField({});
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("OK"), ui::AlertAction::StyleDefault));
    ASSERT_TRUE(root->presentViewController(alert, false));
    ASSERT_EQ(focus(), alert->textFields().first());
    press(Qt::Key_Return);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(focus(), root->name);

    // Keys typed now reach the screen below.
    for (const Qt::Key key : {Qt::Key_A, Qt::Key_B, Qt::Key_C})
        press(key);
    EXPECT_EQ(root->name->text(), QStringLiteral("abc"));
}

TEST_F(DesktopHabitsTest, EscapePressesThePresentedScreensDoneButtonOrClosesAPopover)
{
    auto* sheet = new SheetScreen(true);
    sheet->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    sheet->setModalInPresentation(true);
    ASSERT_TRUE(root->presentViewController(sheet, false));
    // The presented screen holds the keyboard at once.
    ASSERT_NE(focus(), root->name);
    press(Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_EQ(root->presentedViewController(), sheet);
    // The dismissed screen is deleted once events run: count its clicks from outside.
    int doneClicks = 0;
    QObject::connect(sheet->done, &QPushButton::clicked, [&doneClicks] { ++doneClicks; });
    press(Qt::Key_Escape);
    EXPECT_EQ(doneClicks, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(focus(), root->name);

    // A popover without such a button closes as on a click outside it.
    auto* popover = new SheetScreen(false);
    popover->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    popover->popoverPresentationController()->setSourceView(root->search);
    ASSERT_TRUE(root->presentViewController(popover, false));
    press(Qt::Key_Escape);
    EXPECT_EQ(root->presentedViewController(), nullptr);

    // A sheet with neither stays.
    auto* plain = new SheetScreen(false);
    plain->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    ASSERT_TRUE(root->presentViewController(plain, false));
    press(Qt::Key_Escape);
    EXPECT_EQ(root->presentedViewController(), plain);
    root->dismissViewControllerAnimated(false);
}

TEST_F(DesktopHabitsTest, AlertsPressTheirDefaultButtonOnReturnAndCancelOnEscape)
{
    struct Case {
        const char* name;
        ui::AlertController::Style style;
        QList<std::pair<QString, ui::AlertAction::Style>> actions;
        Qt::Key key;
        QString ran; // empty: none ran
        bool closed;
    };
    using A = ui::AlertAction;
    const QList<Case> cases = {
        // A rename prompt: "Cancel" and "OK", both of the default style.
        {"rename-return", ui::AlertController::StyleAlert, {{"Cancel", A::StyleDefault}, {"OK", A::StyleDefault}},
         Qt::Key_Return, "OK", true},
        {"rename-escape", ui::AlertController::StyleAlert, {{"Cancel", A::StyleDefault}, {"OK", A::StyleDefault}},
         Qt::Key_Escape, "", true},
        // A delete question: Return never deletes.
        {"delete-return", ui::AlertController::StyleAlert, {{"Cancel", A::StyleDefault}, {"Delete", A::StyleDestructive}},
         Qt::Key_Enter, "Cancel", true},
        {"cancel-style", ui::AlertController::StyleAlert, {{"Play", A::StyleDefault}, {"Cancel", A::StyleCancel}},
         Qt::Key_Escape, "Cancel", true},
        {"error", ui::AlertController::StyleAlert, {{"OK", A::StyleDefault}}, Qt::Key_Return, "OK", true},
        // Without a default-style button Return presses the cancel button: the
        // lone "OK" of an error, the safe answer beside a destructive one.
        {"error-ok-cancel-style", ui::AlertController::StyleAlert, {{"OK", A::StyleCancel}}, Qt::Key_Return, "OK",
         true},
        {"destructive-and-cancel", ui::AlertController::StyleAlert,
         {{"Delete", A::StyleDestructive}, {"Cancel", A::StyleCancel}}, Qt::Key_Return, "Cancel", true},
        // An action sheet opens on its first command: Return presses it.
        {"sheet-return", ui::AlertController::StyleActionSheet, {{"Play", A::StyleDefault}, {"Cancel", A::StyleCancel}},
         Qt::Key_Return, "Play", true},
        {"sheet-escape", ui::AlertController::StyleActionSheet, {{"Play", A::StyleDefault}, {"Cancel", A::StyleCancel}},
         Qt::Key_Escape, "Cancel", true},
    };
    for (const Case& c : cases) {
        QStringList ran;
        auto* alert = new ui::AlertController(QStringLiteral("Question"), QString(), c.style);
        if (QString::fromLatin1(c.name).startsWith(QLatin1String("rename")))
            alert->addTextField([](QLineEdit* field) { field->setText(QStringLiteral("clip.mp4")); });
        for (const auto& [title, style] : c.actions)
            alert->addAction(std::make_shared<A>(title, style, [&ran, title = title] { ran.append(title); }));
        ASSERT_TRUE(root->presentViewController(alert, false)) << c.name;
        press(c.key);
        EXPECT_EQ(ran.join(','), c.ran) << c.name;
        EXPECT_EQ(root->presentedViewController() == nullptr, c.closed) << c.name;
        if (root->presentedViewController())
            root->dismissViewControllerAnimated(false);
    }
}

// A progress alert whose message changes while the user has moved to one of
// its buttons with Tab: Return still presses that button.
TEST_F(DesktopHabitsTest, ANewMessageLeavesTheKeyboardOnTheButtonChosen)
{
    auto* alert = new ui::AlertController(QStringLiteral("Fixing alias"), QStringLiteral("\nLooking for 'Videos'"));
    QStringList ran;
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Cancel"), ui::AlertAction::StyleDefault,
                                                       [&ran] { ran << QStringLiteral("Cancel"); }));
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Delete"), ui::AlertAction::StyleDestructive,
                                                       [&ran] { ran << QStringLiteral("Delete"); }));
    ASSERT_TRUE(root->presentViewController(alert, false));
    QAbstractButton* cancel = nullptr;
    for (QAbstractButton* b : alert->view()->findChildren<QAbstractButton*>())
        if (b->text() == QStringLiteral("Cancel"))
            cancel = b;
    ASSERT_TRUE(cancel);
    cancel->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(focus(), cancel);

    alert->setMessage(alert->message() + QStringLiteral("     \u2714\uFE0E\nLooking for 'Clip 35'"));
    EXPECT_EQ(focus(), cancel);
    press(Qt::Key_Return);
    EXPECT_EQ(ran, QStringList {QStringLiteral("Cancel")});
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

// While an alert is up, keys are its own even when a screen below has taken
// the focus back: typed text goes to its field, Return answers it, and the
// keyboard then returns to where it was before the alert.
TEST_F(DesktopHabitsTest, AnAlertKeepsTheKeyboardWhileItIsUp)
{
    auto* alert = new ui::AlertController(QStringLiteral("New Folder"), QString());
    alert->addTextField({});
    QString made;
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Cancel"), ui::AlertAction::StyleCancel));
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Create"), ui::AlertAction::StyleDefault,
                                                       [&] { made = alert->textFields().first()->text(); }));
    ASSERT_TRUE(root->presentViewController(alert, false));
    root->search->setFocus();
    press(Qt::Key_X);
    press(Qt::Key_Y);
    EXPECT_TRUE(root->search->text().isEmpty()) << "nothing reaches the screen below the alert";
    press(Qt::Key_Return);
    EXPECT_EQ(made, QStringLiteral("xy"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(focus(), root->name);
    press(Qt::Key_Z);
    EXPECT_EQ(root->name->text(), QStringLiteral("z"));
}

TEST_F(DesktopHabitsTest, ARightClickIsALongPressAtThePointer)
{
    auto* rows = new QWidget(root->view());
    rows->setGeometry(300, 100, 400, 400);
    rows->show();
    auto* row = new QWidget(rows);
    row->setGeometry(0, 100, 400, 44);
    row->show();
    auto* longPress = new ui::LongPressGestureRecognizer(rows);
    auto* tap = new ui::TapGestureRecognizer(rows);
    QList<std::pair<ui::GestureRecognizer::State, QPointF>> pressed;
    int taps = 0;
    longPress->addTarget([&](ui::GestureRecognizer* r) { pressed.append({r->state(), r->locationInView(rows)}); });
    tap->addTarget([&](ui::GestureRecognizer* r) {
        if (r->state() == ui::GestureRecognizer::State::Ended)
            ++taps;
    });

    QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(120, 20));
    ASSERT_EQ(pressed.size(), 2);
    EXPECT_EQ(pressed.at(0).first, ui::GestureRecognizer::State::Began);
    EXPECT_EQ(pressed.at(1).first, ui::GestureRecognizer::State::Ended);
    EXPECT_EQ(pressed.at(1).second, QPointF(120, 120));
    EXPECT_EQ(taps, 0);

    // A second right-click is a second long press; a left click stays a tap.
    QTest::mouseClick(row, Qt::RightButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_EQ(pressed.size(), 4);
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    EXPECT_TRUE(QTest::qWaitFor([&] { return taps == 1; }));
    EXPECT_EQ(pressed.size(), 4);

    // Where no long press is watched, the right-click reaches the widget.
    auto* other = new PressRecorder(root->view());
    other->setGeometry(10, 600, 100, 30);
    other->show();
    QTest::mouseClick(other, Qt::RightButton);
    EXPECT_EQ(other->buttons, QList<Qt::MouseButton>{Qt::RightButton});
}

namespace {

// Cells as wide as the list with a button at their right edge.
class ButtonCell : public cvtest::TestCell {
public:
    ButtonCell()
    {
        button = new QPushButton(QStringLiteral("•••"), contentView());
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
    }
    void resizeEvent(QResizeEvent* event) override
    {
        cvtest::TestCell::resizeEvent(event);
        button->setGeometry(width() - 30, 5, 30, height() - 10);
    }
    QPushButton* button;
    int clicks = 0;
};

} // namespace

TEST_F(DesktopHabitsTest, TheScrollIndicatorLetsClicksThroughToTheRowsRightEdge)
{
    auto* layout = new cvtest::GridLayout;
    layout->columns = 1;
    layout->itemSize = QSizeF(400, 44);
    auto* list = new ui::CollectionView(layout, root->view());
    list->registerCellClass(QStringLiteral("cell"), [] { return new ButtonCell; });
    cvtest::CountsDataSource source;
    source.counts = {60};
    list->setDataSource(&source);
    list->setGeometry(300, 100, 400, 440);
    list->show();
    list->layoutIfNeeded();

    // Scrolled by the wheel, as a user does; the indicator shows.
    QWheelEvent wheel(QPointF(200, 200), list->viewport()->mapToGlobal(QPointF(200, 200)), QPoint(), QPoint(0, -240),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(list->viewport(), &wheel);
    ASSERT_GT(list->contentOffset().y(), 0);
    const QList<QWidget*> overlays = list->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    bool indicatorShown = false;
    for (QWidget* w : overlays)
        indicatorShown = indicatorShown || (w != list->viewport() && w->isVisible() && w->width() < 20);
    EXPECT_TRUE(indicatorShown);

    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(window.widget()->grab().toImage().save(dir + QStringLiteral("/list_scroll_indicator.png")));

    // A click two points from the list's right edge presses the row's button.
    const QPoint edge(list->width() - 2, 22 + 44 * 3);
    QWidget* under = list->childAt(edge);
    ASSERT_TRUE(under);
    auto* button = qobject_cast<QPushButton*>(under);
    ASSERT_TRUE(button) << under->metaObject()->className();
    QTest::mouseClick(window.widget()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      list->mapTo(window.widget(), edge));
    auto* cell = static_cast<ButtonCell*>(button->parentWidget()->parentWidget());
    EXPECT_EQ(cell->clicks, 1);
    delete list;
}

namespace {

// Rows as the file manager draws them: a grey selected background.
class SelectableRows : public ui::TableViewDataSource {
public:
    int numberOfRowsInSection(ui::TableView*, int) override { return 6; }
    ui::TableViewCell* cellForRowAtIndexPath(ui::TableView* table, const ui::IndexPath& ip) override
    {
        ui::TableViewCell* cell = table->dequeueReusableCellWithIdentifier(QStringLiteral("row"));
        if (!cell) {
            cell = new ui::TableViewCell(ui::TableViewCell::Style::Default, QStringLiteral("row"));
            auto* selection = new QWidget;
            selection->setAutoFillBackground(true);
            QPalette palette = selection->palette();
            palette.setColor(QPalette::Window, QColor(217, 217, 217));
            selection->setPalette(palette);
            cell->setSelectedBackgroundView(selection);
        }
        cell->textLabel()->setText(QStringLiteral("clip %1.mp4").arg(ip.item));
        return cell;
    }
};

} // namespace

TEST_F(DesktopHabitsTest, RowsSelectedByClicksShowTheirSelectedBackground)
{
    SelectableRows rows;
    auto* table = new ui::TableView(ui::TableViewLayout::Style::Plain, root->view());
    table->setAllowsMultipleSelection(true);
    table->setBackgroundColor(Qt::white);
    table->setDataSource(&rows);
    table->setGeometry(300, 100, 400, 300);
    table->show();
    table->layoutIfNeeded();
    const int rowHeight = int(table->rowHeight());
    for (int row : {1, 3})
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(200, row * rowHeight + 10));
    ASSERT_EQ(table->indexPathsForSelectedItems().size(), 2);

    const QImage shot = table->grab().toImage();
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/selected_rows.png")));
    const qreal dpr = shot.devicePixelRatio();
    const auto colourOfRow = [&](int row) {
        return shot.pixelColor(QPoint(380, row * rowHeight + 4) * dpr);
    };
    EXPECT_EQ(colourOfRow(1), QColor(217, 217, 217));
    EXPECT_EQ(colourOfRow(3), QColor(217, 217, 217));
    EXPECT_EQ(colourOfRow(2), QColor(Qt::white));
    delete table;
}

TEST_F(DesktopHabitsTest, BarButtonsAreAsWideAsTheirWholeTitles)
{
    auto* nav = new ui::NavigationController;
    auto* screen = new ui::ViewController;
    nav->pushViewController(screen, false);
    auto* done = new ui::Button;
    done->setTitle(QStringLiteral("Done"));
    done->setFont(ui::Label::systemFont(17, false, true));
    screen->setRightBarButton(done);
    auto* cancel = new ui::Button;
    cancel->setTitle(QStringLiteral("Cancel"));
    cancel->setFont(ui::Label::systemFont(17));
    screen->setLeftBarButton(cancel);
    nav->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    nav->setPreferredContentSize(QSizeF(400, 300));
    ASSERT_TRUE(root->presentViewController(nav, false));
    auto* search = new ui::SearchBar(screen->view());
    search->setGeometry(0, 0, 400, search->sizeHint().height());
    search->setShowsCancelButton(true);
    search->show();

    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    EXPECT_TRUE(nav->view()->grab().toImage().save(dir + QStringLiteral("/bar_buttons.png")));
    for (ui::Button* button : {done, cancel, search->cancelButton()}) {
        const QFontMetricsF metrics(button->font(), button);
        EXPECT_GE(button->width(), metrics.horizontalAdvance(button->text())) << qPrintable(button->text());
        EXPECT_EQ(metrics.elidedText(button->text(), Qt::ElideRight, button->width()), button->text());
    }
    root->dismissViewControllerAnimated(false);
}
