#!/bin/sh
# Installs what is missing, builds Karvelo and starts it.
set -eu
cd "$(dirname "$0")"
./tools/deps.sh

BUILD=${KARVELO_BUILD:-build}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/karvelo-ccache}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVELO_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)"

if [ ! -x "$BUILD/bin/KarveloUI" ]; then
    echo "Karvelo's libraries are built in $BUILD/bin; the program window is not part of this build yet."
    exit 0
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop found (DISPLAY is not set). Run ./run.sh from a desktop session,"
    echo "or under a virtual display: xvfb-run -a ./run.sh"
    exit 0
fi
exec "$BUILD/bin/KarveloUI" "$@"
