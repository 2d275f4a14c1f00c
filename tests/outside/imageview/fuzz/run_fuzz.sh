#!/usr/bin/env bash
# Builds the image readers' fuzz target with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, writes its seeds and fuzzes the readers.
#   tests/outside/imageview/fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (GLIM_FUZZ_BUILD overrides), the corpus to
# build-fuzz/glim-corpus/, crash inputs to build-fuzz/glim-crashes/.
# A crash input runs again with: build-fuzz/fuzz/glim_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../.." && pwd)"
build="${GLIM_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j3 --target glim_fuzz >/dev/null

corpus="$build/glim-corpus"
crashes="$build/glim-crashes"
mkdir -p "$corpus" "$crashes"
GLIM_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/glim_fuzz"
"$build/fuzz/glim_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
