// Writing pages of an open document into a file, part by part for a document
// kept in parts, and the export dialog in front of it.
#include "tav/gui/view/export.h"

#include <wx/radiobut.h>
#include <wx/textentry.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "platform/os/durable.h"
#include "platform/os/temp_file.h"
#include "platform/ui/file_dialog.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/page_select.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/view/view_commands.h"

namespace ids = gui_ids;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;

GuiExportValues& GuiExportState() {
  static GuiExportValues values;
  return values;
}

GuiExportHooksTable& GuiExportHooks() {
  static GuiExportHooksTable hooks;
  return hooks;
}

int GuiExportLoadPart(int32_t part) {
  GuiExportValues& st = GuiExportState();
  GuiPumpMessages(false);
  if (GuiGlobals().cancel) return GuiExportPart::Cancelled;
  CQvrView* view = st.view != nullptr ? st.view : GuiActiveView();
  if (view == nullptr) return GuiExportPart::Failed;
  if (part == view->LoadedSegment()) return GuiExportPart::Ready;
  if (st.confirmParts && part != 0) {
    CSearchContinueDlg prompt(GuiGlobals().mainFrame);
    const int answer = prompt.doModal();
    if (answer == ids::kSearchContinueNoMoreAsking) {
      st.confirmParts = false;
    } else if (answer != kIdOk) {
      return GuiExportPart::Cancelled;
    }
  }
  return view->LoadSegment(part) ? GuiExportPart::Ready : GuiExportPart::Failed;
}

namespace {

int partFailure(int loaded) {
  return loaded == GuiExportPart::Cancelled ? GuiExportResult::Cancelled : GuiExportResult::PartFailed;
}

// The parts one after another: all of each part, or the listed pages one by
// one, each from the part that holds it.
int exportParts(CQvrView& view, const std::string& path, char kind, const PrintPageRange* ranges, bool native) {
  GuiExportValues& st = GuiExportState();
  QvrOpenDoc* doc = view.Doc();
  DocEngineTable* engine = view.Engine();
  int result = GuiExportResult::Written;
  if (kind == 'A') {
    const int32_t parts = doc->partCount > 0 ? doc->partCount : 1;
    for (int32_t part = 0; part < parts && result == GuiExportResult::Written; ++part) {
      st.lastPiece = part + 1 == parts;
      const int loaded = GuiExportLoadPart(part);
      if (loaded != GuiExportPart::Ready) {
        result = partFailure(loaded);
        break;
      }
      if (engine->ExtractPages(view.DocView(), 'A', nullptr, native ? 1 : 0, path.c_str()) == 0)
        result = GuiExportResult::WriteFailed;
    }
    return result;
  }
  for (const PrintPageRange* r = ranges; r != nullptr && result == GuiExportResult::Written; r = r->next) {
    for (int32_t p = r->first; p <= r->last && result == GuiExportResult::Written; ++p) {
      const int loaded = GuiExportLoadPart(GuiGetPageSegment(doc, p));
      if (loaded != GuiExportPart::Ready) {
        result = partFailure(loaded);
        break;
      }
      st.lastPiece = r->next == nullptr && p == r->last;
      const int32_t q = p - doc->pagesPerPart * view.LoadedSegment();
      const PrintPageRange one{q, q, nullptr, nullptr};
      if (engine->ExtractPages(view.DocView(), 'S', &one, native ? 1 : 0, path.c_str()) == 0)
        result = GuiExportResult::WriteFailed;
    }
  }
  return result;
}

}  // namespace

int GuiExportViewDocument(CQvrView& view, const std::string& path, char kind, const PrintPageRange* ranges,
                          bool native, bool confirm) {
  QvrOpenDoc* doc = view.Doc();
  if (!view.IsDocOpen() || doc == nullptr || view.Engine() == nullptr) return GuiExportResult::WriteFailed;
  GuiExportValues& st = GuiExportState();
  CQvrView* const outerView = st.view;
  st.running = true;
  st.view = &view;
  GuiBeginCancelableWait(ids::kTextExporting);
  st.lastPiece = false;
  int result = GuiExportResult::Written;
  if (doc->pageIndex != nullptr && kind != 'C') {
    const int32_t shown = view.LoadedSegment();
    st.confirmParts = confirm;
    result = exportParts(view, path, kind, ranges, native);
    if (view.LoadedSegment() != shown && view.LoadSegment(shown)) {
      view.Relayout();
      view.Refresh();
    }
  } else {
    st.lastPiece = true;
    if (view.Engine()->ExtractPages(view.DocView(), kind, ranges, native ? 1 : 0, path.c_str()) == 0)
      result = GuiExportResult::WriteFailed;
  }
  GuiEndCancelableWait();
  st.running = false;
  st.lastPiece = false;
  st.confirmParts = false;
  st.view = outerView;
  return result;
}

int GuiExportDocument(const std::string& path, char kind, bool native, bool confirm) {
  CQvrView* view = GuiActiveView();
  if (view == nullptr) return GuiExportResult::WriteFailed;
  return GuiExportViewDocument(*view, path, kind, kind == 'S' ? GuiPrintRanges().head : nullptr, native, confirm);
}

// ---- The dialog

CExportDlg::CExportDlg(wxWindow* parent, CQvrView& view) : Dialog(ids::kDialogExport, parent), view_(view) {}

bool CExportDlg::OnInitDialog() {
  GuiExportValues& st = GuiExportState();
  setText(ids::kControlExportPath, st.lastPath);
  const bool textAllowed = view_.Features().extractText != 0;
  enable(ids::kControlExportText, textAllowed);
  const int form = st.form == 1 || !textAllowed ? ids::kControlExportNative : ids::kControlExportText;
  setRadio(ids::kControlExportNative, ids::kControlExportText, form);
  const bool image = view_.Doc() != nullptr && view_.Doc()->viewerClass == kViewerImage;
  if (image) {
    enable(ids::kControlExportCurrent, false);
    enable(ids::kControlExportRanges, false);
  }
  pages_ = image ? ids::kControlExportAll : ids::kControlExportCurrent;
  setRadio(ids::kControlExportAll, ids::kControlExportRanges, pages_);
  enable(ids::kControlExportPages, false);
  GuiClearPageRanges(GuiPrintRanges());
  for (int id : {int{ids::kControlExportAll}, int{ids::kControlExportCurrent}, int{ids::kControlExportRanges}})
    if (wxWindow* radio = item(id)) radio->Bind(wxEVT_RADIOBUTTON, &CExportDlg::onRadio, this);
  Bind(wxEVT_BUTTON, &CExportDlg::onButton, this, ids::kControlExportBrowse);
  Bind(wxEVT_BUTTON, &CExportDlg::onButton, this, ids::kControlExportPages);
  // The keys start in the path, the last one chosen: what the user types
  // takes its place.
  if (auto* edit = dynamic_cast<wxTextEntry*>(item(ids::kControlExportPath))) {
    item(ids::kControlExportPath)->SetFocus();
    edit->SelectAll();
  }
  GuiPositionDialog(this);
  return true;
}

void CExportDlg::onRadio(wxCommandEvent& event) { ChoosePages(event.GetId()); }

void CExportDlg::onButton(wxCommandEvent& event) {
  if (event.GetId() == ids::kControlExportBrowse) OnBrowse();
  else OnPages();
}

void CExportDlg::ChoosePages(int id) {
  if (!isEnabled(id)) return;
  const bool anew = id == ids::kControlExportRanges && pages_ != id;
  pages_ = id;
  setRadio(ids::kControlExportAll, ids::kControlExportRanges, id);
  enable(ids::kControlExportPages, id == ids::kControlExportRanges);
  if (anew) OnPages();
}

void CExportDlg::OnPages() {
  if (GuiExportHooks().selectPages) {
    GuiExportHooks().selectPages(this, view_);
    return;
  }
  GuiPageSource source = GuiPageSourceOf(&view_);
  GuiRunPageSelection(this, source);
}

void CExportDlg::OnBrowse() {
  // The filter text is "description|pattern|..." as the file dialog takes it.
  const std::filesystem::path start(getText(ids::kControlExportPath));
  ostrell::ui::FileDialogRequest request;
  request.folder = start.parent_path().string();
  request.file = start.filename().string();
  request.filter = GuiGetText(ids::kTextExportFilter);
  request.owner = this;
  if (std::optional<std::string> chosen = ostrell::ui::chooseFile(request)) setText(ids::kControlExportPath, *chosen);
}

void CExportDlg::OnOK() {
  GuiExportValues& st = GuiExportState();
  // The path is taken whole: a path cut short names another file, or a
  // folder of the same beginning, and the pages would go there unseen.
  std::string path = getText(ids::kControlExportPath);
  if (path.find_first_not_of(" \t") == std::string::npos) {
    GuiShowMessage(ids::kTextExportNoPath);
    if (wxWindow* edit = item(ids::kControlExportPath)) edit->SetFocus();
    return;
  }
  if (pages_ == ids::kControlExportRanges && GuiPrintRanges().head == nullptr) {
    GuiShowMessage(ids::kTextExportNoRanges);
    return;
  }
  const bool replacing = std::ifstream(path).is_open();
  if (replacing && !GuiConfirm(ids::kTextExportFileExists, {GuiArgText(path.c_str())}, false)) return;
  // The pages are written beside the file and take its place only once
  // written: an export that fails part way (a full disk) leaves the file the
  // user had, and no half-written one.
  const std::filesystem::path target(path);
  // What an export killed part way left beside the file goes first.
  ostrell::os::removeAbandonedTempFiles(ostrell::os::folderOf(target), "." + target.filename().string() + ".", ".tmp");
  std::optional<ostrell::os::TempFile> temp = ostrell::os::createTempFile(
      target.parent_path().empty() ? "." : target.parent_path(), "." + target.filename().string() + ".", ".tmp",
      nullptr, 0666);
  if (!temp) {
    GuiShowMessage(gui_ids::kTextExportFailed, {GuiArgText(path.c_str())});
    if (wxWindow* edit = item(ids::kControlExportPath)) edit->SetFocus();
    return;
  }
  // The descriptor stays open until the end: its lock tells a later export
  // that this file is being written.
  const std::string written = temp->path.string();
  const char kind = pages_ == ids::kControlExportAll ? 'A' : pages_ == ids::kControlExportCurrent ? 'C' : 'S';
  st.form = getRadio(ids::kControlExportNative, ids::kControlExportText) == ids::kControlExportNative ? 1 : 0;

  // The main frame stays usable for its cancel button while the pages are
  // written, and then goes back to the state the dialog found it in: a modal
  // dialog here leaves its owner enabled, and a frame left disabled would
  // refuse the user and every DDE request for good.
  wxWindow* mainFrame = GuiGlobals().mainFrame;
  const bool mainWasEnabled = mainFrame != nullptr && mainFrame->IsEnabled();
  GuiDisableUserInput();
  if (mainFrame != nullptr) {
    mainFrame->Enable(true);
    mainFrame->SetFocus();
  }
  Enable(false);
  int result = GuiExportViewDocument(view_, written, kind, kind == 'S' ? GuiPrintRanges().head : nullptr,
                                     st.form == 1, GuiApp().prefs.confirmSegmentChange != 0);
  if (mainFrame != nullptr) mainFrame->Enable(mainWasEnabled);
  GuiEnableUserInput();
  Enable(true);
  std::error_code ec;
  if (result != GuiExportResult::Written && result != GuiExportResult::WriteFailed &&
      std::filesystem::file_size(written, ec) == 0 && !ec) {
    // Stopped before a page was written: the file the user chose to replace goes.
    std::filesystem::remove(written, ec);
    if (replacing) std::remove(path.c_str());
  } else if (result != GuiExportResult::WriteFailed) {
    // On the disk before it takes the name of the file the user had.
    if (!ostrell::os::syncFile(written)) result = GuiExportResult::WriteFailed;
    if (result != GuiExportResult::WriteFailed) std::filesystem::rename(written, target, ec);
    if (ec) result = GuiExportResult::WriteFailed;
    if (result != GuiExportResult::WriteFailed) ostrell::os::syncFolder(ostrell::os::folderOf(target));
  }
  if (result == GuiExportResult::WriteFailed) {
    std::filesystem::remove(written, ec);
    GuiShowMessage(gui_ids::kTextExportFailed, {GuiArgText(path.c_str())});
    if (wxWindow* edit = item(ids::kControlExportPath)) edit->SetFocus();
    return;
  }
  st.lastPath = path;
  endDialog(kIdOk);
}

int GuiRunExportDialog(CQvrView& view) {
  CExportDlg dialog(view.GetParent(), view);
  return dialog.doModal();
}
