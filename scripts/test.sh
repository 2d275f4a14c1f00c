#!/usr/bin/env bash
# Installs what is missing, builds everything with the address and undefined-behaviour
# sanitizers in build/, and runs the whole test suite. Prints at its end how long each
# step took and how often the compiler cache hit.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
jobs="$(nproc)"
t_start=$(date +%s)
scripts/install-deps.sh
t_installed=$(date +%s)

statslog="$(mktemp /tmp/ostrell-ccache-stats.XXXXXX)"
trap 'rm -f "$statslog"' EXIT
cmake -S . -B build -G Ninja -DOSTRELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
CCACHE_STATSLOG="$statslog" cmake --build build --parallel "$jobs"
read -r hits miss < <(scripts/ccache-stats.sh "$statslog")
t_built=$(date +%s)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
rc=0
(
  cd build
  ctest --output-on-failure -j "$jobs" -LE gui
) || rc=$?
if [ -n "$(cd build && ctest -N -L gui | grep -E '^ *Test +#')" ]; then
  (cd build && xvfb-run -a ctest --output-on-failure -j "$jobs" -L gui) || rc=$?
fi
t_tested=$(date +%s)

calls=$((hits + miss))
rate="n/a"
[ "$calls" -gt 0 ] && rate="$(( (hits * 1000 / calls) / 10 )).$(( (hits * 1000 / calls) % 10 ))%"
echo
echo "test.sh: install $((t_installed - t_start)) s, build $((t_built - t_installed)) s, tests $((t_tested - t_built)) s, total $((t_tested - t_start)) s"
echo "test.sh: compiler cache $hits hits of $calls compiles ($rate)"
exit $rc
