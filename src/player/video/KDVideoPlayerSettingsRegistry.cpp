// Lists the video player's settings screen in the root settings list as the
// program loads, before main().

#include "player/video/KDVideoPlayerSettingsCommand.h"
#include "settings/KDSettingsCatalogue.h"

// The library asks the linker for this symbol, so every program that links
// it keeps this file and registers as it loads.
extern "C" void vantroc_video_player_settings_registry()
{
}

namespace {

const bool g_videoPlayerSettingsRegistered = [] {
    KDSettingsCatalogue::registerCommand(KDSettingsCatalogue::Entry::VideoPlayer,
                                         [] { return std::make_shared<KDVideoPlayerSettingsCommand>(); });
    return true;
}();

} // namespace
