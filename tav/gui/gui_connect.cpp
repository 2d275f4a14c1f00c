// Joins the client's parts that are built apart and meet through hooks:
// the view's commands and the dialogs, windows and layers that serve them.
// Called once at start, after each part installed its own; a hook a test has
// already set is left as it is.
#include "tav/gui/gui_connect.h"

#include "tav/gui/gui_frame_commands.h"
#include "tav/gui/gui_frame_states.h"
#include "tav/gui/gui_print_dialog.h"
#include "tav/gui/gui_view_commands.h"

namespace {

constexpr int kPageSetup = 57606;

}  // namespace

void GuiConnectClientParts() {
  GuiConnectPrintLayer();

  GuiViewCommandHooksTable& view = GuiViewCommandHooks();
  if (!view.printDialog) {
    view.printDialog = [](CQvrView& v, const PrintPageRange* ranges, bool atOnce) {
      GuiRunPrintDialog(&v, nullptr, const_cast<PrintPageRange*>(ranges), atOnce);
    };
  }

  // Page set-up is one of the commands the frame hands on as they stand.
  GuiFrameCommandHooks& frame = GuiFrameCommandHooksTable();
  frame.command = [next = frame.command](int command) {
    if (command == kPageSetup) {
      GuiPageSetupCommand();
      return;
    }
    if (next) next(command);
  };
  // The file printer is always there, so page set-up and print always have one.
  GuiFrameStateHooks& states = GuiFrameStateHooksTable();
  if (!states.printerExists) states.printerExists = [] { return true; };
}
