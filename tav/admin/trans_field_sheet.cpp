// The transaction field sheet: the one field whose value is read from up
// to eight column ranges of equal length that follow a mask.
#include <wx/button.h>

#include <algorithm>
#include <cstring>

#include "platform/ui/dialog.h"
#include "tav/admin/busy_scope.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_window_link.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/os/qvros.h"

using namespace adm_ids;

namespace {

constexpr int tf_kPieces = 8;
// The highest column accepted as the start or the end of a piece.
constexpr int tf_kPieceLimit = 255;
// Start and end edits alternate in the id range: piece 0 has kTrnFirstStart and the id after it,
// piece 3 has kTrnFirstStart + 6 and + 7. The ids must stay consecutive for this to hold.
int tf_startEdit(int piece) { return kTrnFirstStart + 2 * piece; }
int tf_endEdit(int piece) { return kTrnFirstStart + 2 * piece + 1; }

// The controls switched off in delete mode. The start and end edits are not listed here, as
// OnInitPage disables them in a loop of its own.
constexpr int tf_kDeleteDisabled[] = {kFldNumberLabel, kFldNumber,    kTrnLabel1935, kTrnOrder,     kTrnLabel1936,
                                   kTrnMask,        kFldLengthLabel, kFldPlacementLabel, kFldLength, kTrnLabel1937,
                                   kTrnLabel1946,   kTrnLabel1947, kTrnLabel1948, kTrnLabel1949, kTrnLabel1938,
                                   kTrnLabel1939,   kTrnLabel1940, kTrnLabel1941, kTrnLabel1942, kTrnLabel1943,
                                   kTrnLabel1944,   kTrnLabel1945};

AdmIndexerParms& tf_state() { return AdmParms(); }

}  // namespace

// ---- The sheet -------------------------------------------------------------------------------

CTransFieldSheet*& AdmTransFieldSheet() {
  // One slot shared by the whole program: the constructor of a sheet enters itself and its
  // destructor takes itself out.
  static CTransFieldSheet* sheet = nullptr;
  return sheet;
}

CTransFieldSheet::CTransFieldSheet(const std::string& caption, wxWindow* parent, int mode, int field)
    : PropertySheet(caption, parent), mode_(mode), field_(field) {
  page_ = new CTransFieldPage(this);
  addPage(page_);
  // Without an extension page number the sheet has the column page alone, and checkAndStore passes
  // that on to AdmFieldExtPageReady.
  if (const int number = AdmFieldExtPageField(mode, field); number != kAdmNoExtPage) {
    ext_ = new CTransField_ExtPage(this, number);
    addPage(ext_);
  }
  AdmTransFieldSheet() = this;
}

CTransFieldSheet::~CTransFieldSheet() {
  if (AdmTransFieldSheet() == this) AdmTransFieldSheet() = nullptr;
}

int AdmRunTransFieldSheet(int mode, int field) {
  return AdmRunIndexerFieldSheet(new CTransFieldSheet(GuiLoadTextString(kTextFieldSheetCaption), AdmFieldSheetParent(), mode, field));
}

// ---- The page --------------------------------------------------------------------------------

CTransFieldPage::CTransFieldPage(CTransFieldSheet* sheet)
    : AdmIndexerSheetPage(kDialogTransFieldPage, AdmFieldPageTitle(sheet->mode())), owner_(sheet) {}

// Looks the choice up in numbers_, which OnInitPage fills, so it has no meaning before that.
// Callers treat a negative result as no field chosen.
int CTransFieldPage::chosenField() const { return AdmChosenNumber(*this, kFldNumber, numbers_); }

// Fills the page from the selections in the indexer window or, when there are none, from the
// stored field. Both ways end in the same state: a list of start columns, one common length in
// currentLength_ and the number of rows in selectionCount_, which checkAndStore later relies on.
bool CTransFieldPage::OnInitPage() {
  AdmIndexerParms& p = tf_state();
  const int mode = owner_->mode();
  const int field = owner_->field();
  const bool adding = mode == kAdmIndexerAdd;
  // Stays null when adding or when the field number is out of range; the code below takes null to
  // mean that nothing is stored yet.
  const AdmIndexerField* entry = !adding && field >= 0 && field < kAdmFieldCount ? &p.fields[static_cast<size_t>(field)] : nullptr;
  fill(kTrnOrder, {kTextOrderByRow, kTextOrderByCol});
  for (int i = 0; i < tf_kPieces; ++i) {
    limit(tf_startEdit(i), 5);
    limit(tf_endEdit(i), 5);
  }
  // A stored field counts as accepted without a visit to the extension page. With no entry the
  // flag starts false, and OnKillActive sets it once the names pass.
  owner_->extPageAccepted = entry != nullptr;
  AdmFillFieldNumbers(*this, numbers_, entry, field);
  if (entry != nullptr) {
    // Any stored order that does not compare equal to ORDER=BYROW, an empty one included, shows as
    // the second choice, by column.
    select(kTrnOrder, QvrOs_StrICmp(entry->order.c_str(), "ORDER=BYROW") != 0 ? 1 : 0);
    setText(kTrnMask, entry->mask);
  } else {
    select(kTrnOrder, 0);
  }

  std::vector<int> columns;
  std::string longestText;
  if (AdmIndexerWindowLink* window = AdmIndexerWindow()) {
    for (const SampleSelection& s : window->Selections()) {
      // Kind 'B' is taken whatever its fill, other kinds only with a fill that is not zero. The
      // areas markPieces sets, kind 'G' with fill 1, therefore pass as well.
      if (s.kind != 'B' && s.fill == 0) continue;
      // Ends up as the record of the last selection taken, and markPieces puts all its areas on
      // that one record.
      selRecord_ = s.record;
      columns.push_back(s.column);
      // The length is bounded by the array, so a text that fills it without a closing zero is
      // still copied whole and no further.
      texts_.emplace_back(s.text, strnlen(s.text, sizeof s.text));
      // The longest selection sets the length for all pieces. Among equals the first one supplies
      // the text, as the comparison is strict.
      if (s.length > longest_) {
        longest_ = s.length;
        longestText = texts_.back();
      }
    }
  }
  selectionCount_ = static_cast<int>(columns.size());
  if (selectionCount_ == 0 && entry != nullptr) {
    // Opened from the list with nothing selected: the pieces as they stand.
    std::string_view rest = entry->offsets;
    // Takes one piece per turn and keeps only its start: "10:14,30:34" gives 10 and 30. The ends
    // are worked out again below from the stored length.
    while (!rest.empty()) {
      const size_t at = rest.find(',');
      const std::string piece(rest.substr(0, at));
      int32_t start = 0;
      if (AdmParseLong(piece.substr(0, piece.find(':')).c_str(), &start, 0) == 0) columns.push_back(start);
      rest = at == std::string_view::npos ? std::string_view{} : rest.substr(at + 1);
    }
    int32_t length = 0;
    AdmParseLong(entry->length.c_str(), &length, 0);
    longest_ = length;
    // checkAndStore reads only as many rows as this count says, so it has to match the pieces put
    // into the edits, at most eight.
    selectionCount_ = std::min(tf_kPieces, static_cast<int>(columns.size()));
  }
  currentLength_ = longest_;
  setText(kFldLength, std::to_string(currentLength_));
  owner_->selectionServerLength = AdmServerTextLength(AdmSelectedServerNode(), longestText);
  // Puts the pieces in the edits from left to right. checkAndStore compares each start with the
  // earlier ones and expects them to rise.
  std::sort(columns.begin(), columns.end());
  for (int j = 0; j < tf_kPieces && j < static_cast<int>(columns.size()); ++j) {
    setText(tf_startEdit(j), std::to_string(columns[static_cast<size_t>(j)]));
    // Ends are inclusive: start 10 with length 5 gives end 14.
    setText(tf_endEdit(j), std::to_string(columns[static_cast<size_t>(j)] + currentLength_ - 1));
  }
  if (adding) {
    setText(kTrnMask, AdmProposeMask(texts_, currentLength_));
    select(kFldNumber, 0);
  }
  if (mode == kAdmIndexerDelete) {
    for (int id : tf_kDeleteDisabled) enable(id, false);
    for (int i = 0; i < tf_kPieces; ++i) {
      enable(tf_startEdit(i), false);
      enable(tf_endEdit(i), false);
    }
  }
  // Bound after the page is filled, so the mask texts set above do not run OnMaskChange.
  if (auto* mask = dynamic_cast<wxTextCtrl*>(item(kTrnMask)))
    mask->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { OnMaskChange(); });
  return true;
}

// Keeps the ends in step with the mask. currentLength_ is the lower bound: with 5 there and a
// start of 10, a mask of 7 characters sets length 7 and end 16, while a mask of 3 leaves the
// length edit alone and gives end 14.
void CTransFieldPage::OnMaskChange() {
  const int maskLength = static_cast<int>(getText(kTrnMask).size());
  const int length = maskLength >= currentLength_ ? maskLength : currentLength_;
  if (maskLength >= currentLength_) setText(kFldLength, std::to_string(maskLength));
  for (int i = 0; i < tf_kPieces; ++i) {
    int32_t start = 0;
    // A row whose start is empty or not a number keeps its end as it is.
    if (AdmParseLong(getText(tf_startEdit(i)).c_str(), &start, 0) != 0 || getText(tf_startEdit(i)).empty()) continue;
    setText(tf_endEdit(i), std::to_string(start + length - 1));
  }
}

// Makes all its checks before it changes the field, so a refusal leaves the stored definition
// untouched. The pieces are appended to starts, which must arrive empty because both the spacing
// check and the test for no pieces read the whole vector.
bool CTransFieldPage::checkAndStore(std::vector<int>* starts) {
  int32_t length = 0;
  if (!AdmFieldWholeNumber(getText(kFldLength), 1, 250, &length)) {
    AdmShowFieldError(this, kTextBadFieldLength, GuiArgText(""), kFldLength);
    return false;
  }
  const std::string mask = getText(kTrnMask);
  // The mask describes each column of a piece, so its length must equal the field length exactly.
  if (static_cast<int32_t>(mask.size()) != length) {
    AdmShowFieldError(this, kTextMaskLength, GuiArgValue(length), kTrnMask);
    return false;
  }
  std::string offsets;
  std::vector<int> rows;
  for (int i = 0; i < std::min(selectionCount_, tf_kPieces); ++i) {
    const int row = i + 1;
    const std::string startText = getText(tf_startEdit(i)), endText = getText(tf_endEdit(i));
    auto fail = [&](int textId) {
      AdmShowFieldError(this, textId, GuiArgValue(row), kTrnMask);
      return false;
    };
    // A blank row is skipped but still counted in the row number: with row 2 blank, rows holds 1
    // and 3, and the messages name the rows as the page shows them.
    if (startText.empty() && endText.empty()) continue;
    if (startText.empty()) return fail(kTextPieceNoStart);
    if (endText.empty()) return fail(kTextPieceNoEnd);
    int32_t start = 0, end = 0;
    if (!AdmFieldWholeNumber(startText, 0, tf_kPieceLimit, &start)) return fail(kTextPieceBadStart);
    if (!AdmFieldWholeNumber(endText, 0, tf_kPieceLimit, &end) || end < start) return fail(kTextPieceBadEnd);
    // Both ends belong to the piece, so 10 to 14 counts as 5 columns.
    if (end - start + 1 != length) return fail(kTextPieceLength);
    if (!offsets.empty()) offsets += ",";
    offsets += std::to_string(start) + ":" + std::to_string(end);
    starts->push_back(start);
    rows.push_back(row);
  }
  // At least one column between two pieces.
  for (size_t a = 0; a < starts->size(); ++a) {
    for (size_t b = a + 1; b < starts->size(); ++b) {
      // With length 5 a piece at 10 covers 10 to 14. A next start of 16 passes because it is above
      // 15; a start of 15 would leave no free column and is refused.
      if ((*starts)[b] > (*starts)[a] + length) continue;
      const std::string i = std::to_string(rows[a]), j = std::to_string(rows[b]);
      AdmShowFieldError2(this, kTextPiecesTouch, i.c_str(), j.c_str(), kTrnMask);
      return false;
    }
  }
  if (starts->empty()) return false;
  // Each selected text must fit the mask. When the pieces came from the stored field, texts_ is
  // empty and there is nothing to compare.
  for (const std::string& text : texts_) {
    if (AdmMaskMismatch(text.c_str(), static_cast<int>(text.size()), mask.c_str())) {
      AdmShowFieldError(this, kTextMaskMismatch, GuiArgText(""), kTrnMask);
      return false;
    }
  }
  if (!AdmFieldExtPageReady(*owner_, owner_->extPageAccepted, owner_->extPage() != nullptr)) return false;
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  const int field = chosenField();
  if (field < 0) return false;
  // Clearing first keeps parts of the old definition that are not assigned below from living on in
  // the changed field.
  if (owner_->mode() == kAdmIndexerModify) AdmClearIndexerField(field);
  AdmIndexerField& f = tf_state().fields[static_cast<size_t>(field)];
  // Record and column hold no fixed place here; the pieces are described by offsets, in the form
  // "10:14,30:34" that OnInitPage reads back.
  f.record = "*";
  f.column = "*";
  f.length = std::to_string(length);
  f.offsets = offsets;
  f.mask = mask;
  f.order = selection(kTrnOrder) == 1 ? "ORDER=BYCOL" : "ORDER=BYROW";
  currentLength_ = length;
  if (window != nullptr) window->SetTransactionStartColumns(*starts);
  return true;
}

// Replaces the window's selections with one area per piece, all on selRecord_ and of
// currentLength_ columns. checkAndStore has to run first, as it brings that length up to date.
void CTransFieldPage::markPieces(const std::vector<int>& starts) {
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  if (window == nullptr) return;
  std::vector<SampleSelection> areas;
  for (int start : starts) {
    SampleSelection s{};
    s.record = selRecord_;
    s.records = 1;
    s.column = start;
    s.length = currentLength_;
    s.kind = 'G';
    s.fill = 1;
    areas.push_back(s);
  }
  window->SetSelections(areas);
}

// Removes the field in steps that can still be refused up to the question; after it the field, its
// index entry, the count, its definition and its line in the window go together.
void CTransFieldPage::deleteField() {
  const int field = owner_->field();
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  const bool defines = window != nullptr && window->DefinesDatabaseFields();
  const std::string line = AdmFieldListText(field);
  // A field used in an index blocks removal only when the window does not define database fields;
  // when it does, the index entry is removed further down.
  if (!defines && AdmFieldInIndex(field)) {
    AdmShowError(kTextFieldInIndex, {GuiArgText(line.c_str())});
    return;
  }
  if (AdmAskYesNo(kTextRemoveField, {GuiArgText(line.c_str())}, false) == 0) return;
  if (window != nullptr) window->SetTransactionFieldExists(false);
  AdmClearIndexerField(field);
  if (defines) window->RemoveIndexForField(field);
  --tf_state().fieldCount;
  AdmResetFieldDefinition(field);
  if (window != nullptr) {
    window->RemoveFieldLine(field);
    if (window->ShowDefinitionsMode()) window->BuildDefinitionHighlights();
  }
}

// Delete mode goes straight to deleteField. The other modes store through checkAndStore first, and
// the count, the marks and the index change only after that has succeeded.
bool CTransFieldPage::OnApply() {
  AdmBusyScope busy(kTextBusyListing);
  const int mode = owner_->mode();
  if (mode == kAdmIndexerDelete) {
    deleteField();
    return true;
  }
  // The chosen field and the mask comparison are taken now because checkAndStore overwrites the
  // stored mask; compared afterwards, the two would be equal.
  const int field = chosenField();
  const bool maskChanged = mode == kAdmIndexerModify && field >= 0 &&
                           getText(kTrnMask) != tf_state().fields[static_cast<size_t>(field)].mask;
  std::vector<int> starts;
  if (!checkAndStore(&starts)) return false;
  AdmIndexerWindowLink* window = AdmIndexerWindow();
  if (mode == kAdmIndexerAdd) {
    ++tf_state().fieldCount;
    if (window != nullptr) window->SetTransactionFieldExists(true);
    markPieces(starts);
    if (window != nullptr) window->RefillFieldList();
  } else if (maskChanged && window != nullptr) {
    // In definitions mode the highlights are rebuilt from the definitions; otherwise the pieces
    // are marked as selections.
    if (window->ShowDefinitionsMode()) {
      window->BuildDefinitionHighlights();
    } else {
      markPieces(starts);
    }
  }
  // field cannot be negative here, since checkAndStore has already refused that choice.
  if (mode == kAdmIndexerAdd && window != nullptr && window->DefinesDatabaseFields()) window->AddIndexForField(field);
  return true;
}

void CTransFieldPage::OnCancel() {
  // The extension page writes into the definition when it is left, before the sheet is applied, so
  // giving up an add has to reset the chosen field's definition.
  if (owner_->mode() == kAdmIndexerAdd) AdmResetFieldDefinition(chosenField());
}

// ---- The extension page ------------------------------------------------------------------------

CTransField_ExtPage::CTransField_ExtPage(CTransFieldSheet* sheet, int field)
    : AdmFieldExtPageBase(kDialogTransFieldExtPage, "Database Fields", field), owner_(sheet) {}

bool CTransField_ExtPage::OnInitPage() {
  if (field_ < 0) return true;
  const AdmFieldDefinition& d = AdmFieldDefinitions()[static_cast<size_t>(field_)];
  limit(kExtTransDbName, 18);
  limit(kExtRangeDbName, 18);
  for (int id : {kExtRangeName1, kExtRangeName2, kExtDisplayName}) limit(id, 60);
  initLists(d, owner_->selectionServerLength);
  setText(kExtTransDbName, d.dbName);
  setText(kExtRangeDbName, d.rangeDbName);
  setText(kExtRangeName1, d.rangeDisplayName1);
  setText(kExtRangeName2, d.rangeDisplayName2);
  setText(kExtDisplayName, d.displayName);
  applyTypeRules();
  focus(kExtTransDbName);
  // The folder field names follow the database names as they are typed.
  for (const auto& [from, to] : {std::pair{kExtTransDbName, kExtRangeName1}, std::pair{kExtRangeDbName, kExtRangeName2}}) {
    // Each change copies the whole database name, so it also replaces a folder name that was typed
    // by hand.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(from)))
      edit->Bind(wxEVT_TEXT, [this, from = from, to = to](wxCommandEvent&) { setText(to, getText(from)); });
  }
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { applyTypeRules(); }, kExtType);
  return true;
}

// Checks the names on their own, then against each other, then against the other fields, and
// writes the definition only when all have passed. A refusal also clears extPageAccepted, so an
// earlier acceptance does not outlast a bad change.
bool CTransField_ExtPage::OnKillActive() {
  if (field_ < 0) return true;
  const std::string dbName = getText(kExtTransDbName), rangeDbName = getText(kExtRangeDbName);
  const std::string name1 = getText(kExtRangeName1), name2 = getText(kExtRangeName2), display = getText(kExtDisplayName);
  auto fail = [&](int textId, const std::string& insert, int control) {
    AdmShowFieldError(this, textId, GuiArgText(insert.c_str()), control);
    owner_->extPageAccepted = false;
    return false;
  };
  auto blank = [](const std::string& t) { return t.empty() || AdmIsBlank(t.c_str()) != 0; };
  if (dbName.empty()) return fail(kTextNoDbName, "", kExtTransDbName);
  if (AdmIsValidDbFieldName(dbName.c_str()) == 0) return fail(kTextBadDbName, "", kExtTransDbName);
  if (rangeDbName.empty()) return fail(kTextNoDbName, "", kExtRangeDbName);
  if (AdmIsValidDbFieldName(rangeDbName.c_str()) == 0) return fail(kTextBadDbName, "", kExtRangeDbName);
  if (dbName == rangeDbName) return fail(kTextDbNameTaken, rangeDbName, kExtRangeDbName);
  if (blank(name1)) return fail(kTextNoFolderName, "", kExtRangeName1);
  if (blank(name2)) return fail(kTextNoFolderName, "", kExtRangeName2);
  if (name1 == name2) return fail(kTextFolderNameTaken, name2, kExtRangeName2);
  if (blank(display)) return fail(kTextNoFolderName, "", kExtDisplayName);
  if (display == name1 || display == name2) return fail(kTextFolderNameTaken, display, kExtDisplayName);
  if (!fits(dbName, 18)) return fail(kTextTooLongForServer, dbName, kExtTransDbName);
  if (!fits(rangeDbName, 18)) return fail(kTextTooLongForServer, rangeDbName, kExtRangeDbName);
  if (!fits(name1, 60)) return fail(kTextTooLongForServer, name1, kExtRangeName1);
  if (!fits(name2, 60)) return fail(kTextTooLongForServer, name2, kExtRangeName2);
  if (!fits(display, 60)) return fail(kTextTooLongForServer, display, kExtDisplayName);
  int length = 0;
  if (!checkStringLength(&length)) {
    owner_->extPageAccepted = false;
    return false;
  }
  // An empty stored name matches nothing, so definitions without names do not collide with the new
  // ones.
  auto same = [](const std::string& a, const std::string& b) { return !b.empty() && QvrOs_StrICmp(a.c_str(), b.c_str()) == 0; };
  for (int i = 0; i < kAdmFieldCount; ++i) {
    // The field's own slot may hold these same names from an earlier visit and must not count as a
    // clash.
    if (i == field_) continue;
    const AdmFieldDefinition& o = AdmFieldDefinitions()[static_cast<size_t>(i)];
    // The two database names share one set of names across fields, so each is compared with both
    // names of the other field.
    for (const auto& [name, control] : {std::pair{&dbName, kExtTransDbName}, std::pair{&rangeDbName, kExtRangeDbName}})
      if (same(*name, o.dbName) || same(*name, o.rangeDbName)) return fail(kTextDbNameTaken, *name, control);
    for (const auto& [name, control] : {std::pair{&name1, kExtRangeName1}, std::pair{&name2, kExtRangeName2},
                                        std::pair{&display, kExtDisplayName}})
      if (same(*name, o.displayName)) return fail(kTextFolderNameTaken, *name, control);
  }
  owner_->extPageAccepted = true;
  AdmFieldDefinition& d = AdmFieldDefinitions()[static_cast<size_t>(field_)];
  d.dbName = dbName;
  d.rangeDbName = rangeDbName;
  d.rangeDisplayName1 = name1;
  d.rangeDisplayName2 = name2;
  d.displayName = display;
  storeLists(d, length);
  return true;
}
