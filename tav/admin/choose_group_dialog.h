// The dialog in which the administrator picks the application group that an
// application belongs to, and the application sheet's choice it fills.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"
#include "tav/admin/sheet_modes.h"

struct AdmApplGroupNode;
struct AdmServerNode;

// What the application sheet keeps of the chosen group: the group and its
// object size. The sheet's mode decides whether the group must have an
// application identifier left for one more application.
struct AdmApplSheetChoice {
  int mode = kAdmSheetAdd;
  AdmApplGroupNode* group = nullptr;
  uint32_t objSize = 0;
};
AdmApplSheetChoice& AdmApplSheet();

class CChooseApplGroupDlg : public ostrell::ui::Dialog {
 public:
  // The groups of the server (by default the one the tree has selected).
  explicit CChooseApplGroupDlg(wxWindow* parent, AdmServerNode* server = nullptr);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  AdmServerNode* server_;
};
