// The field sheet, the field definitions it shares with the transaction
// field sheet, and the extension pages' common lists.
#include "tav/admin/field_sheet.h"

#include <wx/button.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/ui/dialog.h"
#include "tav/admin/busy_scope.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_window_link.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"

using namespace adm_ids;

namespace {

// Indexed by the type index that AdmFieldDefinition stores, so the order is part of the stored
// data: a new type in the middle would shift the types of existing definitions and the 5 to 8 date
// range tested in applyDateRules.
constexpr int fs_kTypeTexts[kAdmFieldTypeCount] = {63348, 63349, 64225, 63350, 63351, 63352, 63353, 63354, 63355};
constexpr int fs_kBigIntegerType = 2;
constexpr int fs_kBigIntegerAuthority = 9;
// Shown only while the chosen type is the string type.
constexpr int fs_kStringControls[] = {kExtStringLabel1, kExtStringType, kExtStringLabel2, kExtCase,
                                   kExtStringLabel3, kExtStringLabel4, kExtStringLength};
// Everything that places a field on the page. These controls are switched as one group, because a
// field is either placed or constant, not both.
constexpr int fs_kPlacement[] = {kFldRecordLabel, kFldRecord,          kFldColumnLabel,    kFldColumn,
                              kFldLengthLabel, kFldLength,          kFldPlacementLabel, kFldPlacementNote1,
                              kFldPlacementNote2, kFldBaseLabel,    kFldTrigger,        kFldTriggerLabel,
                              kFldBase,        kFldDirectionLabel,  kFldTriggerBelow,   kFldTriggerAbove,
                              kFldDefaultLabel, kFldDefault,        kFldSelectedLabel,  kFldSelected};

AdmIndexerParms& fs_state() { return AdmParms(); }

// A text selection or a marked area: what the sheets work from.
bool fs_usable(const SampleSelection& s) { return s.kind == 'B' || s.fill != 0; }

// The typed text as the written form of a hexadecimal string: its bytes in
// the document code page (CPGID), so that a later change of code page shows
// the same text again. Empty when it cannot be converted.
std::string fs_documentHex(const std::string& text) {
  // A code page that does not parse, or is zero or negative, gives the empty result, which
  // fs_setTyped takes as "keep the typed text".
  int32_t codePage = 0;
  if (AdmParseLong(AdmParms().values[kAdmKwCpgid].c_str(), &codePage, 0) != 0 || codePage <= 0) return {};
  UconvServices* services = QvrCs_GetCodePageServices();
  UconvConverter* converter = nullptr;
  if (services == nullptr || Uconv_Open(services, QvrOs_GetAnsiCcsid(), codePage, &converter) != 0 || converter == nullptr)
    return {};
  void* out = nullptr;
  uint32_t size = 0;
  const UconvRc rc = Uconv_ConvertAlloc(converter, text.data(), static_cast<uint32_t>(text.size()), &out, &size);
  // The converter is closed before the result is looked at, and the buffer is freed whatever the
  // return code, so neither leaks on a failed conversion; free accepts a null pointer.
  Uconv_Close(converter);
  std::string hex;
  if (rc == 0 && out != nullptr && size > 0) hex = AdmBytesToHex(std::string_view(static_cast<const char*>(out), size));
  std::free(out);
  return hex;
}

// A typed constant or default: shown as typed, written as hexadecimal.
void fs_setTyped(std::string& shown, std::string& written, bool& isHex, const std::string& text) {
  // The sheet reloads its edits from the shown form, while the written form is hexadecimal or,
  // when conversion gave nothing, the same typed text. isHex records which of the two it is.
  shown = text;
  written = fs_documentHex(text);
  isHex = !written.empty();
  if (!isHex) written = text;
}

}  // namespace

// ---- What both field sheets share --------------------------------------------------------

bool AdmFieldWholeNumber(const std::string& text, int32_t low, int32_t high, int32_t* out) {
  // On failure out keeps its old value. The limits are inclusive: for 1 to 250, "250" passes,
  // while "0", "251" and an empty text fail.
  int32_t n = 0;
  if (text.empty() || AdmParseLong(text.c_str(), &n, 0) != 0 || n < low || n > high) return false;
  if (out != nullptr) *out = n;
  return true;
}

std::string AdmFieldNumberedText(int textId, int number) { return GuiLoadTextString(textId) + " " + std::to_string(number); }

int AdmServerTextLength(AdmServerNode* node, const std::string& text) {
  // The byte count is the fallback; it is replaced only when the server request returns 0, so a
  // failed request still yields a usable length.
  int32_t length = static_cast<int32_t>(text.size());
  if (node != nullptr && node->session != nullptr) {
    int32_t measured = 0;
    if (QvrReq_GetServerTextLength(node->session, text.c_str(), &measured) == 0) length = measured;
  }
  return length;
}

std::string AdmFieldPageTitle(int mode) {
  const int kind = mode == kAdmIndexerDelete ? kTextTitleDelete : mode == kAdmIndexerModify ? kTextTitleModify : kTextTitleAdd;
  const std::string what = GuiLoadTextString(kind);
  return AdmFormatMessage(kTextFieldPageTitle, {GuiArgText(what.c_str())});
}

wxWindow* AdmFieldSheetParent() {
  AdmIndexerWindowLink* w = AdmIndexerWindow();
  return w != nullptr ? w->Window() : nullptr;
}

int AdmFieldExtPageField(int mode, int field) {
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  // Order matters: deletion and windows without database fields get no second page at all, whereas
  // the -1 at the end still creates the page, which then stays idle.
  if (window == nullptr || !window->DefinesDatabaseFields() || mode == kAdmIndexerDelete) return kAdmNoExtPage;
  // The definition edited is that of the number first offered.
  if (mode != kAdmIndexerAdd) return field;
  // Takes the lowest free entry. AdmFillFieldNumbers lists free entries in the same order and the
  // field page selects its first row, so both pages begin on the same number.
  for (int i = 0; i < kAdmFieldCount; ++i)
    if (!fs_state().fields[static_cast<size_t>(i)].inUse()) return i;
  return -1;
}

int AdmRunIndexerFieldSheet(ostrell::ui::PropertySheet* sheet) {
  // A sheet that cannot be created counts as cancelled. The sheet is destroyed on either path, so
  // callers pass one made with new and must not touch it afterwards.
  int result = ostrell::ui::kIdCancel;
  if (sheet->create()) {
    // OK alone stores the field: Apply would store it twice.
    if (wxWindow* apply = sheet->FindWindow(wxID_APPLY)) apply->Hide();
    sheet->Layout();
    if (sheet->GetParent() != nullptr) sheet->CentreOnParent();
    result = sheet->doModal();
  }
  sheet->Destroy();
  return result;
}

void AdmFillFieldNumbers(AdmIndexerSheetPage& page, std::vector<int>& numbers, const AdmIndexerField* entry, int field) {
  // An existing entry keeps its number, so its single row is selected and disabled. It still goes
  // into numbers, which lets AdmChosenNumber work alike in all modes.
  if (entry != nullptr) {
    page.enable(kFldNumberLabel, false);
    page.enable(kFldNumber, false);
    numbers.push_back(field);
    page.append(kFldNumber, AdmFieldNumberedText(kTextFieldLine, field + 1));
    page.select(kFldNumber, 0);
    return;
  }
  // numbers runs parallel to the rows. With entries 0 and 2 in use the list starts with the texts
  // for 2 and 4, and numbers starts with 1 and 3. Appending to one without the other would make
  // the rows point at wrong entries.
  for (int i = 0; i < kAdmFieldCount; ++i) {
    if (fs_state().fields[static_cast<size_t>(i)].inUse()) continue;
    numbers.push_back(i);
    page.append(kFldNumber, AdmFieldNumberedText(kTextFieldLine, i + 1));
  }
}

int AdmChosenNumber(const AdmIndexerSheetPage& page, int listId, const std::vector<int>& numbers) {
  const int row = page.selection(listId);
  // Covers both an empty list and a list without a selected row; callers test for a negative
  // result before using it as an index.
  return row >= 0 && row < static_cast<int>(numbers.size()) ? numbers[static_cast<size_t>(row)] : -1;
}

bool AdmFieldExtPageReady(ostrell::ui::PropertySheet& sheet, bool accepted, bool hasExtPage) {
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  // Only a window that defines database fields asks for the second page. Page 1 is that page, as
  // the sheet's constructor adds it after the field page.
  if (window == nullptr || !window->DefinesDatabaseFields() || accepted) return true;
  AdmShowError(kTextDefineDbField);
  if (hasExtPage) sheet.setActivePage(1);
  return false;
}

// ---- Field definitions -----------------------------------------------------------------

std::array<AdmFieldDefinition, 32>& AdmFieldDefinitions() {
  // One table for the whole program, indexed like the fields of the indexer state. It outlives the
  // sheets, so a definition stays until it is reset or overwritten.
  static std::array<AdmFieldDefinition, 32> definitions;
  return definitions;
}

void AdmResetFieldDefinition(int field) {
  // Out-of-range numbers are ignored, so the -1 of an empty number list may be passed straight in.
  if (field >= 0 && field < kAdmFieldCount) AdmFieldDefinitions()[static_cast<size_t>(field)] = AdmFieldDefinition{};
}

bool& AdmExpiresByDateField() {
  static bool byField = false;
  return byField;
}

std::string AdmFieldListText(int field) { return AdmFieldNumberedText(kTextFieldLine, field + 1); }

bool AdmIndexNamesField(const AdmIndexerIndex& index, int field) {
  // Whole items are compared, not prefixes. For field 0 and the list "FIELD12, field1", the first
  // item differs from FIELD1 and the second matches, since case is ignored.
  const std::string name = "FIELD" + std::to_string(field + 1);
  std::string_view rest = index.fields;
  while (!rest.empty()) {
    const size_t at = rest.find(',');
    const std::string item(AdmStripChar(rest.substr(0, at), 3, ' '));
    if (QvrOs_StrICmp(item.c_str(), name.c_str()) == 0) return true;
    // After the last item no comma is found; the rest becomes empty and ends the loop.
    rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
  }
  return false;
}

bool AdmFieldInIndex(int field) {
  for (const AdmIndexerIndex& index : fs_state().indexes)
    if (index.inUse() && AdmIndexNamesField(index, field)) return true;
  return false;
}

// ---- The sheet -----------------------------------------------------------------------------

CFieldSheet*& AdmFieldSheet() {
  static CFieldSheet* sheet = nullptr;
  return sheet;
}

CFieldSheet::CFieldSheet(const std::string& caption, wxWindow* parent, int mode, int field, std::string floatingRecord)
    : PropertySheet(caption, parent), mode_(mode), field_(field), floatingRecord_(std::move(floatingRecord)) {
  // The page's constructor already asks the sheet for its mode, so mode_ has to be set before
  // this, as the initializer list does.
  page_ = new CFieldPage(this);
  addPage(page_);
  // Must follow the field page: AdmFieldExtPageReady opens the extension page by its position 1.
  if (const int number = AdmFieldExtPageField(mode, field); number != kAdmNoExtPage) {
    ext_ = new CField_ExtPage(this, number);
    addPage(ext_);
  }
  AdmFieldSheet() = this;
}

CFieldSheet::~CFieldSheet() {
  // Clears the pointer only if it still names this sheet, so that a sheet registered later is not
  // forgotten when an earlier one goes.
  if (AdmFieldSheet() == this) AdmFieldSheet() = nullptr;
}

int AdmRunFieldSheet(int mode, int field, const std::string& floatingRecord) {
  // Ownership passes to AdmRunIndexerFieldSheet, which destroys the sheet after the modal run.
  return AdmRunIndexerFieldSheet(new CFieldSheet(GuiLoadTextString(kTextFieldSheetCaption), AdmFieldSheetParent(), mode, field, floatingRecord));
}

// ---- The field page ------------------------------------------------------------------------

CFieldPage::CFieldPage(CFieldSheet* sheet) : AdmIndexerSheetPage(kDialogFieldPage, AdmFieldPageTitle(sheet->mode())), owner_(sheet) {}

int CFieldPage::chosenField() const { return AdmChosenNumber(*this, kFldNumber, numbers_); }

int CFieldPage::chosenTrigger() const { return AdmChosenNumber(*this, kFldTrigger, triggers_); }

bool CFieldPage::triggerFloats(int trigger) const {
  // The test for -1 comes first because the number is used as an array index right after it.
  return trigger >= 0 && fs_state().triggers[static_cast<size_t>(trigger)].type == "FLOAT";
}

void CFieldPage::showDirection(bool on) {
  for (int id : {kFldTriggerAbove, kFldTriggerBelow, kFldDirectionLabel}) showItem(id, on);
  Layout();
}

void CFieldPage::enablePlacement(bool on) {
  for (int id : fs_kPlacement) enable(id, on);
}

void CFieldPage::computeColumn() {
  // Without a selection there is no column to derive, and what the edit holds is kept.
  if (!haveSelection_) return;
  int column = selColumn_;
  const int trigger = chosenTrigger();
  // Base row 1 means relative to the trigger. A selection at column 45 with the trigger found at
  // column 10 gives 35; with base row 0 it stays 45. A selection left of the trigger gives a
  // negative column.
  if (selection(kFldBase) == 1 && trigger >= 0) column -= fs_state().triggers[static_cast<size_t>(trigger)].foundColumn;
  setText(kFldColumn, std::to_string(column));
}

bool CFieldPage::OnInitPage() {
  AdmIndexerParms& p = fs_state();
  const int mode = owner_->mode();
  const bool adding = mode == kAdmIndexerAdd;
  const int field = owner_->field();
  // From here on a null entry stands for "nothing stored yet": either a field is being added or
  // the number is out of range.
  const AdmIndexerField* entry = !adding && field >= 0 && field < kAdmFieldCount ? &p.fields[static_cast<size_t>(field)] : nullptr;

  // The row order is relied on elsewhere: computeColumn and checkAndStore read row 1 as TRIGGER
  // and row 0 as the literal 0.
  append(kFldBase, "0");
  fill(kFldBase, {kTextTriggerLine});
  // A field that starts a PAGE index must stay on a floating trigger.
  bool inPageIndex = false;
  if (entry != nullptr) {
    for (const AdmIndexerIndex& index : p.indexes)
      if (index.inUse() && index.type == "PAGE" && AdmIndexNamesField(index, field)) inPageIndex = true;
  }
  // Unused triggers are skipped, and so are GROUP triggers for a field in a PAGE index, so a row
  // number is not a trigger number. triggers_ keeps the entry behind each row.
  for (int t = 0; t < kAdmTriggerCount; ++t) {
    const AdmIndexerTrigger& trigger = p.triggers[static_cast<size_t>(t)];
    if (!trigger.inUse() || (inPageIndex && trigger.type == "GROUP")) continue;
    triggers_.push_back(t);
    append(kFldTrigger, AdmFieldNumberedText(kTextTriggerLine, t + 1));
  }
  limit(kFldConstant, 250);

  AdmIndexerWindowLink* window = AdmIndexerWindow();
  // An existing field counts as accepted without a visit to the extension page; a new one has to
  // pass that page's checks before it can be stored.
  owner_->extPageAccepted = entry != nullptr;
  AdmFillFieldNumbers(*this, numbers_, entry, field);
  if (entry != nullptr) {
    // An empty record marks a constant field. It turns fromSelection_ off, which later keeps the
    // placement controls disabled and makes a constant mandatory.
    if (!entry->record.empty()) {
      int32_t trigger = 1;
      AdmParseLong(entry->trigger.c_str(), &trigger, 1);
      // The state counts triggers from 1, triggers_ from 0. Stored "3" means entry 2; if the list
      // holds entries 0 and 2, that is row 1. A trigger missing from the list falls back to the
      // first row.
      const auto at = std::find(triggers_.begin(), triggers_.end(), trigger - 1);
      select(kFldTrigger, at != triggers_.end() ? static_cast<int>(at - triggers_.begin()) : 0);
      select(kFldBase, entry->base == "TRIGGER" ? 1 : 0);
      setText(kFldDefault, entry->defaultText);
      int32_t record = 0;
      AdmParseLong(entry->record.c_str(), &record, 0);
      // Above: the trigger stands before the field and is looked for backward.
      const bool above = record >= 0;
      setRadio(above ? kFldTriggerAbove : kFldTriggerBelow);
      if (window != nullptr) window->SetSearchDirection(above ? 0 : 1);
    } else {
      fromSelection_ = false;
    }
  } else {
    select(kFldTrigger, 0);
    select(kFldBase, 0);
    setRadio(kFldTriggerAbove);
    if (window != nullptr) window->SetSearchDirection(0);
  }

  // Read after the rows were selected above, since the direction controls and the record distance
  // depend on the chosen trigger's type.
  const int trigger = chosenTrigger();
  showDirection(triggerFloats(trigger));
  if (fromSelection_ && window != nullptr) {
    // Takes the first usable selection and ignores the others; a field comes from one piece of
    // text.
    for (const SampleSelection& s : window->Selections()) {
      if (!fs_usable(s)) continue;
      haveSelection_ = true;
      selRecord_ = s.record;
      selColumn_ = s.column;
      selLength_ = s.length;
      // The sample text may fill its array without a terminating zero, so the length is bounded by
      // the array size.
      selText_.assign(s.text, strnlen(s.text, sizeof s.text));
      break;
    }
  }
  if (fromSelection_ && haveSelection_) {
    // The extension page offers this as string length when the definition has none of its own.
    owner_->selectionServerLength = AdmServerTextLength(AdmSelectedServerNode(), selText_);
    // For a floating trigger the distance is not worked out here; the text handed to the sheet's
    // constructor is used.
    if (triggerFloats(trigger)) {
      setText(kFldRecord, owner_->floatingRecord());
    } else if (trigger >= 0) {
      const AdmIndexerTrigger& t = p.triggers[static_cast<size_t>(trigger)];
      // The window pointer needs no test here, as haveSelection_ is set only inside the branch
      // where a window exists.
      const int page = window->CurrentPage();
      // Without a found trigger, or with one on a later page than the current one, no distance is
      // written.
      if (t.foundPage > 0 && page >= t.foundPage) {
        // Counts across pages. Trigger at record 5 of page 1, selection at record 10 of page 3,
        // pages 1 and 2 with 60 and 50 records: 10 - 5 + 60 + 50 = 115. On the same page the loop
        // does not run and the plain difference remains. Negative page counts are taken as 0.
        int records = selRecord_ - t.foundRecord;
        for (int q = t.foundPage; q < page; ++q) records += std::max(0, window->PageRecordCount(q));
        setText(kFldRecord, std::to_string(records));
      }
    }
    computeColumn();
    // In modify mode the record and column follow the new selection, but the stored length is
    // kept.
    setText(kFldLength, mode == kAdmIndexerModify && entry != nullptr ? entry->length : std::to_string(selLength_));
    setText(kFldSelected, selText_);
  } else if (fromSelection_ && entry != nullptr) {
    // Opened from the list with nothing selected: the field as it stands.
    setText(kFldRecord, entry->record);
    setText(kFldColumn, entry->column);
    setText(kFldLength, entry->length);
  } else {
    // Reached for a stored constant field, and for a new field when nothing usable is selected.
    enablePlacement(false);
    setText(kFldConstant, entry != nullptr ? entry->constantText : std::string());
  }
  if (adding) select(kFldNumber, 0);
  int32_t length = 0;
  // The default can be no longer than the field: a length of 12 limits the edit to 12 characters.
  // A missing or invalid length leaves the limit alone.
  if (AdmFieldWholeNumber(getText(kFldLength), 1, 250, &length)) limit(kFldDefault, length);
  // Deleting shows the field but lets nothing be edited. This comes last so that it overrides the
  // enabling done above.
  if (mode == kAdmIndexerDelete) {
    enablePlacement(false);
    enable(kFldConstantLabel, false);
    enable(kFldConstant, false);
  }

  // The handlers are bound after the controls were filled, so the initial rows and texts do not
  // run them.
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnTriggerChange(); }, kFldTrigger);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnBaseChange(); }, kFldBase);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnDirection(kFldTriggerAbove); }, kFldTriggerAbove);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnDirection(kFldTriggerBelow); }, kFldTriggerBelow);
  if (auto* constant = dynamic_cast<wxTextCtrl*>(item(kFldConstant)))
    constant->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnConstantChange(); });
  return true;
}

void CFieldPage::OnTriggerChange() {
  const int trigger = chosenTrigger();
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  // The distance is asked of the window only while a selection exists; otherwise the record in the
  // edit stays.
  if (window != nullptr && trigger >= 0 && haveSelection_) setText(kFldRecord, window->GetTriggerDistance(trigger));
  showDirection(triggerFloats(trigger));
  computeColumn();
}

// The base affects the column alone; the record distance is always counted from the trigger.
void CFieldPage::OnBaseChange() { computeColumn(); }

void CFieldPage::OnDirection(int radioId) {
  // The window has to know the new direction before OnTriggerChange asks it for the distance
  // again.
  if (AdmIndexerWindowLink* window = AdmIndexerWindow()) window->SetSearchDirection(radioId == kFldTriggerAbove ? 0 : 1);
  OnTriggerChange();
}

void CFieldPage::OnConstantChange() {
  if (owner_->mode() == kAdmIndexerDelete) return;
  // Typing a constant locks the placement controls and emptying it frees them, except for a field
  // that was opened as a constant.
  enablePlacement(getText(kFldConstant).empty() && fromSelection_);
}

bool CFieldPage::checkAndStore() {
  const std::string constant = getText(kFldConstant);
  const std::string record = getText(kFldRecord), column = getText(kFldColumn), length = getText(kFldLength);
  // The constant decides which kind of field is stored. When there is one, the placement edits are
  // not checked at all.
  if (constant.empty()) {
    if (!fromSelection_) {
      AdmShowFieldError(this, kTextNoConstant, GuiArgText(""), kFldConstant);
      return false;
    }
    // The range is signed because the sign carries the direction: OnInitPage reads a record of 0
    // or more as trigger above and a negative one as trigger below.
    if (!AdmFieldWholeNumber(record, -255, 255)) {
      AdmShowFieldError(this, kTextBadFieldRecord, GuiArgText(""), kFldRecord);
      return false;
    }
    if (!AdmFieldWholeNumber(column, -32756, 32756)) {
      AdmShowFieldError(this, kTextBadFieldColumn, GuiArgText(""), kFldColumn);
      return false;
    }
    if (!AdmFieldWholeNumber(length, 1, 250)) {
      AdmShowFieldError(this, kTextBadFieldLength, GuiArgText(""), kFldLength);
      return false;
    }
  }
  // All checks stand before the first write, so a refused sheet leaves the indexer state as it
  // was.
  if (!AdmFieldExtPageReady(*owner_, owner_->extPageAccepted, owner_->extPage() != nullptr)) return false;
  const int field = chosenField();
  if (field < 0) return false;
  // The code below fills either the constant or the placement members, so the entry is cleared
  // first; otherwise a placed field turned constant would still carry its old record and trigger.
  if (owner_->mode() == kAdmIndexerModify) AdmClearIndexerField(field);
  AdmIndexerField& f = fs_state().fields[static_cast<size_t>(field)];
  if (!constant.empty()) {
    fs_setTyped(f.constantText, f.constantWritten, f.constantIsHex, constant);
    f.commentText = constant;
    return true;
  }
  f.record = record;
  f.column = column;
  f.length = length;
  // Stored counting from 1, the form OnInitPage converts back by subtracting 1.
  f.trigger = std::to_string(chosenTrigger() + 1);
  f.base = selection(kFldBase) == 1 ? "TRIGGER" : "0";
  const std::string defaultText = getText(kFldDefault);
  if (!defaultText.empty()) {
    fs_setTyped(f.defaultText, f.defaultWritten, f.defaultIsHex, defaultText);
    f.commentText = defaultText;
  }
  return true;
}

void CFieldPage::deleteField() {
  const int field = owner_->field();
  const std::string line = AdmFieldListText(field);
  // Checked before the question is asked: a field that an index still names is refused, since the
  // index would be left naming an entry not in use.
  if (AdmFieldInIndex(field)) {
    AdmShowError(kTextFieldInIndex, {GuiArgText(line.c_str())});
    return;
  }
  if (AdmAskYesNo(kTextRemoveField, {GuiArgText(line.c_str())}, false) == 0) return;
  AdmIndexerParms& p = fs_state();
  // State first, window second: the highlights below are rebuilt from the definitions, so the
  // entry has to be gone by then.
  AdmClearIndexerField(field);
  AdmResetFieldDefinition(field);
  --p.fieldCount;
  if (AdmIndexerWindowLink* window = AdmIndexerWindow()) {
    if (window->DefinesDatabaseFields()) window->RemoveIndexForField(field);
    window->RemoveFieldLine(field);
    if (window->ShowDefinitionsMode()) window->BuildDefinitionHighlights();
  }
}

bool CFieldPage::OnApply() {
  AdmBusyScope busy(kTextBusyListing);
  const int mode = owner_->mode();
  if (mode == kAdmIndexerDelete) {
    // deleteField shows its own messages, and the answer here is true whether the field was
    // removed, refused or kept by the user.
    deleteField();
    return true;
  }
  if (!checkAndStore()) return false;
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  // numbers_ is filled once when the page opens, so this is still the entry just stored, although
  // that entry is now in use.
  const int field = chosenField();
  if (mode == kAdmIndexerAdd) {
    // Only adding raises the count, matching the decrement in deleteField; a modified field was
    // counted before.
    ++fs_state().fieldCount;
    if (window != nullptr) window->RefillFieldList();
  }
  if (window == nullptr) return true;
  // A constant field has an empty trigger and no place on the sample page, so its change asks for
  // no new highlights.
  if (mode == kAdmIndexerModify && window->ShowDefinitionsMode() && !fs_state().fields[static_cast<size_t>(field)].trigger.empty())
    window->BuildDefinitionHighlights();
  if (mode == kAdmIndexerAdd && window->DefinesDatabaseFields()) window->AddIndexForField(field);
  return true;
}

void CFieldPage::OnCancel() {
  // The extension page writes its definition when it is left, before OK is pressed. Cancelling an
  // addition therefore has to take that definition back.
  if (owner_->mode() == kAdmIndexerAdd) AdmResetFieldDefinition(chosenField());
}

// ---- The extension pages' lists ------------------------------------------------------------

AdmFieldExtPageBase::AdmFieldExtPageBase(int templateId, std::string title, int field)
    : AdmIndexerSheetPage(templateId, std::move(title)), field_(field), node_(AdmSelectedServerNode()) {}

bool AdmFieldExtPageBase::fits(const std::string& text, int maximum) const {
  return AdmServerTextLength(node_, text) <= maximum;
}

void AdmFieldExtPageBase::initLists(const AdmFieldDefinition& d, int selectionServerLength) {
  const bool big = node_ != nullptr && node_->handle != nullptr &&
                   QvrCs_UserHasAuthority(node_->handle, fs_kBigIntegerAuthority) != 0;
  for (int i = 0; i < kAdmFieldTypeCount; ++i) {
    // The big integer type needs an authority on the server, but stays listed when the definition
    // already uses it, so that opening the page does not change the type.
    if (i == fs_kBigIntegerType && !big && d.typeIndex != fs_kBigIntegerType) continue;
    types_.push_back(i);
    fill(kExtType, {fs_kTypeTexts[i]});
  }
  fill(kExtUsage, {kTextUsageSegment, kTextUsageFilter});
  fill(kExtCase, {kTextCaseUpper, kTextCaseLower, kTextCaseMixed});
  fill(kExtStringType, {kTextStringFixed, kTextStringVariable});
  limit(kExtStringLength, 3);
  // Rows and types differ once a type is left out. Without big integer, types_ is 0, 1, 3, 4 and
  // so on, so the string type 4 is in row 3.
  const auto at = std::find(types_.begin(), types_.end(), d.typeIndex);
  select(kExtType, at != types_.end() ? static_cast<int>(at - types_.begin()) : 0);
  // These lists hold all their entries, so here the stored index is the row itself; reordering a
  // fill above would change the meaning of stored definitions.
  select(kExtUsage, d.usage);
  select(kExtCase, d.caseIndex);
  select(kExtStringType, d.stringType);
  // A stored length wins over the selection's; if both are 0 the edit stays empty rather than
  // showing 0.
  const int length = d.stringLength != 0 ? d.stringLength : selectionServerLength;
  setText(kExtStringLength, length != 0 ? std::to_string(length) : std::string());
}

int AdmFieldExtPageBase::typeIndex() const {
  const int row = selection(kExtType);
  // Without a valid row the type counts as string, the default of a new definition.
  return row >= 0 && row < static_cast<int>(types_.size()) ? types_[static_cast<size_t>(row)] : kAdmStringTypeIndex;
}

bool AdmFieldExtPageBase::stringType() const { return typeIndex() == kAdmStringTypeIndex; }

void AdmFieldExtPageBase::applyTypeRules() {
  const bool string = stringType();
  for (int id : fs_kStringControls) showItem(id, string);
  // The hidden lists return to their first rows, so storeLists does not save a case or string type
  // chosen before the type was changed.
  if (!string) {
    select(kExtCase, 0);
    select(kExtStringType, 0);
  }
  Layout();
}

bool AdmFieldExtPageBase::checkStringLength(int* length) {
  *length = 0;
  // Other types pass with length 0 whatever the hidden edit holds.
  if (!stringType()) return true;
  int32_t n = 0;
  if (!AdmFieldWholeNumber(getText(kExtStringLength), 1, 254, &n)) {
    AdmShowFieldError(this, kTextBadStringLength, GuiArgText(""), kExtStringLength);
    return false;
  }
  *length = n;
  return true;
}

void AdmFieldExtPageBase::storeLists(AdmFieldDefinition& d, int length) const {
  // A list without a selected row gives a negative number, which is stored as 0.
  d.usage = std::max(0, selection(kExtUsage));
  d.stringType = std::max(0, selection(kExtStringType));
  d.typeIndex = typeIndex();
  d.caseIndex = std::max(0, selection(kExtCase));
  d.stringLength = length;
}

// ---- The field's extension page -----------------------------------------------------------

CField_ExtPage::CField_ExtPage(CFieldSheet* sheet, int field)
    : AdmFieldExtPageBase(kDialogFieldExtPage, "Database Field", field), owner_(sheet) {}

bool CField_ExtPage::OnInitPage() {
  // No entry was free, so there is no definition to show; OnKillActive lets such a page go in the
  // same way.
  if (field_ < 0) return true;
  const AdmFieldDefinition& d = AdmFieldDefinitions()[static_cast<size_t>(field_)];
  limit(kExtDbName, 18);
  limit(kExtDisplayName, 60);
  // Has to run before the rules below, because typeIndex reads the type through types_, which is
  // filled here.
  initLists(d, owner_->selectionServerLength);
  setText(kExtDbName, d.dbName);
  setText(kExtDisplayName, d.displayName);
  setCheck(kExtSegmentDate, d.segmentDate != 0);
  setCheck(kExtExpirationDate, d.expirationDate != 0);
  applyTypeRules();
  applyDateRules();
  focus(kExtDbName);
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnTypeChange(); }, kExtType);
  return true;
}

void CField_ExtPage::OnTypeChange() {
  applyTypeRules();
  applyDateRules();
}

void CField_ExtPage::applyDateRules() {
  const int type = typeIndex();
  // Type indexes 5 to 8 are the date and time types; only these may be the segment or expiration
  // date.
  const bool date = type >= 5 && type <= 8;
  bool otherSegment = false, otherExpiration = false;
  // At most one field may be the segment date and one the expiration date, so the definitions of
  // all other entries are searched. Its own entry is skipped, or a set box would lock itself.
  for (int i = 0; i < kAdmFieldCount; ++i) {
    if (i == field_) continue;
    otherSegment = otherSegment || AdmFieldDefinitions()[static_cast<size_t>(i)].segmentDate != 0;
    otherExpiration = otherExpiration || AdmFieldDefinitions()[static_cast<size_t>(i)].expirationDate != 0;
  }
  // Clearing comes before enabling, since the expiration line below reads its own box. A box that
  // is still checked stays enabled, so it can be unchecked even when the other conditions fail.
  if (!date) {
    setCheck(kExtSegmentDate, false);
    setCheck(kExtExpirationDate, false);
  }
  enable(kExtSegmentDate, date && !otherSegment);
  enable(kExtExpirationDate, getCheck(kExtExpirationDate) || (date && !otherExpiration && AdmExpiresByDateField()));
}

bool CField_ExtPage::OnKillActive() {
  if (field_ < 0) return true;
  const std::string dbName = getText(kExtDbName), displayName = getText(kExtDisplayName);
  // Each failure also withdraws an earlier acceptance, so AdmFieldExtPageReady holds the sheet
  // back until the page passes again.
  auto fail = [&](int textId, const std::string& insert, int control) {
    AdmShowFieldError(this, textId, GuiArgText(insert.c_str()), control);
    owner_->extPageAccepted = false;
    return false;
  };
  if (dbName.empty()) return fail(kTextNoDbName, "", kExtDbName);
  if (AdmIsValidDbFieldName(dbName.c_str()) == 0) return fail(kTextBadDbName, "", kExtDbName);
  if (displayName.empty() || AdmIsBlank(displayName.c_str()) != 0) return fail(kTextNoFolderName, "", kExtDisplayName);
  // The edit's limit counts what is typed; this one measures the name as the server does, which
  // can be longer.
  if (!fits(displayName, 60)) return fail(kTextTooLongForServer, displayName, kExtDisplayName);
  int length = 0;
  // checkStringLength has already shown its message, so the acceptance is withdrawn here without
  // using fail.
  if (!checkStringLength(&length)) {
    owner_->extPageAccepted = false;
    return false;
  }
  for (int i = 0; i < kAdmFieldCount; ++i) {
    if (i == field_) continue;
    const AdmFieldDefinition& o = AdmFieldDefinitions()[static_cast<size_t>(i)];
    // A transaction field can own two database names, so the new name is compared with both,
    // ignoring case: "Acct" collides with "ACCT". Empty names of unused definitions are passed
    // over.
    if ((!o.dbName.empty() && QvrOs_StrICmp(dbName.c_str(), o.dbName.c_str()) == 0) ||
        (!o.rangeDbName.empty() && QvrOs_StrICmp(dbName.c_str(), o.rangeDbName.c_str()) == 0))
      return fail(kTextDbNameTaken, dbName, kExtDbName);
    if (!o.displayName.empty() && QvrOs_StrICmp(displayName.c_str(), o.displayName.c_str()) == 0)
      return fail(kTextFolderNameTaken, displayName, kExtDisplayName);
  }
  owner_->extPageAccepted = true;
  // Written only after every check has passed, so a rejected page leaves the previous definition
  // whole.
  AdmFieldDefinition& d = AdmFieldDefinitions()[static_cast<size_t>(field_)];
  d.dbName = dbName;
  d.displayName = displayName;
  storeLists(d, length);
  d.segmentDate = getCheck(kExtSegmentDate) ? 1 : 0;
  d.expirationDate = getCheck(kExtExpirationDate) ? 1 : 0;
  return true;
}
