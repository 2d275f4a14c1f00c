// What a print of listed hits prints from. The window that lists the hits
// (the client's folder window, or any later host) answers for its folder and
// its selected rows, so the print dialog, the overlays and the fax cover need
// no folder window of their own kind, and the selection is read when each
// step asks, as the user left it.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "tav/cs/api/qvrcs.h"

class wxWindow;

class GuiPrintHitSource {
 public:
  // The folder the hits were found in.
  virtual QvrFolder* PrintFolder() = 0;
  // One entry a selected row, in list order; null where a row has no hit.
  // max >= 0 stops after that many rows.
  virtual std::vector<QvrHit*> PrintSelectedHits(int max = -1) = 0;
  // The window the print dialog sits over and that hears of busy and done.
  virtual wxWindow* PrintWindow() = 0;

 protected:
  ~GuiPrintHitSource() = default;
};

// The documents of hits taken so far: a document is printed once however
// many of its hits are chosen. Hits are compared only with those that share
// a key (the hits of one document always do), so a select-all of a long
// list is not compared pair by pair.
class GuiDocumentSet {
 public:
  // True when the hit's document was not taken yet; it is taken now.
  bool add(QvrHit* hit);

 private:
  std::map<std::array<uint64_t, 4>, std::vector<QvrHit*>> byKey_;
};
