#!/usr/bin/env bash
# Builds the local archive's fuzz target with clang's libFuzzer, AddressSanitizer
# and UndefinedBehaviorSanitizer, writes its seeds (the fixture archive's own
# files) and fuzzes what the client reads from them.
#   tests/tav/cs/local/fuzz/run_fuzz.sh [seconds]      (default 300)
# The build goes to build-fuzz/ (ARCHIVE_FUZZ_BUILD overrides), the corpus to
# build-fuzz/archive-corpus/, crash inputs to build-fuzz/archive-crashes/.
# ARCHIVE_FUZZ_JOBS runs that many fuzzing processes (default 1).
# A crash input runs again with: build-fuzz/fuzz/qvr_archive_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../../.." && pwd)"
build="${ARCHIVE_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-300}"
jobs="${ARCHIVE_FUZZ_JOBS:-1}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DOSTRELL_SANITIZE=ON -DOSTRELL_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j"${jobs}" --target qvr_archive_fuzz qvrct32 >/dev/null

corpus="$build/archive-corpus"
crashes="$build/archive-crashes"
mkdir -p "$corpus" "$crashes"
export OSTRELL_BIN_DIR="$build/bin"
ARCHIVE_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/qvr_archive_fuzz"
"$build/fuzz/qvr_archive_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1 $([ "$jobs" -gt 1 ] && echo "-jobs=$jobs -workers=$jobs")
