// The print dialog, the jobs it queues, the notes listing written as line
// data, and page set-up.
#include "tav/gui/print/print_dialog.h"

#include <fcntl.h>
#include <unistd.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/frame.h>
#include <wx/cmndata.h>
#include <wx/listbox.h>
#include <wx/printdlg.h>
#include <wx/radiobut.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "platform/print/printer_settings.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/page_select.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/switch.h"

namespace ids = gui_ids;

// The four accessors here share one pattern: a function-local static, built on first use and
// returned by reference. Whatever a caller, a test or the dialog writes through one of them is
// seen by later users and outlives the dialog that wrote it.
GuiPrintDialogHooksTable& GuiPrintDialogHooks() {
  static GuiPrintDialogHooksTable hooks;
  return hooks;
}
// What the caller hands to the next dialog: unattended printing, preselected ranges, or a notes
// listing. GuiRunPrintDialog restores the unattended flag and clears the preselected one after its
// run, so the flags it sets do not leak into the next print.
GuiPrintInputs& GuiPrintInput() {
  static GuiPrintInputs inputs;
  return inputs;
}
// OnInitDialog reads these choices as its starting values and the OK path writes them back.
// Copies, orientation and printer row thus carry over from one dialog to the next.
GuiPrintChoices& GuiPrintChoice() {
  static GuiPrintChoices choices;
  return choices;
}
// One settings record per printer name, shared by the dialog and page set-up, so a change made in
// one shows in the other. fillPrinters drops the records of printers that are no longer installed.
std::vector<GuiDevModeEntry>& GuiPrintDevModeCache() {
  static std::vector<GuiDevModeEntry> cache;
  return cache;
}

// ---- Pure pieces ----

int GuiParseCopies(const std::string& text) {
  // Zero is the answer for text that is not a usable count. The digit check comes first because
  // strtol itself would take signs and leading blanks; a number too long for a long saturates at
  // the largest long and then fails the upper limit. "007" gives 7, "0" and "-3" give 0.
  if (text.empty() || text.size() > 49) return 0;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return 0;
  long n = std::strtol(text.c_str(), nullptr, 10);
  return n >= 1 && n <= kGuiPrintMostCopies ? static_cast<int>(n) : 0;
}

// Any negative result means the text is no margin, so callers test for below zero. The whole text
// must be consumed: "1.5" is read and "1.5x" refused. strtod also accepts "inf" and "nan", which
// the finite check turns away, and errno is cleared first because strtod sets it only on failure.
double GuiParseMargin(const std::string& text) {
  if (text.empty()) return -1;
  errno = 0;
  char* end = nullptr;
  double v = std::strtod(text.c_str(), &end);
  if (end == text.c_str() || *end != '\0' || errno != 0 || !std::isfinite(v) || v < 0) return -1;
  return v;
}

// The comparison is strict, so margins that use up the whole side are refused. On 8.5 by 11 paper,
// left and right adding up to 9 fit in landscape (9 < 11) but not in portrait. AsEachPage needs
// both to hold, since either way up may occur, and the default takes the sides as given.
bool GuiMarginsFit(double top, double bottom, double left, double right, double width, double height, int orientation) {
  auto fits = [&](double w, double h) { return left + right < w && top + bottom < h; };
  switch (orientation) {
    case PrintOrientation::AsEachPage: return fits(width, height) && fits(height, width);
    case PrintOrientation::Landscape: return fits(std::max(width, height), std::min(width, height));
    case PrintOrientation::Portrait: return fits(std::min(width, height), std::max(width, height));
    default: return fits(width, height);
  }
}

// Returns 0, or the number of the message to show. The path is handed out before the file is
// created, so that the caller's message can name the file even when creating it failed.
int GuiWriteNotesListing(const std::vector<std::string>& lines, bool rightToLeft, std::string* path) {
  std::string file = GuiNextTempFile('D');
  if (path != nullptr) *path = file;
  FILE* out = GuiCreateTempFile(file);
  if (out == nullptr) return 10058;
  // Columns count characters, not bytes, so that a right-to-left line ends where the longest does.
  auto columns = [](const std::string& s) {
    // In UTF-8 the bytes after the first of a character have the form 10xxxxxx and are skipped.
    // The two bytes C3 A9 therefore count as one column.
    size_t n = 0;
    for (unsigned char c : s)
      if ((c & 0xC0) != 0x80) ++n;
    return n;
  };
  size_t longest = 0;
  if (rightToLeft)
    for (const std::string& l : lines) longest = std::max(longest, columns(l));
  bool ok = true;
  size_t written = 0;
  for (const std::string& line : lines) {
    std::string row(written % 60 == 0 ? "1" : " ");
    // Right-aligns the line: with a longest line of 10 characters, one of 7 gets 3 blanks in
    // front. The subtraction cannot go below zero because the longest was taken over these same
    // lines.
    if (rightToLeft && !line.empty()) row.append(longest - columns(line), ' ');
    row += line;
    row += "\r\n";
    ok = ok && std::fwrite(row.data(), 1, row.size(), out) == row.size();
    ++written;
  }
  // Fills up the first page only. A listing of 12 lines gets 48 blank rows and an empty one gets
  // 60, while a listing of 75 lines is already past the limit and gets none.
  for (; written < 60; ++written) ok = ok && std::fputs(" \r\n", out) >= 0;
  // Buffered rows may reach the disk only at the close, so a full disk can show up here for the
  // first time. Its result counts like that of a write.
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    std::remove(file.c_str());
    return 10032;
  }
  return 0;
}

namespace {

// Right (386) comes after left (387), so the ids are not in numeric order. showMargins and
// readCopiesAndMargins both index by this order and must change together with it.
constexpr int kMarginIds[4] = {384, 385, 387, 386};  // top, bottom, left, right
// ShowMode shows each of these three groups in its own mode and hides it in the others. A control
// that belongs to one mode has to be listed here, or it stays visible in all of them.
constexpr int kLocalOnly[] = {259, 339, 384, 385, 387, 386, 388, 389, 390, 391, 411, 260, 429, 430, 380, 431};
constexpr int kPortOnly[] = {232};
constexpr int kServerOnly[] = {368};

QvrHandle* session() { return GuiLogon().session; }

// Without a hook the file printer alone is offered, so the list is not empty then. Its port
// "FILE:" is the text that fileTargetNamed looks for.
std::vector<GuiLocalPrinter> installedPrinters() {
  if (GuiPrintDialogHooks().listPrinters) return GuiPrintDialogHooks().listPrinters();
  return {{kGuiPrintToFileName, "PDF", "FILE:"}};
}

// Splitting "A:,B:" gives two entries, and an empty text gives one empty entry. A printer without
// a port therefore still gets a row in the list.
std::vector<std::string> splitPorts(const std::string& ports) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = ports.find(',', start);
    out.push_back(ports.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// Cuts the text to fit and ends it with a NUL as long as size is not zero. Size must be that of
// the whole target array, not of a pointer to it.
void copyText(char* to, size_t size, const std::string& from) { std::snprintf(to, size, "%s", from.c_str()); }

// Whether a page choice is offered: the radio's own state, as OK turns the
// whole dialog off while it queues and a disabled dialog answers every
// control disabled.
bool choiceOfferedIn(const ostrell::ui::Dialog& dialog, int id) {
  wxWindow* radio = dialog.item(id);
  return radio != nullptr && radio->IsThisEnabled();
}

// The events are queued, so the commands run from the event loop after the caller has returned.
// wxQueueEvent takes ownership of its event, which is why each window is given a new one.
void postToFrameAndFolder(int command) {
  if (GuiPrintDialogHooks().postCommand) {
    GuiPrintDialogHooks().postCommand(command);
    return;
  }
  if (wxFrame* frame = GuiGlobals().mainFrame) wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, command));
  if (wxWindow* folder = GuiActiveFolderWindow()) wxQueueEvent(folder, new wxCommandEvent(wxEVT_MENU, command));
}

// The single test for whether a hit can go. Both hit paths filter by it and OnOK names the rows
// that fail it, so a separate test in one place would drop rows without a word or report rows that
// were printed.
bool hitPrintable(QvrHit* hit) {
  const char type = QvrCs_GetHitDocType(hit);
  return type != QVR_DOC_NOT_VIEWABLE && type != QVR_DOC_USER && QvrCs_HitMayPrint(hit) != 0;
}

}  // namespace

// ---- The dialog ----

CPrintDocDlg::CPrintDocDlg(wxWindow* parent, CQvrView* view, GuiPrintHitSource* hits)
    : ostrell::ui::Dialog(ids::kDialogPrint, parent), view_(view), hits_(hits) {
  // The printer-port mode is never offered: a remembered one is the local mode.
  if (GuiApp().prefs.printMode != kGuiPrintModeServer) GuiApp().prefs.printMode = kGuiPrintModeLocal;
}

CPrintDocDlg::~CPrintDocDlg() = default;

// Speaks of the open document only: when hits print, the answer is false even if some of them are
// PDF. queueHits deals with those by its own flag.
bool CPrintDocDlg::isPdf() const {
  return !printingHits() && view_ != nullptr && view_->Doc() != nullptr && view_->Doc()->docType == QVR_DOC_PDF;
}

// Asked only for the server mode, where a choice of pages needs one of these two document types as
// well as authority 3.
bool CPrintDocDlg::docTypeAllowsPages() const {
  if (view_ == nullptr || view_->Doc() == nullptr) return false;
  const char t = view_->Doc()->docType;
  return t == QVR_DOC_AFP || t == QVR_DOC_LINE;
}

// The settings hook is asked once per printer; later calls return the cached record, edits
// included. The reference points into a vector that push_back may move, so it must not be kept
// across a call for another printer.
std::vector<uint8_t>& CPrintDocDlg::cachedSettings(const std::string& printer) {
  auto& cache = GuiPrintDevModeCache();
  for (GuiDevModeEntry& e : cache)
    if (e.printer == printer) return e.settings;
  std::vector<uint8_t> settings;
  if (GuiPrintDialogHooks().printerSettings) settings = GuiPrintDialogHooks().printerSettings(printer);
  cache.push_back({printer, std::move(settings)});
  return cache.back().settings;
}

// Stale records go first, then a record is loaded for each installed printer. The rows are built
// last, one for each port of each printer.
void CPrintDocDlg::fillPrinters() {
  printers_ = installedPrinters();
  auto& cache = GuiPrintDevModeCache();
  std::erase_if(cache, [&](const GuiDevModeEntry& e) {
    return std::none_of(printers_.begin(), printers_.end(), [&](const GuiLocalPrinter& p) { return p.name == e.printer; });
  });
  for (const GuiLocalPrinter& p : printers_) cachedSettings(p.name);

  clearList(ids::kControlPrintPrinters);
  rowData_.clear();
  const std::string on = GuiGetText(ids::kTextPrintPortOn);
  for (size_t i = 0; i < printers_.size() && i < 100000; ++i) {
    std::vector<std::string> ports = splitPorts(printers_[i].ports);
    for (size_t j = 0; j < ports.size() && j < 100; ++j) {
      addString(ids::kControlPrintPrinters, printers_[i].name + " " + on + " " + ports[j]);
      // Packs printer and port into one number: printer 2, port 1 gives 201, and selectedPrinter
      // gets them back as 201 / 100 and 201 % 100. This works only while port numbers stay below
      // 100, which is why the inner loop stops there. rowData_ must stay in step with the rows of
      // the list.
      rowData_.push_back(static_cast<int>(i * 100 + j));
    }
  }
}

// Null means no row is selected. The pointer leads into printers_ and holds until fillPrinters
// runs again; portIndex is left alone when the row is not valid, so callers set it beforehand.
const GuiLocalPrinter* CPrintDocDlg::selectedPrinter(int* portIndex) const {
  int row = getSelection(ids::kControlPrintPrinters);
  if (row < 0 || static_cast<size_t>(row) >= rowData_.size()) return nullptr;
  size_t printer = static_cast<size_t>(rowData_[row] / 100);
  if (portIndex != nullptr) *portIndex = rowData_[row] % 100;
  return printer < printers_.size() ? &printers_[printer] : nullptr;
}

// A row number is used directly as an index into serverPrinters_. A printer without a name
// therefore still gets an empty row instead of being left out.
void CPrintDocDlg::fillServerPrinters() {
  clearList(ids::kControlPrintServerPrinters);
  for (QvrServerPrinter* p : serverPrinters_) addString(ids::kControlPrintServerPrinters, p->name != nullptr ? p->name : "");
}

namespace {
// Not offered means no session or a local server, and the dialog just disables the server mode. A
// failed load is still offered and carries its result, which makes OnInitDialog show the error and
// give up.
GuiServerPrinterList loadServerPrinters(QvrHandle* s) {
  if (GuiPrintDialogHooks().serverPrinters) return GuiPrintDialogHooks().serverPrinters(s);
  GuiServerPrinterList list;
  if (s == nullptr || QvrCs_IsLocalServer(s) != 0) return list;
  list.offered = true;
  list.result = QvrCs_LoadServerPrinters(s);
  if (list.result.severity > QVR_SEV_NOTICE) return list;
  for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(s); p != nullptr; p = QvrCs_GetNextServerPrinter(p))
    list.printers.push_back(p);
  return list;
}
// Without a hook and without a session the answer is no. The dialog asks for index 2 before it
// lets hits print locally and for index 3 before it offers a choice of pages on the server.
bool hasAuthority(int index) {
  if (GuiPrintDialogHooks().userHasAuthority) return GuiPrintDialogHooks().userHasAuthority(GuiLogon().session, index);
  return GuiLogon().session != nullptr && QvrCs_UserHasAuthority(GuiLogon().session, index) != 0;
}
}  // namespace

// The preferences hold inches whatever the user sees; metric shows whole millimetres, inches two
// decimals. readCopiesAndMargins later parses these same texts, so an accepted margin is stored as
// it was shown: 0.333 comes back as 0.33.
void CPrintDocDlg::showMargins() {
  const GuiPreferences& prefs = GuiApp().prefs;
  const double values[4] = {prefs.marginTop, prefs.marginBottom, prefs.marginLeft, prefs.marginRight};
  for (int i = 0; i < 4; ++i) {
    char text[32];
    if (GuiEnv().metric != 0) std::snprintf(text, sizeof text, "%d", GuiInchesToMm(values[i]));
    else std::snprintf(text, sizeof text, "%.2f", values[i]);
    setText(kMarginIds[i], text);
  }
}

// The order matters: both printer lists decide which modes are possible, the mode decides which
// page choices are possible, and the handlers are bound last. Returning false after setting
// endedEarly_ passes that code on to GuiRunPrintDialog.
bool CPrintDocDlg::OnInitDialog() {
  GuiPrintInputs& in = GuiPrintInput();
  GuiPrintChoices& remembered = GuiPrintChoice();
  GuiPreferences& prefs = GuiApp().prefs;
  // Zero stands for no mode shown yet. ShowMode then saves no selection and leaves the page
  // choices to the code further down.
  mode_ = 0;
  setText(ids::kControlPrintUnit, GuiGetText(GuiEnv().metric != 0 ? ids::kTextPrintMillimetres : ids::kTextPrintInches));

  // Printers of this machine.
  fillPrinters();
  int wanted = -1;
  // An unattended local print must find its printer by the complete row text, name, "on" and port
  // together. It does not fall back to another printer.
  if (in.unattended && in.unattendedServerPrinter == nullptr) {
    for (int row = 0; row < count(ids::kControlPrintPrinters); ++row)
      if (getString(ids::kControlPrintPrinters, row) == in.unattendedPrinter) wanted = row;
    if (wanted < 0) {
      // The caller reads the cleared name as the failure.
      in.unattendedPrinter.clear();
      endedEarly_ = kGuiPrintEndedByItself;
      return false;
    }
  } else if (remembered.printerRow >= 0 && remembered.printerRow < count(ids::kControlPrintPrinters)) {
    wanted = remembered.printerRow;
  } else {
    std::string def = GuiPrintDialogHooks().defaultPrinter ? GuiPrintDialogHooks().defaultPrinter() : std::string();
    // Row texts begin with the printer's name, so the default printer is found by comparing the
    // start of each row. For a printer with several ports this picks the first.
    for (int row = 0; row < count(ids::kControlPrintPrinters) && !def.empty(); ++row) {
      if (getString(ids::kControlPrintPrinters, row).rfind(def, 0) == 0) {
        wanted = row;
        break;
      }
    }
  }
  // With no local printer the server mode is preferred for now. If that turns out to be impossible
  // too, both flags are set and OK is disabled further down.
  if (count(ids::kControlPrintPrinters) == 0) {
    enable(ids::kControlPrintModeLocal, false);
    localDisabled_ = true;
    prefs.printMode = kGuiPrintModeServer;
    remembered.printerRow = -1;
  } else {
    setSelection(ids::kControlPrintPrinters, wanted >= 0 ? wanted : 0);
  }

  // Orientation.
  const int orientationIds[4] = {260, 429, 430, 380};
  // The remembered orientation is the index into the ids: 0 picks 260, 1 picks 429, 2 picks 430,
  // and any other value picks 380.
  int o = remembered.orientation >= 0 && remembered.orientation <= 2 ? remembered.orientation : 3;
  CheckOf({260, 429, 430, 380}, orientationIds[o]);
  // A notes listing exists only as a local file of line data, so it prints locally and in
  // portrait. For the same reason the server printers are not even loaded for it.
  if (in.notesListing) {
    prefs.printMode = kGuiPrintModeLocal;
    for (int id : {260, 430, 380}) enable(id, false);
    CheckOf({260, 429, 430, 380}, ids::kControlPrintPortrait);
  }
  showMargins();
  // Printing to a port is not offered: its list stays empty and the mode off.
  enable(ids::kControlPrintPorts, false);
  enable(ids::kControlPrintModePort, false);

  // Server printers.
  const bool listing = view_ != nullptr && view_->DocView() != nullptr && view_->DocView()->listing != 0;
  GuiServerPrinterList servers;
  if (!in.notesListing && !listing) servers = loadServerPrinters(session());
  if (!servers.offered) {
    serverDisabled_ = true;
  } else {
    if (servers.result.severity > QVR_SEV_NOTICE) {
      GuiShowResult(&servers.result);
      endedEarly_ = kGuiPrintEndedByItself;
      return false;
    }
    serverPrinters_ = servers.printers;
    fillServerPrinters();
    // The preferred row comes from the unattended request, else from the first selected hit, else
    // from the open document.
    QvrServerPrinter* preferred = nullptr;
    if (in.unattended && in.unattendedServerPrinter != nullptr) {
      preferred = in.unattendedServerPrinter;
    } else if (printingHits()) {
      std::vector<QvrHit*> hits = hits_->PrintSelectedHits(1);
      if (!hits.empty()) preferred = QvrCs_GetHitDefaultPrinter(session(), hits.front());
    } else if (view_ != nullptr && view_->Doc() != nullptr) {
      preferred = QvrCs_GetDocDefaultPrinter(view_->Doc());
    }
    if (serverPrinters_.empty()) {
      serverDisabled_ = true;
    } else {
      // Printers are compared by address, so the preferred one has to be one of the loaded nodes.
      // Null or a node that is not in the list selects row 0.
      auto it = std::find(serverPrinters_.begin(), serverPrinters_.end(), preferred);
      setSelection(ids::kControlPrintServerPrinters, it != serverPrinters_.end() ? static_cast<int>(it - serverPrinters_.begin()) : 0);
      authority3_ = hasAuthority(3);
    }
  }
  if (serverDisabled_) {
    enable(ids::kControlPrintModeServer, false);
    if (prefs.printMode == kGuiPrintModeServer) prefs.printMode = kGuiPrintModeLocal;
  }
  // This runs after the server check on purpose: hits that may not be printed locally stay barred
  // from the local mode even when the server mode is disabled as well.
  if (printingHits() && (ClientSwitches.noAuthority != 0 || !hasAuthority(2))) {
    enable(ids::kControlPrintModeLocal, false);
    localDisabled_ = true;
    prefs.printMode = kGuiPrintModeServer;
  }
  // Moves the start to the other mode if the remembered one is disabled and the other is not. The
  // radio button sends no event when set by code, so ShowMode has to be called explicitly after
  // CheckOf.
  int startMode = prefs.printMode;
  if (startMode == kGuiPrintModeLocal && localDisabled_ && !serverDisabled_) startMode = kGuiPrintModeServer;
  if (startMode == kGuiPrintModeServer && serverDisabled_ && !localDisabled_) startMode = kGuiPrintModeLocal;
  CheckOf({257, 258, 354}, startMode);
  ShowMode(startMode);

  // Page choice.
  const bool onlyAll = printingHits() || in.unattended || in.notesListing ||
                       (mode_ == kGuiPrintModeServer && (!authority3_ || !docTypeAllowsPages()));
  // Radios 250, 251 and 252 stand for all pages, the current page and ranges. Otherwise the
  // document's printPages picks the start, 'C' giving 251, 'S' giving 252 and anything else 250,
  // and ranges left from an earlier print are cleared. Preselected ranges skip that step because
  // it would wipe them.
  if (onlyAll) {
    remembered.pageChoice = ids::kControlPrintAll;
    for (int id : {251, 252, 277}) enable(id, false);
  } else if (!in.preselectedRanges) {
    char pages = view_ != nullptr && view_->Doc() != nullptr ? view_->Doc()->printPages : 'A';
    remembered.pageChoice = pages == 'C' ? 251 : pages == 'S' ? 252 : 250;
    GuiClearPageRanges(GuiPrintRanges());
  }
  // Copies.
  setText(ids::kControlPrintCopies, std::to_string(remembered.copies));
  if (auto* spin = dynamic_cast<wxSpinButton*>(item(ids::kControlPrintCopiesSpin))) {
    spin->SetRange(1, kGuiPrintMostCopies);
    spin->SetValue(std::clamp(remembered.copies, 1, kGuiPrintMostCopies));
  }
  if (in.preselectedRanges) remembered.pageChoice = ids::kControlPrintRanges;
  setRadio(250, 252, remembered.pageChoice);
  SetPageChoice(remembered.pageChoice);

  if (localDisabled_ && serverDisabled_) enable(ostrell::ui::kIdOk, false);

  // A local OK for a PDF goes straight to the reader, without reading margins, orientation or
  // pages. With no server to choose there is nothing to ask, so OK is pressed at once; otherwise
  // those controls are turned off.
  if (isPdf()) {
    if (serverDisabled_) {
      okAtOnce_ = true;
    } else {
      for (int id : {258, 339, 411, 384, 385, 387, 386, 388, 389, 390, 391, 431, 260, 429, 430, 380, 250, 251, 252, 450,
                     277, 256, 267, 451, 452, 232, 259})
        enable(id, false);
    }
  }
  if (in.unattended || in.preselectedRanges) okAtOnce_ = true;

  // Bound after the values above are set, so filling the controls runs none of these handlers. An
  // early return further up leaves them unbound.
  Bind(wxEVT_RADIOBUTTON, &CPrintDocDlg::onMode, this, 257);
  Bind(wxEVT_RADIOBUTTON, &CPrintDocDlg::onMode, this, 258);
  Bind(wxEVT_RADIOBUTTON, &CPrintDocDlg::onMode, this, 354);
  for (int id : {250, 251, 252}) Bind(wxEVT_RADIOBUTTON, &CPrintDocDlg::onPageChoice, this, id);
  Bind(wxEVT_BUTTON, &CPrintDocDlg::onButton, this, ids::kControlPrintChoosePages);
  Bind(wxEVT_BUTTON, &CPrintDocDlg::onButton, this, ids::kControlPrintProperties);
  Bind(wxEVT_TEXT, &CPrintDocDlg::onCopiesText, this, ids::kControlPrintCopies);
  Bind(wxEVT_SPIN_UP, &CPrintDocDlg::onSpinEvent, this, ids::kControlPrintCopiesSpin);
  Bind(wxEVT_SPIN_DOWN, &CPrintDocDlg::onSpinEvent, this, ids::kControlPrintCopiesSpin);
  // Focus events do not travel up to the parent window as command events do, so this handler is
  // bound to the control itself.
  if (wxWindow* copies = item(ids::kControlPrintCopies)) copies->Bind(wxEVT_KILL_FOCUS, &CPrintDocDlg::onCopiesLeft, this);
  GuiPositionDialog(this);
  return true;
}

int CPrintDocDlg::CheckedOf(std::initializer_list<int> radios) const {
  for (int id : radios)
    if (getCheck(id)) return id;
  return 0;
}

void CPrintDocDlg::CheckOf(std::initializer_list<int> radios, int checked) {
  for (int id : radios)
    if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(id == checked);
}

// Runs for the first mode and for each switch. The old list's selection is read before mode_
// changes, and the new list's is put back only if one was saved. Asking for the mode already shown
// does nothing, so a current selection is not overwritten.
void CPrintDocDlg::ShowMode(int mode) {
  if (mode == mode_) return;
  // Each mode keeps the selection of its own list.
  if (mode_ == kGuiPrintModeLocal) savedLocalRow_ = getSelection(ids::kControlPrintPrinters);
  if (mode_ == kGuiPrintModeServer) savedServerRow_ = getSelection(ids::kControlPrintServerPrinters);
  for (int id : kLocalOnly) show(id, mode == kGuiPrintModeLocal);
  for (int id : kPortOnly) show(id, mode == ids::kControlPrintModePort);
  for (int id : kServerOnly) show(id, mode == kGuiPrintModeServer);
  if (mode == kGuiPrintModeLocal && savedLocalRow_ >= 0) setSelection(ids::kControlPrintPrinters, savedLocalRow_);
  if (mode == kGuiPrintModeServer && savedServerRow_ >= 0) setSelection(ids::kControlPrintServerPrinters, savedServerRow_);
  const bool first = mode_ == 0;
  mode_ = mode;
  // Not run for the first mode, nor where the page choices are fixed. A switch to a server mode
  // that cannot take pages falls back to all pages (250); switching back to local enables 251 and
  // 252 again but leaves the choice at all.
  if (!first && !printingHits() && !isPdf() && !GuiPrintInput().notesListing && !GuiPrintInput().unattended) {
    const bool onlyAll = mode == kGuiPrintModeServer && (!authority3_ || !docTypeAllowsPages());
    if (onlyAll) {
      setRadio(250, 252, 250);
      SetPageChoice(250);
    }
    for (int id : {251, 252}) enable(id, !onlyAll);
    // Set after the two radios because SetPageChoice, called above, tests the ranges radio in its
    // former state.
    enable(ids::kControlPrintChoosePages, !onlyAll && GuiPrintChoice().pageChoice == 252);
  }
  Layout();
  Fit();
}

// The button needs both the choice and an enabled radio, so a remembered ranges choice does not
// open page selection in a print that allows only all pages.
void CPrintDocDlg::SetPageChoice(int choice) {
  GuiPrintChoice().pageChoice = choice;
  enable(ids::kControlPrintChoosePages, choice == ids::kControlPrintRanges && isEnabled(ids::kControlPrintRanges));
}

void CPrintDocDlg::OnChoosePages() {
  if (GuiPrintDialogHooks().pageSelection) {
    GuiPrintDialogHooks().pageSelection(this, view_);
    return;
  }
  GuiPageSource source = GuiPageSourceOf(view_);
  GuiRunPageSelection(this, source);
}

// The file printer writes where its properties say; with no file named
// there the print would fail later in the queue, with a message that names
// no cause.
bool CPrintDocDlg::fileTargetNamed() {
  // True means that OK may go on. Only a selected row whose port is "FILE:" and whose record names
  // no output file is refused; the user is then led to the properties button, where the file can
  // be set.
  int port = 0;
  const GuiLocalPrinter* printer = selectedPrinter(&port);
  if (printer == nullptr) return true;
  const std::vector<std::string> ports = splitPorts(printer->ports);
  if (static_cast<size_t>(port) >= ports.size() || ports[static_cast<size_t>(port)] != "FILE:") return true;
  // No record at all (no settings layer) leaves the choice to the printer.
  const auto settings = ostrell::print::PrinterSettings::fromBytes(cachedSettings(printer->name));
  if (!settings || !settings->outputFile.empty()) return true;
  GuiShowMessage(ids::kTextPrintNoFileNamed, {GuiArgText(printer->name.c_str())});
  if (wxWindow* properties = item(ids::kControlPrintProperties)) properties->SetFocus();
  return false;
}

void CPrintDocDlg::OnPrinterProperties() {
  int port = 0;
  const GuiLocalPrinter* printer = selectedPrinter(&port);
  if (printer == nullptr || !GuiPrintDialogHooks().printerProperties) return;
  // The properties dialog receives the cached record by reference, so its edits stay in the cache
  // and go into the next request. Copies stay 0 unless the dialog supplies a number, and 0 leaves
  // the field as it is.
  int copies = 0;
  if (GuiPrintDialogHooks().printerProperties(this, printer->name, cachedSettings(printer->name), &copies) &&
      copies > 0) {
    copies = std::clamp(copies, 1, kGuiPrintMostCopies);
    setText(ids::kControlPrintCopies, std::to_string(copies));
    if (auto* spin = dynamic_cast<wxSpinButton*>(item(ids::kControlPrintCopiesSpin))) spin->SetValue(copies);
  }
}

void CPrintDocDlg::OnCopiesSpin(bool up) {
  int value = GuiParseCopies(getText(ids::kControlPrintCopies));
  // An empty or unusable field steps from 1.
  if (value == 0) value = 1;
  bool clamped = false;
  int next = GuiSpinStep(up ? GuiSpinCode::LineUp : GuiSpinCode::LineDown, value, kGuiPrintMostCopies, 10, true, 0,
                         false, &clamped);
  if (clamped) wxBell();
  setText(ids::kControlPrintCopies, std::to_string(next));
  if (auto* spin = dynamic_cast<wxSpinButton*>(item(ids::kControlPrintCopiesSpin))) spin->SetValue(next);
}

void CPrintDocDlg::onMode(wxCommandEvent& event) { ShowMode(event.GetId()); }

void CPrintDocDlg::onPageChoice(wxCommandEvent& event) {
  // Read before SetPageChoice overwrites it. Page selection opens by itself only on the change to
  // ranges; after that the button reopens it.
  const int before = GuiPrintChoice().pageChoice;
  SetPageChoice(event.GetId());
  if (event.GetId() == ids::kControlPrintRanges && before != ids::kControlPrintRanges) OnChoosePages();
}

void CPrintDocDlg::onButton(wxCommandEvent& event) {
  if (event.GetId() == ids::kControlPrintChoosePages) OnChoosePages();
  else if (event.GetId() == ids::kControlPrintProperties) OnPrinterProperties();
  else event.Skip();
}

void CPrintDocDlg::onCopiesText(wxCommandEvent&) {
  auto* edit = dynamic_cast<wxTextCtrl*>(item(ids::kControlPrintCopies));
  if (edit == nullptr) return;
  wxString text = edit->GetValue();
  wxString digits;
  for (wxUniChar c : text)
    if (c >= '0' && c <= '9') digits += c;
  // "1a2" becomes "12". ChangeValue, unlike SetValue, sends no text event, so this handler is not
  // entered again by its own correction.
  if (digits != text) {
    // Only digits go in; anything else beeps and is dropped.
    wxBell();
    edit->ChangeValue(digits);
    edit->SetInsertionPointEnd();
  }
}

void CPrintDocDlg::onSpinEvent(wxSpinEvent& event) {
  // Vetoed, the toolkit puts its bar back where it was once this returns; the
  // step, which moves the bar, comes after that: a bar moved in here would be
  // put back, stepped again and put back again without end, holding the client.
  event.Veto();
  const bool up = event.GetEventType() == wxEVT_SPIN_UP;
  // The direction is captured by value because the event no longer exists when the call runs.
  CallAfter([this, up] { OnCopiesSpin(up); });
}

void CPrintDocDlg::onCopiesLeft(wxFocusEvent& event) {
  // Lets the control finish its own focus handling, which the toolkit needs. An empty field moves
  // only the spin button, to 1; the text is left alone and OK refuses it later.
  event.Skip();
  int value = std::atoi(getText(ids::kControlPrintCopies).c_str());
  if (auto* spin = dynamic_cast<wxSpinButton*>(item(ids::kControlPrintCopiesSpin)))
    spin->SetValue(std::clamp(value, 1, kGuiPrintMostCopies));
  if (auto* ok = dynamic_cast<wxButton*>(item(ostrell::ui::kIdOk))) ok->SetDefault();
}

void CPrintDocDlg::focusOn(wxWindow* control) {
  refused_ = control;
  if (control != nullptr) control->SetFocus();
}

// Checks everything first and stores last, so a refusal leaves the copies and the preferences as
// they were. The margins come out in inches, in the order of kMarginIds.
bool CPrintDocDlg::readCopiesAndMargins(double margins[4]) {
  const int copies = GuiParseCopies(getText(ids::kControlPrintCopies));
  if (copies == 0) {
    GuiShowMessage(ids::kTextPrintBadCopies, {GuiArgValue(kGuiPrintMostCopies)});
    focusOn(item(ids::kControlPrintCopies));
    return false;
  }
  const bool metric = GuiEnv().metric != 0;
  double typed[4];
  for (int i = 0; i < 4; ++i) {
    typed[i] = GuiParseMargin(getText(kMarginIds[i]));
    margins[i] = typed[i] < 0 ? -1 : metric ? GuiMmToInches(typed[i]) : typed[i];
  }
  for (int i = 0; i < 4; ++i) {
    if (typed[i] < 0) {
      GuiShowMessage(ids::kTextPrintBadMargin);
      focusOn(item(kMarginIds[i]));
      return false;
    }
  }
  // Margins that leave no printable width or height would make the engines
  // divide by nothing: they are refused against the chosen printer's paper.
  if (mode_ == kGuiPrintModeLocal) {
    int port = 0;
    if (const GuiLocalPrinter* printer = selectedPrinter(&port)) {
      std::optional<std::pair<double, double>> paper;
      if (GuiPrintDialogHooks().paperSize)
        paper = GuiPrintDialogHooks().paperSize(printer->name, cachedSettings(printer->name));
      // If the paper size is not known, 8.5 by 11 inches is assumed, so the check is still made.
      if (!paper) paper = std::pair{8.5, 11.0};
      const int orientation = CheckedOf({260, 429, 430, 380}) == 429 ? 1 : CheckedOf({260, 429, 430, 380}) == 430 ? 2
                              : CheckedOf({260, 429, 430, 380}) == 380 ? 3 : 0;
      if (!GuiMarginsFit(margins[0], margins[1], margins[2], margins[3], paper->first, paper->second, orientation)) {
        // A second test with top and bottom at zero finds the side at fault. On 8.5 by 11 in
        // portrait, left and right of 4.5 each make 9 and fail, so the left field gets the focus;
        // top and bottom of 6 each with narrow sides pass this test, so the top field gets it.
        const bool widthFails =
            !GuiMarginsFit(0, 0, margins[2], margins[3], paper->first, paper->second, orientation);
        GuiShowMessage(ids::kTextPrintBadMargin);
        focusOn(item(widthFails ? kMarginIds[2] : kMarginIds[0]));
        return false;
      }
    }
  }
  GuiPrintChoice().copies = copies;
  GuiPreferences& prefs = GuiApp().prefs;
  prefs.marginTop = margins[0];
  prefs.marginBottom = margins[1];
  prefs.marginLeft = margins[2];
  prefs.marginRight = margins[3];
  return true;
}

// The caller owns the returned request and its list of ranges until the jobs are queued. The
// texts, settings and ranges are copies, because the print goes on after the dialog has closed and
// the shared state may have changed.
PrintRequest* CPrintDocDlg::buildRequest(double margins[4]) {
  auto request = std::make_unique<PrintRequest>();
  const GuiLogonState& logon = GuiLogon();
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(request->queuedAt, sizeof request->queuedAt, "%c", &utc);
  copyText(request->server, sizeof request->server, logon.serverName);
  copyText(request->user, sizeof request->user, logon.userId);
  copyText(request->password, sizeof request->password, logon.password);
  copyText(request->directory, sizeof request->directory, logon.directory);
  request->protocol = logon.letter;
  request->port = logon.port;
  request->windowsLogon = logon.loggedOnUnified ? 1 : 0;
  request->copies = GuiPrintChoice().copies;
  QvrOpenDoc* doc = view_ != nullptr ? view_->Doc() : nullptr;
  request->copyGroup = printingHits() || doc == nullptr ? 1 : doc->view.copyGroup;
  const int choice = GuiPrintChoice().pageChoice;
  // A choice whose radio is disabled counts as all pages.
  if (choice == ids::kControlPrintAll || !choiceOfferedIn(*this, choice)) {
    request->pageKind = 'A';
  } else if (choice == ids::kControlPrintCurrent) {
    request->pageKind = 'S';
    const int32_t page = !printingHits() && view_ != nullptr ? view_->GetCurrentPage() : 1;
    request->ranges = new PrintPageRange{page, page, nullptr, nullptr};
  } else {
    request->pageKind = 'S';
    // Copied because the shared ranges are cleared by Cancel and when a later dialog opens.
    request->ranges = GuiCopyPageRanges(GuiPrintRanges().head).head;
  }
  if (mode_ == kGuiPrintModeLocal) {
    request->localPrint = 1;
    const int radio = CheckedOf({260, 429, 430, 380});
    request->orientation = radio == 429 ? PrintOrientation::Portrait
                           : radio == 430 ? PrintOrientation::Landscape
                           : radio == 380 ? PrintOrientation::AsPrinter
                                          : PrintOrientation::AsEachPage;
    GuiPrintChoice().orientation = request->orientation;
    // Hits have no open view to take the fidelity from, so they use the preference; an open
    // document prints with the fidelity of its view.
    request->fidelity = printingHits() || doc == nullptr ? static_cast<char>(GuiApp().prefs.fidelity)
                                                         : doc->view.textFidelity;
    request->marginTop = margins[0];
    request->marginBottom = margins[1];
    request->marginLeft = margins[2];
    request->marginRight = margins[3];
    int port = 0;
    if (const GuiLocalPrinter* printer = selectedPrinter(&port)) {
      GuiPrintChoice().printerRow = getSelection(ids::kControlPrintPrinters);
      copyText(request->printer, sizeof request->printer, printer->name);
      copyText(request->driver, sizeof request->driver, printer->driver);
      request->devMode = cachedSettings(printer->name);
      std::vector<std::string> ports = splitPorts(printer->ports);
      copyText(request->portName, sizeof request->portName,
               static_cast<size_t>(port) < ports.size() ? ports[port] : std::string());
    }
  }
  return request.release();
}

bool GuiDocumentSet::add(QvrHit* hit) {
  // Hits of one document have the same exit document number, or the same
  // group, object (its name as the locale collates it) and place in it.
  std::array<uint64_t, 4> key{};
  if (hit != nullptr && hit->doc != nullptr) {
    // The key only narrows the search, and QvrCs_IsSameDocument below decides. What matters is
    // that two hits of one document get the same key; unlike hits that share a key cost just one
    // more comparison.
    if (QvrCs_GetExitHitRecord(hit->doc) != nullptr) {
      key = {1, QvrCs_GetExitDocNumber(hit->doc), 0, 0};
    } else if (hit->group != nullptr && hit->doc->locator != nullptr) {
      const QvrDocLocator& at = *hit->doc->locator;
      // The name may fill its array without a closing NUL, so the length is bounded by the array.
      const std::string name(at.objName, strnlen(at.objName, sizeof at.objName));
      // The first strxfrm call only measures, and one byte is added for the NUL; the second fills
      // the string and the resize drops that byte. Names that collate as equal give equal results
      // and therefore equal hashes.
      std::string collated(std::strxfrm(nullptr, name.c_str(), 0) + 1, '\0');
      collated.resize(std::strxfrm(collated.data(), name.c_str(), collated.size()));
      // The low half of the first number is the kind of key, 1 above and 2 here, and the group id
      // sits in the high half: id 5 gives 2 plus 5 shifted left by 32 bits. The values are widened
      // before the shift so that no bits are lost.
      key = {2 | uint64_t{hit->group->agid} << 32, uint64_t{at.off} << 32 | at.len,
             uint64_t{at.compOff} << 32 | at.compLen, std::hash<std::string>{}(collated)};
    }
  }
  std::vector<QvrHit*>& same = byKey_[key];
  if (std::any_of(same.begin(), same.end(), [&](QvrHit* h) { return QvrCs_IsSameDocument(h, hit) != 0; })) return false;
  same.push_back(hit);
  return true;
}

// Takes over the request in both outcomes: with nothing to print it is freed here, otherwise the
// jobs share it and the worker frees it. OnOK must therefore not free it after a false result.
bool CPrintDocDlg::queueHits(PrintRequest* request) {
  std::vector<QvrHit*> printed;
  QvrFolder* folder = hits_->PrintFolder();
  copyText(request->folder, sizeof request->folder, QvrCs_GetFolderName(folder) ? QvrCs_GetFolderName(folder) : "");
  GuiDocumentSet taken;
  for (QvrHit* hit : hits_->PrintSelectedHits()) {
    if (hit == nullptr) continue;
    // OnOK reads this flag after queuing and then posts kGuiCmdPrintBusy to the frame and the
    // folder.
    if (QvrCs_GetHitDocType(hit) == QVR_DOC_PDF) GuiPrintQueue().pdfPending = true;
    if (!hitPrintable(hit)) continue;
    if (!taken.add(hit)) continue;
    printed.push_back(hit);
  }
  if (printed.empty()) {
    GuiFreePageRangeList(request->ranges);
    delete request;
    return false;
  }
  // Queued together: the worker frees a request once no queued job shares
  // it, so a job queued alone could find its request gone.
  std::vector<PrintJob*> jobs;
  for (QvrHit* hit : printed) {
    auto* job = new PrintJob{};
    job->request = request;
    job->needsRetrieval = 1;
    job->state = 0;
    QvrCs_FormatHitLine(session(), folder, hit, job->title, static_cast<int32_t>(sizeof job->title) - 1);
    // The job keeps its own copy of the hit, as the hit list may change or close before the worker
    // gets to it.
    auto* copy = new QvrHitCopy{};
    QvrCs_CopyHit(hit, copy);
    job->hit = &copy->hit;
    jobs.push_back(job);
  }
  // Noted before the jobs are queued: from then on the worker may free the request, so it is not
  // touched after the next call.
  lastRequest_ = request;
  GuiPrintEnqueueJobs(jobs);
  return true;
}

// False means no selected hit could go, and result is then left untouched. Otherwise a single
// server call takes all the hits, and its outcome is in result.
bool CPrintDocDlg::printHitsOnServer(QvrServerPrinter* printer, const GuiServerPrintTexts& t, QvrResult* result) {
  std::vector<QvrHit*> hits;
  GuiDocumentSet taken;
  for (QvrHit* hit : hits_->PrintSelectedHits()) {
    if (hit == nullptr || !hitPrintable(hit)) continue;
    if (!taken.add(hit)) continue;
    hits.push_back(hit);
  }
  if (hits.empty()) return false;
  // An empty text is passed as null. The pointers lead into the caller's texts, which live until
  // the call is over.
  auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
  *result = QvrCs_ServerPrintHits(printer, hits.data(), static_cast<int32_t>(hits.size()), GuiPrintChoice().copies,
                                  text(t.text1), text(t.text2), text(t.rFax), text(t.sFrom), text(t.sCompany),
                                  text(t.sPhone), text(t.sFax), text(t.sCoverPage), text(t.sSubject), text(t.notes));
  return true;
}

// On false the request still belongs to the caller, which frees it; on true it belongs to the
// queued job. The job gets its own copy of the document because the view may be closed while the
// print is waiting.
bool CPrintDocDlg::queueOpenDocument(PrintRequest* request) {
  GuiPrintInputs& in = GuiPrintInput();
  auto job = std::make_unique<PrintJob>();
  job->request = request;
  job->needsRetrieval = 0;
  job->state = 1;
  // The document copy lives in the job's byte buffer. That buffer must not be resized later,
  // because docView.document and other pointers lead into it.
  job->docCopy.assign(sizeof(QvrOpenDoc), 0);
  auto* copy = reinterpret_cast<QvrOpenDoc*>(job->docCopy.data());
  if (in.notesListing) {
    std::string path;
    int failure = GuiWriteNotesListing(in.listingLines, in.listingRightToLeft, &path);
    if (failure != 0) {
      GuiShowMessage(failure, {GuiArgText(path.c_str())});
      return false;
    }
    // A made-up line-data document of one part over the D file.
    copy->docType = QVR_DOC_LINE;
    copy->viewerClass = 'L';
    copy->partCount = 1;
    copy->recordFormat = 'S';
    copyText(copy->recordDelimiter, sizeof copy->recordDelimiter, "0D0A");
    copy->carriageControl = 'A';
    copy->trc = 0;
    copy->codePage = static_cast<uint32_t>(QvrOs_GetAnsiCcsid());
    copy->fieldLayoutCount = 0;
    copy->view.backgroundColour = 'W';
    copy->view.textFidelity = 'L';
    copy->view.overstrike = 0;
    copy->view.fieldOrderCount = -1;
    copy->self = copy;
    job->docView.dataPath = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
    if (job->docView.dataPath != nullptr) copyText(job->docView.dataPath, kGuiDocPathSize, path);
    // The job deletes the listing file when it is done with it. If the job cannot be completed,
    // the path buffer and the file are released here instead.
    job->docView.deleteFiles = 1;
    job->docView.document = copy;
    if (job->docView.dataPath == nullptr || !GuiInitSegmentTable(&job->docView)) {
      std::free(job->docView.dataPath);
      std::remove(path.c_str());
      return false;
    }
    job->hasLineFont = 1;
    if (view_ != nullptr && view_->Doc() != nullptr && view_->Doc()->viewerClass == 'L' && GuiPrintDialogHooks().lineFont)
      job->lineFont = GuiPrintDialogHooks().lineFont(view_);
    else
      job->lineFont.assign(60, 0);
    copyText(job->title, sizeof job->title, in.listingTitle);
  } else {
    if (view_ == nullptr || view_->Doc() == nullptr || view_->DocView() == nullptr) return false;
    QvrOpenDoc* source = view_->Doc();
    // Copies the members before openFolder; the rest stay zero from the assign above. Pointers
    // copied this way still lead to the source's data, so the field layouts are replaced by the
    // job's own right after.
    std::memcpy(copy, source, offsetof(QvrOpenDoc, openFolder));
    // Held to 0 to 31, so a count of 40 copies 31 entries. The held value is also written to the
    // copy, so its count matches its table.
    const int32_t entries = std::clamp(source->fieldLayoutCount, 0, 31);
    if (entries > 0 && source->fieldLayouts != nullptr) {
      job->fieldEntries.resize(sizeof(QvrDocFieldLayout) * static_cast<size_t>(entries));
      std::memcpy(job->fieldEntries.data(), source->fieldLayouts, job->fieldEntries.size());
      copy->fieldLayouts = reinterpret_cast<QvrDocFieldLayout*>(job->fieldEntries.data());
    } else {
      copy->fieldLayouts = nullptr;
    }
    copy->fieldLayoutCount = entries;
    job->docView = *view_->DocView();
    // The worker frees the job's data-path buffer: it must not be the view's.
    job->docView.dataPath = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
    if (job->docView.dataPath == nullptr) return false;
    const char* sourcePath = view_->DocView()->dataPath;
    copyText(job->docView.dataPath, kGuiDocPathSize, sourcePath != nullptr ? sourcePath : "");
    job->docView.document = copy;
    // These belong to the open window, or to the engine working for it. Cleared, they keep the job
    // from using or releasing what the view still needs.
    job->docView.frame = nullptr;
    job->docView.view = nullptr;
    job->docView.engineHandle = nullptr;
    job->docView.segmentHandles = nullptr;
    job->docView.created = 0;
    // The listing prints 60 lines to a page whatever the view shows.
    if (job->docView.listing != 0) copy->lineCount = 60;
    if (source->viewerClass == 'L') {
      job->hasLineFont = 1;
      if (GuiPrintDialogHooks().lineFont) job->lineFont = GuiPrintDialogHooks().lineFont(view_);
    }
    const char* title = view_->DocView()->title;
    copyText(job->title, sizeof job->title, title != nullptr ? title : "");
  }
  // Replaces the view's title pointer, which came along with the struct copy, by the job's own
  // text. The job is on the heap, so the address stays good after release().
  job->docView.title = job->title;
  copy->userData = &job->docView;
  lastRequest_ = request;
  GuiPrintEnqueueJob(job.release());
  return true;
}

// The checks that can refuse come first, and each returns with the dialog still open and nothing
// queued. Only then is the window disabled and the print handed over. Under an automatic OK, such
// a return leaves the return code at 0, and GuiRunPrintDialog shows the dialog.
void CPrintDocDlg::OnOK() {
  GuiPrintInputs& in = GuiPrintInput();
  // A PDF document printed here goes to the reader's own printing.
  if (isPdf() && mode_ == kGuiPrintModeLocal) {
    DocEngineTable* engine = view_->Engine();
    if (engine != nullptr && engine->PrintViaReader != nullptr) engine->PrintViaReader(view_->DocView());
    endDialog(kGuiPrintEndedByItself);
    return;
  }
  if (GuiPrintChoice().pageChoice == ids::kControlPrintRanges && isEnabled(ids::kControlPrintRanges) &&
      GuiPrintRanges().head == nullptr) {
    GuiShowMessage(ids::kTextPrintNoRanges);
    return;
  }
  double margins[4] = {};
  if (!readCopiesAndMargins(margins)) return;
  if (mode_ == kGuiPrintModeLocal && !fileTargetNamed()) return;

  QvrServerPrinter* serverPrinter = nullptr;
  GuiServerPrintTexts texts;
  if (mode_ == kGuiPrintModeServer) {
    int row = getSelection(ids::kControlPrintServerPrinters);
    if (row < 0 || static_cast<size_t>(row) >= serverPrinters_.size()) return;
    GuiPrintChoice().serverRow = row;
    serverPrinter = serverPrinters_[row];
    auto& hooks = GuiPrintDialogHooks();
    // Runs before anything is sent, so backing out of the cover or the banner returns to this
    // dialog. Without a hook the print goes on with the texts empty.
    if (serverPrinter->kind == QVR_PRINTER_FAX && hooks.faxCover && !hooks.faxCover(this, serverPrinter, texts)) return;
    if (serverPrinter->kind == QVR_PRINTER_THIRD && hooks.banner && !hooks.banner(this, serverPrinter, texts)) return;
  }
  PrintOverlay* overlay = nullptr;
  if (mode_ != kGuiPrintModeServer && GuiPrintDialogHooks().chooseOverlay &&
      !GuiPrintDialogHooks().chooseOverlay(this, view_, hits_, &overlay))
    return;
  GuiApp().prefs.printMode = mode_ == kGuiPrintModeServer ? kGuiPrintModeServer : kGuiPrintModeLocal;

  Enable(false);
  GuiBeginWait(true, ids::kTextPrintQueuing);
  QvrResult result{};
  bool done = false;
  if (mode_ == kGuiPrintModeServer) {
    if (printingHits()) {
      done = printHitsOnServer(serverPrinter, texts, &result);
    } else if (view_ != nullptr && view_->Doc() != nullptr) {
      std::vector<QvrPageRange> pages;
      const int choice = GuiPrintChoice().pageChoice;
      // With all pages chosen, or a choice that is not offered, the list stays empty and null goes
      // to the server call below.
      if (choice == ids::kControlPrintCurrent && choiceOfferedIn(*this, choice)) {
        const int32_t p = view_->GetCurrentPage();
        pages.push_back({p, p, nullptr});
      } else if (choice == ids::kControlPrintRanges && choiceOfferedIn(*this, choice)) {
        for (const PrintPageRange* r = GuiPrintRanges().head; r != nullptr; r = r->next)
          pages.push_back({r->first, r->last, nullptr});
      }
      // Linked only once the vector is complete, because push_back may move its elements and leave
      // earlier pointers dangling. The last entry keeps its null; writing i + 1 keeps the test
      // right for an empty vector.
      for (size_t i = 0; i + 1 < pages.size(); ++i) pages[i].next = &pages[i + 1];
      auto text = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
      result = QvrCs_ServerPrintDoc(serverPrinter, view_->Doc(), GuiPrintChoice().copies, text(texts.text1),
                                    text(texts.text2), text(texts.rFax), text(texts.sFrom), text(texts.sCompany),
                                    text(texts.sPhone), text(texts.sFax), text(texts.sCoverPage),
                                    text(texts.sSubject), text(texts.notes), pages.empty() ? nullptr : pages.data());
      done = true;
    }
  } else {
    PrintRequest* request = buildRequest(margins);
    request->overlay = overlay;
    done = printingHits() ? queueHits(request) : queueOpenDocument(request);
    // queueHits has already freed its request when it fails, so only the request of an open
    // document is freed here.
    if (!done && !printingHits()) {
      GuiFreePageRangeList(request->ranges);
      delete request;
    }
    if (GuiPrintQueue().pdfPending) postToFrameAndFolder(kGuiCmdPrintBusy);
  }
  GuiEndWait();
  Enable(true);
  if (printingHits()) {
    // Rows that could not go are named, each with the reason, once the
    // window takes input again: a box over a window disabled for the wait
    // took no click and no key, and held the client for good.
    const std::vector<QvrHit*> hits = hits_->PrintSelectedHits();
    bool all = std::all_of(hits.begin(), hits.end(), [&](QvrHit* h) { return h == nullptr || hitPrintable(h); });
    if (!all) {
      for (QvrHit* hit : hits) {
        if (hit == nullptr || hitPrintable(hit)) continue;
        char line[kGuiHitLineSize] = {};
        QvrCs_FormatHitLine(session(), hits_->PrintFolder(), hit, line, kGuiHitLineSize - 1);
        GuiShowMessage(QvrCs_HitMayPrint(hit) != 0 ? ids::kTextCannotShowType : ids::kTextHitMayNotBeUsed,
                       {GuiArgText(line)});
      }
    }
  }
  // A server error is reported and the dialog stays open for another try. Local jobs leave result
  // at zero, so they do not come in here.
  if (result.severity > QVR_SEV_NOTICE) {
    GuiReportResult(&result);
    return;
  }
  if (!done) return;
  in.preselectedRanges = false;
  endDialog(ostrell::ui::kIdOk);
}

// Drops the ranges picked in this dialog, so that they do not turn up in the next print.
void CPrintDocDlg::OnCancel() {
  GuiClearPageRanges(GuiPrintRanges());
  endDialog(ostrell::ui::kIdCancel);
}

// ---- Entry points ----

int GuiRunPrintDialog(CQvrView* view, GuiPrintHitSource* hits, PrintPageRange* preset, bool atOnce) {
  // Returns the dialog's own code, kGuiPrintEndedByItself if it ended without the user, or -1 if
  // it could not be created. The preset is copied, so the caller keeps its own list.
  GuiPrintInputs& in = GuiPrintInput();
  const bool wasUnattended = in.unattended;
  if (atOnce) in.unattended = true;
  if (preset != nullptr) {
    GuiClearPageRanges(GuiPrintRanges());
    GuiPrintRanges() = GuiCopyPageRanges(preset);
    in.preselectedRanges = true;
  }
  wxWindow* parent = GuiGlobals().mainFrame;
  if (hits != nullptr) parent = hits->PrintWindow();
  int code = -1;
  {
    // The block destroys the dialog before the shared inputs are reset, since the dialog reads
    // them for as long as it runs.
    CPrintDocDlg dialog(parent, view, hits);
    if (!dialog.create()) {
      code = dialog.EndedEarly() != 0 ? dialog.EndedEarly() : -1;
    } else if (dialog.OkAtOnce()) {
      dialog.PressOk();
      code = dialog.GetReturnCode();
      // OK refused what it was handed: the user sees the dialog and decides.
      if (code == 0) code = dialog.ShowModal();
    } else {
      code = dialog.ShowModal();
    }
  }
  in.unattended = wasUnattended;
  in.preselectedRanges = false;
  return code;
}

void GuiPageSetupCommand() {
  const bool metric = GuiEnv().metric != 0;
  // Inches times this factor give the units of the set-up dialog: 0.5 inch becomes 1270 in metric
  // and 500 otherwise. The array runs left, top, right, bottom, unlike the order of kMarginIds.
  const double factor = metric ? 2540.0 : 1000.0;  // hundredths of a millimetre, else thousandths of an inch
  GuiPreferences& prefs = GuiApp().prefs;
  int32_t margins[4] = {static_cast<int32_t>(std::lround(prefs.marginLeft * factor)),
                        static_cast<int32_t>(std::lround(prefs.marginTop * factor)),
                        static_cast<int32_t>(std::lround(prefs.marginRight * factor)),
                        static_cast<int32_t>(std::lround(prefs.marginBottom * factor))};
  std::vector<GuiLocalPrinter> printers = installedPrinters();
  if (printers.empty()) return;
  // Starts from the first printer and changes to the default only on an exact match of the name.
  std::string printer = printers.front().name;
  std::string def = GuiPrintDialogHooks().defaultPrinter ? GuiPrintDialogHooks().defaultPrinter() : std::string();
  for (const GuiLocalPrinter& p : printers)
    if (p.name == def) printer = p.name;
  std::vector<uint8_t> settings;
  bool known = false;
  for (GuiDevModeEntry& e : GuiPrintDevModeCache()) {
    if (e.printer == printer) {
      settings = e.settings;
      known = true;
    }
  }
  // The cached record wins, because it may hold changes made in the print dialog that the stored
  // settings do not have.
  if (!known && GuiPrintDialogHooks().printerSettings) settings = GuiPrintDialogHooks().printerSettings(printer);
  bool ok = false;
  if (GuiPrintDialogHooks().pageSetupDialog) {
    ok = GuiPrintDialogHooks().pageSetupDialog(GuiGlobals().mainFrame, margins, metric, settings);
  } else {
    wxPageSetupDialogData data;
    // Units per millimetre: 100 in metric, and about 39.37 when counting thousandths of an inch.
    // The toolkit takes whole millimetres, so 12 mm comes back as 472 thousandths.
    const double mm = metric ? 100.0 : 1000.0 / 25.4;  // the toolkit keeps margins in millimetres
    data.SetMarginTopLeft(wxPoint(static_cast<int>(margins[0] / mm), static_cast<int>(margins[1] / mm)));
    data.SetMarginBottomRight(wxPoint(static_cast<int>(margins[2] / mm), static_cast<int>(margins[3] / mm)));
    wxPageSetupDialog dialog(GuiGlobals().mainFrame, &data);
    if (dialog.ShowModal() == wxID_OK) {
      const wxPageSetupDialogData& got = dialog.GetPageSetupDialogData();
      margins[0] = static_cast<int32_t>(std::lround(got.GetMarginTopLeft().x * mm));
      margins[1] = static_cast<int32_t>(std::lround(got.GetMarginTopLeft().y * mm));
      margins[2] = static_cast<int32_t>(std::lround(got.GetMarginBottomRight().x * mm));
      margins[3] = static_cast<int32_t>(std::lround(got.GetMarginBottomRight().y * mm));
      ok = true;
    }
  }
  // Leaving the dialog without OK changes neither the preferences nor the cache.
  if (!ok) return;
  prefs.marginLeft = margins[0] / factor;
  prefs.marginTop = margins[1] / factor;
  prefs.marginRight = margins[2] / factor;
  prefs.marginBottom = margins[3] / factor;
  // Puts the settings where the print dialog will look for them. A printer that has no record yet
  // gets one below, so the next print starts from what was set here.
  for (GuiDevModeEntry& e : GuiPrintDevModeCache()) {
    if (e.printer == printer) {
      e.settings = settings;
      return;
    }
  }
  GuiPrintDevModeCache().push_back({printer, settings});
}

