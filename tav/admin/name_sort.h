// The order of a long list of names, as a stable sort by the locale-aware,
// case-blind comparison of the archive's texts (QvrOs_StrICmp) gives it,
// made with one collation key per name instead of two conversions per
// comparison, and in pieces on several threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Positions into names, in sorted order; equal names keep their order.
std::vector<uint32_t> AdmNameOrder(const std::vector<const std::string*>& names);
