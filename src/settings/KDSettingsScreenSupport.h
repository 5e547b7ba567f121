#pragma once

#include <functional>

class QAbstractButton;

namespace ui {
class NavigationController;
class ViewController;
}

// What the table and grid settings screens share.
namespace KDSettingsScreens {

// The "gnApply" button (done style) running `action`; owned by the caller.
QAbstractButton* makeDoneButton(ui::ViewController* owner, std::function<void()> action);
// Dismisses the presented settings the screen belongs to (its whole
// navigation stack), animated.
void dismissSettings(ui::ViewController* screen);
// The navigation controller holding the screen, or nullptr.
ui::NavigationController* navigationController(ui::ViewController* screen);

} // namespace KDSettingsScreens
