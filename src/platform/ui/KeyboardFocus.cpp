/*
 * Keeps one application-wide flag that says whether the keyboard moves the focus, and answers
 * questions about Tab order from Qt's focus chain. Callers raise the flag with setKeyboardInUse,
 * an event filter on the application lowers it on a mouse press, and showsFocusRing joins it with
 * a widget's own focus. The other half walks the chain: firstKeyboardTarget picks one widget,
 * while tabStops collects a list that moveFocusAlong can then step through.
 */
#include "platform/ui/KeyboardFocus.h"

#include "platform/ui/CollectionView.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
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
        // The second press of a quick pair arrives as a double click instead of a press, so both
        // types count.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            if (g_keyboardInUse) {
                g_keyboardInUse = false;
                // A ring needs the focus, so the focus widget is the only one that can have to
                // lose it. The repaint is asked for only when the flag really changes.
                if (QWidget* focus = QApplication::focusWidget())
                    focus->update();
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

bool takesTab(const QWidget* w, const QWidget* root)
{
    // Qt::TabFocus is one bit that StrongFocus and WheelFocus also contain, hence the mask.
    // isVisibleTo(root) holds even while root itself is still hidden, so a form can be asked
    // before it is shown. A widget with a focus proxy hands its focus on and is no stop of its
    // own.
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisibleTo(root)
        && !w->focusProxy();
}

// Whether `w` lies inside a list's cell below `root`.
bool insideCell(const QWidget* w, const QWidget* root)
{
    // The walk ends before root, so a root that is itself a cell does not make its children count
    // as inside one.
    for (const QWidget* p = w; p && p != root; p = p->parentWidget())
        if (qobject_cast<const CollectionViewCell*>(p))
            return true;
    return false;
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
    // Without an application nothing is remembered, so a later call can still install the filter;
    // after that, further calls do nothing. The application owns the filter.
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
    // The caller may have lowered the opacity, as for a disabled control; the ring is drawn
    // without that, and restore() gives the caller's state back.
    painter.setOpacity(1);
    painter.setPen(QPen(color, thickness));
    painter.setBrush(Qt::NoBrush);
    // A stroke is centred on its path, so moving the path in by half of the 2-point pen, 1 point,
    // keeps the whole ring inside `rect`.
    const qreal inset = thickness / 2;
    painter.drawRoundedRect(rect.adjusted(inset, inset, -inset, -inset), radius, radius);
    painter.restore();
}

bool showsFocusRing(const QWidget* widget)
{
    return widget && widget->hasFocus() && g_keyboardInUse;
}

bool isBackKey(const QKeyEvent* event)
{
    // The keypad bit is masked out because it can accompany arrow keys and would spoil the exact
    // comparison with AltModifier. Other modifiers do count: Shift+Backspace is not a back key.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return (modifiers == Qt::NoModifier && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Backspace))
        || (modifiers == Qt::AltModifier && event->key() == Qt::Key_Left);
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
    // The chain is circular, so coming back to root ends the walk; the guard bounds it should root
    // not turn up again.
    for (int guard = 0; w && w != root && guard < 100000; w = w->nextInFocusChain(), ++guard) {
        if (!root->isAncestorOf(w) || !takesTab(w, root))
            continue;
        // A text field ends the search even when a list came earlier. A read-only text edit is no
        // field here, but it is a scroll area and so can be taken as the list.
        if (isTextField(w)) {
            field = w;
            break;
        }
        if (!list && lists && qobject_cast<QAbstractScrollArea*>(w))
            list = w;
    }
    return field ? field : list;
}

QList<QWidget*> tabStops(QWidget* root)
{
    QList<QWidget*> stops;
    if (!root)
        return stops;
    // The focus chain runs through the whole window in Tab order.
    QWidget* w = root;
    // Starts at root itself, unlike firstKeyboardTarget, so that root can be a stop too.
    for (int guard = 0; w && guard < 100000; ++guard) {
        if ((w == root || root->isAncestorOf(w)) && takesTab(w, root) && !insideCell(w, root))
            stops.append(w);
        w = w->nextInFocusChain();
        if (w == root)
            break;
    }
    return stops;
}

bool moveFocusAlong(const QList<QWidget*>& stops, bool next)
{
    if (stops.isEmpty())
        return false;
    QWidget* focus = QApplication::focusWidget();
    qsizetype at = stops.indexOf(focus);
    // The focus within a stop (a list holds its search field, a field its
    // own buttons): the innermost stop holding it.
    if (at < 0 && focus) {
        // A later match replaces the one found only when it lies inside it, which leaves the
        // innermost stop whatever the order of the list.
        for (qsizetype i = 0; i < stops.size(); ++i)
            if (stops.at(i)->isAncestorOf(focus) && (at < 0 || stops.at(at)->isAncestorOf(stops.at(i))))
                at = i;
    }
    const qsizetype n = stops.size();
    // Going back adds n - 1 instead of subtracting 1, so the left side of % cannot be negative.
    // With 4 stops, back from 0 gives 3 % 4 = 3, and forward from 3 gives 4 % 4 = 0.
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    stops.at(to)->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

} // namespace ui
