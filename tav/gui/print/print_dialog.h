// The print dialog (template 122): where to print (a printer of the print
// layer, or a printer of the server), what (all pages, the current page, the
// listed ranges), how many copies, the margins and the orientation. OK turns
// the choices into one PrintRequest and one PrintJob per document for the
// print worker, or hands a server print to client services.
//
// Printers of this machine come through GuiPrintDialogHooks(), so the dialog
// is tested without a print system; unset hooks answer one printer that
// prints to a file. Remembered choices live for the process; mode, margins
// and fidelity are in the client's preferences (written back at exit).
//
// Ownership: the request and its jobs go to the print queue and belong to the
// worker from then on: request and jobs made with new, the request's ranges
// with new (GuiFreePageRangeList), a job's hit copy as the `hit` member of a
// QvrHitCopy made with new (free it with QvrCs_FreeHitCopy, then delete).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/print/print_hits.h"

class CQvrView;
class wxCommandEvent;
class wxSpinEvent;
class wxFocusEvent;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogPrint{122};
inline constexpr ostrell::ui::ControlId kControlPrintModeLocal{257};
inline constexpr ostrell::ui::ControlId kControlPrintModePort{258};
inline constexpr ostrell::ui::ControlId kControlPrintModeServer{354};
inline constexpr ostrell::ui::ControlId kControlPrintPrinters{259};
inline constexpr ostrell::ui::ControlId kControlPrintProperties{339};
inline constexpr ostrell::ui::ControlId kControlPrintPorts{232};
inline constexpr ostrell::ui::ControlId kControlPrintServerPrinters{368};
inline constexpr ostrell::ui::ControlId kControlPrintAll{250};
inline constexpr ostrell::ui::ControlId kControlPrintCurrent{251};
inline constexpr ostrell::ui::ControlId kControlPrintRanges{252};
inline constexpr ostrell::ui::ControlId kControlPrintChoosePages{277};
inline constexpr ostrell::ui::ControlId kControlPrintCopies{256};
inline constexpr ostrell::ui::ControlId kControlPrintCopiesSpin{267};
inline constexpr ostrell::ui::ControlId kControlPrintMarginTop{384};
inline constexpr ostrell::ui::ControlId kControlPrintMarginBottom{385};
inline constexpr ostrell::ui::ControlId kControlPrintMarginLeft{387};
inline constexpr ostrell::ui::ControlId kControlPrintMarginRight{386};
inline constexpr ostrell::ui::ControlId kControlPrintMarginTopLabel{388};
inline constexpr ostrell::ui::ControlId kControlPrintMarginBottomLabel{389};
inline constexpr ostrell::ui::ControlId kControlPrintMarginLeftLabel{390};
inline constexpr ostrell::ui::ControlId kControlPrintMarginRightLabel{391};
inline constexpr ostrell::ui::ControlId kControlPrintUnit{411};
inline constexpr ostrell::ui::ControlId kControlPrintAuto{260};
inline constexpr ostrell::ui::ControlId kControlPrintPortrait{429};
inline constexpr ostrell::ui::ControlId kControlPrintLandscape{430};
inline constexpr ostrell::ui::ControlId kControlPrintAsPrinter{380};
inline constexpr ostrell::ui::ControlId kControlPrintOrientationFrame{431};
inline constexpr ostrell::ui::ControlId kControlPrintLabel1{450};
inline constexpr ostrell::ui::ControlId kControlPrintLabel2{451};
inline constexpr ostrell::ui::ControlId kControlPrintLabel3{452};
inline constexpr ostrell::ui::TextId kTextPrintPortOn{9037};
inline constexpr ostrell::ui::TextId kTextPrintInches{9048};
inline constexpr ostrell::ui::TextId kTextPrintMillimetres{9049};
inline constexpr ostrell::ui::TextId kTextPrintQueuing{9216};
inline constexpr ostrell::ui::TextId kTextPrintNoRanges{10036};
inline constexpr ostrell::ui::TextId kTextPrintBadCopies{10041};
inline constexpr ostrell::ui::TextId kTextPrintBadMargin{10042};
// The file printer chosen with no file named for it: %1 the printer.
inline constexpr ostrell::ui::TextId kTextPrintNoFileNamed{10023};
}  // namespace gui_ids

inline constexpr int kGuiPrintEndedByItself = 3;
inline constexpr int kGuiPrintMostCopies = 100;

// A printer of this machine: its name, the text of its driver, and its ports
// separated by ',' (a row of the list per port).
struct GuiLocalPrinter {
  std::string name;
  std::string driver;
  std::string ports;
};

// The texts a fax cover or a banner adds to a server print; empty: none.
struct GuiServerPrintTexts {
  std::string text1, text2, rFax, sFrom, sCompany, sPhone, sFax, sCoverPage, sSubject, notes;
};

// The server printers the dialog may offer.
struct GuiServerPrinterList {
  bool offered = false;  // false on a local archive: the server mode is off
  QvrResult result{};    // a failed load ends the dialog
  std::vector<QvrServerPrinter*> printers;
};

// What the print layer and later windows provide; unset entries answer as noted.
struct GuiPrintDialogHooksTable {
  // The printers of this machine; unset: one printer that prints to a file.
  std::function<std::vector<GuiLocalPrinter>()> listPrinters;
  // The default printer's name; unset: none (the first row is chosen).
  std::function<std::string()> defaultPrinter;
  // A printer's own settings record (orientation, copies, paper); unset: empty.
  std::function<std::vector<uint8_t>(const std::string& printer)> printerSettings;
  // The printer's settings dialog on the record; true on OK, with *copies
  // the copies it set (0: unchanged). Unset: nothing shows, false.
  std::function<bool(wxWindow* parent, const std::string& printer, std::vector<uint8_t>& settings, int* copies)>
      printerProperties;
  // The printable width and height of the printer's paper, in inches, in the
  // orientation the record holds; unset or none: 8.5 by 11.
  std::function<std::optional<std::pair<double, double>>(const std::string& printer,
                                                        const std::vector<uint8_t>& settings)>
      paperSize;
  // The server's printers through client services; unset: none on a local
  // archive, else QvrCs_LoadServerPrinters and the session's list.
  std::function<GuiServerPrinterList(QvrHandle* session)> serverPrinters;
  // QvrCs_UserHasAuthority; unset: asks the session.
  std::function<bool(QvrHandle* session, int index)> userHasAuthority;
  // Fax cover (kind 'F') and banner (kind 'I') dialogs; false: the user
  // cancelled and the print dialog stays. Unset: true, no texts.
  std::function<bool(wxWindow* parent, QvrServerPrinter* printer, GuiServerPrintTexts& texts)> faxCover;
  std::function<bool(wxWindow* parent, QvrServerPrinter* printer, GuiServerPrintTexts& texts)> banner;
  // The overlay step of a local print (printer or port); false keeps the
  // dialog open, *overlay is recorded in the request. Unset: no overlay.
  std::function<bool(wxWindow* parent, CQvrView* view, GuiPrintHitSource* hits, PrintOverlay** overlay)> chooseOverlay;
  // The 60-byte line-data font of a line-data view; unset: none.
  std::function<std::vector<uint8_t>(CQvrView* view)> lineFont;
  // The page selection dialog; unset: GuiRunPageSelection over the view.
  std::function<int(wxWindow* parent, CQvrView* view)> pageSelection;
  // The page set-up dialog on margins in thousandths of an inch (hundredths
  // of a millimetre when metric) and the printer's record; true on OK.
  // Unset: the toolkit's page set-up dialog.
  std::function<bool(wxWindow* frame, int32_t margins[4], bool metric, std::vector<uint8_t>& settings)>
      pageSetupDialog;
  // Posts a command to the main frame and to the active folder window; unset:
  // queued as a menu command to both.
  std::function<void(int command)> postCommand;
};
GuiPrintDialogHooksTable& GuiPrintDialogHooks();

// The name the unset hooks give their one printer.
inline constexpr const char* kGuiPrintToFileName = "Print to file";

// What the callers set before the dialog runs.
struct GuiPrintInputs {
  // A notes listing: its lines and whether they read right to left.
  bool notesListing = false;
  std::vector<std::string> listingLines;
  bool listingRightToLeft = false;
  std::string listingTitle;  // names the job
  // Unattended (DDE): the local printer's row text, cleared when it is not
  // installed; or a server printer. Each is set only for the one call.
  bool unattended = false;
  std::string unattendedPrinter;
  QvrServerPrinter* unattendedServerPrinter = nullptr;
  bool preselectedRanges = false;
};
GuiPrintInputs& GuiPrintInput();

// Choices remembered for the process (the rest are preferences).
struct GuiPrintChoices {
  int copies = 1;
  int printerRow = -1;
  int serverRow = -1;
  int pageChoice = 250;
  int orientation = 0;
};
GuiPrintChoices& GuiPrintChoice();

// One printer's settings record, as the properties dialog and page set-up left it.
struct GuiDevModeEntry {
  std::string printer;
  std::vector<uint8_t> settings;
};
std::vector<GuiDevModeEntry>& GuiPrintDevModeCache();

// ---- Pure pieces of the dialog ----

// Copies typed: 1..100 all digits, else 0.
int GuiParseCopies(const std::string& text);
// A margin typed: the number, or -1 when the text is not a whole number text
// or is negative.
double GuiParseMargin(const std::string& text);
// Margins (inches) leave a printable area on paper of width x height inches
// for the orientation (0 automatic: both ways must fit; 2 landscape: turned).
bool GuiMarginsFit(double top, double bottom, double left, double right, double width, double height, int orientation);

// Writes a notes listing as line data into the next D file: carriage control
// "1" on lines 0, 60, 120, ..., " " on the others; right-to-left lines end in
// the column of the longest; fewer than 60 lines are filled with " " lines up
// to 60. Answers 0 with *path set, or the message number of the failure
// (10058 not made, 10032 not written: the file is then deleted).
int GuiWriteNotesListing(const std::vector<std::string>& lines, bool rightToLeft, std::string* path);

// ---- The dialog ----

class CPrintDocDlg : public ostrell::ui::Dialog {
 public:
  // view: the document to print, or null; hits: the list whose selected
  // hits print, or null.
  CPrintDocDlg(wxWindow* parent, CQvrView* view, GuiPrintHitSource* hits);
  ~CPrintDocDlg() override;

  int Mode() const { return mode_; }
  // What prints: the view's document, or the list's selected hits.
  CQvrView* View() const { return view_; }
  GuiPrintHitSource* Hits() const { return hits_; }
  // The checked one of a group of radio buttons whose numbers are not in a
  // row (the mode and the orientation): 0 when none is.
  int CheckedOf(std::initializer_list<int> radios) const;
  void CheckOf(std::initializer_list<int> radios, int checked);
  void ShowMode(int mode);
  void SetPageChoice(int choice);
  void OnChoosePages();
  void OnPrinterProperties();
  void OnCopiesSpin(bool up);
  // The code the dialog ended with before it showed; 0 when it did not.
  int EndedEarly() const { return endedEarly_; }
  bool OkAtOnce() const { return okAtOnce_; }
  // The field OK refused last, which was given the focus (null: none).
  wxWindow* RefusedField() const { return refused_; }
  void PressOk() { OnOK(); }
  // The request OK queued last (for tests; owned by the queue).
  PrintRequest* LastRequest() const { return lastRequest_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  bool printingHits() const { return hits_ != nullptr; }
  bool isPdf() const;
  bool docTypeAllowsPages() const;
  void applyPageRules();
  void fillPrinters();
  void fillServerPrinters();
  void showMargins();
  bool readCopiesAndMargins(double margins[4]);
  // Gives a refused field the focus and remembers it (the window manager may
  // hold the focus elsewhere when the dialog is not the active window).
  void focusOn(wxWindow* control);
  const GuiLocalPrinter* selectedPrinter(int* portIndex) const;
  std::vector<uint8_t>& cachedSettings(const std::string& printer);
  bool fileTargetNamed();
  PrintRequest* buildRequest(double margins[4]);
  bool queueHits(PrintRequest* request);
  bool printHitsOnServer(QvrServerPrinter* printer, const GuiServerPrintTexts& texts, QvrResult* result);
  bool queueOpenDocument(PrintRequest* request);
  void onMode(wxCommandEvent& event);
  void onPageChoice(wxCommandEvent& event);
  void onButton(wxCommandEvent& event);
  void onCopiesText(wxCommandEvent& event);
  void onSpinEvent(wxSpinEvent& event);
  void onCopiesLeft(wxFocusEvent& event);

  CQvrView* view_;
  GuiPrintHitSource* hits_;
  wxWindow* refused_ = nullptr;
  int mode_ = 0;
  int endedEarly_ = 0;
  bool okAtOnce_ = false;
  bool authority3_ = false;
  bool localDisabled_ = false;
  bool serverDisabled_ = false;
  std::vector<GuiLocalPrinter> printers_;
  std::vector<int> rowData_;  // printer index x 100 + port index, per row of 259
  std::vector<QvrServerPrinter*> serverPrinters_;
  int savedLocalRow_ = -1, savedServerRow_ = -1;
  PrintRequest* lastRequest_ = nullptr;
};

// Runs the print dialog. view: the document of the active view (null for
// hits); hits: the list whose selected hits print (null for the view); the
// dialog sits over the list's window, else over the main frame. preset: ranges to print without asking (copied; may be null);
// atOnce: unattended, with GuiPrintInput()'s printer. Answers kIdOk after
// printing or queuing, kIdCancel, or 3 when the dialog ended by itself.
int GuiRunPrintDialog(CQvrView* view, GuiPrintHitSource* hits, PrintPageRange* preset, bool atOnce);

// The page set-up command 57606.
void GuiPageSetupCommand();

// Fills the printer hooks that are unset from the print layer.
void GuiConnectPrintLayer();
// The printer's own settings dialog, as a printer's driver shows it (the
// Properties... button): paper, orientation, copies and, for the printer
// that prints to a file, the file. True on OK with the record changed and
// *copies set; a file that is not a whole path into an existing folder is
// refused with a message and the dialog stays.
bool GuiPrinterPropertiesDialog(wxWindow* parent, const std::string& printer, std::vector<uint8_t>& settings,
                                int* copies);
