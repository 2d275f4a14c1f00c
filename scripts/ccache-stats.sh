#!/usr/bin/env bash
# Prints "<hits> <misses>" of the compiler cache so far, or "0 0" without ccache.
# The build scripts take it before and after a build to tell that build's hit rate.
if ! command -v ccache >/dev/null 2>&1; then echo "0 0"; exit 0; fi
ccache --print-stats 2>/dev/null | awk -F'\t' '
  $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { h += $2 }
  $1 == "cache_miss" { m += $2 }
  END { printf "%d %d\n", h, m }'
