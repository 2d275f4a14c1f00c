#!/usr/bin/env bash
# Builds the wire fuzz target with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, writes the seed corpus and fuzzes the decoders.
#   tests/tav/cs/wire/fuzz/run_fuzz.sh [seconds]      (default 300)
# The build goes to build-fuzz/ (WIRE_FUZZ_BUILD overrides), the corpus to
# build-fuzz/wire-corpus/, crash inputs to build-fuzz/wire-crashes/.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../../.." && pwd)"
build="${WIRE_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-300}"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g -O1"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DOSTRELL_BUILD_TESTS=OFF -DOSTRELL_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="$sanitize -fsanitize=fuzzer-no-link" \
  -DCMAKE_CXX_FLAGS="$sanitize -fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" --target qvr_wire >/dev/null

mapfile -t libs < <(find "$build/lib" -name '*.a' | sort)
clang++ -std=c++20 $sanitize -fsanitize=fuzzer -I"$top" \
  "$here/wire_fuzz_main.cpp" -Wl,--start-group "${libs[@]}" -Wl,--end-group \
  -lcrypt -ldl -lpthread -o "$build/wire_fuzz"

corpus="$build/wire-corpus"
crashes="$build/wire-crashes"
mkdir -p "$corpus" "$crashes"
WIRE_FUZZ_WRITE_SEEDS="$corpus" "$build/wire_fuzz"
"$build/wire_fuzz" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=256 \
  -artifact_prefix="$crashes/" -print_final_stats=1
