// Texts and menus of the server tree's commands.
#pragma once

#include "platform/ui/resource_ids.h"

namespace adm_ids {
inline constexpr ostrell::ui::MenuId kMenuServer{27};
inline constexpr ostrell::ui::MenuId kMenuCategory{28};
inline constexpr ostrell::ui::TextId kTextRemoveServer{62260};
inline constexpr ostrell::ui::TextId kTextInitTablesFailed{62310};
inline constexpr ostrell::ui::TextId kTextInitTablesAsk{62311};
inline constexpr ostrell::ui::TextId kTextInitTablesBusy{64069};
// The insert for kTextNewObject while the root is selected; for a category, the name of its kind
// of object goes there.
inline constexpr ostrell::ui::TextId kTextServerObject{63933};
inline constexpr ostrell::ui::TextId kTextNewObject{63934};
}  // namespace adm_ids
