// The control's methods read their arguments as the container passed them:
// a missing or unconvertible argument reads as empty text or 0.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/value.h"

namespace qvr_ole {

inline std::string text(const ostrell::com::Variant& v) { return v.toText().value_or(std::string()); }
inline int16_t i2(const ostrell::com::Variant& v) { return v.toI2().value_or(0); }
inline int32_t i4(const ostrell::com::Variant& v) { return v.toI4().value_or(0); }

}  // namespace qvr_ole
