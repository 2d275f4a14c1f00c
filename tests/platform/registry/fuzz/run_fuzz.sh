#!/usr/bin/env bash
# Builds the settings-file fuzz target with clang's libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer, writes its seeds and
# fuzzes the settings file's reader and writer.
#   tests/platform/registry/fuzz/run_fuzz.sh [seconds]      (default 600)
# The build goes to build-fuzz/ (SETTINGS_FUZZ_BUILD overrides), the corpus to
# build-fuzz/settings-corpus/, crash inputs to build-fuzz/settings-crashes/.
# A crash input runs again with: build-fuzz/fuzz/ostrell_settings_fuzz <file>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/../../../.." && pwd)"
build="${SETTINGS_FUZZ_BUILD:-$top/build-fuzz}"
seconds="${1:-600}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DOSTRELL_FUZZ=ON >/dev/null
cmake --build "$build" -j2 --target ostrell_settings_fuzz >/dev/null

corpus="$build/settings-corpus"
crashes="$build/settings-crashes"
mkdir -p "$corpus" "$crashes"
SETTINGS_FUZZ_WRITE_SEEDS="$corpus" "$build/fuzz/ostrell_settings_fuzz"
"$build/fuzz/ostrell_settings_fuzz" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -artifact_prefix="$crashes/" -print_final_stats=1
