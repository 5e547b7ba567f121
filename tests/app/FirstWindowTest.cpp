// The first window fits the screen it opens on, frame included: on a real X
// server (Xvfb) with a window manager that frames its windows (openbox), whose
// desktop keeps a panel's band for itself (the panel's struts, which the
// window manager takes out of the work area it announces) and, on a dense
// screen, scales by two (the Xft.dpi resource a desktop sets, or
// QT_SCALE_FACTOR), the window the delegate makes lies inside the area
// windows may take with its title bar and borders, at its usual 1024 x 768
// where that fits and as large as the area allows where it does not. The
// window is made in a child process of this program on that server.
//
// The same holds for the program itself under each window manager and scale:
// started on a private X server with openbox (and a panel of the test's),
// fluxbox (with its toolbar) or IceWM (with its taskbar), at scale one, one
// and a half and two (Qt's scale factor, its factor for the screen, or the
// desktop's font DPI of 192), on small and large screens, its window settles
// with the window manager's frame inside the work area the window manager
// announces, in the middle of it, at 1024 x 768 points where that fits and
// else reaching the area's edges but for what the scale's rounding takes;
// and there it stays: over several turns of the program's event loop the
// window and its frame keep their place and the program's memory does not
// grow.
#include "app/KDAppDelegate.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"
#include "support/DrivenProgram.h"
#include "support/PrivateDesktop.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <tuple>

namespace testsupport {

void PrintTo(PrivateDesktop::WindowManager manager, std::ostream* os)
{
    static constexpr const char* names[] = {"openbox", "fluxbox", "IceWM"};
    *os << names[int(manager)];
}

} // namespace testsupport

namespace {

// Every variable through which Qt scales, left out of the child's environment
// unless the case sets one.
constexpr const char* kScalingVariables[] = {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                                             "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"};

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
    for (const char* scaling : kScalingVariables)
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

using WindowManager = testsupport::PrivateDesktop::WindowManager;

struct Scaling {
    const char* name;
    QSize pixels;
    int dpi;              // the desktop's font DPI
    const char* variable; // a scaling variable of Qt's set for the program, or none
    const char* value;
    double scale; // what the program's points are in pixels
};

const Scaling kScalings[] = {
    {"800x600", {800, 600}, 96, nullptr, nullptr, 1},
    {"1024x768", {1024, 768}, 96, nullptr, nullptr, 1},
    {"1920x1080", {1920, 1080}, 96, nullptr, nullptr, 1},
    {"1920x1080AtQtScaleOneAndAHalf", {1920, 1080}, 96, "QT_SCALE_FACTOR", "1.5", 1.5},
    {"2560x1440AtQtScaleOneAndAHalf", {2560, 1440}, 96, "QT_SCALE_FACTOR", "1.5", 1.5},
    {"2560x1440AtQtScaleTwo", {2560, 1440}, 96, "QT_SCALE_FACTOR", "2", 2},
    {"2560x1440AtScreenScaleTwo", {2560, 1440}, 96, "QT_SCREEN_SCALE_FACTORS", "2", 2},
    {"2560x1440AtFontDpi192", {2560, 1440}, 192, nullptr, nullptr, 2},
};

void PrintTo(const Scaling& s, std::ostream* os)
{
    *os << s.name;
}

using Desktop = std::tuple<WindowManager, Scaling>;

std::string desktopName(const ::testing::TestParamInfo<Desktop>& info)
{
    static constexpr const char* managers[] = {"Openbox", "Fluxbox", "IceWM"};
    return std::string(managers[int(std::get<0>(info.param))]) + "_" + std::get<1>(info.param).name;
}

// The resident memory of the process `pid` in bytes, or -1.
qint64 residentBytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

class FirstWindowUnderWindowManagers : public ::testing::TestWithParam<Desktop> {};

TEST_P(FirstWindowUnderWindowManagers, SettlesWithItsFrameInsideTheWorkAreaAndStays)
{
    const auto& [manager, s] = GetParam();
    testsupport::PrivateDesktop desktop(s.pixels, manager);
    ASSERT_FALSE(desktop.display().isEmpty()) << "no X server started (scripts/deps installs xvfb)";
    QRect area;
    if (manager == WindowManager::Openbox) {
        // A panel of the test's along the bottom, as a desktop's.
        area = QRect(0, 0, s.pixels.width(), s.pixels.height() - 40);
        ASSERT_TRUE(desktop.start(area, s.dpi)) << "openbox did not start (scripts/deps installs it)";
    } else {
        area = desktop.startAsItComes(s.dpi);
        ASSERT_FALSE(area.isEmpty()) << "the window manager did not start with its panel (scripts/deps installs it)";
    }

    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    testsupport::DrivenProgram program;
    program.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    program.setEnvironment(QStringLiteral("DISPLAY"), desktop.display());
    program.unsetEnvironment(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char* scaling : kScalingVariables)
        program.unsetEnvironment(QString::fromLatin1(scaling));
    if (s.variable)
        program.setEnvironment(QString::fromLatin1(s.variable), QString::fromLatin1(s.value));
    ASSERT_TRUE(program.start(home.path())) << program.log().toStdString();
    const qint64 pid = program.process().processId();

    // Settled: managed, framed, with the frame inside the work area, and so
    // still after a turn of the program's event loop (the window manager
    // changes a window and its frame one after the other).
    xcb_window_t window = 0;
    QRect client;
    QRect frame;
    const auto inside = [&] {
        client = desktop.geometryOf(window);
        frame = desktop.frameOf(window);
        return !client.isEmpty() && frame != client && frame.contains(client) && area.contains(frame);
    };
    const bool settled = QTest::qWaitFor(
        [&] {
            if (!window)
                window = desktop.clientWindowOf(pid);
            if (!window || !inside())
                return false;
            const QRect seen = client;
            const QRect seenFrame = frame;
            program.shownTexts();
            return inside() && client == seen && frame == seenFrame;
        },
        testsupport::DrivenProgram::kWaitMs);
    ASSERT_TRUE(settled) << "window " << text(client) << " with its frame " << text(frame) << " in the work area "
                         << text(area) << "\n"
                         << program.log().right(3000).toStdString();

    // At 1024 x 768 points, else as large as the area allows along the side
    // that has no room for that: exactly at scale one, and but for the
    // points the program leaves for the rounding between points and pixels
    // (two at each edge) and the window manager's steps at another scale.
    const QSize usual(qRound(1024 * s.scale), qRound(768 * s.scale));
    const int rounding = s.scale == 1 ? 0 : int(std::ceil(4 * s.scale)) + 2;
    EXPECT_LE(client.width(), usual.width());
    EXPECT_LE(client.height(), usual.height());
    EXPECT_TRUE(client.width() == usual.width() || frame.width() >= area.width() - rounding)
        << text(frame) << " in " << text(area);
    EXPECT_TRUE(client.height() == usual.height() || frame.height() >= area.height() - rounding)
        << text(frame) << " in " << text(area);
    // In the middle of the area: with its frame where the program had to
    // fit it to the frame; else placed before the frame was known, the
    // frame where the window was to be, and so off by half the frame.
    const QSize added = frame.size() - client.size();
    EXPECT_LE(std::abs(frame.center().x() - area.center().x()), added.width() / 2 + rounding / 2 + 1)
        << text(frame) << " in " << text(area);
    EXPECT_LE(std::abs(frame.center().y() - area.center().y()), added.height() / 2 + rounding / 2 + 1)
        << text(frame) << " in " << text(area);

    // It stays: each answer of the program's UI driver comes from a turn of
    // its event loop.
    const qint64 before = residentBytes(pid);
    ASSERT_GT(before, 0);
    for (int turn = 0; turn < 5; ++turn) {
        program.shownTexts();
        ASSERT_EQ(program.process().state(), QProcess::Running) << program.log().right(3000).toStdString();
        EXPECT_EQ(text(desktop.geometryOf(window)), text(client)) << "turn " << turn;
        EXPECT_EQ(text(desktop.frameOf(window)), text(frame)) << "turn " << turn;
    }
    const qint64 after = residentBytes(pid);
    EXPECT_LT(after - before, qint64(64) << 20) << before << " bytes resident, then " << after;
}

INSTANTIATE_TEST_SUITE_P(WindowManagers, FirstWindowUnderWindowManagers,
                         ::testing::Combine(::testing::Values(WindowManager::Openbox, WindowManager::Fluxbox,
                                                              WindowManager::IceWM),
                                            ::testing::ValuesIn(kScalings)),
                         desktopName);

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
    // large as it allows; at a scale other than one less two points at each
    // edge, which cover the rounding between points and pixels.
    const int rounding = screen->devicePixelRatio() == 1.0 ? 0 : 2;
    const QSize usable = available.size().shrunkBy(QMargins(rounding, rounding, rounding, rounding));
    const QSize expected = QSize(1024, 768).boundedTo(usable.shrunkBy(frame));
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
