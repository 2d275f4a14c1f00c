// The print job on the platform's printers, the print command and the
// output of AFP data to a port.
#include <wx/app.h>
#include <wx/listbox.h>
#include <wx/utils.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_export.h"
#include "afpviewer/winvw_find.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_navigator.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_page_ranges.h"
#include "afpviewer/winvw_paint.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "outside/afp/driver/afp_printer_driver.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_document.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;
namespace print = ostrell::print;

namespace {

// Counted in bytes of the loaded text, without a terminator.
constexpr std::size_t kSeparatorLimit = 23;

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char may hold for bytes above 127.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An empty insert is passed on as a null pointer, so callers without one can leave the argument
// out.
int printMessage(int number, const std::string& insert = {}) {
  return ZekErrorMessage(WinvwDoc().mapper, WinvwFrameWindow(), number, 0, insert.empty() ? nullptr : insert.c_str());
}

void trace(const char* text) {
  if (WinvwDoc().log != nullptr) SLog(WinvwDoc().log, text);
}

// The job in progress; its device context is the one WinvwPrinting names.
print::PrinterDocument* gJob = nullptr;

// Shown without blocking while the job runs. Its handlers only set WinvwPrinting().abort; the page
// loop reads that flag between sheets, and WinvwPrintPages takes the window down.
class AbortDialog : public ui::Dialog {
 public:
  explicit AbortDialog(wxWindow* parent) : ui::Dialog("AbortDlg", parent) {}

 protected:
  bool OnInitDialog() override {
    SetTitle(wxString::FromUTF8(ui::loadText(5000)));
    setText(5001, ui::loadText(5001));
    setText(ui::kIdCancel, ui::loadText(2));
    // A press of a button in the dialog asks for the abort, whatever the button's number. The
    // event is not skipped, so handling ends here.
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) { WinvwPrinting().abort = true; });
    WinvwPrinting().abort = false;
    Fit();
    SetFocus();
    return true;
  }
  void OnOK() override { WinvwPrinting().abort = true; }
  // The base class is not called, so closing the dialog only sets the flag; s.abortDialog has to
  // stay valid for the next yield.
  void OnCancel() override { WinvwPrinting().abort = true; }
};

// Between sheets the waiting input is handled, so that Cancel in the abort
// dialog is seen; every other window takes none meanwhile.
bool abortProc() {
  WinvwPrintState& s = WinvwPrinting();
  // wxSafeYield disables the other windows while it handles events, and its second argument makes
  // a nested yield return quietly instead of raising an assertion. Once the flag is set there is
  // nothing left to wait for.
  if (!s.abort && wxTheApp != nullptr) wxSafeYield(s.abortDialog, true);
  return !s.abort;
}

// Bytes that cannot be read as settings give default settings, so callers need no failure path.
print::PrinterSettings settingsOf(const std::vector<uint8_t>& bytes) {
  return print::PrinterSettings::fromBytes(bytes).value_or(print::PrinterSettings{});
}

// The printer document for the chosen printer, or for the file given.
std::unique_ptr<print::PrinterDocument> makePrinterDocument(const char* output) {
  std::string device, port;
  // Besides finding the device, this call fills an empty r.printerName with the default printer.
  // The device stays empty when the chosen entry matches no listed printer.
  WinvwListPrinters(nullptr, &device, &port);
  const WinvwPrintRequest& r = WinvwPrintReq();
  // An output name is the export's: the export device settings on the
  // chosen printer, its output into the file. The AFP driver writes that
  // file itself; any other printer's output is the file printer's.
  if (output != nullptr && !device.empty()) {
    // The first settings present win: the export device's, then those chosen for this request,
    // then the stored defaults of the printer.
    print::PrinterSettings s = WinvwExportDevice() ? settingsOf(*WinvwExportDevice())
                               : r.deviceSettings  ? settingsOf(*r.deviceSettings)
                                                   : settingsOf(WinvwPrinterDefaults(device));
    s.outputFile = output;
    return print::PrinterDocument::create(device == ostrell::afpdrv::kPrinterName ? device : print::kFilePrinterName,
                                          s);
  }
  // An output name gets this far only when no device was found. In this branch the export device
  // settings play no part, and an output name goes before printToFile.
  if (output != nullptr || !WinvwPrinting().printToFile.empty()) {
    print::PrinterSettings s =
        r.deviceSettings ? settingsOf(*r.deviceSettings) : settingsOf(WinvwPrinterDefaults(device));
    s.outputFile = output != nullptr ? output : WinvwPrinting().printToFile;
    return print::PrinterDocument::create(print::kFilePrinterName, s);
  }
  if (device.empty()) return nullptr;
  const print::PrinterSettings s =
      r.deviceSettings ? settingsOf(*r.deviceSettings) : settingsOf(WinvwPrinterDefaults(device));
  return print::PrinterDocument::create(device, s);
}

}  // namespace

// One request lives as long as the program, so choices carry over from job to job until
// WinvwResetPrintRequest. A function-local static is built on first use, whatever the start-up
// order of other files.
WinvwPrintRequest& WinvwPrintReq() {
  static WinvwPrintRequest request;
  return request;
}

WinvwPrintState& WinvwPrinting() {
  static WinvwPrintState state;
  return state;
}

// Both objects are assigned in place, so references held elsewhere stay valid. The two fit flags
// are read from the settings again because a fresh request does not know them.
void WinvwResetPrintRequest() {
  WinvwPrintRequest& r = WinvwPrintReq();
  r = WinvwPrintRequest{};
  r.shrinkToFit = WinvwFlagOn(winvw_flag::kShrinkToFit);
  r.rotateToFit = WinvwFlagOn(winvw_flag::kRotateToFit);
  // This also drops abortDialog, printerDC, onSheet and printToFile, so it must not run during a
  // job, and callers set those fields after it.
  WinvwPrinting() = WinvwPrintState{};
}

bool WinvwAfpPrintAllowed() {
  const WinvwDocument& d = WinvwDoc();
  // Without an open filter there is nothing to ask, and the answer is no.
  return d.filter != nullptr && FLTIsAFPPrintAllowed(d.filter) != 0;
}

// The result has the same byte form as the request's deviceSettings, so settingsOf reads either
// one.
std::vector<uint8_t> WinvwPrinterDefaults(const std::string& device) {
  return print::readPrinterSettings(ostrell::Registry(ostrell::Hive::User), device).toBytes();
}

// This text is part of r.printerName. If it changes between choosing a printer and the next
// listing, the remembered entry no longer matches.
std::string WinvwPrinterSeparator() {
  std::string s = ui::loadText(2202);
  if (s.size() > kSeparatorLimit) s.resize(kSeparatorLimit);
  return s;
}

// Serves both as a list filler and as a lookup: with a null list it only resolves r.printerName to
// device and port and returns 0. With a list it returns the widest entry in pixels plus 5.
int WinvwListPrinters(wxListBox* list, std::string* device, std::string* port) {
  WinvwPrintRequest& r = WinvwPrintReq();
  const std::string separator = WinvwPrinterSeparator();
  int widest = 0;
  for (const print::PrinterInfo& p : print::listPrinters()) {
    const std::string entry = p.name + separator + p.port;
    // The default is taken before the comparison below, so the same pass also delivers its device
    // and port.
    if (r.printerName.empty() && p.isDefault) r.printerName = entry;
    // Name, separator and port are compared together without regard to case; the same printer on
    // another port is a different choice.
    if (lower(entry) == lower(r.printerName)) {
      if (device != nullptr) *device = p.name;
      if (port != nullptr) *port = p.port;
    }
    if (list != nullptr) {
      list->Append(wxString::FromUTF8(entry));
      int w = 0, h = 0;
      list->GetTextExtent(wxString::FromUTF8(entry), &w, &h);
      widest = std::max(widest, w + 5);
    }
  }
  // Still empty means that no listed printer was marked as default, so the platform is asked
  // directly.
  if (r.printerName.empty()) {
    const print::PrinterInfo p = print::defaultPrinter();
    r.printerName = p.name + separator + p.port;
    if (device != nullptr) *device = p.name;
    if (port != nullptr) *port = p.port;
  }
  if (list != nullptr) {
    // FindString ignores case by default, as the comparison in the loop does. An entry that is not
    // found leaves the selection alone.
    const int at = list->FindString(wxString::FromUTF8(r.printerName));
    if (at != wxNOT_FOUND) list->SetSelection(at);
  }
  return list != nullptr ? widest : 0;
}

// Prints from first on, until count pages are placed, the known pages run out or the job is
// aborted. The count is in pages, not sheets: with first 4, count 5 and two pages to a sheet,
// currentPage goes 4, 6, 8, 10 and count 5, 3, 1, -1, which makes three sheets.
void WinvwPrintPageRun(int first, int count) {
  WinvwViewState& v = WinvwView();
  WinvwPrintState& s = WinvwPrinting();
  const WinvwPrintRequest& r = WinvwPrintReq();
  // The screen's own currentPage serves as the loop's cursor, so it has to be put back at the end.
  const int remembered = v.currentPage;
  v.currentPage = first;
  while (!s.abort && count > 0 && v.currentPage < v.knownPageCount && gJob != nullptr) {
    if (!gJob->startPage()) {
      s.abort = true;
      break;
    }
    // The hook is told the first page of the sheet, before anything is drawn on it.
    if (s.onSheet != nullptr) s.onSheet(v.currentPage);
    trace("\n  Cvt page");
    const int placed = WinvwMapPrinterPage(*gJob->dc(), r.shrinkToFit);
    // The notes go on the sheet they belong to, before it is ended.
    if (r.printNotes && WinvwNotesAreOpen())
      AnnPageGDICalls(WinvwNotes().handle, gJob->dc(), v.currentPage, v.paperHeight, v.paperWidth);
    if (!gJob->endPage()) {
      s.abort = true;
      break;
    }
    v.currentPage += placed;
    count -= placed;
    // The result can be ignored: a Cancel handled during the yield sets s.abort, which the loop
    // condition tests.
    abortProc();
  }
  v.pagesPainted = 0;
  v.currentPage = remembered;
}

// Returns 0 when the job could not be started and 1 once it was, even if it was then aborted. The
// request's settings may come back changed, because a turned orientation is kept.
int WinvwPrintPages(wxWindow* owner, const char* output) {
  trace("\n---- PrintPage");
  WinvwPrintRequest& r = WinvwPrintReq();
  WinvwPrintState& s = WinvwPrinting();
  const WinvwViewState& v = WinvwView();
  std::string device;
  WinvwListPrinters(nullptr, &device, nullptr);
  // This document is dropped at once. It only proves that the printer can be opened before the
  // orientation in the request is touched.
  if (makePrinterDocument(output) == nullptr) {
    printMessage(KVX_MSG_NO_PRINTER_DC);
    return 0;
  }
  // Turn the sheet the way the page lies, and keep that for later jobs.
  std::optional<int16_t> turnedFrom;
  // Turning applies only to whole pages sent to a printer choice; an export or a port keeps its
  // settings.
  if (r.rotateToFit && r.printArea == kPrintAreaWhole && !r.printerName.empty() && r.destination == 0 &&
      output == nullptr) {
    print::PrinterSettings settings =
        r.deviceSettings ? settingsOf(*r.deviceSettings) : settingsOf(WinvwPrinterDefaults(device));
    // A page 11000 wide and 8500 high gives landscape; a square one stays portrait because the
    // comparison is strict.
    const int16_t wanted = v.pageWidth > v.pageHeight ? print::Orientation::Landscape : print::Orientation::Portrait;
    if (settings.orientation != wanted) turnedFrom = settings.orientation;
    settings.orientation = wanted;
    // Stored even when nothing was turned, so that makePrinterDocument below finds these settings
    // in the request.
    r.deviceSettings = settings.toBytes();
    r.settingsDevice = device;
  }
  // Made anew because the orientation is handed over when the document is created.
  std::unique_ptr<print::PrinterDocument> job = makePrinterDocument(output);
  if (job == nullptr) {
    printMessage(KVX_MSG_NO_PRINTER_DC);
    // Without a job the turn is taken back; turnedFrom is empty if the orientation was already
    // right.
    if (turnedFrom && r.deviceSettings) {
      print::PrinterSettings settings = settingsOf(*r.deviceSettings);
      settings.orientation = *turnedFrom;
      r.deviceSettings = settings.toBytes();
    }
    return 0;
  }
  auto abortDialog = std::make_unique<AbortDialog>(owner);
  if (!abortDialog->create()) {
    printMessage(KVX_MSG_NO_DRAWING_OBJECTS);
    return 0;
  }
  abortDialog->Show();
  s.abortDialog = abortDialog.get();
  std::string title;
  if (output != nullptr) title = output;
  else if (!s.printToFile.empty()) title = s.printToFile;
  else title = WinvwFileNameOf(WinvwDoc().pendingPath);
  // If neither an output name nor a file name gave a title, the full path stands in.
  if (title.empty()) title = WinvwDoc().pendingPath;
  s.abort = false;
  if (!job->start(title)) {
    printMessage(KVX_MSG_PRINT_NOT_STARTED);
    s.abortDialog = nullptr;
    // In wxWidgets a top-level window is deleted through Destroy, which may put it off until
    // pending events are done. Releasing the pointer afterwards prevents a second delete.
    abortDialog->Destroy();
    abortDialog.release();
    return 0;
  }
  // Navigator and frame stay disabled for the whole job, because the view state is borrowed for
  // printing while events are still handled between sheets.
  WinvwEnableNavigator(false);
  WinvwUiNow().enableFrame(false);
  // Set only after a successful start and not owned: WinvwPrintPageRun prints nothing while it is
  // null.
  gJob = job.get();
  s.printerDC = job->dc();
  // Copies are whole passes over the chosen pages, so two copies of pages 0 to 2 come out as 0, 1,
  // 2, 0, 1, 2. A count below 1 prints once.
  for (int copy = 0; copy < std::max(1, r.copies) && !s.abort; ++copy) {
    const std::vector<WinvwPageRange> ranges = WinvwRangesInUse();
    // Scope 1 prints the known pages and scope 2 the ranges. Any other scope, or scope 2 without
    // ranges, prints the current page.
    if (r.scope == 1) {
      WinvwPrintPageRun(0, v.knownPageCount);
    } else if (r.scope == 2 && !ranges.empty()) {
      for (const WinvwPageRange& range : ranges) {
        if (s.abort) break;
        WinvwPrintPageRun(range.first, range.count);
      }
    } else {
      WinvwPrintPageRun(v.currentPage, 1);
    }
  }
  // A Cancel and a failed sheet both arrive here through the same flag and give the same message.
  if (s.abort) {
    job->abort();
    printMessage(KVX_MSG_PRINT_ABORTED);
  } else {
    trace("\n  ENDDOC");
    if (!job->end()) printMessage(KVX_MSG_PRINT_ABORTED);
  }
  // Both pointers refer to the local job and must be cleared before it is destroyed on return.
  gJob = nullptr;
  s.printerDC = nullptr;
  WinvwEnableNavigator(true);
  // The frame is enabled before the focus is set, since a disabled window cannot take it.
  WinvwUiNow().enableFrame(true);
  if (owner != nullptr) owner->SetFocus();
  s.abortDialog = nullptr;
  abortDialog->Destroy();
  abortDialog.release();
  return 1;
}

// A stored path goes before the device. Destination 1 looks up LPT1 and falls back to /dev/lp0, as
// the devices count from 0.
std::string WinvwPortPath(int destination) {
  const std::string stored = WinvwSettingString("Ports", "LPT" + std::to_string(destination), "", 256);
  if (!stored.empty()) return stored;
  // The parallel device must be there already: a missing one is never made
  // as a plain file.
  const std::string device = "/dev/lp" + std::to_string(destination - 1);
  std::error_code error;
  // With the error code exists does not throw; a failed check counts as missing, and the empty
  // result makes the caller report the port.
  return std::filesystem::exists(device, error) ? device : std::string();
}

void WinvwPrintCommand() {
  WinvwViewState& v = WinvwView();
  WinvwPrintRequest& r = WinvwPrintReq();
  WinvwScanDocument();
  WinvwShowCommandHelp(winvw::kCmdPrtPage);
  const int chosen = WinvwPrintDialog(WinvwViewWindow());
  WinvwShowCommandHelp(0);
  if (chosen == 0) return;
  if (r.destination == 0) {
    WinvwFindState& f = WinvwFinding();
    // Kept as a copy, so the highlight can be set again after the job with the same text.
    const std::string highlighted = f.highlighted;
    const bool hideHighlight = !highlighted.empty() && WinvwDoc().filter != nullptr;
    if (hideHighlight) FLTHiLite(WinvwDoc().filter, nullptr, 0);
    v.printing = true;
    const int zoom = v.zoomFactor, x = v.originX, y = v.originY;
    int area[4];
    std::copy(v.selectedArea, v.selectedArea + 4, area);
    // Printing paints from the live view state, so the wanted area is swapped in here and the
    // screen's values are put back after the job. Any other printArea prints with the view as it
    // stands.
    if (r.printArea == kPrintAreaSavedView) {
      v.zoomFactor = v.savedZoomFactor;
      v.originX = v.savedOriginX;
      v.originY = v.savedOriginY;
      std::copy(v.savedArea, v.savedArea + 4, v.selectedArea);
    } else if (r.printArea == kPrintAreaWhole) {
      v.zoomFactor = 1000;
      v.originX = v.originY = 0;
      std::fill(v.selectedArea, v.selectedArea + 4, 0);
    }
    WinvwPrintPages(WinvwFrameWindow(), nullptr);
    WinvwRanges()[0].count = 0;
    v.zoomFactor = zoom;
    v.originX = x;
    v.originY = y;
    std::copy(area, area + 4, v.selectedArea);
    // The flag is cleared after the view is restored, and the repaint comes last, so the screen is
    // drawn from its own values.
    v.printing = false;
    if (hideHighlight) FLTHiLite(WinvwDoc().filter, highlighted.c_str(), WinvwFindReq().ignoreCase ? 1 : 0);
    WinvwUiNow().repaint();
  } else if (r.destination >= 1 && r.destination <= 3) {
    const std::string portName = "LPT" + std::to_string(r.destination);
    const std::string path = WinvwPortPath(r.destination);
    for (int copy = 0; copy < std::max(1, r.copies); ++copy) {
      // The port is opened and closed once per copy; an empty path is not opened and counts as a
      // failure.
      KvxExtFile* file = path.empty() ? nullptr : FLTEFileOpen(path.c_str(), "wb");
      if (file == nullptr) {
        printMessage(KVX_MSG_PORT_FAILED, portName);
        break;
      }
      const int written = WinvwExtractPages(file, r.scope);
      // Closed before the result is looked at, so a failed extraction does not leave the port
      // open. A failed close counts too, because buffered data may only be written then.
      const bool closed = FLTEFileClose(file) != 0;
      if (written == 0 || !closed) {
        printMessage(KVX_MSG_PORT_FAILED, portName);
        break;
      }
    }
    WinvwRanges()[0].count = 0;
  }
  // The area choice holds for one command; a cancelled dialog returns earlier and leaves it as it
  // was.
  r.printArea = kPrintAreaNone;
  WinvwUiNow().updateVScrollBar();
}
