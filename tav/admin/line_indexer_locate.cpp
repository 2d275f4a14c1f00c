// Where the indexer parameters take effect on the sample: the triggers found
// as the indexer finds them (TRIGGER1 anywhere on the page, the other group
// triggers at their records relative to it, floating triggers wherever they
// occur), the fields placed relative to the triggers' positions, the records
// on which a transaction field's areas fit its mask, the coloured areas of
// show-definitions mode, and the definition under the user's selection.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <wx/utils.h>

#include "tav/admin/indexer_dialogs.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/indexer_window_link.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_viewer_commands.h"
#include "tav/cs/os/qvros.h"


namespace {

// Works out where the defined triggers and fields lie on the sample pages and turns those places
// into areas to mark. TRIGGER1 is located first and the other group triggers are counted from it;
// the found record, column and page are kept in each trigger, and field positions are computed
// from them. The window state carries the group page, search direction and selected record from
// one method to the next, so a trigger has to be located before its fields can be placed. Editing
// goes the opposite way: the selected area is compared with the same positions to find its
// definition. Pages and records count from 1.
bool isStar(const std::string& s) { return s == "*"; }

// Comparing the lengths first keeps the index inside both strings.
bool sameNoCase(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (QvrOs_CharToUpper(a[i]) != QvrOs_CharToUpper(b[i])) return false;
  return true;
}

bool isGroup(const AdmIndexerTrigger& t) { return sameNoCase(t.type, "GROUP"); }

// Empty or non-numeric text, including the star, gives 0. Callers for which a star means any
// column therefore test isStar first.
int number(const std::string& s) { return std::atoi(s.c_str()); }

// The field's trigger entry, or -1.
int triggerOf(const AdmIndexerField& f) {
  // Trigger numbers are stored from 1, so "3" gives index 2, while an empty string, "0" or a
  // number that is too high gives -1.
  const int n = number(f.trigger);
  return n >= 1 && n <= kAdmTriggerCount ? n - 1 : -1;
}

// The structure starts zeroed and at most its size less one is copied, so the text stays
// terminated and a longer one is cut. Kind 'B' is used here for a plain selection, 'R' for
// triggers, 'L' for trigger-based fields and 'G' for transaction fields.
SampleSelection area(int record, int column, int length, char kind, const std::string& text = {}) {
  SampleSelection s{};
  s.record = record;
  s.records = 1;
  s.column = column;
  s.length = length;
  s.kind = kind;
  std::strncpy(s.text, text.c_str(), sizeof s.text - 1);
  return s;
}

}  // namespace

bool CLineIndexerDlg::ccYes() const { return sameNoCase(AdmParms().values[kAdmKwCc], "YES"); }

// Such a trigger is compared with the control character of each record instead of the record text.
// The index is not checked here, so callers must pass a valid one.
bool CLineIndexerDlg::isCcTrigger(int trigger) const {
  const AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  return !isStar(t.column) && number(t.column) == 1 && ccYes();
}

// Returns -1 without a sample or for a page outside it; code that adds up pages raises this to at
// least 0.
int CLineIndexerDlg::pageRecords(int page) const {
  if (sample_ == nullptr || page < 1 || page > sample_->GetPageCount()) return -1;
  return sample_->GetLastRecord(page);
}

// Counts records as if the pages were joined end to end, negative when the target lies earlier.
// With 50 records on page 1, going from record 45 there to record 5 on page 2 gives 5 + 50 - 45 =
// 10, and the way back gives -10.
int CLineIndexerDlg::distanceAcrossPages(int fromPage, int fromRecord, int toPage, int toRecord) const {
  if (fromPage == toPage) return toRecord - fromRecord;
  if (fromPage > toPage) {
    int sum = std::max(pageRecords(toPage), 0) - toRecord;
    for (int p = toPage + 1; p < fromPage; ++p) sum += std::max(pageRecords(p), 0);
    return -(sum + fromRecord);
  }
  int sum = toRecord;
  for (int p = fromPage; p < toPage; ++p) sum += std::max(pageRecords(p), 0);
  return sum - fromRecord;
}

// An area counts when it is a plain selection or carries a fill mark. When none does, the result
// is -1 and the output is left unchanged.
int CLineIndexerDlg::firstTextOrMarked(SampleSelection* out) const {
  if (sample_ == nullptr) return -1;
  std::vector<SampleSelection> s(static_cast<size_t>(std::max(sample_->GetSelectionCount(), 1)));
  const int n = sample_->GetSelections(s.data(), static_cast<int>(s.size()));
  for (int i = 0; i < n; ++i)
    if (s[i].kind == 'B' || s[i].fill != 0) {
      if (out != nullptr) *out = s[i];
      return i;
    }
  return -1;
}

// Fills each matching area, clears the others and puts the first match in front, so that
// firstTextOrMarked meets it first. The caller must make sure a sample exists.
void CLineIndexerDlg::focusAreas(const std::function<bool(const SampleSelection&)>& match) {
  std::vector<SampleSelection> s(static_cast<size_t>(std::max(sample_->GetSelectionCount(), 1)));
  const int n = sample_->GetSelections(s.data(), static_cast<int>(s.size()));
  int firstMarked = -1;
  for (int i = 0; i < n; ++i) {
    const bool hit = match(s[i]);
    s[i].fill = hit ? 1 : 0;
    if (hit && firstMarked < 0) firstMarked = i;
  }
  MoveSelectionToFront(s.data(), firstMarked);
  sample_->SetAreas(s.data(), n);
}

// An index of 0 or the -1 of a failed search changes nothing. Otherwise the two entries trade
// places, so the areas do not keep their former order.
void CLineIndexerDlg::MoveSelectionToFront(SampleSelection* selections, int index) {
  if (selections == nullptr || index <= 0) return;
  std::swap(selections[0], selections[index]);
}

// Fields may be defined once some trigger is in use and the group has been located on the page
// shown or an earlier one. Without a sample the current page counts as 0, which rules fields out.
void CLineIndexerDlg::SetFieldsAllowed() {
  LineIndexerState& st = AdmIndexerWindowState();
  int triggers = 0;
  for (const AdmIndexerTrigger& t : AdmParms().triggers) triggers += t.inUse() ? 1 : 0;
  const int current = sample_ != nullptr ? sample_->GetCurrentPage() : 0;
  st.fieldsAllowed = triggers > 0 && st.groupPage > 0 && st.groupPage <= current;
}

// ---- Triggers ------------------------------------------------------------------------------

bool CLineIndexerDlg::LocateTrigger(int trigger, int page, bool oneRecord, int expectedRecord, bool apply) {
  if (trigger < 0 || trigger >= kAdmTriggerCount || sample_ == nullptr) return false;
  AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  if (!t.inUse() || t.text.empty()) return false;
  int32_t record = -1, column = -1;
  bool hit = false;
  // Control characters are read record by record rather than through FindText, and only a trigger
  // text of exactly one character can match.
  if (isCcTrigger(trigger)) {
    const int last = pageRecords(page);
    for (int r = 1; r <= last && !hit; ++r) {
      char cc = 0;
      if (sample_->GetRecordControl(page, r, &cc) && t.text.size() == 1 &&
          QvrOs_CharToUpper(cc) == QvrOs_CharToUpper(t.text[0])) {
        record = r;
        column = 1;
        hit = true;
      }
    }
  } else {
    record = expectedRecord;
    const bool fixed = !isStar(t.column);
    column = fixed ? number(t.column) : -1;
    // Record and column go in as the place to start and come back as the place of the hit, with -1
    // for no fixed start or column.
    hit = sample_->FindText(t.text.c_str(), true, page, true, oneRecord && expectedRecord >= 1, fixed, &record, &column, false);
    // A trigger expected on a particular record does not count as found when the text turns up on
    // another one.
    if (hit && oneRecord && expectedRecord >= 1 && record != expectedRecord) hit = false;
  }
  if (!hit) return false;
  // With apply off a page can be tried without disturbing the stored positions.
  if (apply) {
    t.foundRecord = record;
    t.foundColumn = column;
    t.foundPage = page;
  }
  // Set on a trial run as well, because LocateTriggers counts the records of the remaining group
  // triggers from these two values.
  if (trigger == 0) {
    trigger1Record_ = record;
    AdmIndexerWindowState().groupPage = page;
  }
  return true;
}

bool CLineIndexerDlg::LocateTriggers(int page, bool apply) {
  AdmIndexerParms& p = AdmParms();
  LineIndexerState& st = AdmIndexerWindowState();
  // Without TRIGGER1 there is nothing to count from, so the loop below does not run and the page
  // fails.
  bool ok = p.triggers[0].inUse() && LocateTrigger(0, page, false, -1, apply);
  const int pages = sample_ != nullptr ? sample_->GetPageCount() : 0;
  for (int i = 1; i < kAdmTriggerCount && ok; ++i) {
    const AdmIndexerTrigger& t = p.triggers[i];
    if (!t.inUse() || !isGroup(t)) continue;
    int first = number(t.record) + trigger1Record_, count = 1;
    // A record range is tried one record at a time. With TRIGGER1 at record 3 and a range of 2 to
    // 4, first becomes 5 and count 3, so records 5, 6 and 7 are tried.
    if (!t.rangeFirst.empty()) {
      first = number(t.rangeFirst) + trigger1Record_;
      count = number(t.rangeLast) - number(t.rangeFirst) + 1;
    }
    bool hit = false;
    for (int k = 0; k < count && !hit; ++k) {
      int expected = first + k, onPage = st.groupPage;
      // An expected record past the end of the page continues on the next one: on a page of 50
      // records, 53 becomes record 3 of the following page.
      while (onPage >= 1 && onPage <= pages && expected > pageRecords(onPage)) {
        expected -= std::max(pageRecords(onPage), 1);
        ++onPage;
      }
      // Leaving here keeps hit false, so a group that would run past the last page is not
      // accepted.
      if (onPage < 1 || onPage > pages) break;
      hit = LocateTrigger(i, onPage, true, expected, apply);
    }
    ok = hit;
  }
  // The failed attempt may have moved the group page, so it goes back to the page stored for
  // TRIGGER1, or to 0 if that is negative.
  if (!ok) st.groupPage = std::max(p.triggers[0].foundPage, 0);
  SetFieldsAllowed();
  return ok;
}

void CLineIndexerDlg::pointAt(int record, int column, int length, const char* text, bool) {
  // In show-definitions mode the coloured areas must stay, so only the mark moves to the matching
  // one. Otherwise the whole selection is replaced by a single area.
  if (AdmIndexerWindowState().showDefinitions) {
    std::vector<SampleSelection> s(static_cast<size_t>(std::max(sample_->GetSelectionCount(), 1)));
    const int n = sample_->GetSelections(s.data(), static_cast<int>(s.size()));
    int found = -1;
    for (int i = 0; i < n; ++i) {
      const bool match = s[i].record == record && s[i].column == column &&
                         (text == nullptr || std::strncmp(s[i].text, text, static_cast<size_t>(length)) == 0);
      // Only the first match is filled. Two equal areas therefore never carry the mark together,
      // and with no match all marks are cleared.
      s[i].fill = match && found < 0 ? 1 : 0;
      if (match && found < 0) found = i;
    }
    MoveSelectionToFront(s.data(), found);
    sample_->SetAreas(s.data(), n);
  } else {
    const SampleSelection one = area(record, column, std::max(length, 1), 'B', text != nullptr ? text : "");
    sample_->SetAreas(&one, 1);
  }
  UpdateAddButtons();
}

bool CLineIndexerDlg::ShowTrigger(int trigger, bool search) {
  if (trigger < 0 || trigger >= kAdmTriggerCount) return false;
  AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  if (!t.inUse()) return false;
  LineIndexerState& st = AdmIndexerWindowState();
  const int current = sample_->GetCurrentPage();
  SampleSelection first{};
  // True only if the marked area is this trigger at its stored place, which means a further search
  // has to move on to the next group.
  const bool shown = firstTextOrMarked(&first) >= 0 && t.text == first.text && first.record == t.foundRecord &&
                     first.column == t.foundColumn && current == t.foundPage;
  // The trigger has never been located, so there is no page to go to.
  if (t.foundPage < 1) {
    beep();
    return false;
  }
  if (!shown || search) {
    const bool forward = st.searchDirection == 1;
    // A stored page that lies ahead in the search direction is used directly. Going forward from
    // page 5, a trigger stored on page 7 is shown at once, while one stored on page 3 starts a
    // search from page 5 onward.
    const bool searchPages = (current != t.foundPage || shown) &&
                             ((forward && t.foundPage <= current) || (!forward && t.foundPage >= current));
    int target = t.foundPage;
    if (searchPages) {
      const int pages = sample_->GetPageCount();
      int page = current;
      bool wrapped = false, hit = false;
      for (int tries = 0; tries < pages; ++tries) {
        if (AdmStepPage(page, pages, forward)) wrapped = true;
        if (page == current) break;
        // The page is tried without storing first, so the triggers keep their old positions until
        // a page is found on which the whole group fits.
        if (LocateTriggers(page, false)) {
          LocateTriggers(page, true);
          hit = true;
          break;
        }
      }
      if (!hit) return false;
      if (wrapped) wrapNotice();
      target = page;
    }
    if (target != sample_->GetCurrentPage()) sample_->GoToPage(target);
    lastPage_ = target;
    refreshPanes();
    SetFieldsAllowed();
    if (st.showDefinitions) BuildDefinitionHighlights();
  }
  // A control character is not part of the record text, so there is no area to point at. The page
  // is still shown and the call succeeds.
  if (!isCcTrigger(trigger) && !(t.foundColumn == 1 && ccYes()))
    pointAt(t.foundRecord, t.foundColumn, static_cast<int>(t.text.size()), t.text.c_str(), true);
  return true;
}

namespace {

// The fields stay at -1 until something is found; wrapped lets the caller tell the user that the
// search passed the end of the sample.
struct FloatingHit {
  int page = -1, record = -1, column = -1;
  bool wrapped = false;
};

}  // namespace

// Searches a floating trigger from the record after `after` on `page` (-1:
// the whole page) in the window's search direction, page by page, wrapping;
// false when it comes back to the starting page.
static bool searchFloating(CLineIndexerDlg& w, int trigger, int page, int after, FloatingHit& hit, bool ccTrigger,
                           bool wrapAround) {
  CSamplePageWnd* sample = w.Sample();
  const AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  const bool forward = AdmIndexerWindowState().searchDirection == 1;
  const int pages = sample->GetPageCount();
  const int start = page;
  // The record at `after` itself is skipped so that a repeated search moves on: after record 10
  // the search starts at 11 going forward and at 9 going backward.
  int record = after < 0 ? -1 : after + (forward ? 1 : -1);
  for (int tries = 0; tries <= pages; ++tries) {
    const int last = sample->GetLastRecord(page);
    // A start beyond either end, such as record 0 when going backward from record 1, skips this
    // page and the search goes on with the next.
    if (record == -1 || (record >= 1 && record <= last)) {
      if (ccTrigger) {
        int r = record == -1 ? (forward ? 1 : last) : record;
        for (; r >= 1 && r <= last; r += forward ? 1 : -1) {
          char cc = 0;
          if (sample->GetRecordControl(page, r, &cc) && t.text.size() == 1 &&
              QvrOs_CharToUpper(cc) == QvrOs_CharToUpper(t.text[0])) {
            hit.page = page;
            hit.record = r;
            hit.column = 1;
            return true;
          }
        }
      } else {
        const bool fixed = !isStar(t.column);
        int32_t position = record, column = fixed ? number(t.column) : -1;
        if (sample->FindText(t.text.c_str(), true, page, forward, false, fixed, &position, &column, false)) {
          hit.page = page;
          hit.record = position;
          hit.column = column;
          return true;
        }
      }
    }
    page += forward ? 1 : -1;
    if (page > pages || page < 1) {
      if (!wrapAround) return false;
      page = page > pages ? 1 : pages;
      hit.wrapped = true;
    }
    // The starting page is not entered a second time, so its records on the near side of `after`
    // are not searched following a wrap.
    if (page == start) return false;
    // Pages after the first are searched whole.
    record = -1;
  }
  return false;
}

// Does nothing when the occurrence is on the page already shown.
void CLineIndexerDlg::showFoundOccurrence(int trigger) {
  AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  if (t.foundPage != sample_->GetCurrentPage()) {
    sample_->GoToPage(t.foundPage);
    lastPage_ = t.foundPage;
    refreshPanes();
    const AdmIndexerTrigger& t1 = AdmParms().triggers[0];
    // Walks back to the nearest page on which the group can be located. This comes before
    // SetFieldsAllowed, which compares the group page with the page shown.
    if (t.foundPage != t1.foundPage)
      for (int p = t.foundPage; p >= 1; --p)
        if (LocateGroupOn(p)) break;
    SetFieldsAllowed();
    UpdateAddButtons();
    if (AdmIndexerWindowState().showDefinitions) BuildDefinitionHighlights();
  }
}

bool CLineIndexerDlg::FindFloatingTrigger(int trigger, bool search) {
  if (trigger < 0 || trigger >= kAdmTriggerCount) return false;
  AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  if (!t.inUse()) return false;
  SampleSelection first{};
  // Only the text is compared, so any marked area with the trigger's text counts as standing on
  // it, and the search then continues from that area's record.
  const bool onIt = firstTextOrMarked(&first) >= 0 && t.text == first.text;
  if (onIt && !search) return true;
  const bool cc = isCcTrigger(trigger);
  FloatingHit hit;
  if (!searchFloating(*this, trigger, sample_->GetCurrentPage(), onIt ? first.record : -1, hit, cc, true)) {
    beep();
    return false;
  }
  if (hit.wrapped) wrapNotice();
  t.foundRecord = hit.record;
  t.foundColumn = hit.column;
  t.foundPage = hit.page;
  showFoundOccurrence(trigger);
  // False here does not mean that nothing was found: the position is stored and the page shown,
  // but a control character offers no text to select.
  if (cc) return false;
  pointAt(hit.record, hit.column, static_cast<int>(t.text.size()), t.text.c_str(), false);
  return true;
}

// Only stores the occurrence; turning the page and marking areas is left to the caller. A record
// of -1 searches the given page from its beginning or end, depending on the direction.
bool CLineIndexerDlg::FindFloatingTriggerFrom(int page, int trigger, int record) {
  if (trigger < 0 || trigger >= kAdmTriggerCount || !AdmParms().triggers[trigger].inUse()) return false;
  FloatingHit hit;
  if (!searchFloating(*this, trigger, page, record, hit, isCcTrigger(trigger), true)) {
    beep();
    return false;
  }
  AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  t.foundRecord = hit.record;
  t.foundColumn = hit.column;
  t.foundPage = hit.page;
  return true;
}

// Starts with the neighbouring page and stops on coming back to the given one, which is not tried
// itself. Nothing is returned, so callers read the outcome from the trigger positions.
void CLineIndexerDlg::FindGroupPage(int page) {
  const bool forward = AdmIndexerWindowState().searchDirection == 1;
  const int pages = sample_->GetPageCount();
  int p = page;
  for (int tries = 0; tries < pages; ++tries) {
    p += forward ? 1 : -1;
    if (p > pages) p = 1;
    if (p < 1) p = pages;
    if (p == page) break;
    if (LocateGroupOn(p)) return;
  }
  beep();
}

void CLineIndexerDlg::GetTriggerDistance(std::string& out, int trigger) {
  // Cleared first because an empty string is how callers learn that no distance exists.
  out.clear();
  if (trigger < 0 || trigger >= kAdmTriggerCount) return;
  AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  if (!t.inUse()) return;
  const LineIndexerState& st = AdmIndexerWindowState();
  const int current = sample_->GetCurrentPage();
  if (!isGroup(t)) {
    // The occurrence nearest the selection in the search direction, one
    // page at a time until the first or last page.
    const bool forward = st.searchDirection == 1;
    const bool fixed = !isStar(t.column);
    int page = current;
    // The search begins at the selected record on the current page; any further page is searched
    // whole, which the -1 set below requests.
    int32_t from = st.selectionRecord;
    bool hit = false;
    while (page >= 1 && page <= sample_->GetPageCount()) {
      int32_t position = from, column = fixed ? number(t.column) : -1;
      if (sample_->FindText(t.text.c_str(), true, page, forward, false, fixed, &position, &column, false)) {
        // The stored position is overwritten with this occurrence. MatchFloatingField depends on
        // it when it compares columns.
        t.foundRecord = position;
        t.foundColumn = column;
        t.foundPage = page;
        hit = true;
        break;
      }
      page += forward ? 1 : -1;
      from = -1;
    }
    if (!hit) return;
  }
  if (t.foundPage < 1) return;
  // Positive when the selection lies after the trigger: on one page, a trigger at record 4 and a
  // selection at record 9 give "5".
  out = std::to_string(distanceAcrossPages(t.foundPage, t.foundRecord, current, st.selectionRecord));
}

// Tells whether the selection lies where this field would be relative to a nearby occurrence of
// its trigger. The selected record must already be in the window state, since the distance is
// measured from there.
bool CLineIndexerDlg::MatchFloatingField(int field, int trigger, int column) {
  if (field < 0 || field >= kAdmFieldCount || trigger < 0 || trigger >= kAdmTriggerCount) return false;
  const AdmIndexerField& f = AdmParms().fields[field];
  const AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  LineIndexerState& st = AdmIndexerWindowState();
  const int direction = st.searchDirection;
  bool match = false;
  // The trigger may lie before or after the field, so both directions are tried, backward first.
  // GetTriggerDistance takes the direction from the shared state, which is why it is changed here
  // and put back after the loop.
  for (int dir : {0, 1}) {
    st.searchDirection = dir;
    std::string distance;
    GetTriggerDistance(distance, trigger);
    if (distance.empty()) continue;
    // With base TRIGGER the field column counts from the trigger: selected column 25 and a trigger
    // found at column 15 compare as 10.
    const int col = sameNoCase(f.base, "TRIGGER") ? column - t.foundColumn : column;
    if (number(distance) == number(f.record) && !isStar(f.column) && col == number(f.column)) {
      // Kept for AdmIndexerRunFieldSheet, which hands it to the sheet when an existing field is
      // opened.
      st.floatingDistance = distance;
      match = true;
      break;
    }
  }
  st.searchDirection = direction;
  return match;
}

// Returns how many start columns were read and leaves the unused places at -1. Empty pieces are
// skipped, so "10,,25" gives 10 and 25 with a count of 2, and anything after the eighth column is
// ignored.
int CLineIndexerDlg::ParseFieldOffsets(const std::string& offsets, int starts[8]) {
  for (int i = 0; i < 8; ++i) starts[i] = -1;
  int count = 0;
  size_t at = 0;
  while (at < offsets.size() && count < 8) {
    size_t end = offsets.find(',', at);
    if (end == std::string::npos) end = offsets.size();
    const std::string piece = offsets.substr(at, end - at);
    if (!piece.empty()) starts[count++] = std::atoi(piece.c_str());
    at = end + 1;
  }
  return count;
}

bool CLineIndexerDlg::MaskMismatch(const char* text, int length, const char* mask) const {
  return AdmMaskMismatch(text, length, mask);
}

// The marked areas must pair off one to one with the field's start columns, each with the right
// length and a text that fits the mask. A single stray area makes the match fail.
bool CLineIndexerDlg::MatchTransactionField(int field, int count, const SampleSelection* selections) {
  if (field < 0 || field >= kAdmFieldCount || selections == nullptr) return false;
  const AdmIndexerField& f = AdmParms().fields[field];
  if (!f.isTransaction()) return false;
  int starts[8];
  const int offsets = ParseFieldOffsets(f.offsets, starts);
  bool covered[8] = {};
  const int length = number(f.length);
  int taken = 0, lastRecord = -1;
  for (int i = 0; i < count; ++i) {
    const SampleSelection& s = selections[i];
    if (s.kind != 'B' && s.fill == 0) continue;
    if (s.length != length || MaskMismatch(s.text, length, f.mask.c_str())) return false;
    int which = -1;
    // A start column that is already covered cannot be used again, so two areas in the same column
    // need two equal offsets.
    for (int k = 0; k < offsets; ++k)
      if (starts[k] == s.column && !covered[k]) which = k;
    if (which < 0) return false;
    covered[which] = true;
    ++taken;
    lastRecord = s.record;
  }
  // Part of the field is not enough: with offsets "10,30" and only column 10 marked, taken is 1
  // against 2.
  if (taken != offsets || offsets == 0) return false;
  for (int k = 0; k < offsets; ++k)
    if (!covered[k]) return false;
  // ShowTransactionField continues its search from this record.
  AdmIndexerWindowState().selectionRecord = lastRecord;
  return true;
}

// ---- Fields --------------------------------------------------------------------------------------

bool CLineIndexerDlg::ShowFieldOnPage(int field, bool search) {
  if (field < 0 || field >= kAdmFieldCount) return false;
  const AdmIndexerField& f = AdmParms().fields[field];
  const int trigger = triggerOf(f);
  if (!f.inUse() || trigger < 0) return false;
  AdmIndexerTrigger& t = AdmParms().triggers[trigger];
  LineIndexerState& st = AdmIndexerWindowState();
  const bool base = sameNoCase(f.base, "TRIGGER");
  const int length = number(f.length);
  const int current = sample_->GetCurrentPage();
  const int pages = sample_->GetPageCount();
  int record = 0, page = 0, column = 0;
  SampleSelection first{};
  const bool hasFirst = firstTextOrMarked(&first) >= 0;
  if (isGroup(t)) {
    // Computes the field's place from the trigger's stored position, carrying a record past the
    // end of a page over to the next. It is a lambda because it has to run again once the trigger
    // has moved.
    auto place = [&] {
      record = number(f.record) + t.foundRecord;
      page = t.foundPage;
      while (page >= 1 && page <= pages && record > pageRecords(page)) {
        record -= std::max(pageRecords(page), 1);
        ++page;
      }
      column = number(f.column) + (base ? t.foundColumn : 0);
    };
    if (t.foundPage < 1) {
      beep();
      return false;
    }
    place();
    // The field is already selected, so a repeated search moves to the next page that holds the
    // group and places the field anew.
    if (search && hasFirst && page == current && first.record == record && first.column == column &&
        (first.length == length || first.length == 0)) {
      FindGroupPage(current);
      place();
    }
    if (record < 1 || page < 1 || page > pages) return false;
    if (page != current) {
      const bool forward = st.searchDirection == 1;
      // Landing on a page against the search direction means the search went round the end of the
      // sample, which the beep signals.
      if ((forward && page < current) || (!forward && page > current)) beep();
      sample_->GoToPage(page);
      lastPage_ = page;
      refreshPanes();
      SetFieldsAllowed();
      if (st.showDefinitions) BuildDefinitionHighlights();
    }
  } else {
    bool matched = false;
    if (hasFirst) {
      // Both values must be set before the match, which measures the trigger distance from the
      // selected record.
      st.selectionRecord = first.record;
      st.selectionColumn = first.column;
      matched = MatchFloatingField(field, trigger, first.column);
    }
    // If the selection already is this field, the search goes on from the trigger occurrence the
    // match has just stored. Otherwise it takes in the whole current page.
    const bool found = matched && search && t.foundPage >= 1 ? FindFloatingTriggerFrom(t.foundPage, trigger, t.foundRecord)
                                                             : FindFloatingTriggerFrom(current, trigger, -1);
    if (!found) return false;
    record = number(f.record) + t.foundRecord;
    page = t.foundPage;
    while (page <= pages && record > pageRecords(page)) {
      record -= std::max(pageRecords(page), 1);
      ++page;
    }
    // A field may lie before its trigger. With the trigger at record 2 of page 3 and a field
    // record of -5 the sum is -3, which becomes record 47 of page 2 if that page has 50 records.
    while (record < 1 && page > 1) {
      --page;
      record += std::max(pageRecords(page), 0);
    }
    column = number(f.column) + (base ? t.foundColumn : 0);
    if (record < 1 || page < 1 || page > pages) return false;
    if (page != current) {
      const bool forward = st.searchDirection == 1;
      if ((forward && page < current) || (!forward && page > current)) beep();
      GoToPage(page);
    }
  }
  if (st.showDefinitions) {
    focusAreas(
        [&](const SampleSelection& a) { return a.record == record && a.column == column && a.length == length; });
  } else {
    const SampleSelection one = area(record, std::max(column, 0), std::max(length, 1), 'B');
    sample_->SetAreas(&one, 1);
  }
  UpdateAddButtons();
  return true;
}

bool CLineIndexerDlg::ShowTransactionField(int field) {
  if (field < 0 || field >= kAdmFieldCount) return false;
  const AdmIndexerField& f = AdmParms().fields[field];
  if (!f.isTransaction()) return false;
  LineIndexerState& st = AdmIndexerWindowState();
  const bool forward = st.searchDirection == 1;
  int starts[8];
  const int offsets = ParseFieldOffsets(f.offsets, starts);
  const int maskLength = static_cast<int>(f.mask.size());
  const int pages = sample_->GetPageCount();
  const int current = sample_->GetCurrentPage();
  // A record fits only if the mask matches at every start column; a field without offsets fits
  // nowhere.
  auto fits = [&](int page, int record) {
    char text[kAdmWorkBufferSize];
    if (!sample_->GetRecordText(page, record, text, sizeof text)) return false;
    const int have = static_cast<int>(std::strlen(text));
    for (int k = 0; k < offsets; ++k) {
      // The length is checked before the mask reads the text. A start column of 10 with a mask of
      // 4 needs at least 13 characters, and a column below 1 would point before the buffer.
      if (have < starts[k] + maskLength - 1 || starts[k] < 1) return false;
      if (MaskMismatch(text + starts[k] - 1, maskLength, f.mask.c_str())) return false;
    }
    return offsets > 0;
  };
  int record = forward ? 1 : std::max(pageRecords(current), 1);
  {
    std::vector<SampleSelection> s(static_cast<size_t>(std::max(sample_->GetSelectionCount(), 1)));
    const int n = sample_->GetSelections(s.data(), static_cast<int>(s.size()));
    // When the field is already selected, the search starts on the neighbouring record, as it
    // would otherwise find the same one again. If that record is off the page, the loop below
    // passes straight to the next page.
    if (n > 0 && MatchTransactionField(field, n, s.data())) record = st.selectionRecord + (forward ? 1 : -1);
  }
  int page = current;
  bool wrapped = false, hit = false;
  for (int tries = 0; tries <= pages && !hit; ++tries) {
    const int last = pageRecords(page);
    for (; record >= 1 && record <= last; record += forward ? 1 : -1)
      if (fits(page, record)) {
        hit = true;
        break;
      }
    if (hit) break;
    if (AdmStepPage(page, pages, forward)) wrapped = true;
    record = forward ? 1 : std::max(pageRecords(page), 1);
    // Back at the starting page the search is over. In a sample of one page the first step returns
    // there at once, and the test on tries allows that page to be searched once more in full.
    if (page == current && tries > 0) break;
  }
  if (!hit) {
    beep();
    return false;
  }
  if (page != current) {
    if (wrapped) beep();
    GoToPage(page);
  }
  if (st.showDefinitions) {
    focusAreas([&](const SampleSelection& a) { return a.kind == 'G' && a.record == record && a.length == maskLength; });
  } else {
    std::vector<SampleSelection> areas;
    // Offsets may be listed in any order; sorting makes the leftmost area the first of the
    // selection.
    std::vector<int> sorted(starts, starts + offsets);
    std::sort(sorted.begin(), sorted.end());
    for (int start : sorted) areas.push_back(area(record, start, maskLength, 'B'));
    sample_->SetAreas(areas.data(), static_cast<int>(areas.size()));
  }
  UpdateAddButtons();
  return true;
}

// ---- Show-definitions mode ---------------------------------------------------------------------

void CLineIndexerDlg::BuildDefinitionHighlights() {
  if (sample_ == nullptr || !sample_->IsOpen()) return;
  const AdmIndexerParms& p = AdmParms();
  const int page = sample_->GetCurrentPage();
  const int last = pageRecords(page);
  // Areas are collected here and set in one call at the end, which replaces those of the page
  // shown before.
  std::vector<SampleSelection> pending;
  auto fieldsOf = [&](int trigger, int record, int column) {
    for (const AdmIndexerField& f : p.fields) {
      if (!f.inUse() || triggerOf(f) != trigger) continue;
      const int r = number(f.record) + record;
      const int c = number(f.column) + (sameNoCase(f.base, "TRIGGER") ? column : 0);
      // A field whose record falls outside this page is left out rather than carried over to a
      // neighbouring page.
      if (r >= 1 && r <= last && c >= 0) pending.push_back(area(r, c, std::max(number(f.length), 1), 'L'));
    }
  };
  for (int i = 0; i < kAdmTriggerCount; ++i) {
    const AdmIndexerTrigger& t = p.triggers[i];
    if (!t.inUse() || !isGroup(t) || t.foundPage != page) continue;
    // A trigger found in column 1 gets no area of its own unless CC is NO, but the fields that
    // depend on it are still marked.
    if (!(t.foundColumn == 1 && !sameNoCase(p.values[kAdmKwCc], "NO")))
      pending.push_back(area(t.foundRecord, t.foundColumn, static_cast<int>(t.text.size()), 'R', t.text));
    fieldsOf(i, t.foundRecord, t.foundColumn);
  }
  for (int i = 0; i < kAdmTriggerCount; ++i) {
    const AdmIndexerTrigger& t = p.triggers[i];
    if (!t.inUse() || isGroup(t) || t.text.empty()) continue;
    const bool fixed = !isStar(t.column);
    int32_t from = -1;
    // Marks the occurrences of a floating trigger one after another. Each search resumes on the
    // record after the last hit, so a record is marked once per trigger at most.
    while (true) {
      int32_t position = from, column = fixed ? number(t.column) : -1;
      if (!sample_->FindText(t.text.c_str(), true, page, true, false, fixed, &position, &column, false)) break;
      // A hit before the requested start would send the loop round again, so it ends the search.
      if (from >= 1 && position < from) break;
      pending.push_back(area(position, column, static_cast<int>(t.text.size()), 'R', t.text));
      fieldsOf(i, position, column);
      if (position >= last) break;
      from = position + 1;
    }
  }
  for (const AdmIndexerField& f : p.fields) {
    if (!f.inUse() || !f.isTransaction()) continue;
    int starts[8];
    const int offsets = ParseFieldOffsets(f.offsets, starts);
    const int length = std::max(number(f.length), 1);
    for (int r = 1; r <= last; ++r) {
      char text[kAdmWorkBufferSize];
      if (!sample_->GetRecordText(page, r, text, sizeof text)) continue;
      const int have = static_cast<int>(std::strlen(text));
      bool all = offsets > 0;
      // All start columns have to fit before any area is added, so a record never shows part of a
      // transaction field.
      for (int k = 0; k < offsets && all; ++k)
        all = starts[k] >= 1 && have >= starts[k] + length - 1 && !MaskMismatch(text + starts[k] - 1, length, f.mask.c_str());
      if (!all) continue;
      for (int k = 0; k < offsets; ++k) pending.push_back(area(r, starts[k], length, 'G'));
    }
  }
  sample_->SetAreas(pending.data(), static_cast<int>(pending.size()));
  sample_->Refresh(false);
}

// ---- The definition under the selection ----------------------------------------------------------

void CLineIndexerDlg::EditAtSelection(int mode, bool openParameters, bool noIndex) {
  AdmIndexerParms& p = AdmParms();
  LineIndexerState& st = AdmIndexerWindowState();
  std::vector<SampleSelection> all(static_cast<size_t>(std::max(sample_->GetSelectionCount(), 1)));
  const int n = sample_->GetSelections(all.data(), static_cast<int>(all.size()));
  SampleSelection sel{};
  const int at = firstTextOrMarked(&sel);
  // An area of length 0 does not count as a selection to be matched.
  const bool has = at >= 0 && sel.length > 0;
  int triggers = 0, fields = 0, indexes = 0;
  for (const AdmIndexerTrigger& t : p.triggers) triggers += t.inUse() ? 1 : 0;
  for (const AdmIndexerField& f : p.fields) fields += f.inUse() ? 1 : 0;
  for (const AdmIndexerIndex& i : p.indexes) indexes += i.inUse() ? 1 : 0;
  const int current = sample_->GetCurrentPage();
  if (has) {
    // Stored before the fields are compared, because MatchFloatingField measures its distance from
    // this record.
    st.selectionRecord = sel.record;
    st.selectionColumn = sel.column;
  }
  // Triggers are compared before fields, and the first definition that fits is opened. The
  // positions used are meaningful only once the group has been located, hence the test on
  // fieldsAllowed.
  if (has && triggers > 0 && st.fieldsAllowed) {
    // Held by pointer so that the busy cursor can be ended before a dialog opens. Each way out of
    // this block has to delete it exactly once.
    wxBusyCursor* wait = new wxBusyCursor;
    for (int i = 0; i < kAdmTriggerCount; ++i) {
      const AdmIndexerTrigger& t = p.triggers[i];
      if (!t.inUse() || t.text != sel.text) continue;
      // A group trigger must be selected at its stored record and page. For a floating trigger any
      // occurrence of the text will do, as long as a fixed column agrees.
      const bool position = isGroup(t) ? t.foundRecord == sel.record && t.foundPage == current : true;
      if (!position || (!isStar(t.column) && number(t.column) != sel.column)) continue;
      delete wait;
      st.triggerMode = mode;
      st.triggerNumber = i;
      CTriggerDlg dialog(this);
      runHeld(dialog);
      UpdateAddButtons();
      return;
    }
    if (fields > 0) {
      for (int i = 0; i < kAdmFieldCount; ++i) {
        const AdmIndexerField& f = p.fields[i];
        // Constant fields have no place in the sample, and a different length rules a field out
        // before the costlier searches.
        if (!f.inUse() || f.isConstant() || number(f.length) != sel.length) continue;
        bool match = false;
        if (f.isTransaction()) {
          // Takes the complete list of areas, since a transaction field is made up of several,
          // while the other kinds compare only the first selected one.
          match = MatchTransactionField(i, n, all.data());
        } else if (const int ti = triggerOf(f); ti >= 0) {
          const AdmIndexerTrigger& t = p.triggers[ti];
          if (!isGroup(t)) {
            match = MatchFloatingField(i, ti, sel.column);
          } else if (t.foundPage >= 1) {
            // The group may have begun on an earlier page, so the distance is counted across pages
            // before it is compared with the field's record.
            const int distance = distanceAcrossPages(t.foundPage, t.foundRecord, current, sel.record);
            const int col = sameNoCase(f.base, "TRIGGER") ? sel.column - t.foundColumn : sel.column;
            match = distance == number(f.record) && !isStar(f.column) && col == number(f.column);
          }
        }
        if (!match) continue;
        delete wait;
        st.fieldMode = mode;
        st.fieldNumber = i;
        BeginSubDialog();
        if (f.isTransaction())
          AdmIndexerRunTransFieldSheet(this, mode, i);
        else
          AdmIndexerRunFieldSheet(this, mode, i);
        EndSubDialog();
        UpdateAddButtons();
        return;
      }
    }
    delete wait;
  }
  bool anyMarked = false;
  // A single area of length 0 is treated like an empty selection.
  const int counted = n == 1 && all[0].length == 0 ? 0 : n;
  for (int i = 0; i < n; ++i) anyMarked = anyMarked || all[static_cast<size_t>(i)].fill != 0;
  // In show-definitions mode the coloured areas are always in the list, so only a filled one
  // counts as chosen. A selection that matched no definition opens nothing.
  if (counted == 0 || (st.showDefinitions && !anyMarked)) {
    // With nothing selected the indexes come first; the parameter sheet opens only if there are
    // none or the caller excludes them, and only on request.
    if (indexes > 0 && !noIndex) {
      runIndexDialog(mode);
    } else if (openParameters && AdmIndexerParmSheetReady()) {
      BeginSubDialog();
      AdmIndexerRunParmSheet(this);
      EndSubDialog();
    }
    UpdateAddButtons();
  }
}
