#!/usr/bin/env bash
# Builds the print overlay reader's fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, writes its seeds and fuzzes.
#   tests/tav/gui/overlay_fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (OVERLAY_FUZZ_BUILD overrides), the corpus to
# build-fuzz/overlay-corpus/, crash inputs to build-fuzz/overlay-crashes/.
# A crash input runs again with: build-fuzz/fuzz/qvr_overlay_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../.." && pwd)"
build="${OVERLAY_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j4 --target qvr_overlay_fuzz >/dev/null

corpus="$build/overlay-corpus"
crashes="$build/overlay-crashes"
mkdir -p "$corpus" "$crashes"
OVERLAY_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/qvr_overlay_fuzz"
"$build/fuzz/qvr_overlay_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
