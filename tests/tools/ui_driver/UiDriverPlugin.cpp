// Drives the real program's screens from a test, as a user would: a Qt
// generic plugin that the program loads when the test starts it with
// QT_PLUGIN_PATH naming this plugin's folder and
// QT_QPA_GENERIC_PLUGINS=vantrocuidriver. It connects to the local socket
// named by VANTROC_TEST_UI_DRIVER and runs one command per line, answering
// each with one line, "ok" or "fail <why>":
//
//   click <name>          a left click on the visible widget named <name>
//   rightclick <name>     the same with the right button
//   tap <name>            a left click as click's, answered at once: the next
//                         click within the double-click interval may pair with it
//   wait <name>           until a widget named <name> is visible
//   gone <name>           until no widget named <name> is visible
//   field <n> <text>      types <text> into the n-th visible text field, top first
//   key <key>             presses and releases <key> (a key sequence's text, such as
//                         "Escape" or "Ctrl+W") in the main window
//   shot <path>           saves the main window as a PNG at <path>
//   close                 closes the main window as a window manager's close
//                         button does, after answering (the program may end)
//   dump                  answers "ok" followed by one tab-separated line per
//                         visible named widget and a last line "end"
//   stall                 answers "ok <ms>": the longest time the main thread
//                         went without turning its event loop since the last
//                         stall (the first starts the watch and answers "ok 0")
//
// Arguments are separated by tabs. A widget's name is its accessible name,
// else its "text" property (buttons, labels); of several with one name, a
// command takes one that a click at its middle reaches. Clicks go through the
// window, as a window system's would, so gestures and overlays see them as
// real input.
// A command waits up to 20 s for its widget.
#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QImage>
#include <QKeySequence>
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

// Whether a click at the middle of `widget` reaches it, rather than a screen
// presented over it.
bool onTop(QWidget* widget)
{
    QWidget* window = widget->window();
    QWidget* hit = window->childAt(widget->mapTo(window, widget->rect().center()));
    return hit && (hit == widget || widget->isAncestorOf(hit));
}

// Among the widgets with the name, one a click reaches, else the one drawn last.
QWidget* find(const QString& name)
{
    QWidget* best = nullptr;
    for (QWidget* widget : visibleWidgets()) {
        if (nameOf(widget) != name || !widget->isEnabled())
            continue;
        if (onTop(widget))
            return widget;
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
        if (verb == QLatin1String("click") || verb == QLatin1String("rightclick") || verb == QLatin1String("tap")) {
            QWidget* widget = waitFor(command.value(1));
            if (!widget)
                return QStringLiteral("fail no widget named ") + command.value(1);
            QWidget* window = widget->window();
            QWindow* handle = window->windowHandle();
            if (!handle)
                return QStringLiteral("fail the widget has no window");
            const QPoint at = widget->mapTo(window, widget->rect().center());
            const Qt::MouseButton button = verb == QLatin1String("rightclick") ? Qt::RightButton : Qt::LeftButton;
            QTest::mouseMove(handle, at);
            QTest::mousePress(handle, button, Qt::NoModifier, at);
            QTest::mouseRelease(handle, button, Qt::NoModifier, at, 40);
            if (verb == QLatin1String("tap"))
                return QStringLiteral("ok");
            // Past a double-click's interval, so the next click counts on its own.
            QTest::qWait(QApplication::doubleClickInterval() + 50);
            return QStringLiteral("ok");
        }
        if (verb == QLatin1String("wait"))
            return waitFor(command.value(1)) ? QStringLiteral("ok") : QStringLiteral("fail not shown");
        if (verb == QLatin1String("gone")) {
            const QString name = command.value(1);
            const auto shown = [&] {
                const QList<QWidget*> widgets = visibleWidgets();
                return std::any_of(widgets.cbegin(), widgets.cend(), [&](QWidget* w) { return nameOf(w) == name; });
            };
            QDeadlineTimer deadline(kWaitMs);
            while (shown()) {
                if (deadline.hasExpired())
                    return QStringLiteral("fail still shown");
                QTest::qWait(50);
            }
            return QStringLiteral("ok");
        }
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
        if (verb == QLatin1String("key")) {
            const QKeySequence sequence = QKeySequence::fromString(command.value(1));
            QWidget* window = mainWindow();
            QWindow* handle = window ? window->windowHandle() : nullptr;
            if (sequence.isEmpty() || !handle)
                return QStringLiteral("fail no key or no window");
            QTest::keyClick(handle, sequence[0].key(), sequence[0].keyboardModifiers());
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
        if (verb == QLatin1String("stall")) {
            if (!m_beat.isActive()) {
                // A beat every few milliseconds: a gap between two is a
                // time the event loop did not turn.
                m_beat.setInterval(kBeatMs);
                m_beat.setTimerType(Qt::PreciseTimer);
                connect(&m_beat, &QTimer::timeout, this, [this] {
                    m_longestGapMs = std::max(m_longestGapMs, m_sinceBeat.restart());
                });
                m_beat.start();
                m_sinceBeat.start();
                return QStringLiteral("ok 0");
            }
            // Up to now, this command's own wait included.
            const qint64 longest = std::max(m_longestGapMs, m_sinceBeat.elapsed());
            m_longestGapMs = 0;
            return QStringLiteral("ok %1").arg(longest);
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

    static constexpr int kBeatMs = 5;

    QLocalSocket m_socket;
    bool m_busy = false;
    QTimer m_beat;
    QElapsedTimer m_sinceBeat;
    qint64 m_longestGapMs = 0;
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
