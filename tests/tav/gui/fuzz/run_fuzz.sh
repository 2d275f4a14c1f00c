#!/usr/bin/env bash
# Builds the graphic-note fuzz target with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, writes its seeds and fuzzes the decoder.
#   tests/tav/gui/fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (NOTE_FUZZ_BUILD overrides), the corpus to
# build-fuzz/note-corpus/, crash inputs to build-fuzz/note-crashes/.
# A crash input runs again with: build-fuzz/fuzz/qvr_graphicnote_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../.." && pwd)"
build="${NOTE_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j3 --target qvr_graphicnote_fuzz >/dev/null

corpus="$build/note-corpus"
crashes="$build/note-crashes"
mkdir -p "$corpus" "$crashes"
NOTE_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/qvr_graphicnote_fuzz" -runs=0 "$corpus" >/dev/null 2>&1 || true
"$build/fuzz/qvr_graphicnote_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
