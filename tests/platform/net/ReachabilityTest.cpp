/*
 * Checks that a status override decides what the one shared Reachability reports, and that some
 * plain status comes back once the override is cleared.
 */
#include "platform/net/Reachability.h"

#include <gtest/gtest.h>

using net::Reachability;

namespace {

class ReachabilityTest : public ::testing::Test {
protected:
    // The override belongs to the process, not to a test, so it is cleared even when an assertion
    // ends the test early.
    void TearDown() override { Reachability::setStatusOverride(std::nullopt); }
};

TEST_F(ReachabilityTest, OverrideDecidesUntilCleared)
{
    Reachability& r = Reachability::forInternetConnection();
    EXPECT_EQ(&r, &Reachability::forInternetConnection());
    for (Reachability::Status s :
         {Reachability::ReachableViaWWAN, Reachability::NotReachable, Reachability::ReachableViaWiFi}) {
        Reachability::setStatusOverride(s);
        EXPECT_EQ(r.currentReachabilityStatus(), s);
    }
    Reachability::setStatusOverride(std::nullopt);
    const int status = r.currentReachabilityStatus();
    EXPECT_TRUE(status == 0 || status == 1 || status == 2) << status;
}

} // namespace
