// Selecting with the left button over the control, the selection mode the
// container allows, and copying the selection to the clipboard.
#include <cstdint>

#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/view/doc_view.h"
#include "tav/ole/ole_doc.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

namespace {

constexpr int kModeNone = 1;
constexpr int kModeText = 2;
constexpr int kModeArea = 3;

// Where the engine is given a plain click that drops what it has selected:
// inside any page it lays out, away from its edges.
constexpr int kClearClickX = 10;
constexpr int kClearClickY = 10;

}  // namespace

void CQvrCtrl::applySelectionKind() const { DocEngine_SetSelectionKind(selectionMode_ == kModeArea ? 1 : 0); }

bool CQvrCtrl::mouseLeftDown(uint32_t keys, int x, int y) {
  if (selectionMode_ == kModeNone || document_ == nullptr || engine_ == nullptr) return false;
  if ((keys & (GuiMouseKeys::Right | GuiMouseKeys::Middle)) != 0) return false;
  // Only what was drawn can be selected: the engine has laid out nothing
  // beyond it.
  if (x < 0 || y < 0 || x >= lastWidth_ || y >= lastHeight_) return false;
  applySelectionKind();
  selecting_ = engine_->MouseDown(document_, keys, x, y) != 0;
  const bool dragging = selecting_;
  OcxCheckAreaEvents(*this);
  return dragging;
}

void CQvrCtrl::mouseMove(uint32_t keys, int x, int y) {
  if (!selecting_ || document_ == nullptr || engine_ == nullptr) return;
  applySelectionKind();
  engine_->MouseMove(document_, keys, x, y);
}

void CQvrCtrl::mouseLeftUp(uint32_t keys, int x, int y) {
  if (selectionMode_ == kModeNone || document_ == nullptr || engine_ == nullptr || !selecting_) return;
  applySelectionKind();
  engine_->MouseUp(document_, keys, x, y);
  repaint();
  selecting_ = false;
  OcxCheckAreaEvents(*this);
}

void CQvrCtrl::mouseDoubleClick(uint32_t keys, int x, int y) {
  if (selectionMode_ == kModeNone || document_ == nullptr || engine_ == nullptr) return;
  applySelectionKind();
  int32_t value = 0;
  const int32_t answer = engine_->MouseDoubleClick(document_, keys, x, y, &value);
  // The engine acted on the double click itself (a word, a line, a link).
  if (answer >= DocDoubleClick::InSelection && answer <= DocDoubleClick::TargetPage) return;
  OcxCheckAreaEvents(*this);
}

int16_t CQvrCtrl::SetSelectionMode(int16_t mode) {
  if (mode == kModeNone) {
    selectionMode_ = kModeNone;
    if (document_ == nullptr || engine_ == nullptr || !areaSelected_) return kDocOk;
    // A plain click drops the engine's selection whatever kind it is: the
    // engine takes it as the start of an area that never grows.
    DocEngine_SetSelectionKind(1);
    engine_->MouseDown(document_, GuiMouseKeys::Left, kClearClickX, kClearClickY);
    engine_->MouseUp(document_, 0, kClearClickX, kClearClickY);
    DocEngine_SetSelectionKind(0);
    selecting_ = false;
    areaSelected_ = false;
    repaint();
    FireAreaDeselected();
    return kDocOk;
  }
  if (mode != kModeText && mode != kModeArea) return kDocBadSelectionMode;
  if (mode != selectionMode_) {
    selectionMode_ = mode;
    repaint();
  }
  return kDocOk;
}

int16_t CQvrCtrl::copySelection(int32_t DocEngineFeatures::*allowed, void (*DocEngineTable::*entry)(GuiDocView*)) {
  if (document_ == nullptr || engine_ == nullptr || openDoc_ == nullptr) return kDocNoDocument;
  if (QvrCs_DocMayCopy(openDoc_) == 0) return kDocNoPermission;
  if (features_.*allowed == 0) return kDocNotAllowed;
  applySelectionKind();
  if (engine_->HasSelection(document_) == 0) return kDocNothingSelected;
  (engine_->*entry)(document_);
  return kDocOk;
}

int16_t CQvrCtrl::CopyText() { return copySelection(&DocEngineFeatures::copyText, &DocEngineTable::CopyText); }

int16_t CQvrCtrl::CopyBitmap() { return copySelection(&DocEngineFeatures::copyBitmap, &DocEngineTable::CopyBitmap); }

bool OcxInvokeSelectionMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<ostrell::com::Variant> a,
                              int16_t& status) {
  switch (id) {
    case 71: status = control.SetSelectionMode(a[0].toI2().value_or(0)); return true;
    case 72: status = control.CopyText(); return true;
    case 73: status = control.CopyBitmap(); return true;
    default: return false;
  }
}

}  // namespace qvr_ole
