#pragma once

namespace ui {
class ViewController;
}

// Closes, animated, the navigation stack that holds `screen` (the modally
// shown settings screens a sign-in was started from); nothing when `screen`
// is null or in no navigation stack.
void dismissSettingsStackOf(ui::ViewController* screen);
