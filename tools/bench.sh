#!/bin/sh
# Builds the benchmarks in an optimised build (build-bench/) and runs them,
# each printing its own summary. The database benchmark gets a throwaway
# MariaDB server like the tests do. Arguments name the benchmarks to run
# (see `all` below); none runs them all.
set -eu
cd "$(dirname "$0")/.."
./tools/deps.sh

BUILD=${KARVELO_BENCH_BUILD:-build-bench}
export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/karvelo-ccache}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARVELO_TESTS=OFF -DKARVELO_BENCHMARKS=ON >/dev/null
cmake --build "$BUILD" -j "${KARVELO_JOBS:-$(nproc)}"
bin="$BUILD/bin"

all="database excel recognisers logic students sheetmodel results canvas review critical queries scanrun folderrun upload"
wanted=${*:-$all}
for name in $wanted; do
    echo "== $name"
    case $name in
        database) KARVELO_TEST_BUILD="$BUILD" ./tools/with-services.sh "$bin/database_insert_bench" ;;
        excel) "$bin/excel_bench" && "$bin/workbook_bounds_bench" ;;
        recognisers) "$bin/recogniser_bench" ;;
        # Reading speed beside decoding alone, both on one core.
        logic) "$bin/logic_accuracy_bench" && "$bin/logic_designs_bench" && taskset -c 0 "$bin/logic_speed_bench" ;;
        students) KARVELO_TEST_BUILD="$BUILD" ./tools/with-services.sh "$bin/student_bench" ;;
        sheetmodel) "$bin/registration_bench" && "$bin/sheetmodel_bench" ;;
        results) KARVELO_TEST_BUILD="$BUILD" ./tools/with-services.sh "$bin/results_bench" ;;
        queries) KARVELO_TEST_BUILD="$BUILD" ./tools/with-services.sh "$bin/query_bench" ;;
        canvas) taskset -c 0 "$bin/template_canvas_bench" ;;
        review) taskset -c 0 "$bin/review_canvas_bench" ;;
        critical) KARVELO_TEST_BUILD="$BUILD" ./tools/with-services.sh taskset -c 0 "$bin/critical_next_bench" ;;
        scanrun) KARVELO_TEST_BUILD="$BUILD" ./tools/with-services.sh "$bin/scanrun_bench" ;;
        folderrun) KARVELO_TEST_BUILD="$BUILD" ./tools/with-services.sh "$bin/folderrun_bench" ${FOLDERRUN_SHEETS:-2000} ;;
        # Each confirmation writes a trace line to stderr; only the rest is shown.
        upload) KARVELO_TEST_BUILD="$BUILD" ./tools/with-services.sh "$bin/upload_bench" 2>"$BUILD/upload_bench.err" ||
                    { grep -v '^==HTTP_STUDENT_INFO==' "$BUILD/upload_bench.err" >&2; exit 1; } ;;
        *) echo "unknown benchmark: $name (one of: $all)" >&2; exit 2 ;;
    esac
done
