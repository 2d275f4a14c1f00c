// Where the current document of the PDF sample starts, which definitions
// belong on the page shown, and whether the user's selection is one of them.
// A document starts where trigger 1 stands at its box; the other triggers
// with a page offset must stand at theirs on the pages after it.
#include <wx/utils.h>

#include <algorithm>
#include <vector>

#include "tav/admin/pdf_indexer.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/pdf_page_wnd.h"
#include "tav/admin/routines.h"

namespace pdfi = adm_pdf_indexer;

namespace {

// A stored coordinate as the client reads numbers; empty or absent is 0.
double pdfNumber(const PdfText& text) {
  // Text that does not parse also gives 0, so a definition with no coordinates yields a box of
  // zeros, not an error.
  double value = 0;
  if (!text || text->empty() || AdmParseDouble(text->c_str(), &value, 0) != 0) return 0;
  return value;
}

// The page offset of trigger t from trigger 1's page; false for "*" or none.
bool pdfTriggerOffset(const PdfTriggerDef& t, int* offset) {
  // The offset is written only on success, so callers set it to 0 first and may ignore the result
  // when a missing offset should count as 0.
  int32_t value = 0;
  if (!t.page || *t.page == "*" || AdmParseLong(t.page->c_str(), &value, 0) != 0) return false;
  *offset = value;
  return true;
}

int pdfFieldOffset(const PdfFieldDef& f) {
  int32_t value = 0;
  if (!f.pageOffset || AdmParseLong(f.pageOffset->c_str(), &value, 0) != 0) return 0;
  return value;
}

// The trigger (0-based) a field depends on, or -1.
int pdfFieldTrigger(const PdfFieldDef& f) {
  // The stored number counts from 1, so "2" gives 1. Any result of 0 or more is a valid index into
  // the triggers.
  int32_t n = 0;
  if (!f.trigger || AdmParseLong(f.trigger->c_str(), &n, 0) != 0 || n < 1 || n > kPdfTriggerCount) return -1;
  return n - 1;
}

// Exact comparison without tolerance: both boxes must hold identical doubles. Text, kind and fill
// play no part.
bool pdfSameBox(const PdfSelection& a, const PdfSelection& b) {
  return a.ulh == b.ulh && a.ulv == b.ulv && a.lrh == b.lrh && a.lrv == b.lrv;
}

}  // namespace

// Besides the corners the box carries the trigger's text, which CheckText receives with it. A
// number out of range gives a default box.
PdfSelection CPdfIndexerDlg::TriggerBox(int trigger) const {
  PdfSelection r;
  if (trigger < 0 || trigger >= kPdfTriggerCount) return r;
  const PdfTriggerDef& t = AdmPdfState().triggers[static_cast<size_t>(trigger)];
  r.ulh = pdfNumber(t.ulH);
  r.ulv = pdfNumber(t.ulV);
  r.lrh = pdfNumber(t.lrH);
  r.lrv = pdfNumber(t.lrV);
  PdfSetSelectionText(r, t.text.value_or(""));
  return r;
}

// With base TRIGGER the stored corners are relative to the trigger's upper left corner, so both
// move by it: a field at (1,0.5) to (2,1) under a trigger at (3,4) gives (4,4.5) to (5,5).
PdfSelection CPdfIndexerDlg::FieldBox(int field) const {
  PdfSelection r;
  if (field < 0 || field >= kPdfFieldCount) return r;
  const PdfFieldDef& f = AdmPdfState().fields[static_cast<size_t>(field)];
  r.ulh = pdfNumber(f.ulH);
  r.ulv = pdfNumber(f.ulV);
  r.lrh = pdfNumber(f.lrH);
  r.lrv = pdfNumber(f.lrV);
  const int t = pdfFieldTrigger(f);
  if (f.base && *f.base == "TRIGGER" && t >= 0) {
    const PdfTriggerDef& trigger = AdmPdfState().triggers[static_cast<size_t>(t)];
    const double h = pdfNumber(trigger.ulH), v = pdfNumber(trigger.ulV);
    r.ulh += h;
    r.lrh += h;
    r.ulv += v;
    r.lrv += v;
  }
  return r;
}

// 0 means no known page: a constant field, no valid trigger, or a trigger not located yet. A
// trigger located on page 5 and an offset of -1 give page 4.
int CPdfIndexerDlg::FieldPage(int field) const {
  if (field < 0 || field >= kPdfFieldCount) return 0;
  const PdfFieldDef& f = AdmPdfState().fields[static_cast<size_t>(field)];
  const int t = pdfFieldTrigger(f);
  if (!f.located() || t < 0) return 0;
  const int located = AdmPdfState().triggers[static_cast<size_t>(t)].locatedPage;
  return located > 0 ? located + pdfFieldOffset(f) : 0;
}

// Tests whether a document starts on this page. With apply false nothing in the state changes,
// which lets the searches below try pages freely; with apply true a match also records where the
// triggers stand.
bool CPdfIndexerDlg::AdmPdfCheckDocumentStart(int page, bool apply) {
  if (page_ == nullptr) return false;
  PdfIndexerState& s = AdmPdfState();
  bool ok = s.triggers[0].inUse() && page_->CheckText(TriggerBox(0), page);
  for (int i = 1; ok && i < kPdfTriggerCount; ++i) {
    const PdfTriggerDef& t = s.triggers[static_cast<size_t>(i)];
    int offset = 0;
    // Checked at page 7, a trigger with offset 1 must stand on page 8. A trigger without a numeric
    // offset is skipped and cannot fail the test.
    if (t.inUse() && pdfTriggerOffset(t, &offset)) ok = page_->CheckText(TriggerBox(i), page + offset);
  }
  if (!apply) return ok;
  // Located pages change only on a match, so a failed attempt keeps those of the document found
  // before.
  if (ok) {
    s.triggers[0].locatedPage = page;
    s.documentStartPage = page;
    for (int i = 1; i < kPdfTriggerCount; ++i) {
      PdfTriggerDef& t = s.triggers[static_cast<size_t>(i)];
      int offset = 0;
      if (t.inUse() && pdfTriggerOffset(t, &offset)) t.locatedPage = page + offset;
    }
  }
  const bool anyTrigger = std::any_of(s.triggers.begin(), s.triggers.end(), [](const PdfTriggerDef& t) { return t.inUse(); });
  s.inDocument = anyTrigger && s.documentStartPage != 0 && s.documentStartPage <= page_->GetCurrentPage();
  return ok;
}

void CPdfIndexerDlg::AdmPdfGoToPage(int page, bool move) {
  if (page_ == nullptr || !page_->IsDumpOpen()) return;
  page = std::clamp(page, 1, page_->GetPageCount());
  if (move) page_->GoToPage(page);
  shownPage_ = page_->GetCurrentPage();
  // Walks back to the nearest start at or before the page: with documents starting on 3 and 7,
  // going to 9 tries 9, 8, then 7. This needs trigger 1 to have been located before.
  if (AdmPdfState().triggers[0].locatedPage > 0)
    for (int p = page; p >= 1; --p)
      if (AdmPdfCheckDocumentStart(p)) break;
  if (AdmPdfState().displayMode != 0) AdmPdfShowDefinitions();
  refreshPanes();
  UpdateAddButtons();
}

namespace {

// The pages from b in the direction, wrapping, up to but not including b.
template <typename Fn>
int pdfSearchPages(int from, int pages, bool forward, Fn&& found) {
  if (pages < 1) return from;
  int p = from;
  // From page 4 of 5 going forward the order is 5, 1, 2, 3. The step limit ends the loop even when
  // the starting page lies outside the range and is never met again.
  for (int steps = 0; steps < pages; ++steps) {
    p = forward ? (p >= pages ? 1 : p + 1) : (p <= 1 ? pages : p - 1);
    if (p == from) break;
    if (found(p)) return p;
  }
  return 0;
}

}  // namespace

// Finds the start of another document and adds the trigger's offset: a start on page 6 and offset
// 2 give 8. When no other page matches, the starting page comes back.
int CPdfIndexerDlg::AdmPdfFindTriggerPage(int trigger, int fromPage) {
  if (page_ == nullptr || trigger < 0 || trigger >= kPdfTriggerCount) return fromPage;
  const int p = pdfSearchPages(fromPage, page_->GetPageCount(), AdmPdfState().searchForward != 0,
                               [this](int candidate) { return AdmPdfCheckDocumentStart(candidate, false); });
  if (p == 0) return fromPage;
  int offset = 0;
  if (trigger > 0) pdfTriggerOffset(AdmPdfState().triggers[static_cast<size_t>(trigger)], &offset);
  return p + offset;
}

int CPdfIndexerDlg::AdmPdfFindFieldPage(int field, int fromPage) {
  if (page_ == nullptr || field < 0 || field >= kPdfFieldCount) return fromPage;
  const int p = pdfSearchPages(fromPage, page_->GetPageCount(), AdmPdfState().searchForward != 0,
                               [this](int candidate) { return AdmPdfCheckDocumentStart(candidate, false); });
  if (p == 0) return fromPage;
  // The field stands at its offset from its own trigger's page, which lies at
  // that trigger's offset from the document's start.
  const PdfFieldDef& f = AdmPdfState().fields[static_cast<size_t>(field)];
  int offset = 0;
  const int t = pdfFieldTrigger(f);
  // Trigger 1 defines the start, so it adds nothing. With a start on 6, a trigger offset of 1 and
  // a field offset of -1, the result is 6.
  if (t > 0) pdfTriggerOffset(AdmPdfState().triggers[static_cast<size_t>(t)], &offset);
  return p + offset + pdfFieldOffset(f);
}

void CPdfIndexerDlg::AdmPdfShowDefinitions() {
  if (page_ == nullptr || AdmPdfState().displayMode == 0) return;
  const PdfIndexerState& s = AdmPdfState();
  const int current = page_->GetCurrentPage();
  std::vector<PdfSelection> areas;
  for (int i = 0; i < kPdfTriggerCount; ++i) {
    const PdfTriggerDef& t = s.triggers[static_cast<size_t>(i)];
    if (!t.inUse() || t.locatedPage != current) continue;
    PdfSelection r = TriggerBox(i);
    // Kind R marks a trigger and L a field. Neither counts as a selection until its fill is set.
    r.kind = 'R';
    r.fill = 0;
    areas.push_back(r);
  }
  for (int i = 0; i < kPdfFieldCount; ++i) {
    const PdfFieldDef& f = s.fields[static_cast<size_t>(i)];
    if (!f.located() || pdfFieldTrigger(f) < 0 || FieldPage(i) != current) continue;
    PdfSelection r = FieldBox(i);
    r.kind = 'L';
    r.fill = 0;
    areas.push_back(r);
  }
  if (areas.empty())
    page_->ClearAreas();
  else
    page_->SetAreas(areas.data(), static_cast<int>(areas.size()));
}

// ---- The selection and the definitions --------------------------------------------------------

namespace {

std::vector<PdfSelection> pdfQualifyingRecords(const CPdfPageWnd* page) {
  std::vector<PdfSelection> records;
  if (page == nullptr) return records;
  const int n = page->GetAreaCount();
  // One element at least, so that data() points to real storage when there are no areas; the
  // resize then keeps only the records delivered.
  std::vector<PdfSelection> all(static_cast<size_t>(std::max(n, 1)));
  all.resize(static_cast<size_t>(page->GetAreas(all.data(), n)));
  for (const PdfSelection& r : all)
    if (r.kind == 'B' || r.fill != 0) records.push_back(r);
  return records;
}

}  // namespace

bool CPdfIndexerDlg::SelectionQualifies() const { return !pdfQualifyingRecords(page_).empty(); }

bool CPdfIndexerDlg::SelectionMatchesTrigger(int trigger) const {
  if (trigger < 0 || trigger >= kPdfTriggerCount || page_ == nullptr) return false;
  const PdfTriggerDef& t = AdmPdfState().triggers[static_cast<size_t>(trigger)];
  if (!t.inUse() || t.locatedPage != page_->GetCurrentPage()) return false;
  const PdfSelection box = TriggerBox(trigger);
  const std::vector<PdfSelection> records = pdfQualifyingRecords(page_);
  return std::any_of(records.begin(), records.end(), [&](const PdfSelection& r) { return pdfSameBox(r, box); });
}

bool CPdfIndexerDlg::SelectionMatchesField(int field) const {
  if (field < 0 || field >= kPdfFieldCount || page_ == nullptr) return false;
  const int page = FieldPage(field);
  if (page == 0 || page != page_->GetCurrentPage()) return false;
  const PdfSelection box = FieldBox(field);
  const std::vector<PdfSelection> records = pdfQualifyingRecords(page_);
  return std::any_of(records.begin(), records.end(), [&](const PdfSelection& r) { return pdfSameBox(r, box); });
}

// Triggers are tried first, so a trigger wins over a field with the same box. number counts from 0
// and stays untouched when the result is -1.
int CPdfIndexerDlg::NamedDefinition(int& number) const {
  const PdfIndexerState& s = AdmPdfState();
  for (int i = 0; i < kPdfTriggerCount; ++i)
    if (s.triggers[static_cast<size_t>(i)].inUse() && s.triggers[static_cast<size_t>(i)].locatedPage > 0 &&
        SelectionMatchesTrigger(i)) {
      number = i;
      return pdfi::kKindTriggers;
    }
  for (int i = 0; i < kPdfFieldCount; ++i)
    if (SelectionMatchesField(i)) {
      number = i;
      return pdfi::kKindFields;
    }
  return -1;
}

// With display mode 0 the box becomes the only area, of kind B. In other modes the areas already
// drawn stay, and their fill tells which one is chosen. pdfQualifyingRecords accepts either mark.
void CPdfIndexerDlg::Highlight(const PdfSelection* box) {
  if (page_ == nullptr) return;
  if (AdmPdfState().displayMode == 0) {
    if (box == nullptr) {
      page_->ClearAreas();
    } else {
      PdfSelection r = *box;
      r.kind = 'B';
      r.fill = 0;
      if (!page_->SetAreas(&r, 1)) page_->ClearAreas();
    }
  } else {
    const int n = page_->GetAreaCount();
    if (n > 0) {
      std::vector<PdfSelection> areas(static_cast<size_t>(n));
      page_->GetAreas(areas.data(), n);
      // A null box matches nothing, so every fill goes back to 0.
      for (PdfSelection& a : areas) a.fill = box != nullptr && pdfSameBox(a, *box) ? 1 : 0;
      page_->SetAreas(areas.data(), n);
    }
  }
  page_->Refresh(false);
  UpdateAddButtons();
}

void CPdfIndexerDlg::ShowFieldPage(int field) {
  if (page_ == nullptr || field < 0 || field >= kPdfFieldCount) return;
  const int page = FieldPage(field);
  if (page <= 0) return;
  if (page != page_->GetCurrentPage()) EndSearch();
  // Must precede the highlight: outside display mode 0 the move redraws the definitions with fill
  // 0, which would wipe out a highlight set earlier.
  AdmPdfGoToPage(page, true);
  const PdfSelection box = FieldBox(field);
  Highlight(&box);
}
