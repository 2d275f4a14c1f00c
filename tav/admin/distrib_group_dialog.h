// The distribution group window: adds, copies, changes and shows a group of
// data-distribution definitions (type 'G'), whose content is the ordered
// list of its member definitions. The administrator moves definitions
// between the server's definitions and the members, and orders the members
// by dragging them.
//
// The search window of the definitions and the groups filters the server's
// definition list by name and description; it sends no request.
#pragma once

#include <wx/listctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "tav/admin/distrib_defs.h"
#include "tav/admin/search_dialogs.h"

class wxImageList;

// The process-wide mode of the group window (0 add, 8 add from the
// selected group, 2 update, 3 view).
int& AdmDistribGroupMode();
// Runs the group window in the mode on the object list's selected row.
int AdmRunDistribGroupDlg(wxWindow* parent, int mode);

class CDistribGroupDlg : public ostrell::ui::Dialog {
 public:
  explicit CDistribGroupDlg(wxWindow* parent);
  ~CDistribGroupDlg() override;
  // The group window now open, or null.
  static CDistribGroupDlg* Current();

  int ReadDefinition(const std::string& sourceName);
  int WriteDefinition();
  int RetrieveDefinition(const char* name, char type) { return docs_.RetrieveDefinition(name, type); }
  int StoreDefinition(char type) { return docs_.StoreDefinition(type); }
  int DeleteStoredDefinition(char type) { return docs_.DeleteStoredDefinition(type); }

  wxListCtrl* available() const { return available_; }
  wxListCtrl* members() const { return members_; }
  // The names of a list's rows, in order.
  static std::vector<std::string> names(wxListCtrl* list);

  // The commands and the drag of a member, also for tests.
  void OnAddMember();
  void OnRemoveMember();
  // Starts dragging the member row; points are in the members list's client coordinates.
  void BeginMemberDrag(long row, const wxPoint& at);
  void DragMemberTo(const wxPoint& at);
  void DropMemberAt(const wxPoint& at);
  bool dragging() const { return dragging_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  bool checkFields();
  void updateButtons(bool fromMembers);
  long rowAt(const wxPoint& at) const;
  void endDrag();
  void close(int code);
  bool viewing() const { return docs_.mode == 3; }

  AdmDistribDocs docs_;
  uint16_t nameLen_ = kDistribNameMax;
  uint16_t infoLen_ = kDistribInfoMax;
  wxListCtrl* available_ = nullptr;
  wxListCtrl* members_ = nullptr;
  std::unique_ptr<wxImageList> images_;
  bool dragging_ = false;
  long dragSource_ = -1;
  long dragTarget_ = -1;
};

class CDistribSearchDlg : public CAdmSearchDlgBase {
 public:
  explicit CDistribSearchDlg(wxWindow* parent);
  // The definition is of the type and its upper-cased name and description
  // pass the criteria.
  bool Matches(const AdmDistribNode& hit, char type) const;

 protected:
  bool OnInitDialog() override;
  void listMatches() override;
};
