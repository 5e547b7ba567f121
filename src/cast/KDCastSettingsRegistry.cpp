// Hands the settings what they need of the renderers as the program loads,
// before main(): the "Other" DLNA screen of the root settings list, and the
// current renderer, announced when the renderer check is switched.

#include "cast/KDOtherDLNASettingsCommand.h"
#include "cast/KDRenderersList.h"
#include "settings/KDCurrentRendererSource.h"
#include "settings/KDSettingsCatalogue.h"

// The library asks the linker for this symbol, so every program that links
// it keeps this file and registers as it loads.
extern "C" void vantroc_cast_settings_registry()
{
}

namespace {

const bool g_castSettingsRegistered = [] {
    KDSettingsCatalogue::registerCommand(KDSettingsCatalogue::Entry::DLNAOther,
                                         [] { return std::make_shared<KDOtherDLNASettingsCommand>(); });
    KDCurrentRendererSource::install([] {
        const KDRendererPtr renderer = KDRenderersList::shared().currentRenderer();
        return KDCurrentRendererSource::Current{QVariant::fromValue(renderer), renderer.get()};
    });
    return true;
}();

} // namespace
