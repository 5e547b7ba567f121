// The first window fits the screen it opens on: on a real X server (Xvfb)
// whose desktop keeps a panel's band for itself (the work area a desktop
// announces on the root window) and, on a dense screen, scales by two (the
// Xft.dpi resource a desktop sets), the window the delegate makes lies
// inside the area windows may take, at its usual 1024 x 768 where that fits
// and as large as the area allows where it does not. The window is made in a
// child process of this program on that server.
#include "app/KDAppDelegate.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Window.h"
#include "support/TestHome.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace {

// A private X server with one screen, on a display number it picks itself,
// stopped with the test. It keeps what is set on its root window when the
// client that set it goes (no reset with the last client).
class PrivateXServer {
public:
    explicit PrivateXServer(const QSize& size)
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
    }
    ~PrivateXServer()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            if (!m_server.waitForFinished(10000)) {
                m_server.kill();
                m_server.waitForFinished(10000);
            }
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    QString display() const { return m_display; }

    // Sets what a desktop announces on the root window: the work area (the
    // screen less its panels) and the X resources, here the font DPI that
    // scales applications.
    bool announce(const QRect& workArea, int dpi) const
    {
        xcb_connection_t* connection = xcb_connect(m_display.toLatin1().constData(), nullptr);
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        const std::vector<quint32> area = {quint32(workArea.x()), quint32(workArea.y()), quint32(workArea.width()),
                                           quint32(workArea.height())};
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, atom(connection, "_NET_WORKAREA"),
                            XCB_ATOM_CARDINAL, 32, quint32(area.size()), area.data());
        const QByteArray resources = QByteArrayLiteral("Xft.dpi:\t") + QByteArray::number(dpi) + '\n';
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            quint32(resources.size()), resources.constData());
        // A round trip: both are set once the server answers.
        free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
        const bool ok = !xcb_connection_has_error(connection);
        xcb_disconnect(connection);
        return ok;
    }

private:
    static xcb_atom_t atom(xcb_connection_t* connection, const char* name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }

    QProcess m_server;
    QString m_display;
};

struct FirstWindowScreen {
    const char* name;
    QSize pixels;
    QRect workArea; // in pixels, as the desktop announces it
    int dpi;
    QRect available; // in the application's points
    QSize window;
};

void PrintTo(const FirstWindowScreen& c, std::ostream* os)
{
    *os << c.name;
}

class FirstWindowTest : public ::testing::TestWithParam<FirstWindowScreen> {};

TEST_P(FirstWindowTest, FitsTheAreaWindowsMayTake)
{
    const FirstWindowScreen& c = GetParam();
    PrivateXServer server(c.pixels);
    ASSERT_FALSE(server.display().isEmpty()) << "no X server started (scripts/deps installs xvfb)";
    ASSERT_TRUE(server.announce(c.workArea, c.dpi));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char* scaling : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING",
                                "QT_SCALE_FACTOR_ROUNDING_POLICY", "QT_USE_PHYSICAL_DPI"})
        env.remove(QString::fromLatin1(scaling));
    const QRect& a = c.available;
    env.insert(QStringLiteral("VANTROC_TEST_AVAILABLE"),
               QStringLiteral("%1,%2,%3,%4").arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height()));
    env.insert(QStringLiteral("VANTROC_TEST_WINDOW"),
               QStringLiteral("%1,%2").arg(c.window.width()).arg(c.window.height()));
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
        // A laptop's screen with a panel along the top.
        FirstWindowScreen{"Laptop", {1366, 768}, {0, 32, 1366, 736}, 96, {0, 32, 1366, 736}, {1024, 736}},
        // A dense screen at scale two with a panel along the bottom.
        FirstWindowScreen{"DenseAtScaleTwo", {2560, 1440}, {0, 0, 2560, 1392}, 192, {0, 0, 1280, 696}, {1024, 696}},
        // Room enough: the usual first size, inside the area.
        FirstWindowScreen{"Desktop", {1920, 1080}, {0, 27, 1920, 1053}, 96, {0, 27, 1920, 1053}, {1024, 768}}),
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
    const QList<int> size = environmentNumbers("VANTROC_TEST_WINDOW");
    ASSERT_EQ(area.size(), 4);
    ASSERT_EQ(size.size(), 2);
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
    EXPECT_EQ(text(widget->rect()), text(QRect(0, 0, size[0], size[1])));

    window->makeKeyAndVisible();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->windowHandle(), 10000));
    EXPECT_EQ(text(widget->rect()), text(QRect(0, 0, size[0], size[1])));
    EXPECT_TRUE(available.contains(widget->frameGeometry())) << text(widget->frameGeometry());
    delegate.closeMainWindow();
    ui::Animation::setAnimationsEnabled(true);
}

} // namespace
