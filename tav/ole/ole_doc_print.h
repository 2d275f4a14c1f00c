// Printing a document of the control: on a printer of the server, or on a
// printer of this machine (the print layer's printers and the file printer)
// from the document shown in the control.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tav/cs/api/qvrcs.h"

struct DocEngineTable;
struct GuiDocView;
struct QvrOpenDoc;
class wxWindow;

namespace qvr_ole {

class CQvrCtrl;

// What PrintDoc was asked.
struct OcxPrintArgs {
  int32_t index = -1;
  int32_t page = 0;
  std::string printer;
  bool local = false;
  int16_t copies = 1;
  int16_t orientation = 1;
  double top = 0, bottom = 0, left = 0, right = 0;
  bool millimetres = false;
};

// What the control gives PrintDoc of its instance record.
struct OcxPrintContext {
  CQvrCtrl& control;
  QvrHandle* session;
  QvrOpenDoc* shownDoc;  // null without a shown document
  GuiDocView* view;
  const DocEngineTable* engine;  // the shown document's
  int32_t pageCount;
  const int& loadedPart;
  const std::array<std::string, 12>& serverTexts;
  wxWindow* window;
};

int16_t OcxPrintDoc(const OcxPrintContext& context, const OcxPrintArgs& args);

// The status StoreDoc answers for the library's result.
int16_t OcxStoreStatus(const QvrResult& result);

}  // namespace qvr_ole
