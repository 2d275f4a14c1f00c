// The server fax dialogs: the cover (template 111) that a print on a fax
// printer of the server opens first, the sender's own data (112), the
// add-address dialog (113) and the fax address book (114) over the user's
// fax profiles on the server.
//
// The dialogs reach client services through GuiFaxServices(), whose unset
// entries call the library on the current session; tests put their own
// profiles and users there.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/widgets/column_list.h"

class wxCommandEvent;
class wxTextCtrl;
class CFaxAddressList;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogFaxCover{111};
inline constexpr ostrell::ui::DialogId kDialogFaxSender{112};
inline constexpr ostrell::ui::DialogId kDialogFaxAddEntry{113};
inline constexpr ostrell::ui::DialogId kDialogFaxAddressBook{114};
inline constexpr ostrell::ui::ControlId kControlFaxRecipientName{356};
inline constexpr ostrell::ui::ControlId kControlFaxRecipientCompany{364};
inline constexpr ostrell::ui::ControlId kControlFaxRecipientFax{355};
inline constexpr ostrell::ui::ControlId kControlFaxSenderName{358};
inline constexpr ostrell::ui::ControlId kControlFaxSenderCompany{359};
inline constexpr ostrell::ui::ControlId kControlFaxSenderPhone{363};
inline constexpr ostrell::ui::ControlId kControlFaxSenderFax{357};
inline constexpr ostrell::ui::ControlId kControlFaxCoverPage{360};
inline constexpr ostrell::ui::ControlId kControlFaxSubject{365};
inline constexpr ostrell::ui::ControlId kControlFaxNotes{366};
inline constexpr ostrell::ui::ControlId kControlFaxNotesLabel{409};
inline constexpr ostrell::ui::ControlId kControlFaxSender{338};
inline constexpr ostrell::ui::ControlId kControlFaxAddressBook{277};
inline constexpr ostrell::ui::ControlId kControlFaxAddToBook{288};
inline constexpr ostrell::ui::ControlId kControlFaxBookList{374};
inline constexpr ostrell::ui::ControlId kControlFaxBookFind{283};
inline constexpr ostrell::ui::ControlId kControlFaxBookFindPrevious{284};
inline constexpr ostrell::ui::ControlId kControlFaxBookFindNext{285};
inline constexpr ostrell::ui::ControlId kControlFaxBookDelete{348};
inline constexpr ostrell::ui::ControlId kControlFaxEntryName{350};
inline constexpr ostrell::ui::ControlId kControlFaxEntryPublic{341};
inline constexpr ostrell::ui::ControlId kControlFaxLookup{372};
inline constexpr ostrell::ui::TextId kTextFaxEntryPublic{9042};
inline constexpr ostrell::ui::TextId kTextFaxEntryPrivate{9043};
inline constexpr ostrell::ui::TextId kTextFaxWait{9201};
inline constexpr ostrell::ui::TextId kTextFaxNotFound{10010};
inline constexpr ostrell::ui::TextId kTextFaxNotFoundBefore{10011};
inline constexpr ostrell::ui::TextId kTextFaxNotFoundAfter{10012};
inline constexpr ostrell::ui::TextId kTextFaxEntryNameBlank{10044};
inline constexpr ostrell::ui::TextId kTextFaxDeleteEntry{10060};
inline constexpr ostrell::ui::TextId kTextFaxEntryExists{10061};
inline constexpr ostrell::ui::TextId kTextFaxNoEntries{10065};
}  // namespace gui_ids

// Lengths of the fax texts, in characters.
inline constexpr int kGuiFaxNameMax = 50;
inline constexpr int kGuiFaxNumberMax = 32;
inline constexpr int kGuiFaxCoverPageMax = 8;
inline constexpr int kGuiFaxSubjectMax = 50;
inline constexpr int kGuiFaxNotesLines = 4;
inline constexpr int kGuiFaxNotesLineMax = 50;
inline constexpr int kGuiFaxNotesMax = kGuiFaxNotesLines * kGuiFaxNotesLineMax;
inline constexpr int kGuiFaxEntryNameMax = 50;
// The cover dialog's code when the archive lookup failed as it opened.
inline constexpr int kGuiFaxEndedByItself = 3;

// The fax texts the print hands to the server (set by the cover's OK).
struct GuiFaxTexts {
  std::string rAttn, rCompany, rFax;
  std::string sFrom, sCompany, sPhone, sFax, sCoverPage;
  std::string subject;
  std::string notes;  // lines ended by CR LF
};
GuiFaxTexts& GuiFaxText();

// Client services as the fax dialogs use them; unset entries call the library.
struct GuiFaxServicesTable {
  std::function<QvrResult(QvrHandle*)> loadProfiles;
  std::function<QvrFaxPrintProfile*(QvrHandle*)> firstProfile;
  std::function<QvrFaxPrintProfile*(QvrHandle*)> lastProfile;
  std::function<QvrFaxPrintProfile*(QvrFaxPrintProfile*)> nextProfile;
  std::function<QvrFaxPrintProfile*(QvrFaxPrintProfile*)> prevProfile;
  std::function<QvrResult(QvrHandle*, const QvrFaxPrintProfile*)> saveProfile;
  std::function<QvrResult(QvrFaxPrintProfile*)> deleteProfile;
  std::function<QvrUserFields*(QvrHandle*)> userInfo;
  std::function<QvrResult(QvrHandle*, const QvrUserFields*)> updateUser;
  // The archive's texts for a hit (hit not null) or a document: recipient
  // name, company and fax, sender name, company, phone and fax, cover page.
  std::function<QvrResult(QvrHandle*, QvrHit*, QvrOpenDoc*, std::string (&texts)[8])> faxOptions;
};
GuiFaxServicesTable& GuiFaxServices();

// The address book's list: every profile of the session, a row per entry
// named by text 9042 (public) or 9043 (private). Items are profile nodes.
class CFaxAddressList : public CColumnList {
 public:
  explicit CFaxAddressList(QvrHandle* session) : session_(session) {}
  static QvrFaxPrintProfile* Profile(Item item) { return reinterpret_cast<QvrFaxPrintProfile*>(item); }
  static std::string RowText(const QvrFaxPrintProfile* profile);

 protected:
  std::string ItemText(Item item) const override;
  Item FirstItem() const override;
  Item LastItem() const override;
  Item NextItem(Item item) const override;
  Item PrevItem(Item item) const override;

 private:
  QvrHandle* session_;
};

class CFaxCoverDlg : public ostrell::ui::Dialog {
 public:
  // hit: the first selected hit when hits print; else doc: the document.
  CFaxCoverDlg(wxWindow* parent, QvrHandle* session, QvrHit* hit, QvrOpenDoc* doc);
  ~CFaxCoverDlg() override;

  // The cover dialog now open, which the add-address dialog reads.
  static CFaxCoverDlg* Current();

  void FillSenderFromUser();
  bool LookUpFaxOptions();
  void OnSender();
  void OnAddressBook();
  void OnAddToAddressBook();
  const std::string& AcceptedNotes() const { return notes_; }
  int EndedEarly() const { return endedEarly_; }
  QvrHandle* Session() const { return session_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void updateButtons();
  void sizeTextBoxes();
  void onRecipientChange(wxCommandEvent& event);
  void onNotesUpdate(wxCommandEvent& event);
  void onButton(wxCommandEvent& event);
  bool anyProfile() const;

  QvrHandle* session_;
  QvrHit* hit_;
  QvrOpenDoc* doc_;
  CFaxCoverDlg* previous_ = nullptr;
  std::string notes_;
  int endedEarly_ = 0;
};

// Where a find in the address book starts and which way it walks.
enum class GuiFaxFind { FromStart = 0, Backwards = 1, Forwards = 2 };

class CFaxAddressBookDlg : public ostrell::ui::Dialog {
 public:
  CFaxAddressBookDlg(wxWindow* parent, QvrHandle* session);

  CFaxAddressList* List() const { return list_; }
  // After OK or a double click: the entry chosen; null otherwise.
  QvrFaxPrintProfile* Chosen() const { return chosen_; }
  // Searches the rows for the find history's newest text; a match becomes
  // the current row. Tells the user when there is none.
  bool FindInList(GuiFaxFind direction);
  void OnFind();
  void OnFindStep(bool forwards);
  void OnDelete();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  // Makes the list in the placeholder's (or the former list's) place.
  void makeList(int select);
  void showSelected();
  void onSelChange(wxCommandEvent& event);
  void onDoubleClick(wxCommandEvent& event);
  void onButton(wxCommandEvent& event);

  QvrHandle* session_;
  CFaxAddressList* list_ = nullptr;
  wxFont listFont_;
  QvrFaxPrintProfile* chosen_ = nullptr;
};

class CFaxAddEntryDlg : public ostrell::ui::Dialog {
 public:
  CFaxAddEntryDlg(wxWindow* parent, QvrHandle* session);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QvrHandle* session_;
};

class CFaxSenderDlg : public ostrell::ui::Dialog {
 public:
  CFaxSenderDlg(wxWindow* parent, QvrHandle* session);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QvrHandle* session_;
};

// Runs the cover dialog; true on OK with the texts in GuiFaxText().
bool GuiRunFaxCover(wxWindow* parent, QvrHandle* session, QvrHit* hit, QvrOpenDoc* doc);

// Fills the print dialog's fax cover ('F') and banner ('I') hooks; a hook
// set before is kept and asked for the other kinds of printer.
void GuiInstallFaxBanner();
