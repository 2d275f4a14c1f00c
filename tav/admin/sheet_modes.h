// The modes the property sheets run in. The application sheet adds an
// application in 0 and 8; the application, user and group sheets all update
// in 2.
#pragma once

inline constexpr int kAdmSheetAdd = 0;
inline constexpr int kAdmSheetAddFromSelected = 8;
inline constexpr int kAdmSheetUpdate = 2;
inline constexpr int kAdmSheetView = 3;
