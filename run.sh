#!/bin/sh
# Installs what is missing, builds Karvelo and starts it.
#
# With no marking platform configured (install.ini's server_base_url still
# holds the shipped placeholder), a demo platform is started beside the
# program: the project's loopback marking platform with the account
# demo / demo and one exam plan. See the README for a real platform.
set -eu
cd "$(dirname "$0")"
./tools/deps.sh

BUILD=${KARVELO_BUILD:-build}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/karvelo-ccache}
# Paths inside the checkout count relative to it, so every clone shares the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$(pwd)} CCACHE_NOHASHDIR=${CCACHE_NOHASHDIR:-1}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARVELO_TESTS=OFF \
      -DKARVELO_BENCHMARKS=OFF >/dev/null
# Only what a start needs: the program, the barcode library it loads by
# path and the demo platform; no tests, benchmarks or other tools. Each step
# shows how far the build is and for how long it has run.
[ -x "$BUILD/bin/KarveloUI" ] || echo "Building Karvelo for the first time; this takes a while."
export NINJA_STATUS="${NINJA_STATUS:-[%f/%t %p, %es] }"
cmake --build "$BUILD" -j "$(nproc)" --target KarveloUI Zebrin mock-platform

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No desktop found (DISPLAY is not set). Run ./run.sh from a desktop session,"
    echo "or under a virtual display: xvfb-run -a ./run.sh"
    exit 0
fi

# [install] key of an install.ini.
install_setting() {
    awk -v key="$2" '
        /^[ \t]*\[/ { section = $0; gsub(/[][ \t\r]/, "", section); next }
        section == "install" && match($0, "^[ \t]*" key "[ \t]*=") {
            value = substr($0, RLENGTH + 1)
            gsub(/^[ \t]+|[ \t\r]+$/, "", value)
            print value
            exit
        }' "$1" 2>/dev/null || true
}

install_ini=${KARVELO_INSTALL_INI:-$BUILD/bin/install.ini}
placeholder=http://127.0.0.1:8080
platform_url=$(install_setting "$install_ini" server_base_url)
if [ -n "$platform_url" ] && [ "$platform_url" != "$placeholder" ]; then
    exec "$BUILD/bin/KarveloUI" "$@"
fi

# Demo platform on a free loopback port; the program gets a copy of
# install.ini that points at it. Both go away when the program ends.
demo=$(mktemp -d "${TMPDIR:-/tmp}/karvelo-demo.XXXXXX")
platform_pid=""
cleanup() {
    if [ -n "$platform_pid" ]; then
        kill "$platform_pid" 2>/dev/null || true
    fi
    rm -rf "$demo"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mkdir -p "$demo/record"
cp -r tools/mock-platform/data "$demo/data"
"$BUILD/bin/mock-platform" --data "$demo/data" --record "$demo/record" --http-port 0 \
    --port-file "$demo/ports" >"$demo/platform.log" 2>&1 &
platform_pid=$!
for _ in $(seq 1 100); do
    [ -s "$demo/ports" ] && break
    sleep 0.1
done
port=$(sed -n 's/^http=//p' "$demo/ports" 2>/dev/null || true)
if [ -z "$port" ]; then
    echo "The demo marking platform did not start:" >&2
    cat "$demo/platform.log" >&2
    exit 1
fi
sed -e "s|^[ \t]*server_base_url[ \t]*=.*|server_base_url=http://127.0.0.1:$port|" "$install_ini" >"$demo/install.ini"
chmod 600 "$demo/install.ini"
echo "No marking platform configured: using the demo platform at http://127.0.0.1:$port"
echo "(log in as demo / demo; the README says how to use a real platform)."
KARVELO_INSTALL_INI="$demo/install.ini" "$BUILD/bin/KarveloUI" "$@"
