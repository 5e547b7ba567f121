// Drives the real program's screens from a test, as a user would: a Qt
// generic plugin that the program loads when the test starts it with
// QT_PLUGIN_PATH naming this plugin's folder and
// QT_QPA_GENERIC_PLUGINS=vantrocuidriver. It connects to the local socket
// named by VANTROC_TEST_UI_DRIVER and runs one command per line, answering
// each with one line, "ok" or "fail <why>":
//
//   click <name>          a left click on the visible widget named <name>
//   rightclick <name>     the same with the right button
//   wait <name>           until a widget named <name> is visible
//   field <n> <text>      types <text> into the n-th visible text field, top first
//   shot <path>           saves the main window as a PNG at <path>
//   close                 closes the main window as a window manager's close
//                         button does, after answering (the program may end)
//   dump                  answers "ok" followed by one tab-separated line per
//                         visible named widget and a last line "end"
//
// Arguments are separated by tabs. A widget's name is its accessible name,
// else its "text" property (buttons, labels). Clicks go through the window, as a
// window system's would, so gestures and overlays see them as real input.
// A command waits up to 20 s for its widget.
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QGenericPlugin>
#include <QImage>
#include <QLineEdit>
#include <QLocalSocket>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace {

constexpr int kWaitMs = 20000;

QString nameOf(QWidget* widget)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (qobject_cast<QLineEdit*>(widget))
        return QString(); // what was typed is no name
    // Buttons, Qt's labels and the program's own (ui::Label) show a "text" property.
    return widget->property("text").toString();
}

bool reallyVisible(QWidget* widget)
{
    if (!widget->isVisible() || widget->width() <= 0 || widget->height() <= 0)
        return false;
    QWidget* window = widget->window();
    return window && window->isVisible();
}

QList<QWidget*> visibleWidgets()
{
    QList<QWidget*> found;
    for (QWidget* widget : QApplication::allWidgets()) {
        if (reallyVisible(widget))
            found << widget;
    }
    return found;
}

// The widget drawn last among those with the name: the one on top.
QWidget* find(const QString& name)
{
    QWidget* best = nullptr;
    for (QWidget* widget : visibleWidgets()) {
        if (nameOf(widget) == name && widget->isEnabled())
            best = widget;
    }
    return best;
}

QWidget* mainWindow()
{
    QWidget* best = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && (!best || widget->width() * widget->height() > best->width() * best->height()))
            best = widget;
    }
    return best;
}

class Driver : public QObject {
public:
    explicit Driver(const QString& server)
    {
        m_socket.connectToServer(server);
        connect(&m_socket, &QLocalSocket::readyRead, this, [this] { QTimer::singleShot(0, this, [this] { next(); }); });
    }

private:
    void next()
    {
        if (m_busy)
            return;
        while (m_socket.canReadLine()) {
            const QString line = QString::fromUtf8(m_socket.readLine()).chopped(1);
            m_busy = true;
            const QString answer = run(line.split(QLatin1Char('\t')));
            m_busy = false;
            m_socket.write(answer.toUtf8() + '\n');
            m_socket.flush();
        }
    }

    // Waits, turning the event loop, until `name` names a visible widget.
    QWidget* waitFor(const QString& name)
    {
        QDeadlineTimer deadline(kWaitMs);
        for (;;) {
            if (QWidget* widget = find(name))
                return widget;
            if (deadline.hasExpired())
                return nullptr;
            QTest::qWait(50);
        }
    }

    QString run(const QStringList& command)
    {
        const QString verb = command.value(0);
        if (verb == QLatin1String("click") || verb == QLatin1String("rightclick")) {
            QWidget* widget = waitFor(command.value(1));
            if (!widget)
                return QStringLiteral("fail no widget named ") + command.value(1);
            QWidget* window = widget->window();
            QWindow* handle = window->windowHandle();
            if (!handle)
                return QStringLiteral("fail the widget has no window");
            const QPoint at = widget->mapTo(window, widget->rect().center());
            const Qt::MouseButton button = verb == QLatin1String("click") ? Qt::LeftButton : Qt::RightButton;
            QTest::mouseMove(handle, at);
            QTest::mousePress(handle, button, Qt::NoModifier, at);
            QTest::mouseRelease(handle, button, Qt::NoModifier, at, 40);
            // Past a double-click's interval, so the next click counts on its own.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("wait"))
            return waitFor(command.value(1)) ? QStringLiteral("ok") : QStringLiteral("fail not shown");
        if (verb == QLatin1String("field")) {
            QList<QLineEdit*> fields;
            for (QWidget* widget : visibleWidgets()) {
                if (auto* edit = qobject_cast<QLineEdit*>(widget))
                    fields << edit;
            }
            std::stable_sort(fields.begin(), fields.end(), [](QLineEdit* a, QLineEdit* b) {
                return a->mapToGlobal(QPoint()).y() < b->mapToGlobal(QPoint()).y();
            });
            const int index = command.value(1).toInt();
            if (index < 0 || index >= fields.size())
                return QStringLiteral("fail no text field %1 of %2").arg(index).arg(fields.size());
            fields.at(index)->setFocus();
            QTest::keyClicks(fields.at(index), command.value(2));
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("shot")) {
            QWidget* window = mainWindow();
            if (!window)
                return QStringLiteral("fail no window");
            const QImage image = window->grab().toImage();
            return !image.isNull() && image.save(command.value(1), "PNG") ? QStringLiteral("ok")
                                                                          : QStringLiteral("fail not saved");
        }
        if (verb == QLatin1String("close")) {
            QWidget* window = mainWindow();
            if (!window || !window->windowHandle())
                return QStringLiteral("fail no window");
            QWindow* handle = window->windowHandle();
            QTimer::singleShot(0, handle, [handle] { handle->close(); });
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("dump")) {
            QString out = QStringLiteral("ok");
            for (QWidget* widget : visibleWidgets()) {
                const QString name = nameOf(widget);
                if (name.isEmpty())
                    continue;
                const QPoint at = widget->mapToGlobal(QPoint());
                out += QStringLiteral("\n%1\t%2\t%3,%4").arg(QString::fromLatin1(widget->metaObject()->className()),
                                                             name.simplified())
                           .arg(at.x())
                           .arg(at.y());
            }
            return out + QStringLiteral("\nend");
        }
        return QStringLiteral("fail unknown command ") + verb;
    }

    QLocalSocket m_socket;
    bool m_busy = false;
};

class UiDriverPlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ui_driver.json")
public:
    QObject* create(const QString& key, const QString&) override
    {
        if (key.compare(QLatin1String("vantrocuidriver"), Qt::CaseInsensitive) != 0)
            return nullptr;
        const QString server = qEnvironmentVariable("VANTROC_TEST_UI_DRIVER");
        if (server.isEmpty())
            return nullptr;
        return new Driver(server);
    }
};

} // namespace

#include "UiDriverPlugin.moc"
