#!/usr/bin/env bash
# Prints "<hits> <misses>" of the compiles recorded in a compiler-cache stats log (the
# file the build ran with CCACHE_STATSLOG set to), so that the figure is this build's
# alone even while other builds share the cache. Prints "0 0" without a log.
log="${1:?usage: ccache-stats.sh STATSLOG}"
[ -f "$log" ] || { echo "0 0"; exit 0; }
awk '
  $0 == "direct_cache_hit" || $0 == "preprocessed_cache_hit" { h++ }
  $0 == "cache_miss" { m++ }
  END { printf "%d %d\n", h, m }' "$log"
