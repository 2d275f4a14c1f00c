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
start=$(date +%s)
cmake -S . -B build -G Ninja -DOSTRELL_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
CCACHE_STATSLOG="$work/stats.log" cmake --build build --parallel "$(nproc)" >/dev/null
read -r hits miss < <(scripts/ccache-stats.sh "$work/stats.log")
calls=$((hits + miss))
echo "check-cache: fresh clone built in $(( $(date +%s) - start )) s; $hits hits of $calls compiles"
if [ "$miss" -gt 0 ]; then
  echo "check-cache: these compiled anew:"
  awk '/^# /{f=$2} $0=="cache_miss"{print "  " f}' "$work/stats.log"
fi
if [ "$calls" -eq 0 ] || [ $((hits * 100)) -lt $((want * calls)) ]; then
  echo "check-cache: under ${want}% of the compiles hit the cache"
  exit 1
fi
