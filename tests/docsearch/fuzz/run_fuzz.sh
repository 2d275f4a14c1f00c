#!/usr/bin/env bash
# Builds the document-search fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, writes its seeds and
# fuzzes the line-data search of the exit.
#   tests/docsearch/fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (DOCSRCH_FUZZ_BUILD overrides), the corpus to
# build-fuzz/docsrch-corpus/, crash inputs to build-fuzz/docsrch-crashes/.
# A crash input runs again with: build-fuzz/fuzz/docsearch_line_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../.." && pwd)"
build="${DOCSRCH_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target docsearch_line_fuzz >/dev/null

corpus="$build/docsrch-corpus"
crashes="$build/docsrch-crashes"
mkdir -p "$corpus" "$crashes"
DOCSRCH_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/docsearch_line_fuzz"
OSTRELL_BIN_DIR="$build/bin" "$build/fuzz/docsearch_line_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
