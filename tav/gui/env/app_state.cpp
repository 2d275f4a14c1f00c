// The shared state of the end-user client, one instance each for the run.
#include "tav/gui/env/app_state.h"

GuiStartHookTable& GuiStartHooks() {
  static GuiStartHookTable hooks;
  return hooks;
}

GuiAppState& GuiApp() {
  static GuiAppState state;
  return state;
}

GuiFrameState& GuiFrame() {
  static GuiFrameState state;
  return state;
}

GuiAppFeatures& GuiFeatures() {
  static GuiAppFeatures features;
  return features;
}

GuiAppHooks& GuiHooks() {
  static GuiAppHooks hooks;
  return hooks;
}
