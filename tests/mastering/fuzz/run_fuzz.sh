#!/usr/bin/env bash
# Builds the mastering tables' fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, writes its seeds (the
# tables of a staged folder and the mastering settings) and fuzzes what a
# second staging reads from them.
#   tests/mastering/fuzz/run_fuzz.sh [seconds]      (default 300)
# The build goes to build-fuzz/ (TABLES_FUZZ_BUILD overrides), the corpus to
# build-fuzz/tables-corpus/, crash inputs to build-fuzz/tables-crashes/.
# A crash input runs again with: build-fuzz/fuzz/qvr_mastering_tables_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../.." && pwd)"
build="${TABLES_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-300}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTRELL_SANITIZE=ON -DOSTRELL_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target qvr_mastering_tables_fuzz >/dev/null

corpus="$build/tables-corpus"
crashes="$build/tables-crashes"
mkdir -p "$corpus" "$crashes"
TABLES_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/qvr_mastering_tables_fuzz"
"$build/fuzz/qvr_mastering_tables_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
