// Where the control differs from the shared client code it links: one engine
// of each kind per process, View of a folder window attaching the document
// to a control instead of a document window, and waits without status texts.
#include <unistd.h>

#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <mutex>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/ole/ole_doc.h"
#include "tav/ole/ole_module.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

namespace {

// Nesting of the control's waits: the cursor goes back to the arrow only
// when the outermost ends.
int& waitDepth() {
  static int depth = 0;
  return depth;
}

void engineWait(bool begin, int /*textId*/) {
  if (begin) OcxBeginWaitCursor();
  else OcxEndWaitCursor();
}

}  // namespace

void OcxBeginWaitCursor(int /*textId*/) {
  if (!OcxShared().waitCursor || wxTheApp == nullptr) return;
  if (waitDepth()++ == 0) wxBeginBusyCursor();
}

void OcxEndWaitCursor() {
  if (waitDepth() == 0) return;
  if (--waitDepth() == 0) wxEndBusyCursor();
}

// The logon and server dialogs run over the module's main window, which is
// the current control: the same cursor.
void OcxBeginWaitCursorOnMainWnd() { OcxBeginWaitCursor(); }
void OcxEndWaitCursorOnMainWnd() { OcxEndWaitCursor(); }

void OcxDoNothing() {}
int OcxReturnZero() { return 0; }
void OcxCloseHandle(int handle) {
  if (handle >= 0) ::close(handle);
}

void OcxJoinEngines() {
  AfpEngine_Bind();
  LineEngine_Bind();
  PdfEngine_Bind();
  ImageEngine_Bind();
  GuiSetDocumentEngineWait(&engineWait);
  AfpEngine_SetExportStateSource([] { return AfpExportState{false, OcxLastPageFlag()}; });
  // View of a control's folder window attaches to a control.
  GuiHooks().viewFolder = [](wxWindow* folderWindow) {
    auto* window = dynamic_cast<CFolderDlg*>(folderWindow);
    return window != nullptr && window->OwnerWord() != nullptr && OcxFolderView(*window);
  };
}

// Every control runs on the GUI thread, so the engine slots (the PDF one is
// per thread) hold one engine of each kind for the whole process.
bool OcxGetDocumentEngine(char letter, bool showBusy) {
  if (letter != kViewerAfp && letter != kViewerLine && letter != kViewerPdf && letter != kViewerImage) return false;
  return GuiGetDocumentEngine(letter, showBusy);
}

char OcxEngineLetter(char viewerClass) {
  switch (viewerClass) {
    case kViewerAfp:
    case kViewerPdf:
    case kViewerImage: return viewerClass;
    default: return kViewerLine;
  }
}

namespace {

// The live control whose folder window this is, or null.
CQvrCtrl* ownerOfWindow(const CFolderDlg& window) {
  auto* owner = static_cast<CQvrCtrl*>(window.OwnerWord());
  const std::list<CQvrCtrl*>& live = ControlInstanceList();
  return std::find(live.begin(), live.end(), owner) != live.end() ? owner : nullptr;
}

}  // namespace

CQvrCtrl*& OcxOpeningControl() {
  static CQvrCtrl* opening = nullptr;
  return opening;
}

bool OcxFolderView(CFolderDlg& window) {
  CDocList* list = window.DocList();
  QvrFolder* folder = window.Folder();
  QvrHandle* session = GuiLogon().session;
  if (list == nullptr || folder == nullptr || session == nullptr) return true;
  const std::vector<int> rows = list->GetSelectedRows(1);
  if (rows.empty()) {
    GuiShowMessage(gui_ids::kTextNothingSelected, {GuiArgValue(kGuiViewMostRows)});
    return true;
  }
  QvrHit* hit = list->GetRowHit(rows.front());
  if (hit == nullptr) return true;
  // Inside a method the document goes to the control whose method runs (it
  // may show another control's hit list); otherwise the user chose View in
  // a shown folder window, whose control gets it.
  const OcxSharedState& shared = OcxShared();
  CQvrCtrl* target = OcxOpeningControl();
  if (target == nullptr)
    target = shared.insideMethod && shared.currentControl != nullptr ? shared.currentControl : ownerOfWindow(window);
  if (target == nullptr) return true;

  char line[kGuiHitLineSize + 1] = {};
  QvrCs_FormatHitLine(session, folder, hit, line, kGuiHitLineSize);
  GuiGlobals().cancel = false;
  bool made = false;
  GuiHitEnd end = GuiHitEnd::Next;
  GuiDocView* record = window.RetrieveHit(hit, nullptr, line, 0, &made, &end);
  if (record == nullptr) return true;
  GuiEndWait();
  QvrOpenDoc* doc = record->document;
  QvrCs_GetHitAppIds(hit, &record->appGroupId, &record->appId);
  if (!made || !OcxAttachDoc(*target, record)) {
    doc->userData = nullptr;
    QvrCs_CloseDoc(doc);
    GuiFreeDocView(record, true);
    GuiShowMessage(gui_ids::kTextDocumentWindowFailed);
  }
  return true;
}

}  // namespace qvr_ole
