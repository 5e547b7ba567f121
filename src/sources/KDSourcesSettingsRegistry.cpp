// Lists the settings screens of the network sources in the root settings list
// as the program loads, before main(): the DLNA servers (remote access) and
// SMB 2/3.

#include "settings/KDSettingsCatalogue.h"
#include "sources/network/dlna/KDDLNAServersSettingsCommand.h"
#include "sources/network/smb/KDSMB2SettingsCommand.h"

// The library asks the linker for this symbol, so every program that links
// it keeps this file and registers as it loads.
extern "C" void vantroc_sources_settings_registry()
{
}

namespace {

const bool g_sourcesSettingsRegistered = [] {
    KDSettingsCatalogue::registerCommand(KDSettingsCatalogue::Entry::DLNARemoteAccess,
                                         [] { return std::make_shared<KDDLNAServersSettingsCommand>(); });
    KDSettingsCatalogue::registerCommand(KDSettingsCatalogue::Entry::SMB2,
                                         [] { return std::make_shared<KDSMB2SettingsCommand>(); });
    return true;
}();

} // namespace
