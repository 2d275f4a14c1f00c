// What a user may do with a hit or an open document, read from the
// permission bytes the folder definition delivered for its application
// group; and the small text and record helpers of the print layer.
#include <cstring>

#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/uconv/uconv.h"

namespace ostrell::cs {
namespace {

enum : uint16_t {
  kDocView = 0x01,
  kDocDelete = 0x04,
  kDocUpdate = 0x08,
  kDocPrint = 0x10,
  kDocCopy = 0x40,
  kIdSaveViews = 0x08,
  kAnnView = 0x01,
  kAnnAdd = 0x02,
  kAnnDelete = 0x04,
  kAnnUpdate = 0x08,
  kAnnBit6 = 0x40
};

const QvrAppGroupInfo* groupOf(const QvrHit* hit) {
  const QvrHit* h = hit != nullptr ? hit->self : nullptr;
  return h != nullptr ? h->group : nullptr;
}

const QvrAppGroupInfo* groupOf(const QvrOpenDoc* doc) {
  const QvrOpenDoc* d = doc != nullptr ? doc->self : nullptr;
  return d != nullptr ? d->group : nullptr;
}

int bit(const QvrAppGroupInfo* group, uint16_t QvrAppGroupPerm::*byte, uint16_t mask) {
  return group != nullptr && (group->perm.*byte & mask) != 0 ? 1 : 0;
}

}  // namespace

size_t cutLength(std::string_view text, size_t max) {
  if (text.size() <= max) return text.size();
  size_t n = max;
  // A cut inside a UTF-8 sequence would leave half a character for the server
  // to reject or show as garbage; single-byte code pages cut anywhere.
  if (Uconv_IsUtf8Ccsid(static_cast<int32_t>(library().codePage)) != 0) {
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  }
  return n;
}

size_t copyCut(char* out, size_t max, std::string_view text) {
  const size_t n = cutLength(text, max);
  if (n > 0) std::memcpy(out, text.data(), n);
  out[n] = '\0';
  return n;
}

bool isExitDocument(const QvrDocRecord* doc, uint32_t* number) {
  if (doc == nullptr || std::memcmp(doc->docText, QVR_EXIT_HIT_MARKER, QVR_EXIT_HIT_MARKER_SIZE) != 0) return false;
  static_assert(sizeof doc->docText >= QVR_EXIT_HIT_MARKER_SIZE + sizeof(QvrExitHit*));
  QvrExitHit* hit = nullptr;
  std::memcpy(&hit, doc->docText + QVR_EXIT_HIT_MARKER_SIZE, sizeof hit);
  if (number != nullptr) *number = hit != nullptr ? hit->docNumber : 0;
  return true;
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

int QvrCs_HitMayView(const QvrHit* hit) { return bit(groupOf(hit), &QvrAppGroupPerm::docPerms, kDocView); }
int QvrCs_HitMayDelete(const QvrHit* hit) { return bit(groupOf(hit), &QvrAppGroupPerm::docPerms, kDocDelete); }
int QvrCs_HitMayUpdate(const QvrHit* hit) { return bit(groupOf(hit), &QvrAppGroupPerm::docPerms, kDocUpdate); }
int QvrCs_HitMayPrint(const QvrHit* hit) { return bit(groupOf(hit), &QvrAppGroupPerm::docPerms, kDocPrint); }
int QvrCs_DocMayPrint(const QvrOpenDoc* doc) { return bit(groupOf(doc), &QvrAppGroupPerm::docPerms, kDocPrint); }
int QvrCs_DocMayCopy(const QvrOpenDoc* doc) { return bit(groupOf(doc), &QvrAppGroupPerm::docPerms, kDocCopy); }
int QvrCs_DocMaySaveViews(const QvrOpenDoc* doc) {
  return bit(groupOf(doc), &QvrAppGroupPerm::idPerms, kIdSaveViews);
}
int QvrCs_DocMayViewNotes(const QvrOpenDoc* doc) { return bit(groupOf(doc), &QvrAppGroupPerm::annPerms, kAnnView); }
int QvrCs_DocMayAddNote(const QvrOpenDoc* doc) { return bit(groupOf(doc), &QvrAppGroupPerm::annPerms, kAnnAdd); }
int QvrCs_DocMayDeleteNote(const QvrOpenDoc* doc) {
  return bit(groupOf(doc), &QvrAppGroupPerm::annPerms, kAnnDelete);
}
int QvrCs_DocMayUpdateNote(const QvrOpenDoc* doc) {
  return bit(groupOf(doc), &QvrAppGroupPerm::annPerms, kAnnUpdate);
}
int QvrCs_DocNotePermBit6(const QvrOpenDoc* doc) { return bit(groupOf(doc), &QvrAppGroupPerm::annPerms, kAnnBit6); }

}  // extern "C"
