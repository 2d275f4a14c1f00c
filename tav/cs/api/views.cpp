// Logical views of open documents: the application's views and the user's
// own, selecting one into a document's view settings, and saving, deleting
// and choosing the default of the user's views on the server.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/wire/qvrcatreq.h"

#include "tav/cs/opt/qvropt.h"

namespace ostrell::cs {
namespace {

// ID_PERMS bit of the application group: the user may save views.
constexpr uint16_t kMaySaveViews = 0x08;
// The longest view text the server keeps.
constexpr size_t kViewTextMax = 32700;

// A setting's codes and letters. Reading, a code not in the table gives
// readOther; writing, a letter not in it gives writeOther.
struct CodeLetter {
  int32_t code;
  char letter;
};
// Translates between the numbers in a view text and the letters in QvrViewSettings. readOther and
// writeOther belong together: the letter given for an unknown code has no pair of its own, and
// writeOther is the code it is saved under.
struct SettingTable {
  std::vector<CodeLetter> pairs;
  char readOther;
  int32_t writeOther;

  char letter(int32_t code) const {
    for (const CodeLetter& p : pairs) {
      if (p.code == code) return p.letter;
    }
    return readOther;
  }
  int32_t code(char letter) const {
    for (const CodeLetter& p : pairs) {
      if (p.letter == letter) return p.code;
    }
    return writeOther;
  }
};

// Code 1 has no pair, yet it survives reading and saving: it reads as 'W' through readOther, and
// 'W' is written as 1 through writeOther. A code outside the table does not survive: 7 reads as
// 'W' and is saved as 1.
const SettingTable kBackground{{{2, 'B'}, {3, 'R'}, {4, 'L'}, {5, 'G'}, {6, 'Y'}, {9, '0'}, {11, 'X'}}, 'W', 1};
// The fallback here is 'D' with code 10, so 1 is no colour of its own as it is for the background:
// it reads as 'D' and is saved as 10.
const SettingTable kHeader{{{2, 'B'}, {3, 'R'}, {4, 'L'}, {5, 'G'}, {6, 'Y'}, {9, '0'}}, 'D', 10};
// 'Y' is the fallback here, so it is missing from the pairs and its code 6 stands in writeOther.
const SettingTable kHighlight{{{1, 'W'}, {2, 'B'}, {3, 'R'}, {4, 'L'}, {5, 'G'}, {9, '0'}}, 'Y', 6};
const SettingTable kImageColour{
    {{0, 'N'}, {1, 'W'}, {2, 'B'}, {3, 'R'}, {4, 'L'}, {5, 'G'}, {6, 'Y'}, {7, 'M'}, {8, 'C'}, {9, '0'}}, 'D', 10};
const SettingTable kIntensity{{{1, 'L'}, {2, 'N'}}, 'M', 0};
const SettingTable kFidelity{{{1, 'W'}, {2, 'C'}, {3, 'D'}, {4, '2'}}, 'L', 0};
// Two states only: 0 is 'S', and everything else is 'C', saved as 1.
const SettingTable kGrayscale{{{0, 'S'}}, 'C', 1};
const SettingTable kOverstrike{{{1, 'M'}, {2, 'F'}}, 'S', 0};

// Null when the document has no application record; the callers pass that on as a text without
// views.
const char* appText(const QvrOpenDoc* d) { return d->app != nullptr ? d->app->options : nullptr; }
const char* userText(const QvrOpenDoc* d) { return d->userViews != nullptr ? d->userViews->viewText : nullptr; }

// A text for which no list can be had counts as one with no views, so callers need no case of
// their own for it.
std::vector<std::string> viewNames(const char* text) {
  return QvrOpt_GetViewNames(text).value_or(std::vector<std::string>{});
}

// The view's name as the text's VIEWS list holds it (found without regard
// to case).
std::optional<std::string> findView(const char* text, const std::string& name) {
  // The list is a temporary that lives until the loop ends, so the name found can be moved out of
  // it. Callers go on with this spelling, not with the one they asked for.
  for (std::string& n : viewNames(text)) {
    if (QvrOs_StrICmp(n.c_str(), name.c_str()) == 0) return std::move(n);
  }
  return std::nullopt;
}

// A missing name equals nothing, not even an empty one.
bool sameName(const std::optional<std::string>& a, const std::string& b) {
  return a && QvrOs_StrICmp(a->c_str(), b.c_str()) == 0;
}

bool maySaveViews(const QvrOpenDoc* d) { return d->group != nullptr && (d->group->perm.idPerms & kMaySaveViews) != 0; }

void copyViewName(char (&to)[QVR_VIEW_NAME_SIZE], const std::string& from) {
  // A name that fills the buffer or exceeds it is cut to QVR_VIEW_NAME_SIZE - 1 bytes, so there is
  // always room for the terminating zero.
  const size_t n = from.size() < QVR_VIEW_NAME_SIZE ? from.size() : QVR_VIEW_NAME_SIZE - 1;
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// Reads no further than the array, so a name that fills it without a terminating zero is taken
// whole.
std::string nameOf(const char (&name)[QVR_VIEW_NAME_SIZE]) { return std::string(name, strnlen(name, sizeof name)); }

// The settings in force when no view is selected, with an empty name. readView also starts from
// them and then overwrites what the view text supplies.
QvrViewSettings noView() {
  QvrViewSettings v{};
  v.applicationView = 0;
  v.grayscale = 'S';
  v.backgroundColour = 'W';
  v.headerColour = 'D';
  v.highlightColour = 'Y';
  v.imageColour = 'B';
  v.imageIntensity = 'M';
  v.textFidelity = 'L';
  v.overstrike = 'S';
  v.zoom = 100;
  v.contrast = 128;
  v.brightness = 128;
  v.copyGroup = 1;
  v.lockHeader = 0;
  v.lockedFields = 0;
  v.fieldOrderCount = -1;
  return v;
}

// Builds the settings of one view from text. The caller passes the name as findView returned it,
// and the text that name was found in; applicationView only records which of the two texts that
// was.
QvrViewSettings readView(const QvrOpenDoc* d, const char* text, const std::string& view, bool applicationView) {
  QvrViewSettings v = noView();
  copyViewName(v.name, view);
  v.applicationView = applicationView ? 1 : 0;
  v.zoom = QvrOpt_GetViewZoom(text, view);
  v.copyGroup = QvrOpt_GetViewCopyGroup(text, view);
  v.contrast = QvrOpt_GetViewContrast(text, view);
  v.brightness = QvrOpt_GetViewBrightness(text, view);
  // Every value other than 0 is brought down to 1 before the table is asked, so it reads as 'C'.
  v.grayscale = kGrayscale.letter(QvrOpt_GetViewGrayscale(text, view) != 0 ? 1 : 0);
  v.backgroundColour = kBackground.letter(QvrOpt_GetViewBackColor(text, view));
  v.headerColour = kHeader.letter(QvrOpt_GetViewHeaderColor(text, view));
  v.highlightColour = kHighlight.letter(QvrOpt_GetViewHighlightColor(text, view));
  v.imageColour = kImageColour.letter(QvrOpt_GetViewImageColor(text, view));
  v.imageIntensity = kIntensity.letter(QvrOpt_GetViewImageIntensity(text, view));
  v.textFidelity = kFidelity.letter(QvrOpt_GetViewTextFidelity(text, view));
  v.overstrike = kOverstrike.letter(QvrOpt_GetViewOverstrike(text, view));
  v.lockHeader = static_cast<uint8_t>(QvrOpt_GetViewLockHeader(text, view));
  if (d->fieldLayoutCount > 0 && d->fieldLayouts != nullptr) {
    // Locked fields and the field order only mean something for documents
    // whose fields the viewer knows.
    v.lockedFields = QvrOpt_GetViewLockedFields(text, view);
    std::vector<int32_t> order;
    for (int32_t n : QvrOpt_GetViewFieldOrder(text, view)) {
      // A -1 ends the list, and numbers beyond the room in fieldOrder are dropped.
      if (n == -1 || order.size() == QVR_VIEW_FIELD_ORDER_MAX) break;
      order.push_back(n);
    }
    // No order in the text means the fields in their natural order: with three field layouts this
    // gives 1, 2, 3 and a count of 3.
    if (order.empty()) {
      const int32_t count = std::min<int32_t>(d->fieldLayoutCount, QVR_VIEW_FIELD_ORDER_MAX);
      for (int32_t i = 0; i < count; ++i) v.fieldOrder[i] = i + 1;
      v.fieldOrderCount = count;
    } else if (order.front() < 0) {
      v.fieldOrderCount = -1;
    } else {
      std::copy(order.begin(), order.end(), v.fieldOrder);
      v.fieldOrderCount = static_cast<int32_t>(order.size());
    }
  } else {
    v.lockedFields = 0;
    // Without known fields the count is 0, which differs from the -1 that noView sets.
    v.fieldOrderCount = 0;
  }
  return v;
}

// The counterpart of readView: turns the letters back into codes and writes each setting under the
// view's name. It changes only the string it is given; nothing reaches the server until
// sendUserText is called.
void writeView(std::string& text, const std::string& view, const QvrViewSettings& s) {
  QvrOpt_SetViewBackColor(text, view, kBackground.code(s.backgroundColour));
  QvrOpt_SetViewHeaderColor(text, view, kHeader.code(s.headerColour));
  QvrOpt_SetViewHighlightColor(text, view, kHighlight.code(s.highlightColour));
  QvrOpt_SetViewImageColor(text, view, kImageColour.code(s.imageColour));
  QvrOpt_SetViewImageIntensity(text, view, kIntensity.code(s.imageIntensity));
  QvrOpt_SetViewTextFidelity(text, view, kFidelity.code(s.textFidelity));
  QvrOpt_SetViewGrayscale(text, view, kGrayscale.code(s.grayscale));
  QvrOpt_SetViewOverstrike(text, view, kOverstrike.code(s.overstrike));
  QvrOpt_SetViewZoom(text, view, s.zoom);
  QvrOpt_SetViewContrast(text, view, s.contrast);
  QvrOpt_SetViewBrightness(text, view, s.brightness);
  QvrOpt_SetViewCopyGroup(text, view, s.copyGroup);
  QvrOpt_SetViewLockHeader(text, view, s.lockHeader);
  QvrOpt_SetViewLockedFields(text, view, s.lockedFields);
  // Only the upper end is limited. A count of -1 is passed on as it is.
  const int count = std::min<int>(s.fieldOrderCount, QVR_VIEW_FIELD_ORDER_MAX);
  QvrOpt_SetViewFieldOrder(text, view, count, s.fieldOrder);
}

// Sends the user's new view text: request 41 when the user had no view
// record for the application yet, else 43. On success the text replaces
// the user's text of the application.
QvrResult sendUserText(QvrOpenDoc* d, const std::string& text, bool add) {
  // Needs d->userViews, which the callers check beforehand. They also pass a changed copy of the
  // text and not the record's own, because that one is freed here.
  QvrHandle* h = d->handle;
  QvrAppUserViews* entry = d->userViews;
  // A text of exactly 32700 bytes still goes out; one byte more is refused without asking the
  // server.
  if (text.size() > kViewTextMax) return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_VIEW_SAVE);
  // Two copies, because the view record and the application record each free their own text. Both
  // are made before the request, so that running out of memory cannot leave the server with a text
  // that is missing here.
  char* mine = strdup(text.c_str());
  char* forApp = d->app != nullptr ? strdup(text.c_str()) : nullptr;
  if (mine == nullptr || (d->app != nullptr && forApp == nullptr)) {
    std::free(mine);
    std::free(forApp);
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_VIEW_SAVE);
  }
  const QvrReqRc rc = add ? QvrReq_AddUserView(&h->session, entry->agid, entry->aid, mine, h->user.uid)
                          : QvrReq_UpdateUserView(&h->session, entry->agid, entry->aid, mine, h->user.uid);
  // The old texts have not been touched yet, so after a failed request the records still hold what
  // they held before.
  if (rc != QVR_RC_OK) {
    std::free(mine);
    std::free(forApp);
    return QvrCs_MakeResult(h, rc, QVR_OP_VIEW_SAVE);
  }
  std::free(entry->viewText);
  entry->viewText = mine;
  // The server has a record from now on, so the next save has to update it instead of adding
  // another.
  entry->createdEmpty = 0;
  if (d->app != nullptr) {
    std::free(d->app->userView.text);
    d->app->userView.text = forApp;
    // A view id other than 0 marks the text as the user's own. userViewsFor relies on it when it
    // makes a new record from this application.
    d->app->userView.id = h->user.uid;
  }
  return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NONE);
}

}  // namespace

// Finds or makes the record of the user's views for one application. Documents of the same
// application group and application share one record, so a view saved through one of them is seen
// by the others. Returns null when group or app is missing or memory runs out.
QvrAppUserViews* userViewsFor(QvrHandle*, DocState& st, QvrAppGroupInfo* group, QvrAppInfo* app) {
  if (group == nullptr || app == nullptr) return nullptr;
  for (QvrAppUserViews* e = st.viewsFirst; e != nullptr; e = e->next) {
    if (e->agid == static_cast<int32_t>(group->agid) && e->aid == static_cast<int32_t>(app->aid)) return e;
  }
  // Zeroed memory, so next is null as the end of the list needs it.
  auto* e = static_cast<QvrAppUserViews*>(std::calloc(1, sizeof(QvrAppUserViews)));
  if (e == nullptr) return nullptr;
  // A user without views of his own comes with the application's text under
  // view id 0: those views are listed as the application's already, and are
  // no text of his to add to.
  const char* text = app->userView.id != 0 ? app->userView.text : nullptr;
  // Set when there is no text of the user's own; QvrCs_SaveView then adds a record on the server
  // instead of updating one.
  e->createdEmpty = text == nullptr || text[0] == '\0' ? 1 : 0;
  // A copy, as the record frees its text itself. It is an empty string and not null when the user
  // has no views.
  e->viewText = strdup(text != nullptr ? text : "");
  if (e->viewText == nullptr) {
    std::free(e);
    return nullptr;
  }
  e->app = app;
  e->agid = static_cast<int32_t>(group->agid);
  e->aid = static_cast<int32_t>(app->aid);
  // The record joins the list only when it is complete, so the early returns above leave the list
  // as it was.
  e->previous = st.viewsLast;
  (st.viewsLast != nullptr ? st.viewsLast->next : st.viewsFirst) = e;
  st.viewsLast = e;
  ++st.viewsCount;
  return e;
}

// Frees the view records that no document in the list uses any more. With everything set the
// documents are not asked and all records go, so no document may use its userViews afterwards.
void releaseUserViews(DocState& st, bool everything) {
  QvrAppUserViews* e = st.viewsFirst;
  while (e != nullptr) {
    // Fetched first, because e may be freed before the loop moves on.
    QvrAppUserViews* next = e->next;
    const QvrOpenDoc* user = nullptr;
    // Held only while the document list is searched.
    std::unique_lock lock(st.listLock);
    for (const QvrOpenDoc* d = st.first; d != nullptr && user == nullptr && !everything; d = d->next) {
      if (d->userViews == e) user = d;
    }
    lock.unlock();
    if (user != nullptr) {
      // Kept for a document of another folder: its own application record
      // outlives the folder that was closed.
      e->app = user->app;
    } else {
      (e->previous != nullptr ? e->previous->next : st.viewsFirst) = e->next;
      (e->next != nullptr ? e->next->previous : st.viewsLast) = e->previous;
      --st.viewsCount;
      std::free(e->viewText);
      std::free(e);
    }
    e = next;
  }
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

// The application's views and the user's are added up, and a name found in both counts twice.
// Callers need this number to size the array for QvrCs_ListViewNames.
int32_t QvrCs_GetViewCount(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return 0;
  try {
    return static_cast<int32_t>(viewNames(appText(d)).size() + viewNames(userText(d)).size());
  } catch (...) {
    return 0;
  }
}

// Writes the application's views first, then the user's. The array's size is not passed in, so it
// must have room for as many entries as QvrCs_GetViewCount gives.
void QvrCs_ListViewNames(QvrOpenDoc* doc, QvrViewEntry* entries) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr || entries == nullptr) return;
  try {
    size_t i = 0;
    for (const std::string& n : viewNames(appText(d))) {
      copyViewName(entries[i].name, n);
      entries[i++].applicationView = 1;
    }
    for (const std::string& n : viewNames(userText(d))) {
      copyViewName(entries[i].name, n);
      // i runs on from the first loop, so the user's views follow directly.
      entries[i++].applicationView = 0;
    }
  } catch (...) {
  }
}

// Returns 1 when the view was found and read, otherwise 0. The settings go to the caller's
// structure, or into the document's own view if settings is null. On 0 the target is unchanged, as
// readView finishes before anything is assigned.
int QvrCs_SelectView(QvrOpenDoc* doc, const QvrViewEntry* entry, QvrViewSettings* settings) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr || entry == nullptr) return 0;
  try {
    const bool applicationView = entry->applicationView != 0;
    const char* text = applicationView ? appText(d) : userText(d);
    // Only the text the entry points to is searched, so a user's view is not replaced by an
    // application's view of the same name.
    const auto name = findView(text, nameOf(entry->name));
    if (!name) return 0;
    *(settings != nullptr ? settings : &d->view) = readView(d, text, *name, applicationView);
    return 1;
  } catch (...) {
    return 0;
  }
}

void QvrCs_ClearView(QvrOpenDoc* doc, QvrViewSettings* settings) {
  QvrOpenDoc* d = selfOf(doc);
  // The document is needed only when the caller gives no settings to fill.
  if (settings == nullptr && d == nullptr) return;
  *(settings != nullptr ? settings : &d->view) = noView();
}

void QvrCs_SelectDefaultView(QvrOpenDoc* doc, QvrViewSettings* settings, uint8_t ignoreUserDefault) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return;
  try {
    // The user's default wins, even when it names a view that is gone.
    QvrViewEntry entry{};
    // If the user's default is "A" and that view no longer exists, the name is still not empty, so
    // the application's default is not tried and the selection below ends in no view.
    std::string name = ignoreUserDefault != 0 ? std::string() : QvrOpt_GetDefaultView(userText(d)).value_or("");
    entry.applicationView = 0;
    if (name.empty()) {
      name = QvrOpt_GetDefaultView(appText(d)).value_or("");
      entry.applicationView = 1;
    }
    copyViewName(entry.name, name);
    // Without a default, or with one that cannot be selected, the target is cleared instead of
    // keeping the view it had.
    if (name.empty() || QvrCs_SelectView(d, &entry, settings) == 0) QvrCs_ClearView(d, settings);
  } catch (...) {
    QvrCs_ClearView(d, settings);
  }
}

// Saves the settings as a view of the user, replacing one of the same name. The work is done on a
// copy of the text, so a refusal or a failed request leaves the user's views as they were.
QvrResult QvrCs_SaveView(QvrOpenDoc* doc, const QvrViewSettings* settings) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_VIEW_SAVE);
  QvrHandle* h = d->handle;
  const QvrViewSettings& s = settings != nullptr ? *settings : d->view;
  // Application views cannot be saved here, even by a user who may save views.
  if (s.applicationView != 0 || !maySaveViews(d) || s.name[0] == '\0' || d->userViews == nullptr) {
    return plainResult(h, QVR_SEV_ERROR, QVR_REASON_VIEW_NOT_ALLOWED);
  }
  try {
    QvrAppUserViews* entry = d->userViews;
    const std::string name = nameOf(s.name);
    const auto existing = findView(entry->viewText, name);
    // The limit applies to new names only; with the list full, an existing view can still be
    // replaced.
    if (!existing && viewNames(entry->viewText).size() >= QVR_MAX_USER_VIEWS) {
      h->inserts[0] = QvrInsert{QVR_MAX_USER_VIEWS, QVR_INSERT_NUMBER};
      return plainResult(h, QVR_SEV_ERROR, QVR_REASON_TOO_MANY_VIEWS);
    }
    std::string text = entry->viewText != nullptr ? entry->viewText : "";
    bool wasDefault = false;
    if (existing) {
      // Asked before the view is deleted, so that the new one can be made the default again.
      wasDefault = sameName(QvrOpt_GetDefaultView(text.c_str()), *existing);
      QvrOpt_DeleteView(text, *existing);
    }
    // The new view carries the caller's spelling: saving "Sales" over "SALES" leaves "Sales" in
    // the list, and the default is set to that spelling as well.
    QvrOpt_AddView(text, name);
    if (wasDefault) QvrOpt_SetDefaultView(text, name);
    writeView(text, name, s);
    return sendUserText(d, text, entry->createdEmpty != 0);
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_VIEW_SAVE);
  }
}

QvrResult QvrCs_DeleteView(QvrOpenDoc* doc, const QvrViewEntry* entry) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_VIEW_SAVE);
  QvrHandle* h = d->handle;
  if (entry == nullptr || entry->applicationView != 0 || !maySaveViews(d) || d->userViews == nullptr) {
    return plainResult(h, QVR_SEV_ERROR, QVR_REASON_VIEW_NOT_ALLOWED);
  }
  try {
    const auto existing = findView(d->userViews->viewText, nameOf(entry->name));
    if (!existing) return plainResult(h, QVR_SEV_ERROR, QVR_REASON_VIEW_NOT_ALLOWED);
    std::string text = d->userViews->viewText;
    const bool wasDefault = sameName(QvrOpt_GetDefaultView(text.c_str()), *existing);
    QvrOpt_DeleteView(text, *existing);
    // Always an update, since a view that was found means the user already has a text.
    QvrResult r = sendUserText(d, text, false);
    if (r.severity == QVR_SEV_OK && wasDefault) {
      // The name is copied into the handle because the insert holds only a pointer, and existing
      // is gone once this function returns.
      std::snprintf(h->exitText, QVR_EXIT_TEXT_SIZE, "%s", existing->c_str());
      h->inserts[0] = QvrInsert{reinterpret_cast<uintptr_t>(h->exitText), QVR_INSERT_TEXT};
      // The view has been deleted at this point; the notice only tells the caller that the default
      // went with it.
      r = plainResult(h, QVR_SEV_NOTICE, QVR_REASON_DEFAULT_VIEW_DELETED);
    }
    return r;
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_VIEW_SAVE);
  }
}

// Makes one of the user's own views the default. With clear set, name is ignored and view stays
// empty.
QvrResult QvrCs_SetDefaultView(QvrOpenDoc* doc, uint8_t clear, const char* name) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_VIEW_SAVE);
  QvrHandle* h = d->handle;
  if (!maySaveViews(d) || d->userViews == nullptr) return plainResult(h, QVR_SEV_ERROR, QVR_REASON_VIEW_NOT_ALLOWED);
  try {
    std::string view;
    if (clear == 0) {
      const auto existing = findView(d->userViews->viewText, name != nullptr ? name : "");
      if (!existing) return plainResult(h, QVR_SEV_ERROR, QVR_REASON_VIEW_NOT_ALLOWED);
      // The default is stored in the spelling of the list, whatever case the caller used.
      view = *existing;
    }
    std::string text = d->userViews->viewText;
    QvrOpt_SetDefaultView(text, view);
    return sendUserText(d, text, false);
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_VIEW_SAVE);
  }
}

}  // extern "C"
