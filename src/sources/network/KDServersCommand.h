#pragma once

#include "browser/KDCommand.h"

#include <memory>

class KDServersLoader;

// "Servers" in the home column: opens the servers screen in the next column.
// Every servers screen of the process shows the one shared loader.
class KDServersCommand : public KDCommand {
public:
    KDServersCommand(); // type 0, "Open"

    // The one loader, created on first call.
    static std::shared_ptr<KDServersLoader> sharedLoader();
    // Tests: the next sharedLoader() makes a new loader.
    static void resetSharedLoader();

    // Logs the "menu_action" / "servers" event and returns a new grouped list
    // over the shared loader.
    QWidget* controllerWithFrame(const QRectF& frame) override;
    using KDCommand::controllerWithFrame;
};
