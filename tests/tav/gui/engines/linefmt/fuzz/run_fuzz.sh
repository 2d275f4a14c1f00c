#!/usr/bin/env bash
# Builds the line-data fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, writes its seeds and fuzzes the formatter.
#   tests/tav/gui/engines/linefmt/fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (LINE_FUZZ_BUILD overrides), the corpus to
# build-fuzz/line-corpus/, crash inputs to build-fuzz/line-crashes/.
# A crash input runs again with: build-fuzz/fuzz/qvr_line_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../../../.." && pwd)"
build="${LINE_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j4 --target qvr_line_fuzz >/dev/null

corpus="$build/line-corpus"
crashes="$build/line-crashes"
mkdir -p "$corpus" "$crashes"
LINE_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/qvr_line_fuzz"
"$build/fuzz/qvr_line_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
