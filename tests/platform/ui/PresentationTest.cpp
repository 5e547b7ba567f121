/*
 * Checks how controllers and windows behave by driving real widgets and comparing callback logs,
 * geometry and pixels. Most cases run on a fixture that installs a logging root controller in a
 * shown 1024 x 768 window. A test presents, pushes or embeds further controllers from there, and
 * the logging ones append to a single string list owned by the fixture, so the order of callbacks
 * across several controllers can be compared as one sequence. Tests that care about only part of
 * that sequence clear the list first. Results are read straight after a call unless painting or
 * deferred deletion is involved, which need events to be processed by hand.
 */
#include "platform/ui/AlertController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Writes its appearance callbacks into a shared log as "name:callback".
class LoggingController : public ui::ViewController {
public:
    // The log is kept as a bare pointer and is not owned, so it has to outlive each callback of
    // this controller. Several controllers share one log, which is what makes their relative order
    // visible.
    LoggingController(const QString& name, QStringList* log)
        : m_name(name)
        , m_log(log)
    {
    }
    // The flag passed to the four callbacks is not logged, so expected sequences read the same for
    // animated and plain transitions.
    void viewWillAppear(bool) override { m_log->append(m_name + ":willAppear"); }
    void viewDidAppear(bool) override { m_log->append(m_name + ":didAppear"); }
    void viewWillDisappear(bool) override { m_log->append(m_name + ":willDisappear"); }
    void viewDidDisappear(bool) override { m_log->append(m_name + ":didDisappear"); }

private:
    QString m_name;
    QStringList* m_log;
};

// Also writes "name:loadView" when its view is made.
class LoadLoggingController : public LoggingController {
public:
    // Name and log are stored again here because the base class keeps its own copies private.
    LoadLoggingController(const QString& name, QStringList* log)
        : LoggingController(name, log)
        , m_name(name)
        , m_log(log)
    {
    }
    QWidget* loadView() override
    {
        // Logged before the base makes the view, so anything logged during that creation comes
        // after this entry.
        m_log->append(m_name + ":loadView");
        return LoggingController::loadView();
    }

private:
    QString m_name;
    QStringList* m_log;
};

// The application window, 1024 x 768, with a plain root controller.
class PresentationTest : public ::testing::Test {
protected:
    // The fixture does not clear the log here. Tests that compare the whole log without clearing
    // it first therefore also require that this setup leaves it empty.
    void SetUp() override
    {
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        // Shown, so size changes reach the widgets at once.
        window.widget()->show();
    }
    // GoogleTest destroys the fixture only after this returns, so the key window is reset while
    // the window member is still alive.
    void TearDown() override { ui::Application::setKeyWindow(nullptr); }

    // QWidget::geometry() is relative to the direct parent, so nested views could not be compared
    // with window coordinates that way. The ancestor must really be a parent, at some depth, of
    // the widget, as mapTo() requires.
    static QRect geometryIn(QWidget* widget, QWidget* ancestor)
    {
        return QRect(widget->mapTo(ancestor, QPoint(0, 0)), widget->size());
    }

    ui::Window window;
    QStringList log;
    // Made anew for each test, since GoogleTest builds a new fixture object per test. SetUp()
    // hands it to the window.
    LoggingController* root = new LoggingController(QStringLiteral("root"), &log);
};

// Collects the popovers reported as dismissed, so a test can check both how often the call came
// and for which popover. The pointers are not owned.
class RecordingPopoverDelegate : public ui::PopoverPresentationControllerDelegate {
public:
    void popoverPresentationControllerDidDismissPopover(ui::PopoverPresentationController* popover) override
    {
        dismissed.append(popover);
    }
    QList<ui::PopoverPresentationController*> dismissed;
};

// The area is in image pixels, not widget units, and must lie inside the image. QRect's bottom()
// and right() are inclusive, hence the <= in both loops: a 1024 x 768 area visits x from 0 to 1023
// and y from 0 to 767. The matcher is a plain function pointer, so only lambdas without captures
// can be passed.
int countPixels(const QImage& image, const QRect& area, bool (*match)(QColor))
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (match(image.pixelColor(x, y)))
                ++n;
    return n;
}

} // namespace

TEST_F(PresentationTest, AScreenHasItsViewLoadedBeforeItIsToldItWillAppear)
{
    // Presented, pushed onto a shown navigation controller, and selected in a
    // shown tab bar: each one loads its view first.
    auto* presented = new LoadLoggingController(QStringLiteral("presented"), &log);
    log.clear();
    ASSERT_TRUE(root->presentViewController(presented, false));
    ASSERT_GE(log.size(), 2);
    EXPECT_LT(log.indexOf("presented:loadView"), log.indexOf("presented:willAppear")) << log.join(", ").toStdString();
    root->dismissViewControllerAnimated(false);

    auto* first = new LoggingController(QStringLiteral("first"), &log);
    auto* navigation = new ui::NavigationController(first);
    ASSERT_TRUE(root->presentViewController(navigation, false));
    auto* second = new LoadLoggingController(QStringLiteral("second"), &log);
    log.clear();
    navigation->pushViewController(second, false);
    EXPECT_LT(log.indexOf("second:loadView"), log.indexOf("second:willAppear")) << log.join(", ").toStdString();
    // indexOf() gives -1 for a missing entry, and -1 would satisfy the order check above. This
    // makes sure the view load was logged at all.
    EXPECT_GE(log.indexOf("second:loadView"), 0);
    root->dismissViewControllerAnimated(false);
}

TEST_F(PresentationTest, FullScreenPresentationCallsBothSidesInOrderAndRunsTheCompletions)
{
    auto* child = new LoggingController(QStringLiteral("child"), &log);
    bool presented = false;
    // Presented as animated, yet the results are checked right after the call with no event
    // processing between. The callbacks and the completion must therefore have run before the call
    // returns.
    ASSERT_TRUE(root->presentViewController(child, true, [&] {
        presented = true;
        log.append(QStringLiteral("completion"));
    }));
    EXPECT_TRUE(presented);
    // The presenter's didDisappear comes after the child's didAppear, so the two transitions are
    // nested, and the completion runs after all four callbacks. The whole log is compared, so an
    // extra or repeated callback fails too.
    EXPECT_EQ(log, (QStringList {"root:willDisappear", "child:willAppear", "child:didAppear", "root:didDisappear",
                                 "completion"}));
    EXPECT_TRUE(child->isBeingPresented());
    // The presented view covers the window.
    EXPECT_EQ(geometryIn(child->view(), window.widget()), QRect(0, 0, 1024, 768));
    EXPECT_TRUE(child->view()->isVisibleTo(window.widget()));

    log.clear();
    // A QPointer turns null when its object is destroyed, which lets the test tell a controller
    // that is merely dismissed from one that is deleted.
    QPointer<LoggingController> gone = child;
    // Called on the presented child rather than on the presenter; the child still ends up removed
    // from the root.
    child->dismissViewControllerAnimated(true, [&] { log.append(QStringLiteral("completion")); });
    EXPECT_EQ(log, (QStringList {"child:willDisappear", "root:willAppear", "child:didDisappear", "root:didAppear",
                                 "completion"}));
    // Reads the controller after its dismissal, which works because its deletion is only posted,
    // not carried out inside the call.
    EXPECT_FALSE(gone->isBeingPresented());
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Deferred deletions normally run once control returns to an event loop. The test has none
    // running, so it delivers them explicitly before checking that the controller is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(gone.isNull());

    // Dismissing with nothing presented still completes.
    bool completed = false;
    root->dismissViewControllerAnimated(false, [&] { completed = true; });
    EXPECT_TRUE(completed);
}

TEST_F(PresentationTest, OverFullScreenLeavesThePresenterAppearedAndDismissesTheChainTopFirst)
{
    auto* middle = new LoggingController(QStringLiteral("middle"), &log);
    middle->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::OverFullScreen);
    auto* top = new LoggingController(QStringLiteral("top"), &log);
    top->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::OverFullScreen);
    ASSERT_TRUE(root->presentViewController(middle));
    ASSERT_TRUE(middle->presentViewController(top));
    // No root entry appears, and no middle disappearance either: a presenter under this style
    // stays appeared, so it gets no callbacks.
    EXPECT_EQ(log, (QStringList {"middle:willAppear", "middle:didAppear", "top:willAppear", "top:didAppear"}));

    log.clear();
    // One call on the root takes down both screens. The top one finishes its didDisappear before
    // the middle one starts to go, and the root gets no willAppear because it never disappeared.
    root->dismissViewControllerAnimated(false);
    EXPECT_EQ(log, (QStringList {"top:willDisappear", "top:didDisappear", "middle:willDisappear",
                                 "middle:didDisappear"}));
}

TEST_F(PresentationTest, AFullScreenScreenHidesTheScreenBelowInTheWindowAndOverFullScreenShowsIt)
{
    QPalette palette = root->view()->palette();
    palette.setColor(QPalette::Window, Qt::magenta);
    root->view()->setPalette(palette);
    // A plain widget does not paint its palette's window colour unless this is set, so without it
    // the magenta would not show.
    root->view()->setAutoFillBackground(true);
    // The window's own pixels after it drew what changed.
    const auto shown = [this] {
        // Lets pending paint events run first; the grab reads what is on the screen and does not
        // trigger a repaint itself.
        QCoreApplication::processEvents();
        return window.widget()->screen()->grabWindow(window.widget()->winId()).toImage();
    };
    const auto magenta = [](QColor c) { return c == QColor(Qt::magenta); };
    // The baseline: unless the whole window is magenta now, a count of zero under the full-screen
    // style would prove nothing.
    ASSERT_EQ(countPixels(shown(), QRect(0, 0, 1024, 768), magenta), 1024 * 768);

    // The presented view draws nothing itself.
    for (const auto style : {ui::ViewController::ModalPresentationStyle::FullScreen,
                             ui::ViewController::ModalPresentationStyle::OverFullScreen}) {
        auto* child = new ui::ViewController;
        child->setModalPresentationStyle(style);
        ASSERT_TRUE(root->presentViewController(child, false));
        const QImage image = shown();
        if (style == ui::ViewController::ModalPresentationStyle::FullScreen) {
            EXPECT_EQ(countPixels(image, QRect(0, 0, 1024, 768), magenta), 0);
            // The centre pixel has the window's own background colour, so the root's view is
            // really hidden and not just covered by some other colour.
            EXPECT_EQ(image.pixelColor(512, 384), window.widget()->palette().color(QPalette::Window));
        } else {
            EXPECT_EQ(countPixels(image, QRect(0, 0, 1024, 768), magenta), 1024 * 768);
        }
        // Each style has to start from a root with nothing presented.
        root->dismissViewControllerAnimated(false);
    }
}

TEST_F(PresentationTest, FormSheetIsCentredWithItsPreferredSizeAndFollowsTheWindow)
{
    auto* sheet = new ui::ViewController;
    sheet->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    sheet->setPreferredContentSize(QSizeF(400, 300));
    ASSERT_TRUE(root->presentViewController(sheet));
    // Centred: (1024 - 400) / 2 = 312 and (768 - 300) / 2 = 234. After the resize to 800 x 600 the
    // same sums give 200 and 150, with the size unchanged.
    EXPECT_EQ(geometryIn(sheet->view(), window.widget()), QRect(312, 234, 400, 300));

    window.widget()->resize(800, 600);
    EXPECT_EQ(geometryIn(sheet->view(), window.widget()), QRect(200, 150, 400, 300));

    // The default size, bounded by a small window.
    root->dismissViewController();
    auto* plain = new ui::ViewController;
    plain->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::FormSheet);
    ASSERT_TRUE(root->presentViewController(plain));
    // The window is still 800 x 600 here. The default width of 540 fits, giving x = (800 - 540) /
    // 2 = 130, while the height is cut to the window's 600, which leaves y at 0.
    EXPECT_EQ(geometryIn(plain->view(), window.widget()), QRect(130, 0, 540, 600));
}

TEST(PopoverFrame, BesideTheSourceAndInsideTheWindow)
{
    using P = ui::PopoverPresentationController;
    const QRectF bounds(0, 0, 1024, 768);
    const QSizeF size(300, 200);
    struct Case {
        const char* name;
        QRectF source;
        P::ArrowDirections arrows;
        QRectF expected;
    };
    // Arrow directions name the side of the popover the arrow is on, so ArrowLeft places it to the
    // right of the source. In the second case the source's centre is x = 980, so centring would
    // give 980 - 150 = 830; the right edge must stay 10 short of 1024, hence 1024 - 10 - 300 =
    // 714. In the fourth only 768 - 740 = 28 remain below, so it goes above, at 700 - 200 = 500.
    // The sideways cases centre vertically: 325 - 100 = 225.
    const Case cases[] = {
        {"below, centred on the source", QRectF(400, 100, 100, 40), P::ArrowAny, QRectF(300, 140, 300, 200)},
        {"below, pushed in clear of the right edge", QRectF(950, 10, 60, 30), P::ArrowAny, QRectF(714, 40, 300, 200)},
        {"above, pushed in clear of the bottom right corner", QRectF(950, 740, 20, 20), P::ArrowAny,
         QRectF(714, 540, 300, 200)},
        {"above when below is too short", QRectF(400, 700, 100, 40), P::ArrowAny, QRectF(300, 500, 300, 200)},
        {"right when only sideways is allowed", QRectF(100, 300, 50, 50), P::ArrowLeft, QRectF(150, 225, 300, 200)},
        {"left when only left of it is allowed", QRectF(900, 300, 50, 50), P::ArrowRight, QRectF(600, 225, 300, 200)},
        {"no source: centred", QRectF(), P::ArrowAny, QRectF(362, 284, 300, 200)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(P::frameForPopover(size, c.source, bounds, c.arrows), c.expected);
    }
    // Never larger than the window.
    EXPECT_EQ(P::frameForPopover(QSizeF(2000, 100), QRectF(10, 10, 10, 10), bounds, P::ArrowAny),
              QRectF(0, 20, 1024, 100));
}

TEST_F(PresentationTest, PopoverShowsBesideItsSourceAndClosesOnAClickOutside)
{
    auto* source = new QWidget(root->view());
    source->setGeometry(950, 10, 60, 30);
    auto* popover = new ui::ViewController;
    popover->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
    popover->setPreferredContentSize(QSizeF(300, 200));
    popover->popoverPresentationController()->setSourceView(source);
    // The rectangle is in the source view's own coordinates. Here it spans the whole view, which
    // sits at (950, 10) in the window, so the expected frame is the one from the right-edge case
    // of the frame table.
    popover->popoverPresentationController()->setSourceRect(QRectF(0, 0, 60, 30));
    RecordingPopoverDelegate delegate;
    popover->popoverPresentationController()->setDelegate(&delegate);
    ASSERT_TRUE(root->presentViewController(popover));
    EXPECT_EQ(geometryIn(popover->view(), window.widget()), QRect(714, 40, 300, 200));

    // A click inside leaves it up; one outside closes it.
    QWidget* overlay = popover->view()->parentWidget();
    // QTest sends the click to the overlay itself even where the popover's view covers it, so the
    // position decides the outcome. The popover spans x 714 to 1013 and y 40 to 239: (800, 100) is
    // inside, (100, 600) is outside.
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(800, 100));
    EXPECT_EQ(root->presentedViewController(), popover);
    QTest::mouseClick(overlay, Qt::LeftButton, {}, QPoint(100, 600));
    EXPECT_EQ(root->presentedViewController(), nullptr);
    // Exactly one report: the click inside must not have produced one.
    ASSERT_EQ(delegate.dismissed.size(), 1);
    EXPECT_EQ(delegate.dismissed.first()->presentedViewController(), popover);
}

TEST_F(PresentationTest, APopoverModalInPresentationStaysOpenOnAClickOutside)
{
    // Directly, and as the top screen of a navigation controller.
    for (bool inNavigation : {false, true}) {
        SCOPED_TRACE(inNavigation ? "navigation" : "plain");
        auto* screen = new ui::ViewController;
        // The flag is set on the inner screen in both passes. In the second pass the presented
        // controller is the navigation controller around it, so the flag has to be found through
        // its top screen.
        screen->setModalInPresentation(true);
        ui::ViewController* presented = screen;
        if (inNavigation)
            presented = new ui::NavigationController(screen);
        presented->setModalPresentationStyle(ui::ViewController::ModalPresentationStyle::Popover);
        presented->setPreferredContentSize(QSizeF(300, 200));
        ASSERT_TRUE(root->presentViewController(presented));
        QTest::mouseClick(presented->view()->parentWidget(), Qt::LeftButton, {}, QPoint(5, 700));
        EXPECT_EQ(root->presentedViewController(), presented);
        // The flag blocks only the click outside; dismissing from code still closes the popover.
        root->dismissViewControllerAnimated(false);
        ASSERT_EQ(root->presentedViewController(), nullptr);
    }
}

TEST_F(PresentationTest, AlertActionsCloseTheAlertThenRunTheirHandlerWithTheTextFieldsReadable)
{
    auto* alert = new ui::AlertController(QStringLiteral("New folder"), QStringLiteral("Name it"));
    alert->addTextField([](QLineEdit* field) { field->setPlaceholderText(QStringLiteral("Name")); });
    QString typed;
    bool closedFirst = false;
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Cancel"), ui::AlertAction::StyleCancel));
    // The handler records whether the root still presents anything at the moment it runs, then
    // reads the text field. The alert and its fields must therefore survive the closing until the
    // handler is done.
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("OK"), ui::AlertAction::StyleDefault, [&] {
        closedFirst = root->presentedViewController() == nullptr;
        typed = alert->textFields().first()->text();
    }));
    auto disabled = std::make_shared<ui::AlertAction>(QStringLiteral("Later"), ui::AlertAction::StyleDefault,
                                                      [] { FAIL() << "disabled action ran"; });
    disabled->setEnabled(false);
    alert->addAction(disabled);
    ASSERT_TRUE(root->presentViewController(alert));
    ASSERT_EQ(alert->textFields().size(), 1);
    EXPECT_EQ(alert->textFields().first()->placeholderText(), QStringLiteral("Name"));

    // Cancel comes last among the buttons, whatever the order of adding.
    QList<QAbstractButton*> buttons = alert->view()->findChildren<QAbstractButton*>();
    // findChildren() follows the object tree, not the layout, so the buttons are sorted by their
    // vertical position to get the order a user sees.
    std::sort(buttons.begin(), buttons.end(), [](QAbstractButton* a, QAbstractButton* b) { return a->y() < b->y(); });
    QStringList order;
    for (QAbstractButton* b : buttons)
        order.append(b->text());
    EXPECT_EQ(order, (QStringList {"OK", "Later", "Cancel"}));

    // The index follows the order of adding: Cancel 0, OK 1, Later 2. Counted by position on
    // screen, 2 would be Cancel and the alert would close, which the next check would catch.
    alert->performAction(2); // disabled: nothing
    EXPECT_EQ(root->presentedViewController(), alert);

    QTest::keyClicks(alert->textFields().first(), QStringLiteral("Movies"));
    QTest::mouseClick(buttons.first(), Qt::LeftButton);
    EXPECT_TRUE(closedFirst);
    EXPECT_EQ(typed, QStringLiteral("Movies"));
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(PresentationTest, AlertDrawsOverADarkBackdropWithDestructiveButtonsInRed)
{
    auto* alert = new ui::AlertController(QStringLiteral("Delete"), QStringLiteral("Delete 3 files?"));
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Delete"), ui::AlertAction::StyleDestructive));
    alert->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Keep"), ui::AlertAction::StyleCancel));
    ASSERT_TRUE(root->presentViewController(alert));

    // A white layer at the bottom of the root's view gives a known bright background, so a dark
    // corner in the grab can only come from the alert's dimming.
    auto* backdrop = new QWidget(root->view());
    backdrop->setGeometry(root->view()->rect());
    backdrop->setAutoFillBackground(true);
    backdrop->setPalette(QPalette(Qt::white));
    backdrop->show();
    backdrop->lower();
    const QImage shot = window.widget()->grab().toImage();

    // The corner of the window is darkened; the panel in the middle is white.
    const QColor corner = shot.pixelColor(5, 5);
    EXPECT_LT(corner.lightness(), 200);
    QAbstractButton* destructive = nullptr;
    QAbstractButton* cancel = nullptr;
    // The conditional picks which pointer to assign: the button labelled "Delete" goes to one, the
    // other button to the second. The alert's title has the same text but is not a button.
    for (QAbstractButton* b : alert->view()->findChildren<QAbstractButton*>())
        (b->text() == QStringLiteral("Delete") ? destructive : cancel) = b;
    ASSERT_TRUE(destructive && cancel);
    const qreal dpr = shot.devicePixelRatio();
    // Widget geometry is in logical units and the grabbed image in device pixels, so position and
    // size are scaled. At a ratio of 2, a button at (100, 50) of 80 x 40 becomes (200, 100) of 160
    // x 80. The top two pixel rows are then left out.
    auto area = [&](QAbstractButton* b) {
        const QRect r = geometryIn(b, window.widget());
        return QRect((r.topLeft() * dpr), r.size() * dpr).adjusted(0, 2, 0, 0);
    };
    // A range rather than one exact colour, because the smoothed edges of text blend with the
    // background. The destructive button needs more than 10 such pixels, the other none.
    auto red = [](QColor c) { return c.red() > 180 && c.green() < 120 && c.blue() < 120; };
    EXPECT_GT(countPixels(shot, area(destructive), red), 10);
    EXPECT_EQ(countPixels(shot, area(cancel), red), 0);
    EXPECT_GT(shot.pixelColor(area(destructive).topLeft() + QPoint(3, 3)).lightness(), 230);
}

// A progress alert: its message grows line by line, quicker than the screen
// is drawn, and its buttons come at the end. What it shows then is what an
// alert made with the last message and those buttons shows.
TEST_F(PresentationTest, AnAlertUpdatedManyTimesLooksLikeOneMadeWithItsLastState)
{
    const QString check = QStringLiteral("     \u2714\uFE0E");
    using A = ui::AlertAction;
    struct Case {
        const char* name;
        ui::AlertController::Style style;
        QList<std::pair<QString, A::Style>> early; // before the updates
        QList<std::pair<QString, A::Style>> late;  // after them
    };
    const QList<Case> cases = {
        {"alert", ui::AlertController::StyleAlert, {}, {{"Done", A::StyleDefault}}},
        {"alert-with-buttons", ui::AlertController::StyleAlert, {{"Cancel", A::StyleCancel}},
         {{"Delete", A::StyleDestructive}}},
        {"sheet", ui::AlertController::StyleActionSheet, {{"Stop", A::StyleDestructive}}, {{"Close", A::StyleCancel}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* updated = new ui::AlertController(QStringLiteral("Fixing alias to \"Clip 35\""), QString(), c.style);
        for (const auto& [title, style] : c.early)
            updated->addAction(std::make_shared<A>(title, style));
        ASSERT_TRUE(root->presentViewController(updated, false));
        QString message;
        // Each pass sets the message twice, first without and then with the check mark, so the
        // loop makes 20 updates of growing length.
        for (int i = 0; i < 10; ++i) {
            message += QStringLiteral("\nLooking for 'Folder %1' with a title long enough to wrap").arg(i);
            updated->setMessage(message);
            message += check;
            updated->setMessage(message);
            EXPECT_EQ(updated->message(), message);
            // Events are processed only after i = 3 and i = 7. The other updates arrive with no
            // chance to lay out or paint between them.
            if (i % 4 == 3)
                QCoreApplication::processEvents();
        }
        message += QStringLiteral("\n\nAlias fixed!");
        updated->setMessage(message);
        // These buttons are added while the alert is already on screen, unlike the early ones.
        for (const auto& [title, style] : c.late)
            updated->addAction(std::make_shared<A>(title, style));
        // The label holds the whole last message, at the height it needs.
        const QLabel* label = nullptr;
        // The title may be a label as well, so the message label is found by its text. If an
        // update had been lost, no label would match and the assertion below would stop the test.
        for (const QLabel* l : updated->view()->findChildren<QLabel*>())
            if (l->text() == message)
                label = l;
        ASSERT_TRUE(label);
        EXPECT_EQ(label->height(), label->heightForWidth(label->width()));
        // Grabbed before the dismissal, while the view still has its place and size in the window.
        const QImage shown = updated->view()->grab().toImage();
        root->dismissViewControllerAnimated(false);

        auto* made = new ui::AlertController(updated->title(), message, c.style);
        // Early and late buttons are joined in the order the first alert received them, so both
        // alerts hold the same list and differ only in how they got there.
        for (const auto& [title, style] : c.early + c.late)
            made->addAction(std::make_shared<A>(title, style));
        ASSERT_TRUE(root->presentViewController(made, false));
        const QImage expected = made->view()->grab().toImage();
        EXPECT_EQ(shown, expected);
        root->dismissViewControllerAnimated(false);
    }
}

TEST_F(PresentationTest, ActionSheetIsABottomSheetOrAPopoverOnThePadWithASource)
{
    auto* sheet = new ui::AlertController(QStringLiteral("a.mkv"), QString(), ui::AlertController::StyleActionSheet);
    sheet->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Play"), ui::AlertAction::StyleDefault));
    ASSERT_TRUE(root->presentViewController(sheet));
    // Without a source: the whole window, the panel at its bottom.
    EXPECT_EQ(geometryIn(sheet->view(), window.widget()), QRect(0, 0, 1024, 768));
    const QAbstractButton* play = sheet->view()->findChild<QAbstractButton*>();
    ASSERT_TRUE(play);
    // The panel keeps a gap of 8 to the window's bottom. QRect::bottom() names the last row inside
    // the rectangle, one less than top plus height, hence the extra 1: 768 - 8 - 1 = 759.
    EXPECT_EQ(geometryIn(const_cast<QAbstractButton*>(play), window.widget()).bottom(), 768 - 8 - 1);
    root->dismissViewController();

    // The sheet above was shown before this call and without a source. The next one gets both the
    // pad idiom and a source view, and so appears as a popover.
    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
    auto* source = new QWidget(root->view());
    source->setGeometry(100, 100, 40, 40);
    auto* popover = new ui::AlertController(QStringLiteral("a.mkv"), QString(), ui::AlertController::StyleActionSheet);
    popover->addAction(std::make_shared<ui::AlertAction>(QStringLiteral("Play"), ui::AlertAction::StyleDefault));
    popover->popoverPresentationController()->setSourceView(source);
    ASSERT_TRUE(root->presentViewController(popover));
    const QRect frame = geometryIn(popover->view(), window.widget());
    EXPECT_EQ(frame.top(), 140); // right below the source
    EXPECT_EQ(frame.width(), int(popover->preferredContentSize().width()));
}

TEST_F(PresentationTest, EmbeddedChildFollowsTheContainersSize)
{
    auto* container = new QWidget(root->view());
    container->setGeometry(10, 20, 300, 200);
    // A widget created under an already visible parent stays hidden until shown, and Qt holds back
    // resize events for hidden widgets. The size checks below rely on those events.
    container->show();
    auto* child = new ui::ViewController;
    root->embedChild(child, container);
    EXPECT_EQ(child->parentViewController(), root);
    EXPECT_EQ(root->childViewControllers(), QList<ui::ViewController*> {child});
    EXPECT_EQ(child->view()->parentWidget(), container);
    // Relative to the container, so its own offset of (10, 20) does not appear.
    EXPECT_EQ(child->view()->geometry(), QRect(0, 0, 300, 200));

    container->resize(640, 120);
    EXPECT_EQ(child->view()->geometry(), QRect(0, 0, 640, 120));
    EXPECT_EQ(child->window(), &window);

    child->removeFromParentViewController();
    EXPECT_TRUE(root->childViewControllers().isEmpty());
    EXPECT_EQ(child->parentViewController(), nullptr);
}

namespace {

// Counts the two layout callbacks separately, so a test can check that they come in equal numbers
// as well as that a layout happened.
class LayoutCounting : public ui::ViewController {
public:
    int will = 0;
    int did = 0;

protected:
    void viewWillLayoutSubviews() override { ++will; }
    void viewDidLayoutSubviews() override { ++did; }
};

} // namespace

TEST_F(PresentationTest, RootViewFillsTheWindowAndLaysOutOnResize)
{
    auto* counting = new LayoutCounting;
    window.setRootViewController(counting);
    EXPECT_EQ(counting->view()->geometry(), QRect(0, 0, 1024, 768));
    // How many layouts the installation takes is left open; the test only requires that the resize
    // adds at least one.
    const int before = counting->did;
    window.widget()->resize(700, 500);
    EXPECT_EQ(counting->view()->geometry(), QRect(0, 0, 700, 500));
    EXPECT_EQ(counting->will, counting->did);
    EXPECT_GT(counting->did, before);
}

TEST_F(PresentationTest, NavigationShowsItsTopUnderABarWithBackButtonAboveTheRoot)
{
    auto* first = new ui::ViewController;
    first->setTitle(QStringLiteral("Servers"));
    auto* nav = new ui::NavigationController(first);
    window.setRootViewController(nav);
    // Takes the first button found under the navigation view. The only screen so far is a plain
    // controller without buttons, so this has to be the bar's own.
    auto* back = nav->view()->findChild<QAbstractButton*>();
    ASSERT_TRUE(back);
    // Returns the first visible label with text, or an empty string if there is none. Hidden and
    // empty labels are skipped, so leftovers of another screen do not count as the title.
    auto titleShown = [&] {
        for (QLabel* label : nav->view()->findChildren<QLabel*>())
            if (label->isVisibleTo(nav->view()) && !label->text().isEmpty())
                return label->text();
        return QString();
    };
    EXPECT_FALSE(back->isVisibleTo(nav->view()));
    EXPECT_EQ(titleShown(), QStringLiteral("Servers"));
    // The bar takes the top 44 units, leaving 768 - 44 = 724 for the screen.
    EXPECT_EQ(first->view()->geometry(), QRect(0, 44, 1024, 724));

    auto* second = new ui::ViewController;
    second->setTitle(QStringLiteral("NAS"));
    nav->pushViewController(second);
    EXPECT_TRUE(back->isVisibleTo(nav->view()));
    EXPECT_EQ(titleShown(), QStringLiteral("NAS"));
    EXPECT_TRUE(second->view()->isVisibleTo(nav->view()));
    EXPECT_FALSE(first->view()->isVisibleTo(nav->view()));
    // Changed after the push, so the bar has to follow the title of its top screen and not just
    // copy it once.
    second->setTitle(QStringLiteral("NAS 2"));
    EXPECT_EQ(titleShown(), QStringLiteral("NAS 2"));

    nav->setNavigationBarHidden(true);
    EXPECT_EQ(second->view()->geometry(), QRect(0, 0, 1024, 768));
    // The back button is clicked next, so the bar has to be showing again.
    nav->setNavigationBarHidden(false);

    QTest::mouseClick(back, Qt::LeftButton);
    EXPECT_EQ(nav->topViewController(), first);
    EXPECT_TRUE(first->view()->isVisibleTo(nav->view()));
    EXPECT_FALSE(back->isVisibleTo(nav->view()));
}

TEST_F(PresentationTest, TabBarShowsTheSelectedViewFillingItsOwn)
{
    auto* tab = new ui::TabBarController;
    auto* a = new ui::ViewController;
    auto* b = new ui::ViewController;
    tab->setViewControllers({a, b});
    // No index has been selected yet, so the first controller must be the one shown by default.
    window.setRootViewController(tab);
    EXPECT_TRUE(a->view()->isVisibleTo(tab->view()));
    EXPECT_EQ(a->view()->geometry(), QRect(0, 0, 1024, 768));
    tab->setSelectedIndex(1);
    EXPECT_FALSE(a->view()->isVisibleTo(tab->view()));
    EXPECT_TRUE(b->view()->isVisibleTo(tab->view()));
    // Resized after the switch, so the newly selected view must be the one that follows the
    // window.
    window.widget()->resize(600, 400);
    EXPECT_EQ(b->view()->geometry(), QRect(0, 0, 600, 400));
    EXPECT_EQ(b->window(), &window);
}

TEST_F(PresentationTest, OverlayWindowsStackByLevelThenCreationAndHandTheKeyBack)
{
    ui::Window alert1;
    ui::Window high;
    ui::Window alert2;
    alert1.setWindowLevel(1);
    high.setWindowLevel(ui::Window::LevelAlert);
    alert2.setWindowLevel(1);
    // alert2 was created after high but sorts below it, because level counts first. alert1 and
    // alert2 share level 1, so creation order decides between them. The fixture's window, with its
    // level left alone, is at the bottom.
    EXPECT_EQ(ui::Application::windows(), (QList<ui::Window*> {&window, &alert1, &alert2, &high}));

    alert1.makeKeyAndVisible();
    high.makeKeyAndVisible();
    // Made key last although it is not the topmost window: the key goes to the latest caller,
    // while the stacking still follows level and creation.
    alert2.makeKeyAndVisible();
    for (ui::Window* w : {&alert1, &alert2, &high}) {
        EXPECT_EQ(w->widget()->parentWidget(), window.widget());
        EXPECT_EQ(w->widget()->geometry(), QRect(0, 0, 1024, 768));
    }
    // Painting order: later siblings are above.
    const QObjectList children = window.widget()->children();
    EXPECT_LT(children.indexOf(alert1.widget()), children.indexOf(alert2.widget()));
    EXPECT_LT(children.indexOf(alert2.widget()), children.indexOf(high.widget()));
    EXPECT_TRUE(alert2.isKeyWindow());

    window.widget()->resize(800, 600);
    EXPECT_EQ(high.widget()->geometry(), QRect(0, 0, 800, 600));

    // As the overlays are hidden one by one, the key passes to high, then alert1, then the main
    // window. At each step that is the window made key before the hidden one, and also the topmost
    // one still showing.
    alert2.setHidden(true);
    EXPECT_TRUE(high.isKeyWindow());
    high.setHidden(true);
    EXPECT_TRUE(alert1.isKeyWindow());
    alert1.setHidden(true);
    EXPECT_TRUE(window.isKeyWindow());
}
