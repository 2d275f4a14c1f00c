// The indexer parameter text edited as plain text in a resizable window.
// The caller puts the text into AdmParms().text and runs the dialog; after
// it, a text there is the edited one, handed back only when the
// administrator chose to keep the changes.
#pragma once

#include <string>

#include "platform/ui/dialog.h"

class wxSizeEvent;
class wxTextCtrl;

inline constexpr int kAdmParmTextLimit = 32700;

// Set when the editor hands back a text.
bool& AdmIndexerParmsSaved();

class CParmTextEditDlg : public ostrell::ui::Dialog {
 public:
  explicit CParmTextEditDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  // Asks whether to keep the text; false while the dialog stays open.
  void askAndClose(int code);
  void onSize(wxSizeEvent& event);
  void onText();
  wxTextCtrl* edit() const;

  std::string lastText_;
  bool filling_ = false;
};
