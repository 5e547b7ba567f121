#pragma once

#include "browser/KDCommand.h"

#include <functional>

// "Refresh" on the servers screen: rediscovers DLNA media servers and SMB
// hosts and shows "Please wait..." in place of the row for 4 seconds,
// whatever the state of discovery then. Main thread.
class KDRefreshCommand : public KDCommand {
public:
    KDRefreshCommand(); // type 2, "Refresh"

    static constexpr int waitingMilliseconds = 4000;

    void executeWithMedia(const KDMediaInfoPtr& media) override;
    using KDCommand::executeWithMedia;
    // Ends the waiting state of the shared servers loader.
    void updateRefreshButton();

    // Tests: the delayed end of the waiting state goes to `scheduler` (delay
    // in milliseconds, the call to make then) instead of the main run loop;
    // an empty function restores the run loop.
    using Scheduler = std::function<void(int milliseconds, std::function<void()> call)>;
    static void setSchedulerForTesting(Scheduler scheduler);

private:
    static void endWaiting();
};
