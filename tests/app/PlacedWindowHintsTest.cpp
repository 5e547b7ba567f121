// The windows the program places itself tell the window manager sizes it can
// read: on a real X server (Xvfb, with openbox) at scale one and a half and
// two (Qt's scale factor, or the desktop's font DPI of 192), where Qt asks the
// window manager to size windows in steps of the scale's pixels, neither the
// first window (ui::Screens::placeNewWindow) nor a frameless window shown on a
// screen without taking the keyboard (ui::Screens::showWithoutActivating)
// announces a base size below zero, which a window manager that reads it as
// an unsigned number (fluxbox) turns into a window 65534 pixels each way. The
// windows are made in a child process of this program on that server, which
// reads what they announce through a connection of its own.
#include "platform/ui/Screens.h"
#include "support/ChildTests.h"
#include "support/PrivateDesktop.h"

#include <QGuiApplication>
#include <QProcessEnvironment>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

#include <xcb/xcb.h>

namespace {

struct HintScale {
    const char* name;
    int dpi;            // the desktop's font DPI
    const char* factor; // QT_SCALE_FACTOR, or none
};

void PrintTo(const HintScale& c, std::ostream* os)
{
    *os << c.name;
}

class PlacedWindowHints : public ::testing::TestWithParam<HintScale> {};

TEST_P(PlacedWindowHints, AnnounceNoBaseSizeBelowZero)
{
    const HintScale& c = GetParam();
    testsupport::PrivateDesktop desktop(QSize(1920, 1080));
    ASSERT_FALSE(desktop.display().isEmpty()) << "no X server started (scripts/deps installs xvfb)";
    ASSERT_TRUE(desktop.start(QRect(0, 0, 1920, 1080), c.dpi)) << "openbox did not start (scripts/deps installs it)";

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), desktop.display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char* scaling : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                                "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        env.remove(QString::fromLatin1(scaling));
    if (c.factor)
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(c.factor));
    const testsupport::ChildRun run =
        testsupport::runChildTests(QStringLiteral("PlacedWindowHintsChild.DISABLED_*"), 60000, env);
    ASSERT_TRUE(run.finished) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains("[  PASSED  ] 1 test")) << run.output.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Scales, PlacedWindowHints,
                         ::testing::Values(HintScale{"QtScaleOneAndAHalf", 96, "1.5"},
                                           HintScale{"QtScaleTwo", 96, "2"},
                                           HintScale{"FontDpi192", 192, nullptr}),
                         [](const ::testing::TestParamInfo<HintScale>& info) { return std::string(info.param.name); });

// What a window announces in its WM_NORMAL_HINTS (ICCCM 4.1.2.3).
struct SizeHints {
    bool read = false;
    bool hasBase = false;
    bool hasSteps = false;
    qint32 baseWidth = 0;
    qint32 baseHeight = 0;
};

SizeHints sizeHintsOf(xcb_connection_t* connection, xcb_window_t window)
{
    SizeHints hints;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18),
        nullptr);
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 18 * 4) {
        const auto* fields = static_cast<const qint32*>(xcb_get_property_value(reply));
        // flags, four unused, minimum, maximum, steps, two aspects, base, gravity
        constexpr qint32 resizeSteps = 1 << 6;
        constexpr qint32 baseSize = 1 << 8;
        hints.read = true;
        hints.hasSteps = fields[0] & resizeSteps;
        hints.hasBase = fields[0] & baseSize;
        hints.baseWidth = fields[15];
        hints.baseHeight = fields[16];
    }
    free(reply);
    return hints;
}

// Run by PlacedWindowHints in a child process on the X server it started.
TEST(PlacedWindowHintsChild, DISABLED_OnTheScreenGiven)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    ASSERT_NE(QGuiApplication::primaryScreen()->devicePixelRatio(), 1.0) << "the desktop scales the program";
    QWidget first;
    ui::Screens::placeNewWindow(&first, QSize(640, 480));
    first.show();
    QWidget second(nullptr, Qt::Window | Qt::FramelessWindowHint);
    second.setGeometry(100, 100, 320, 240);
    ui::Screens::showWithoutActivating(&second);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first.windowHandle(), 10000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(second.windowHandle(), 10000));

    xcb_connection_t* connection = xcb_connect(qgetenv("DISPLAY").constData(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    for (QWidget* window : {&first, &second}) {
        const SizeHints hints = sizeHintsOf(connection, xcb_window_t(window->winId()));
        ASSERT_TRUE(hints.read);
        EXPECT_TRUE(hints.hasSteps) << "Qt asks for sizes in steps of the scale's pixels";
        if (hints.hasBase) {
            EXPECT_GE(hints.baseWidth, 0) << (window == &first ? "first window" : "frameless window");
            EXPECT_GE(hints.baseHeight, 0) << (window == &first ? "first window" : "frameless window");
        }
    }
    xcb_disconnect(connection);
}

} // namespace
