// The view information page of the application sheet: the data type, the
// paper size and orientation, and how the records of a line-data document
// are read (record format, code page, carriage control, table reference
// characters, double-byte shift, lines per page). The values belong to the
// sheet; the page writes them into the "@_FIXED_@" section of the option
// text when it is left and, while the indexer synchronisation is on, keeps
// the line-data indexer's parameters in step with them.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cctype>
#include <cstring>

#include "tav/admin/appl_pages.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/parm_sync.h"
#include "tav/admin/routines.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace applviewinfo {

using ostrell::ui::TextId;

// The texts of the data types, in the order of kAdmApplDataTypes.
constexpr TextId kAviTypeTexts[] = {{63330}, {63331}, {63332}, {63333}, {63334}, {63335},
                                 {63336}, {63919}, {64066}, {64241}, {64244}, {63337}};
// Entry i of this table is the text of letter i in kAdmApplDataTypes. A new data type needs an
// entry in both, at the same place.
static_assert(std::size(kAviTypeTexts) == 12);
// The range holds 32 ids, one for each entry of kAdmPaperSizes and in the same order, as the
// position in the paper list is used as an index into that table.
constexpr ostrell::ui::TextRange kAviPaperTexts{63286, 63317};
// The options store the position and not the angle: 90 is kept as 1, 270 as 3.
constexpr const char* kAviOrientations[] = {"0", "90", "180", "270"};

constexpr TextId kAviLengthMissing{54908}, kAviLengthBad{54905}, kAviCodePageMissing{54907}, kAviCodePageBad{54906};
constexpr TextId kAviLineCountBad{62232}, kAviDelimiterMissing{54909}, kAviDelimiterBad{54910}, kAviExtensionMissing{62309};

// Shown for line data only, as one group.
constexpr int kAviLineDataGroup[] = {1299, 1295, 1298, 1300, 1301, 1302, 1306, 1307,
                                  1308, 1309, 1310, 1303, 1304, 1305, 2122, 2123};
// Enabled for line data only; which of the fixed and stream controls among the format controls are
// visible depends on the record format.
constexpr int kAviFormatGroup[] = {1311, 1387, 1385, 1386, 1313, 1312, 1390, 1391, 1322, 1321, 2074};
constexpr int kAviCcKindControls[] = {1303, 1304, 1305};
constexpr int kAviPaperControls[] = {1314, 1261};
constexpr int kAviOrientationControls[] = {1319, 1320};
constexpr int kAviFixedControls[] = {1322, 1321};
constexpr int kAviStreamControls[] = {1390, 1391};
constexpr int kAviExtensionControls[] = {2053, 2054};

// Upper bounds that StoreViewInfo accepts; the lower bound is 1 for both.
constexpr int32_t kAviMaxRecordLength = 32767, kAviMaxLineCount = 9999;
constexpr size_t kAviLengthChars = 5, kAviCodePageChars = 5, kAviLineCountChars = 5, kAviDelimiterChars = 16, kAviExtensionChars = 20;
// Delimiters are written as hexadecimal digits, two for each byte; this one is a single line feed.
constexpr const char* kAviDefaultDelimiter = "0A";
constexpr const char* kAviDefaultRecordLength = "133";

// strchr also finds the terminator of a string, so without the first test '\0', meaning no type,
// would be in every set.
bool aviTypeIn(char type, const char* letters) { return type != '\0' && std::strchr(letters, type) != nullptr; }

// Removes blanks at both ends, but no tabs or other white space. "  133 " gives "133": the first
// other character is at 2, the last at 4, so three are kept. A text of blanks gives an empty one.
std::string aviTrimmed(const std::string& text) {
  const size_t from = text.find_first_not_of(' ');
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

// An empty text passes, so the caller has to refuse it separately. The cast matters because
// isxdigit is undefined for negative values, which a plain char can have.
bool aviAllHex(const std::string& text) {
  for (char c : text)
    if (std::isxdigit(static_cast<unsigned char>(c)) == 0) return false;
  return true;
}

}  // namespace applviewinfo

using namespace applviewinfo;

const AdmPaperSize kAdmPaperSizes[kAdmPaperSizeCount] = {
    {0.00f, 0.00f},   {8.50f, 11.00f},  {11.00f, 8.50f},  {8.50f, 14.00f}, {14.00f, 8.50f},  {11.58f, 16.38f},
    {8.19f, 11.58f},  {11.58f, 8.19f},  {5.77f, 8.19f},   {10.02f, 14.20f}, {14.20f, 10.02f}, {7.10f, 10.02f},
    {9.75f, 13.26f},  {7.00f, 10.50f},  {7.25f, 10.50f},  {7.50f, 10.50f},  {8.50f, 13.00f},  {17.00f, 11.00f},
    {11.00f, 17.00f}, {8.39f, 10.73f},  {8.50f, 10.50f},  {5.50f, 8.50f},   {8.00f, 10.00f},  {10.00f, 14.00f},
    {14.00f, 11.00f}, {13.50f, 11.00f}, {13.50f, 8.50f},  {8.50f, 10.00f},  {11.00f, 7.50f},  {13.50f, 10.00f},
    {13.50f, 7.50f},  {17.00f, 22.00f}};

// The comparison is exact, without a tolerance: 8.5 by 11 gives 1, and a size not in the table
// gives -1. As a list selection -1 means none, and StoreViewInfo then leaves the stored size
// alone.
int AdmPaperSizeEntry(float width, float length) {
  for (int i = 0; i < kAdmPaperSizeCount; ++i)
    if (kAdmPaperSizes[i].width == width && kAdmPaperSizes[i].length == length) return i;
  return -1;
}

// A data type is offered only if its text can be loaded and is not empty. The result is built on
// the first call and kept. Since types may be left out, a position here is not a position in
// kAdmApplDataTypes, and code must translate between them by letter.
const std::vector<char>& AdmOfferedDataTypes() {
  static const std::vector<char> offered = [] {
    std::vector<char> out;
    for (size_t i = 0; i < std::size(kAviTypeTexts); ++i)
      if (!GuiLoadTextString(kAviTypeTexts[i]).empty()) out.push_back(kAdmApplDataTypes[i]);
    return out;
  }();
  return offered;
}

CViewInfoPage::CViewInfoPage(CApplSheet* sheet) : PropertyPage(kDialogApplViewInfo, "View Information"), owner_(sheet) {}

// The letter of the selected data type, or '\0' if none is selected. It can differ from
// app.docType, which takes over the new type only when the page is stored.
char CViewInfoPage::shownType() const {
  const std::vector<char>& types = AdmOfferedDataTypes();
  return shownEntry_ >= 0 && static_cast<size_t>(shownEntry_) < types.size() ? types[static_cast<size_t>(shownEntry_)]
                                                                             : '\0';
}

void CViewInfoPage::ShowLineDataGroup(bool on) {
  for (int id : kAviLineDataGroup)
    if (wxWindow* w = item(id)) w->Show(on);
}

// Format 0 is fixed, 1 variable and 2 stream. Fixed and stream each show their own controls,
// variable neither. Setting a radio button from code raises no event, so OnRecordFormat is not
// entered again from here.
void CViewInfoPage::ShowFormat(int format) {
  for (int id : kAviFixedControls)
    if (wxWindow* w = item(id)) w->Show(format == 0);
  for (int id : kAviStreamControls)
    if (wxWindow* w = item(id)) w->Show(format == 2);
  const int radio = format == 0 ? kViewFixed : format == 1 ? kViewVariable : kViewStream;
  if (auto* r = dynamic_cast<wxRadioButton*>(item(radio))) r->SetValue(true);
  Layout();
}

// Fills the lists, connects the controls, and then shows either the defaults of a new application
// or the stored values. Without the three lists the page cannot work, and it returns false.
bool CViewInfoPage::OnInitPage() {
  auto* types = dynamic_cast<wxChoice*>(item(kViewDataType));
  auto* papers = dynamic_cast<wxChoice*>(item(kViewPaperSize));
  auto* orientations = dynamic_cast<wxChoice*>(item(kViewOrientation));
  if (types == nullptr || papers == nullptr || orientations == nullptr) return false;
  // The text is looked up by letter, because the offered list may be shorter than the full one.
  for (char type : AdmOfferedDataTypes())
    types->Append(wxString::FromUTF8(GuiLoadTextString(kAviTypeTexts[std::strchr(kAdmApplDataTypes, type) - kAdmApplDataTypes])));
  for (int id = kAviPaperTexts.first; id <= kAviPaperTexts.last; ++id) papers->Append(wxString::FromUTF8(GuiLoadTextString(id)));
  for (const char* o : kAviOrientations) orientations->Append(o);
  const struct {
    int id;
    size_t limit;
  } limits[] = {{kViewRecordLength, kAviLengthChars}, {kViewDelimiter, kAviDelimiterChars}, {kViewCodePage, kAviCodePageChars},
                {kViewLineCount, 4}, {kViewExtension, kAviExtensionChars}};
  for (const auto& l : limits)
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(l.id))) edit->SetMaxLength(static_cast<unsigned long>(l.limit));
  enable(kViewCodePage, false);

  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnDataTypeChange(); }, kViewDataType);
  // The radio handlers change viewInfo at once, whereas the typed values reach it only through
  // StoreViewInfo.
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRecordFormat(0); }, kViewFixed);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRecordFormat(1); }, kViewVariable);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRecordFormat(2); }, kViewStream);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnCarriageControl(true); }, kViewCcYes);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnCarriageControl(false); }, kViewCcNo);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnTrc(true); }, kViewTrcYes);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnTrc(false); }, kViewTrcNo);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { owner_->viewInfo.ccCode = 1; }, kViewCcAnsi);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { owner_->viewInfo.ccCode = 2; }, kViewCcMachine);
  // The position in this array is the shift mode, from 0 for no shift to 3.
  const int shifts[] = {kViewNoShift, kViewSosi1, kViewSosi2, kViewSosi3};
  for (int mode = 0; mode < 4; ++mode)
    Bind(wxEVT_RADIOBUTTON, [this, mode](wxCommandEvent&) { owner_->viewInfo.shiftMode = mode; }, shifts[mode]);

  const int mode = owner_->mode();
  if (mode == kAdmSheetAdd) {
    setText(kViewCodePage, "850");
    setText(kViewRecordLength, kAviDefaultRecordLength);
    setText(kViewDelimiter, kAviDefaultDelimiter);
    papers->SetSelection(0);
    orientations->SetSelection(0);
    types->SetSelection(0);
    // OnDataTypeChange ignores a selection equal to shownEntry_. With -1 the first entry counts as
    // a change, so the rules and defaults of its type are applied.
    shownEntry_ = -1;
    OnDataTypeChange();
    for (int id : {int(kViewStream), int(kViewTrcNo), int(kViewNoShift), int(kViewCcAnsi), int(kViewCcYes)})
      if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(true);
    setCheck(kViewIndexerSynch, true);
    return true;
  }

  const char type = owner_->app.docType;
  const std::vector<char>& offered = AdmOfferedDataTypes();
  // If the stored type is not among those offered, no entry matches and shownEntry_ stays as it
  // was.
  for (size_t i = 0; i < offered.size(); ++i)
    if (offered[i] == type) shownEntry_ = static_cast<int>(i);
  types->SetSelection(shownEntry_);
  // Only the enabling is done, without the defaults, which would replace stored values.
  ApplyTypeRules(type, false);
  ShowLineDataGroup(type == 'L');
  setCheck(kViewIndexerSynch, owner_->indexerSynch);
  const char* committed = owner_->options.c_str();
  setText(kViewCodePage, std::to_string(QvrOpt_GetCodePage(committed)));
  // Zero lines means that no count is set and is shown as a blank.
  const int32_t lines = QvrOpt_GetLineCount(committed);
  setText(kViewLineCount, lines == 0 ? std::string() : std::to_string(lines));
  setText(kViewRecordLength, std::to_string(QvrOpt_GetRecordLength(committed)));
  if (type == 'U') setText(kViewExtension, QvrOpt_GetFileExtension(committed));
  // The data type of an existing application cannot be changed here.
  if (mode == kAdmSheetUpdate)
    for (int id : {int(kViewDataTypeLabel), int(kViewDataType)}) enable(id, false);
  ShowValues();
  papers->SetSelection(AdmPaperSizeEntry(QvrOpt_GetPageWidth(committed), QvrOpt_GetPageLength(committed)));
  orientations->SetSelection(static_cast<int>(QvrOpt_GetOrientation(committed)));
  for (int id : kAviExtensionControls)
    if (wxWindow* w = item(id)) w->Show(type == 'U');
  // This has to come after ApplyTypeRules, which enables controls by type alone and would undo the
  // disabling.
  if (mode == kAdmSheetView) {
    for (int id : {int(kViewDataTypeLabel), int(kViewDataType), int(kViewPaperSizeLabel), int(kViewPaperSize),
                   int(kViewOrientation), int(kViewOrientationLabel)})
      enable(id, false);
    for (int id : kAviFormatGroup) enable(id, false);
    if (type == 'L')
      for (int id : kAviLineDataGroup) enable(id, false);
    if (type == 'U')
      for (int id : kAviExtensionControls) enable(id, false);
  }
  Layout();
  return true;
}

// The radios of carriage control, TRC and shift mode as the values say.
void CViewInfoPage::ShowValues() {
  // Only the buttons that should be on are set; the others in each group go off by themselves.
  // Without carriage control the stored code is 0, and the ANSI button is then the one marked.
  const AdmSyncViewInfo& v = owner_->viewInfo;
  const int radios[] = {v.carriageControl ? int(kViewCcYes) : int(kViewCcNo), v.trc ? int(kViewTrcYes) : int(kViewTrcNo),
                        v.ccCode == 2 ? int(kViewCcMachine) : int(kViewCcAnsi),
                        v.shiftMode == 1   ? int(kViewSosi1)
                        : v.shiftMode == 2 ? int(kViewSosi2)
                        : v.shiftMode == 3 ? int(kViewSosi3)
                                           : int(kViewNoShift)};
  for (int id : radios)
    if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(true);
}

// Brings the page in line with the sheet each time it is shown, since other pages can change the
// same values. The texts are taken from viewInfo and not from the option text.
bool CViewInfoPage::OnSetActive() {
  auto* types = dynamic_cast<wxChoice*>(item(kViewDataType));
  const std::vector<char>& offered = AdmOfferedDataTypes();
  auto entryOf = [&](char letter) {
    for (size_t i = 0; i < offered.size(); ++i)
      if (offered[i] == letter) return static_cast<int>(i);
    return -1;
  };
  // The indexer page may have made a line-data application AFP or the other way round.
  const char type = owner_->app.docType;
  const char shown = shownType();
  // The enabling and the line-data group are redone only for a switch between 'A' and 'L'. For any
  // other type the page keeps what was set up before.
  if ((type == 'A' && shown == 'L') || (type == 'L' && shown == 'A')) {
    shownEntry_ = entryOf(type);
    if (types != nullptr) types->SetSelection(shownEntry_);
    for (int id : {int(kViewPaperSizeLabel), int(kViewPaperSize), int(kViewOrientation), int(kViewOrientationLabel)})
      enable(id, type == 'A');
    for (int id : kAviFormatGroup) enable(id, type == 'L');
    ShowLineDataGroup(type == 'L');
  }
  const AdmSyncViewInfo& v = owner_->viewInfo;
  // The kind of carriage control can be chosen only while carriage control is on. In view mode
  // these controls stay as OnInitPage disabled them.
  if (owner_->mode() != kAdmSheetView)
    for (int id : kAviCcKindControls) enable(id, v.carriageControl);
  ShowFormat(v.recordFormat);
  setText(kViewRecordLength, std::to_string(v.recordLength));
  setText(kViewCodePage, std::to_string(v.codePage));
  setText(kViewLineCount, v.lineCount == 0 ? std::string() : std::to_string(v.lineCount));
  setText(kViewDelimiter, owner_->recordDelimiter);
  ShowValues();
  // Synchronisation applies to line data with indexer type 'A'; for other combinations the box is
  // hidden.
  if (wxWindow* w = item(kViewIndexerSynch)) w->Show(shownType() == 'L' && owner_->app.idxType == 'A');
  Layout();
  return true;
}

// Enables the controls that fit a data type: paper size for 'A' only, the record format controls
// for 'L' only, and orientation for types other than E, L, N, O and U. With defaults set it also
// replaces format and code page, so it is set only when the user picks another type.
void CViewInfoPage::ApplyTypeRules(char type, bool defaults) {
  for (int id : kAviPaperControls) enable(id, type == 'A');
  for (int id : kAviOrientationControls) enable(id, !aviTypeIn(type, "ELNOU"));
  for (int id : kAviFormatGroup) enable(id, type == 'L');
  if (!defaults) return;
  auto check = [this](int id) {
    if (auto* r = dynamic_cast<wxRadioButton*>(item(id))) r->SetValue(true);
  };
  if (type == 'A' || type == 'E' || type == 'O' || type == 'L') {
    check(kViewStream);
    // Called directly, because setting the radio button raises no event and viewInfo would keep
    // the old format.
    OnRecordFormat(2);
    // OnRecordFormat resets the delimiter only when the format changes; here it is reset even if
    // the format was stream already.
    setText(kViewDelimiter, kAviDefaultDelimiter);
    // 'O' gets 1208 and 'L' gets 500; 'A' and 'E' get 850, like the types in the other branch.
    setText(kViewCodePage, type == 'O' ? "1208" : type == 'L' ? "500" : "850");
    if (type == 'A') setText(kViewLineCount, "");
    if (type == 'L') {
      check(kViewNoShift);
      owner_->viewInfo.shiftMode = 0;
    }
  } else {
    check(kViewVariable);
    OnRecordFormat(1);
    setText(kViewCodePage, "850");
  }
}

void CViewInfoPage::OnDataTypeChange() {
  auto* types = dynamic_cast<wxChoice*>(item(kViewDataType));
  // Picking the same entry again does nothing, so values already typed are not replaced by
  // defaults.
  if (types == nullptr || types->GetSelection() == shownEntry_) return;
  // Must be set before shownType is called, which works from it.
  shownEntry_ = types->GetSelection();
  const char type = shownType();
  ApplyTypeRules(type, true);
  for (int id : kAviExtensionControls)
    if (wxWindow* w = item(id)) w->Show(type == 'U');
  ShowLineDataGroup(type == 'L');
  if (wxWindow* w = item(kViewIndexerSynch)) w->Show(type == 'L' && owner_->app.idxType == 'A');
  Layout();
}

void CViewInfoPage::OnRecordFormat(int format) {
  // A reference into viewInfo: the old format has to be compared before the new one is assigned.
  // The defaults are filled in only on a real change, so clicking the active format keeps what was
  // typed.
  int& now = owner_->viewInfo.recordFormat;
  if (format == 0 && now != 0) setText(kViewRecordLength, kAviDefaultRecordLength);
  if (format == 2 && now != 2) setText(kViewDelimiter, kAviDefaultDelimiter);
  now = format;
  ShowFormat(format);
}

// Column 1 of the raw record holds the carriage control or the TRC while
// either is on, column 2 the TRC while both are: no view field may use them.
bool CViewInfoPage::FieldTouches(int column) const {
  // Looking at the two ends is enough for column 1, as a field covering it starts there. Column 2
  // is only asked about together with column 1, and a field that covers 2 starts at 1 or 2.
  for (const AdmViewFieldEntry& f : owner_->viewFields)
    if (f.startColumn == column || f.endColumn == column) return true;
  return false;
}

// Switching on is refused if a field uses a column that would become reserved; the button then
// goes back to No and viewInfo stays. With TRC on, the table reference moves to column 2, so a
// field starting there is in the way too. Switching off is not refused.
void CViewInfoPage::OnCarriageControl(bool on) {
  AdmSyncViewInfo& v = owner_->viewInfo;
  if (on == v.carriageControl) return;
  if (on && (FieldTouches(1) || (v.trc && FieldTouches(2)))) {
    if (auto* r = dynamic_cast<wxRadioButton*>(item(kViewCcNo))) r->SetValue(true);
    return;
  }
  for (int id : kAviCcKindControls) enable(id, on);
  v.carriageControl = on;
}

void CViewInfoPage::OnTrc(bool on) {
  AdmSyncViewInfo& v = owner_->viewInfo;
  // Without carriage control TRC takes column 1, with it column 2. Fields are checked only on the
  // change from off to on.
  if (on && !v.trc && (FieldTouches(1) || (v.carriageControl && FieldTouches(2)))) {
    if (auto* r = dynamic_cast<wxRadioButton*>(item(kViewTrcNo))) r->SetValue(true);
    return;
  }
  v.trc = on;
}

// Stores the page and then updates the indexer parameters. The order matters: StoreViewInfo sets
// the document type, the options and viewInfo, and the code below reads them all. A refusal
// returns false and leaves the indexer text untouched.
bool CViewInfoPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  if (!StoreViewInfo()) return false;
  // Line data, or a new AFP application: its indexer parameters follow.
  const char type = owner_->app.docType;
  if (owner_->app.idxType == 'A' && (type == 'L' || (type == 'A' && owner_->addMode()))) {
    // Parameters not set yet start as an empty text. They count as set afterwards even if
    // synchronisation is off.
    std::string text = owner_->indexer.value_or("");
    if (owner_->indexerSynch) {
      owner_->viewInfo.optionText = owner_->options;
      AdmSyncIndexerParms(type == 'L', owner_->viewInfo, text);
    }
    owner_->indexer = text;
  }
  return true;
}

// Reads the controls, checks them, and then writes the values to the sheet and the option text.
// The checks come before the changes to viewInfo, and owner_->options is replaced only at the end,
// so a refused input does not reach the committed options.
bool CViewInfoPage::StoreViewInfo() {
  AdmSyncViewInfo& v = owner_->viewInfo;
  const std::string length = aviTrimmed(AdmCutText(getText(kViewRecordLength), kAviLengthChars));
  const std::string codePage = aviTrimmed(AdmCutText(getText(kViewCodePage), kAviCodePageChars));
  const std::string lines = aviTrimmed(AdmCutText(getText(kViewLineCount), kAviLineCountChars));
  const std::string delimiter = aviTrimmed(AdmCutText(getText(kViewDelimiter), kAviDelimiterChars));
  const char type = shownType();
  if (type == 'U') extension_ = AdmCutText(getText(kViewExtension), kAviExtensionChars);
  std::string& text = owner_->workingOptions();
  QvrOpt_SetRecordFormat(text, v.recordFormat);
  auto refuse = [this](int message, int control) {
    AdmShowFieldError(this, message, GuiArgText(""), control);
    return false;
  };
  int32_t recordLength = 0, cp = 0, lineCount = 0;
  // The length is checked only for fixed records. For the other formats viewInfo keeps its former
  // length, which is the one written below.
  if (v.recordFormat == 0) {
    if (length.empty()) return refuse(kAviLengthMissing, kViewRecordLength);
    if (AdmParseLong(length.c_str(), &recordLength, 0) != 0 || recordLength < 1 || recordLength > kAviMaxRecordLength)
      return refuse(kAviLengthBad, kViewRecordLength);
  }
  if (codePage.empty()) return refuse(kAviCodePageMissing, kViewCodePage);
  if (AdmParseLong(codePage.c_str(), &cp, 0) != 0 || cp < 1) return refuse(kAviCodePageBad, kViewCodePage);
  // The line count is optional. Blank is the way to say none and is stored as 0; a typed "0" is
  // refused, as the range is 1 to 9999.
  if (!lines.empty() &&
      (AdmParseLong(lines.c_str(), &lineCount, 0) != 0 || lineCount < 1 || lineCount > kAviMaxLineCount))
    return refuse(kAviLineCountBad, kViewLineCount);
  if (v.recordFormat == 2) {
    if (delimiter.empty()) return refuse(kAviDelimiterMissing, kViewDelimiter);
    // Two digits make one byte, so the count must be even: "0D0A" is accepted, "0DA" is not.
    if (!aviAllHex(delimiter) || delimiter.size() % 2 != 0) return refuse(kAviDelimiterBad, kViewDelimiter);
  }
  if (type == 'U' && aviTrimmed(extension_).empty()) return refuse(kAviExtensionMissing, kViewExtension);

  v.lineCount = lines.empty() ? 0 : lineCount;
  v.lineCountText = v.lineCount == 0 ? std::string() : std::to_string(v.lineCount);
  v.codePage = cp;
  if (v.recordFormat == 0) v.recordLength = recordLength;
  if (v.recordFormat == 2) owner_->recordDelimiter = delimiter;
  // The guard is needed because strchr would find the terminator for '\0' and give an index past
  // the last type. The index counts in kAdmApplDataTypes, not in the list of offered types.
  const char* found = type != '\0' ? std::strchr(kAdmApplDataTypes, type) : nullptr;
  if (found != nullptr) owner_->dataTypeIndex = static_cast<int>(found - kAdmApplDataTypes);
  auto* papers = dynamic_cast<wxChoice*>(item(kViewPaperSize));
  auto* orientations = dynamic_cast<wxChoice*>(item(kViewOrientation));
  const int paper = papers != nullptr ? papers->GetSelection() : wxNOT_FOUND;
  const int orientation = orientations != nullptr && orientations->GetSelection() >= 0 ? orientations->GetSelection() : 0;
  // The code combines both choices: 0 for no carriage control, 1 for ANSI, 2 for machine.
  // SetCarriageControl below stores this code and not just on or off.
  v.ccCode = v.carriageControl ? (getCheck(kViewCcAnsi) ? 1 : 2) : 0;
  owner_->indexerSynch = getCheck(kViewIndexerSynch);

  QvrOpt_SetIndexerSynch(text, owner_->indexerSynch ? 1 : 0);
  QvrOpt_SetCodePage(text, v.codePage);
  QvrOpt_SetLineCount(text, v.lineCount);
  // A stored size that no entry matches stays as it is until one is chosen.
  if (paper >= 0 && paper < kAdmPaperSizeCount) {
    QvrOpt_SetPageWidth(text, kAdmPaperSizes[paper].width);
    QvrOpt_SetPageLength(text, kAdmPaperSizes[paper].length);
  }
  QvrOpt_SetOrientation(text, orientation);
  if (type == 'U') QvrOpt_SetFileExtension(text, extension_);
  QvrOpt_SetCarriageControl(text, v.ccCode);
  QvrOpt_SetTrc(text, v.trc ? 1 : 0);
  QvrOpt_SetShiftMode(text, v.shiftMode);
  QvrOpt_SetRecordFormat(text, v.recordFormat);
  QvrOpt_SetRecordLength(text, v.recordLength);
  // Only the stream format writes its delimiter to the options; the sheet's recordDelimiter keeps
  // its value for a return to that format.
  QvrOpt_SetRecordDelimiter(text, v.recordFormat == 2 ? owner_->recordDelimiter : std::string());
  // Here the type chosen on the page becomes the application's, and the other pages go by it from
  // now on. With no type selected the old one stays.
  if (type != '\0') owner_->app.docType = type;
  owner_->options = text;
  // The copy in viewInfo has to match the committed options, because the indexer synchronisation
  // is handed viewInfo.
  v.optionText = owner_->options;
  return true;
}
