// The pivot method: any code page to any other through UCS-2, as leg A (source
// to UCS-2) and leg B (UCS-2 to target).
//
// The input goes through a pivot buffer of bounded size piece by piece. When
// leg B stops (output full, a character without mapping), the input is moved
// back to match what reached the output: leg A goes back to its state at the
// start of the piece and converts again, limited to the pivot bytes that leg B
// took. No pivot text is held over, so nothing reaches the output twice, and
// the converter's state always matches the input position it reports.
#include <cerrno>
#include <new>
#include <vector>

#include "tav/cs/uconv/uconv_impl.h"

namespace ostrell::uconv {

namespace {

// Pivot bytes per piece: large enough to keep the per-piece cost out of sight,
// small enough to stay in the processor's cache.
constexpr size_t kPieceBytes = 32 * 1024;

class PivotConverter final : public UconvEngConverter {
 public:
  PivotConverter(UconvEngConverter* a, UconvEngConverter* b) : legA_(a), legB_(b) {}
  int64_t convert(const uint8_t*& in, size_t& inLeft, uint8_t*& out, size_t& outLeft) override {
    // Pivot text of an earlier call would go first; this implementation never leaves any.
    if (pendingLen_ > 0) {
      const uint8_t* p = pivot_.data() + pendingPos_;
      size_t left = pendingLen_;
      int64_t r = legB_->convert(p, left, out, outLeft);
      pendingPos_ = static_cast<size_t>(p - pivot_.data());
      pendingLen_ = left;
      if (r < 0) {
        lastError = legB_->lastError;
        return -1;
      }
    }
    size_t want = inLeft * 2 < kPieceBytes ? inLeft * 2 : kPieceBytes;
    if (want < 2) want = 2;
    if (pivot_.size() < want) {
      try {
        pivot_.resize(want);
      } catch (const std::bad_alloc&) {
        lastError = ENOMEM;
        return -1;
      }
    }

    int64_t subs = 0;
    while (inLeft > 0) {
      const uint8_t* pieceIn = in;
      const size_t pieceInLeft = inLeft;
      const uint32_t stateA = legA_->saveState();

      uint8_t* p = pivot_.data();
      size_t pLeft = pivot_.size();
      int64_t ra = legA_->convert(in, inLeft, p, pLeft);
      int errA = ra < 0 ? legA_->lastError : 0;
      const size_t produced = pivot_.size() - pLeft;

      const uint8_t* q = pivot_.data();
      size_t qLeft = produced;
      int64_t rb = legB_->convert(q, qLeft, out, outLeft);
      if (rb < 0) {
        // Move the input back to what reached the output.
        size_t taken = produced - qLeft;
        in = pieceIn;
        inLeft = pieceInLeft;
        legA_->restoreState(stateA);
        uint8_t* p2 = pivot_.data();
        size_t p2Left = taken;
        legA_->convert(in, inLeft, p2, p2Left);
        lastError = legB_->lastError;
        return -1;
      }
      subs += rb;
      if (ra >= 0) {
        subs += ra;
        break;  // leg A took the whole input
      }
      if (errA != E2BIG || (produced == 0 && in == pieceIn)) {
        lastError = errA == E2BIG ? EILSEQ : errA;  // a piece that cannot move on must not loop
        return -1;
      }
      // The pivot was full: go on with the next piece.
    }
    return subs;
  }

  int close(UconvServices* services) override {
    int ra = UconvEng_Close(services, legA_);
    int rb = UconvEng_Close(services, legB_);
    legA_ = legB_ = nullptr;
    std::vector<uint8_t>().swap(pivot_);
    return (ra < 0 || rb < 0) ? -1 : 0;
  }

  uint32_t saveState() const override { return (legA_->saveState() << 16) | (legB_->saveState() & 0xFFFF); }
  void restoreState(uint32_t state) override {
    legA_->restoreState(state >> 16);
    legB_->restoreState(state & 0xFFFF);
    pendingPos_ = pendingLen_ = 0;
  }

 private:
  UconvEngConverter* legA_;
  UconvEngConverter* legB_;
  std::vector<uint8_t> pivot_;
  size_t pendingPos_ = 0;
  size_t pendingLen_ = 0;
};

}  // namespace

std::unique_ptr<UconvEngConverter> openPivot(UconvServices* services, const char* toName,
                                             const char* fromName, int* cause) {
  UconvEngConverter* a = UconvEng_Open(services, "UCS-2", fromName, cause);
  if (a == nullptr) return nullptr;
  UconvEngConverter* b = UconvEng_Open(services, toName, "UCS-2", cause);
  if (b == nullptr) {
    int keep = *cause;
    UconvEng_Close(services, a);
    *cause = keep;
    return nullptr;
  }
  if (auto composed = composeSingleByte(a, b)) return composed;
  try {
    return std::make_unique<PivotConverter>(a, b);
  } catch (const std::bad_alloc&) {
    UconvEng_Close(services, a);
    UconvEng_Close(services, b);
    *cause = ENOMEM;
    return nullptr;
  }
}

}  // namespace ostrell::uconv
