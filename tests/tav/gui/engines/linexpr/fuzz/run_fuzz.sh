#!/usr/bin/env bash
# Builds the expression fuzz target with clang's libFuzzer and the sanitizers
# and fuzzes the parser from an empty corpus (its seeds live in the suite).
#   tests/tav/gui/engines/linexpr/fuzz/run_fuzz.sh [seconds]      (default 600)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../../../.." && pwd)"
build="${EXPR_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j4 --target qvr_expr_fuzz >/dev/null
corpus="$build/expr-corpus"
crashes="$build/expr-crashes"
mkdir -p "$corpus" "$crashes"
"$build/fuzz/qvr_expr_fuzz" "$corpus" -max_total_time="$seconds" -max_len=512 \
  -artifact_prefix="$crashes/" -print_final_stats=1
