// The PDF indexer's general parameters: the units of the parameter text, the
// page the indexer starts looking for indexes on, and the font library and
// work folder it runs with. The page stores into AdmPdfState() when it is
// left; OK makes the values the saved ones, Cancel puts the saved ones back.
#pragma once

#include <string>

#include "platform/ui/property_sheet.h"
#include "platform/ui/resource_ids.h"

class wxWindow;

namespace adm_pdf_sheet {
using ostrell::ui::ControlId;
using ostrell::ui::DialogId;
using ostrell::ui::TextId;
inline constexpr DialogId kOutputPageTemplate{193};
inline constexpr ControlId kCoordinates{2171};
inline constexpr ControlId kIndexStartBy{1851};
inline constexpr ControlId kFontLib{1801};
inline constexpr ControlId kTempDir{2172};
inline constexpr TextId kTextCaption{64027};
inline constexpr TextId kTextBadIndexStartBy{62237};
}  // namespace adm_pdf_sheet

class CPDFOutputPage : public ostrell::ui::PropertyPage {
 public:
  CPDFOutputPage();
  bool OnInitPage() override;
  bool OnApply() override;  // the sheet's OK
  void OnCancel() override;
  bool OnKillActive() override;
};

class CPDFIndxrPropSheet : public ostrell::ui::PropertySheet {
 public:
  CPDFIndxrPropSheet(const std::string& caption, wxWindow* indexer);
  CPDFOutputPage* outputPage() const { return output_; }
  // Builds the window and centres it on the indexer window.
  bool OnInitDialog();

 private:
  CPDFOutputPage* output_ = nullptr;
};
