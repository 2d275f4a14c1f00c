// For a benchmark that makes windows: its private screen is up before main,
// before any window layer looks for a display.
#pragma once

#include <cstdlib>

#include "bench/support/bench_run.h"

namespace ostrell::bench::detail {
inline const bool kPrivateDisplayUp = [] {
  if (!BenchRun::get().usePrivateDisplay()) std::exit(2);
  return true;
}();
}  // namespace ostrell::bench::detail
