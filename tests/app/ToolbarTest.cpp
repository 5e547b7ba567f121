// The bottom toolbar: labels dropped in order as the bar narrows, button
// geometry, placement from both edges with safe-area insets, the disabled
// look, popovers that block the buttons while shown, the playback target on
// the Play On button and the Home action.
#include "app/KDToolbar.h"
#include "app/KDToolbarButton.h"

#include "cast/KDChromecastRenderer.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDIOSRenderer.h"
#include "cast/KDRenderersList.h"
#include "cast/KDRenderersViewController.h"
#include "library/KDDownloaderUI.h"
#include "model/KDIconsManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Application.h"
#include "platform/ui/Device.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/PopoverPresentationController.h"
#include "platform/ui/ViewController.h"
#include "platform/ui/Window.h"
#include "player/music/KDMusicPlayerUI.h"
#include "settings/KDGeneralSettingsViewController.h"
#include "sources/local/KDFileManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A root screen with a Home action, like the main screen.
class HomeController : public ui::ViewController {
    Q_OBJECT
public:
    // Q_INVOKABLE puts the method in the meta-object, so it can be found by name through a plain
    // ui::ViewController pointer. The tests read homeCalls to see whether a request got this far.
    Q_INVOKABLE void goHome() { ++homeCalls; }
    int homeCalls = 0;
};

// A target of a kind the toolbar has no picture for.
class OtherRenderer : public KDRenderer {
public:
    OtherRenderer()
        : KDRenderer(7, QStringLiteral("other-1"), QStringLiteral("Other Target"), QString())
    {
    }
};

// Loads the expected picture afresh. QImage compares by content, so it equals the button's own
// image even though the two were made separately.
QImage named(const char* name)
{
    return KDIconsManager::create(QStringLiteral("%ResourcesNamed%/") + QLatin1String(name));
}

// Rounds the text's advance down and adds 2: an advance of 61.7 gives 63. It is worked out here
// from the font alone, so the geometry tests do not check the button against its own figures.
int expectedTitleWidth(const QFont& font, const QString& title)
{
    return int(std::floor(QFontMetricsF(font).horizontalAdvance(title))) + 2;
}

// Listed in the order the buttons stand on the bar, left to right.
QList<KDToolbarButton*> allButtons(KDToolbar* t)
{
    return {t->homeButton(),       t->musicButton(),     t->downloadsButton(),
            t->fileManagerButton(), t->renderersButton(), t->settingButton()};
}

// The application window (1024 x 768) with a root screen that has goHome,
// and the shared toolbar along its bottom edge.
class ToolbarTest : public ::testing::Test {
protected:
    // The toolbar and the list of targets are shared objects, so each test starts by putting the
    // target, the insets and the width back to known values.
    void SetUp() override
    {
        ui::Application::setKeyWindow(&window);
        window.setRootViewController(root);
        window.widget()->resize(1024, 768);
        QWidget* view = root->view();
        // A child widget does not paint its palette's Window colour unless this is set. With it
        // the white labels stand on a dark ground in the saved pictures.
        view->setAutoFillBackground(true);
        QPalette palette = view->palette();
        palette.setColor(QPalette::Window, QColor(20, 40, 80));
        view->setPalette(palette);
        window.widget()->show();

        KDRenderersList::shared().setCurrentRenderer(KDIOSRenderer::shared());
        toolbar = KDToolbar::shared();
        toolbar->setParent(view);
        toolbar->setSafeAreaInsets(0, 0);
        setWidth(1024);
        // QWidget::setParent hides the widget, so show() has to come after it. Without it the
        // isVisible() checks on the labels would fail.
        toolbar->show();
    }

    // Undoes what would otherwise reach the next test through shared objects. The window is a
    // member and is destroyed after this, and a widget deletes its children, so the toolbar has to
    // be detached here first.
    void TearDown() override
    {
        // The toolbar outlives every window.
        toolbar->setParent(nullptr);
        // One test switches to the Phone idiom. It is put back here so that this happens even when
        // that test ends early at a failed ASSERT.
        ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Pad);
        KDRenderersList::shared().setCurrentRenderer(KDIOSRenderer::shared());
        ui::Application::setKeyWindow(nullptr);
    }

    // No layout ties the bar to the window, so both are sized by hand: the bar is 44 high and
    // starts at y = 768 - 44 = 724. The label tests rely on this call to make the toolbar choose
    // its labels again.
    void setWidth(int width)
    {
        window.widget()->resize(width, 768);
        toolbar->setGeometry(0, 768 - 44, width, 44);
    }

    // The point (16, 16) is the centre of the 22-point icon that starts at 5, so it hits the
    // button with or without its label. A real mouse event is sent, so a disabled button gets the
    // chance to refuse it.
    static void tap(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16)); }

    // Objects released with deleteLater() go when an event loop handles the event, and no loop
    // runs by itself inside a test. The null receiver means the pending deletions of every object.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    ui::Window window;
    // Handed to the window in SetUp; the fixture never deletes it itself.
    HomeController* root = new HomeController;
    // Null until SetUp. It points to the shared toolbar, which the fixture does not own.
    KDToolbar* toolbar = nullptr;
};

// ---------------------------------------------------------------------------
// Labels

struct Thresholds {
    qreal full;      // every label shown
    qreal noLeft;    // the four left buttons without labels
    qreal onlyPlay;  // Settings without its label too
};

// The widths calculateCurrentSize() gives at each stage, with no insets.
Thresholds measureThresholds(KDToolbar* t)
{
    // calculateCurrentSize() adds up the buttons as they stand, so each stage is set up on the
    // real buttons before it is measured, in the order the labels are dropped. Afterwards Play On
    // alone has its label, and a caller has to let the toolbar choose again.
    Thresholds th{};
    for (KDToolbarButton* b : allButtons(t))
        b->setShowLabels(true);
    th.full = t->calculateCurrentSize();
    for (KDToolbarButton* b : {t->musicButton(), t->downloadsButton(), t->homeButton(), t->fileManagerButton()})
        b->setShowLabels(false);
    th.noLeft = t->calculateCurrentSize();
    t->settingButton()->setShowLabels(false);
    th.onlyPlay = t->calculateCurrentSize();
    return th;
}

// The placement test below accounts for 72 of the 92: a margin of 16 at each end, three gaps of 10
// between the left buttons and one of 10 beside Settings. The other 20 keep the two groups apart
// when the bar is just as wide as needed.
TEST_F(ToolbarTest, NeededWidthIsBothInsetsPlus92PlusTheButtons)
{
    toolbar->setSafeAreaInsets(12, 30);
    // Wide enough for every label whatever font the machine has, which the loop confirms before
    // adding up the widths.
    setWidth(4000);
    qreal sum = 0;
    for (KDToolbarButton* b : allButtons(toolbar)) {
        EXPECT_TRUE(b->showLabels());
        sum += b->width();
    }
    EXPECT_DOUBLE_EQ(toolbar->calculateCurrentSize(), 12 + 92 + 30 + sum);
}

// A stage holds while the bar is strictly wider than the width it needs. If the full stage needs
// 700, a bar of 701 shows every label and one of 700 already drops the four on the left.
TEST_F(ToolbarTest, LabelsDropInOrderAsTheBarNarrows)
{
    const Thresholds th = measureThresholds(toolbar);
    // The case table makes sense only if the stages differ and lie between 320 and 1024. These
    // widths depend on the font, so they are checked before any case runs.
    ASSERT_GT(th.full, th.noLeft);
    ASSERT_GT(th.noLeft, th.onlyPlay);
    ASSERT_LT(th.full, 1024) << "the default window shows every label";
    ASSERT_GT(th.onlyPlay, 320) << "a phone-wide bar shows icons only";

    // The stages in the order the bar passes through them as it narrows.
    enum Shown { All, PlayAndSettings, PlayOnly, None };
    struct Case {
        const char* name;
        int width;
        qreal left, right;
        Shown shown;
    };
    // Without insets the needed width is 92 plus whole button widths, so the cast loses nothing
    // and the "exactly" cases sit right on the boundary.
    const int full = int(th.full), noLeft = int(th.noLeft), onlyPlay = int(th.onlyPlay);
    // Insets of 10 + 20 raise each needed width by 30. With a full width of 700 the bar then needs
    // more than 730: 701 falls back to the second stage, while 731 shows every label.
    const Case cases[] = {
        {"1024", 1024, 0, 0, All},
        {"just above the full width", full + 1, 0, 0, All},
        {"exactly the full width", full, 0, 0, PlayAndSettings},
        {"just above without left labels", noLeft + 1, 0, 0, PlayAndSettings},
        {"exactly without left labels", noLeft, 0, 0, PlayOnly},
        {"just above with Play On alone", onlyPlay + 1, 0, 0, PlayOnly},
        {"exactly with Play On alone", onlyPlay, 0, 0, None},
        {"320", 320, 0, 0, None},
        {"insets count: full + 1 with 10 + 20", full + 1, 10, 20, PlayAndSettings},
        {"insets count: full + 31 with 10 + 20", full + 31, 10, 20, All},
        {"insets count: Play On alone + 31", onlyPlay + 31, 10, 20, PlayOnly},
    };
    // The widths go up as well as down from case to case, so a label dropped in one case has to
    // return in a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        toolbar->setSafeAreaInsets(c.left, c.right);
        setWidth(c.width);
        const bool left = c.shown == All;
        const bool settings = c.shown == All || c.shown == PlayAndSettings;
        const bool play = c.shown != None;
        for (KDToolbarButton* b : {toolbar->homeButton(), toolbar->musicButton(), toolbar->downloadsButton(),
                                   toolbar->fileManagerButton()}) {
            EXPECT_EQ(b->showLabels(), left) << b->label()->text().toStdString();
            // isVisible() is true only when the parents are shown too, so this relies on the
            // window and the bar shown in SetUp.
            EXPECT_EQ(b->label()->isVisible(), left) << b->label()->text().toStdString();
        }
        EXPECT_EQ(toolbar->settingButton()->showLabels(), settings);
        EXPECT_EQ(toolbar->settingButton()->label()->isVisible(), settings);
        EXPECT_EQ(toolbar->renderersButton()->showLabels(), play);
        EXPECT_EQ(toolbar->renderersButton()->detailsLabel()->isVisible(), play);
    }
}

TEST_F(ToolbarTest, LabelsComeBackWhenTheBarWidens)
{
    // Starts from the icons-only stage, so the checks below cannot pass on labels that were never
    // dropped.
    setWidth(320);
    ASSERT_FALSE(toolbar->renderersButton()->showLabels());
    setWidth(1024);
    for (KDToolbarButton* b : allButtons(toolbar)) {
        EXPECT_TRUE(b->showLabels());
        EXPECT_EQ(b->width(), b->labelsWidth() + 42);
    }
}

// ---------------------------------------------------------------------------
// Button geometry

TEST(ToolbarButtonTest, TitleOnlyButtonGeometry)
{
    const QString title = QStringLiteral("Downloads");
    int taps = 0;
    // The null picture shows that the geometry does not depend on the image: the icon keeps its
    // 22-point square.
    KDToolbarButton button(QImage(), title, [&] { ++taps; });
    const int tw = expectedTitleWidth(ui::Label::systemFont(15), title);

    // The title starts at 37 and leaves 5 free on its right, so the width is 37 + tw + 5. A title
    // 77 wide makes a button 119 wide.
    EXPECT_EQ(button.size(), QSize(tw + 42, 32));
    EXPECT_EQ(button.imageView()->geometry(), QRect(5, 5, 22, 22));
    EXPECT_EQ(button.label()->geometry(), QRect(37, 5, tw, 22));
    EXPECT_EQ(button.label()->text(), title);
    EXPECT_EQ(button.label()->textColor(), QColor(Qt::white));
    EXPECT_EQ(button.detailsLabel(), nullptr);
    EXPECT_EQ(button.accessibleName(), title);

    button.setShowLabels(false);
    // Just the icon with 5 on each side: 5 + 22 + 5 = 32.
    EXPECT_EQ(button.size(), QSize(32, 32));
    EXPECT_EQ(button.imageView()->geometry(), QRect(5, 5, 22, 22));
    // isHidden() looks at the label's own flag. This button is never shown, so isVisible() would
    // be false with or without the label.
    EXPECT_TRUE(button.label()->isHidden());

    // The normal size measures the label's current text again.
    button.label()->setText(QStringLiteral("Downloads and more"));
    button.setShowLabels(true);
    const int longer = expectedTitleWidth(ui::Label::systemFont(15), QStringLiteral("Downloads and more"));
    EXPECT_EQ(button.size(), QSize(longer + 42, 32));
    EXPECT_EQ(button.label()->geometry(), QRect(37, 5, longer, 22));
    EXPECT_FALSE(button.label()->isHidden());
    EXPECT_EQ(taps, 0);
}

TEST(ToolbarButtonTest, ButtonWithDetailsIsAsWideAsItsTitleOrItsTargetsName)
{
    const QString title = QStringLiteral("Play On:");
    // The extra string selects the form with two lines, even when it is empty. Its title is
    // measured at size 14 instead of 15.
    KDToolbarButton button(QImage(), title, QString(), [] {});
    const int tw = expectedTitleWidth(ui::Label::systemFont(14), title);
    ASSERT_NE(button.detailsLabel(), nullptr);

    EXPECT_EQ(button.size(), QSize(tw + 42, 32));
    // The two lines fill the height without overlapping: 2 free, 16 for the title, 12 for the
    // details and 2 free again make 32.
    EXPECT_EQ(button.label()->geometry(), QRect(37, 2, tw, 16));
    EXPECT_EQ(button.detailsLabel()->geometry(), QRect(37, 18, tw, 12));
    EXPECT_TRUE(button.detailsLabel()->font().bold());
    // The alignment value may hold vertical flags as well, so the mask leaves just the horizontal
    // part to compare.
    EXPECT_EQ(button.detailsLabel()->textAlignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    EXPECT_DOUBLE_EQ(button.detailsLabel()->minimumScaleFactor(), 0.85);

    // A name shorter than the title keeps the title's width; a longer one
    // widens both lines to its own width, up to 160 points.
    const QFont details = ui::Label::systemFont(10, false, true);
    const QString computer = QStringLiteral("This Computer");
    const QString longName = QStringLiteral("A very long name of a television in the living room");
    // Both names have to be wide enough in this machine's font to reach the branch they stand for,
    // widening for the first and the 160 limit for the second. Otherwise the cases would check
    // nothing new.
    ASSERT_GT(expectedTitleWidth(details, computer), tw);
    ASSERT_GT(expectedTitleWidth(details, longName), 160);
    // The text width is the larger of title and name, with the name's share capped at 160. For a
    // title of 60, a name of 80 gives a button of 80 + 42 = 122 and the long name one of 202. The
    // empty name comes last to show that the button shrinks back to its title.
    const struct {
        QString name;
        int width;
    } cases[] = {
        {QStringLiteral("TV"), tw},
        {computer, expectedTitleWidth(details, computer)},
        {longName, 160},
        {QString(), tw},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        button.setDetailsText(c.name);
        // The description keeps the whole name even when the line on the button is limited to 160.
        EXPECT_EQ(button.accessibleDescription(), c.name);
        EXPECT_EQ(button.size(), QSize(c.width + 42, 32));
        EXPECT_EQ(button.label()->geometry(), QRect(37, 2, c.width, 16));
        EXPECT_EQ(button.detailsLabel()->geometry(), QRect(37, 18, c.width, 12));
    }

    button.setDetailsText(computer);
    button.setShowLabels(false);
    EXPECT_EQ(button.size(), QSize(32, 32));
    EXPECT_TRUE(button.detailsLabel()->isHidden());
    button.setShowLabels(true);
    // Showing the labels again has to bring back the name's width and not just the title's.
    EXPECT_EQ(button.size(), QSize(expectedTitleWidth(details, computer) + 42, 32));
    EXPECT_FALSE(button.detailsLabel()->isHidden());
}

TEST(ToolbarButtonTest, DisabledButtonLooksGreyAndIgnoresTaps)
{
    int taps = 0;
    QWidget host;
    host.resize(200, 50);
    // The host owns the button and deletes it at the end of the test.
    auto* button = new KDToolbarButton(QImage(), QStringLiteral("Home"), [&] { ++taps; }, &host);
    host.show();

    button->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->label()->textColor(), QColor::fromRgbF(0.6, 0.6, 0.6));
    EXPECT_NEAR(ui::Animation::opacity(button->imageView()), 0.6, 1e-6);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16));
    EXPECT_EQ(taps, 0);

    button->setEnabled(true);
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->label()->textColor(), QColor(Qt::white));
    EXPECT_NEAR(ui::Animation::opacity(button->imageView()), 1.0, 1e-6);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(16, 16));
    // Exactly one: the tap made while the button was disabled was dropped, not kept and delivered
    // later.
    EXPECT_EQ(taps, 1);
}

// ---------------------------------------------------------------------------
// Placement

TEST_F(ToolbarTest, ButtonsArePackedFromBothEdgesPastTheInsets)
{
    struct Case {
        int width;
        qreal left, right;
    };
    // The fractional insets test the rounding, and the narrow bars test the same placement with
    // labels dropped.
    const Case cases[] = {{1024, 0, 0}, {1024, 44, 44}, {900, 20.7, 33.4}, {320, 0, 0}, {480, 30, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " wide, insets " << c.left << " / " << c.right);
        toolbar->setSafeAreaInsets(c.left, c.right);
        setWidth(c.width);

        const QRect home = toolbar->homeButton()->geometry();
        const QRect music = toolbar->musicButton()->geometry();
        const QRect downloads = toolbar->downloadsButton()->geometry();
        const QRect files = toolbar->fileManagerButton()->geometry();
        const QRect play = toolbar->renderersButton()->geometry();
        const QRect settings = toolbar->settingButton()->geometry();

        // The sum is rounded down to a whole point: an inset of 20.7 gives 36.7, so Home starts at
        // 36.
        EXPECT_EQ(home.x(), int(std::floor(c.left + 16)));
        EXPECT_EQ(music.x(), home.x() + home.width() + 10);
        EXPECT_EQ(downloads.x(), music.x() + music.width() + 10);
        EXPECT_EQ(files.x(), downloads.x() + downloads.width() + 10);
        // The distance from the right edge is rounded, not the resulting position. For 900 wide
        // and an inset of 33.4, 49.4 becomes 49 and Settings ends at 851; rounding 850.6 down
        // would give 850.
        EXPECT_EQ(settings.x() + settings.width(), c.width - int(std::floor(c.right + 16)));
        // The right group is built from the edge inwards, so a wider Play On button moves its own
        // left side and leaves Settings in place.
        EXPECT_EQ(play.x() + play.width(), settings.x() - 10);
        for (KDToolbarButton* b : allButtons(toolbar)) {
            EXPECT_EQ(b->height(), 32);
            // A 32-point button centred in 44 points starts at y = 6, and 6 + 16 = 22.
            EXPECT_EQ(b->y() + b->height() / 2, 22) << "centred in the top 44 points";
        }
    }
}

TEST_F(ToolbarTest, TallBarKeepsButtonsInItsTopStrip)
{
    // Set directly because setWidth() fixes the height at 44. Centring in the whole 78 points
    // would put the buttons at 23, whereas they have to stay at 6.
    toolbar->setGeometry(0, 768 - 78, 1024, 78);
    for (KDToolbarButton* b : allButtons(toolbar))
        EXPECT_EQ(b->y(), 6);
}

// ---------------------------------------------------------------------------
// Presented screens

struct ScreenCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // A pointer to the toolbar's getter, not to a button, because the table is built before any
    // fixture has fetched the toolbar.
    KDToolbarButton* (KDToolbar::*button)() const;
    // Compared with the meta-object's name, so a screen class needs Q_OBJECT; without it the name
    // of its base class would be reported.
    const char* className;
    const char* title;
};

// ToolbarTest is already a gtest Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ToolbarScreensTest : public ToolbarTest, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ToolbarScreensTest, OpensAPopoverAtTheButtonAndBlocksEveryButtonWhileShown)
{
    const ScreenCase& c = GetParam();
    KDToolbarButton* button = (toolbar->*c.button)();
    // With Home enabled, a homeCalls count of 0 further down proves that the open popover blocked
    // it and not the disabled state.
    toolbar->enableHomeButton(true);

    EXPECT_FALSE(toolbar->currentControllerVisible());
    tap(button);
    auto* navigation = qobject_cast<ui::NavigationController*>(root->presentedViewController());
    ASSERT_NE(navigation, nullptr);
    EXPECT_EQ(toolbar->currentController(), navigation);
    EXPECT_EQ(navigation->modalPresentationStyle(), ui::ViewController::ModalPresentationStyle::Popover);
    ASSERT_EQ(navigation->viewControllers().size(), 1);
    ui::ViewController* screen = navigation->viewControllers().first();
    EXPECT_STREQ(screen->metaObject()->className(), c.className);
    EXPECT_EQ(screen->title(), QString::fromLatin1(c.title));
    // The popover is anchored to the icon, in the icon's own coordinates, so its anchor is the
    // same whether the label is shown or not.
    EXPECT_EQ(navigation->popoverPresentationController()->sourceView(), button->imageView());
    EXPECT_EQ(navigation->popoverPresentationController()->sourceRect(), QRectF(0, 0, 22, 22));
    EXPECT_TRUE(toolbar->currentControllerVisible());

    // Pressed again, or any other button: nothing happens.
    for (KDToolbarButton* b : allButtons(toolbar))
        tap(b);
    // Called directly as well, which shows that the block sits in the action itself and not just
    // in the button's handling of a press.
    toolbar->goHome();
    EXPECT_EQ(root->presentedViewController(), navigation);
    EXPECT_EQ(navigation->viewControllers().first(), screen);
    EXPECT_EQ(root->homeCalls, 0);
    // Also catches a second controller that was made and parented to the root but never presented.
    EXPECT_EQ(root->findChildren<ui::NavigationController*>().size(), 1);

    // Once dismissed, the same button opens a new screen.
    navigation->dismissViewController();
    // Carries out any deletion the dismissal left pending, so the toolbar is next asked about a
    // screen that has had its chance to go.
    flushDeletes();
    EXPECT_FALSE(toolbar->currentControllerVisible());
    tap(button);
    auto* again = qobject_cast<ui::NavigationController*>(root->presentedViewController());
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->viewControllers().first()->metaObject()->className(), c.className);
    EXPECT_TRUE(toolbar->currentControllerVisible());
}

// Home and Music are left out because neither gives the toolbar a current controller. Each has
// tests of its own.
INSTANTIATE_TEST_SUITE_P(
    Buttons, ToolbarScreensTest,
    ::testing::Values(ScreenCase{"Downloads", &KDToolbar::downloadsButton, "KDDownloaderUI", "Downloads"},
                      ScreenCase{"FileManager", &KDToolbar::fileManagerButton, "KDFileManager", "Documents"},
                      ScreenCase{"PlayOn", &KDToolbar::renderersButton, "KDRenderersViewController", "Play On:"},
                      ScreenCase{"Settings", &KDToolbar::settingButton, "KDGeneralSettingsViewController",
                                 "Settings"}),
    [](const ::testing::TestParamInfo<ScreenCase>& info) { return std::string(info.param.name); });

TEST_F(ToolbarTest, MusicPlayerDoesNotBecomeTheCurrentScreen)
{
    // This screen is presented on the root like the others, but the toolbar does not record it, so
    // currentControllerVisible() stays false while it is open.
    tap(toolbar->musicButton());
    ui::ViewController* shown = root->presentedViewController();
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(qobject_cast<KDMusicPlayerUI*>(shown), nullptr) << "the device queue's screen";
    EXPECT_EQ(toolbar->currentController(), nullptr);
    EXPECT_FALSE(toolbar->currentControllerVisible());
}

// ---------------------------------------------------------------------------
// Home

TEST_F(ToolbarTest, HomeStartsDisabledAndCallsGoHomeOnTheTopScreen)
{
    EXPECT_FALSE(toolbar->homeButton()->isEnabled());
    tap(toolbar->homeButton());
    EXPECT_EQ(root->homeCalls, 0) << "disabled";

    toolbar->enableHomeButton(true);
    tap(toolbar->homeButton());
    EXPECT_EQ(root->homeCalls, 1);

    toolbar->enableHomeButton(false);
    tap(toolbar->homeButton());
    EXPECT_EQ(root->homeCalls, 1);
}

TEST_F(ToolbarTest, HomeDoesNothingWhileAnotherScreenCoversTheMainScreen)
{
    toolbar->enableHomeButton(true);
    // The toolbar has to look at the top screen and do nothing when that has no goHome, rather
    // than pass the request on to the root beneath it.
    auto* player = new ui::ViewController;   // full screen, no goHome
    ASSERT_TRUE(root->presentViewController(player));
    toolbar->goHome();
    EXPECT_EQ(root->homeCalls, 0);

    root->dismissViewController();
    toolbar->goHome();
    EXPECT_EQ(root->homeCalls, 1);
}

TEST_F(ToolbarTest, HomeWithoutAnyScreenDoesNothing)
{
    toolbar->enableHomeButton(true);
    // Without a key window there is no top screen to act on. showSettings() must then leave
    // currentController() null instead of recording a screen that was never presented.
    ui::Application::setKeyWindow(nullptr);
    toolbar->goHome();
    toolbar->showSettings();
    EXPECT_EQ(root->homeCalls, 0);
    EXPECT_EQ(toolbar->currentController(), nullptr);
}

// ---------------------------------------------------------------------------
// Playback target

TEST_F(ToolbarTest, PlayOnShowsTheCurrentTarget)
{
    KDToolbarButton* play = toolbar->renderersButton();
    const QImage tv = named("tbTV");
    const QImage cast = named("tbTVChromecast");
    const QImage dlna = named("tbTVDLNA");
    // A picture that failed to load would be null, and null images compare equal. These checks
    // make sure the later comparisons can tell the three apart.
    ASSERT_FALSE(tv.isNull());
    ASSERT_NE(tv, cast);
    ASSERT_NE(tv, dlna);

    EXPECT_EQ(play->label()->text(), QStringLiteral("Play On:"));
    EXPECT_EQ(play->detailsText(), QStringLiteral("This Computer"));
    EXPECT_EQ(play->image(), tv);

    // Nothing is called on the toolbar here: it has to follow the change of the shared list by
    // itself.
    KDRenderersList::shared().setCurrentRenderer(KDChromecastRenderer::rendererWithUUID(
        QStringLiteral("cast-1"), QStringLiteral("Living Room"), QString(), true, true));
    EXPECT_EQ(play->label()->text(), QStringLiteral("Play On:"));
    EXPECT_EQ(play->detailsText(), QStringLiteral("Living Room"));
    EXPECT_EQ(play->accessibleDescription(), QStringLiteral("Living Room"));
    EXPECT_EQ(play->image(), cast);

    KDRenderersList::shared().setCurrentRenderer(
        KDDLNARenderer::rendererWithUUID(QStringLiteral("uuid:dmr-1"), QStringLiteral("Kitchen Speaker"), QString()));
    EXPECT_EQ(play->detailsText(), QStringLiteral("Kitchen Speaker"));
    EXPECT_EQ(play->image(), dlna);

    // A kind without a picture keeps the last one but shows the name.
    auto other = std::make_shared<OtherRenderer>();
    // Posted by hand, without making this target current in the list, so the name on the button
    // must come from the notification's value. The pointer is converted to KDRendererPtr first
    // because a QVariant is unpacked by its exact type.
    foundation::NotificationCenter::defaultCenter().postNotificationWithValue(
        KDRenderersList::rendererSettingsInfoUpdatedNotification(), QVariant::fromValue(KDRendererPtr(other)),
        other.get());
    EXPECT_EQ(play->detailsText(), QStringLiteral("Other Target"));
    EXPECT_EQ(play->image(), dlna);

    KDRenderersList::shared().setCurrentRenderer(KDIOSRenderer::shared());
    EXPECT_EQ(play->detailsText(), KDIOSRenderer::shared()->name());
    EXPECT_EQ(play->image(), tv);
}

TEST_F(ToolbarTest, PlayOnWithoutTargetNamesThisComputerUnderEitherIdiom)
{
    KDToolbarButton* play = toolbar->renderersButton();
    const QString name = KDRenderersList::rendererSettingsInfoUpdatedNotification();
    // Starts from another target so that the return to "This Computer" is a visible change.
    KDRenderersList::shared().setCurrentRenderer(KDChromecastRenderer::rendererWithUUID(
        QStringLiteral("cast-2"), QStringLiteral("Bedroom"), QString(), true, true));
    ASSERT_EQ(play->detailsText(), QStringLiteral("Bedroom"));

    // The notification carries no value, which the toolbar takes as no target, even though the
    // list still holds the Bedroom one.
    foundation::NotificationCenter::defaultCenter().postNotification(name);
    EXPECT_EQ(play->detailsText(), QStringLiteral("This Computer"));
    EXPECT_EQ(play->image(), named("tbTV"));

    ui::Device::setUserInterfaceIdiom(ui::Device::Idiom::Phone);
    // Posted again so that the text is built anew under the Phone idiom.
    foundation::NotificationCenter::defaultCenter().postNotification(name);
    EXPECT_EQ(play->detailsText(), QStringLiteral("This Computer"));
}

// The desktop's name for this computer is longer than the title: at the
// default window size it shows whole, not cut to "This Com…".
TEST_F(ToolbarTest, PlayOnShowsThisComputerInFullAtTheDefaultWidth)
{
    KDToolbarButton* play = toolbar->renderersButton();
    ASSERT_EQ(play->detailsText(), QStringLiteral("This Computer"));
    for (KDToolbarButton* b : allButtons(toolbar))
        EXPECT_TRUE(b->showLabels()) << b->label()->text().toStdString();
    // The same label is read again after the target has changed twice, so the pointer relies on
    // the button keeping its label object.
    ui::Label* details = play->detailsLabel();
    // One whole line together with a scale of 1.0 means that the name was neither cut nor shrunk
    // to fit.
    EXPECT_EQ(details->lines(), QStringList{QStringLiteral("This Computer")});
    EXPECT_DOUBLE_EQ(details->actualScaleFactor(), 1.0);
    EXPECT_EQ(play->label()->lines(), QStringList{QStringLiteral("Play On:")});
    // Placed beside Settings, inside the bar.
    EXPECT_EQ(play->geometry().right() + 1 + 10, toolbar->settingButton()->geometry().left());
    EXPECT_GT(play->geometry().left(), toolbar->fileManagerButton()->geometry().right());

    // Another target's name narrows or widens it, and the bar is placed again.
    KDRenderersList::shared().setCurrentRenderer(KDChromecastRenderer::rendererWithUUID(
        QStringLiteral("cast-4"), QStringLiteral("TV"), QString(), true, true));
    // "TV" is narrower than the title, so the title decides the width again.
    EXPECT_EQ(play->width(), play->titleWidth() + 42);
    // QRect::right() is x + width - 1, so 1 is added to reach the true edge before the gap of 10.
    EXPECT_EQ(play->geometry().right() + 1 + 10, toolbar->settingButton()->geometry().left());
    KDRenderersList::shared().setCurrentRenderer(KDIOSRenderer::shared());
    EXPECT_EQ(details->lines(), QStringList{QStringLiteral("This Computer")});
    EXPECT_EQ(play->geometry().right() + 1 + 10, toolbar->settingButton()->geometry().left());

    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Lets waiting layout and paint events run before the picture is taken.
    QCoreApplication::processEvents();
    // Grabbed from the window and not from the toolbar, so the view's background behind the bar is
    // in the picture.
    EXPECT_TRUE(window.widget()->grab(toolbar->geometry()).toImage().save(
        folder + QStringLiteral("/toolbar-play-on-this-computer.png")));
}

// ---------------------------------------------------------------------------
// Pictures

TEST_F(ToolbarTest, ScreenshotsAt1024And320)
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    ASSERT_TRUE(QDir().mkpath(folder));
    KDRenderersList::shared().setCurrentRenderer(KDChromecastRenderer::rendererWithUUID(
        QStringLiteral("cast-3"), QStringLiteral("Living Room"), QString(), true, true));
    toolbar->enableHomeButton(true);
    // The wide bar shows every label and the narrow one icons alone, so the two pictures cover
    // both ends.
    for (int width : {1024, 320}) {
        setWidth(width);
        QCoreApplication::processEvents();
        const QImage image = window.widget()->grab(toolbar->geometry()).toImage();
        ASSERT_FALSE(image.isNull());
        // The grabbed image is measured in device pixels: at a ratio of 2 the 1024-point bar is
        // 2048 wide.
        EXPECT_EQ(image.width(), int(width * image.devicePixelRatio()));
        EXPECT_TRUE(image.save(folder + QStringLiteral("/toolbar-%1.png").arg(width)));
    }
}

} // namespace

#include "ToolbarTest.moc"
