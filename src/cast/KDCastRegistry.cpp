/*
 * Connects what the DLNA client reports about media renderers to the shared renderers list.
 * Registration fills a set of callbacks and hands it to the client's hooks; each callback later
 * forwards one kind of event, with the renderer's UUID as the key that ties them together.
 */
#include "cast/KDCastRegistry.h"

#include "access/dlna/KDDLNAHooks.h"
#include "cast/KDDLNARenderer.h"
#include "cast/KDRenderersList.h"

#include <mutex>

// States cross from the client to the list as plain numbers, with no translation in stateChanged,
// so the two enumerations must agree value by value.
static_assert(qint32(KDDLNARendererEvents::StateStopped) == qint32(KDDLNARendererStateStopped));
static_assert(qint32(KDDLNARendererEvents::StateTransitioning) == qint32(KDDLNARendererStateTransitioning));
static_assert(qint32(KDDLNARendererEvents::StatePlaying) == qint32(KDDLNARendererStatePlaying));
static_assert(qint32(KDDLNARendererEvents::StateOther) == qint32(KDDLNARendererStateOther));

void KDCastRegistry::registerWithAccess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The list is looked up inside the callbacks, so registering at load does not itself call
        // KDRenderersList::shared().
        KDDLNARendererEvents events;
        events.added = [](const QString& uuid, const QString& name, const QString& icon) {
            KDRenderersList::shared().addRenderer(KDDLNARenderer::rendererWithUUID(uuid, name, icon));
        };
        events.mimeTypes = [](const std::optional<QSet<QString>>& mimeTypes, const QString& uuid) {
            KDRenderersList::shared().addMimeTypes(mimeTypes, uuid);
        };
        events.removed = [](const QString& uuid) {
            KDRenderersList::shared().removeRendererWithType(KDRendererTypeDLNA, uuid);
        };
        events.stateChanged = [](qint32 state, const QString& uuid) { KDRenderersList::shared().setState(state, uuid); };
        KDDLNAHooks::setRendererEvents(std::move(events));
    });
}

// Every program that links the cast layer keeps this file (the library asks
// the linker for this symbol), and so has the renderers routed as it loads.
extern "C" void vantroc_cast_registry()
{
}

namespace {

// The comma expression runs the registration and yields true, giving a static whose initializer
// does the work.
const bool g_castRendererEventsRegistered = (KDCastRegistry::registerWithAccess(), true);

} // namespace
