#pragma once

class QAbstractButton;
class QWidget;

namespace ui {

// The Escape key of the desktop closes a presented screen through its own
// Done or Cancel button, so it does exactly what that button does. A screen
// marks that button once; the presentation finds it while it is shown.

// Marks `button` as the one Escape presses on the screen that shows it.
void setEscapeButton(QAbstractButton* button);

// The marked button shown and enabled inside `root` (the top-most one when
// several are), or nullptr.
QAbstractButton* shownEscapeButton(QWidget* root);

} // namespace ui
