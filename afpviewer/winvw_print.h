// Printing the open document: the print request the print dialog fills and
// the next run starts from, the printer set-up, the print job over the
// platform's printers, the print command with its output of AFP data to a
// port, and the extraction of pages into a file.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class wxWindow;
class wxListBox;
struct KvxExtFile;

namespace ostrell::gdi {
class DeviceContext;
}

enum WinvwPrintArea { kPrintAreaNone = 0, kPrintAreaWhole = 5264, kPrintAreaAsShown = 5265, kPrintAreaSavedView = 5266,
                      kPrintAreaSelected = 5267 };

struct WinvwPrintRequest {
  int scope = 3;  // 1 all pages, 2 the page-range list, 3 the current page
  int copies = 1;
  bool printNotes = false;
  bool shrinkToFit = true;
  bool rotateToFit = true;
  int printArea = kPrintAreaNone;
  int destination = 0;  // 0 the printer, 1..3 the ports
  // The chosen entry: printer name, separator, port; empty until chosen.
  std::string printerName;
  // The chosen printer's device settings (a platform settings record).
  std::optional<std::vector<uint8_t>> deviceSettings;
  std::string settingsDevice;  // the device they belong to
};
WinvwPrintRequest& WinvwPrintReq();

// Viewer state of a print job.
struct WinvwPrintState {
  // A file that receives the job's output instead of the printer; the
  // viewer itself never sets one.
  std::string printToFile;
  ostrell::gdi::DeviceContext* printerDC = nullptr;  // non-null while a job runs
  bool abort = false;
  wxWindow* abortDialog = nullptr;
  // Told of each sheet begun, with its first page (the tests watch and
  // press Cancel there).
  std::function<void(int page)> onSheet;
};
WinvwPrintState& WinvwPrinting();

// Back to the start-up values (fitting from the settings, no printer).
void WinvwResetPrintRequest();
// Whether the open document can be sent to a port as AFP data.
bool WinvwAfpPrintAllowed();
// A printer's own settings as its driver keeps them, as a settings record.
std::vector<uint8_t> WinvwPrinterDefaults(const std::string& device);

// The separator between a printer's name and its port in an entry.
std::string WinvwPrinterSeparator();

// The print dialog (PRTPAGES) over `owner`: 1 (OK) with the request filled, or 0.
int WinvwPrintDialog(wxWindow* owner);
// The printer set-up dialog (PrtSet): 1 with the printer name set, or 0.
int WinvwPrinterSetupDialog(wxWindow* owner);

// Fills the list (when given) with one entry per printer, settles the
// default printer when none is chosen, and gives the chosen printer's device
// name and port. The widest entry's width in pixels (0 without a list).
int WinvwListPrinters(wxListBox* list, std::string* device, std::string* port);
// Runs the print job of the request on the chosen printer, into `output`
// when one is given: 1 when the job ran (finished or aborted), 0 when it
// could not start.
int WinvwPrintPages(wxWindow* owner, const char* output);
// Prints `count` pages from `first` inside a job.
void WinvwPrintPageRun(int first, int count);

// PRTPAGE (507): the print dialog, then the printer or the port.
void WinvwPrintCommand();
// The path standing for a port (LPT1..LPT3): Ports/<name> of the settings,
// by default the parallel printer device of that number when it exists;
// empty when there is none.
std::string WinvwPortPath(int destination);

// EXTRACT (506).
void WinvwExtractCommand();
// Writes the pages of the scope into the file: 1, or 0 on a failure or
// without a file.
int WinvwExtractPages(KvxExtFile* file, int scope);
// Writes the positioned page's text into the file.
void WinvwWritePageText(KvxExtFile* file);
