#!/usr/bin/env bash
# Builds the segment fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, writes its seeds (the good segment's .seg text,
# records, index file and WHERE texts) and fuzzes the segment readers.
#   tests/outside/keyfile/fuzz/run_fuzz.sh [seconds]      (default 300)
# The build goes to build-fuzz/ (SEGMENT_FUZZ_BUILD overrides), the corpus to
# build-fuzz/segment-corpus/, crash inputs to build-fuzz/segment-crashes/.
# A crash input runs again with: build-fuzz/fuzz/qvr_segment_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../.." && pwd)"
build="${SEGMENT_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-300}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j4 --target qvr_segment_fuzz >/dev/null

corpus="$build/segment-corpus"
crashes="$build/segment-crashes"
mkdir -p "$corpus" "$crashes"
SEGMENT_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/qvr_segment_fuzz"
"$build/fuzz/qvr_segment_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
