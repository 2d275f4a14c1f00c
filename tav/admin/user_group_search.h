// The search dialogs of the users and the groups. Names, descriptions and
// ids are tested in the client over the handle's cached lists; only the
// group criterion of the user search and the member criterion of the group
// search ask the server for members.
#pragma once

#include <string>
#include <vector>

#include "tav/admin/search_dialogs.h"
#include "tav/cs/admin/qvradmcache.h"

class wxListBox;

// Hands the operator the chooser chose to the user or group search dialog.
void AdmSetChosenOperator(AdmOperatorTarget* dialog, int index);

class CSearchUsersDlg : public CAdmSearchDlgBase {
 public:
  explicit CSearchUsersDlg(wxWindow* parent);
  // True when the user meets every criterion as last read by OK.
  bool Matches(const QvrUserFields& user) const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void listMatches() override {}

 private:
  void onLevel(int radio);
  void ListMatches(QvrGroupEntry* carrier);
  std::string uid_;
  bool anyAuthority_ = true;
  uint16_t authority_ = 0;
};

class CSearchGroupsDlg : public CAdmSearchDlgBase {
 public:
  explicit CSearchGroupsDlg(wxWindow* parent);
  // -1 not listed, 0 handled, above 0 a failure that ends the dialog.
  int TestGroup(QvrGroupEntry* group);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void listMatches() override {}

 private:
  void move(int from, int to);
  void onSelection();
  void ListMemberMatches();
  wxListBox* list(int id) const;
  std::string gid_;
  std::vector<std::string> chosenUsers_;
  int widestUsers_ = 0, widestChosen_ = 0;
};
