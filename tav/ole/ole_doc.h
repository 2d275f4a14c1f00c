// What the control's document methods share: their statuses, the hit a
// document index names, the load of one part of a shown document, and the
// two tables of document methods the dispatch hands on to.
#pragma once

#include <cstdint>
#include <span>

#include "platform/com/dispatch.h"
#include "platform/com/value.h"
#include "tav/cs/api/qvrcs.h"

namespace qvr_ole {

class CQvrCtrl;

// The statuses a document method answers (0 is success).
enum OcxDocStatus : int16_t {
  kDocOk = 0,
  kDocFailed = 2,
  kDocNoPermission = 5,
  kDocNotAllowed = 6,
  kDocFileError = 7,
  kDocNoFolder = 11,
  kDocNoDocument = 14,
  kDocAlreadyShown = 15,
  kDocWrongType = 16,
  kDocNotOpened = 17,
  kDocNoHorzScroll = 18,
  kDocRange = 19,
  kDocNoSuchControl = 20,
  kDocUnknownField = 21,
  kDocBadZoom = 24,
  kDocBadPage = 25,
  kDocBadRotation = 26,
  kDocBadColor = 27,
  kDocBadCopies = 28,
  kDocBadOrientation = 29,
  kDocNoPrinter = 30,
  kDocBadFind = 31,
  kDocBadScroll = 32,
  kDocPrintFailed = 33,
  kDocTypeU = 34,
  kDocEmptyPath = 35,
  kDocUpdateRefused = 42,
  kDocBadIntensity = 51,
};

// The hit at `index` of the control's folder window, walking from the first
// hit; null with `status` 11 without a folder window, 19 outside the hits.
QvrHit* OcxHitAt(CQvrCtrl& control, int32_t index, int16_t& status);

// Loads part `part` of the shown document into its engine: 0, or 2 when the
// part cannot be fetched or opened (the part loaded before stays shown).
int16_t OcxLoadPart(CQvrCtrl& control, int part);

// The document methods: each answers whether `id` is one of its methods,
// and then its status.
bool OcxInvokeDocumentMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<ostrell::com::Variant> args,
                             int16_t& status);
bool OcxInvokeRecordMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<ostrell::com::Variant> args,
                           int16_t& status);

}  // namespace qvr_ole
