// Document records packed into one block: the template the query codes
// decode every hit into, and the compact copy each hit is kept as.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/record_arena.h"

namespace {

using ostrell::wire::roundUp8;

// Where the parts of a packed record lie, for a caller area of `area` bytes.
struct Layout {
  size_t area;
  size_t areaOff;
  size_t locatorOff;
  size_t valuesOff;
  size_t stringsOff;
};

Layout layoutFor(const QvrAppGroupInfo* group, size_t area) {
  Layout l{};
  l.area = roundUp8(area);
  l.areaOff = roundUp8(sizeof(QvrDocRecord));
  l.locatorOff = l.areaOff + l.area;
  l.valuesOff = l.locatorOff + roundUp8(sizeof(QvrDocLocator));
  l.stringsOff = l.valuesOff + 8u * (group != nullptr ? group->fieldCount : 0u);
  return l;
}

// The slot of a template's 'S' field: its longest value and the NUL, as the
// hit decoder fills it.
size_t slotOf(const QvrAppGroupField& f) {
  return std::min<size_t>(QVR_TEXT_LIMIT_VALUE, static_cast<size_t>(f.stringLen) + 1);
}

size_t areaOf(const QvrDocRecord* r) {
  if (r == nullptr || r->kind == QVR_DOC_KIND_WIRE || r->locator == nullptr) return 0;
  const auto* base = reinterpret_cast<const char*>(r);
  return static_cast<size_t>(reinterpret_cast<const char*>(r->locator) - base) - roundUp8(sizeof(QvrDocRecord));
}

QvrReqRc makeTemplate(const QvrAppGroupInfo* group, QvrDocRecord** record, size_t area) {
  const Layout l = layoutFor(group, area);
  size_t size = l.stringsOff;
  for (uint16_t i = 0; i < group->fieldCount; ++i) {
    if (group->fields[i].type == 'S') size += slotOf(group->fields[i]);
  }
  char* block = nullptr;
  if (*record != nullptr) {
    if ((*record)->kind != QVR_DOC_KIND_PACKED) return QVR_RC_FAILURE;  // only a template has the slots
    if ((*record)->locator != nullptr) {
      std::free((*record)->locator->objText);
      (*record)->locator->objText = nullptr;
    }
    block = reinterpret_cast<char*>(*record);  // the caller's block is ours to reuse
  } else {
    block = static_cast<char*>(std::calloc(1, size));
    if (block == nullptr) return QVR_RC_NO_MEMORY;
  }
  auto* r = reinterpret_cast<QvrDocRecord*>(block);
  r->kind = QVR_DOC_KIND_PACKED;
  r->locator = reinterpret_cast<QvrDocLocator*>(block + l.locatorOff);
  r->locator->objText = nullptr;
  r->values = reinterpret_cast<QvrValue*>(block + l.valuesOff);
  char* slot = block + l.stringsOff;
  for (uint16_t i = 0; i < group->fieldCount; ++i) {
    if (group->fields[i].type != 'S') continue;
    r->values[i].s = slot;
    slot[0] = '\0';
    slot += slotOf(group->fields[i]);
  }
  *record = r;
  return QVR_RC_OK;
}

bool present(const char* text) { return text != nullptr && text[0] != '\0'; }

// The size of a compact copy of `old` with a caller area of `area` bytes.
size_t compactSize(const QvrAppGroupInfo* group, const QvrDocRecord* old, const Layout& l) {
  size_t size = l.stringsOff;
  for (uint16_t i = 0; i < group->fieldCount; ++i) {
    if (group->fields[i].type == 'S' && old->values != nullptr && present(old->values[i].s)) {
      size += std::strlen(old->values[i].s) + 1;
    }
  }
  return size;
}

// Writes the compact copy of `old` into `block` (zeroed, of compactSize
// bytes); the locator's object text is the caller's to set.
QvrDocRecord* writeCompact(const QvrAppGroupInfo* group, const QvrDocRecord* old, const Layout& l, char* block) {
  auto* r = reinterpret_cast<QvrDocRecord*>(block);
  r->kind = QVR_DOC_KIND_COMPACT;
  r->source = old->source;
  std::memcpy(r->docText, old->docText, sizeof r->docText);
  const size_t oldArea = areaOf(old);
  if (oldArea != 0) std::memcpy(block + l.areaOff, reinterpret_cast<const char*>(old) + l.areaOff, oldArea);
  r->locator = reinterpret_cast<QvrDocLocator*>(block + l.locatorOff);
  if (old->locator != nullptr) {
    *r->locator = *old->locator;
    r->locator->objText = nullptr;
  }
  r->values = reinterpret_cast<QvrValue*>(block + l.valuesOff);
  char* text = block + l.stringsOff;
  for (uint16_t i = 0; i < group->fieldCount && old->values != nullptr; ++i) {
    r->values[i] = old->values[i];
    if (group->fields[i].type != 'S') continue;
    if (!present(old->values[i].s)) {
      r->values[i].s = nullptr;
      continue;
    }
    const size_t n = std::strlen(old->values[i].s) + 1;
    std::memcpy(text, old->values[i].s, n);
    r->values[i].s = text;
    text += n;
  }
  return r;
}

QvrReqRc compactCopy(const QvrAppGroupInfo* group, QvrDocRecord** record, size_t area) {
  const QvrDocRecord* old = *record;
  const Layout l = layoutFor(group, std::max(area, areaOf(old)));
  auto* block = static_cast<char*>(std::calloc(1, compactSize(group, old, l)));
  if (block == nullptr) {
    *record = nullptr;
    return QVR_RC_NO_MEMORY;
  }
  QvrDocRecord* r = writeCompact(group, old, l, block);
  if (old->locator != nullptr && old->locator->objText != nullptr) {
    r->locator->objText = strdup(old->locator->objText);
    if (r->locator->objText == nullptr) {
      std::free(block);
      *record = nullptr;
      return QVR_RC_NO_MEMORY;
    }
  }
  *record = r;
  return QVR_RC_OK;
}

QvrReqRc compactInPlace(const QvrAppGroupInfo* group, QvrDocRecord** record) {
  QvrDocRecord* r = *record;
  if (r->kind == QVR_DOC_KIND_WIRE) return QVR_RC_FAILURE;  // not a block of its own
  // A hit list's record is compact already, and its room is not the heap's.
  if (ostrell::wire::inRecordArena(r)) return QVR_RC_OK;
  auto* block = reinterpret_cast<char*>(r);
  const Layout l = layoutFor(group, areaOf(r));
  // Texts sit in field order behind the values, so each moves only forward.
  size_t at = l.stringsOff;
  for (uint16_t i = 0; i < group->fieldCount; ++i) {
    if (group->fields[i].type != 'S') continue;
    char* s = r->values[i].s;
    if (!present(s)) {
      r->values[i].s = nullptr;
      continue;
    }
    const size_t n = std::strlen(s) + 1;
    std::memmove(block + at, s, n);
    r->values[i].s = reinterpret_cast<char*>(at);  // an offset until the block settles
    at += n;
  }
  char* shrunk = static_cast<char*>(std::realloc(block, at));
  if (shrunk != nullptr) block = shrunk;
  r = reinterpret_cast<QvrDocRecord*>(block);
  r->locator = reinterpret_cast<QvrDocLocator*>(block + l.locatorOff);
  r->values = reinterpret_cast<QvrValue*>(block + l.valuesOff);
  for (uint16_t i = 0; i < group->fieldCount; ++i) {
    if (group->fields[i].type == 'S' && r->values[i].s != nullptr) {
      r->values[i].s = block + reinterpret_cast<uintptr_t>(r->values[i].s);
    }
  }
  r->kind = QVR_DOC_KIND_COMPACT;
  *record = r;
  return QVR_RC_OK;
}

}  // namespace

namespace ostrell::wire {

QvrDocRecord* moveDocRecordInto(RecordArena& arena, const QvrAppGroupInfo* group, QvrDocRecord* record) {
  if (group == nullptr || record == nullptr || record->kind == QVR_DOC_KIND_WIRE ||
      (group->fieldCount != 0 && group->fields == nullptr)) {
    return nullptr;
  }
  const Layout l = layoutFor(group, areaOf(record));
  const size_t size = compactSize(group, record, l);
  auto* block = static_cast<char*>(arena.take(size));
  if (block == nullptr) return nullptr;
  // The arena's room may have held records before.
  std::memset(block, 0, size);
  QvrDocRecord* r = writeCompact(group, record, l, block);
  if (record->locator != nullptr) {
    r->locator->objText = record->locator->objText;
    record->locator->objText = nullptr;
  }
  return r;
}

}  // namespace ostrell::wire

extern "C" {

QvrReqRc QvrReq_PackDocRecord(const QvrAppGroupInfo* group, QvrDocRecord** record, int32_t area, int32_t mode) {
  if (group == nullptr || record == nullptr || area < 0 || (group->fieldCount != 0 && group->fields == nullptr)) {
    return QVR_RC_FAILURE;
  }
  switch (mode) {
    case 0:
      return makeTemplate(group, record, static_cast<size_t>(area));
    case 1:
      if (*record == nullptr) return QVR_RC_FAILURE;
      return compactCopy(group, record, static_cast<size_t>(area));
    case 2:
      if (*record == nullptr) return QVR_RC_FAILURE;
      return compactInPlace(group, record);
    default:
      return QVR_RC_FAILURE;
  }
}

void* QvrReq_DocRecordArea(QvrDocRecord* record) {
  if (record == nullptr || record->kind == QVR_DOC_KIND_WIRE) return nullptr;
  return reinterpret_cast<char*>(record) + roundUp8(sizeof(QvrDocRecord));
}

void QvrReq_RegisterDocRecordPacker(void) {
  const QvrHitRecordOps ops{&QvrReq_PackDocRecord, &QvrReq_FreeHitValues};
  QvrComm_RegisterHitRecordOps(&ops);
}

}  // extern "C"
