// The server fax dialogs: cover, sender, add-address and address book, and
// the print dialog's hooks for fax and banner printers.
#include "tav/gui/print/fax.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/print/banner.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/env/screen.h"

namespace {

namespace ids = gui_ids;

// The innermost running cover dialog. Each cover remembers the one it displaced in previous_, so
// the pointer works as a stack: OnInitDialog pushes and the destructor pops.
CFaxCoverDlg* gCurrentCover = nullptr;

// A result of notice severity still counts as success; severities above it are reported to the
// user.
bool failed(const QvrResult& r) { return r.severity > QVR_SEV_NOTICE; }

// At most max characters of a UTF-8 text, cut at a character boundary.
std::string cutChars(const std::string& text, size_t max) {
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && chars++ == max) return text.substr(0, i);
  }
  return text;
}

// Copies a text into a fixed field of a profile record, cut to fit.
template <size_t N>
void copyField(char (&field)[N], const std::string& text, size_t maxChars) {
  const std::string cut = cutChars(text, maxChars);
  // Two limits in different units apply: maxChars counts characters, N - 1 counts bytes. The
  // second keeps the terminator written at field[n] inside the array.
  const size_t n = std::min(cut.size(), N - 1);
  std::memcpy(field, cut.data(), n);
  field[n] = '\0';
}

// Building a std::string from a null pointer is undefined, so the nullable text members of the
// records go through here.
std::string orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The text occurs in the row: byte for byte with match case, else without
// regard to case in the user's locale.
bool rowContains(const std::string& row, const std::string& text, bool matchCase) {
  if (matchCase) return row.find(text) != std::string::npos;
  if (text.size() > row.size()) return false;
  for (size_t at = 0; at + text.size() <= row.size(); ++at) {
    if (QvrOs_StrNICmpLocale(row.c_str() + at, text.c_str(), text.size()) == 0) return true;
  }
  return false;
}

// Does nothing when the id is missing or is not a button.
void makeDefault(wxWindow* dialog, int id) {
  if (auto* button = dynamic_cast<wxButton*>(dialog->FindWindow(id))) button->SetDefault();
}

// A client-services call under the plain wait of the fax dialogs.
template <typename Call>
auto underWait(Call&& call) {
  // The wait ends before the result is handed back, so a caller's error message appears after the
  // wait is over. The call must return a value, since it is held across GuiEndWait().
  GuiBeginWait(false, ids::kTextFaxWait);
  auto result = call();
  GuiEndWait();
  return result;
}

// ---- The services, by default the library's ----

QvrResult loadProfiles(QvrHandle* h) {
  // The table is consulted at each call, so an entry set later takes effect at once; an entry left
  // unset falls back to the library function. The wrappers below follow the same pattern, and the
  // dialogs reach the library's profile and user calls through them.
  auto& s = GuiFaxServices();
  return s.loadProfiles ? s.loadProfiles(h) : QvrCs_LoadFaxPrintProfiles(h);
}
QvrFaxPrintProfile* firstProfile(QvrHandle* h) {
  auto& s = GuiFaxServices();
  return s.firstProfile ? s.firstProfile(h) : QvrCs_GetFirstProfile(h);
}
QvrFaxPrintProfile* lastProfile(QvrHandle* h) {
  auto& s = GuiFaxServices();
  return s.lastProfile ? s.lastProfile(h) : QvrCs_GetLastProfile(h);
}
QvrFaxPrintProfile* nextProfile(QvrFaxPrintProfile* p) {
  auto& s = GuiFaxServices();
  return s.nextProfile ? s.nextProfile(p) : QvrCs_GetNextProfile(p);
}
QvrFaxPrintProfile* prevProfile(QvrFaxPrintProfile* p) {
  auto& s = GuiFaxServices();
  return s.prevProfile ? s.prevProfile(p) : QvrCs_GetPrevProfile(p);
}
QvrResult saveProfile(QvrHandle* h, const QvrFaxPrintProfile* values) {
  auto& s = GuiFaxServices();
  return s.saveProfile ? s.saveProfile(h, values) : QvrCs_SaveFaxPrintProfile(h, values);
}
QvrResult deleteProfile(QvrFaxPrintProfile* p) {
  auto& s = GuiFaxServices();
  return s.deleteProfile ? s.deleteProfile(p) : QvrCs_DeleteFaxPrintProfile(p);
}
QvrUserFields* userInfo(QvrHandle* h) {
  auto& s = GuiFaxServices();
  return s.userInfo ? s.userInfo(h) : QvrCs_GetUserInfo(h);
}
QvrResult updateUser(QvrHandle* h, const QvrUserFields* fields) {
  auto& s = GuiFaxServices();
  return s.updateUser ? s.updateUser(h, fields) : QvrCs_UpdateUserInfo(h, fields);
}
// Fills the eight texts in a fixed order: 0 to 2 are the recipient's name, company and fax number,
// 3 to 7 the sender's name, company, phone, fax number and cover page. LookUpFaxOptions() relies
// on these positions. A hit takes precedence over a document when both are given.
QvrResult faxOptions(QvrHandle* h, QvrHit* hit, QvrOpenDoc* doc, std::string (&texts)[8]) {
  auto& s = GuiFaxServices();
  if (s.faxOptions) return s.faxOptions(h, hit, doc, texts);
  // The buffers start zeroed, so with neither a hit nor a document the eight texts come out empty
  // and the result stays value-initialised.
  char rAttn[QVR_FAX_ATTN_SIZE] = {}, rCompany[QVR_FAX_COMPANY_SIZE] = {}, rFax[QVR_FAX_NUMBER_SIZE] = {};
  char sFrom[QVR_FAX_FROM_SIZE] = {}, sCompany[QVR_FAX_SENDER_COMPANY_SIZE] = {}, sPhone[QVR_FAX_PHONE_SIZE] = {};
  char sFax[QVR_FAX_SENDER_FAX_SIZE] = {}, sCover[QVR_FAX_COVER_PAGE_SIZE] = {};
  QvrResult r{};
  if (hit != nullptr) {
    r = QvrCs_GetHitFaxOptions(h, hit, rAttn, rCompany, rFax, sFrom, sCompany, sPhone, sFax, sCover);
  } else if (doc != nullptr) {
    r = QvrCs_GetDocFaxOptions(doc, rAttn, rCompany, rFax, sFrom, sCompany, sPhone, sFax, sCover);
  }
  const char* got[8] = {rAttn, rCompany, rFax, sFrom, sCompany, sPhone, sFax, sCover};
  for (int i = 0; i < 8; ++i) texts[i] = got[i];
  return r;
}

// Looks at the first entry and loads nothing itself; callers that need the current book run
// loadProfiles() first.
bool anyProfileOf(QvrHandle* h) { return firstProfile(h) != nullptr; }

// Pairs a control with its longest text in characters, so that one loop can set the limits of a
// group of fields.
struct TextLimit {
  int id;
  int chars;
};
// The cover also walks this table to bind onRecipientChange, so a control added here gets both the
// limit and the button update.
constexpr TextLimit kRecipientLimits[] = {
    {ids::kControlFaxRecipientName, kGuiFaxNameMax},
    {ids::kControlFaxRecipientCompany, kGuiFaxNameMax},
    {ids::kControlFaxRecipientFax, kGuiFaxNumberMax},
};
// Used by the cover and by the sender dialog, which have the same control ids for these five
// fields.
constexpr TextLimit kSenderLimits[] = {
    {ids::kControlFaxSenderName, kGuiFaxNameMax},   {ids::kControlFaxSenderCompany, kGuiFaxNameMax},
    {ids::kControlFaxSenderPhone, kGuiFaxNumberMax}, {ids::kControlFaxSenderFax, kGuiFaxNumberMax},
    {ids::kControlFaxCoverPage, kGuiFaxCoverPageMax},
};

// Takes the base dialog class because the cover and the sender dialog both fill these controls.
void setSenderFields(ostrell::ui::Dialog& d, const std::string& name, const std::string& company,
                     const std::string& phone, const std::string& fax, const std::string& coverPage) {
  d.setText(ids::kControlFaxSenderName, name);
  d.setText(ids::kControlFaxSenderCompany, company);
  d.setText(ids::kControlFaxSenderPhone, phone);
  d.setText(ids::kControlFaxSenderFax, fax);
  d.setText(ids::kControlFaxCoverPage, coverPage);
}

void setSenderFromUser(ostrell::ui::Dialog& d, QvrHandle* session) {
  QvrUserFields* u = userInfo(session);
  // Without a user record the fields keep what they show; a record with null members empties the
  // matching fields.
  if (u == nullptr) return;
  setSenderFields(d, orEmpty(u->name), orEmpty(u->company), orEmpty(u->phone), orEmpty(u->fax),
                  orEmpty(u->coverPage));
}

}  // namespace

// One set of texts for the whole process. GuiRunFaxCover() empties it before the dialog opens, the
// cover's OnOK() fills it, its OnCancel() empties it again, and the print hook reads it after an
// OK. The sender dialog and the address book also write their own part on OK, which the cover's
// OnOK() then overwrites from its fields.
GuiFaxTexts& GuiFaxText() {
  static GuiFaxTexts texts;
  return texts;
}

GuiFaxServicesTable& GuiFaxServices() {
  static GuiFaxServicesTable table;
  return table;
}

// ---- The address list ----

std::string CFaxAddressList::RowText(const QvrFaxPrintProfile* profile) {
  if (profile == nullptr) return {};
  const int text = profile->isPublic != 0 ? ids::kTextFaxEntryPublic : ids::kTextFaxEntryPrivate;
  // The temporary string made from the name lives until the end of the full expression, so the
  // pointer passed to GuiArgText() stays valid while the row is formatted. A null format result
  // gives an empty row.
  return orEmpty(GuiFormatText(text, {GuiArgText(orEmpty(profile->name).c_str())}));
}

std::string CFaxAddressList::ItemText(Item item) const { return RowText(Profile(item)); }
// The list holds no copies: an Item is the profile's address as an integer, and 0 stands for no
// row. Rows therefore depend on the session's profile list, and the control has to be made again
// after a deletion, as makeList() does.
CColumnList::Item CFaxAddressList::FirstItem() const { return reinterpret_cast<Item>(firstProfile(session_)); }
CColumnList::Item CFaxAddressList::LastItem() const { return reinterpret_cast<Item>(lastProfile(session_)); }
CColumnList::Item CFaxAddressList::NextItem(Item item) const {
  // Item 0 ends the walk here and is not passed to the service as a null profile.
  return item == 0 ? 0 : reinterpret_cast<Item>(nextProfile(Profile(item)));
}
CColumnList::Item CFaxAddressList::PrevItem(Item item) const {
  return item == 0 ? 0 : reinterpret_cast<Item>(prevProfile(Profile(item)));
}

// ---- The cover dialog ----

CFaxCoverDlg::CFaxCoverDlg(wxWindow* parent, QvrHandle* session, QvrHit* hit, QvrOpenDoc* doc)
    : ostrell::ui::Dialog(ids::kDialogFaxCover, parent), session_(session), hit_(hit), doc_(doc) {}

CFaxCoverDlg::~CFaxCoverDlg() {
  // Steps back to the outer cover only if this one is still the current one; a cover whose
  // OnInitDialog() never ran leaves the pointer alone.
  if (gCurrentCover == this) gCurrentCover = previous_;
}

// Null when no cover runs. The add-address dialog uses this to read the recipient it is to store.
CFaxCoverDlg* CFaxCoverDlg::Current() { return gCurrentCover; }

bool CFaxCoverDlg::anyProfile() const { return anyProfileOf(session_); }

void CFaxCoverDlg::FillSenderFromUser() { setSenderFromUser(*this, session_); }

// Overwrites the recipient fields with what the lookup gives, empty texts included, while the
// sender fields change only under the condition below. On failure the error is reported, no field
// is touched and false is returned.
bool CFaxCoverDlg::LookUpFaxOptions() {
  std::string texts[8];
  const QvrResult r = underWait([&] { return faxOptions(session_, hit_, doc_, texts); });
  if (failed(r)) {
    GuiReportResult(&r);
    return false;
  }
  setText(ids::kControlFaxRecipientName, texts[0]);
  setText(ids::kControlFaxRecipientCompany, texts[1]);
  setText(ids::kControlFaxRecipientFax, texts[2]);
  // The archive names a sender only together with a company.
  if (!texts[4].empty()) setSenderFields(*this, texts[3], texts[4], texts[5], texts[6], texts[7]);
  updateButtons();
  return true;
}

bool CFaxCoverDlg::OnInitDialog() {
  // The check keeps a repeated initialisation from storing this dialog as its own predecessor,
  // which would leave the pointer on a destroyed dialog after the destructor ran.
  if (gCurrentCover != this) {
    previous_ = gCurrentCover;
    gCurrentCover = this;
  }
  // notes_ is the last text accepted by the notes box, the one put back when a change breaks the
  // limits, so it has to start out matching the empty box.
  notes_.clear();
  endedEarly_ = 0;
  // The user's stored data goes in first and the lookup second, so a sender found by the lookup
  // replaces it and otherwise the stored data remains.
  FillSenderFromUser();
  if (GuiApp().prefs.faxDatabaseLookup != 0 && !LookUpFaxOptions()) {
    // LookUpFaxOptions() has already reported the error; this mark records that the dialog ended
    // by itself and not through a button.
    endedEarly_ = kGuiFaxEndedByItself;
    return false;
  }
  for (const TextLimit& l : kRecipientLimits) setTextLimit(l.id, l.chars);
  for (const TextLimit& l : kSenderLimits) setTextLimit(l.id, l.chars);
  setTextLimit(ids::kControlFaxSubject, kGuiFaxSubjectMax);
  // The change handlers are bound further down, so the fields filled so far have not set the
  // button states through them.
  updateButtons();
  sizeTextBoxes();

  for (const TextLimit& l : kRecipientLimits) Bind(wxEVT_TEXT, &CFaxCoverDlg::onRecipientChange, this, l.id);
  Bind(wxEVT_TEXT, &CFaxCoverDlg::onNotesUpdate, this, ids::kControlFaxNotes.n);
  for (int id : {ids::kControlFaxSender.n, ids::kControlFaxAddressBook.n, ids::kControlFaxAddToBook.n}) {
    Bind(wxEVT_BUTTON, &CFaxCoverDlg::onButton, this, id);
  }
  GuiPositionDialog(this);
  return true;
}

// Sizes the notes box by the fixed-pitch font it shares with the banner, and gives the subject box
// the same width. Both controls must exist, otherwise the template's sizes stay.
void CFaxCoverDlg::sizeTextBoxes() {
  auto* subject = dynamic_cast<wxTextCtrl*>(item(ids::kControlFaxSubject));
  auto* notes = dynamic_cast<wxTextCtrl*>(item(ids::kControlFaxNotes));
  if (subject == nullptr || notes == nullptr) return;
  const wxFont& font = GuiFixedFont();
  wxClientDC dc(notes);
  dc.SetFont(font);
  const int average = dc.GetCharWidth();
  const int height = dc.GetCharHeight();
  // 50 characters and a little: the toolkit's frame comes on top.
  const int frame = notes->GetSize().x - notes->GetClientSize().x;
  // One character more than the limit, plus two pixels and the frame. With a limit of 50, an
  // average width of 7 and a frame of 4 this is 7 * 51 + 2 + 4 = 363 pixels.
  const int width = average * (kGuiFaxNotesLineMax + 1) + 2 + frame;
  subject->SetMinSize(wxSize(width, std::max(subject->GetBestSize().y, height + height / 2)));
  notes->SetFont(font);
  // Four and a half lines and two pixels, plus the frame: a character height of 13 gives 52 + 6 +
  // 2 = 60 before the frame.
  notes->SetMinSize(wxSize(width, height * 4 + height / 2 + 2 + (notes->GetSize().y - notes->GetClientSize().y)));
  if (wxSizer* sizer = GetSizer()) {
    // The new minimum sizes do not move the dialog's own border; the sizer has to recompute the
    // window's size from them before the controls are laid out.
    sizer->SetSizeHints(this);
    Layout();
  }
}

// The recipient's fax number decides alone: without one neither OK nor adding to the book is
// possible, and the default button becomes the address book, so Enter leads to choosing a
// recipient. Call it after changing the recipient fields or the state of the book button.
void CFaxCoverDlg::updateButtons() {
  const bool hasFax = !getText(ids::kControlFaxRecipientFax).empty();
  enable(ids::kControlFaxAddToBook, hasFax);
  enable(ostrell::ui::kIdOk, hasFax);
  makeDefault(this, hasFax ? ostrell::ui::kIdOk : ids::kControlFaxAddressBook.n);
}

void CFaxCoverDlg::onRecipientChange(wxCommandEvent&) { updateButtons(); }

void CFaxCoverDlg::onNotesUpdate(wxCommandEvent&) {
  // A fitting text is copied to notes_; one that breaks the limits is replaced by notes_ once the
  // toolkit has finished its change. OnOK() reads notes_ and not the box, so a text that was
  // refused cannot reach the cover.
  GuiLimitBoxLines(dynamic_cast<wxTextCtrl*>(item(ids::kControlFaxNotes)), &notes_, kGuiFaxNotesLines,
                   kGuiFaxNotesLineMax, kGuiFaxNotesMax);
}

void CFaxCoverDlg::onButton(wxCommandEvent& event) {
  if (event.GetId() == ids::kControlFaxSender) OnSender();
  if (event.GetId() == ids::kControlFaxAddressBook) OnAddressBook();
  if (event.GetId() == ids::kControlFaxAddToBook) OnAddToAddressBook();
}

void CFaxCoverDlg::OnSender() {
  // Read before the dialog runs, because the sender dialog's OnOK() writes this preference.
  const bool lookupBefore = GuiApp().prefs.faxDatabaseLookup != 0;
  CFaxSenderDlg sender(this, session_);
  if (sender.doModal() != ostrell::ui::kIdOk) return;
  // Three outcomes after OK. Lookup off: the sender fields are filled from the user record just
  // saved. Lookup switched on in this dialog: the archive is asked now, which also refills the
  // recipient. Lookup on before and after: the cover's fields stay as they are.
  if (GuiApp().prefs.faxDatabaseLookup == 0) {
    FillSenderFromUser();
  } else if (!lookupBefore) {
    LookUpFaxOptions();
  }
}

void CFaxCoverDlg::OnAddressBook() {
  // Profiles are loaded afresh at each opening, before the test for an empty book and before the
  // list control counts them.
  const QvrResult r = underWait([&] { return loadProfiles(session_); });
  if (failed(r)) {
    GuiReportResult(&r);
    return;
  }
  if (!anyProfile()) {
    GuiShowMessage(ids::kTextFaxNoEntries);
    // The button stays disabled until OnAddToAddressBook() has stored an entry.
    enable(ids::kControlFaxAddressBook, false);
    updateButtons();
    return;
  }
  // The book runs as a modal dialog of its own: the cover waits for it and
  // takes no input meanwhile, as the book's own message loop had it.
  Enable(false);
  // Declared outside the block because the book dialog is destroyed at its end. The pointer refers
  // to a record of the session's profile list, so the fields must be copied from it before the
  // profiles are loaded again or deleted.
  QvrFaxPrintProfile* chosen = nullptr;
  {
    CFaxAddressBookDlg book(this, session_);
    book.doModal();
    chosen = book.Chosen();
  }
  Enable(true);
  // Comes after Enable(true), since a window inside a disabled parent cannot take the focus.
  if (wxWindow* button = item(ids::kControlFaxAddressBook)) button->SetFocus();
  if (chosen != nullptr) {
    setText(ids::kControlFaxRecipientName, chosen->RAttn);
    setText(ids::kControlFaxRecipientCompany, chosen->RCompany);
    setText(ids::kControlFaxRecipientFax, chosen->RFax);
  }
  // The user may have deleted the last entry while the book was open.
  if (!anyProfile()) enable(ids::kControlFaxAddressBook, false);
  updateButtons();
}

void CFaxCoverDlg::OnAddToAddressBook() {
  // The add dialog looks through the loaded profiles for an entry of the same name, so the list
  // has to be current before it opens.
  const QvrResult r = underWait([&] { return loadProfiles(session_); });
  if (failed(r)) {
    GuiReportResult(&r);
    return;
  }
  CFaxAddEntryDlg add(this, session_);
  if (add.doModal() == ostrell::ui::kIdOk && anyProfile()) enable(ids::kControlFaxAddressBook, true);
  updateButtons();
}

void CFaxCoverDlg::OnOK() {
  GuiFaxTexts& t = GuiFaxText();
  // The texts are cut again here although the controls have limits: OnInitDialog() fills the
  // fields before it sets those limits.
  t.rAttn = cutChars(getText(ids::kControlFaxRecipientName), kGuiFaxNameMax);
  t.rCompany = cutChars(getText(ids::kControlFaxRecipientCompany), kGuiFaxNameMax);
  t.rFax = cutChars(getText(ids::kControlFaxRecipientFax), kGuiFaxNumberMax);
  t.sFrom = cutChars(getText(ids::kControlFaxSenderName), kGuiFaxNameMax);
  t.sCompany = cutChars(getText(ids::kControlFaxSenderCompany), kGuiFaxNameMax);
  t.sPhone = cutChars(getText(ids::kControlFaxSenderPhone), kGuiFaxNumberMax);
  t.sFax = cutChars(getText(ids::kControlFaxSenderFax), kGuiFaxNumberMax);
  t.sCoverPage = cutChars(getText(ids::kControlFaxCoverPage), kGuiFaxCoverPageMax);
  t.subject = cutChars(getText(ids::kControlFaxSubject), kGuiFaxSubjectMax);
  // What the box shows is what the cover prints: its soft line ends become CR LF.
  t.notes = GuiWrapBoxText(dynamic_cast<wxTextCtrl*>(item(ids::kControlFaxNotes)), notes_);
  endDialog(ostrell::ui::kIdOk);
}

void CFaxCoverDlg::OnCancel() {
  notes_.clear();
  // Also drops what the sender dialog or the address book stored during this run, so a cancelled
  // cover leaves no texts behind.
  GuiFaxText() = GuiFaxTexts{};
  endDialog(ostrell::ui::kIdCancel);
}

// ---- The address book ----

CFaxAddressBookDlg::CFaxAddressBookDlg(wxWindow* parent, QvrHandle* session)
    : ostrell::ui::Dialog(ids::kDialogFaxAddressBook, parent), session_(session) {}

bool CFaxAddressBookDlg::OnInitDialog() {
  // The template's control supplies the place and size of the list, and makeList() replaces it;
  // without it the dialog cannot start.
  if (item(ids::kControlFaxBookList) == nullptr) return false;
  chosen_ = nullptr;
  // Kept because each list made later, after a deletion, must be given the same font.
  listFont_ = GetFont();
  GuiBeginWait(false, ids::kTextFaxWait);
  makeList(0);
  GuiEndWait();
  for (int id : {ids::kControlFaxBookFind.n, ids::kControlFaxBookFindPrevious.n, ids::kControlFaxBookFindNext.n,
                 ids::kControlFaxBookDelete.n}) {
    Bind(wxEVT_BUTTON, &CFaxAddressBookDlg::onButton, this, id);
  }
  // Bound to the id and not to the control, so the handlers go on working when makeList() puts a
  // new list with the same id in place.
  Bind(EVT_COLUMNLIST_SELCHANGE, &CFaxAddressBookDlg::onSelChange, this, ids::kControlFaxBookList);
  Bind(EVT_COLUMNLIST_DBLCLK, &CFaxAddressBookDlg::onDoubleClick, this, ids::kControlFaxBookList);
  GuiPositionDialog(this);
  if (list_ != nullptr) list_->SetFocus();
  return true;
}

// Builds a new list control from the profiles in the session and swaps it for the present one,
// which is the template's placeholder on the first call and the former list after that. The row to
// select may lie past the end.
void CFaxAddressBookDlg::makeList(int select) {
  wxWindow* old = list_ != nullptr ? static_cast<wxWindow*>(list_) : item(ids::kControlFaxBookList);
  if (old == nullptr) return;
  const wxRect rect = old->GetRect();
  int count = 0;
  // The list control wants its row count in advance, and the services offer only a walk from entry
  // to entry.
  for (QvrFaxPrintProfile* p = firstProfile(session_); p != nullptr; p = nextProfile(p)) ++count;
  auto* list = new CFaxAddressList(session_);
  list->Create(rect, this, ids::kControlFaxBookList, count, 0, 0, false);
  list->SetFont(listFont_, 1, 0, true);
  list->SetMinSize(rect.GetSize());
  // Replace() takes the old window out of the sizer without destroying it; that is done below,
  // after its place in the tab order has been used.
  if (wxSizer* sizer = old->GetContainingSizer(); sizer != nullptr && sizer->Replace(old, list, true)) {
    Layout();
  }
  // A list made again keeps the former list's place in the tab order.
  list->MoveAfterInTabOrder(old);
  old->Destroy();
  list_ = list;
  // Deleting row 2 of three leaves count 2, and clamp(2, 0, 1) selects row 1; deleting row 1 keeps
  // row 1, now the following entry. The test for an empty list is needed because clamp() is
  // undefined when its upper bound is below the lower.
  if (count > 0) list_->SetCurSel(std::clamp(select, 0, count - 1));
  showSelected();
}

// Shows the recipient of the selected row, or three empty fields when no row is selected.
void CFaxAddressBookDlg::showSelected() {
  if (list_ == nullptr) return;
  const int row = list_->GetCurSel();
  QvrFaxPrintProfile* p = row >= 0 ? CFaxAddressList::Profile(list_->GetItemAt(row)) : nullptr;
  setText(ids::kControlFaxRecipientName, p != nullptr ? p->RAttn : "");
  setText(ids::kControlFaxRecipientCompany, p != nullptr ? p->RCompany : "");
  setText(ids::kControlFaxRecipientFax, p != nullptr ? p->RFax : "");
}

void CFaxAddressBookDlg::onSelChange(wxCommandEvent&) { showSelected(); }

void CFaxAddressBookDlg::onDoubleClick(wxCommandEvent&) { OnOK(); }

void CFaxAddressBookDlg::onButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case ids::kControlFaxBookFind: OnFind(); break;
    case ids::kControlFaxBookFindPrevious: OnFindStep(false); break;
    case ids::kControlFaxBookFindNext: OnFindStep(true); break;
    case ids::kControlFaxBookDelete: OnDelete(); break;
    default: event.Skip(); break;
  }
}

void CFaxAddressBookDlg::OnOK() {
  const int row = list_ != nullptr ? list_->GetCurSel() : -1;
  QvrFaxPrintProfile* p = row >= 0 ? CFaxAddressList::Profile(list_->GetItemAt(row)) : nullptr;
  // Without a selected row the dialog still closes with OK, but chosen_ stays null and the cover
  // keeps its recipient.
  if (p != nullptr) {
    GuiFaxTexts& t = GuiFaxText();
    t.rAttn = p->RAttn;
    t.rCompany = p->RCompany;
    t.rFax = p->RFax;
    chosen_ = p;
  }
  endDialog(ostrell::ui::kIdOk);
}

void CFaxAddressBookDlg::OnCancel() {
  chosen_ = nullptr;
  endDialog(ostrell::ui::kIdCancel);
}

// Searches the formatted rows, so the wording for public and private entries can match as well as
// the name. The text is the last one in the find history. A hit moves the selection; without one
// the selection stays and a message names the direction searched.
bool CFaxAddressBookDlg::FindInList(GuiFaxFind direction) {
  const std::deque<std::string>& history = GuiGlobals().findHistory;
  if (list_ == nullptr || history.empty()) return false;
  const std::string text = history.back();
  const bool matchCase = GuiFindState().matchCase;
  const int count = list_->GetItemCount();
  const int current = list_->GetCurSel();
  // Steps begin beside the current row, so the same hit is not found twice, and the search does
  // not wrap round. With row 4 of 10 selected, backwards tries 3 down to 0 and forwards 5 to 9.
  // With no selection (-1), forwards starts at 0 and backwards tries nothing.
  int from = 0, step = 1;
  if (direction == GuiFaxFind::Backwards) {
    from = current - 1;
    step = -1;
  } else if (direction == GuiFaxFind::Forwards) {
    from = current + 1;
  }
  for (int i = from; i >= 0 && i < count; i += step) {
    if (rowContains(CFaxAddressList::RowText(CFaxAddressList::Profile(list_->GetItemAt(i))), text, matchCase)) {
      list_->SetCurSel(i);
      showSelected();
      return true;
    }
  }
  const int message = direction == GuiFaxFind::FromStart   ? ids::kTextFaxNotFound
                      : direction == GuiFaxFind::Backwards ? ids::kTextFaxNotFoundBefore
                                                           : ids::kTextFaxNotFoundAfter;
  GuiShowMessage(message, {GuiArgText(text.c_str())});
  // A text that is not found is an ordinary outcome, so the flag is not left set after the
  // message.
  GuiMsgFlags().errorShown = false;
  return false;
}

void CFaxAddressBookDlg::OnFind() {
  if (GuiRunFindDialog(this, nullptr) != ostrell::ui::kIdOk) return;
  const bool found = FindInList(GuiFaxFind::FromStart);
  // Both step buttons follow the outcome of a fresh search; cancelling the find dialog leaves them
  // as they were.
  enable(ids::kControlFaxBookFindPrevious, found);
  enable(ids::kControlFaxBookFindNext, found);
}

void CFaxAddressBookDlg::OnFindStep(bool forwards) {
  const int other = forwards ? ids::kControlFaxBookFindPrevious : ids::kControlFaxBookFindNext;
  if (FindInList(forwards ? GuiFaxFind::Forwards : GuiFaxFind::Backwards)) {
    // After a step that found something there is a row to go back to, so the opposite button
    // becomes usable.
    enable(other, true);
    return;
  }
  // The way back is the only way that can still find something.
  if (wxWindow* w = item(other)) w->SetFocus();
  makeDefault(this, other);
}

void CFaxAddressBookDlg::OnDelete() {
  const int row = list_ != nullptr ? list_->GetCurSel() : -1;
  QvrFaxPrintProfile* p = row >= 0 ? CFaxAddressList::Profile(list_->GetItemAt(row)) : nullptr;
  if (p == nullptr) return;
  if (!GuiConfirm(ids::kTextFaxDeleteEntry, {GuiArgText(orEmpty(p->name).c_str())}, false)) return;
  const QvrResult r = underWait([&] { return deleteProfile(p); });
  if (failed(r)) {
    GuiReportResult(&r);
    return;
  }
  if (!anyProfileOf(session_)) {
    // An emptied book closes as if cancelled, with nothing chosen; the cover then finds no
    // profiles and disables its address book button.
    OnCancel();
    return;
  }
  // The same row again, or the one before when the last row went.
  makeList(row);
}

// ---- The add-address dialog ----

CFaxAddEntryDlg::CFaxAddEntryDlg(wxWindow* parent, QvrHandle* session)
    : ostrell::ui::Dialog(ids::kDialogFaxAddEntry, parent), session_(session) {}

bool CFaxAddEntryDlg::OnInitDialog() {
  setTextLimit(ids::kControlFaxEntryName, kGuiFaxEntryNameMax);
  GuiPositionDialog(this);
  return true;
}

void CFaxAddEntryDlg::OnOK() {
  const std::string name = cutChars(getText(ids::kControlFaxEntryName), kGuiFaxEntryNameMax);
  // An empty name and one made of blanks both give npos. The dialog stays open with the focus back
  // in the field.
  if (name.find_first_not_of(' ') == std::string::npos) {
    GuiShowMessage(ids::kTextFaxEntryNameBlank);
    if (wxWindow* w = item(ids::kControlFaxEntryName)) w->SetFocus();
    return;
  }
  const bool isPublic = getCheck(ids::kControlFaxEntryPublic);
  for (QvrFaxPrintProfile* p = firstProfile(session_); p != nullptr; p = nextProfile(p)) {
    // Name and visibility together identify an entry: a private "Smith" does not clash with a
    // public "Smith". The comparison is exact, so "smith" is a different name. Refusing to replace
    // returns to the dialog with the name still there.
    if ((p->isPublic != 0) == isPublic && orEmpty(p->name) == name) {
      if (!GuiConfirm(ids::kTextFaxEntryExists, {GuiArgText(name.c_str())}, false)) return;
      break;
    }
  }
  QvrFaxPrintProfile entry{};
  // The record borrows the characters of name, which must therefore stay alive and unchanged until
  // saveProfile() has returned.
  entry.name = name.c_str();
  entry.kind = QVR_PROFILE_FAX;
  entry.isPublic = isPublic ? 1 : 0;
  // This dialog asks only for a name and visibility; the recipient comes from the cover it was
  // opened from. With no cover running, the three fields stay empty from the initialisation above.
  if (CFaxCoverDlg* cover = CFaxCoverDlg::Current()) {
    copyField(entry.RAttn, cover->getText(ids::kControlFaxRecipientName), kGuiFaxNameMax);
    copyField(entry.RCompany, cover->getText(ids::kControlFaxRecipientCompany), kGuiFaxNameMax);
    copyField(entry.RFax, cover->getText(ids::kControlFaxRecipientFax), kGuiFaxNumberMax);
  }
  const QvrResult r = underWait([&] { return saveProfile(session_, &entry); });
  if (failed(r)) {
    GuiReportResult(&r);
    return;
  }
  endDialog(ostrell::ui::kIdOk);
}

// ---- The sender dialog ----

CFaxSenderDlg::CFaxSenderDlg(wxWindow* parent, QvrHandle* session)
    : ostrell::ui::Dialog(ids::kDialogFaxSender, parent), session_(session) {}

bool CFaxSenderDlg::OnInitDialog() {
  setSenderFromUser(*this, session_);
  setCheck(ids::kControlFaxLookup, GuiApp().prefs.faxDatabaseLookup != 0);
  for (const TextLimit& l : kSenderLimits) setTextLimit(l.id, l.chars);
  GuiPositionDialog(this);
  return true;
}

void CFaxSenderDlg::OnOK() {
  GuiFaxTexts& t = GuiFaxText();
  // Not const, because the user record takes pointers to writable characters from data(). The five
  // strings must outlive the updateUser() call.
  std::string name = cutChars(getText(ids::kControlFaxSenderName), kGuiFaxNameMax);
  std::string company = cutChars(getText(ids::kControlFaxSenderCompany), kGuiFaxNameMax);
  std::string phone = cutChars(getText(ids::kControlFaxSenderPhone), kGuiFaxNumberMax);
  std::string fax = cutChars(getText(ids::kControlFaxSenderFax), kGuiFaxNumberMax);
  std::string cover = cutChars(getText(ids::kControlFaxCoverPage), kGuiFaxCoverPageMax);
  t.sFrom = name;
  t.sCompany = company;
  t.sPhone = phone;
  t.sFax = fax;
  t.sCoverPage = cover;
  QvrUserFields fields{};
  // Starting from the stored record keeps the members this dialog does not show. Only the copy's
  // pointers are redirected below; the stored record itself is not written here.
  if (QvrUserFields* u = userInfo(session_)) fields = *u;
  fields.name = name.data();
  fields.company = company.data();
  fields.phone = phone.data();
  fields.fax = fax.data();
  fields.coverPage = cover.data();
  const QvrResult r = underWait([&] { return updateUser(session_, &fields); });
  if (failed(r)) {
    GuiReportResult(&r);
    return;
  }
  // Set only after the update succeeded, so a failed save leaves the preference as it was. The
  // cover compares it with its earlier value to decide what to refill.
  GuiApp().prefs.faxDatabaseLookup = getCheck(ids::kControlFaxLookup) ? 1 : 0;
  endDialog(ostrell::ui::kIdOk);
}

// ---- Runs and hooks ----

bool GuiRunFaxCover(wxWindow* parent, QvrHandle* session, QvrHit* hit, QvrOpenDoc* doc) {
  // Emptied first, so that texts from an earlier print do not remain if this run ends without OK.
  GuiFaxText() = GuiFaxTexts{};
  CFaxCoverDlg cover(parent, session, hit, doc);
  return cover.doModal() == ostrell::ui::kIdOk;
}

// Puts the fax cover and the banner in front of the hooks already installed. Each new hook keeps a
// copy of the one it replaces and passes on printers of other kinds, so the order of installation
// does not matter to them. A hook answering false stops the print.
void GuiInstallFaxBanner() {
  GuiPrintDialogHooksTable& hooks = GuiPrintDialogHooks();
  auto previousFax = hooks.faxCover;
  hooks.faxCover = [previousFax](wxWindow* parent, QvrServerPrinter* printer, GuiServerPrintTexts& texts) {
    if (printer == nullptr || printer->kind != QVR_PRINTER_FAX) {
      // With no earlier hook, a printer of another kind needs no cover and the print goes on.
      return previousFax ? previousFax(parent, printer, texts) : true;
    }
    QvrHandle* session = printer->handle != nullptr ? printer->handle : GuiLogon().session;
    QvrHit* hit = nullptr;
    QvrOpenDoc* doc = nullptr;
    // Finds what the lookup should ask about: the first selected hit when the print dialog came
    // from a hit list, else the document of its view. A hit list with nothing selected does not
    // fall back to the view, and with another parent both stay null.
    if (auto* print = dynamic_cast<CPrintDocDlg*>(parent)) {
      if (print->Hits() != nullptr) {
        const std::vector<QvrHit*> hits = print->Hits()->PrintSelectedHits(1);
        if (!hits.empty()) hit = hits.front();
      } else if (print->View() != nullptr) {
        doc = print->View()->Doc();
      }
    }
    if (!GuiRunFaxCover(parent, session, hit, doc)) return false;
    // The cover dialog is gone by now; its texts outlive it in GuiFaxText() and are copied into
    // the print's own record.
    const GuiFaxTexts& t = GuiFaxText();
    texts.text1 = t.rAttn;
    texts.text2 = t.rCompany;
    texts.rFax = t.rFax;
    texts.sFrom = t.sFrom;
    texts.sCompany = t.sCompany;
    texts.sPhone = t.sPhone;
    texts.sFax = t.sFax;
    texts.sCoverPage = t.sCoverPage;
    texts.sSubject = t.subject;
    texts.notes = t.notes;
    return true;
  };
  auto previousBanner = hooks.banner;
  hooks.banner = [previousBanner](wxWindow* parent, QvrServerPrinter* printer, GuiServerPrintTexts& texts) {
    // The same chain as for the fax, for the printer kind that prints a banner.
    if (printer == nullptr || printer->kind != QVR_PRINTER_THIRD) {
      return previousBanner ? previousBanner(parent, printer, texts) : true;
    }
    if (!GuiRunBannerDialog(parent)) return false;
    // A banner's two texts travel where a fax has its recipient's name and company.
    texts.text1 = GuiBannerText().first;
    texts.text2 = GuiBannerText().second;
    return true;
  };
}
