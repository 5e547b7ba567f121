#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <xcb/xcb.h>

namespace testsupport {

// A private X server with one screen and a window manager, on a display
// number it picks itself, both stopped with the test. The server keeps what
// is set on its root window when the client that set it goes (no reset with
// the last client).
class PrivateDesktop {
public:
    static constexpr int kDesktopWait = 20000;

    // Openbox frames windows and has no panel of its own; fluxbox keeps a
    // band along the bottom for its toolbar, IceWM for its taskbar.
    enum class WindowManager { Openbox, Fluxbox, IceWM };

    explicit PrivateDesktop(const QSize& size, WindowManager manager = WindowManager::Openbox)
        : m_size(size)
        , m_manager(manager)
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
    // takes the windows it finds as it starts. For a window manager without
    // a panel of its own.
    bool start(const QRect& workArea, int dpi)
    {
        if (!m_connection || !m_scratch.isValid())
            return false;
        setResources(dpi);
        if (workArea != QRect(QPoint(0, 0), m_size))
            addPanel(workArea);
        xcb_flush(m_connection);
        if (!startWindowManager())
            return false;
        const std::vector<quint32> expected = {quint32(workArea.x()), quint32(workArea.y()), quint32(workArea.width()),
                                               quint32(workArea.height())};
        return QTest::qWaitFor([&] { return cardinals(m_root, "_NET_WORKAREA", 4) == expected; }, kDesktopWait);
    }

    // Sets the font DPI and starts the window manager as it comes, with its
    // own panel where it has one; the work area it announces once it runs
    // and its panel has taken its band, or an empty rectangle.
    QRect startAsItComes(int dpi)
    {
        if (!m_connection || !m_scratch.isValid())
            return QRect();
        setResources(dpi);
        xcb_flush(m_connection);
        if (!startWindowManager())
            return QRect();
        const QRect screen(QPoint(0, 0), m_size);
        const bool hasPanel = m_manager != WindowManager::Openbox;
        QRect area;
        const bool announced = QTest::qWaitFor(
            [&] {
                area = workArea();
                return !area.isEmpty() && (area != screen) == hasPanel;
            },
            kDesktopWait);
        return announced ? area : QRect();
    }

    // The work area the window manager announces, in pixels.
    QRect workArea() const
    {
        const std::vector<quint32> area = cardinals(m_root, "_NET_WORKAREA", 4);
        return area.size() == 4 ? QRect(int(area[0]), int(area[1]), int(area[2]), int(area[3])) : QRect();
    }

    // The first window the window manager manages for the process `pid`, or 0.
    xcb_window_t clientWindowOf(qint64 pid) const
    {
        for (quint32 window : cardinals(m_root, "_NET_CLIENT_LIST", 1024))
            if (cardinals(window, "_NET_WM_PID", 1) == std::vector<quint32>{quint32(pid)})
                return window;
        return 0;
    }

    // Where `window` lies on the screen, its border excluded; empty when it
    // is gone.
    QRect geometryOf(xcb_window_t window) const
    {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
        xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
            m_connection, xcb_translate_coordinates(m_connection, window, m_root, 0, 0), nullptr);
        QRect rect;
        if (geometry && origin)
            rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        free(geometry);
        free(origin);
        return rect;
    }

    // Where `window` lies on the screen with what the window manager puts
    // around it: the child of the root window that holds it, border included.
    QRect frameOf(xcb_window_t window) const
    {
        xcb_window_t top = window;
        for (;;) {
            xcb_query_tree_reply_t* tree =
                xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, top), nullptr);
            if (!tree)
                return QRect();
            const xcb_window_t parent = tree->parent;
            free(tree);
            if (parent == m_root || parent == XCB_WINDOW_NONE)
                break;
            top = parent;
        }
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, top), nullptr);
        if (!geometry)
            return QRect();
        // A window's position is that of its border's outer corner.
        const int border = geometry->border_width;
        const QRect rect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border);
        free(geometry);
        return rect;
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

    // The first `count` numbers (or windows) of a property of `window`; none
    // when it is not set.
    std::vector<quint32> cardinals(xcb_window_t window, const char* name, quint32 count) const
    {
        std::vector<quint32> values;
        xcb_get_property_reply_t* reply = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, atom(name), XCB_ATOM_ANY, 0, count), nullptr);
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        free(reply);
        return values;
    }

    void setResources(int dpi)
    {
        const QByteArray resources = QByteArrayLiteral("Xft.dpi:\t") + QByteArray::number(dpi) + '\n';
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_root, XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                            quint32(resources.size()), resources.constData());
    }

    // Starts the window manager with a home of its own; true once it
    // manages windows.
    bool startWindowManager()
    {
        static constexpr const char* names[] = {"openbox", "fluxbox", "icewm"};
        const QString manager = QStandardPaths::findExecutable(QString::fromLatin1(names[int(m_manager)]));
        if (manager.isEmpty())
            return false;
        const QString home = m_scratch.filePath(QStringLiteral("home"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), m_display);
        env.insert(QStringLiteral("HOME"), home);
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
        m_windowManager.setProcessEnvironment(env);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (!QDir().mkpath(home))
            return false;
        const QString running = m_scratch.filePath(QStringLiteral("running"));
        switch (m_manager) {
        case WindowManager::Openbox:
            // It runs the command given as --startup once it manages windows.
            m_windowManager.start(manager, {QStringLiteral("--sm-disable"), QStringLiteral("--startup"),
                                            QStringLiteral("touch ") + running});
            return m_windowManager.waitForStarted(10000)
                && QTest::qWaitFor([&] { return QFileInfo::exists(running); }, kDesktopWait);
        case WindowManager::Fluxbox: {
            // A configuration of the user's own, so that it writes none: the
            // default style's wallpaper left out (setting it would pop up a
            // message where no image viewer is installed), the toolbar as
            // wide as the screen as Debian's default has it. It lists each
            // setting it fills in by default on its standard error.
            const QString config = home + QStringLiteral("/.fluxbox");
            if (!QDir().mkpath(config)
                || !writeFile(config + QStringLiteral("/overlay"), "background: none\n")
                || !writeFile(config + QStringLiteral("/init"),
                              "session.configVersion: 13\n"
                              "session.styleOverlay: ~/.fluxbox/overlay\n"
                              "session.screen0.toolbar.widthPercent: 100\n"))
                return false;
            m_windowManager.setProcessChannelMode(QProcess::SeparateChannels);
            m_windowManager.setStandardOutputFile(QProcess::nullDevice());
            m_windowManager.setStandardErrorFile(QProcess::nullDevice());
            m_windowManager.start(manager, {});
            break;
        }
        case WindowManager::IceWM:
            m_windowManager.start(manager, {});
            break;
        }
        // Both set the window that shows a window manager runs once they
        // manage the screen.
        return m_windowManager.waitForStarted(10000)
            && QTest::qWaitFor([&] { return !cardinals(m_root, "_NET_SUPPORTING_WM_CHECK", 1).empty(); },
                               kDesktopWait);
    }

    static bool writeFile(const QString& path, const QByteArray& content)
    {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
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
    WindowManager m_manager;
    QTemporaryDir m_scratch;
    QProcess m_server;
    QProcess m_windowManager;
    QString m_display;
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = 0;
};

} // namespace testsupport
