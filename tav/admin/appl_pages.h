// The application sheet's pages on how the documents are read and shown
// (view information), how they are stored and how their index values are
// taken from the input (load information), and how they are printed (print
// options). Each page edits the sheet's shared state and writes what it
// changed into the option text or the load text when it is left.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/property_sheet.h"
#include "platform/ui/resource_ids.h"

class CApplSheet;
struct AdmApplGroupField;
struct AdmServerNode;

namespace adm_ids {
// ---- View information --------------------------------------------------------------------
inline constexpr ostrell::ui::DialogId kDialogApplViewInfo{1108};
inline constexpr ostrell::ui::ControlId kViewDataTypeLabel{1146};
inline constexpr ostrell::ui::ControlId kViewDataType{1248};
inline constexpr ostrell::ui::ControlId kViewPaperSizeLabel{1314};
inline constexpr ostrell::ui::ControlId kViewPaperSize{1261};
inline constexpr ostrell::ui::ControlId kViewOrientationLabel{1320};
inline constexpr ostrell::ui::ControlId kViewOrientation{1319};
inline constexpr ostrell::ui::ControlId kViewFormatLabel{1311};
inline constexpr ostrell::ui::ControlId kViewFixed{1385};
inline constexpr ostrell::ui::ControlId kViewVariable{1386};
inline constexpr ostrell::ui::ControlId kViewStream{1387};
inline constexpr ostrell::ui::ControlId kViewRecordLength{1321};
inline constexpr ostrell::ui::ControlId kViewRecordLengthLabel{1322};
inline constexpr ostrell::ui::ControlId kViewDelimiter{1391};
inline constexpr ostrell::ui::ControlId kViewDelimiterLabel{1390};
inline constexpr ostrell::ui::ControlId kViewCodePage{1312};
inline constexpr ostrell::ui::ControlId kViewCodePageLabel{1313};
inline constexpr ostrell::ui::ControlId kViewCcYes{1295};
inline constexpr ostrell::ui::ControlId kViewCcNo{1298};
inline constexpr ostrell::ui::ControlId kViewCcLabel{1299};
inline constexpr ostrell::ui::ControlId kViewCcNote{1300};
inline constexpr ostrell::ui::ControlId kViewCcKindLabel{1303};
inline constexpr ostrell::ui::ControlId kViewCcAnsi{1304};
inline constexpr ostrell::ui::ControlId kViewCcMachine{1305};
inline constexpr ostrell::ui::ControlId kViewTrcYes{1301};
inline constexpr ostrell::ui::ControlId kViewTrcNo{1302};
inline constexpr ostrell::ui::ControlId kViewTrcLabel{1306};
inline constexpr ostrell::ui::ControlId kViewSosi1{1307};
inline constexpr ostrell::ui::ControlId kViewSosi2{1308};
inline constexpr ostrell::ui::ControlId kViewSosi3{1309};
inline constexpr ostrell::ui::ControlId kViewNoShift{1310};
inline constexpr ostrell::ui::ControlId kViewLineCount{2123};
inline constexpr ostrell::ui::ControlId kViewLineCountLabel{2122};
inline constexpr ostrell::ui::ControlId kViewExtension{2053};
inline constexpr ostrell::ui::ControlId kViewExtensionLabel{2054};
inline constexpr ostrell::ui::ControlId kViewIndexerSynch{2074};
// ---- Load information ----------------------------------------------------------------------
inline constexpr ostrell::ui::DialogId kDialogApplLoadInfo{1110};
inline constexpr ostrell::ui::ControlId kLoadStorageLabel{1323};
inline constexpr ostrell::ui::ControlId kLoadFields{1480};
inline constexpr ostrell::ui::ControlId kLoadDocComp{1251};
inline constexpr ostrell::ui::ControlId kLoadDocCompLabel{1581};
inline constexpr ostrell::ui::ControlId kLoadResComp{1253};
inline constexpr ostrell::ui::ControlId kLoadResCompLabel{1582};
inline constexpr ostrell::ui::ControlId kLoadObjSize{1688};
inline constexpr ostrell::ui::ControlId kLoadObjSizeLabel{1687};
inline constexpr ostrell::ui::ControlId kLoadLargeObjects{1709};
inline constexpr ostrell::ui::ControlId kLoadPageId{1719};
inline constexpr ostrell::ui::ControlId kLoadFieldLabel{1478};
inline constexpr ostrell::ui::ControlId kLoadFieldName{1472};
inline constexpr ostrell::ui::ControlId kLoadFieldNameLabel{1468};
inline constexpr ostrell::ui::ControlId kLoadLeading{1473};
inline constexpr ostrell::ui::ControlId kLoadLeadingLabel{1469};
inline constexpr ostrell::ui::ControlId kLoadTrailing{1474};
inline constexpr ostrell::ui::ControlId kLoadTrailingLabel{1470};
inline constexpr ostrell::ui::ControlId kLoadStrip{1477};
inline constexpr ostrell::ui::ControlId kLoadStripLabel{1476};
inline constexpr ostrell::ui::ControlId kLoadDateFormat{1475};
inline constexpr ostrell::ui::ControlId kLoadDateFormatLabel{1471};
inline constexpr ostrell::ui::ControlId kLoadDivideBy{1914};
inline constexpr ostrell::ui::ControlId kLoadDivideByLabel{1913};
inline constexpr ostrell::ui::ControlId kLoadDefault{1679};
inline constexpr ostrell::ui::ControlId kLoadDefaultLabel{1680};
inline constexpr ostrell::ui::ControlId kLoadPostProcess{1464};
inline constexpr ostrell::ui::ControlId kLoadPostProcessLabel{1466};
// ---- Print options ---------------------------------------------------------------------------
inline constexpr ostrell::ui::DialogId kDialogApplPrint{1078};
inline constexpr ostrell::ui::ControlId kPrintPrinter{1626};
inline constexpr ostrell::ui::ControlId kPrintPrinterLabel{1625};
inline constexpr ostrell::ui::ControlId kPrintOptions{1442};
inline constexpr ostrell::ui::ControlId kPrintOptionsLabel{1441};
inline constexpr ostrell::ui::ControlId kPrintServerOptions{1591};
inline constexpr ostrell::ui::ControlId kPrintServerOptionsLabel{1590};
inline constexpr ostrell::ui::ControlId kPrintAfpToLine{1592};
inline constexpr ostrell::ui::ControlId kPrintAfpToLineLabel{1593};
inline constexpr ostrell::ui::ControlId kPrintPagesLabel{1531};
inline constexpr ostrell::ui::ControlId kPrintAllPages{1532};
inline constexpr ostrell::ui::ControlId kPrintCurrentPage{1533};
inline constexpr ostrell::ui::ControlId kPrintOverlaysLabel{1908};
inline constexpr ostrell::ui::ControlId kPrintOverlaysNote{2072};
inline constexpr ostrell::ui::ControlId kPrintOverlays{2148};
inline constexpr ostrell::ui::ControlId kPrintOverlayName{1140};
inline constexpr ostrell::ui::ControlId kPrintOverlayNameLabel{1139};
inline constexpr ostrell::ui::ControlId kPrintOverlayFile{1722};
inline constexpr ostrell::ui::ControlId kPrintOverlayFileLabel{2005};
inline constexpr ostrell::ui::ControlId kPrintAddOverlay{2150};
inline constexpr ostrell::ui::ControlId kPrintDeleteOverlay{2151};
}  // namespace adm_ids

// The data types the view information page offers: those of
// kAdmApplDataTypes whose text the language library has, in that order.
const std::vector<char>& AdmOfferedDataTypes();

// A paper size of the view information page's list: entry 0 is none.
struct AdmPaperSize {
  float width, length;
};
inline constexpr int kAdmPaperSizeCount = 32;
extern const AdmPaperSize kAdmPaperSizes[kAdmPaperSizeCount];
// The first entry whose width and length both equal the given ones, or -1.
int AdmPaperSizeEntry(float width, float length);

class CViewInfoPage : public ostrell::ui::PropertyPage {
 public:
  explicit CViewInfoPage(CApplSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // Checks the page's values and writes them into the option text; false
  // after the message of the first refused one.
  bool StoreViewInfo();
  // The letter of the data type the list shows, or 0 without a selection.
  char shownType() const;

  void OnDataTypeChange();
  void OnRecordFormat(int format);
  void OnCarriageControl(bool on);
  void OnTrc(bool on);

 private:
  void ApplyTypeRules(char type, bool defaults);
  void ShowFormat(int format);
  void ShowLineDataGroup(bool on);
  void ShowValues();
  bool FieldTouches(int column) const;

  CApplSheet* owner_;
  int shownEntry_ = -1;
  std::string extension_;
};

class CLoadInfoPage : public ostrell::ui::PropertyPage {
 public:
  explicit CLoadInfoPage(CApplSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // Stores the settings of the field shown, then shows the field selected
  // in the list; the selection goes back when the shown one was refused.
  void SelectField();
  // Checks the default value of the field as its kind asks and may replace
  // it (a string is padded, cut and cased); false after its message.
  bool CheckDefaultValue(std::string& value, const AdmApplGroupField& field, const std::string& format);
  bool valid() const { return valid_; }

 private:
  const std::vector<AdmApplGroupField>& fields() const;
  uint32_t objSizeLimit() const;
  void StoreField();
  void ShowField(int index);
  void FillFields();
  bool FieldsMatch() const;
  void OnLargeObjects();

  CApplSheet* owner_;
  int shown_ = -1;
  bool valid_ = true;
  int widest_ = 0;
};

class CPrtOptnsPage : public ostrell::ui::PropertyPage {
 public:
  explicit CPrtOptnsPage(CApplSheet* sheet);

  bool OnInitPage() override;
  bool OnSetActive() override;
  bool OnKillActive() override;

  // Appends the overlay of the name and file edits; false after its message.
  bool AddOverlay();
  void OnDeleteOverlay();
  // The overlays listed, name and file.
  std::vector<std::pair<std::string, std::string>> overlays() const;
  int pageChoice() const { return pages_; }

 private:
  void EnableControls();

  CApplSheet* owner_;
  AdmServerNode* node_ = nullptr;
  int pages_ = 0;
};
