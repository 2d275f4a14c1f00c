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
timeslog="$(mktemp /tmp/ostrell-times.XXXXXX)"
trap 'rm -f "$statslog" "$timeslog"' EXIT
# Sets cpu to the CPU seconds (user + system) that this script's finished
# children have used so far. `times` must run in this shell, not in a command
# substitution, whose children are its own. The build's figure beside its wall
# time says how a machine with fewer cores would fare.
cpu_now() {
  times > "$timeslog"
  cpu=$(tail -n 1 "$timeslog" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, p, /[ms]/); s += p[1] * 60 + p[2] } printf "%d", s }')
}
cmake -S . -B build -G Ninja -DOSTRELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
cpu_now; cpu_start=$cpu
CCACHE_STATSLOG="$statslog" cmake --build build --parallel "$jobs"
cpu_now; cpu_build=$((cpu - cpu_start))
read -r hits miss < <(scripts/ccache-stats.sh "$statslog")
t_built=$(date +%s)
cpu_now; cpu_start=$cpu

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
rc=0
# Both suites run first without symbolizing: a program that leaks blocks of a
# library its suppressions name (the toolkit, fontconfig, the security
# libraries) has the leak checker symbolize their stacks to match them, which
# first reads the debug information of every library loaded, some half a
# CPU-second at each process's exit. The suppressions all name libraries, which
# the checker matches without symbols: what is reported and what fails is the
# same, only the frames print as library and offset. The failed tests run once
# more with names and lines.
rm -f build/Testing/Temporary/LastTestsFailed.log
(
  cd build
  ASAN_OPTIONS="$ASAN_OPTIONS:symbolize=0" ctest --output-on-failure -j "$jobs" -LE gui
) || {
  rc=1
  # Only for the reports' names and lines: the first run's failure stands.
  if [ -s build/Testing/Temporary/LastTestsFailed.log ]; then
    (cd build && ctest --output-on-failure -j "$jobs" -LE gui --rerun-failed) || true
  fi
}
cpu_now; cpu_headless=$((cpu - cpu_start)); cpu_start=$cpu
# The window tests share one X server. By default it resets when its last
# client leaves, and a test that connects during the reset cannot start:
# between two parallel tests that moment comes. The screen is xvfb-run's own.
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")
# The first run does not symbolize either (every window program leaks a few
# blocks of the toolkit's); the failed tests run once more only to print the
# reports with names and lines: the first run's failure stands, as above.
if [ -n "$(cd build && ctest -N -L gui | grep -E '^ *Test +#')" ]; then
  rm -f build/Testing/Temporary/LastTestsFailed.log
  (cd build && ASAN_OPTIONS="$ASAN_OPTIONS:symbolize=0" "${xvfb[@]}" ctest --output-on-failure -j "$jobs" -L gui) || {
    rc=1
    # A run that failed without naming a failed test (the X server did not
    # start) leaves nothing to run again.
    if [ -s build/Testing/Temporary/LastTestsFailed.log ]; then
      (cd build && "${xvfb[@]}" ctest --output-on-failure -j "$jobs" -L gui --rerun-failed) || true
    fi
  }
fi
t_tested=$(date +%s)
cpu_now; cpu_gui=$((cpu - cpu_start))

# The tests that run threads (label `threads`), once more under ThreadSanitizer
# in build-tsan/. Only their programs and what they load are built; the
# compiler cache keeps a second run cheap. A race or a lock-order inversion
# fails its test.
tsan_rc=0
tsanlog="$(mktemp /tmp/ostrell-ccache-stats.XXXXXX)"
trap 'rm -f "$statslog" "$timeslog" "$tsanlog"' EXIT
mkdir -p build-tsan
cmake -S . -B build-tsan -G Ninja -DOSTRELL_TSAN=ON -DOSTRELL_SANITIZE=OFF -DOSTRELL_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > build-tsan/configure.log 2>&1 || { tsan_rc=$?; cat build-tsan/configure.log; }
cpu_now; cpu_start=$cpu
if [ "$tsan_rc" -eq 0 ]; then
  # The list has no line end, so read is given one.
  read -r -a tsan_targets < <(tr ';' ' ' < build-tsan/thread-test-targets.txt; echo)
  CCACHE_STATSLOG="$tsanlog" cmake --build build-tsan --parallel "$jobs" --target "${tsan_targets[@]}" || tsan_rc=$?
fi
cpu_now; cpu_tsan_build=$((cpu - cpu_start))
tsan_summary="not run"
if [ "$tsan_rc" -eq 0 ]; then
  (
    cd build-tsan
    # The tests carry the same options; the suppressions name library noise only.
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tests/tsan.supp"
    "${xvfb[@]}" ctest --output-on-failure -j "$jobs" -L threads | tee ctest-threads.log
  ) || tsan_rc=$?
  tsan_summary="$(grep -E 'tests passed' build-tsan/ctest-threads.log | tail -1)"
fi
[ "$tsan_rc" -eq 0 ] || rc=1
read -r thits tmiss < <(scripts/ccache-stats.sh "$tsanlog")
t_tsan=$(date +%s)

calls=$((hits + miss))
rate="n/a"
[ "$calls" -gt 0 ] && rate="$(( (hits * 1000 / calls) / 10 )).$(( (hits * 1000 / calls) % 10 ))%"
tcalls=$((thits + tmiss))
echo
echo "test.sh: install $((t_installed - t_start)) s, build $((t_built - t_installed)) s, tests $((t_tested - t_built)) s, thread sanitizer $((t_tsan - t_tested)) s, total $((t_tsan - t_start)) s"
echo "test.sh: build CPU $cpu_build s on $jobs jobs, thread sanitizer build CPU $cpu_tsan_build s"
echo "test.sh: tests CPU $cpu_headless s headless, $cpu_gui s window tests"
echo "test.sh: compiler cache $hits hits of $calls compiles ($rate); thread sanitizer build $thits hits of $tcalls"
if [ "$tsan_rc" -eq 0 ]; then
  echo "test.sh: thread sanitizer (label threads): $tsan_summary"
else
  echo "test.sh: thread sanitizer (label threads): FAILED ($tsan_summary)"
fi
exit $rc
