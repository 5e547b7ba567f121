#include "settings/KDSettingsRegistry.h"

#include "access/dlna/KDDLNAHooks.h"
#include "settings/KDDLNASettings.h"

#include <mutex>

void KDSettingsRegistry::registerWithAccess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        KDDLNAHooks::setFakeServersProvider([] { return KDDLNASettings::shared().fakeServersList(); });
    });
}

// Every program that links the settings layer keeps this file (the library
// asks the linker for this symbol), and so has the hooks filled as it loads.
extern "C" void vantroc_settings_registry()
{
}

namespace {

const bool g_dlnaSettingsRegistered = (KDSettingsRegistry::registerWithAccess(), true);

} // namespace
