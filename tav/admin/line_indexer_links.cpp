// Where the graphical line-data indexer meets the sheets it opens: the field
// sheets, the indexer parameter sheet and the field definitions of the
// report wizard. The sheets reach the window back through the link made
// here, which speaks for the window over its members and the indexer state.
#include <algorithm>
#include <array>

#include "platform/ui/dialog.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/field_sheet.h"
#include "tav/admin/indexer_dialogs.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_prop_sheet.h"
#include "tav/admin/indexer_window_link.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/parm_sync.h"

namespace {

// Connects the sheets to the line indexer window through an abstract link, and supplies the free
// functions that open those sheets and handle the field definitions. Link calls go either to the
// window or to the shared state behind AdmIndexerWindowState, and the two field sheet runners
// write their mode and field number into that same state before the sheet opens. The field
// definitions are separate from this: one saved copy can be restored over the current set, and two
// lookups derive index names from it. The link holds a bare window pointer, so the window must
// outlive it.
class LineIndexerLink : public AdmIndexerWindowLink {
 public:
  explicit LineIndexerLink(CLineIndexerDlg* window) : window_(window) {}

  wxWindow* Window() override { return window_; }

  std::vector<SampleSelection> Selections() override {
    CSamplePageWnd* sample = window_->Sample();
    if (sample == nullptr) return {};
    // Room for at least one entry is made even when the count is zero or negative. The second
    // resize then cuts the list to the number actually delivered.
    std::vector<SampleSelection> out(static_cast<size_t>(std::max(sample->GetSelectionCount(), 1)));
    out.resize(static_cast<size_t>(std::max(sample->GetSelections(out.data(), static_cast<int32_t>(out.size())), 0)));
    return out;
  }
  int CurrentPage() override { return window_->Sample() != nullptr ? window_->Sample()->GetCurrentPage() : 0; }
  // Pages count from 1. The result -1 means no sample or no such page, which keeps that case apart
  // from a page whose last record is 0.
  int PageRecordCount(int page) override {
    CSamplePageWnd* sample = window_->Sample();
    if (sample == nullptr || page < 1 || page > sample->GetPageCount()) return -1;
    return sample->GetLastRecord(page);
  }
  // The add buttons are updated even when no sample is open and no areas could be set.
  void SetSelections(const std::vector<SampleSelection>& selections) override {
    if (CSamplePageWnd* sample = window_->Sample())
      sample->SetAreas(selections.data(), static_cast<int32_t>(selections.size()));
    window_->UpdateAddButtons();
  }

  // An empty string means that no distance could be measured. For a trigger that is not of type
  // GROUP the call also moves the trigger's stored found position to the occurrence it measured
  // from.
  std::string GetTriggerDistance(int trigger) override {
    std::string out;
    window_->GetTriggerDistance(out, trigger);
    return out;
  }
  // Any nonzero value is stored as 1, because the searches compare with exactly 1 to go forward
  // and treat everything else as backward.
  void SetSearchDirection(int direction) override { AdmIndexerWindowState().searchDirection = direction != 0 ? 1 : 0; }
  bool ShowDefinitionsMode() override { return AdmIndexerWindowState().showDefinitions; }
  void BuildDefinitionHighlights() override { window_->BuildDefinitionHighlights(); }

  bool DefinesDatabaseFields() override { return window_->DefinesDatabaseFields(); }
  void AddIndexForField(int field) override { window_->AddIndexForField(field); }
  void RemoveIndexForField(int field) override { window_->RemoveIndexForField(field); }
  void RefillFieldList() override {
    if (CIndexerListDlg* list = AdmIndexerWindowState().listWindow) list->RefillFieldList();
  }
  // The list window numbers its lines from 1.
  void RemoveFieldLine(int field) override {
    if (CIndexerListDlg* list = AdmIndexerWindowState().listWindow) list->RemoveFieldLine(field + 1);
  }
  void SetTransactionFieldExists(bool exists) override { AdmIndexerWindowState().transactionFieldExists = exists; }
  void SetTransactionStartColumns(const std::vector<int>& columns) override {
    AdmIndexerWindowState().transactionStarts = columns;
  }

  int PreviousPageLimitChoice() override { return window_->PreviousPageLimitChoice(); }
  void SetPreviousPageLimitChoice(int choice) override { window_->PreviousPageLimitChoice() = choice; }
  void SetPageLimitChoice(int choice) override { window_->PageLimitChoice() = choice; }
  int PageLimit() override { return AdmIndexerWindowState().pageLimit; }
  // A negative limit is stored as 0, so readers of the state need not handle one.
  void SetPageLimit(int pages) override { AdmIndexerWindowState().pageLimit = std::max(pages, 0); }
  void SetReopenNeeded(bool needed) override { window_->SetReopenNeeded(needed); }
  bool InitialSetup() override { return window_->InitialSetup(); }
  void ReadSampleParms() override { window_->ReadSampleParms(); }
  // A code page the sheet could not read leaves the window's as it was.
  void SetDataCodePage(int codePage) override {
    if (codePage > 0) AdmIndexerWindowState().dataCcsid = codePage;
  }
  void RefreshTexts() override { window_->RefreshTexts(); }
  void ApplyParameters() override { window_->ApplyParameters(); }

 private:
  CLineIndexerDlg* window_;
};

// There is one slot, created on first use and kept until the program ends. A second save
// overwrites the first, and a restore without an earlier save puts back default-constructed
// definitions.
std::array<AdmFieldDefinition, 32>& savedDefinitions() {
  static std::array<AdmFieldDefinition, 32> saved;
  return saved;
}

}  // namespace

// The caller owns the link but not the window it points to.
std::unique_ptr<AdmIndexerWindowLink> AdmMakeIndexerWindowLink(CLineIndexerDlg* window) {
  return std::make_unique<LineIndexerLink>(window);
}

bool AdmIndexerFieldSheetReady() { return true; }

// In add mode the sheet gets an empty distance, since a new field has not been matched yet and
// would otherwise receive the value left by an earlier match. The parent window is not used.
int AdmIndexerRunFieldSheet(wxWindow*, int mode, int field) {
  LineIndexerState& st = AdmIndexerWindowState();
  st.fieldMode = mode;
  st.fieldNumber = field;
  // The distance MatchFloatingField found belongs to the field it matched.
  const std::string floating = mode == adm_indexer::kModeAdd ? std::string() : st.floatingDistance;
  return AdmRunFieldSheet(mode, field, floating);
}

bool AdmIndexerTransFieldSheetReady() { return true; }

int AdmIndexerRunTransFieldSheet(wxWindow*, int mode, int field) {
  LineIndexerState& st = AdmIndexerWindowState();
  st.fieldMode = mode;
  st.fieldNumber = field;
  return AdmRunTransFieldSheet(mode, field);
}

bool AdmIndexerParmSheetReady() { return true; }
int AdmIndexerRunParmSheet(wxWindow* parent) { return AdmRunIndexerPropSheet(parent); }

// The format keywords of a new line-data text come from the view
// information of the application sheet the window was opened from.
bool AdmIndexerSetParmsFromViewInfo() {
  // Without a current application sheet the parameters stay untouched and the caller gets false.
  CApplSheet* sheet = CApplSheet::Current();
  if (sheet == nullptr) return false;
  AdmSetParmsFromViewInfo(sheet->viewInfo, 'L');
  return true;
}

void AdmIndexerSaveFieldDefinitions() { savedDefinitions() = AdmFieldDefinitions(); }
// Restoring copies the slot and does not empty it, so the same saved set can be restored again.
void AdmIndexerRestoreFieldDefinitions() { AdmFieldDefinitions() = savedDefinitions(); }

// A definition with a range name is reported as GROUPRANGE under its display name, any other as
// GROUP under its database name. The result is false when the chosen name is empty, although the
// type has been written by then; for a number out of range neither output is touched.
bool AdmIndexerFieldDefinitionIndex(int field, std::string& name, std::string& type) {
  if (field < 0 || field >= kAdmFieldCount) return false;
  const AdmFieldDefinition& d = AdmFieldDefinitions()[static_cast<size_t>(field)];
  if (!d.rangeDbName.empty()) {
    name = d.displayName;
    type = "GROUPRANGE";
  } else {
    name = d.dbName;
    type = "GROUP";
  }
  return !name.empty();
}

std::vector<std::string> AdmIndexerFieldDefinitionNames() {
  const AdmIndexerParms& p = AdmParms();
  // Looks through all indexes in use, not just the one with the same number as the definition.
  auto named = [&](const std::string& name) {
    return std::any_of(p.indexes.begin(), p.indexes.end(), [&](const AdmIndexerIndex& i) { return i.inUse() && i.name == name; });
  };
  std::vector<std::string> names;
  for (int n = 0; n < kAdmFieldCount; ++n) {
    const AdmFieldDefinition& d = AdmFieldDefinitions()[static_cast<size_t>(n)];
    // There may be definitions beyond the last index number, so the bound is tested before the
    // array is read. A name is left out only when the index of the same number is in use and some
    // index in use already carries that name.
    const bool ownIndex = n < kAdmIndexCount && p.indexes[static_cast<size_t>(n)].inUse();
    for (const std::string* name : {&d.dbName, &d.rangeDbName})
      if (!name->empty() && !(ownIndex && named(*name))) names.push_back(*name);
  }
  return names;
}

void AdmIndexerResetFieldDefinition(int field) { AdmResetFieldDefinition(field); }
