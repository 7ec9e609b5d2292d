// For tests that need a service ./test.sh starts (the MariaDB server, the
// loopback platform or FTP server, a built program): without it they fail,
// so that a run without the services is never green. KARVELO_ALLOW_SKIP=1
// makes them skip instead, for a quick run by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace karvelo_test {

inline bool AllowSkip() {
    const char* v = std::getenv("KARVELO_ALLOW_SKIP");
    return v && *v && *v != '0';
}

}  // namespace karvelo_test

// Ends the current test function (SetUp or body): a skip when
// KARVELO_ALLOW_SKIP is set, else a failure. `what` says what is missing.
#define KARVELO_SERVICE_MISSING(what)                                                 \
    do {                                                                              \
        if (::karvelo_test::AllowSkip()) {                                            \
            GTEST_SKIP() << what << " (skipped: KARVELO_ALLOW_SKIP is set)";          \
        }                                                                             \
        FAIL() << what << "; run through ./test.sh (KARVELO_ALLOW_SKIP=1 skips instead)"; \
    } while (0)
