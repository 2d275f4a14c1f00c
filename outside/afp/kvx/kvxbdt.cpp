// The document state: what the engine tells the libraries about the page
// being shown (extent, origin, rotation), its callbacks, and the output
// driver and index a document's conversions go to.
#include <algorithm>
#include <cstring>
#include <memory>

#include "outside/afp/kvx/kvx_objects.h"

extern "C" {

// The caller owns the new state and ends it with DeleteDocSt. The mapper is merely pointed at and
// must live as long as it is used through the state.
KvxDocSt* GetDocSt(KvxMapper* mapper) {
  auto ds = std::make_unique<KvxDocSt>();
  ds->mapper = mapper;
  return ds.release();
}

void DeleteDocSt(KvxDocSt* docSt) { delete docSt; }

// The index stays the caller's; DeleteDocSt does not free it. FLTScnFile fills whatever index is
// set here, so it has to be set before the scan.
int32_t SetIndexInDocSt(KvxDocSt* docSt, KvxIndex* index) {
  if (docSt == nullptr) return 0;
  docSt->index = index;
  return 1;
}

int32_t BDTSetDocStAppData(KvxDocSt* docSt, void* const* appData) {
  if (docSt == nullptr) return 0;
  docSt->appData = appData;
  return 1;
}

int32_t BDTSetDocStCallback(KvxDocSt* docSt, const void* callbacks) {
  if (docSt == nullptr) return 0;
  // Both kinds are cleared first, so that at most one of the two flags is ever set and no function
  // of an earlier record stays callable. A null argument thus removes the callbacks and still
  // counts as success.
  docSt->haveCallbacks = docSt->viewerCallbacks = false;
  docSt->callbacks = AfpDocStCallbacks{};
  docSt->viewer = WinvwDocStCallbacks{};
  if (callbacks == nullptr) return 1;
  // Both records start with one pointer-sized word: the viewer's mark, or
  // the engine's data address, which is never the mark.
  const void* first = nullptr;
  // Reads the first word before the record's type is known; the cast to either type happens after
  // the mark has decided it.
  std::memcpy(&first, callbacks, sizeof first);
  if (first == KVX_VIEWER_CALLBACKS) {
    docSt->viewer = *static_cast<const WinvwDocStCallbacks*>(callbacks);
    docSt->viewerCallbacks = true;
  } else {
    docSt->callbacks = *static_cast<const AfpDocStCallbacks*>(callbacks);
    docSt->haveCallbacks = true;
  }
  return 1;
}

int32_t SetFilenameInDocSt(KvxDocSt* docSt, const char* path) {
  if (docSt == nullptr || path == nullptr) return 0;
  docSt->fileName = path;
  return 1;
}

int32_t BDT_IconvConfig(KvxDocSt* docSt, const char* path) {
  if (docSt == nullptr) return 0;
  docSt->iconvPath = path != nullptr ? path : "";
  return 1;
}

int32_t BDTSetODrv(KvxDocSt* docSt, KvxODrv* driver) {
  if (docSt == nullptr) return 0;
  docSt->driver = driver;
  // The link goes both ways: the filter finds the driver through the state, and the driver finds
  // the state through this pointer. Null takes the driver away, after which FLTCvtFile returns 0.
  if (driver != nullptr) driver->docSt = docSt;
  return 1;
}

// Resets rotation and origin for a new document. Extents, callbacks, driver, index and the marks
// of the last page stay as they are.
int32_t BDT_DOC_Init(KvxDocSt* docSt) {
  if (docSt == nullptr) return 0;
  docSt->rotation = 0;
  docSt->originX = docSt->originY = 0;
  return 1;
}

int32_t BDT_DOC_Term(KvxDocSt* docSt) { return docSt != nullptr ? 1 : 0; }

#define KVX_DS_SETTER(name, field)                 \
  int32_t name(KvxDocSt* docSt, int32_t value) {   \
    if (docSt == nullptr) return 0;                \
    docSt->field = value;                          \
    return 1;                                      \
  }
// The four setters store the value as given, without a range check, and return 0 just for a null
// state.
KVX_DS_SETTER(BDT_LMD_SetHExt, logicalWidth)
KVX_DS_SETTER(BDT_LMD_SetVExt, logicalHeight)
KVX_DS_SETTER(BDT_OBA_SetWidth, objectWidth)
KVX_DS_SETTER(BDT_OBA_SetDepth, objectDepth)
#undef KVX_DS_SETTER

int32_t BDT_OBA_Init(KvxDocSt* docSt) {
  if (docSt == nullptr) return 0;
  docSt->objectWidth = docSt->objectDepth = 0;
  return 1;
}

// Takes the two upright turns, 0 and 180; BDT_MED_Landscape takes 90 and 270. Any other angle
// returns 0 and leaves the rotation as it was, so `rotation` stays a multiple of 90 when set
// through these two.
int32_t BDT_MED_Portrait(KvxDocSt* docSt, int32_t degrees) {
  if (docSt == nullptr || (degrees != 0 && degrees != 180)) return 0;
  docSt->rotation = degrees;
  return 1;
}

int32_t BDT_MED_Landscape(KvxDocSt* docSt, int32_t degrees) {
  if (docSt == nullptr || (degrees != 90 && degrees != 270)) return 0;
  docSt->rotation = degrees;
  return 1;
}

int32_t BDT_MED_SetExtent(KvxDocSt* docSt, int32_t height, int32_t width) {
  if (docSt == nullptr) return 0;
  docSt->mediaHeight = height;
  docSt->mediaWidth = width;
  return 1;
}

int32_t BDT_MED_SetOrigin(KvxDocSt* docSt, int32_t x, int32_t y) {
  if (docSt == nullptr) return 0;
  docSt->originX = x;
  docSt->originY = y;
  return 1;
}

// Finds the mark under a point of the page as shown. The stored extent and rotation stand in for
// the page, which is gone after its conversion. The point is halved from twips to logical units,
// so 2880 becomes 1440, and then turned back to the page's axes where the link rectangles lie.
uint32_t BDT_MRK_FindRotatedMark(KvxDocSt* docSt, int32_t x, int32_t y, int32_t tolerance) {
  if (docSt == nullptr || docSt->marks.empty()) return KVX_MARK_NONE;
  ostrell::afp::Page shown;
  shown.width = docSt->markPageWidth;
  shown.height = docSt->markPageHeight;
  // Twips of the page as shown, back to the page's own units and axes.
  const KvxPoint logical{x / 2, y / 2};
  const ostrell::afp::Rect at = ostrell::kvx::logicalToPage(shown, docSt->markRotation, logical, logical);
  // Halved like the point: a tolerance of 10 widens a mark by 5 units on each side. A negative
  // tolerance counts as 0.
  const double slack = std::max(0, tolerance) / 2.0;
  // Edges count as inside, and where marks overlap the one that comes first on the page wins.
  for (std::size_t i = 0; i < docSt->marks.size(); ++i) {
    const ostrell::afp::LinkMark& m = docSt->marks[i].link;
    if (at.x >= m.x - slack && at.x <= m.x + m.w + slack && at.y >= m.y - slack && at.y <= m.y + m.h + slack)
      return static_cast<uint32_t>(i);
  }
  return KVX_MARK_NONE;
}

uint32_t BDT_MRK_FindMark(KvxDocSt* docSt, int32_t x, int32_t y) { return BDT_MRK_FindRotatedMark(docSt, x, y, 0); }

// The record belongs to the state and is valid until the next conversion replaces the marks.
// KVX_MARK_NONE from a search may be passed on as long as it lies past the last mark, where the
// answer is null.
const void* BDT_MRK_GetData(KvxDocSt* docSt, uint32_t mark) {
  if (docSt == nullptr || mark >= docSt->marks.size()) return nullptr;
  return docSt->marks[mark].record.data();
}

// A link that names a file or a program leads outside, even if it also gives a page; otherwise it
// stays in the document.
int32_t BDT_MRK_QueryType(KvxDocSt* docSt, uint32_t mark) {
  if (docSt == nullptr || mark >= docSt->marks.size()) return 0;
  const ostrell::afp::LinkMark& m = docSt->marks[mark].link;
  return !m.file.empty() || !m.program.empty() ? KVX_MARK_TYPE_OUTSIDE : KVX_MARK_TYPE_INSIDE;
}

// Accepts 1 to 0x10FFFF, the top of Unicode, and otherwise keeps the former character.
// KvxFilter::load hands it to the document before reading a page, so a change shows at the next
// conversion.
int32_t FNT_SetUndefineCP(KvxDocSt* docSt, int32_t codePoint) {
  if (docSt == nullptr || codePoint <= 0 || codePoint > 0x10FFFF) return 0;
  docSt->undefinedCharacter = static_cast<char32_t>(codePoint);
  return 1;
}

}  // extern "C"
