// The indexer parameter sheet and its four pages.
#include "tav/admin/indexer_prop_sheet.h"

#include <wx/button.h>

#include <array>
#include <cstring>
#include <string_view>

#include "platform/ui/dialog.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/field_helpers.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_window_link.h"
#include "tav/admin/parm_sync.h"
#include "tav/admin/routines.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"

using namespace adm_ids;

namespace {

// Moves indexer keywords between the process-wide AdmParms state and the controls of a four-page
// modal sheet. A page's OnInitPage fills its lists and edits from `values`; its OnKillActive
// checks what was typed and stores it through ip_store, returning false at the first refused
// entry. The format page also settles OK and Cancel for the other three, since `values` and
// `savedValues` are copied as whole arrays. A list stored by ip_storeChoice maps its row to a
// keyword word by position, so its fill() order and its word order must stay equal.
// AdmSetParmsFromViewInfo sets the format keywords without the sheet.
AdmIndexerParms& ip_state() { return AdmParms(); }
const std::string& ip_value(int keyword) { return ip_state().values[static_cast<size_t>(keyword)]; }
// Compares without regard to case, so "yes" in a text read from a document counts as YES. An unset
// keyword matches no word, which is how the pages fall into their default rows.
bool ip_is(int keyword, const char* word) { return QvrOs_StrICmp(ip_value(keyword).c_str(), word) == 0; }
// Passes null for an empty text, so emptying an edit and having no value at all reach
// AdmSetIndexerParm in the same way.
void ip_store(int keyword, const std::string& v) { AdmSetIndexerParm(v.empty() ? nullptr : v.c_str(), keyword); }

std::string ip_trimmed(const std::string& text) { return AdmStripChar(text, 3, ' '); }

// A drop list of two: the first entry's value or the second's.
void ip_storeChoice(AdmIndexerSheetPage* page, int id, int keyword, std::initializer_list<const char*> values) {
  // A list without a selection, or a row beyond the words given, stores the first word. The list
  // of words must therefore never be empty. For kFmtCcType with {"Z", "A", "M"}, row 1 stores "A".
  int row = page->selection(id);
  if (row < 0 || row >= static_cast<int>(values.size())) row = 0;
  ip_store(keyword, values.begin()[row]);
}

// The position in this array is the position of the name in the CHARS value, for showing as well
// as for storing.
constexpr std::array<int, 4> ip_kCharsEdits = {kFmtChars1, kFmtChars2, kFmtChars3, kFmtChars4};
// Symbol and mask edits are paired by index with each other and with `userMasks`: index 0 is
// USERMASK number 1. The arrays must keep the same length and order.
constexpr std::array<int, 4> ip_kSymbolEdits = {kOutSymbol1, kOutSymbol2, kOutSymbol3, kOutSymbol4};
constexpr std::array<int, 4> ip_kMaskEdits = {kOutMask1, kOutMask2, kOutMask3, kOutMask4};
constexpr int ip_kMaskLength = 25;

struct ip_ResType {
  int box;
  const char* name;
};
// The order here is the order in which the ticked names are joined into RESTYPE, whatever order
// the text had when it was read.
constexpr ip_ResType ip_kResTypes[] = {{kResFdef, "FDEF"},  {kResPseg, "PSEG"},   {kResOvly, "OVLY"}, {kResFont, "FONT"},
                                 {kResIoca, "IOCA"}, {kResBcoca, "BCOCA"}, {kResGoca, "GOCA"}};

struct ip_EditKeyword {
  int edit;
  int keyword;
};
// Both directions of the resources page run over this table, so a new edit needs only a row here
// to be shown and stored.
constexpr ip_EditKeyword ip_kResourceEdits[] = {{kResFormDef, kAdmKwFormDef}, {kResFDefLib, kAdmKwFDefLib},
                                          {kResPageDef, kAdmKwPageDef}, {kResPDefLib, kAdmKwPDefLib},
                                          {kResPSegLib, kAdmKwPSegLib}, {kResOvlyLib, kAdmKwOvlyLib},
                                          {kResFontLib, kAdmKwFontLib}, {kResUserLib, kAdmKwUserLib},
                                          {kResResLib, kAdmKwResLib}};
constexpr ip_EditKeyword ip_kExitEdits[] = {{kExitInp, kAdmKwInpExit},
                                      {kExitOut, kAdmKwOutExit},
                                      {kExitIndx, kAdmKwIndxExit},
                                      {kExitRes, kAdmKwResExit}};

}  // namespace

// Stores the text as typed, without trimming or checking; a caller that needs a check makes it
// before the call.
void AdmSetParmFromEdit(ostrell::ui::PropertyPage* page, int editId, int keyword) {
  ip_store(keyword, page->getText(editId));
}

// ---- The sheet ---------------------------------------------------------------------------

CIndxrPropSheet::CIndxrPropSheet(const std::string& caption, wxWindow* parent) : PropertySheet(caption, parent) {
  // Kept apart from the other pages because formatPage() hands it out.
  format_ = new CFormatPage();
  addPage(format_);
  addPage(new CResourcesPage());
  addPage(new COutputPage());
  addPage(new CExitsPage());
}

int AdmRunIndexerPropSheet(wxWindow* parent) {
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  // The open indexer window takes precedence over the caller's parent, so the sheet is modal to,
  // and centred on, the window whose parameters it edits.
  if (window != nullptr && window->Window() != nullptr) parent = window->Window();
  auto* sheet = new CIndxrPropSheet(GuiLoadTextString(kTextIndexerSheetCaption), parent);
  // Stays the result when create() fails, so a sheet that could not be shown looks to the caller
  // like a cancelled one.
  int result = ostrell::ui::kIdCancel;
  if (sheet->create()) {
    // OK makes the values the saved ones; Apply would do it with the sheet still open.
    if (wxWindow* apply = sheet->FindWindow(wxID_APPLY)) apply->Hide();
    // Lays the buttons out again after Apply was hidden, before the sheet is centred.
    sheet->Layout();
    if (parent != nullptr) sheet->CentreOnParent();
    result = sheet->doModal();
  }
  // Reached whether or not create() succeeded; the sheet is on the heap and must not be used after
  // this.
  sheet->Destroy();
  return result;
}

// ---- Format --------------------------------------------------------------------------------

CFormatPage::CFormatPage() : AdmIndexerSheetPage(kDialogFormatPage, "Format") {}

// Row 0 is RECORD and row 1 STREAM, as filled in OnInitPage. The label, the length limit and the
// format of the stored value all depend on this one test.
bool CFormatPage::recordKind() const { return selection(kFmtFileKind) == 0; }

// Shows the format keywords, with a default row where a keyword is unset. OnKillActive stores
// whatever row is selected, so leaving the page turns such a default into an explicit value.
bool CFormatPage::OnInitPage() {
  limit(kFmtLineCnt, 4);
  limit(kFmtNewPage, 2);
  limit(kFmtCpgid, 5);
  limit(kFmtPrMode, 8);
  limit(kFmtPageLimit, 5);
  for (int id : ip_kCharsEdits) limit(id, 4);
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  // Without an indexer window there is no earlier choice to show, and the whole sample is taken.
  const int previous = window != nullptr ? window->PreviousPageLimitChoice() : static_cast<int>(kFmtWholeSample);
  setRadio(previous == kFmtFirstPages ? kFmtFirstPages : kFmtWholeSample);
  enable(kFmtPageLimit, previous == kFmtFirstPages);
  if (previous == kFmtFirstPages && window != nullptr) setText(kFmtPageLimit, std::to_string(window->PageLimit()));
  fill(kFmtConvert, {kTextListYes, kTextListNo});
  fill(kFmtCc, {kTextListYes, kTextListNo});
  fill(kFmtCcType, {kTextCcTypeZ, kTextCcTypeA, kTextCcTypeM});
  fill(kFmtTrc, {kTextListYes, kTextListNo});
  fill(kFmtMcf2Ref, {kTextMcf2RefCpcs, kTextMcf2RefCf});
  fill(kFmtPrMode, {kTextSosi1, kTextSosi2, kTextSosi3});
  fill(kFmtFileKind, {kTextFileRecord, kTextFileStream});

  // Anything but YES, an unset keyword included, shows as NO. LINECNT can be entered only with NO,
  // the same rule that OnConvertChange applies later.
  const bool convert = ip_is(kAdmKwConvert, "YES");
  select(kFmtConvert, convert ? 0 : 1);
  enable(kFmtLineCntLabel, !convert);
  enable(kFmtLineCnt, !convert);
  const int applMode = AdmApplSheetMode();
  // CONVERT can be changed only while an application is being added. In the other modes the list
  // still shows the value, and OnKillActive stores it back from there.
  enable(kFmtConvert, applMode == kAdmSheetAdd || applMode == kAdmSheetAddFromSelected);

  if (!ip_value(kAdmKwLineCnt).empty()) setText(kFmtLineCnt, ip_value(kAdmKwLineCnt));
  if (!ip_value(kAdmKwNewPage).empty()) setText(kFmtNewPage, ip_value(kAdmKwNewPage));
  setText(kFmtCpgid, ip_value(kAdmKwCpgid));

  const std::string& format = ip_value(kAdmKwFileFormat);
  const size_t comma = format.find(',');
  // Without a comma the whole text is the kind, since substr with npos takes everything.
  const std::string kind = format.substr(0, comma);
  if (!format.empty() && QvrOs_StrICmp(kind.c_str(), "RECORD") == 0) {
    select(kFmtFileKind, 0);
    // Must run before the value is set: it empties the value edit and sets the label and length
    // limit for the kind just selected.
    OnFileKindChange();
    if (comma != std::string::npos) setText(kFmtFileValue, format.substr(comma + 1));
  } else {
    // An unset FILEFORMAT lands here too and shows as STREAM with no delimiter.
    select(kFmtFileKind, 1);
    OnFileKindChange();
    if (comma != std::string::npos) {
      // Takes the digits between the first pair of quotes after the comma. In
      // STREAM,(NEWLINE=X'0d0a') the quotes stand at 17 and 22, so four characters from 18 are
      // taken and shown as 0D0A. If either quote is absent, the edit stays empty.
      const size_t open = format.find('\'', comma);
      const size_t close = open == std::string::npos ? open : format.find('\'', open + 1);
      if (close != std::string::npos) {
        std::string digits = format.substr(open + 1, close - open - 1);
        QvrOs_StrUpper(digits.data());
        setText(kFmtFileValue, digits);
      }
    }
  }

  // Unset keywords show here as CC YES, CCTYPE M, TRC NO and MCF2REF CPCS.
  select(kFmtCc, ip_is(kAdmKwCc, "NO") ? 1 : 0);
  select(kFmtCcType, ip_is(kAdmKwCcType, "Z") ? 0 : ip_is(kAdmKwCcType, "A") ? 1 : 2);
  select(kFmtTrc, ip_is(kAdmKwTrc, "YES") ? 0 : 1);
  select(kFmtMcf2Ref, ip_is(kAdmKwMcf2Ref, "CF") ? 1 : 0);

  // The three known modes are selected by row because the list shows loaded texts rather than the
  // keyword words. Any other mode is put into the field as it is, and storePrMode accepts it again
  // as typed text.
  if (ip_is(kAdmKwPrMode, "SOSI1")) {
    select(kFmtPrMode, 0);
  } else if (ip_is(kAdmKwPrMode, "SOSI2")) {
    select(kFmtPrMode, 1);
  } else if (ip_is(kAdmKwPrMode, "SOSI3")) {
    select(kFmtPrMode, 2);
  } else {
    setText(kFmtPrMode, ip_value(kAdmKwPrMode));
  }

  if (!ip_value(kAdmKwChars).empty()) {
    std::string_view rest = ip_value(kAdmKwChars);
    // Hands one name to each edit from the left and stops when the value is used up. GT10,GT12
    // fills the first two edits and leaves the others untouched.
    for (int id : ip_kCharsEdits) {
      if (rest.empty()) break;
      const size_t at = rest.find(',');
      setText(id, rest.substr(0, at));
      rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
    }
  }

  // Bound after all controls are filled, so these handlers answer the user's changes and not the
  // filling above.
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnFileKindChange(); }, kFmtFileKind);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnConvertChange(); }, kFmtConvert);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnPageLimitRadio(kFmtWholeSample); }, kFmtWholeSample);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnPageLimitRadio(kFmtFirstPages); }, kFmtFirstPages);
  return true;
}

// The old value is dropped because a record length and a delimiter are not interchangeable.
// OnInitPage calls this directly as well, to set the label and limit for the kind it read.
void CFormatPage::OnFileKindChange() {
  const bool record = recordKind();
  setText(kFmtFileValue, "");
  setText(kFmtFileValueLabel, GuiLoadTextString(record ? kTextRecordLengthLabel : kTextDelimiterLabel));
  limit(kFmtFileValue, record ? 5 : 4);
}

void CFormatPage::OnConvertChange() {
  const bool no = selection(kFmtConvert) == 1;
  enable(kFmtLineCntLabel, no);
  enable(kFmtLineCnt, no);
  // Emptied as well as disabled, since OnKillActive stores the edit's text even when the edit is
  // disabled; a leftover count would otherwise go out with CONVERT YES.
  if (!no) setText(kFmtLineCnt, "");
}

void CFormatPage::OnPageLimitRadio(int id) {
  if (id == kFmtWholeSample) {
    enable(kFmtPageLimit, false);
    setText(kFmtPageLimit, "");
  } else {
    enable(kFmtPageLimit, true);
    // 100 is only a starting proposal. It replaces whatever the edit held, and storePageLimit
    // accepts any number from 1.
    setText(kFmtPageLimit, "100");
  }
}

// Stores PRMODE from a field that holds either a list entry or free text. Returns false, after
// showing the error, when the text is neither a list entry nor a short name.
bool CFormatPage::storePrMode() {
  const std::string text = getText(kFmtPrMode);
  if (text.empty()) {
    ip_store(kAdmKwPrMode, "");
    return true;
  }
  static constexpr std::pair<int, const char*> kModes[] = {{kTextSosi1, "SOSI1"}, {kTextSosi2, "SOSI2"}, {kTextSosi3, "SOSI3"}};
  for (const auto& [textId, mode] : kModes) {
    // Compares with the loaded text of the list entry but stores the fixed word, so the value does
    // not depend on the wording shown.
    if (text == GuiLoadTextString(textId)) {
      ip_store(kAdmKwPrMode, mode);
      return true;
    }
  }
  if (!AdmIsShortName(text.c_str())) {
    AdmShowFieldError(this, kTextBadPrMode, GuiArgText(""), kFmtPrMode);
    return false;
  }
  ip_store(kAdmKwPrMode, text);
  return true;
}

// Builds the forms that OnInitPage takes apart: 0d0a under STREAM becomes
// STREAM,(NEWLINE=X'0D0A'), and 133 under RECORD becomes RECORD,133. With an empty edit only the
// kind is stored. A refused value leaves FILEFORMAT as it was.
bool CFormatPage::storeFileFormat() {
  std::string digits = getText(kFmtFileValue);
  if (!recordKind()) {
    if (digits.empty()) {
      ip_store(kAdmKwFileFormat, "STREAM");
      return true;
    }
    if (!AdmCheckFileFormatValue(digits.c_str(), "STREAM")) {
      AdmShowFieldError(this, kTextBadDelimiter, GuiArgText(""), kFmtFileValue);
      return false;
    }
    QvrOs_StrUpper(digits.data());
    ip_store(kAdmKwFileFormat, "STREAM,(NEWLINE=X'" + digits + "')");
    return true;
  }
  if (digits.empty()) {
    ip_store(kAdmKwFileFormat, "RECORD");
    return true;
  }
  if (!AdmCheckFileFormatValue(digits.c_str(), "RECORD")) {
    AdmShowFieldError(this, kTextBadRecordLength, GuiArgText(""), kFmtFileValue);
    return false;
  }
  ip_store(kAdmKwFileFormat, "RECORD," + digits);
  return true;
}

// Joins the names with commas and refuses a name that follows an empty edit, because the value has
// no way to keep a position free. CHARS is stored only after all four edits have passed.
bool CFormatPage::storeChars() {
  std::string names;
  bool gap = false;
  for (size_t i = 0; i < ip_kCharsEdits.size(); ++i) {
    const std::string name = ip_trimmed(getText(ip_kCharsEdits[i]));
    if (name.empty()) {
      gap = true;
      continue;
    }
    if (gap) {
      // The zero-based index of the filled edit equals the one-based number of the empty edit just
      // before it. With edits 1 and 3 filled, i is 2 and the message names 2, while the error is
      // shown at edit 3.
      const int position = static_cast<int>(i);
      AdmShowFieldError(this, kTextCharsGap, GuiArgValue(position), ip_kCharsEdits[i]);
      return false;
    }
    if (!names.empty()) names += ",";
    names += name;
  }
  ip_store(kAdmKwChars, names);
  return true;
}

// The page limit is no keyword: it goes to the indexer window, not into the state. The number is
// checked even when no window is open, but is then kept nowhere.
bool CFormatPage::storePageLimit() {
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  int choice = kFmtWholeSample;
  // Stays 0 for the whole sample, and that is the limit handed to the window in that case.
  int32_t pages = 0;
  bool changed = false;
  if (radio(kFmtFirstPages)) {
    if (AdmParseLong(getText(kFmtPageLimit).c_str(), &pages, 0) != 0 || pages < 1) {
      AdmShowError(kTextBadPageLimit);
      focus(kFmtPageLimit);
      return false;
    }
    choice = kFmtFirstPages;
  }
  if (window == nullptr) return true;
  // Compared before SetPageLimit overwrites the old number. In the same way SetReopenNeeded must
  // come before SetPreviousPageLimitChoice, or the choice would be compared with itself.
  changed = window->PageLimit() != pages;
  window->SetPageLimitChoice(choice);
  window->SetPageLimit(pages);
  window->SetReopenNeeded(choice != window->PreviousPageLimitChoice() || changed);
  window->SetPreviousPageLimitChoice(choice);
  return true;
}

// Stores field by field and stops at the first refused one. Keywords stored before that point stay
// changed in `values`; it is OnCancel that takes them back from `savedValues`.
bool CFormatPage::OnKillActive() {
  ip_storeChoice(this, kFmtConvert, kAdmKwConvert, {"YES", "NO"});
  ip_storeChoice(this, kFmtCc, kAdmKwCc, {"YES", "NO"});
  ip_storeChoice(this, kFmtCcType, kAdmKwCcType, {"Z", "A", "M"});
  ip_storeChoice(this, kFmtTrc, kAdmKwTrc, {"YES", "NO"});
  ip_storeChoice(this, kFmtMcf2Ref, kAdmKwMcf2Ref, {"CPCS", "CF"});
  if (!storePrMode()) return false;
  const std::string lines = getText(kFmtLineCnt);
  // An empty line count is accepted and empties the keyword; the new page and code page edits
  // below follow the same rule.
  if (!lines.empty() && !AdmCheckLineCount(lines.c_str())) {
    AdmShowFieldError(this, kTextBadLineCount, GuiArgText(""), kFmtLineCnt);
    return false;
  }
  ip_store(kAdmKwLineCnt, lines);
  if (!storeFileFormat()) return false;
  const std::string newPage = getText(kFmtNewPage);
  if (!newPage.empty() && !AdmCheckNewPage(newPage.c_str())) {
    AdmShowFieldError(this, kTextBadNewPage, GuiArgText(""), kFmtNewPage);
    return false;
  }
  ip_store(kAdmKwNewPage, newPage);
  const std::string codePage = getText(kFmtCpgid);
  if (!codePage.empty() && !AdmCheckCodePage(codePage.c_str())) {
    AdmShowFieldError(this, kTextBadCodePage, GuiArgText(""), kFmtCpgid);
    return false;
  }
  ip_store(kAdmKwCpgid, codePage);
  if (!storeChars()) return false;
  // Comes last, so the window learns of a new page limit only when all keywords of the page were
  // accepted.
  return storePageLimit();
}

// Handles OK for the whole sheet. A window that is past its initial setup gets ApplyParameters and
// nothing more is done here; during initial setup the window is brought up to date step by step;
// without a window only the saved values change.
bool CFormatPage::OnApply() {
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  AdmIndexerParms& p = ip_state();
  if (window != nullptr && !window->InitialSetup()) {
    window->ApplyParameters();
    return true;
  }
  if (window != nullptr) {
    window->ReadSampleParms();
    int32_t codePage = 0;
    AdmParseLong(ip_value(kAdmKwCpgid).c_str(), &codePage, 0);
    // The window takes the code page as a number, while the state keeps it as text.
    window->SetDataCodePage(codePage);
    window->RefreshTexts();
  }
  // Done after the window calls, so the saved values are those standing once the window has worked
  // with them.
  p.savedValues = p.values;
  return true;
}

// One copy covers the keywords of all four pages, including those stored while switching between
// pages, so the other pages need no OnCancel.
void CFormatPage::OnCancel() {
  AdmIndexerParms& p = ip_state();
  p.values = p.savedValues;
}

// ---- Resources -----------------------------------------------------------------------------

CResourcesPage::CResourcesPage() : AdmIndexerSheetPage(kDialogResourcesPage, "Resources") {}

bool CResourcesPage::OnInitPage() {
  limit(kResFormDef, 8);
  limit(kResPageDef, 8);
  // Splits RESTYPE at its commas and ticks a box for each known name. Unlike ip_is, this
  // comparison respects case. NONE and unknown words tick nothing.
  std::string_view rest = ip_value(kAdmKwResType);
  while (!rest.empty()) {
    const size_t at = rest.find(',');
    const std::string_view word = rest.substr(0, at);
    // No break after a match, because ALL has to tick every box in the table.
    for (const ip_ResType& r : ip_kResTypes)
      if (word == r.name || word == "ALL") setCheck(r.box, true);
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  }
  for (const ip_EditKeyword& e : ip_kResourceEdits)
    if (!ip_value(e.keyword).empty()) setText(e.edit, ip_value(e.keyword));
  return true;
}

bool CResourcesPage::OnKillActive() {
  std::string types;
  for (const ip_ResType& r : ip_kResTypes) {
    if (!getCheck(r.box)) continue;
    if (!types.empty()) types += ",";
    types += r.name;
  }
  // NONE is written out when no box is ticked, so leaving this page never leaves RESTYPE unset.
  // With all boxes ticked the seven names are listed; ALL is not written.
  ip_store(kAdmKwResType, types.empty() ? "NONE" : types);
  for (const ip_EditKeyword& e : ip_kResourceEdits) AdmSetParmFromEdit(this, e.edit, e.keyword);
  return true;
}

// ---- Output ----------------------------------------------------------------------------------

COutputPage::COutputPage() : AdmIndexerSheetPage(kDialogOutputPage, "Output") {}

bool COutputPage::OnInitPage() {
  limit(kOutGroupMaxPages, 4);
  limit(kOutIndexStartBy, 4);
  fill(kOutImageOut, {kTextImageIoca, kTextImageAsis});
  // The lists do not share one order: page names and INSERTIMM begin with NO, unique group names
  // with YES. Both the selection below and the words in OnKillActive rely on these orders.
  fill(kOutKvfPageNames, {kTextListNo, kTextListYes});
  fill(kOutUniqueBngs, {kTextListYes, kTextListNo});
  fill(kOutInsertImm, {kTextListNo, kTextListYes});
  fill(kOutIndexObj, {kTextIndexObjGroup, kTextIndexObjAll});
  // Unset keywords show as ASIS, page names YES, unique group names NO, INSERTIMM YES and index
  // object GROUP, and become explicit when the page is left.
  select(kOutImageOut, ip_is(kAdmKwImageOut, "IOCA") ? 0 : 1);
  select(kOutKvfPageNames, ip_is(kAdmKwKvfPageNames, "NO") ? 0 : 1);
  select(kOutUniqueBngs, ip_is(kAdmKwUniqueBngs, "YES") ? 0 : 1);
  select(kOutInsertImm, ip_is(kAdmKwInsertImm, "NO") ? 0 : 1);
  select(kOutIndexObj, ip_is(kAdmKwIndexObj, "ALL") ? 1 : 0);
  if (!ip_value(kAdmKwGroupMaxPages).empty()) setText(kOutGroupMaxPages, ip_value(kAdmKwGroupMaxPages));
  setText(kOutIndexStartBy, ip_value(kAdmKwIndexStartBy));
  const wxFont* fixed = AdmApp().parameterFont.get();
  for (size_t i = 0; i < ip_kSymbolEdits.size(); ++i) {
    // Treats the two edits of a pair alike, except for their length: one character for the symbol,
    // ip_kMaskLength for the mask.
    for (const auto& [id, n] : {std::pair{ip_kSymbolEdits[i], 1}, std::pair{ip_kMaskEdits[i], ip_kMaskLength}}) {
      limit(id, n);
      if (auto* e = dynamic_cast<wxTextCtrl*>(item(id))) {
        if (fixed != nullptr) e->SetFont(*fixed);
        // The id and length are copied into the handler, which outlives this loop. They are named
        // again as init-captures because a structured binding cannot be captured directly before
        // C++20.
        e->Bind(wxEVT_TEXT, [this, id = id, n = n](wxCommandEvent&) { AdmEditShowBlanks(this, id, n); });
      }
    }
  }
  if (!ip_value(kAdmKwUserMask).empty()) {
    for (size_t i = 0; i < ip_kSymbolEdits.size(); ++i) {
      const AdmIndexerUserMask& u = ip_state().userMasks[i];
      if (!u.inUse()) continue;
      // Works on copies, so the character exchange for display does not reach the entries in the
      // state. storeUserMasks reverses it with AdmDelToBlank.
      std::string symbol(1, u.symbol);
      std::string mask = u.mask;
      AdmBlankToDel(symbol.data());
      AdmBlankToDel(mask.data());
      setText(ip_kSymbolEdits[i], symbol);
      setText(ip_kMaskEdits[i], mask);
    }
  }
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnKvfPageNamesChange(); }, kOutKvfPageNames);
  return true;
}

// Runs only on a change of the page names list. As the two lists have opposite orders, equal rows
// mean opposite answers: page names YES (row 1) selects unique NO (row 1), and going back to NO
// selects YES.
void COutputPage::OnKvfPageNamesChange() {
  // Page names and unique group names exclude each other.
  select(kOutUniqueBngs, selection(kOutKvfPageNames) == 1 ? 1 : 0);
}

// Checks all four pairs first and changes the entries only afterwards, so a refused pair leaves
// every entry as it was. Only the entries are set here; AdmWriteUserMaskParms builds the USERMASK
// value from them.
bool COutputPage::storeUserMasks() {
  std::array<std::string, 4> symbols, masks;
  for (size_t i = 0; i < 4; ++i) {
    symbols[i] = getText(ip_kSymbolEdits[i]);
    masks[i] = getText(ip_kMaskEdits[i]);
  }
  for (size_t i = 0; i < 4; ++i) {
    int number = static_cast<int>(i) + 1;
    const std::string& s = symbols[i];
    auto fail = [&](int n, int control) {
      AdmShowFieldError(this, kTextBadUserMask, GuiArgValue(n), control);
      return false;
    };
    // The test for an empty symbol is needed: strchr also finds the terminating null, so an empty
    // edit would count as a forbidden symbol.
    if (!s.empty() && std::strchr("#@=^%", s[0]) != nullptr) return fail(number, ip_kSymbolEdits[i]);
    // Of two equal symbols the later one is reported. With A, B, A in the first three edits, i is
    // 0 and j is 2, and the message names number 3. Empty symbols may repeat.
    for (size_t j = i + 1; j < 4 && !s.empty(); ++j)
      if (symbols[j] == s) return fail(static_cast<int>(j) + 1, ip_kSymbolEdits[j]);
    // A symbol and its mask must be given together; the error is shown at whichever of the two is
    // empty.
    if (!s.empty() && masks[i].empty()) return fail(number, ip_kMaskEdits[i]);
    if (s.empty() && !masks[i].empty()) return fail(number, ip_kSymbolEdits[i]);
  }
  for (size_t i = 0; i < 4; ++i) {
    const int entry = static_cast<int>(i);
    // A filled pair replaces its entry completely. An empty pair clears an entry that was in use,
    // which is how the user removes a mask.
    if (!symbols[i].empty()) {
      AdmDelToBlank(symbols[i].data());
      AdmDelToBlank(masks[i].data());
      AdmClearIndexerUserMask(entry);
      ip_state().userMasks[i].symbol = symbols[i][0];
      ip_state().userMasks[i].mask = masks[i];
    } else if (ip_state().userMasks[i].inUse()) {
      AdmClearIndexerUserMask(entry);
    }
  }
  return true;
}

bool COutputPage::OnKillActive() {
  ip_storeChoice(this, kOutImageOut, kAdmKwImageOut, {"IOCA", "ASIS"});
  ip_storeChoice(this, kOutKvfPageNames, kAdmKwKvfPageNames, {"NO", "YES"});
  ip_storeChoice(this, kOutUniqueBngs, kAdmKwUniqueBngs, {"YES", "NO"});
  ip_storeChoice(this, kOutInsertImm, kAdmKwInsertImm, {"NO", "YES"});
  ip_storeChoice(this, kOutIndexObj, kAdmKwIndexObj, {"GROUP", "ALL"});
  int32_t n = 0;
  const std::string maxPages = getText(kOutGroupMaxPages);
  // May be left empty, which empties the keyword; otherwise it must be a number of at least 1. The
  // text is stored as typed, not rebuilt from the number.
  if (!maxPages.empty() && (AdmParseLong(maxPages.c_str(), &n, 0) != 0 || n < 1)) {
    AdmShowFieldError(this, kTextBadGroupMaxPages, GuiArgText(""), kOutGroupMaxPages);
    return false;
  }
  ip_store(kAdmKwGroupMaxPages, maxPages);
  const std::string startBy = getText(kOutIndexStartBy);
  // Unlike the page maximum above, this one is required: an empty edit is refused and the page
  // cannot be left normally.
  if (startBy.empty() || AdmParseLong(startBy.c_str(), &n, 0) != 0 || n < 1) {
    AdmShowFieldError(this, kTextBadIndexStartBy, GuiArgText(""), kOutIndexStartBy);
    return false;
  }
  ip_store(kAdmKwIndexStartBy, startBy);
  return storeUserMasks();
}

// ---- Exits -------------------------------------------------------------------------------------

CExitsPage::CExitsPage() : AdmIndexerSheetPage(kDialogExitsPage, "User Exits") {}

bool CExitsPage::OnInitPage() {
  for (const ip_EditKeyword& e : ip_kExitEdits) setText(e.edit, ip_value(e.keyword));
  return true;
}

bool CExitsPage::OnKillActive() {
  // Stored without any check, so this page never refuses to be left.
  for (const ip_EditKeyword& e : ip_kExitEdits) AdmSetParmFromEdit(this, e.edit, e.keyword);
  return true;
}

// ---- From the view information ------------------------------------------------------------

void AdmSetParmsFromViewInfo(AdmSyncViewInfo& view, char dataType) {
  const std::string codePage = std::to_string(view.codePage);
  ip_store(kAdmKwCpgid, codePage);
  ip_store(kAdmKwCc, view.ccCode != 0 ? "YES" : "NO");
  // Stored even when CC is NO. Code 2 gives M whatever the code page is; otherwise an ASCII code
  // page gives Z and any other gives A.
  ip_store(kAdmKwCcType, view.ccCode == 2 ? "M" : Uconv_IsAsciiCcsid(view.codePage) != 0 ? "Z" : "A");
  ip_store(kAdmKwConvert, dataType == 'L' ? "NO" : "YES");
  ip_store(kAdmKwTrc, view.trc ? "YES" : "NO");
  // A shift mode outside 1 to 3 leaves PRMODE as it stood instead of emptying it. Mode 2 gives
  // SOSI2.
  if (view.shiftMode >= 1 && view.shiftMode <= 3) ip_store(kAdmKwPrMode, "SOSI" + std::to_string(view.shiftMode));
  switch (view.recordFormat) {
    case 0:
      // Also changes the caller's view: the length is read again from the option text and kept
      // there. A length of 133 gives RECORD,133.
      view.recordLength = QvrOpt_GetRecordLength(view.optionText.c_str());
      ip_store(kAdmKwFileFormat, "RECORD," + std::to_string(view.recordLength));
      break;
    case 2:
      // The same form that storeFileFormat writes, so the format page can find the digits between
      // the quotes.
      ip_store(kAdmKwFileFormat, "STREAM,(NEWLINE=X'" + QvrOpt_GetRecordDelimiter(view.optionText.c_str()) + "')");
      break;
    default:
      // Formats other than 0 and 2 get the kind alone, without a length.
      ip_store(kAdmKwFileFormat, "RECORD");
      break;
  }
}
