#pragma once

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

} // namespace testsupport
