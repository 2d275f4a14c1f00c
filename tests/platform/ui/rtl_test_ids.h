// The numbers the window tests ask of their second library (tests/lang/testrtl.so).
#pragma once

#include "platform/ui/resource_ids.h"

namespace rtl_ids {
using namespace ostrell::ui;
inline constexpr DialogId kSharedDialog{100};
inline constexpr ControlId kSharedName{1001};
inline constexpr DialogName kAbout{"ABOUTBOX"};
inline constexpr TextId kTitle{100};
inline constexpr TextId kHello{900};
}  // namespace rtl_ids
