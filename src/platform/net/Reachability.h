#pragma once

#include <optional>

namespace net {

// Whether the machine is online, and how. On a desktop "Wi-Fi" stands for any
// connection that is not a mobile-data one.
class Reachability {
public:
    enum Status { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

    static Reachability& forInternetConnection();
    Status currentReachabilityStatus() const;
    // Tests: a fixed answer for every instance; std::nullopt asks the system again.
    static void setStatusOverride(std::optional<Status> status);

private:
    Reachability();
};

} // namespace net
