#!/usr/bin/env bash
# Builds the code-page converter fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, writes its seeds and fuzzes
# the converters over the build tree's tables.
#   tests/tav/cs/uconv/fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (UCONV_FUZZ_BUILD overrides), the corpus to
# build-fuzz/uconv-corpus/, crash inputs to build-fuzz/uconv-crashes/.
# A crash input runs again with:
#   OSTRELL_BIN_DIR=build-fuzz/bin build-fuzz/fuzz/qvr_uconv_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../../.." && pwd)"
build="${UCONV_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target qvr_uconv_fuzz >/dev/null

export OSTRELL_BIN_DIR="$build/bin"
corpus="$build/uconv-corpus"
crashes="$build/uconv-crashes"
mkdir -p "$corpus" "$crashes"
UCONV_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/qvr_uconv_fuzz"
"$build/fuzz/qvr_uconv_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
