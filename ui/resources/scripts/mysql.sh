#!/bin/sh
# Starts Karvelo's own MariaDB server: data under $XDG_DATA_HOME/Karvelo/mysql
# (created and initialised on the first start), TCP on 127.0.0.1 and the port
# in KARVELO_DB_PORT (the program passes config.ini's [data_base] port). The
# root password is install.ini's database_password. Returns once the server
# process is started; the program then waits until it answers.
set -eu

here=$(cd "$(dirname "$0")" && pwd)
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
base="$data_home/Karvelo/mysql"
datadir="$base/data"
rundir="$base/run"
port=${KARVELO_DB_PORT:-3306}
ini=${KARVELO_INSTALL_INI:-$here/install.ini}

case $port in
    ''|*[!0-9]*) echo "mysql.sh: bad port '$port'" >&2; exit 2 ;;
esac

server=""
for candidate in /usr/sbin/mariadbd /usr/sbin/mysqld /usr/bin/mariadbd; do
    if [ -x "$candidate" ]; then server=$candidate; break; fi
done
if [ -z "$server" ]; then
    echo "mysql.sh: the MariaDB server (mariadb-server) is not installed" >&2
    exit 3
fi

# The server runs as whoever runs the program (it refuses root unless told).
me=$(id -un)

umask 077
# Temporary tables stay in our own folder: a shared /tmp may hold another
# server's files under names built from a process id that repeats ours.
tmpdir="$base/tmp"
mkdir -p "$datadir" "$rundir" "$tmpdir"

# Already running: nothing to do.
if [ -f "$rundir/mariadbd.pid" ] && kill -0 "$(cat "$rundir/mariadbd.pid")" 2>/dev/null; then
    exit 0
fi

# Another server on the port (often the system's own MariaDB service) would
# answer in place of ours with other accounts and data: say so instead.
if command -v ss >/dev/null 2>&1 && [ -n "$(ss -Hltn "sport = :$port" 2>/dev/null)" ]; then
    echo "mysql.sh: port $port is already in use by another program (perhaps the system's MariaDB service)." >&2
    echo "Set another port as [data_base] port in $here/config.ini (the login window's settings can do it)." >&2
    exit 7
fi

if [ ! -d "$datadir/mysql" ]; then
    password=$(awk '
        /^[ \t]*\[/ { section = $0; gsub(/[][ \t\r]/, "", section); next }
        section == "install" && match($0, /^[ \t]*database_password[ \t]*=/) {
            value = substr($0, RLENGTH + 1)
            gsub(/^[ \t]+|[ \t\r]+$/, "", value)
            print value
            exit
        }' "$ini" 2>/dev/null || true)
    if [ -z "$password" ]; then
        echo "mysql.sh: no database_password in $ini" >&2
        exit 4
    fi
    mariadb-install-db --no-defaults --user="$me" --datadir="$datadir" --tmpdir="$tmpdir" --auth-root-authentication-method=normal \
        --skip-test-db >"$base/install.log" 2>&1 || {
        echo "mysql.sh: mariadb-install-db failed, see $base/install.log" >&2
        rm -rf "$datadir"
        exit 5
    }
    # The root password goes in through the bootstrap's standard input, never
    # on a command line; backslashes and quotes are escaped for the literal.
    quoted=$(printf '%s' "$password" | sed -e 's/\\/\\\\/g' -e "s/'/\\\\'/g")
    # Only root on the loopback address (and the socket) remains.
    printf "DELETE FROM mysql.global_priv WHERE User = '' OR Host NOT IN ('localhost', '127.0.0.1');\nFLUSH PRIVILEGES;\nCREATE USER IF NOT EXISTS 'root'@'127.0.0.1';\nALTER USER 'root'@'localhost' IDENTIFIED BY '%s';\nALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '%s';\nGRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;\n" \
        "$quoted" "$quoted" |
        "$server" --no-defaults --user="$me" --bootstrap --datadir="$datadir" --tmpdir="$tmpdir" --skip-networking \
            --log-error="$base/install.log" >/dev/null 2>&1 || {
        echo "mysql.sh: setting the root password failed, see $base/install.log" >&2
        rm -rf "$datadir"
        exit 6
    }
fi

# Detached from the program: the server outlives this script.
nohup setsid "$server" --no-defaults --user="$me" --datadir="$datadir" --tmpdir="$tmpdir" --port="$port" --bind-address=127.0.0.1 \
    --socket="$rundir/mariadbd.sock" --pid-file="$rundir/mariadbd.pid" --log-error="$base/error.log" \
    --skip-name-resolve --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    </dev/null >/dev/null 2>&1 &
exit 0
