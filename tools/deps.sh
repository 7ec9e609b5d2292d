#!/bin/sh
# Installs the Debian packages the project needs, only those still missing.
# Used by run.sh and test.sh; safe to run again (a second run installs nothing).
set -eu

PACKAGES="
build-essential cmake ninja-build pkg-config ccache git
qt6-base-dev libqt6svg6 qt6-translations-l10n
libmariadb-dev mariadb-server mariadb-client
libopencv-dev libgif-dev libjpeg-dev
libzbar-dev
libcurl4-openssl-dev ca-certificates
libtinyxml2-dev
libjsoncpp-dev
libminizip-dev zlib1g-dev
libsane-dev sane-utils
libfreexl-dev libxlsxwriter-dev
libsodium-dev
fonts-wqy-microhei
libgtest-dev libgmock-dev libbenchmark-dev
libcpp-httplib-dev libssl-dev openssl
python3 python3-pyftpdlib
zint
xvfb xauth
iproute2
locales
"
if [ "${1:-}" = "--list" ]; then
    echo $PACKAGES
    exit 0
fi

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "Installing:$missing"
SUDO=""
if [ "$(id -u)" != 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q || true
# shellcheck disable=SC2086
$SUDO apt-get install -y -q --no-install-recommends $missing
