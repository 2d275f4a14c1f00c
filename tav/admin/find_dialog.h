// The find-text dialog: asks for a text, offering the texts found before.
// The history, the match-case flag and the text the next find uses are kept
// by the object list view; after OK the caller reads them from there.
#pragma once

#include "platform/ui/dialog.h"

class CAdminListView;

class CAdmFindDlg : public ostrell::ui::Dialog {
 public:
  explicit CAdmFindDlg(wxWindow* parent, CAdminListView* list = nullptr);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  CAdminListView* list_;
};
