// The check boxes of the permission bits, the inputs of the permission pages
// and the holder list of an object's permission page.
#include "tav/admin/perms_page_common.h"

#include <wx/listbox.h>

#include <algorithm>

#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/message.h"
#include "tav/cs/admin/qvradmcache.h"

namespace perms_common {

using namespace adm_perm_ids;

// Turns clicks and field contents of the permission pages into bit words, and runs the two-list
// page where holders gain and lose permissions. The box rules change only the words and the enable
// flags; the page functions then show the result, because one click can move several boxes.
// CObjPermsPageBase keeps in current_ the holder whose values the controls show, empty when they
// belong to nobody. Selecting another holder checks and saves those values before current_ moves
// on. The list helpers work by row index, so rows are read before they are deleted.
constexpr int kListMargin = 8;
constexpr uint16_t kBase = 0x01, kAdminBits = 0x06, kViewsBit = 0x08;
constexpr uint16_t kOwnFieldsBit = 0x10, kPublicBit = 0x20, kPrivateBit = 0x40, kQueriesBit = 0x80;
constexpr uint16_t kQueryBits = kPublicBit | kPrivateBit | kQueriesBit;
// The note boxes that go with viewing notes, and the pair entries never show.
constexpr uint16_t kAnnFollowView = 0x01 | 0x02 | 0x04 | 0x08 | 0x40;
constexpr uint16_t kAnnHiddenPair = 0x10 | 0x20;
constexpr uint16_t kDocAddDelete = 0x10 | 0x20;
// What checking access, or logical views without access, grants at once;
// and what administering grants.
constexpr AdmApplGroupBits kDefaultSet{0, 0x10 | 0x01 | 0x20 | 0x40, 0x02 | 0x01};
// The first word is 0 because grant leaves idPerms to its caller. Here the document word is 0x73
// and the note word 0x43; the default set has 0x71 and 0x03.
constexpr AdmApplGroupBits kFullSet{0, 0x01 | 0x10 | 0x20 | 0x40 | 0x02, 0x01 | 0x02 | 0x40};
constexpr const char* kHitsProposed = "200";
constexpr size_t kHitsChars = 8;

void grant(AdmApplGroupBits& bits, const AdmApplGroupBits& set) {
  bits.docPerms |= set.docPerms;
  bits.annPerms |= set.annPerms;
}

}  // namespace perms_common


// Maps a box to its word (0 id, 1 document, 2 note) and bit; box ids run in bit order, so
// kDocFirst + 4 gives word 1, bit 0x10. An unknown box gives bit 0 and word -1, which
// AdmApplGroupBoxRule uses to ignore it. word may be null.
uint16_t AdmApplGroupBoxBit(int box, int* word) {
  using namespace perms_common;
  int w = -1;
  uint16_t bit = 0;
  if (box == kAccess) w = 0, bit = kBase;
  if (box == kAdminister) w = 0, bit = kAdminBits;
  if (box == kViews) w = 0, bit = kViewsBit;
  if (box >= kDocFirst && box <= kDocLast) w = 1, bit = static_cast<uint16_t>(1U << (box - kDocFirst));
  if (box >= kAnnFirst && box <= kAnnLast) w = 2, bit = static_cast<uint16_t>(1U << (box - kAnnFirst));
  if (word != nullptr) *word = w;
  return bit;
}

const std::vector<int>& AdmApplGroupBoxes() {
  using namespace perms_common;
  static const std::vector<int> boxes = [] {
    std::vector<int> out{kAccess, kViews, kAdminister};
    for (int id = kDocFirst; id <= kDocLast; ++id) out.push_back(id);
    for (int id = kAnnFirst; id <= kAnnLast; ++id) out.push_back(id);
    return out;
  }();
  return boxes;
}

// Applies one click to the three words and keeps the dependencies between boxes: a check brings in
// what it needs, access above all, and an uncheck can take dependent bits along. Boxes without a
// bit leave everything unchanged.
void AdmApplGroupBoxRule(int box, bool checked, AdmApplGroupBits& bits, AdmPermBoxEnables& enables) {
  using namespace perms_common;
  int word = -1;
  const uint16_t bit = AdmApplGroupBoxBit(box, &word);
  if (word < 0) return;
  uint16_t& id = bits.idPerms;
  uint16_t& doc = bits.docPerms;
  uint16_t& ann = bits.annPerms;
  // Read before the id word changes, since the views branch must know whether access is only now
  // being gained.
  const bool hadAccess = (id & kBase) != 0;
  // Leaves the hidden 0x30 pair in place: note word 0x73 becomes 0x30, the document word 0.
  auto clearAllButAccess = [&] {
    doc = 0;
    ann = static_cast<uint16_t>(ann & ~kAnnFollowView);
  };
  if (box == kAccess) {
    if (checked) {
      id |= kBase;
      // From empty words this gives id 0x01, documents 0x71 and notes 0x03.
      grant(bits, kDefaultSet);
    } else {
      id = static_cast<uint16_t>(id & ~(kBase | kAdminBits | kViewsBit));
      clearAllButAccess();
    }
    return;
  }
  if (box == kViews) {
    if (checked) {
      id |= kViewsBit | kBase;
      // A holder who already had access keeps his document and note choices; only one gaining it
      // here gets the default set.
      if (!hadAccess) grant(bits, kDefaultSet);
    } else {
      id = static_cast<uint16_t>(id & ~(kViewsBit | kAdminBits));
    }
    return;
  }
  if (box == kAdminister) {
    if (checked) {
      id |= kAdminBits | kViewsBit | kBase;
      grant(bits, kFullSet);
      // Administering implies both boxes, so they are locked until it is unchecked and cannot
      // contradict it.
      enables.access = enables.views = false;
    } else {
      id = static_cast<uint16_t>(id & ~(kAdminBits | kViewsBit | kBase));
      clearAllButAccess();
      enables.access = enables.views = true;
    }
    return;
  }
  if (word == 1) {
    // Bits 0x10 and 0x20 move together: checking either box sets 0x30. Unchecking a document box
    // leaves access as it is.
    const uint16_t pair = (bit & kDocAddDelete) != 0 ? kDocAddDelete : bit;
    if (checked) {
      doc |= pair;
      id |= kBase;
    } else {
      doc = static_cast<uint16_t>(doc & ~pair);
    }
    return;
  }
  // Notes.
  if ((bit & kAnnHiddenPair) != 0) {
    if (checked) {
      ann |= kAnnHiddenPair;
      id |= kBase;
    } else {
      ann = static_cast<uint16_t>(ann & ~kAnnHiddenPair);
    }
    return;
  }
  if (bit == 0x01) {
    if (checked) {
      ann |= 0x01;
      id |= kBase;
    } else {
      // The other notes need viewing, so they go with it: 0x47 becomes 0, while a 0x30 pair would
      // remain.
      ann = static_cast<uint16_t>(ann & ~kAnnFollowView);
    }
    return;
  }
  if (checked) {
    // Bit 0x04 on an empty word gives 0x05, with viewing added; taking it away again leaves 0x01.
    ann |= bit | 0x01;
    id |= kBase;
  } else {
    ann = static_cast<uint16_t>(ann & ~bit);
  }
}

namespace perms_common {

// The named-query boxes are the same on both folder pages.
bool queryRule(int box, bool checked, uint16_t& perms) {
  // Checking either kind also sets 0x80 and access, so 0 becomes 0xA1 for public queries.
  // Unchecking removes that one bit and leaves 0x80.
  if (box == kPublicQueries || box == kPrivateQueries) {
    const uint16_t bit = box == kPublicQueries ? kPublicBit : kPrivateBit;
    if (checked)
      perms |= bit | kQueriesBit | kBase;
    else
      perms = static_cast<uint16_t>(perms & ~bit);
    return true;
  }
  // The general box governs both kinds: unchecking turns 0xE1 into 0x01, whereas checking leaves
  // the two kinds as they are.
  if (box == kQueries) {
    if (checked)
      perms |= kQueriesBit | kBase;
    else
      perms = static_cast<uint16_t>(perms & ~kQueryBits);
    return true;
  }
  return false;
}

}  // namespace perms_common

// Has no branch for views or own fields, so 0x08 and 0x10 pass through untouched even when access
// is dropped: 0xB9 becomes 0x18.
void AdmHolderFolderBoxRule(int box, bool checked, uint16_t& perms, AdmPermBoxEnables& enables) {
  using namespace perms_common;
  if (queryRule(box, checked, perms)) return;
  if (box == kAccess) {
    if (checked)
      perms |= kBase;
    else
      perms = static_cast<uint16_t>(perms & ~(kBase | kAdminBits | kQueryBits));
  } else if (box == kAdminister) {
    if (checked) {
      perms |= kAdminBits | kBase;
      enables.access = false;
    } else {
      perms = static_cast<uint16_t>(perms & ~(kAdminBits | kBase | kQueryBits));
      enables.access = true;
    }
  }
}

void AdmFolderBoxRule(int box, bool checked, bool defaultHolder, uint16_t& perms, AdmPermBoxEnables& enables) {
  using namespace perms_common;
  if (queryRule(box, checked, perms)) return;
  switch (box) {
    case kAccess:
      if (checked)
        perms |= kBase;
      else
        perms = static_cast<uint16_t>(perms & ~(kBase | kAdminBits | kOwnFieldsBit | kViewsBit | kQueryBits));
      break;
    case kViews:
      // Views bring own fields along, so 0 becomes 0x19; unchecking leaves 0x10 and drops
      // administering.
      if (checked)
        perms |= kViewsBit | kOwnFieldsBit | kBase;
      else
        perms = static_cast<uint16_t>(perms & ~(kViewsBit | kAdminBits));
      break;
    case kAdminister:
      if (checked) {
        perms |= kAdminBits | kViewsBit | kBase;
        enables.access = enables.views = false;
      } else {
        // Own fields decide what survives: 0x0F falls to 0, but 0x1F keeps access, views and own
        // fields as 0x19.
        if ((perms & kOwnFieldsBit) == 0) perms = static_cast<uint16_t>(perms & ~(kViewsBit | kBase));
        perms = static_cast<uint16_t>(perms & ~(kAdminBits | kQueryBits));
        enables.access = true;
        // The default holder's views box stays locked even after administering ends.
        enables.views = !defaultHolder;
      }
      break;
    case kOwnFields:
      // An uncheck needs no work, because the bit is cleared when kFolderFields is checked.
      if (checked) perms |= kOwnFieldsBit | kBase;
      break;
    case kFolderFields:
      if (checked) {
        perms = static_cast<uint16_t>(perms & ~kOwnFieldsBit);
        // Views rest on own fields unless administering holds them: 0x19 becomes 0x01, 0x1F
        // becomes 0x0F.
        if ((perms & kAdminBits) == 0) perms = static_cast<uint16_t>(perms & ~kViewsBit);
      }
      break;
    default:
      break;
  }
}

void AdmShowApplGroupBits(ostrell::ui::PropertyPage* page, const AdmApplGroupBits& bits, bool withHiddenAnn) {
  using namespace perms_common;
  for (int box : AdmApplGroupBoxes()) {
    int word = -1;
    const uint16_t bit = AdmApplGroupBoxBit(box, &word);
    if (!withHiddenAnn && word == 2 && (bit & kAnnHiddenPair) != 0) continue;
    const uint16_t value = word == 0 ? bits.idPerms : word == 1 ? bits.docPerms : bits.annPerms;
    page->setCheck(box, (value & bit) != 0);
  }
}

void AdmApplGroupBoxClicked(ostrell::ui::PropertyPage* page, int box, AdmApplGroupBits& bits) {
  using namespace perms_common;
  AdmPermBoxEnables enables;
  wxWindow* access = page->item(kAccess);
  wxWindow* views = page->item(kViews);
  // The current enable state goes in because only the administer branch changes it, and it is
  // written back below; a missing control counts as enabled.
  enables.access = access == nullptr || access->IsEnabled();
  enables.views = views == nullptr || views->IsEnabled();
  AdmApplGroupBoxRule(box, page->getCheck(box), bits, enables);
  AdmShowApplGroupBits(page, bits, true);
  page->enable(kAccess, enables.access);
  page->enable(kViews, enables.views);
}

void AdmShowFolderBits(ostrell::ui::PropertyPage* page, uint16_t perms) {
  using namespace perms_common;
  page->setCheck(kAccess, (perms & kBase) != 0);
  page->setCheck(kAdminister, (perms & kAdminBits) != 0);
  page->setCheck(kViews, (perms & kViewsBit) != 0);
  page->setCheck(kPublicQueries, (perms & kPublicBit) != 0);
  page->setCheck(kPrivateQueries, (perms & kPrivateBit) != 0);
  page->setCheck(kQueries, (perms & kQueriesBit) != 0);
  page->setCheck((perms & kOwnFieldsBit) != 0 ? kOwnFields : kFolderFields, true);
}

bool AdmCheckRestriction(ostrell::ui::PropertyPage* page, QvrSession* session, const std::string& text) {
  using namespace perms_common;
  if (text.empty()) return true;
  // The limit applies to the length the server reports; with no session or a failed call the byte
  // count of the text stands in.
  int32_t length = static_cast<int32_t>(text.size());
  if (session != nullptr && QvrReq_GetServerTextLength(session, text.c_str(), &length) != QVR_RC_OK)
    length = static_cast<int32_t>(text.size());
  if (length <= kAdmMaxRestriction) return true;
  AdmShowFieldError(page, kAdmTextRestrictionTooLong, GuiArgText(text.c_str()), kRestriction);
  return false;
}

// Writes to hits only when it returns true; a refused input has already been shown as an error at
// the text field.
bool AdmReadHits(ostrell::ui::PropertyPage* page, uint32_t* hits) {
  using namespace perms_common;
  if (page->getCheck(kHitsAll)) {
    *hits = kAdmHitsAll;
    return true;
  }
  if (page->getCheck(kHitsNone)) {
    *hits = 0;
    return true;
  }
  const std::string text = AdmCutText(page->getText(kHitsText), kHitsChars);
  if (text.empty() || AdmIsBlank(text.c_str()) != 0) {
    AdmShowFieldError(page, kAdmTextHitsMissing, GuiArgText(""), kHitsText);
    return false;
  }
  int32_t value = 0;
  // 0 and negative numbers are refused as typed text, since none and all have their own buttons.
  if (AdmParseLong(text.c_str(), &value, 0) != 0 || value <= 0) {
    AdmShowFieldError(page, kAdmTextHitsNotPositive, GuiArgText(""), kHitsText);
    return false;
  }
  *hits = static_cast<uint32_t>(value);
  return true;
}

void AdmShowHits(ostrell::ui::PropertyPage* page, uint32_t hits, bool enabled, bool emptyOtherwise) {
  using namespace perms_common;
  // Read as signed so that values above 0x7FFFFFFF count as all: 0xFFFFFFFF becomes -1.
  const auto value = static_cast<int32_t>(hits);
  if (value > 0) {
    page->setCheck(kHitsCount, true);
    page->setText(kHitsText, std::to_string(value));
  } else {
    page->setCheck(value == 0 ? kHitsNone : kHitsAll, true);
    if (emptyOtherwise) page->setText(kHitsText, "");
  }
  page->enable(kHitsText, enabled && value > 0);
}

void AdmOnHitsCount(ostrell::ui::PropertyPage* page) {
  using namespace perms_common;
  page->enable(kHitsText, true);
  const std::string text = page->getText(kHitsText);
  if (text.empty() || AdmIsBlank(text.c_str()) != 0) page->setText(kHitsText, kHitsProposed);
}

std::vector<int> AdmListSelections(wxListBox* box) {
  using namespace perms_common;
  std::vector<int> out;
  if (box == nullptr) return out;
  wxArrayInt chosen;
  box->GetSelections(chosen);
  out.assign(chosen.begin(), chosen.end());
  std::sort(out.begin(), out.end());
  return out;
}

wxListBox* AdmFittedLists::list(int id) const { return dynamic_cast<wxListBox*>(page_->item(id)); }

void AdmFittedLists::fit(int id, const std::string& text) { AdmListBoxFitText(list(id), widest(id), text.c_str(), margin_); }

void AdmFittedLists::fitAll(int id) { AdmListBoxFitAll(list(id), widest(id), margin_); }

// Appends the texts to the target in row order, or reversed: rows 2, 5, 7 are taken as 7, 5, 2
// with lastFirst. The returned names have that same order. A missing list moves nothing.
std::vector<std::string> AdmFittedLists::moveSelected(int from, int to, bool lastFirst) {
  std::vector<std::string> moved;
  wxListBox* source = list(from);
  wxListBox* target = list(to);
  if (source == nullptr || target == nullptr) return moved;
  const std::vector<int> chosen = AdmListSelections(source);
  for (size_t i = 0; i < chosen.size(); ++i) {
    moved.push_back(AdmListText(source, chosen[lastFirst ? chosen.size() - 1 - i : i]));
    target->Append(wxString::FromUTF8(moved.back()));
    fit(to, moved.back());
  }
  // Deleting earlier would shift the rows still to be read through chosen.
  AdmListDeleteRows(source, chosen);
  // The toolkit chooses the row that takes the place of the one under its
  // cursor, without telling anyone: the buttons would stay off for a row that
  // shows chosen, and a click on it would change nothing.
  AdmListDeselectAll(source);
  fitAll(from);
  return moved;
}

void AdmListDeselectAll(wxListBox* box) {
  for (int i : AdmListSelections(box)) box->Deselect(i);
}

void AdmListDeleteRows(wxListBox* box, std::vector<int> rows) {
  if (box == nullptr || rows.empty()) return;
  std::sort(rows.begin(), rows.end());
  // A repeated index would delete the neighbour that moved into its place.
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  // The toolkit reads the whole selection at every single delete: thousands
  // of users taken at once froze the page for seconds. A long list loses
  // many rows at once by being given the rows that stay.
  constexpr size_t kOneByOne = 16;
  if (rows.size() <= kOneByOne) {
    // From the back, so a deletion does not shift the rows still to go.
    for (auto at = rows.rbegin(); at != rows.rend(); ++at)
      if (*at >= 0 && static_cast<unsigned>(*at) < box->GetCount()) box->Delete(static_cast<unsigned>(*at));
    return;
  }
  const unsigned count = box->GetCount();
  wxArrayString kept;
  kept.reserve(count);
  // Both sequences rise, so one pass pairs them; an index outside the list matches no row.
  auto next = rows.begin();
  for (unsigned i = 0; i < count; ++i) {
    while (next != rows.end() && *next < static_cast<int>(i)) ++next;
    if (next != rows.end() && *next == static_cast<int>(i)) continue;
    kept.Add(box->GetString(i));
  }
  box->Set(kept);
}

std::string AdmListText(wxListBox* box, int index) { return box->GetString(static_cast<unsigned>(index)).utf8_string(); }

// The false makes the search ignore case, so JSMITH counts as present when jsmith is listed.
bool AdmListHas(wxListBox* box, const std::string& text) {
  using namespace perms_common;
  return box->FindString(wxString::FromUTF8(text), false) != wxNOT_FOUND;
}

// Lists the groups first, each with a leading +, then the users; AdmHolderId reads that mark to
// tell them apart.
std::vector<std::string> AdmOfferedHolders(AdmServerNode* node, bool withoutSelf) {
  using namespace perms_common;
  std::vector<std::string> out;
  QvrHandle* handle = node != nullptr ? node->handle : nullptr;
  if (handle == nullptr) return out;
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g))
    out.push_back(std::string("+") + QvrCs_GetGroupName(g));
  const AdmCategorySwitches& switches = AdmSwitches();
  // The shown flag is honoured only if this holds; a user without a row state passes that test in
  // either case.
  const bool usersInTree = !switches.any() || switches.seen[kAdmUsers] != 0;
  const std::string self = node->user != nullptr && node->user->userId != nullptr ? node->user->userId : "";
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u)) {
    const std::string name = QvrCs_GetUserName(u);
    const AdmUserRowState* state = AdmUserState(u);
    if (usersInTree && state != nullptr && state->shown == 0) continue;
    if (withoutSelf && name == self) continue;
    out.push_back(name);
  }
  return out;
}

// Returns 0 for an empty text, a missing handle or a name not found. "+STAFF" is looked up among
// the groups as STAFF, a text without the + among the users, both with an exact match.
int32_t AdmHolderId(AdmServerNode* node, const std::string& text) {
  using namespace perms_common;
  QvrHandle* handle = node != nullptr ? node->handle : nullptr;
  if (handle == nullptr || text.empty()) return 0;
  if (text[0] == '+') {
    const std::string name = text.substr(1);
    for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g))
      if (name == QvrCs_GetGroupName(g)) return QvrCs_GetGroupGid(g);
    return 0;
  }
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u))
    if (text == QvrCs_GetUserName(u)) return QvrCs_GetUserUid(u);
  return 0;
}

// ---- The holder list of an object's permission page ---------------------------------------------

CObjPermsPageBase::CObjPermsPageBase(int templateId, std::string title, const Controls& controls)
    : PropertyPage(templateId, std::move(title)), controls_(controls),
      lists_(this, controls.holders, perms_common::kListMargin) {}

bool CObjPermsPageBase::viewMode() const { return SheetMode() == kAdmSheetView; }

wxListBox* CObjPermsPageBase::holderList() const { return dynamic_cast<wxListBox*>(item(controls_.holders)); }

wxListBox* CObjPermsPageBase::availableList() const { return dynamic_cast<wxListBox*>(item(controls_.available)); }

// A double click takes the same path as the button, so OnAdd and OnRemove test the view mode
// themselves instead of relying on disabled buttons.
void CObjPermsPageBase::BindLists() {
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAdd(); }, controls_.add);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemove(); }, controls_.remove);
  if (wxListBox* holders = holderList()) {
    holders->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnHolderSelect(); });
    holders->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnRemove(); });
  }
  if (wxListBox* available = availableList()) {
    available->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnAvailableSelect(); });
    available->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnAdd(); });
  }
}

// Appends without clearing, so it expects empty lists. The default holder goes in first, and
// OnRemove relies on it being row 0.
void CObjPermsPageBase::FillLists() {
  using namespace perms_common;
  wxListBox* holders = holderList();
  wxListBox* available = availableList();
  if (holders == nullptr || available == nullptr) return;
  holders->Append(wxString::FromUTF8(controls_.defaultHolder));
  fit(controls_.holders, controls_.defaultHolder);
  holders->SetSelection(0);
  const int mode = SheetMode();
  AdmServerNode* node = Node();
  const std::string self = node != nullptr && node->user != nullptr && node->user->userId != nullptr ? node->user->userId : "";
  if (mode != kAdmSheetAdd) {
    for (const std::string& name : EntryNames()) {
      // A copy leaves the administrator's own row to the server.
      if (mode == kAdmSheetAddFromSelected && name == self) continue;
      holders->Append(wxString::FromUTF8(name));
      fit(controls_.holders, name);
    }
  }
  // Both add modes leave the administrator's own id out of the offer; in a copy it then appears in
  // neither list.
  const bool addModes = mode == kAdmSheetAdd || mode == kAdmSheetAddFromSelected;
  for (const std::string& name : AdmOfferedHolders(node, addModes)) {
    if (AdmListHas(holders, name)) continue;
    available->Append(wxString::FromUTF8(name));
    fit(controls_.available, name);
  }
  enable(controls_.remove, false);
  enable(controls_.add, false);
}

void CObjPermsPageBase::SaveCurrent() {
  using namespace perms_common;
  if (!current_.empty()) SaveValues(current_);
}

// Leaves the old holder before showing the new one: his input is checked, then saved, and only
// then are the controls refilled. If the check fails, his row is selected again and false comes
// back with nothing saved.
bool CObjPermsPageBase::ShowHolder() {
  using namespace perms_common;
  wxListBox* holders = holderList();
  if (holders == nullptr) return false;
  if (!current_.empty() && !CheckInput()) {
    const int at = holders->FindString(wxString::FromUTF8(current_), true);
    if (at != wxNOT_FOUND) holders->SetSelection(at);
    return false;
  }
  SaveCurrent();
  wxListBox* available = availableList();
  AdmListDeselectAll(available);
  enable(controls_.add, false);
  const std::vector<int> chosen = AdmListSelections(holders);
  const std::string selected = chosen.empty() ? std::string() : AdmListText(holders, chosen.front());
  if (!viewMode()) enable(controls_.remove, !selected.empty() && selected != controls_.defaultHolder);
  if (!selected.empty()) ShowValues(selected);
  current_ = selected;
  return true;
}

void CObjPermsPageBase::OnHolderSelect() { ShowHolder(); }

void CObjPermsPageBase::OnAvailableSelect() {
  using namespace perms_common;
  SaveCurrent();
  wxListBox* available = availableList();
  const bool any = !AdmListSelections(available).empty();
  enable(controls_.add, any && !viewMode());
  // With nothing chosen the controls still belong to the current holder, so his row and current_
  // stay.
  if (!any) return;
  wxListBox* holders = holderList();
  AdmListDeselectAll(holders);
  enable(controls_.remove, false);
  // The boxes now prepare the holders about to be added: what is checked
  // from here on is not the holder's any more, whose values were just saved.
  current_.clear();
  PrepareNewHolders();
}

void CObjPermsPageBase::OnAdd() {
  using namespace perms_common;
  if (viewMode()) return;
  // Checking comes before any list changes, so refused input leaves both lists and the entries as
  // they were.
  if (!CheckInput()) return;
  TakeInput();
  wxListBox* available = availableList();
  wxListBox* holders = holderList();
  std::vector<int> chosen = AdmListSelections(available);
  if (chosen.empty()) return;
  if (!controls_.multipleAdd) chosen.resize(1);
  std::string last;
  for (int index : chosen) {
    const std::string text = AdmListText(available, index);
    holders->Append(wxString::FromUTF8(text));
    fit(controls_.holders, text);
    AddEntry(AdmHolderId(Node(), text), text);
    last = text;
  }
  // Waits until the loop is done, since its indices refer to the list as selected.
  AdmListDeleteRows(available, chosen);
  available->SetSelection(wxNOT_FOUND);
  fitAll(controls_.available);
  AdmListDeselectAll(holders);
  const int at = holders->FindString(wxString::FromUTF8(last), true);
  if (at != wxNOT_FOUND) holders->SetSelection(at);
  // With several added, the last one becomes the current holder and the controls stand for him.
  current_ = last;
  holders->SetFocus();
  enable(controls_.add, false);
  enable(controls_.remove, true);
  AfterAdd();
}

void CObjPermsPageBase::OnRemove() {
  using namespace perms_common;
  if (viewMode()) return;
  wxListBox* holders = holderList();
  const std::vector<int> chosen = AdmListSelections(holders);
  if (chosen.empty()) return;
  const std::string text = AdmListText(holders, chosen.front());
  if (text == controls_.defaultHolder) return;
  wxListBox* available = availableList();
  available->Append(wxString::FromUTF8(text));
  fit(controls_.available, text);
  holders->Delete(static_cast<unsigned>(chosen.front()));
  fitAll(controls_.holders);
  RemoveEntry(text);
  holders->SetSelection(wxNOT_FOUND);
  // Falls back to the default holder's row; no event follows a selection made from code, so
  // ShowHolder is called by hand below.
  holders->SetSelection(0);
  enable(controls_.remove, false);
  // Must be empty before ShowHolder, which would otherwise check and save values for the holder
  // just removed.
  current_.clear();
  ShowHolder();
}
