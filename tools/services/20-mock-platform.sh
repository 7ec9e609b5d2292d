# Loopback marking platform (tools/mock-platform) over HTTP and HTTPS, with a
# throwaway certificate for "localhost". Sourced by tools/with-services.sh.
# Exports:
#   KARVELO_TEST_PLATFORM_URL        http://127.0.0.1:<port>   (API base: <url>/exam)
#   KARVELO_TEST_PLATFORM_HTTPS_URL  https://localhost:<port>
#   KARVELO_TEST_PLATFORM_CA         the certificate to trust for it
#   KARVELO_TEST_PLATFORM_DATA       its data folder (a writable copy; tests may add files)
#   KARVELO_TEST_PLATFORM_RECORD_DIR what it received
mock_platform_bin="${KARVELO_TEST_BUILD:-build-test}/bin/mock-platform"
if [ -x "$mock_platform_bin" ]; then
    mock_platform_dir="$KARVELO_SERVICES_DIR/platform"
    mkdir -p "$mock_platform_dir/record"
    cp -r tools/mock-platform/data "$mock_platform_dir/data"
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
        -addext "subjectAltName=DNS:localhost" \
        -keyout "$mock_platform_dir/key.pem" -out "$mock_platform_dir/cert.pem" >/dev/null 2>&1
    "$mock_platform_bin" --data "$mock_platform_dir/data" --record "$mock_platform_dir/record" \
        --http-port 0 --https-port 0 --cert "$mock_platform_dir/cert.pem" --key "$mock_platform_dir/key.pem" \
        --port-file "$mock_platform_dir/ports" >"$mock_platform_dir/log" 2>&1 &
    STOP_COMMANDS+=("kill $!")
    for _ in $(seq 1 100); do
        [ -s "$mock_platform_dir/ports" ] && break
        sleep 0.1
    done
    if [ -s "$mock_platform_dir/ports" ]; then
        export KARVELO_TEST_PLATFORM_URL="http://127.0.0.1:$(sed -n 's/^http=//p' "$mock_platform_dir/ports")"
        export KARVELO_TEST_PLATFORM_HTTPS_URL="https://localhost:$(sed -n 's/^https=//p' "$mock_platform_dir/ports")"
        export KARVELO_TEST_PLATFORM_CA="$mock_platform_dir/cert.pem"
        export KARVELO_TEST_PLATFORM_DATA="$mock_platform_dir/data"
        export KARVELO_TEST_PLATFORM_RECORD_DIR="$mock_platform_dir/record"
    else
        echo "mock-platform did not start:" >&2
        cat "$mock_platform_dir/log" >&2
    fi
else
    echo "mock-platform is not built ($mock_platform_bin); platform tests will fail" >&2
fi
