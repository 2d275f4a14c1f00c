#include "tav/admin/print_sample.h"

#include <wx/utils.h>

#include <sstream>

#include "platform/ui/file_dialog.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_page.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

using namespace adm_print_sample;

CPrintSampleDlg::CPrintSampleDlg(wxWindow* owner, CSamplePageWnd* sample)
    : Dialog(kTemplate, owner), sample_(sample) {}

bool CPrintSampleDlg::OnInitDialog() {
  // The file printer is always listed, so there is always a printer to offer.
  printers_ = ostrell::print::listPrinters();
  if (printers_.empty()) {
    AdmShowError(kTextNoPrinter);
    return false;
  }
  const std::string separator = AdmLoadText(kTextPortSeparator);
  for (size_t p = 0; p < printers_.size(); ++p) {
    std::vector<std::string> ports;
    std::stringstream list(printers_[p].port);
    for (std::string port; std::getline(list, port, ',');)
      if (!port.empty()) ports.push_back(port);
    if (ports.empty()) ports.push_back(printers_[p].port);
    for (size_t i = 0; i < ports.size(); ++i) {
      addString(kPrinters, printers_[p].name + separator + ports[i]);
      data_.push_back(static_cast<int>(p * 100 + i));
    }
    ports_.push_back(std::move(ports));
  }
  setSelection(kPrinters, 0);
  setRadio(kAsPage, kLandscape, kAsPage);
  GuiPositionDialog(this);
  return true;
}

void CPrintSampleDlg::OnOK() {
  const int row = getSelection(kPrinters);
  if (row < 0 || static_cast<size_t>(row) >= data_.size() || sample_ == nullptr) {
    endDialog(ostrell::ui::kIdOk);
    return;
  }
  const bool allPages = getCheck(kAllPages);
  const int radio = getRadio(kAsPage, kLandscape);
  const int orientation = radio == kAsPage ? 2 : radio == kPortrait ? 0 : radio == kLandscape ? 1 : 3;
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
    if (!file) return;
    settings.outputFile = *file;
  }
  wxBusyCursor wait;
  if (!sample_->Print(1, "Document Name", allPages, orientation, port, printer.name, printer.driver, settings))
    GuiMessageBoxText("Print Doc failed.");
  endDialog(ostrell::ui::kIdOk);
}
