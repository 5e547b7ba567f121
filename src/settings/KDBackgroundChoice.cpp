/*
 * Passes a background choice on to two callbacks kept in one static object. install() replaces
 * both at once, and each forwarding method tests its own callback first, because calling an empty
 * std::function throws.
 */
#include "settings/KDBackgroundChoice.h"

#include <QDebug>

#include <utility>

namespace {

// Built on first use, so install() works even while other static objects are still being
// constructed.
KDBackgroundChoice::Handlers& installedBackgroundHandlers()
{
    static KDBackgroundChoice::Handlers handlers;
    return handlers;
}

} // namespace

void KDBackgroundChoice::install(Handlers handlers)
{
    installedBackgroundHandlers() = std::move(handlers);
}

void KDBackgroundChoice::chooseNamed(const QString& name)
{
    const Handlers& handlers = installedBackgroundHandlers();
    if (!handlers.chooseNamed) {
        qWarning().noquote() << "[KDBackgroundChoice] nothing shows backgrounds; ignoring" << name;
        return;
    }
    handlers.chooseNamed(name);
}

bool KDBackgroundChoice::choosePicture(const QImage& image)
{
    const Handlers& handlers = installedBackgroundHandlers();
    if (!handlers.choosePicture) {
        qWarning().noquote() << "[KDBackgroundChoice] nothing shows backgrounds; ignoring the picked picture";
        return false;
    }
    return handlers.choosePicture(image);
}
