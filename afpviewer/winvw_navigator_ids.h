// The numbers and names the index navigator asks the resource library for.
#pragma once

#include "platform/ui/resource_ids.h"

namespace winvw {

inline constexpr ostrell::ui::TextId kTextCancel{2};
inline constexpr ostrell::ui::TextId kTextPageNameEntry{2102};
inline constexpr ostrell::ui::TextId kTextPageNumberEntry{2103};
inline constexpr ostrell::ui::TextId kTextNavigatorTitle{2107};
inline constexpr ostrell::ui::TextId kTextGroupHeader{2108};
inline constexpr ostrell::ui::TextId kTextValueHeader{2109};
inline constexpr ostrell::ui::TextId kTextNavigatorTitleN{2132};
inline constexpr ostrell::ui::TextId kTextGotoFind{5060};
inline constexpr ostrell::ui::TextId kTextCaseSensitive{5063};
inline constexpr ostrell::ui::TextId kTextGotoFindLabel{5081};
inline constexpr ostrell::ui::TextRange kTextNavigatorMenu{10750, 10757};
inline constexpr ostrell::ui::TextId kTextHelpButton{20000};

inline constexpr ostrell::ui::DialogName kGotoFind{"GOTOFIND"};
inline constexpr ostrell::ui::MenuName kNavigatorMenu{"ZypGotoWinMenu"};
inline constexpr ostrell::ui::MenuName kNavigatorMenuRtl{"ZypGotoWinMenuRTL"};

inline constexpr ostrell::ui::ControlId kGotoFindLabel{5081};
inline constexpr ostrell::ui::ControlId kGotoFindText{5082};
inline constexpr ostrell::ui::ControlId kGotoFindCase{5083};
inline constexpr ostrell::ui::ControlId kHelpButton{20000};

// The navigator's commands.
inline constexpr ostrell::ui::CommandId kNavGoTo{750};
inline constexpr ostrell::ui::CommandId kNavFind{751};
inline constexpr ostrell::ui::CommandId kNavFindNext{752};
inline constexpr ostrell::ui::CommandId kNavExit{753};
inline constexpr ostrell::ui::CommandId kNavHelp{754};
inline constexpr ostrell::ui::CommandId kNavUsingHelp{705};

}  // namespace winvw
