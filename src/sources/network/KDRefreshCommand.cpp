/*
 * Starts a new discovery of DLNA servers and SMB hosts and puts the refresh row of the shared
 * loader into its waiting state, which a delayed call ends. Both changes of state follow the same
 * path: update the refresh element, then notify the loader's listeners.
 */
#include "sources/network/KDRefreshCommand.h"

#include "access/dlna/KDDLNABrowser.h"
#include "access/smb/KNSMB3Discoverer.h"
#include "platform/foundation/Dispatch.h"
#include "platform/foundation/Localization.h"
#include "sources/network/KDServersCommand.h"
#include "sources/network/KDServersLoader.h"

namespace {

// Empty until a test sets it; executeWithMedia() takes an empty function to mean the main run
// loop.
KDRefreshCommand::Scheduler& testScheduler()
{
    static KDRefreshCommand::Scheduler scheduler;
    return scheduler;
}

} // namespace

KDRefreshCommand::KDRefreshCommand()
{
    setType(KDCommandTypeExecute);
    setName(foundation::localized("Refresh"));
}

void KDRefreshCommand::setSchedulerForTesting(Scheduler scheduler)
{
    testScheduler() = std::move(scheduler);
}

void KDRefreshCommand::executeWithMedia(const KDMediaInfoPtr&)
{
    KDDLNABrowser::shared().refresh();
    KNSMB3Discoverer::shared().refresh();
    const std::shared_ptr<KDServersLoader> loader = KDServersCommand::sharedLoader();
    loader->updateRefreshElement(true);
    loader->notifyUpdated();

    // The pending call keeps the command alive until it has run.
    const std::shared_ptr<KDCommand> self = weak_from_this().lock();
    // endWaiting() is static and uses no member, so the call also works if self is null, as it is
    // for a command not owned by a shared_ptr.
    std::function<void()> end = [self] { endWaiting(); };
    if (testScheduler())
        testScheduler()(waitingMilliseconds, std::move(end));
    else
        foundation::Dispatch::mainAfter(waitingMilliseconds, std::move(end));
}

void KDRefreshCommand::updateRefreshButton()
{
    endWaiting();
}

void KDRefreshCommand::endWaiting()
{
    // The loader is fetched when the wait ends, not captured when it starts.
    const std::shared_ptr<KDServersLoader> loader = KDServersCommand::sharedLoader();
    loader->updateRefreshElement(false);
    loader->notifyUpdated();
}
