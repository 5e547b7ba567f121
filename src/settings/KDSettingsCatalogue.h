#pragma once

#include "settings/KDSettingsCommand.h"

#include <functional>

// The settings screens of other parts of the program that the root settings
// list opens (the players, the DLNA servers and renderers, SMB). Each part
// registers the maker of its screen's command as the program loads, before
// main(); the root list asks for a fresh command every time it is built and
// places each in its fixed row. An entry nobody registered has no row.
// Registration happens before main(); lookups on the main thread.
class KDSettingsCatalogue {
public:
    enum class Entry {
        MusicPlayer,
        VideoPlayer,
        DLNARemoteAccess,
        DLNAOther,
        SMB2,
    };
    using Maker = std::function<KDSettingsCommandPtr()>;

    // Replaces the maker of that entry.
    static void registerCommand(Entry entry, Maker maker);
    // A new command for the entry, nullptr when none is registered.
    static KDSettingsCommandPtr makeCommand(Entry entry);

    KDSettingsCatalogue() = delete;
};
