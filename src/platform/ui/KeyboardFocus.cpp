#include "platform/ui/KeyboardFocus.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace ui {

namespace {

bool g_keyboardInUse = false;

// Clears the keyboard flag on every mouse press, wherever it lands.
class PointerWatch : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (g_keyboardInUse) {
                g_keyboardInUse = false;
                if (QWidget* focus = QApplication::focusWidget())
                    focus->update();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

bool takesTab(const QWidget* w, const QWidget* root)
{
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(root)
        && !w->focusProxy();
}

bool isTextField(const QWidget* w)
{
    if (const auto* line = qobject_cast<const QLineEdit*>(w))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(w))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(w))
        return !plain->isReadOnly();
    return false;
}

} // namespace

bool keyboardInUse()
{
    return g_keyboardInUse;
}

void setKeyboardInUse(bool inUse)
{
    g_keyboardInUse = inUse;
}

void followPointerForFocusRings()
{
    static QObject* watch = nullptr;
    if (watch || !QCoreApplication::instance())
        return;
    watch = new PointerWatch;
    watch->setParent(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(watch);
}

void drawFocusRing(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius)
{
    constexpr qreal thickness = 2;
    QColor color = widget->palette().color(QPalette::Active, QPalette::Highlight);
    color.setAlpha(230);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(1);
    painter.setPen(QPen(color, thickness));
    painter.setBrush(Qt::NoBrush);
    const qreal inset = thickness / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

bool showsFocusRing(const QWidget* widget)
{
    return widget && widget->hasFocus() && g_keyboardInUse;
}

QWidget* firstKeyboardTarget(QWidget* root, bool lists)
{
    if (!root)
        return nullptr;
    // The focus chain runs through the whole window in Tab order; the part
    // inside `root` is what Tab visits there.
    QWidget* field = nullptr;
    QWidget* list = nullptr;
    QWidget* w = root->nextInFocusChain();
    for (int guard = 0; w && w != root && guard < 100000; w = w->nextInFocusChain(), ++guard) {
        if (!root->isAncestorOf(w) || !takesTab(w, root))
            continue;
        if (isTextField(w)) {
            field = w;
            break;
        }
        if (!list && lists && qobject_cast<QAbstractScrollArea*>(w))
            list = w;
    }
    return field ? field : list;
}

} // namespace ui
