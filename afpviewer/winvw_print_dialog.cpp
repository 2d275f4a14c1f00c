// The print dialog and the printer set-up dialog.
#include <wx/listbox.h>

#include <algorithm>
#include <functional>
#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_find.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_navigator_ids.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_page_dialogs.h"
#include "afpviewer/winvw_page_ranges.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_print_ids.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/print/printer_dialog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

// A document of exactly 4500 known pages can still be picked from the list; from 4501 on that
// radio is disabled.
constexpr int kListPickLimit = 4500;
// Counted in characters, so the field takes at most 99 copies.
constexpr int kCopiesLimit = 2;
// Scope radios.
constexpr int kCurrentPage = 5251, kFromList = 5252, kByRanges = 5268, kAllPages = 5253, kCurrentGroup = 5261,
              kGroupName = 5262, kSelect = 5254;
// 5256 to 5259 must stay consecutive: loops run from the port radio to the last port, and kLpt1 +
// 1 stands for the second one.
constexpr int kCopies = 5270, kToPrinter = 5255, kToPort = 5256, kLpt1 = 5257, kLpt3 = 5259, kSetup = 5260,
              kPrinterName = 5269, kNotes = 5263, kShrink = 5271, kRotate = 5272;
// Printer set-up.
constexpr int kPrinterList = 5291, kDeviceSettings = 5292;

std::string text(int number) { return ui::loadText(number); }

// The path is read from the settings at each call, so a changed setting applies to the next
// request.
void help(int context) {
  ui::showHelp(WinvwSettingString("Misc", "HelpPath", "", 256), ui::HelpRequest::kContext, context);
}

// Looks at elements 0 and 2 alone, unlike anyAreaEdge(): {0, 5, 0, 9} counts as no area here but
// as an edge there. This test decides whether the selected area is offered, the other whether a
// port job asks first.
bool areaSelected() {
  const int* a = WinvwView().selectedArea;
  return a[0] != 0 || a[2] != 0;
}

bool anyAreaEdge() {
  const int* a = WinvwView().selectedArea;
  return a[0] != 0 || a[1] != 0 || a[2] != 0 || a[3] != 0;
}

// The device name of an entry: its text up to the separator.
std::string deviceOf(const std::string& entry) {
  // An empty separator would be found at position 0 and cut the whole name away, so it is treated
  // as not found. If the separator were " on ", "Laser on LPT1" would give "Laser"; an entry
  // without one is returned whole.
  const std::string separator = WinvwPrinterSeparator();
  const std::size_t at = separator.empty() ? std::string::npos : entry.find(separator);
  return at == std::string::npos ? entry : entry.substr(0, at);
}

bool sameTextNoCase(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// OnInitDialog sets the controls from the shared print request, the handlers keep dependent
// controls in step, and OnOK checks the choices and fills the request. The handlers for printer
// and port also write printNotes into the request at once, ahead of OK.
class PrintDialog : public ui::Dialog {
 public:
  explicit PrintDialog(wxWindow* parent) : ui::Dialog("PRTPAGES", parent) {}

 protected:
  bool OnInitDialog() override {
    WinvwPrintRequest& r = WinvwPrintReq();
    SetTitle(wxString::FromUTF8(text(5250)));
    setText(ui::kIdOk, text(5250));
    setText(ui::kIdCancel, text(2));
    setText(winvw::kHelpButton, text(20000));
    for (int id : {5251, 5252, 5268, 5253, 5261, 5254, 5255, 5256, 5257, 5258, 5259, 5260, 5263, 5264, 5265, 5266,
                   5267, 5271, 5272})
      setText(id, text(id));
    // Three starting states: no AFP output, which forces the printer and disables the port radio
    // with all three ports; a remembered port; or the printer, with the port radio still
    // available. A remembered destination of 2 checks radio 5257 + 2 - 1 = 5258.
    if (!WinvwAfpPrintAllowed()) {
      setCheck(kToPrinter, true);
      for (int id = kToPort; id <= kLpt3; ++id) enable(id, false);
      notesAvailability();
    } else if (r.destination >= 1 && r.destination <= 3) {
      portChoices();
      setCheck(kToPort, true);
      setCheck(kLpt1 + r.destination - 1, true);
    } else {
      setCheck(kToPrinter, true);
      for (int id = kLpt1; id <= kLpt3; ++id) enable(id, false);
      notesAvailability();
    }
    // The box shows the remembered choice, so that it and the areas it
    // greys agree.
    setCheck(kNotes, r.printNotes && isEnabled(kNotes));
    // Reached with notes on only where the box is enabled, because the branches above clear
    // printNotes whenever they disable it. Printing notes goes with the whole page, so the other
    // areas are disabled.
    if (r.printNotes) {
      for (int id : {5265, 5266, 5267}) enable(id, false);
      setCheck(kPrintAreaWhole, true);
    }
    setCheck(kShrink, r.shrinkToFit);
    setCheck(kRotate, r.rotateToFit);
    // Without a current group the radio is disabled and the name field hidden, so OnOK cannot
    // normally meet that choice without an entry.
    const KvxPageGroup* group = WinvwCurrentGroupEntry();
    enable(kCurrentGroup, group != nullptr);
    show(kGroupName, group != nullptr);
    if (group != nullptr) setText(kGroupName, "(" + WinvwView().selectedGroup + ")");
    // The setting decides the starting scope, not the scope of the last request; the area and the
    // number of copies also start afresh below.
    setCheck(WinvwSettingString("Settings", "PrintAllPages", "FALSE", 6) == "TRUE" ? kAllPages : kCurrentPage, true);
    enable(kSelect, false);
    setCheck(kPrintAreaWhole, true);
    // Ranges of an earlier run are dropped, so choosing the list or the ranges needs a new
    // selection before OK accepts it.
    WinvwClearRanges();
    if (WinvwView().knownPageCount > kListPickLimit) enable(kFromList, false);
    if (!areaSelected()) enable(kPrintAreaSelected, false);
    setTextLimit(kCopies, kCopiesLimit);
    setText(kCopies, "1");
    refreshPrinterName();

    for (int id : {kCurrentPage, kAllPages, kCurrentGroup}) onRadio(id, [this] { enable(kSelect, false); });
    for (int id : {kFromList, kByRanges}) onRadio(id, [this] { enable(kSelect, true); });
    // One button serves both page choices; the checked radio decides which selection dialog opens.
    onClick(kSelect, [this] {
      if (getCheck(kFromList)) WinvwSelectPagesFromList(this);
      else WinvwSelectPagesByRange(this);
    });
    onRadio(kToPort, [this] { toPort(); });
    onRadio(kToPrinter, [this] { toPrinter(); });
    Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { notesClicked(); }, ui::windowId(kNotes));
    // The command help switches to the set-up and back around the nested dialog. The name is shown
    // again whatever the answer was.
    onClick(kSetup, [this] {
      WinvwShowCommandHelp(508);
      WinvwPrinterSetupDialog(this);
      WinvwShowCommandHelp(507);
      refreshPrinterName();
    });
    onClick(winvw::kHelpButton, [] { help(30090); });
    Fit();
    if (wxWindow* area = item(kPrintAreaWhole)) area->SetFocus();
    return true;
  }

  void OnOK() override {
    WinvwPrintRequest& r = WinvwPrintReq();
    // Kept so that the scope can be put back when the chosen scope turns out to have no pages.
    const int previous = r.scope;
    int scope = 3;
    if (getCheck(kAllPages)) {
      scope = 1;
    } else if (getCheck(kFromList) || getCheck(kByRanges)) {
      scope = 2;
    } else if (getCheck(kCurrentGroup)) {
      scope = 2;
      // The group becomes a single range: pages 5 to 9 give first page 5 and count 9 - 5 + 1 = 5.
      if (const KvxPageGroup* g = WinvwCurrentGroupEntry())
        WinvwSetRanges({WinvwPageRange{g->firstPage, g->lastPage - g->firstPage + 1}});
    }
    r.scope = scope;
    // Returning without endDialog() keeps the dialog open, so the user can still pick pages.
    if (scope == 2 && WinvwRangesInUse().empty()) {
      message(KVX_MSG_NO_PAGES_CHOSEN);
      r.scope = previous;
      return;
    }
    if (getCheck(kToPrinter)) {
      if (r.printerName.empty()) {
        message(KVX_MSG_NO_PRINTER);
        return;
      }
      r.destination = 0;
    } else {
      // A selected area has no effect on port output, so the user is asked first; No returns to
      // the dialog.
      if (anyAreaEdge() && message(KVX_MSG_AREA_NOT_USED) == ui::kIdNo) return;
      // If no port radio is checked, the earlier destination stays.
      r.destination = getCheck(kLpt1) ? 1 : getCheck(kLpt1 + 1) ? 2 : getCheck(kLpt3) ? 3 : r.destination;
    }
    bool ok = false;
    const int copies = getInt(kCopies, &ok);
    // An empty field, text that is no number, zero and negative values all become one copy.
    r.copies = ok && copies > 0 ? copies : 1;
    r.printNotes = getCheck(kNotes);
    r.shrinkToFit = getCheck(kShrink);
    r.rotateToFit = getCheck(kRotate);
    r.printArea = kPrintAreaWhole;
    // The whole page holds unless one of the other areas is checked.
    for (int id : {kPrintAreaSavedView, kPrintAreaAsShown, kPrintAreaSelected})
      if (getCheck(id)) {
        r.printArea = id;
        break;
      }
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
  // The whole-page radio is left to the callers. The selected area needs both `on` and an existing
  // selection, so areas(true) without one keeps it disabled.
  void areas(bool on) {
    for (int id : {kPrintAreaAsShown, kPrintAreaSavedView}) enable(id, on);
    enable(kPrintAreaSelected, on && areaSelected());
  }
  // Print notes is offered only while the notes are shown.
  void notesAvailability() {
    const bool shown = WinvwMenuChecked(winvw::kCmdAnnOpen);
    enable(kNotes, shown);
    if (!shown) {
      setCheck(kNotes, false);
      WinvwPrintReq().printNotes = false;
    }
  }
  // AFP data to a port is the page as the document has it: nothing of the
  // view, the notes or the fitting applies.
  void portChoices() {
    for (int id : {kSetup, kShrink, kRotate}) enable(id, false);
    areas(false);
    enable(kPrintAreaWhole, false);
    setCheck(kNotes, false);
    enable(kNotes, false);
    WinvwPrintReq().printNotes = false;
    setCheck(kPrintAreaWhole, true);
  }
  // Each switch to a port starts at the first one, whichever was used before.
  void toPort() {
    if (!getCheck(kToPort)) return;
    portChoices();
    for (int id = kLpt1; id <= kLpt3; ++id) enable(id, true);
    setCheck(kLpt1, true);
  }
  void toPrinter() {
    if (!getCheck(kToPrinter)) return;
    for (int id : {kSetup, kShrink, kRotate}) enable(id, true);
    // Runs before the box is tested below, because it may clear it. Coming from a port the box is
    // already unchecked by portChoices(), so the areas become available again.
    notesAvailability();
    for (int id = kLpt1; id <= kLpt3; ++id) {
      setCheck(id, false);
      enable(id, false);
    }
    enable(kPrintAreaWhole, true);
    areas(true);
    if (getCheck(kNotes)) {
      areas(false);
      WinvwPrintReq().printNotes = true;
    } else {
      WinvwPrintReq().printNotes = false;
    }
    setCheck(kPrintAreaWhole, true);
  }
  // The request is not touched here; OnOK reads the box.
  void notesClicked() {
    if (getCheck(kNotes)) {
      areas(false);
      setCheck(kPrintAreaWhole, true);
    } else {
      areas(true);
    }
  }
  void refreshPrinterName() {
    // Called without a list, this serves to settle a default printer; the name is then read from
    // the request again, and may still be empty.
    if (WinvwPrintReq().printerName.empty()) WinvwListPrinters(nullptr, nullptr, nullptr);
    setText(kPrinterName, WinvwPrintReq().printerName);
  }
};

// The list holds whole entries with name and port. OK stores the chosen entry in the shared
// request, while device settings are kept per device and written as soon as their own dialog is
// confirmed.
class PrinterSetupDialog : public ui::Dialog {
 public:
  explicit PrinterSetupDialog(wxWindow* parent) : ui::Dialog("PrtSet", parent) {}

 protected:
  bool OnInitDialog() override {
    SetTitle(wxString::FromUTF8(text(5290)));
    for (int id : {5292, 5293}) setText(id, text(id));
    setText(ui::kIdOk, text(1));
    setText(ui::kIdCancel, text(2));
    setText(winvw::kHelpButton, text(20000));
    wxListBox* l = list();
    // The width is clamped between the list's present minimum and 900: with a minimum of 200, 350
    // stays 350 and 1200 becomes 900. The minimum must not exceed 900, as std::clamp needs ordered
    // bounds.
    const int width = WinvwListPrinters(l, nullptr, nullptr);
    if (l != nullptr) {
      // The list is as wide as its widest entry, within reason.
      l->SetMinSize(wxSize(std::clamp(width, l->GetMinSize().GetWidth(), 900), l->GetMinSize().GetHeight()));
      l->SetSelection(wxNOT_FOUND);
      const std::string& name = WinvwPrintReq().printerName;
      // Selects the first entry that begins with the stored name. An empty name is excluded
      // because it would match the first entry.
      for (unsigned i = 0; i < l->GetCount() && !name.empty(); ++i)
        if (l->GetString(i).utf8_string().rfind(name, 0) == 0) {
          l->SetSelection(static_cast<int>(i));
          break;
        }
      l->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { selectionChanged(); });
      l->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); });
    }
    // SetSelection() sends no event, so the button's state has to be set here for the entry
    // preselected above.
    enable(kDeviceSettings, l != nullptr && l->GetSelection() != wxNOT_FOUND);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { deviceSettings(); }, ui::windowId(kDeviceSettings));
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) { help(30100); }, ui::windowId(winvw::kHelpButton));
    Fit();
    if (l != nullptr) l->SetFocus();
    return true;
  }
  void OnOK() override {
    const std::string entry = selected();
    // With nothing selected OK does nothing and the dialog stays open; a double-click takes the
    // same path.
    if (entry.empty()) return;
    WinvwPrintReq().printerName = entry;
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  // Null when the control is absent or not a list box, so callers test the result.
  wxListBox* list() const { return dynamic_cast<wxListBox*>(item(kPrinterList)); }
  std::string selected() const {
    wxListBox* l = list();
    if (l == nullptr || l->GetSelection() == wxNOT_FOUND) return {};
    return l->GetString(static_cast<unsigned>(l->GetSelection())).utf8_string();
  }
  // Saved settings belong to one device: choosing another drops them.
  void selectionChanged() {
    enable(kDeviceSettings, true);
    const std::string device = deviceOf(selected());
    WinvwPrintRequest& r = WinvwPrintReq();
    if (r.deviceSettings && !sameTextNoCase(device, r.settingsDevice)) r.deviceSettings.reset();
  }
  void deviceSettings() {
    const std::string device = deviceOf(selected());
    if (device.empty()) return;
    WinvwPrintRequest& r = WinvwPrintReq();
    // Edits a copy, taken from the saved block or, without one, from the driver's defaults.
    std::vector<uint8_t> settings = r.deviceSettings ? *r.deviceSettings : WinvwPrinterDefaults(device);
    int copies = 1;
    // The saved block is replaced only when the user confirms.
    if (ostrell::print::printerSettingsDialog(this, device, settings, &copies)) {
      r.deviceSettings = std::move(settings);
      // Has to change together with the block, since selectionChanged() compares this name to
      // decide whether the block still fits.
      r.settingsDevice = device;
    }
  }
};

}  // namespace

// Any answer but OK becomes 0; the filled request is then found through WinvwPrintReq().
int WinvwPrintDialog(wxWindow* owner) {
  PrintDialog d(owner);
  return d.doModal() == ui::kIdOk ? 1 : 0;
}

int WinvwPrinterSetupDialog(wxWindow* owner) {
  PrinterSetupDialog d(owner);
  return d.doModal() == ui::kIdOk ? 1 : 0;
}
