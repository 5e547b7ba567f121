// Hands the model the general settings it obeys (keeping the history, using
// a second screen) as the program loads, before main(). The readers go to
// KDGeneralSettings::shared() on each call, so a reset of the settings is
// seen at once.

#include "model/KDModelPreferences.h"
#include "settings/KDGeneralSettings.h"

// The library asks the linker for this symbol, so every program that links
// it keeps this file and registers as it loads.
extern "C" void vantroc_general_settings_registry()
{
}

namespace {

const bool g_generalSettingsRegistered = [] {
    KDModelPreferences::install({
        [] { return KDGeneralSettings::shared().saveHistory(); },
        [] { return KDGeneralSettings::shared().useSecondScreen(); },
    });
    return true;
}();

} // namespace
