// Walking the page index of an open document: its group names, the items of
// a group, the page identifier text of a page and the value in force at a
// page. The index's texts are converted into the program's code page once
// per index, through the handle's page-index converter.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/page_index.h"

namespace ostrell::cs {
namespace {

QvrPageEntry* entryAt(QvrPageIndex* index, uint32_t i) {
  return const_cast<QvrPageEntry*>(QvrReq_PageIndexEntry(index, i));
}

// The handle's converter from the index's CCSID, opened anew when it
// converts from another one; nullptr when none can be opened.
UconvConverter* converterFor(QvrHandle* h, uint32_t ccsid) {
  HandleState* state = handleState(h);
  if (state == nullptr) return nullptr;
  PrintState& s = state->print;
  if (s.pageIndexConverter != nullptr && s.pageIndexCcsid == ccsid) return s.pageIndexConverter;
  Uconv_Close(s.pageIndexConverter);
  s.pageIndexConverter = nullptr;
  s.pageIndexCcsid = 0;
  UconvConverter* converter = nullptr;
  if (Uconv_Open(library().services, static_cast<int32_t>(ccsid), static_cast<int32_t>(library().codePage),
                 &converter) != UCONV_OK) {
    return nullptr;
  }
  s.pageIndexConverter = converter;
  s.pageIndexCcsid = ccsid;
  return converter;
}

// One text, NUL-terminated, into a new block; nullptr when it does not convert.
char* convertedCopy(UconvConverter* converter, const char* text) {
  void* out = nullptr;
  uint32_t size = 0;
  if (Uconv_ConvertAlloc(converter, text, static_cast<uint32_t>(std::strlen(text) + 1), &out, &size) != UCONV_OK) {
    return nullptr;
  }
  // The converted NUL ends the text; one more keeps it ended whatever came.
  auto* ended = static_cast<char*>(std::realloc(out, size + 1));
  if (ended == nullptr) {
    std::free(out);
    return nullptr;
  }
  ended[size] = '\0';
  return ended;
}

// Another open copy of the handle shares the index and has converted it.
bool convertedByCopy(QvrHandle* h, const QvrOpenDoc* doc) {
  HandleState* state = handleState(h, false);
  if (state == nullptr) return false;
  std::lock_guard lock(state->docs.listLock);
  for (const QvrOpenDoc* d = state->docs.first; d != nullptr; d = d->next) {
    if (d != doc && d->pageIndex == doc->pageIndex && d->namesConverted != 0) return true;
  }
  return false;
}

// Converts every text of the index at once: all of them or, when one does
// not convert, none (a half-converted index would be converted twice later).
bool convertTexts(QvrOpenDoc* doc) {
  if (doc->namesConverted != 0) return true;
  QvrHandle* h = self(doc->handle);
  QvrPageIndex* ix = doc->pageIndex;
  if (h == nullptr || ix == nullptr) return false;
  if (convertedByCopy(h, doc)) {
    doc->namesConverted = 1;
    return true;
  }
  UconvConverter* converter = converterFor(h, ix->ccsid);
  if (converter == nullptr) return false;

  std::vector<char**> slots;
  std::vector<char*> converted;
  auto fail = [&] {
    for (char* t : converted) std::free(t);
    return false;
  };
  try {
    for (uint8_t g = 0; g < ix->groupCount; ++g) slots.push_back(&ix->groupNames[g]);
    for (uint32_t i = 0; i < ix->entryCount; ++i) {
      QvrPageEntry* e = entryAt(ix, i);
      if (e == nullptr) continue;
      if (doc->pageIds != 0) slots.push_back(&e->text);
      for (uint8_t k = 0; k < e->itemCount; ++k) slots.push_back(&e->items[k].text);
    }
    converted.reserve(slots.size());
    for (char** slot : slots) {
      if (*slot == nullptr) {
        converted.push_back(nullptr);
        continue;
      }
      char* t = convertedCopy(converter, *slot);
      if (t == nullptr) return fail();
      converted.push_back(t);
    }
  } catch (...) {
    return fail();
  }
  for (size_t i = 0; i < slots.size(); ++i) {
    if (*slots[i] == nullptr) continue;
    std::free(*slots[i]);
    *slots[i] = converted[i];
  }
  doc->namesConverted = 1;
  return true;
}

// The document, when it has a page index whose texts are (now) converted.
QvrOpenDoc* readyDoc(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr || d->pageIndex == nullptr || !convertTexts(d)) return nullptr;
  return d;
}

QvrPageIndexValue* scratchOf(QvrOpenDoc* d) {
  HandleState* state = handleState(self(d->handle));
  return state != nullptr ? &state->print.pageIndexValue : nullptr;
}

}  // namespace
}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

const char* QvrCs_GetFirstPageIndexName(QvrOpenDoc* doc) {
  QvrOpenDoc* d = selfOf(doc);
  if (d == nullptr) return nullptr;
  d->groupCursor = 0;
  d = readyDoc(d);
  if (d == nullptr || d->pageIndex->groupCount == 0) return nullptr;
  return d->pageIndex->groupNames[0];
}

const char* QvrCs_GetNextPageIndexName(QvrOpenDoc* doc) {
  QvrOpenDoc* d = readyDoc(doc);
  if (d == nullptr || d->groupCursor >= d->pageIndex->groupCount) return nullptr;
  ++d->groupCursor;
  return d->groupCursor < d->pageIndex->groupCount ? d->pageIndex->groupNames[d->groupCursor] : nullptr;
}

const QvrPageIndexValue* QvrCs_FindPageIndexName(QvrOpenDoc* doc, const char* name) {
  QvrOpenDoc* d = readyDoc(doc);
  if (d == nullptr || name == nullptr) return nullptr;
  const QvrPageIndex* ix = d->pageIndex;
  for (uint8_t g = 0; g < ix->groupCount; ++g) {
    if (ix->groupNames[g] != nullptr && std::strcmp(ix->groupNames[g], name) == 0) {
      d->groupCursor = g;
      d->entryCursor = 0;
      d->itemCursor = -1;
      return QvrCs_GetNextPageIndexEntry(d);
    }
  }
  return nullptr;
}

const QvrPageIndexValue* QvrCs_GetNextPageIndexEntry(QvrOpenDoc* doc) {
  QvrOpenDoc* d = readyDoc(doc);
  if (d == nullptr) return nullptr;
  QvrPageIndex* ix = d->pageIndex;
  for (; d->entryCursor < ix->entryCount; ++d->entryCursor, d->itemCursor = -1) {
    const QvrPageEntry* e = entryAt(ix, d->entryCursor);
    if (e == nullptr) continue;
    for (int32_t k = d->itemCursor + 1; k < e->itemCount; ++k) {
      const QvrPageItem& item = e->items[k];
      if (item.group != d->groupCursor) continue;
      d->itemCursor = k;
      QvrPageIndexValue* out = scratchOf(d);
      if (out == nullptr) return nullptr;
      *out = {item.text != nullptr ? item.text : kEmpty, e->startPage, item.value};
      return out;
    }
  }
  return nullptr;
}

const char* QvrCs_GetPageIndexTextAtPage(QvrOpenDoc* doc, int32_t page) {
  QvrOpenDoc* d = readyDoc(doc);
  if (d == nullptr || d->pageIds == 0 || page < 1) return nullptr;
  QvrPageIndex* ix = d->pageIndex;
  if (ix->totalPages == 0 || ix->entryCount == 0) return nullptr;
  const uint32_t p = static_cast<uint32_t>(page);
  // Entries run in page order: start near where the page would be and walk
  // towards it, stopping once the start pages pass it.
  uint64_t guess = static_cast<uint64_t>(ix->entryCount) * (p - 1) / ix->totalPages;
  if (guess >= ix->entryCount) guess = ix->entryCount - 1;
  const QvrPageEntry* e = entryAt(ix, static_cast<uint32_t>(guess));
  if (e == nullptr) return nullptr;
  if (e->startPage > p) {
    for (int64_t i = static_cast<int64_t>(guess); i >= 0; --i) {
      e = entryAt(ix, static_cast<uint32_t>(i));
      if (e == nullptr || e->startPage < p) return nullptr;
      if (e->startPage == p) return e->text;
    }
  } else {
    for (uint32_t i = static_cast<uint32_t>(guess); i < ix->entryCount; ++i) {
      e = entryAt(ix, i);
      if (e == nullptr || e->startPage > p) return nullptr;
      if (e->startPage == p) return e->text;
    }
  }
  return nullptr;
}

int QvrCs_GetPageIndexEntryAtPage(QvrOpenDoc* doc, int32_t page, const char** groupName, QvrPageIndexValue* out) {
  QvrOpenDoc* d = readyDoc(doc);
  if (d == nullptr || page < 1) return 0;
  QvrPageIndex* ix = d->pageIndex;
  const uint32_t p = static_cast<uint32_t>(page);
  // The last entry that starts on or before the page (entries run in page order).
  uint32_t low = 0;
  uint32_t high = ix->entryCount;
  while (low < high) {
    const uint32_t mid = low + (high - low) / 2;
    const QvrPageEntry* e = entryAt(ix, mid);
    if (e != nullptr && e->startPage <= p) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low == 0) return 0;
  const QvrPageEntry* e = entryAt(ix, low - 1);
  if (e == nullptr || e->itemCount == 0) return 0;
  const QvrPageItem& item = e->items[e->itemCount - 1];
  if (item.group >= ix->groupCount) return 0;
  if (groupName != nullptr) *groupName = ix->groupNames[item.group];
  if (out != nullptr) *out = {item.text != nullptr ? item.text : kEmpty, e->startPage, item.value};
  return 1;
}

}  // extern "C"
