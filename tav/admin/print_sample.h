// The print-sample dialog: the printers with each of their ports, all pages
// or the current one, and the orientation; OK prints the page window of the
// dialog's owner: a line-data sample window, or the PDF indexer's page window.
#pragma once

#include <vector>

#include "platform/print/destinations.h"
#include "platform/ui/dialog.h"

class CPdfPageWnd;
class CSamplePageWnd;

namespace adm_print_sample {
inline constexpr int kTemplate = 1065;
inline constexpr int kAllPages = 1066;
inline constexpr int kPrinters = 1067;
inline constexpr int kAsPage = 1068;
inline constexpr int kPortrait = 1069;
inline constexpr int kLandscape = 1070;
inline constexpr int kTextPortSeparator = 64113;
inline constexpr int kTextNoPrinter = 62333;
}  // namespace adm_print_sample

class CPrintSampleDlg : public ostrell::ui::Dialog {
 public:
  CPrintSampleDlg(wxWindow* owner, CSamplePageWnd* sample);
  CPrintSampleDlg(wxWindow* owner, CPdfPageWnd* pdf);
  // The listed entries: printer index * 100 + port index, in list order.
  const std::vector<int>& EntryData() const { return data_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  CSamplePageWnd* sample_ = nullptr;
  CPdfPageWnd* pdf_ = nullptr;
  std::vector<ostrell::print::PrinterInfo> printers_;
  std::vector<std::vector<std::string>> ports_;
  std::vector<int> data_;
};
