// Ends the process at a chosen change of a file, as a kill or a power cut
// would: linked into a test program, it stands in for the calls that change
// files (write, pwrite, ftruncate, rename, unlink) and, once armed, counts
// them; the n-th is not made (or, torn, a write lands only half) and the
// process ends with kKilledExit at once, without running any destructor.
// Meant for a child the test forks: disarmed, every call goes straight on.
#pragma once

namespace ostrell::test::kill_point {

inline constexpr int kKilledExit = 77;

void arm(int n, bool torn = false);
void disarm();

}  // namespace ostrell::test::kill_point
