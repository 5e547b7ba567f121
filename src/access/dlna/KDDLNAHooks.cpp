/*
 * Holds the registered event callbacks and server provider in two process-wide slots; each setter
 * replaces its slot's whole content.
 */
#include "access/dlna/KDDLNAHooks.h"

namespace {

KDDLNARendererEvents& rendererEventsSlot()
{
    // Built on first call, so registries running before main() can store into it whatever the
    // initialisation order.
    static KDDLNARendererEvents events;
    return events;
}

std::function<QList<KDFakeDLNAServerPtr>()>& fakeServersSlot()
{
    static std::function<QList<KDFakeDLNAServerPtr>()> provider;
    return provider;
}

} // namespace

void KDDLNAHooks::setRendererEvents(KDDLNARendererEvents events)
{
    rendererEventsSlot() = std::move(events);
}

const KDDLNARendererEvents& KDDLNAHooks::rendererEvents()
{
    return rendererEventsSlot();
}

void KDDLNAHooks::setFakeServersProvider(std::function<QList<KDFakeDLNAServerPtr>()> provider)
{
    fakeServersSlot() = std::move(provider);
}

QList<KDFakeDLNAServerPtr> KDDLNAHooks::fakeServers()
{
    const auto& provider = fakeServersSlot();
    // Calling an empty std::function would throw, hence the test.
    return provider ? provider() : QList<KDFakeDLNAServerPtr>();
}
