#pragma once

#include <QList>
#include <QRectF>

class QKeyEvent;
class QPainter;
class QWidget;

namespace ui {

// Whether the user works the window from the keyboard: a widget sets it when
// a key or Tab moves its focus, and any mouse press in the application clears
// it. Focus rings show only while it is set, so a mouse user sees none.
// Main thread only.
bool keyboardInUse();
void setKeyboardInUse(bool inUse);

// Starts clearing the flag on mouse presses (once per application; widgets
// that draw a ring call it when made).
void followPointerForFocusRings();

// The keyboard focus ring around `rect` in `widget`'s highlight colour, as the
// lists draw theirs.
void drawFocusRing(QPainter& painter, const QWidget* widget, const QRectF& rect, qreal radius = 4);

// Whether `widget` shows its ring now: it has the focus and the keyboard is in use.
bool showsFocusRing(const QWidget* widget);

// Escape, BackSpace or Alt+Left: the keys that go back one level (a column,
// a screen of a navigation stack).
bool isBackKey(const QKeyEvent* event);

// The first widget shown inside `root`, in Tab order, that a form or a
// popover gives the keyboard to when it opens: a text field when there is
// one, else (with `lists`) a list; nullptr when there is neither.
QWidget* firstKeyboardTarget(QWidget* root, bool lists);

// The widgets Tab stops at inside `root` (`root` included), in the window's
// Tab order: shown, enabled and taking Tab. A list is one stop: what its
// cells hold is reached through its rows (Return, the Menu key), not by Tab.
QList<QWidget*> tabStops(QWidget* root);

// Gives the keyboard to the stop after the one holding it (before it, with
// `next` false), coming round at either end; when none holds it, to the first
// (last) stop. False, and nothing moves, when there are no stops.
bool moveFocusAlong(const QList<QWidget*>& stops, bool next);

} // namespace ui
