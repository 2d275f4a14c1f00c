#!/usr/bin/env bash
# Builds the DDE command fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, writes its seeds and
# fuzzes the command and switch parsers.
#   tests/tav/gui/dde_fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (DDE_FUZZ_BUILD overrides), the corpus to
# build-fuzz/ddecommand-corpus/, crash inputs to build-fuzz/ddecommand-crashes/.
# A crash input runs again with: build-fuzz/fuzz/qvr_ddecommand_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../.." && pwd)"
build="${DDE_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target qvr_ddecommand_fuzz >/dev/null

corpus="$build/ddecommand-corpus"
crashes="$build/ddecommand-crashes"
mkdir -p "$corpus" "$crashes"
DDE_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/qvr_ddecommand_fuzz"
"$build/fuzz/qvr_ddecommand_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
