# Loopback FTP server (pyftpdlib) with one account and a throwaway root.
# Sourced by tools/with-services.sh. Exports KARVELO_TEST_FTP_HOST, _PORT,
# _USER, _PASSWORD and _ROOT (the folder the account sees as "/").
ftp_root="$KARVELO_SERVICES_DIR/ftp-root"
mkdir -p "$ftp_root"
ftp_port=$(free_port)
ftp_password=$(python3 -c 'import secrets; print(secrets.token_hex(8))')
# Debian's python3-pyftpdlib belongs to the system interpreter, which another
# python3 earlier in PATH may not see.
ftp_python=python3
for candidate in /usr/bin/python3 python3; do
    if "$candidate" -c 'import pyftpdlib' 2>/dev/null; then
        ftp_python=$candidate
        break
    fi
done
"$ftp_python" -m pyftpdlib -i 127.0.0.1 -p "$ftp_port" -w -d "$ftp_root" -u karvelo -P "$ftp_password" \
    >"$KARVELO_SERVICES_DIR/ftp.log" 2>&1 &
STOP_COMMANDS+=("kill $!")
for _ in $(seq 1 100); do
    python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' \
        "$ftp_port" 2>/dev/null && break
    sleep 0.1
done
if ! python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1).close()' \
    "$ftp_port" 2>/dev/null; then
    echo "the FTP server did not start:" >&2
    cat "$KARVELO_SERVICES_DIR/ftp.log" >&2
fi
export KARVELO_TEST_FTP_HOST=127.0.0.1
export KARVELO_TEST_FTP_PORT="$ftp_port"
export KARVELO_TEST_FTP_USER=karvelo
export KARVELO_TEST_FTP_PASSWORD="$ftp_password"
export KARVELO_TEST_FTP_ROOT="$ftp_root"
