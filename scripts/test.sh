#!/usr/bin/env bash
# Installs what is missing, builds everything with the sanitizers on, and runs the whole test suite.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DOSTRELL_SANITIZE=ON
cmake --build build --parallel "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
cd build
jobs="$(nproc)"
rc=0
ctest --output-on-failure -j "$jobs" -LE gui || rc=$?
if [ -n "$(ctest -N -L gui | grep -E '^ *Test +#')" ]; then
  xvfb-run -a ctest --output-on-failure -j "$jobs" -L gui || rc=$?
fi
exit $rc
