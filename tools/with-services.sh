#!/bin/bash
# Starts the throwaway services the tests use (every tools/services/*.sh, in
# name order), runs the given command with their addresses in the environment,
# and stops them again whatever the command's outcome.
#
# A service script is sourced with "start" semantics: it defines a function
# named after nothing in particular, but must
#   - export the variables the tests read (e.g. KARVELO_TEST_DB_PORT),
#   - append its stop command to the STOP_COMMANDS array.
set -euo pipefail
cd "$(dirname "$0")/.."

export KARVELO_SERVICES_DIR
KARVELO_SERVICES_DIR=$(mktemp -d "${TMPDIR:-/tmp}/karvelo-services.XXXXXX")
STOP_COMMANDS=()
cleanup() {
    local i
    for ((i = ${#STOP_COMMANDS[@]} - 1; i >= 0; i--)); do
        eval "${STOP_COMMANDS[$i]}" >/dev/null 2>&1 || true
    done
    rm -rf "$KARVELO_SERVICES_DIR"
}
trap cleanup EXIT INT TERM

# Picks a free loopback TCP port.
free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'
}

for script in tools/services/*.sh; do
    [ -e "$script" ] || continue
    # shellcheck disable=SC1090
    . "$script"
done

set +e
"$@"
rc=$?
set -e
exit $rc
