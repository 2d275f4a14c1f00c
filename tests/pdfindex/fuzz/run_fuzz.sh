#!/usr/bin/env bash
# Builds the PDF indexer parameter fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, writes its seeds and
# fuzzes the parameter reader.
#   tests/pdfindex/fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (PDFPARMS_FUZZ_BUILD overrides), the corpus to
# build-fuzz/pdfparms-corpus/, crash inputs to build-fuzz/pdfparms-crashes/.
# A crash input runs again with: build-fuzz/fuzz/ostrell_pdfparms_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../.." && pwd)"
build="${PDFPARMS_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target ostrell_pdfparms_fuzz >/dev/null

corpus="$build/pdfparms-corpus"
crashes="$build/pdfparms-crashes"
mkdir -p "$corpus" "$crashes"
PDFPARMS_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/ostrell_pdfparms_fuzz"
"$build/fuzz/ostrell_pdfparms_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
