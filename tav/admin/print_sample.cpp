/*
 * Lists the printers, one row for each port, and prints the caller's sample on the row chosen with
 * OK. OnInitDialog builds three tables that OnOK reads back: the printers, their ports, and data_,
 * which ties a list row to both. Each constructor sets one of the two page windows and leaves the
 * other null; OnOK prints the one that is set.
 */
#include "tav/admin/print_sample.h"

#include <wx/utils.h>

#include <sstream>

#include "platform/ui/file_dialog.h"
#include "tav/admin/pdf_page_wnd.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_page.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

CPrintSampleDlg::CPrintSampleDlg(wxWindow* owner, CSamplePageWnd* sample)
    : Dialog(adm_print_sample::kTemplate, owner), sample_(sample) {}

CPrintSampleDlg::CPrintSampleDlg(wxWindow* owner, CPdfPageWnd* pdf)
    : Dialog(adm_print_sample::kTemplate, owner), pdf_(pdf) {}

bool CPrintSampleDlg::OnInitDialog() {
  // The file printer is always listed, so there is always a printer to offer.
  printers_ = ostrell::print::listPrinters();
  if (printers_.empty()) {
    AdmShowError(adm_print_sample::kTextNoPrinter);
    return false;
  }
  const std::string separator = AdmLoadText(adm_print_sample::kTextPortSeparator);
  for (size_t p = 0; p < printers_.size(); ++p) {
    std::vector<std::string> ports;
    std::stringstream list(printers_[p].port);
    for (std::string port; std::getline(list, port, ',');)
      if (!port.empty()) ports.push_back(port);
    // A port text with nothing between its commas is kept whole as the only port, so each printer
    // gets at least one row.
    if (ports.empty()) ports.push_back(printers_[p].port);
    for (size_t i = 0; i < ports.size(); ++i) {
      addString(adm_print_sample::kPrinters, printers_[p].name + separator + ports[i]);
      // Rows and data_ grow together, so a row number indexes data_. Printer 2 with port 3 is
      // stored as 203, and OnOK gets them back as 203 / 100 and 203 % 100; this needs port indexes
      // below 100.
      data_.push_back(static_cast<int>(p * 100 + i));
    }
    ports_.push_back(std::move(ports));
  }
  setSelection(adm_print_sample::kPrinters, 0);
  setRadio(adm_print_sample::kAsPage, adm_print_sample::kLandscape, adm_print_sample::kAsPage);
  GuiPositionDialog(this);
  return true;
}

void CPrintSampleDlg::OnOK() {
  const int row = getSelection(adm_print_sample::kPrinters);
  if (row < 0 || static_cast<size_t>(row) >= data_.size() || (sample_ == nullptr && pdf_ == nullptr)) {
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  const bool allPages = getCheck(adm_print_sample::kAllPages);
  const int radio = getRadio(adm_print_sample::kAsPage, adm_print_sample::kLandscape);
  const int orientation = radio == adm_print_sample::kAsPage      ? 2
                          : radio == adm_print_sample::kPortrait  ? 0
                          : radio == adm_print_sample::kLandscape ? 1
                                                                  : 3;
  const ostrell::print::PrinterInfo& printer = printers_[static_cast<size_t>(data_[static_cast<size_t>(row)] / 100)];
  const std::string& port =
      ports_[static_cast<size_t>(data_[static_cast<size_t>(row)] / 100)][static_cast<size_t>(data_[static_cast<size_t>(row)] % 100)];
  ostrell::print::PrinterSettings settings;
  if (printer.toFile) {
    // The file printer asks where its pages go.
    ostrell::ui::FileDialogRequest ask;
    ask.kind = ostrell::ui::FileDialogKind::Save;
    ask.file = "sample.pdf";
    ask.filter = "PDF|*.pdf";
    ask.overwritePrompt = true;
    ask.owner = this;
    const std::optional<std::string> file = ostrell::ui::chooseFile(ask);
    // Cancelling the file choice prints nothing and leaves the dialog open, so another printer can
    // be picked.
    if (!file) return;
    settings.outputFile = *file;
  }
  // Set after the file choice, so the wait cursor covers only the printing.
  wxBusyCursor wait;
  const bool printed =
      sample_ != nullptr
          ? sample_->Print(1, "Document Name", allPages, orientation, port, printer.name, printer.driver, settings)
          : pdf_->Print(1, "Document Name", allPages, orientation, port, printer.name, printer.driver, &settings);
  if (!printed) GuiMessageBoxText("Print Doc failed.");
  endDialog(ostrell::ui::kIdOk);
}
