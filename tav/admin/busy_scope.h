// The busy cursor and its status text for the time of a scope, so that no
// return path leaves it on.
#pragma once

#include "tav/gui/env/globals.h"

class AdmBusyScope {
 public:
  explicit AdmBusyScope(int textId) { GuiBeginBusy(textId); }
  ~AdmBusyScope() { GuiEndBusy(); }
  AdmBusyScope(const AdmBusyScope&) = delete;
  AdmBusyScope& operator=(const AdmBusyScope&) = delete;
};
