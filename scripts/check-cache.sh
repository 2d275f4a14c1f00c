#!/usr/bin/env bash
# Checks that the compiler cache hits for a fresh clone in another folder, as CI builds
# one right after the developer's own scripts/test.sh: clones HEAD into a temporary
# folder, builds it as test.sh does, and fails when fewer than the given share of the
# compiles (default 95%) came from the cache. Run it after scripts/test.sh.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
want="${1:-95}"
work="$(mktemp -d /tmp/ostrell-cache-check.XXXXXX)"
trap 'rm -rf "$work"' EXIT
git clone -q "$top" "$work/clone"
cd "$work/clone"
read -r hits0 miss0 < <(scripts/ccache-stats.sh)
start=$(date +%s)
cmake -S . -B build -G Ninja -DOSTRELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" >/dev/null
read -r hits1 miss1 < <(scripts/ccache-stats.sh)
hits=$((hits1 - hits0)); miss=$((miss1 - miss0)); calls=$((hits + miss))
echo "check-cache: fresh clone built in $(( $(date +%s) - start )) s; $hits hits of $calls compiles"
if [ "$calls" -eq 0 ] || [ $((hits * 100)) -lt $((want * calls)) ]; then
  echo "check-cache: under ${want}% of the compiles hit the cache"
  exit 1
fi
