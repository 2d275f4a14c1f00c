// Joins the client's parts that are built apart and meet through hooks:
// the view's commands and the dialogs, windows and layers that serve them.
// Called once at start, after each part installed its own; a hook a test has
// already set is left as it is.
#include "tav/gui/app/connect.h"

#include <algorithm>
#include <optional>

#include "tav/gui/folder/clipboard.h"
#include "tav/gui/folder/folder_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/tools/custom_commands.h"
#include "tav/gui/dde/dde.h"
#include "tav/gui/dde/dde_commands.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/export.h"
#include "tav/gui/view/expr_find.h"
#include "tav/gui/print/fax.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/notes/graphic_props.h"
#include "tav/gui/view/goto.h"
#include "tav/gui/tools/mail.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/mastering/mastering.h"
#include "tav/gui/mastering/mastering_dialogs.h"
#include "tav/gui/folder/named_queries.h"
#include "tav/gui/notes/note_icon.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/notes/page_notes.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_queue_dialog.h"
#include "tav/gui/print/print_worker.h"
#include "tav/gui/frame/thumbnail_bar.h"
#include "tav/gui/tools/tools.h"
#include "tav/gui/view/view_commands.h"

namespace {

constexpr int kPageSetup = 57606;
constexpr int kNoteIconSize = 33121;

void notesCommand(CQvrView& view, int command) {
  QvrNote* note = view.ContextNote();
  switch (command) {
    case gui_view_cmd::kShowNotes:
    case gui_view_cmd::kNotesWindowToo:
      GuiOpenNotesWindow(view, note, nullptr);
      break;
    case gui_view_cmd::kAddNote: GuiAddNoteDialog(view, view.NotePoint()); break;
    case gui_view_cmd::kDeleteNote:
      if (note != nullptr) GuiOpenNotesWindow(view, note, note);
      break;
    case gui_view_cmd::kCopyNoteText:
      if (note != nullptr) GuiCopyNoteText(note);
      break;
    default:
      if (command >= gui_view_cmd::kNoteColourFirst && command <= gui_view_cmd::kNoteColourGrey && note != nullptr)
        GuiSetNoteColour(view, note, command);
      break;
  }
}

// The notes listing prints as made-up line data through the print dialog.
void printNotes(wxWindow*, QvrOpenDoc* doc, const GuiNoteLineList& list, size_t first, std::optional<size_t> end,
                bool rightToLeft) {
  GuiPrintInputs& in = GuiPrintInput();
  in.notesListing = true;
  in.listingRightToLeft = rightToLeft;
  in.listingLines.clear();
  const size_t last = std::min(end.value_or(list.lines.size()), list.lines.size());
  for (size_t i = first; i < last; ++i) in.listingLines.emplace_back(list.lines[i].shown());
  CQvrView* view = nullptr;
  for (CQvrView* v : GuiLiveViews())
    if (v->Doc() == doc) view = v;
  GuiRunPrintDialog(view, nullptr, nullptr, false);
  in.notesListing = false;
  in.listingLines.clear();
}

// The DDE copy of pages writes through the export of the active view, with
// its ranges standing in for the client's range list while it runs.
int ddeExportPages(const std::string& path, char kind, bool ownFormat, const std::vector<std::pair<int, int>>& ranges) {
  CQvrView* view = GuiActiveView();
  if (view == nullptr) return GuiExportResult::WriteFailed;
  std::vector<PrintPageRange> list(ranges.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    list[i].first = ranges[i].first;
    list[i].last = ranges[i].second;
    list[i].previous = i > 0 ? &list[i - 1] : nullptr;
    list[i].next = i + 1 < ranges.size() ? &list[i + 1] : nullptr;
  }
  return GuiExportViewDocument(*view, path, kind, list.empty() ? nullptr : list.data(), ownFormat, false);
}

}  // namespace

void GuiConnectClientParts() {
  GuiConnectPrintLayer();

  GuiViewCommandHooksTable& view = GuiViewCommandHooks();
  if (!view.printDialog) {
    // A custom step prints at once on the printer the dialog would choose:
    // its pages go in as preset ranges, which the dialog takes without
    // showing. The dialog's unattended mode is not the way: it wants a
    // printer named by the caller and prints every page.
    view.printDialog = [](CQvrView& v, const PrintPageRange* ranges, bool atOnce) {
      PrintPageRange all{1, v.PageCount(), nullptr, nullptr};
      if (atOnce && ranges == nullptr) ranges = &all;
      GuiRunPrintDialog(&v, nullptr, const_cast<PrintPageRange*>(ranges), false);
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
  if (!view.notesCommand) view.notesCommand = notesCommand;
  if (!GuiNotesHooks().printNotes) GuiNotesHooks().printNotes = printNotes;
  if (!view.repaintThumbnails) view.repaintThumbnails = [](CQvrView& v) { GuiThumbnailRebuild(v); };

  // Page set-up is one of the commands the frame hands on as they stand.
  GuiFrameCommandHooks& frame = GuiFrameCommandHooksTable();
  frame.command = [next = frame.command](int command) {
    if (command == kPageSetup) {
      GuiPageSetupCommand();
      return;
    }
    if (command == kNoteIconSize) {
      if (GuiNoteIconSizeDialog(GuiMainFrame()) == ostrell::ui::kIdOk) GuiInvalidateFolderWindows();
      return;
    }
    if (next) next(command);
  };
  // The file printer is always there, so page set-up and print always have one.
  GuiFrameStateHooks& states = GuiFrameStateHooksTable();
  if (!states.printerExists) states.printerExists = [] { return true; };
  GuiInstallNamedQueries();
  GuiInstallGraphicProps();
  GuiInstallGoToExport();
  GuiInstallExprFind();
  GuiInstallFaxBanner();
  GuiInstallPageNotes();
  GuiInstallPrintQueueDialog();
  GuiConnectPrintQueueCommand();
  GuiInstallDde();
  if (!GuiDdeHooks().exportPages) GuiDdeHooks().exportPages = ddeExportPages;
  GuiInstallCustomCommands();
  GuiInstallFrameServices();
  GuiInstallMastering();
  // The volume question of the frame's services decides what mastering does
  // with a volume; mastering keeps the flags the answers set.
  GuiMasteringHooks().confirmNextVolume = [](const std::string& id) { return GuiConfirmNextVolume(id); };
  GuiMasteringHooks().minimizeMainWindow = [] { GuiMinimizeMainWindow(); };
  GuiMailHooks().abandonVolume = [] { GuiMasteringAbandonVolume(); };
  GuiMailHooks().keepVolumeOpen = [] { GuiMasteringKeepVolumeOpen(); };
  GuiInstallMasteringDialogs();
  GuiInstallTools();
  if (!GuiToolHooksTable().copySelectedRows) GuiToolHooksTable().copySelectedRows = [] { GuiCopyToClipboard(0); };
}

void GuiInstallFrameCommandHooks() {
  GuiInstallFolderListHooks();
  GuiInstallFrameOwnHooks();
  GuiInstallFolderWindowHooks();
}

void GuiConnectPrintWorkerToFrame() {
  GuiMainFrameHooks& frame = GuiFrameHooks();
  if (!frame.stopPrintThread) frame.stopPrintThread = &GuiStopPrintWorker;
  if (!frame.cancelPrintJobs) frame.cancelPrintJobs = &GuiCancelAllPrintJobs;
  if (!frame.printThreadRunning) frame.printThreadRunning = &GuiPrintWorkerBusy;
}

void GuiConnectPrintQueueCommand() {
  GuiFrameCommandHooks& frame = GuiFrameCommandHooksTable();
  std::function<void(int)> previous = frame.command;
  frame.command = [previous](int command) {
    if (command == kGuiCmdPrintQueue) {
      GuiRunPrintQueueDialog(GuiMainFrame());
      return;
    }
    if (previous) previous(command);
  };
}
