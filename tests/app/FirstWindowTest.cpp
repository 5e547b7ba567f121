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
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kDesktopWait = 20000;

// A private X server with one screen and a window manager, on a display
// number it picks itself, both stopped with the test. The server keeps what
// is set on its root window when the client that set it goes (no reset with
// the last client).
class PrivateDesktop {
public:
    explicit PrivateDesktop(const QSize& size)
        : m_size(size)
    {
        const QString server = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (server.isEmpty())
            return;
        m_server.start(server, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"), QStringLiteral("-nolisten"),
                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                QStringLiteral("%1x%2x24").arg(size.width()).arg(size.height())});
        if (!m_server.waitForStarted(10000))
            return;
        QByteArray number;
        while (!number.endsWith('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (number.trimmed().isEmpty())
            return;
        m_display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        m_connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(m_connection)) {
            xcb_disconnect(m_connection);
            m_connection = nullptr;
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
    }
    ~PrivateDesktop()
    {
        for (QProcess* process : {&m_windowManager, &m_server}) {
            if (process->state() == QProcess::NotRunning)
                continue;
            process->terminate();
            if (!process->waitForFinished(10000)) {
                process->kill();
                process->waitForFinished(10000);
            }
        }
        if (m_connection)
            xcb_disconnect(m_connection);
    }
    PrivateDesktop(const PrivateDesktop&) = delete;
    PrivateDesktop& operator=(const PrivateDesktop&) = delete;

    QString display() const { return m_connection ? m_display : QString(); }

    // Sets the X resources, here the font DPI that scales applications, and
    // for a work area smaller than the screen a panel whose struts keep the
    // rest, then starts the window manager; true once it runs and announces
    // that work area. The panel is there before the window manager, which
    // takes the windows it finds as it starts.
    bool start(const QRect& workArea, int dpi)
    {
        if (!m_connection || !m_scratch.isValid())
            return false;
        const QByteArray resources = QByteArrayLiteral("Xft.dpi:\t") + QByteArray::number(dpi) + '\n';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            quint32(resources.size()), resources.constData());
        if (workArea != QRect(QPoint(0, 0), m_size))
            addPanel(workArea);
        xcb_flush(m_connection);

        const QString manager = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (manager.isEmpty())
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It runs the command given as --startup once it manages windows.
        const QString running = m_scratch.filePath(QStringLiteral("running"));
        m_windowManager.start(manager, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                        QStringLiteral("touch ") + running});
        if (!m_windowManager.waitForStarted(10000)
            || !QTest::qWaitFor([&] { return QFileInfo::exists(running); }, kDesktopWait))
            return false;
        const std::vector<quint32> expected = {quint32(workArea.x()), quint32(workArea.y()), quint32(workArea.width()),
                                               quint32(workArea.height())};
        return QTest::qWaitFor([&] { return cardinals("_NET_WORKAREA", 4) == expected; }, kDesktopWait);
    }

private:
    xcb_atom_t atom(const char* name) const
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    // The first `count` numbers of a property of the root window; none when
    // it is not set.
    std::vector<quint32> cardinals(const char* name, quint32 count) const
    {
        std::vector<quint32> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, m_root, atom(name), XCB_ATOM_ANY, 0, count), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }

    // A dock window along the screen's edges, as a desktop's panel is, whose
    // struts leave `workArea` to the windows.
    void addPanel(const QRect& workArea)
    {
        const xcb_window_t panel = xcb_generate_id(m_connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, panel, m_root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        const xcb_atom_t dock = atom("_NET_WM_WINDOW_TYPE_DOCK");
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                            1, &dock);
        const quint32 left = quint32(workArea.x());
        const quint32 top = quint32(workArea.y());
        const quint32 right = quint32(m_size.width() - workArea.x() - workArea.width());
        const quint32 bottom = quint32(m_size.height() - workArea.y() - workArea.height());
        const quint32 lastX = quint32(m_size.width() - 1);
        const quint32 lastY = quint32(m_size.height() - 1);
        const std::vector<quint32> struts = {left, right, top, bottom, 0, lastY, 0, lastY, 0, lastX, 0, lastX};
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, panel, atom("_NET_WM_STRUT_PARTIAL"),
                            XCB_ATOM_CARDINAL, 32, quint32(struts.size()), struts.data());
        xcb_map_window(m_connection, panel);
    }

    QSize m_size;
    QTemporaryDir m_scratch;
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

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
    PrivateDesktop desktop(c.pixels);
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
