// The print run. The printer job, the printer set-up and the page pickers are
// the viewer's; what differs is the dialog, the conversion of the page list,
// the output to a port and what happens after the run.
#include "afpprint/presso_print.h"

#include <wx/window.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "afpprint/presso_app.h"
#include "afpprint/presso_ids.h"
#include "afpprint/presso_state.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_page_dialogs.h"
#include "afpviewer/winvw_page_ranges.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

// A document of exactly 4500 known pages still offers picking pages from a list; from 4501 on the
// dialog greys that choice.
constexpr int kListPickLimit = 4500;
// Handed to the copies field as its text limit: two characters, so 99 is the largest number that
// can be typed.
constexpr int kCopiesLimit = 2;
// The three port numbers must stay consecutive and in this order: the dialog finds a port's button
// as kLpt1 + destination - 1 and walks the three with a plain loop from kLpt1 to kLpt3.
constexpr int kCurrentPage = 5251, kFromList = 5252, kAllPages = 5253, kSelect = 5254, kToPrinter = 5255,
              kToPort = 5256, kLpt1 = 5257, kLpt2 = 5258, kLpt3 = 5259, kSetup = 5260, kCurrentGroup = 5261,
              kGroupName = 5262, kNotes = 5263, kWholePage = 5264, kSelectedArea = 5267, kByRanges = 5268,
              kPrinterName = 5269, kCopies = 5270, kShrink = 5271, kRotate = 5272;
// Notes can be printed with documents of this filter type only.
constexpr int kNotesFilterType = 1;

void trace(const std::string& text) {
  if (WinvwDoc().log != nullptr) SLog(WinvwDoc().log, text.c_str());
}

// The area is held as x, y, x, y, and the two x values are enough to tell: an area of any width
// has two different ones, so they cannot both be 0. Four zeros stand for no area.
bool areaSelected() {
  const int* a = WinvwView().selectedArea;
  return a[0] != 0 || a[2] != 0;
}

// The controls work on themselves until OnOK copies them into the shared print request. The notes
// flag is written at once, and the start-up may already change scope and destination, so a
// cancelled dialog leaves those values in the request.
class PrintDialog : public ui::Dialog {
 public:
  explicit PrintDialog(wxWindow* parent) : ui::Dialog(presso::kPrintDialog, parent) {}

 protected:
  bool OnInitDialog() override {
    WinvwPrintRequest& r = WinvwPrintReq();
    PressoState& p = Presso();
    SetTitle(wxString::FromUTF8(ui::loadText(presso::kTextPrint)));
    setText(ui::kIdOk, ui::loadText(presso::kTextPrint));
    setText(ui::kIdCancel, ui::loadText(2));
    setText(presso::kHelpButton, ui::loadText(presso::kTextHelpButton));
    for (int id : {5272, 5271, 5268, 5267, 5266, 5265, 5264, 5263, 5261, 5260, 5259, 5258, 5257, 5256, 5255, 5254,
                   5253, 5252, 5251})
      setText(id, ui::loadText(id));
    // A page list from the start is used up by the first dialog: its ranges were built by
    // PressoBuildPageRanges before the dialog opened, and clearing the flag makes a later dialog
    // begin with all pages and no ranges.
    if (p.pageList.present) {
      setCheck(kFromList, true);
      enable(kSelect, true);
      r.scope = 2;
      p.pageList.present = false;
    } else {
      setCheck(kAllPages, true);
      enable(kSelect, false);
      WinvwClearRanges();
    }
    // Runs before the destination is looked at below, so a port asked for at the start falls back
    // to the printer branch when AFP printing is not allowed.
    if (!WinvwAfpPrintAllowed()) {
      r.destination = 0;
      enable(kToPort, false);
    }
    // Destination 2 checks 5257 + 2 - 1 = 5258, the second port. portChosen is called directly
    // because the radio handlers are bound further down.
    if (r.destination >= 1 && r.destination <= 3) {
      portChosen();
      setCheck(kToPort, true);
      setCheck(kLpt1 + r.destination - 1, true);
    } else {
      setCheck(kToPrinter, true);
      for (int id = kLpt1; id <= kLpt3; ++id) enable(id, false);
      notesOffered(r.printNotes);
    }
    setCheck(kShrink, r.shrinkToFit);
    setCheck(kRotate, r.rotateToFit);
    enable(kCurrentGroup, false);
    show(kGroupName, false);
    if (WinvwView().knownPageCount > kListPickLimit) enable(kFromList, false);
    // The whole page is what the print utility prints; the other areas are
    // there for the viewer's dialog only.
    setCheck(kWholePage, true);
    for (int id : {5265, 5266}) enable(id, false);
    if (!areaSelected()) enable(kSelectedArea, false);
    setTextLimit(kCopies, kCopiesLimit);
    setText(kCopies, std::to_string(r.copies));
    refreshPrinterName();

    for (int id : {kCurrentPage, kAllPages, kCurrentGroup}) onRadio(id, [this] { enable(kSelect, false); });
    for (int id : {kFromList, kByRanges}) onRadio(id, [this] { enable(kSelect, true); });
    onClick(kSelect, [this] {
      if (getCheck(kFromList)) WinvwSelectPagesFromList(this);
      else WinvwSelectPagesByRange(this);
    });
    onRadio(kToPrinter, [this] { toPrinter(); });
    onRadio(kToPort, [this] { toPort(); });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { WinvwPrintReq().printNotes = getCheck(kNotes); },
         ui::windowId(kNotes));
    onClick(kSetup, [this] {
      WinvwPrinterSetupDialog(this);
      refreshPrinterName();
    });
    onClick(presso::kHelpButton, [] {
      ui::showHelp(WinvwSettingString("Misc", "HelpPath", "", 256), ui::HelpRequest::kContext,
                   presso::kHelpPrintDialog);
    });
    Fit();
    return true;
  }

  // Each return before endDialog keeps the dialog up after a message, so the user can correct the
  // choice. The pages are settled before the printer, and scope ends as 1 for all pages, 2 for
  // ranges or 3 for what is left.
  void OnOK() override {
    WinvwPrintRequest& r = WinvwPrintReq();
    const int previous = r.scope;
    if (getCheck(kAllPages)) {
      r.scope = 1;
    } else if (getCheck(kFromList) || getCheck(kByRanges)) {
      r.scope = 2;
      // Checking the radio button alone picks no pages; the ranges come from the select button's
      // dialogs. Without any, the former scope is put back and the dialog stays.
      if (WinvwRangesInUse().empty()) {
        message(KVX_MSG_NO_PAGES_CHOSEN);
        r.scope = previous;
        return;
      }
    } else {
      r.scope = 3;
    }
    if (getCheck(kToPrinter)) {
      if (r.printerName.empty()) {
        message(KVX_MSG_NO_PRINTER);
        return;
      }
      r.destination = 0;
    } else if (getCheck(kLpt1) || getCheck(kLpt2) || getCheck(kLpt3)) {
      r.destination = getCheck(kLpt1) ? 1 : getCheck(kLpt2) ? 2 : 3;
    }
    bool ok = false;
    const int copies = getInt(kCopies, &ok);
    // An empty field, text that is no number, and 0 each give one copy.
    r.copies = ok && copies > 0 ? copies : 1;
    r.printNotes = getCheck(kNotes);
    r.shrinkToFit = getCheck(kShrink);
    r.rotateToFit = getCheck(kRotate);
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  int message(int number) { return ZekErrorMessage(WinvwDoc().mapper, this, number, 0, nullptr); }
  void onClick(int id, std::function<void()> f) {
    Bind(wxEVT_BUTTON, [f](wxCommandEvent&) { f(); }, ui::windowId(id));
  }
  void onRadio(int id, std::function<void()> f) {
    Bind(wxEVT_RADIOBUTTON, [f](wxCommandEvent&) { f(); }, ui::windowId(id));
  }
  // Notes belong to documents of one filter type; for the others the box stays off.
  void notesOffered(bool on) {
    const bool offered = WinvwDoc().filterType == kNotesFilterType;
    enable(kNotes, offered);
    setCheck(kNotes, offered && on);
    WinvwPrintReq().printNotes = offered && on;
  }
  void notesOff() {
    setCheck(kNotes, false);
    enable(kNotes, false);
    WinvwPrintReq().printNotes = false;
  }
  // A port takes the AFP data as the document has it: no fitting, no notes.
  void portChosen() {
    for (int id : {kSetup, kShrink, kRotate}) enable(id, false);
    notesOff();
  }
  void toPrinter() {
    if (!getCheck(kToPrinter)) return;
    for (int id : {kSetup, kShrink, kRotate}) enable(id, true);
    for (int id = kLpt1; id <= kLpt3; ++id) {
      setCheck(id, false);
      enable(id, false);
    }
    // notesOff cleared the box when a port was chosen, so coming back from a port offers the notes
    // again but unchecked.
    notesOffered(getCheck(kNotes));
  }
  void toPort() {
    if (!getCheck(kToPort)) return;
    portChosen();
    for (int id = kLpt1; id <= kLpt3; ++id) enable(id, true);
    // A port chosen by hand begins with the first one, unlike the dialog's start, which checks the
    // port the request names.
    setCheck(kLpt1, true);
  }
  // The chosen printer, else the default one, which then becomes the choice.
  void refreshPrinterName() {
    WinvwPrintRequest& r = WinvwPrintReq();
    if (r.printerName.empty()) {
      std::string device;
      WinvwListPrinters(nullptr, &device, nullptr);
      if (device.empty()) r.printerName.clear();
    }
    setText(kPrinterName, r.printerName.empty() ? ui::loadText(presso::kTextNoDefaultPrinter) : r.printerName);
  }
};

// The printer job, with the page unscaled on printers that take AFP as it is.
void printOnPrinter() {
  // The print job works on the same view state as the screen. Zoom, origin, selected area and the
  // shrink choice are therefore saved, set to neutral values for the run and put back afterwards,
  // whether or not the run succeeded.
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  WinvwPrintRequest& r = WinvwPrintReq();
  PressoState& p = Presso();
  // With autosize on, the paper takes the current page's own size. The filter is put on that page
  // first, and a size with a zero side is ignored, which leaves the paper as it was.
  if (v.autosize != 0 && d.filter != nullptr) {
    int32_t w = 0, h = 0;
    FLTSetPos(d.filter, v.currentPage, v.copyGroup);
    if (FLTGetSize(d.filter, &w, &h) == 1 && w != 0 && h != 0) {
      v.paperWidth = w;
      v.paperHeight = h;
      WinvwComputeSheetExtent(v);
    }
  }
  const bool notes = r.printNotes;
  if (notes) PressoLoadNotes(true);
  const int zoom = v.zoomFactor, x = v.originX, y = v.originY;
  int area[4];
  std::copy(v.selectedArea, v.selectedArea + 4, area);
  v.zoomFactor = 1000;
  v.originX = v.originY = 0;
  std::fill(v.selectedArea, v.selectedArea + 4, 0);
  const bool shrink = r.shrinkToFit;
  if (r.printerName.find("AFP") != std::string::npos) r.shrinkToFit = false;
  WinvwPrinting().printToFile = p.printToFile;
  // Only the whole page is printed: the paper is never turned to the sheet.
  r.printArea = kPrintAreaNone;
  if (WinvwPrintPages(nullptr, nullptr) == 0) p.printFailed = true;
  r.shrinkToFit = shrink;
  v.zoomFactor = zoom;
  v.originX = x;
  v.originY = y;
  std::copy(area, area + 4, v.selectedArea);
  if (notes) PressoLoadNotes(false);
}

// Each copy opens the port again and writes the complete selection, so three copies are three
// separate outputs. The first failure shows its message, marks the run as failed and drops the
// copies still to come.
void printOnPort(int destination) {
  const WinvwPrintRequest& r = WinvwPrintReq();
  const std::string portName = "LPT" + std::to_string(destination);
  const std::string path = WinvwPortPath(destination);
  for (int copy = 0; copy < std::max(1, r.copies); ++copy) {
    KvxExtFile* file = path.empty() ? nullptr : FLTEFileOpen(path.c_str(), "wb");
    if (file == nullptr) {
      WinvwMessage(KVX_MSG_PORT_FAILED, portName.c_str());
      Presso().printFailed = true;
      return;
    }
    const int written = PressoExtractPages(file, r.scope, 0);
    // The close counts as part of the writing: data that cannot be delivered until then makes the
    // copy fail too.
    const bool closed = FLTEFileClose(file) != 0;
    if (written == 0 || !closed) {
      WinvwMessage(KVX_MSG_PORT_FAILED, portName.c_str());
      Presso().printFailed = true;
      return;
    }
  }
}

void afterRun() {
  PressoCloseDocument();
  if (Presso().exitAfterPrint) PressoEndProgram();
}

}  // namespace

int PressoPrintDialog(wxWindow* owner) {
  PrintDialog d(owner);
  return d.doModal() == ui::kIdOk ? 1 : 0;
}

// Turns the 1-based list into 0-based runs: 3, 4, 5, 9 becomes first 2 with count 3 and first 8
// with count 1. With 4 known pages the first run reaches past the end, so page 5 is named and the
// whole run is dropped, pages 3 and 4 included; the second run names page 9.
void PressoBuildPageRanges() {
  const WinvwPageList& list = Presso().pageList;
  const int known = WinvwView().knownPageCount;
  std::vector<WinvwPageRange> ranges;
  auto endRun = [&](int first, int count) {
    if (count == 0) return;
    if (first >= known) {
      WinvwMessage(KVX_MSG_NO_SUCH_PAGE, std::to_string(first + 1).c_str());
    } else if (first + count > known) {
      WinvwMessage(KVX_MSG_NO_SUCH_PAGE, std::to_string(known + 1).c_str());
    } else {
      ranges.push_back(WinvwPageRange{first, count});
    }
  };
  int first = 0, count = 0;
  // A zero entry ends the list early; a full list ends at the array's size.
  for (int i = 0; i < kWinvwPageRanges && list.pages[i] > 0; ++i) {
    const int page = list.pages[i] - 1;
    if (count > 0 && page == first + count) {
      ++count;
      continue;
    }
    endRun(first, count);
    first = page;
    count = 1;
  }
  endRun(first, count);
  WinvwSetRanges(ranges);
}

// The answer 0 with `on` set can also mean that the notes were open already, so nothing was loaded
// for this print.
int PressoLoadNotes(bool on) {
  if (!on) return WinvwSetNotesOpen(false);
  if (WinvwNotesAreOpen()) return 0;
  return WinvwSetNotesOpen(true);
}

int PressoExtractPages(KvxExtFile* file, int scope, int flags) {
  WinvwDocument& d = WinvwDoc();
  const WinvwViewState& v = WinvwView();
  if (d.filter == nullptr || file == nullptr) return 0;
  WinvwUiNow().setBusyCursor(true);
  if (FLTExtBegin(d.filter, file, scope == 1 ? 1 : 0, flags) == -1) {
    WinvwUiNow().setBusyCursor(false);
    return 0;
  }
  // Each page is positioned on: a page the filter cannot be put on fails
  // rather than writing the page it stands on.
  const auto page = [&](int n) { return FLTSetPos(d.filter, n, v.copyGroup) != 0 && FLTExtract(d.filter) != -1; };
  const std::vector<WinvwPageRange> ranges = WinvwRangesInUse();
  bool failed = false;
  if (scope == 1) {
    for (int n = 0; n < v.knownPageCount && !failed; ++n) failed = !page(n);
  } else if (scope == 2 && !ranges.empty()) {
    for (const WinvwPageRange& range : ranges)
      for (int n = range.first; n < range.first + range.count && !failed; ++n) failed = !page(n);
  } else {
    // Scope 2 without ranges ends up here as well and writes the current page.
    failed = !page(v.currentPage);
  }
  // An extraction left begun would carry its pages into the next copy's
  // file: it is ended after a failure too.
  if (FLTExtEnd(d.filter) == -1) failed = true;
  WinvwUiNow().setBusyCursor(false);
  return failed ? 0 : 1;
}

// Scans, settles the pages and the destination, prints, then closes the document.
// PressoBuildPageRanges has to come before the dialog, which clears the list's flag and expects
// the ranges to be ready. A cancelled dialog still closes the document and may end the program.
void PressoPrintDocument() {
  PressoState& p = Presso();
  WinvwPrintRequest& r = WinvwPrintReq();
  // Holds the running flag for the length of this function and clears it on the early return after
  // a cancelled dialog too.
  struct Running {
    bool& flag;
    explicit Running(bool& f) : flag(f) { flag = true; }
    ~Running() { flag = false; }
  } running(p.printRunning);
  trace("\n **************************************************");
  trace("\n File: " + p.documentPath);
  // The ranges are checked against the known page count, so the scan comes first.
  WinvwScanDocument();
  if (p.showPrintDialog) {
    if (p.pageList.present) PressoBuildPageRanges();
    if (PressoPrintDialog(nullptr) == 0) {
      PressoCloseDocument();
      if (p.exitAfterPrint) PressoEndProgram();
      return;
    }
  } else if (p.pageList.present) {
    PressoBuildPageRanges();
  }
  // Repeats the dialog's check for runs that show no dialog.
  if (!WinvwAfpPrintAllowed()) r.destination = 0;
  if (r.destination >= 1 && r.destination <= 3) printOnPort(r.destination);
  else if (r.destination == 0) printOnPrinter();
  afterRun();
  WinvwClearRanges();
}
