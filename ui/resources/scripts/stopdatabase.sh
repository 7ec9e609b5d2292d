#!/bin/sh
# Stops Karvelo's own MariaDB server (started by mysql.sh) and waits until it
# has ended. Does nothing when it is not running.
set -eu

data_home=${XDG_DATA_HOME:-$HOME/.local/share}
pidfile="$data_home/Karvelo/mysql/run/mariadbd.pid"

[ -f "$pidfile" ] || exit 0
pid=$(cat "$pidfile" 2>/dev/null || true)
case $pid in
    ''|*[!0-9]*) rm -f "$pidfile"; exit 0 ;;
esac
# Only our server: the process must be a MariaDB server.
if ! kill -0 "$pid" 2>/dev/null || ! grep -qa -e mariadbd -e mysqld "/proc/$pid/cmdline" 2>/dev/null; then
    rm -f "$pidfile"
    exit 0
fi
kill -TERM "$pid"
i=0
while kill -0 "$pid" 2>/dev/null; do
    i=$((i + 1))
    if [ "$i" -gt 600 ]; then
        echo "stopdatabase.sh: the server ($pid) did not stop" >&2
        exit 1
    fi
    sleep 0.1
done
rm -f "$pidfile"
exit 0
