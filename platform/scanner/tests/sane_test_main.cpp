// Test entry for programs that drive SANE's test backend.
//
// Stopping a scan makes the backend cancel its reader thread; now and then
// that leaves glibc's locale lock taken, and a library's teardown at exit
// (p11-kit's freelocale) then waits on it for ever. The tests have finished
// and reported by then, so the program checks for leaks itself and ends
// without running library teardown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(__has_include)
#if __has_include(<sanitizer/lsan_interface.h>) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define KARVELO_LEAK_CHECK() __lsan_do_leak_check()
#endif
#endif
#ifndef KARVELO_LEAK_CHECK
#define KARVELO_LEAK_CHECK() ((void)0)
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::fflush(nullptr);
    KARVELO_LEAK_CHECK();
    std::_Exit(result);
}
