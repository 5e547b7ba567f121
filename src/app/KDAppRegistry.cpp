// Hands the settings screens the shell's background as the program loads,
// before main(): choosing a background there stores it and shows it behind the
// main screen. The background itself is made on first use, as before.

#include "app/KDBackgrounder.h"
#include "settings/KDBackgroundChoice.h"

// The library asks the linker for this symbol, so every program that links
// it keeps this file and registers as it loads.
extern "C" void vantroc_app_registry()
{
}

namespace {

const bool g_appBackgroundRegistered = [] {
    KDBackgroundChoice::install({
        [](const QString& name) { KDBackgrounder::shared()->setBackgroundName(name); },
        [](const QImage& image) { return KDBackgrounder::shared()->setBackgroundImage(image); },
    });
    return true;
}();

} // namespace
