// Joins the client's parts that are built apart and meet through hooks:
// the view's commands and the dialogs, windows and layers that serve them.
// Called once at start, after each part installed its own; a hook a test has
// already set is left as it is.
#include "tav/gui/gui_connect.h"

#include "tav/gui/gui_doc_find.h"
#include "tav/gui/gui_doc_view.h"
#include "tav/gui/gui_find_dialog.h"
#include "tav/gui/gui_frame_commands.h"
#include "tav/gui/gui_frame_states.h"
#include "tav/gui/gui_print_dialog.h"
#include "tav/gui/gui_thumbnail_bar.h"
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

  // Find: the dialog edits the view's field restriction; the find itself
  // reads the kind of find the command chose.
  if (!view.findDialog) {
    view.findDialog = [](CQvrView& v) {
      GuiViewFindState& state = GuiFindStateOf(v);
      GuiFindViewContext context;
      context.fromViewFind = true;
      context.viewerClass = v.Doc() != nullptr ? v.Doc()->viewerClass : 0;
      context.documentHasHit = v.Doc() != nullptr && v.Doc()->hit != nullptr;
      context.restrictToField = state.findInField;
      context.restrictField = state.findFieldIndex;
      if (GuiRunFindDialog(v.GetParent(), &context) != ostrell::ui::kIdOk) return false;
      state.findInField = context.restrictToField;
      state.findFieldIndex = context.restrictField;
      return true;
    };
  }
  if (!view.newFind) {
    view.newFind = [](CQvrView& v) {
      GuiFindStateOf(v).expressionFind = GuiViewState(v).expressionFind;
      GuiViewNewFind(v);
    };
  }
  if (!view.findAgain) view.findAgain = [](CQvrView& v, bool next) { GuiViewFindAgain(v, next); };
  if (!view.repaintThumbnails) view.repaintThumbnails = [](CQvrView& v) { GuiThumbnailRebuild(v); };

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
