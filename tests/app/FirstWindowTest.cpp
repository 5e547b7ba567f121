// The first window fits the screen it opens on, frame included: on a real X
// server (Xvfb) with a window manager that frames its windows (openbox), whose
// desktop keeps a panel's band for itself (the panel's struts, which the
// window manager takes out of the work area it announces) and, on a dense
// screen, scales by two (the Xft.dpi resource a desktop sets, or
// QT_SCALE_FACTOR), the window the delegate makes lies inside the area
// windows may take with its title bar and borders, at its usual 1024 x 768
// where that fits and as large as the area allows where it does not. The
// window is made in a child process of this program on that server.
#include "app/KDAppDelegate.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"
#include "support/PrivateDesktop.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

struct FirstWindowScreen {
    const char* name;
    QSize pixels;
    QRect workArea;    // in pixels, as the desktop announces it
    int dpi;           // the desktop's font DPI
    const char* scale; // QT_SCALE_FACTOR, or none
    QRect available;   // in the application's points
};

void PrintTo(const FirstWindowScreen& c, std::ostream* os)
{
    *os << c.name;
}

class FirstWindowTest : public ::testing::TestWithParam<FirstWindowScreen> {};

TEST_P(FirstWindowTest, FitsTheAreaWindowsMayTakeWithItsFrame)
{
    const FirstWindowScreen& c = GetParam();
    testsupport::PrivateDesktop desktop(c.pixels);
    ASSERT_FALSE(desktop.display().isEmpty()) << "no X server started (scripts/deps installs xvfb)";
    ASSERT_TRUE(desktop.start(c.workArea, c.dpi)) << "no window manager announced the work area (scripts/deps installs openbox)";

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), desktop.display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char* scaling : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                                "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        env.remove(QString::fromLatin1(scaling));
    if (c.scale)
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.scale));
    const QRect& a = c.available;
    env.insert(QStringLiteral("VANTROC_TEST_AVAILABLE"),
               QStringLiteral("%1,%2,%3,%4").arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height()));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=FirstWindowChild.DISABLED_OnTheScreenGiven")});
    ASSERT_TRUE(child.waitForFinished(60000)) << child.readAll().toStdString();
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Screens, FirstWindowTest,
    ::testing::Values(
        // A laptop's screen with a panel along the top: 768 pixels are too
        // few for 768 points of window and a title bar.
        FirstWindowScreen{"Laptop", {1366, 768}, {0, 32, 1366, 736}, 96, nullptr, {0, 32, 1366, 736}},
        // A small screen without a panel.
        FirstWindowScreen{"Small", {800, 600}, {0, 0, 800, 600}, 96, nullptr, {0, 0, 800, 600}},
        // A dense screen with a panel along the bottom, at scale two by the
        // desktop's font DPI and by Qt's own scale factor.
        FirstWindowScreen{"DenseAtScaleTwo", {2560, 1440}, {0, 0, 2560, 1392}, 192, nullptr, {0, 0, 1280, 696}},
        FirstWindowScreen{"DenseAtQtScaleTwo", {2560, 1440}, {0, 0, 2560, 1392}, 96, "2", {0, 0, 1280, 696}},
        // Room enough: the usual first size, inside the area.
        FirstWindowScreen{"Desktop", {1920, 1080}, {0, 27, 1920, 1053}, 96, nullptr, {0, 27, 1920, 1053}}),
    [](const ::testing::TestParamInfo<FirstWindowScreen>& info) { return std::string(info.param.name); });

std::string text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

QList<int> environmentNumbers(const char* variable)
{
    QList<int> values;
    for (const QString& part : qEnvironmentVariable(variable).split(u','))
        values.append(part.toInt());
    return values;
}

// Run by FirstWindowTest in a child process on the X server it started.
TEST(FirstWindowChild, DISABLED_OnTheScreenGiven)
{
    const QList<int> area = environmentNumbers("VANTROC_TEST_AVAILABLE");
    ASSERT_EQ(area.size(), 4);
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ui::Animation::setAnimationsEnabled(false);
    testsupport::TestHome home;
    KDAppDelegate delegate;

    ui::Window* window = delegate.makeMainWindow();
    QWidget* widget = window->widget();
    QScreen* screen = widget->screen();
    ASSERT_TRUE(screen);
    // The desktop's announcements reached the application.
    const QRect available = screen->availableGeometry();
    ASSERT_EQ(text(available), text(QRect(area[0], area[1], area[2], area[3])));

    window->makeKeyAndVisible();
    QWindow* handle = widget->windowHandle();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(handle, 10000));
    const QMargins frame = handle->frameMargins();
    ASSERT_GT(frame.top(), 0) << "the window manager puts a title bar on the window";
    // 1024 x 768 where the area has room for that and the frame, else as
    // large as it allows.
    const QSize expected = QSize(1024, 768).boundedTo(available.size().shrunkBy(frame));
    const bool fits = QTest::qWaitFor(
        [&] { return available.contains(handle->frameGeometry()) && handle->geometry().size() == expected; }, 10000);
    EXPECT_TRUE(fits) << "window " << text(handle->geometry()) << " with its frame " << text(handle->frameGeometry())
                      << " in " << text(available) << ", " << expected.width() << "x" << expected.height()
                      << " expected";
    EXPECT_EQ(widget->size(), expected);
    delegate.closeMainWindow();
    ui::Animation::setAnimationsEnabled(true);
}

} // namespace
