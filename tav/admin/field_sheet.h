// The field sheets of the graphical indexer: one FIELD of the indexer state
// added, changed or deleted, a normal field placed relative to a trigger
// from the text selected on the sample page or a constant field
// (CFieldSheet), or the one transaction field whose value is read from
// column ranges that follow a mask (CTransFieldSheet). When the indexer
// window defines database fields (the report wizard), each sheet has a
// second page that defines the database and folder fields of the field in
// AdmFieldDefinitions().
//
// The sheets run modally from AdmRunFieldSheet and AdmRunTransFieldSheet;
// what they change is in the indexer state, the field definitions and,
// through AdmIndexerWindow(), the window's index, list and highlights.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"
#include "tav/admin/indexer_sheet_page.h"

struct AdmIndexerField;
struct AdmIndexerIndex;
struct AdmServerNode;
struct SampleSelection;

namespace adm_ids {
using ostrell::ui::ControlId;
using ostrell::ui::DialogId;
using ostrell::ui::TextId;
inline constexpr DialogId kDialogFieldPage{1123};
inline constexpr DialogId kDialogFieldExtPage{188};
inline constexpr DialogId kDialogTransFieldPage{1124};
inline constexpr DialogId kDialogTransFieldExtPage{1175};
// Both first pages.
inline constexpr ControlId kFldNumber{1853};
inline constexpr ControlId kFldNumberLabel{1916};
inline constexpr ControlId kFldLength{1860};
inline constexpr ControlId kFldLengthLabel{1924};
// The field page.
inline constexpr ControlId kFldTrigger{1861};
inline constexpr ControlId kFldTriggerLabel{1917};
inline constexpr ControlId kFldBase{1864};
inline constexpr ControlId kFldBaseLabel{1901};
inline constexpr ControlId kFldTriggerAbove{1922};
inline constexpr ControlId kFldTriggerBelow{1923};
inline constexpr ControlId kFldDirectionLabel{1135};
inline constexpr ControlId kFldRecord{1858};
inline constexpr ControlId kFldRecordLabel{1918};
inline constexpr ControlId kFldColumn{1859};
inline constexpr ControlId kFldColumnLabel{1919};
inline constexpr ControlId kFldPlacementLabel{1898};
inline constexpr ControlId kFldPlacementNote1{1899};
inline constexpr ControlId kFldPlacementNote2{1900};
inline constexpr ControlId kFldSelected{1904};
inline constexpr ControlId kFldSelectedLabel{1903};
inline constexpr ControlId kFldDefault{1679};
inline constexpr ControlId kFldDefaultLabel{1680};
inline constexpr ControlId kFldConstant{1854};
inline constexpr ControlId kFldConstantLabel{1930};
// The transaction field page.
inline constexpr ControlId kTrnOrder{1863};
inline constexpr ControlId kTrnMask{1862};
inline constexpr ControlId kTrnFirstStart{1865};  // start of piece i: 1865 + 2i, end 1866 + 2i
inline constexpr ControlId kTrnLastEnd{1880};
inline constexpr ControlId kTrnLabel1935{1935};
inline constexpr ControlId kTrnLabel1936{1936};
inline constexpr ControlId kTrnLabel1937{1937};
inline constexpr ControlId kTrnLabel1938{1938};
inline constexpr ControlId kTrnLabel1939{1939};
inline constexpr ControlId kTrnLabel1940{1940};
inline constexpr ControlId kTrnLabel1941{1941};
inline constexpr ControlId kTrnLabel1942{1942};
inline constexpr ControlId kTrnLabel1943{1943};
inline constexpr ControlId kTrnLabel1944{1944};
inline constexpr ControlId kTrnLabel1945{1945};
inline constexpr ControlId kTrnLabel1946{1946};
inline constexpr ControlId kTrnLabel1947{1947};
inline constexpr ControlId kTrnLabel1948{1948};
inline constexpr ControlId kTrnLabel1949{1949};
// The extension pages.
inline constexpr ControlId kExtDbName{1151};
inline constexpr ControlId kExtTransDbName{2031};
inline constexpr ControlId kExtRangeDbName{1150};
inline constexpr ControlId kExtRangeName1{2066};
inline constexpr ControlId kExtRangeName2{2068};
inline constexpr ControlId kExtDisplayName{2028};
inline constexpr ControlId kExtType{1120};
inline constexpr ControlId kExtUsage{1521};
inline constexpr ControlId kExtCase{1522};
inline constexpr ControlId kExtStringType{1524};
inline constexpr ControlId kExtStringLength{1122};
inline constexpr ControlId kExtSegmentDate{1378};
inline constexpr ControlId kExtExpirationDate{1689};
inline constexpr ControlId kExtStringLabel1{1282};
inline constexpr ControlId kExtStringLabel2{1137};
inline constexpr ControlId kExtStringLabel3{1281};
inline constexpr ControlId kExtStringLabel4{1138};
// Texts.
inline constexpr TextId kTextFieldSheetCaption{64032};
inline constexpr TextId kTextFieldLine{64088};
inline constexpr TextId kTextTriggerLine{64090};
inline constexpr TextId kTextFieldPageTitle{63865};
inline constexpr TextId kTextTitleAdd{63065};
inline constexpr TextId kTextTitleModify{63066};
inline constexpr TextId kTextTitleDelete{63871};
inline constexpr TextId kTextOrderByRow{63852};
inline constexpr TextId kTextOrderByCol{63853};
inline constexpr TextId kTextUsageSegment{63345};
inline constexpr TextId kTextUsageFilter{63346};
inline constexpr TextId kTextCaseUpper{63362};
inline constexpr TextId kTextCaseLower{63363};
inline constexpr TextId kTextCaseMixed{63364};
inline constexpr TextId kTextStringFixed{63365};
inline constexpr TextId kTextStringVariable{63366};
inline constexpr TextId kTextBusyListing{63950};
// Messages.
inline constexpr TextId kTextNoConstant{62262};
inline constexpr TextId kTextBadFieldRecord{62242};
inline constexpr TextId kTextBadFieldColumn{62243};
inline constexpr TextId kTextBadFieldLength{62246};
inline constexpr TextId kTextDefineDbField{62295};
inline constexpr TextId kTextFieldInIndex{62261};
inline constexpr TextId kTextRemoveField{62260};
inline constexpr TextId kTextMaskLength{62250};
inline constexpr TextId kTextPieceNoStart{62252};
inline constexpr TextId kTextPieceNoEnd{62253};
inline constexpr TextId kTextPieceBadStart{54897};
inline constexpr TextId kTextPieceBadEnd{54899};
inline constexpr TextId kTextPieceLength{63860};
inline constexpr TextId kTextPiecesTouch{62258};
inline constexpr TextId kTextMaskMismatch{62263};
inline constexpr TextId kTextNoDbName{54860};
inline constexpr TextId kTextBadDbName{54861};
inline constexpr TextId kTextNoFolderName{54925};
inline constexpr TextId kTextTooLongForServer{62325};
inline constexpr TextId kTextBadStringLength{62327};
inline constexpr TextId kTextDbNameTaken{62194};
inline constexpr TextId kTextFolderNameTaken{62192};
}  // namespace adm_ids

// The modes the indexer window opens its dialogs and sheets in.
inline constexpr int kAdmIndexerAdd = 0;
inline constexpr int kAdmIndexerModify = 2;
inline constexpr int kAdmIndexerDelete = 0x10000;

// What the report wizard creates for one FIELD: its database field (two for
// a transaction field's range) and its folder field.
struct AdmFieldDefinition {
  std::string dbName;             // at most 18 characters
  std::string rangeDbName;        // transaction fields only
  std::string rangeDisplayName1;  // folder fields of the range's two database fields
  std::string rangeDisplayName2;
  std::string displayName;  // folder field, or the range's name; at most 60 characters
  int usage = 0;            // 0 segment, 1 filter
  int typeIndex = 4;        // of the nine type texts; 4 the string type
  int caseIndex = 0;
  int stringType = 0;
  int stringLength = 0;  // 1 to 254 for strings
  int segmentDate = 0;
  int expirationDate = 0;
};
inline constexpr int kAdmFieldTypeCount = 9;
inline constexpr int kAdmStringTypeIndex = 4;
std::array<AdmFieldDefinition, 32>& AdmFieldDefinitions();
void AdmResetFieldDefinition(int field);
// Whether the report wizard's storage page chose expiration by an
// expiration-date field: then a date field may be the expiration date.
bool& AdmExpiresByDateField();

// "Field n" of the list window for entry field (from 0).
std::string AdmFieldListText(int field);
// True when the index names FIELDn+1 among its fields, blanks and case aside.
bool AdmIndexNamesField(const AdmIndexerIndex& index, int field);
// True when some index in use names FIELDn+1 among its fields.
bool AdmFieldInIndex(int field);

// What both field sheets share.
// A whole number from low to high, stored in out when given.
bool AdmFieldWholeNumber(const std::string& text, int32_t low, int32_t high, int32_t* out = nullptr);
// The text textId followed by the number: "Field 3".
std::string AdmFieldNumberedText(int textId, int number);
// The text's length on the node's server; its byte length without a session.
int AdmServerTextLength(AdmServerNode* node, const std::string& text);
// The first page's title for the mode.
std::string AdmFieldPageTitle(int mode);
// The open indexer window the sheets run over, or null.
wxWindow* AdmFieldSheetParent();
// The entry whose definition the extension page edits: the field itself, or
// the first free entry when adding (-1 none free); kAdmNoExtPage when the
// sheet has no extension page.
inline constexpr int kAdmNoExtPage = -2;
int AdmFieldExtPageField(int mode, int field);
// Shows a created field sheet modally without Apply, then destroys it.
int AdmRunIndexerFieldSheet(ostrell::ui::PropertySheet* sheet);
// The number list: the entry alone and fixed, or every free entry to add.
void AdmFillFieldNumbers(AdmIndexerSheetPage& page, std::vector<int>& numbers, const AdmIndexerField* entry, int field);
// The entry behind the list's selected row, -1 none.
int AdmChosenNumber(const AdmIndexerSheetPage& page, int listId, const std::vector<int>& numbers);
// False after its message, with the extension page shown, while database
// fields are defined and the extension page was not accepted.
bool AdmFieldExtPageReady(ostrell::ui::PropertySheet& sheet, bool accepted, bool hasExtPage);

class CFieldPage;
class CField_ExtPage;
class CTransFieldPage;
class CTransField_ExtPage;

class CFieldSheet : public ostrell::ui::PropertySheet {
 public:
  // mode kAdmIndexerAdd, kAdmIndexerModify or kAdmIndexerDelete; field the
  // entry (from 0) in modify and delete mode; floatingRecord the record
  // distance of the selection from a floating trigger, as the window found it.
  CFieldSheet(const std::string& caption, wxWindow* parent, int mode, int field, std::string floatingRecord);
  ~CFieldSheet() override;

  int mode() const { return mode_; }
  int field() const { return field_; }
  const std::string& floatingRecord() const { return floatingRecord_; }
  CFieldPage* fieldPage() const { return page_; }
  CField_ExtPage* extPage() const { return ext_; }
  bool extPageAccepted = false;
  int selectionServerLength = 0;

 private:
  int mode_;
  int field_;
  std::string floatingRecord_;
  CFieldPage* page_ = nullptr;
  CField_ExtPage* ext_ = nullptr;
};
CFieldSheet*& AdmFieldSheet();

class CFieldPage : public AdmIndexerSheetPage {
 public:
  explicit CFieldPage(CFieldSheet* sheet);
  bool OnInitPage() override;
  bool OnApply() override;
  void OnCancel() override;

  bool fromSelection() const { return fromSelection_; }
  // The entry chosen in the number list (from 0), -1 none.
  int chosenField() const;
  // The trigger entry (from 0) chosen in the trigger list, -1 none.
  int chosenTrigger() const;
  void OnTriggerChange();
  void OnBaseChange();
  void OnDirection(int radio);
  void OnConstantChange();

 private:
  bool checkAndStore();
  void deleteField();
  void showDirection(bool on);
  void computeColumn();
  void enablePlacement(bool on);
  bool triggerFloats(int trigger) const;

  CFieldSheet* owner_;
  bool fromSelection_ = true;
  bool haveSelection_ = false;
  int selRecord_ = 0, selColumn_ = 0, selLength_ = 0;
  std::string selText_;
  std::vector<int> numbers_;   // entries of the number list
  std::vector<int> triggers_;  // entries of the trigger list
};

// The type, usage, case and string-type lists both extension pages share.
class AdmFieldExtPageBase : public AdmIndexerSheetPage {
 public:
  AdmFieldExtPageBase(int templateId, std::string title, int field);
  int field() const { return field_; }

 protected:
  void initLists(const AdmFieldDefinition& d, int selectionServerLength);
  void applyTypeRules();
  bool stringType() const;
  int typeIndex() const;
  // False after its message: the string length when the type is a string.
  bool checkStringLength(int* length);
  void storeLists(AdmFieldDefinition& d, int length) const;
  // Server lengths measured with the current server's session.
  bool fits(const std::string& text, int maximum) const;

  int field_;
  AdmServerNode* node_ = nullptr;
  std::vector<int> types_;  // entries of the type list, as indexes of the nine
};

class CField_ExtPage : public AdmFieldExtPageBase {
 public:
  explicit CField_ExtPage(CFieldSheet* sheet, int field);
  bool OnInitPage() override;
  bool OnKillActive() override;
  void OnTypeChange();

 private:
  void applyDateRules();
  CFieldSheet* owner_;
};

class CTransFieldSheet : public ostrell::ui::PropertySheet {
 public:
  CTransFieldSheet(const std::string& caption, wxWindow* parent, int mode, int field);
  ~CTransFieldSheet() override;

  int mode() const { return mode_; }
  int field() const { return field_; }
  CTransFieldPage* fieldPage() const { return page_; }
  CTransField_ExtPage* extPage() const { return ext_; }
  bool extPageAccepted = false;
  int selectionServerLength = 0;

 private:
  int mode_;
  int field_;
  CTransFieldPage* page_ = nullptr;
  CTransField_ExtPage* ext_ = nullptr;
};
CTransFieldSheet*& AdmTransFieldSheet();

class CTransFieldPage : public AdmIndexerSheetPage {
 public:
  explicit CTransFieldPage(CTransFieldSheet* sheet);
  bool OnInitPage() override;
  bool OnApply() override;
  void OnCancel() override;

  int chosenField() const;
  void OnMaskChange();
  int currentLength() const { return currentLength_; }
  int selectionCount() const { return selectionCount_; }

 private:
  bool checkAndStore(std::vector<int>* starts);
  void deleteField();
  void markPieces(const std::vector<int>& starts);

  CTransFieldSheet* owner_;
  int currentLength_ = 0;
  int longest_ = 0;
  int selectionCount_ = 0;
  int selRecord_ = 0;
  std::vector<std::string> texts_;
  std::vector<int> numbers_;
};

class CTransField_ExtPage : public AdmFieldExtPageBase {
 public:
  explicit CTransField_ExtPage(CTransFieldSheet* sheet, int field);
  bool OnInitPage() override;
  bool OnKillActive() override;

 private:
  CTransFieldSheet* owner_;
};

// Run the sheets modally over the open indexer window with caption 64032;
// kIdOk or kIdCancel. field is the entry (from 0) in modify and delete mode.
int AdmRunFieldSheet(int mode, int field, const std::string& floatingRecord = {});
int AdmRunTransFieldSheet(int mode, int field);
