#pragma once

// Skipping a test whose real peers (servers in network namespaces, daemons from
// Debian) cannot be started. scripts/test sets VANTROC_REAL_PEERS_REQUIRED=1 when
// it runs as root and could make a network namespace: there such a test has
// failed, not skipped, so a missing install step or a broken fixture cannot hide
// behind a green total.

#include <QtGlobal>

#include <gtest/gtest.h>

namespace testsupport {

inline bool realPeersRequired()
{
    return qEnvironmentVariableIntValue("VANTROC_REAL_PEERS_REQUIRED") == 1;
}

} // namespace testsupport

// Ends the test: a failure where real peers are required, else a skip with the reason.
#define VT_SKIP_WITHOUT_REAL_PEERS(why)                                                                            \
    do {                                                                                                           \
        if (::testsupport::realPeersRequired())                                                                    \
            GTEST_FAIL() << "the real peers could not be started where network namespaces work: " << (why);       \
        GTEST_SKIP() << (why);                                                                                     \
    } while (0)
