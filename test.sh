#!/bin/sh
# Installs what is missing, builds the test build (AddressSanitizer + UBSan)
# and runs every test with the throwaway services they need.
set -eu
cd "$(dirname "$0")"
./tools/deps.sh

BUILD=${KARVELO_TEST_BUILD:-build-test}
# The service scripts find the tools they start (the mock platform) in it.
export KARVELO_TEST_BUILD="$BUILD"
JOBS=${KARVELO_JOBS:-$(nproc)}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/karvelo-ccache}
# Paths inside the checkout count relative to it, so every clone shares the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}

cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKARVELO_SANITIZE=ON \
      -DKARVELO_BENCHMARKS=OFF -DCMAKE_CXX_FLAGS="-O1" >/dev/null
cmake --build "$BUILD" -j "$JOBS"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(pwd)/tools/lsan.supp}
# SANE's test backend stops its reader thread with an asynchronous cancel,
# which now and then catches it holding an allocator lock; the test program
# then waits for ever. Such a program gets one more run after its time-out
# (a real hang times out twice and fails).
exec ./tools/with-services.sh ctest --test-dir "$BUILD" --output-on-failure -j "$JOBS" \
     --repeat after-timeout:2 "$@"
