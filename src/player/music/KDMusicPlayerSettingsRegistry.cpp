// Lists the music player's settings screen in the root settings list as the
// program loads, before main().

#include "player/music/KDMusicPlayerSettingsCommand.h"
#include "settings/KDSettingsCatalogue.h"

// The library asks the linker for this symbol, so every program that links
// it keeps this file and registers as it loads.
extern "C" void vantroc_music_player_settings_registry()
{
}

namespace {

const bool g_musicPlayerSettingsRegistered = [] {
    KDSettingsCatalogue::registerCommand(KDSettingsCatalogue::Entry::MusicPlayer,
                                         [] { return std::make_shared<KDMusicPlayerSettingsCommand>(); });
    return true;
}();

} // namespace
