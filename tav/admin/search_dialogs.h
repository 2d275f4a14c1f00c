// The search-operator chooser and the search dialogs of the printers and the
// storage sets. The searches work on the lists the server node holds and
// send no request; OK fills the object list with the matching objects.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

struct AdmServerNode;

namespace adm_ids {
inline constexpr ostrell::ui::DialogId kDialogOperator{109};
inline constexpr ostrell::ui::DialogId kDialogSearchPrinters{1081};
inline constexpr ostrell::ui::DialogId kDialogSearchStorageSets{1059};
inline constexpr ostrell::ui::TextId kTextOperatorTitle{63509};
inline constexpr ostrell::ui::TextId kTextCriterionName{63068};
inline constexpr ostrell::ui::TextId kTextCriterionDescription{63069};
inline constexpr ostrell::ui::TextId kTextCriterionQueue{63077};
inline constexpr ostrell::ui::TextId kTextNothingFound{62057};
inline constexpr int kSearchName = 1140;
inline constexpr int kSearchDescription = 1015;
inline constexpr int kSearchQueue = 1706;
inline constexpr int kSearchNameOp = 1443;
inline constexpr int kSearchDescriptionOp = 1031;
inline constexpr int kSearchQueueOp = 1705;
inline constexpr int kSearchPrinterKinds = 1623;
inline constexpr int kSearchFaxKind = 1703;
inline constexpr int kSearchSetName = 1628;
inline constexpr int kSearchSetNameOp = 1670;
}  // namespace adm_ids

// The label of the criterion whose operator is being chosen; the search
// dialog puts it here before it opens the chooser, which shows it in its title.
std::string& AdmOperatorLabel();

// A search dialog that takes the operator the chooser hands it.
class AdmOperatorTarget {
 public:
  virtual ~AdmOperatorTarget() = default;
  virtual void SetChosenOperator(int index) = 0;
};

class CAdmOperatorDlg : public ostrell::ui::Dialog {
 public:
  explicit CAdmOperatorDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;

 private:
  void choose(int index);
};

// The criteria of one search dialog: pattern controls, their operator
// buttons and prompt texts, and the operator of each (like at the start).
struct AdmSearchCriterion {
  int edit;
  int button;
  int prompt;
  int limit;
  int op = 4;
  std::string pattern;
};

class CAdmSearchDlgBase : public ostrell::ui::Dialog, public AdmOperatorTarget {
 public:
  CAdmSearchDlgBase(int templateId, wxWindow* parent);
  void SetChosenOperator(int index) override { chosen_ = index; }
  int op(size_t criterion) const { return criteria_[criterion].op; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  // The rows of the matching objects, in the node's order.
  virtual void listMatches() = 0;
  bool matches(size_t criterion, const std::string& value) const;
  // Adds a row unless append mode finds the name listed already.
  void addRow(const std::string& name, int image, const std::string& description);

  std::vector<AdmSearchCriterion> criteria_;
  AdmServerNode* node_ = nullptr;

 private:
  void onOperatorButton(size_t criterion);
  int chosen_ = -1;
};

class CSearchPrtrsDlg : public CAdmSearchDlgBase {
 public:
  explicit CSearchPrtrsDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;
  void listMatches() override;

 private:
  void onKind(int clicked);
};

class CSearchStorageSetsDlg : public CAdmSearchDlgBase {
 public:
  explicit CSearchStorageSetsDlg(wxWindow* parent);

 protected:
  void listMatches() override;
};
