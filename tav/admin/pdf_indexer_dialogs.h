// The graphical PDF indexer's definition dialogs: the trigger, field and
// index dialogs that add, update and delete the definitions of
// AdmPdfState() from the selection on the page window. Each reads its mode
// and target from the state, talks to the indexer window only through the
// host, and changes the tables at once on OK.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/admin/pdf_indexer_host.h"
#include "tav/admin/pdf_page_text.h"

namespace adm_pdf_dialogs {
using ostrell::ui::ControlId;
using ostrell::ui::DialogId;
using ostrell::ui::TextId;
// The dialogs' modes as the state holds them.
inline constexpr int kModeAdd = 0;
inline constexpr int kModeUpdate = 2;
inline constexpr int kModeDelete = 0x10000;
// Trigger dialog.
inline constexpr DialogId kTriggerTemplate{194};
inline constexpr ControlId kTriggerNumberLabel{2191};
inline constexpr ControlId kTriggerNumber{2192};
inline constexpr ControlId kAnyPage{2178};
inline constexpr ControlId kOffsetPage{2189};
inline constexpr ControlId kOffsetLabel{2190};
inline constexpr ControlId kOffset{2193};
inline constexpr ControlId kUlh{2183};
inline constexpr ControlId kUlv{2185};
inline constexpr ControlId kLrh{2187};
inline constexpr ControlId kLrv{2188};
inline constexpr ControlId kTriggerText{1883};
inline constexpr ControlId kPageBox{2180};
inline constexpr ControlId kTriggerTextLabel{1927};
inline constexpr ControlId kUpperLeftLabel{2181};
inline constexpr ControlId kUlhLabel{2174};
inline constexpr ControlId kUlvLabel{2176};
inline constexpr ControlId kLowerRightLabel{2186};
inline constexpr ControlId kLrhLabel{2182};
inline constexpr ControlId kLrvLabel{2184};
// Field dialog.
inline constexpr DialogId kFieldTemplate{195};
inline constexpr ControlId kFieldNumberLabel{2194};
inline constexpr ControlId kFieldNumber{2195};
inline constexpr ControlId kFieldTrigger{1861};
inline constexpr ControlId kFieldTriggerLabel{1901};
inline constexpr ControlId kBase{1864};
inline constexpr ControlId kBaseLabel{1917};
inline constexpr ControlId kConstant{1854};
inline constexpr ControlId kConstantLabel{1930};
inline constexpr ControlId kSelectedText{1904};
inline constexpr ControlId kSelectedTextLabel{1903};
inline constexpr ControlId kSamePage{1921};
inline constexpr ControlId kTriggerLater{1922};
inline constexpr ControlId kTriggerEarlier{1923};
inline constexpr ControlId kDefault{1679};
inline constexpr ControlId kDefaultLabel{1680};
inline constexpr ControlId kMask{1862};
inline constexpr ControlId kMaskLabel{1936};
// Index dialog.
inline constexpr DialogId kIndexTemplate{196};
inline constexpr ControlId kIndexNumberLabel{2196};
inline constexpr ControlId kIndexNumber{2197};
inline constexpr ControlId kIndexName{1887};
inline constexpr ControlId kIndexNameLabel{1931};
inline constexpr ControlId kIndexType{1886};
inline constexpr ControlId kIndexTypeLabel{1932};
inline constexpr ControlId kAvailable{1891};
inline constexpr ControlId kAvailableLabel{1933};
inline constexpr ControlId kInIndex{1892};
inline constexpr ControlId kInIndexLabel{1934};
inline constexpr ControlId kAddField{2198};
inline constexpr ControlId kRemoveField{2199};
inline constexpr ControlId kBreakYes{1889};
inline constexpr ControlId kBreakNo{1890};
inline constexpr ControlId kBreakLabel{1902};
inline constexpr ControlId kFieldsBox{1345};
// Texts.
inline constexpr TextId kTextTriggerWord{64090};
inline constexpr TextId kTextFieldWord{64088};
inline constexpr TextId kTextIndexWord{64089};
inline constexpr TextId kTextTriggerTitle{63864};
inline constexpr TextId kTextFieldTitle{63865};
inline constexpr TextId kTextIndexTitle{63869};
inline constexpr TextId kTextAdd{63065};
inline constexpr TextId kTextUpdate{63066};
inline constexpr TextId kTextDelete{63871};
inline constexpr TextId kTextGroup{63786};
inline constexpr TextId kTextNoField{62247};
inline constexpr TextId kTextNoName{62248};
inline constexpr TextId kTextBadMask{62250};
inline constexpr TextId kTextNameTaken{62259};
inline constexpr TextId kTextRemove{62260};
inline constexpr TextId kTextInUse{62261};
inline constexpr TextId kTextBadOffset{62355};
// The characters a mask may hold.
inline constexpr const char* kMaskCharacters = "@#^%=";
}  // namespace adm_pdf_dialogs

// The database field names of the application's group, which the index
// dialog offers as index names; whoever opens the indexer sets them.
std::vector<std::string>& AdmPdfGroupFieldNames();

// The selection record a dialog makes its definition of: the first area of
// the page window that is a selection or is filled; false when there is none.
bool AdmPdfFirstSelection(CPdfPageWnd* page, PdfSelection& out);

class CPdfTriggerDlg : public ostrell::ui::Dialog {
 public:
  explicit CPdfTriggerDlg(PdfIndexerHost& host);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  int chosenNumber() const;
  int pageOffsetNow() const;
  void onPageChoice(bool anyPage);

  PdfIndexerHost& host_;
  int mode_ = 0;
  int currentPage_ = 1;
};

class CPdfFieldDlg : public ostrell::ui::Dialog {
 public:
  explicit CPdfFieldDlg(PdfIndexerHost& host);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  int chosenNumber() const;
  int chosenTrigger() const;
  bool maskAllowed(int field) const;
  void evaluateTrigger();
  void showBox(bool fromTrigger);
  void enableLocation(bool on);
  void onConstantEdited();
  bool storeField(int number);

  PdfIndexerHost& host_;
  int mode_ = 0;
  int currentPage_ = 1;
  bool haveSelection_ = false;
  PdfSelection selection_{};
  // The trigger's upper-left corner and whether the trigger base may be chosen.
  double triggerH_ = 0, triggerV_ = 0;
  bool baseAllowed_ = false;
};

class CPdfIndexDlg : public ostrell::ui::Dialog {
 public:
  explicit CPdfIndexDlg(PdfIndexerHost& host);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  int chosenNumber() const;
  void showIndex(int index);
  void updateAdd();
  void updateRemove();
  void move(bool in);
  void showField(int listId);
  bool storeIndex(int number);

  PdfIndexerHost& host_;
  int mode_ = 0;
  bool canAdd_ = false, canRemove_ = false;
};
