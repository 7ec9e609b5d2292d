# Throwaway MariaDB server for the tests: private data folder, loopback TCP
# port, root password set; stopped by with-services.sh at exit.
# Sourced by tools/with-services.sh (needs KARVELO_SERVICES_DIR, free_port,
# STOP_COMMANDS).

karvelo_start_mariadb() {
    local dir="$KARVELO_SERVICES_DIR/mariadb"
    local port password user_opt=()
    mkdir -p "$dir/data" "$dir/run" "$dir/tmp"
    port=$(free_port)
    password="karvelo-test-$$-$RANDOM"
    # The server refuses to run as root unless told which account to use.
    if [ "$(id -u)" = 0 ]; then
        user_opt=(--user=root)
    fi

    # Its temporary tables stay in our folder: /tmp may be shared with
    # servers whose process ids repeat ours.
    if ! mariadb-install-db --no-defaults "${user_opt[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
        --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1; then
        echo "mariadb: mariadb-install-db failed, see below" >&2
        cat "$dir/install.log" >&2
        return 1
    fi

    mariadbd --no-defaults "${user_opt[@]}" --datadir="$dir/data" \
        --bind-address=127.0.0.1 --port="$port" --socket="$dir/run/mysqld.sock" \
        --pid-file="$dir/run/mysqld.pid" --tmpdir="$dir/tmp" --skip-name-resolve \
        --character-set-server=utf8mb4 --collation-server=utf8mb4_unicode_ci \
        --innodb-buffer-pool-size=64M --innodb-log-file-size=48M \
        --innodb-flush-log-at-trx-commit=2 --skip-log-bin --max-connections=500 \
        --log-error="$dir/error.log" >/dev/null 2>&1 &
    local pid=$!
    STOP_COMMANDS+=("kill $pid; for _ in \$(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; kill -9 $pid")

    # Wait (bounded) until it answers on the socket, then set the password.
    local i
    for i in $(seq 300); do
        if mariadb --no-defaults --socket="$dir/run/mysqld.sock" -uroot -e "SELECT 1" >/dev/null 2>&1; then
            break
        fi
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "mariadb: the server stopped during start-up" >&2
            cat "$dir/error.log" >&2
            return 1
        fi
        sleep 0.1
    done
    if ! mariadb --no-defaults --socket="$dir/run/mysqld.sock" -uroot -e \
        "ALTER USER 'root'@'localhost' IDENTIFIED BY '$password';
         CREATE OR REPLACE USER 'root'@'127.0.0.1' IDENTIFIED BY '$password';
         GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
         FLUSH PRIVILEGES;" 2>"$dir/setup.log"; then
        echo "mariadb: the server did not answer in time" >&2
        cat "$dir/setup.log" "$dir/error.log" >&2
        return 1
    fi

    export KARVELO_TEST_DB_HOST=127.0.0.1
    export KARVELO_TEST_DB_PORT="$port"
    export KARVELO_TEST_DB_USER=root
    export KARVELO_TEST_DB_PASSWORD="$password"
    export KARVELO_TEST_DB_SOCKET="$dir/run/mysqld.sock"
}

karvelo_start_mariadb
