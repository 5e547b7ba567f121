// The external screen: a second monitor is the user's workspace, so pictures
// go there only when "Use a second screen for playback" is on, and then to the
// first screen that is not the main window's. There the browser puts its pages
// in a full-screen window, shows its placeholder on the device and keeps its
// bars shown, while the main window keeps the keyboard; closing the browser,
// or unplugging the screen, closes that window. Two screens need the
// offscreen platform's screen file, read when the application starts, so the
// test runs its own binary again with it; the screen is unplugged by handing
// the platform a configuration without it.

#include "cast/viewer/ViewerFixture.h"

#include "model/KDExternalScreen.h"
#include "platform/ui/Screens.h"
#include "viewer/KDAirPlayView.h"
#include "viewer/KDImagePlayerCommand.h"
#include "support/ScreensChild.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <qpa/qplatformnativeinterface.h>

namespace {

const char kTwoScreens[] = R"({"screens": [
    {"name": "main", "x": 0, "y": 0, "width": 1280, "height": 800, "logicalDpi": 96, "dpr": 1},
    {"name": "tv", "x": 1280, "y": 0, "width": 1280, "height": 720, "logicalDpi": 96, "dpr": 1}]})";

// Replaces the offscreen platform's screens, as plugging or unplugging a
// display would; screens are matched by name.
void setScreens(const QJsonObject& configuration)
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    ASSERT_TRUE(native);
    using SetConfiguration = void (*)(const QJsonObject&, QPlatformNativeInterface*);
    auto set = reinterpret_cast<SetConfiguration>(native->nativeResourceForIntegration("setConfiguration"));
    ASSERT_TRUE(set) << "the offscreen platform takes a new configuration";
    set(configuration, native);
}

QJsonObject oneScreen()
{
    QJsonObject all = QJsonDocument::fromJson(kTwoScreens).object();
    all[QStringLiteral("screens")] = QJsonArray{all[QStringLiteral("screens")].toArray().first()};
    return all;
}

} // namespace

TEST(ExternalScreen, PicturesGoToASecondScreenAndThePlaceholderStaysHere)
{
    const testsupport::ChildRun child = testsupport::runWithScreens(
        kTwoScreens, QStringLiteral("ExternalScreenChild.DISABLED_*"), 60000);
    ASSERT_TRUE(child.finished) << child.output.toStdString();
    EXPECT_EQ(child.exitCode, 0) << child.output.toStdString();
    EXPECT_TRUE(child.output.contains("[  PASSED  ] 4 tests")) << child.output.toStdString();
}

class ExternalScreenChild : public ViewerTest {};

TEST_F(ExternalScreenChild, DISABLED_OffByDefaultThePicturesStayInTheWindow)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    KDImagePlayerCommand play;
    play.playMediaArray(documentsPictures(3), 1);
    ZGPhotoBrowser* b = browser();
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->externalWindow()) << "the second monitor is left alone";
    EXPECT_EQ(b->pagingView()->window(), b->view()->window());
    EXPECT_FALSE(b->airPlayView());
    for (QWidget* top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->isVisible() && top->screen() == QGuiApplication::screens().at(1))
            << "nothing shows on the second monitor: " << top->objectName().toStdString();
    closeBrowser();
}

// With the main window on the second listed monitor, the first listed one is
// the other screen.
TEST_F(ExternalScreenChild, DISABLED_TheScreenUsedIsTheOneWithoutTheMainWindow)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* first = QGuiApplication::screens().at(0);
    QScreen* second = QGuiApplication::screens().at(1);
    KDGeneralSettings::shared().setUseSecondScreen(true);
    window.widget()->setScreen(second);
    window.widget()->move(second->geometry().topLeft());
    ASSERT_EQ(ui::Screens::mainScreen(), second);
    EXPECT_EQ(KDExternalScreen::screen(), first);

    KDImagePlayerCommand play;
    play.playMediaArray(documentsPictures(2), 0);
    ZGPhotoBrowser* b = browser();
    ASSERT_TRUE(b);
    QPointer<QWidget> external = b->externalWindow();
    ASSERT_TRUE(external);
    EXPECT_EQ(external->screen(), first) << "not the monitor the main window is on";
    closeBrowser();
    KDGeneralSettings::shared().setUseSecondScreen(false);
    EXPECT_EQ(KDExternalScreen::screen(), nullptr) << "off: no screen for playback";
    window.widget()->setScreen(first);
    window.widget()->move(first->geometry().topLeft());
}

TEST_F(ExternalScreenChild, DISABLED_TwoScreens)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    QScreen* tv = QGuiApplication::screens().at(1);
    KDGeneralSettings::shared().setUseSecondScreen(true);
    ASSERT_EQ(KDExternalScreen::screen(), tv);
    window.widget()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.widget()));

    KDImagePlayerCommand play;
    play.playMediaArray(documentsPictures(3), 1);
    ZGPhotoBrowser* b = browser();
    ASSERT_TRUE(b);
    QPointer<QWidget> external = b->externalWindow();
    ASSERT_TRUE(external);
    EXPECT_EQ(external->screen(), tv);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(external));
    EXPECT_TRUE(external->windowState() & Qt::WindowFullScreen);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), window.widget()) << "the main window keeps the keyboard";
    EXPECT_EQ(b->pagingView()->window(), external.data());
    ZGZoomingScrollView* page = shownPage(b);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), QSize(1280, 720)) << "pages take the whole external screen";
    EXPECT_DOUBLE_EQ(page->zoomScale(), 2.4); // 400 x 300 fitted into 1280 x 720
    ASSERT_TRUE(b->airPlayView());
    EXPECT_TRUE(b->airPlayView()->isVisible());
    b->hideControls();
    EXPECT_FALSE(b->controlsHidden()) << "the bars stay while the pictures are elsewhere";
    // The keys reach the browser through the main window, as the desktop sends them.
    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Right);
    EXPECT_EQ(title(b), QStringLiteral("3 of 3"));
    saveScreenshot(window.widget(), QStringLiteral("viewer-external-placeholder.png"));
    saveScreenshot(external, QStringLiteral("viewer-external-screen.png"));

    QTest::keyClick(window.widget()->windowHandle(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(browser(), nullptr) << "Escape closes the browser";
    closeBrowser();
    EXPECT_FALSE(external) << "closing the browser closes the external window";
}

TEST_F(ExternalScreenChild, DISABLED_UnpluggingTheScreenBringsThePicturesBack)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    KDGeneralSettings::shared().setUseSecondScreen(true);
    KDImagePlayerCommand play;
    play.playMediaArray(documentsPictures(3), 0);
    ZGPhotoBrowser* b = browser();
    ASSERT_TRUE(b);
    QPointer<QWidget> external = b->externalWindow();
    ASSERT_TRUE(external);

    setScreens(oneScreen());
    ASSERT_TRUE(QTest::qWaitFor([&] { return external.isNull(); }, 5000)) << "the external window closes";
    EXPECT_EQ(QGuiApplication::screens().size(), 1);
    EXPECT_EQ(b->pagingView()->window(), b->view()->window()) << "the pages are back in the browser";
    EXPECT_FALSE(b->airPlayView()) << "the placeholder goes with the screen";
    ZGZoomingScrollView* page = shownPage(b);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), b->view()->size()) << "pages are laid out for the browser again";
    EXPECT_TRUE(QTest::qWaitFor([&] { return b->controlsHidden(); }, 10000)) << "the bars hide again on their own";

    setScreens(QJsonDocument::fromJson(kTwoScreens).object());
    ASSERT_TRUE(QTest::qWaitFor([&] { return b->externalWindow() != nullptr; }, 5000));
    EXPECT_EQ(b->externalWindow()->screen(), QGuiApplication::screens().at(1)) << "a screen plugged in again is used";
    closeBrowser();
}
