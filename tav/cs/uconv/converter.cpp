// Converters between two CCSIDs: one direct step, or two steps through a UCS-2
// or UTF-8 pivot; conversion into the caller's buffer or a new block.
//
// A failed conversion puts every step back into the state it had before the
// call (shift states), so that the same input may be converted again - as the
// growing retry of Uconv_ConvertAlloc does - without losing a shift or writing
// text twice.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "tav/cs/uconv/uconv_impl.h"

namespace ostrell::uconv {

// One conversion step between two CCSIDs. A step without an engine converter
// uses the built-in fallback. Named outside the anonymous namespace, since the
// converter handle of uconv.h holds its steps.
struct UconvLeg {
  int32_t from = 0;
  std::string fromName;
  int32_t to = 0;
  std::string toName;
  // Null in an open step means that openLeg tolerated a failed open; convertLeg then takes the
  // fallback.
  UconvEngConverter* engine = nullptr;
  // Needed again to close the engine, so the services must outlive the step.
  UconvServices* services = nullptr;

  UconvLeg() = default;
  // The destructor closes the engine, so a copy would close it a second time.
  UconvLeg(const UconvLeg&) = delete;
  UconvLeg& operator=(const UconvLeg&) = delete;
  ~UconvLeg() { close(); }

  // 0, or -1 when the engine failed to close.
  int close() {
    int rc = 0;
    if (engine != nullptr) rc = UconvEng_Close(services, engine);
    // Clearing the pointer makes a second close harmless: Uconv_Close calls this for the code, and
    // the destructor calls it again.
    engine = nullptr;
    return rc;
  }
  uint32_t saveState() const { return engine != nullptr ? engine->saveState() : 0; }
  void restoreState(uint32_t state) {
    if (engine != nullptr) engine->restoreState(state);
  }
};

}  // namespace ostrell::uconv

namespace {

using namespace ostrell::uconv;

// The same errno differs by call: EINVAL here is a pair the engine does not support, while in
// rcOfConvertCause it is input that ends inside a character.
UconvRc rcOfOpenCause(int cause) {
  switch (cause) {
    case ENOMEM: return UCONV_NO_MEMORY;
    case EINVAL: return UCONV_NOT_SUPPORTED;
    case EMFILE:
    case ENFILE: return UCONV_TOO_MANY_FILES;
    default: return UCONV_OTHER_FAILURE;
  }
}

UconvRc rcOfConvertCause(int cause) {
  switch (cause) {
    case 0: return UCONV_OK;
    case E2BIG: return UCONV_OUTPUT_TOO_SMALL;
    case EINVAL: return UCONV_INCOMPLETE_INPUT;
    case EILSEQ: return UCONV_INVALID_INPUT;
    default: return UCONV_OTHER_FAILURE;
  }
}

// Opens a step from A to B; an absent step (nullptr with code 0) needs no conversion.
UconvRc openLeg(UconvServices* services, int32_t a, int32_t b, std::unique_ptr<UconvLeg>& leg) {
  leg.reset();
  // 1200 and 13488 are both UCS-2, so between them, as between equal CCSIDs, the leg stays null
  // and convertLeg copies the bytes.
  if (a == b || (Uconv_IsUcs2Ccsid(a) && Uconv_IsUcs2Ccsid(b))) return UCONV_OK;
  auto made = std::make_unique<UconvLeg>();
  made->from = a;
  made->to = b;
  made->services = services;
  if (UconvRc rc = nameOfCcsid(services, a, made->fromName); rc != UCONV_OK) return rc;
  if (UconvRc rc = nameOfCcsid(services, b, made->toName); rc != UCONV_OK) return rc;
  int cause = 0;
  // The target name goes before the source name, as in iconv_open.
  made->engine = UconvEng_Open(services, made->toName.c_str(), made->fromName.c_str(), &cause);
  // With tolerateErrors set, a step without an engine counts as opened, so Uconv_Open takes it as
  // direct and tries no pivot.
  if (made->engine == nullptr && services->tolerateErrors == 0) return rcOfOpenCause(cause);
  leg = std::move(made);
  return UCONV_OK;
}

// Converts with one step into the caller's buffer; on failure the step is back
// in the state it had before.
UconvRc convertLeg(UconvLeg* leg, const uint8_t* in, uint32_t n, uint8_t* out, uint32_t* size) {
  // On entry *size is the room in out; on return it is the number of bytes written.
  if (leg == nullptr) {
    if (*size < n) {
      *size = 0;
      return UCONV_OUTPUT_TOO_SMALL;
    }
    if (n > 0) std::memcpy(out, in, n);
    *size = n;
    return UCONV_OK;
  }
  if (leg->engine == nullptr) return fallbackConvert(leg->from, leg->to, in, n, out, size);
  // Taken before the engine runs, since a conversion that fails part-way may already have changed
  // the shift state.
  const uint32_t state = leg->saveState();
  const char* ip = reinterpret_cast<const char*>(in);
  size_t inLeft = n;
  char* op = reinterpret_cast<char*>(out);
  size_t outLeft = *size;
  // The engine moves op forward as it writes, so the size is the distance covered, even when the
  // step then fails.
  int64_t r = UconvEng_Convert(leg->engine, &ip, &inLeft, &op, &outLeft);
  *size = static_cast<uint32_t>(op - reinterpret_cast<char*>(out));
  if (r >= 0) return UCONV_OK;
  leg->restoreState(state);
  return rcOfConvertCause(UconvEng_LastError(leg->engine));
}

// Holds malloc memory, so that realloc can shrink it and release can pass it to the caller;
// whatever is not released is freed on every return path.
struct AllocBlock {
  void* data = nullptr;
  ~AllocBlock() { std::free(data); }
  void* release() {
    void* d = data;
    data = nullptr;
    return d;
  }
};

// One step into a new block, the estimate growing by the input size while the
// output does not fit.
UconvRc convertLegAlloc(UconvLeg* leg, const uint8_t* in, uint32_t n, AllocBlock& block, uint32_t* size) {
  // Kept in 64 bits, since doubling a large n would wrap in 32.
  uint64_t estimate = n;
  if (leg != nullptr) {
    if (Uconv_IsUcs2Ccsid(leg->to) || Uconv_IsUtf8Ccsid(leg->to)) {
      // 100 single-byte characters become 200 bytes of UCS-2; in the other direction, below, 100
      // bytes of UCS-2 start with 50.
      estimate = 2 * static_cast<uint64_t>(n);
    } else if (Uconv_IsUcs2Ccsid(leg->from) && !Uconv_IsMultiByteCcsid(leg->to)) {
      estimate = n / 2;
    }
  }
  // n rounded up to an even number: 5 gives 6, 4 stays 4. An input of 10 bytes going to UTF-8 thus
  // tries 20, 30, then 40 bytes.
  const uint64_t step = (static_cast<uint64_t>(n) + 1) & ~uint64_t{1};
  for (;;) {
    // Sizes are reported in 32 bits, so a larger block could not be described to the caller.
    if (estimate > UINT32_MAX) return UCONV_NO_MEMORY;
    // Each try starts again from the first input byte, so the old output is dropped, not copied.
    // This relies on convertLeg having restored the shift state.
    std::free(block.release());
    // malloc(0) may answer null, which would look like lack of memory; one byte of UCS-2 input
    // gives an estimate of 0.
    block.data = std::malloc(estimate > 0 ? estimate : 1);
    if (block.data == nullptr) return UCONV_NO_MEMORY;
    uint32_t written = static_cast<uint32_t>(estimate);
    UconvRc rc = convertLeg(leg, in, n, static_cast<uint8_t*>(block.data), &written);
    if (rc == UCONV_OK) {
      // Zero is left out because realloc to size 0 may free the block. If shrinking fails, the
      // larger block is still valid and is kept.
      if (written > 0 && written < estimate) {
        if (void* smaller = std::realloc(block.data, written)) block.data = smaller;
      }
      *size = written;
      return UCONV_OK;
    }
    // More room cures only this one cause, so any other failure ends the loop.
    if (rc != UCONV_OUTPUT_TOO_SMALL) return rc;
    estimate += step;
  }
}

}  // namespace

// With direct set, leg1 does the whole work and may be null for a plain copy. Otherwise leg1
// converts into the pivot and leg2 out of it.
struct UconvConverter {
  int32_t from = 0;
  std::string fromName;
  int32_t to = 0;
  std::string toName;
  int direct = 0;
  std::unique_ptr<ostrell::uconv::UconvLeg> leg1;
  std::unique_ptr<ostrell::uconv::UconvLeg> leg2;
};

extern "C" UconvRc Uconv_Open(UconvServices* services, int32_t from, int32_t to, UconvConverter** out) {
  if (out == nullptr) return UCONV_OTHER_FAILURE;
  *out = nullptr;
  if (services == nullptr) return UCONV_OTHER_FAILURE;
  try {
    auto cv = std::make_unique<UconvConverter>();
    cv->from = from;
    cv->to = to;
    if (UconvRc rc = nameOfCcsid(services, from, cv->fromName); rc != UCONV_OK) return rc;
    if (UconvRc rc = nameOfCcsid(services, to, cv->toName); rc != UCONV_OK) return rc;

    UconvRc rc = openLeg(services, from, to, cv->leg1);
    if (rc == UCONV_OK) {
      cv->direct = 1;
      *out = cv.release();
      return UCONV_OK;
    }
    // UCS-2 is the pivot unless one side already is UCS-2, where UTF-8 takes its place. From 1200
    // to 1208 both are ruled out, so the pivot stays 0 and the direct attempt's code is the
    // answer.
    int32_t pivot = 0;
    if (!Uconv_IsUcs2Ccsid(from) && !Uconv_IsUcs2Ccsid(to)) {
      pivot = UCONV_CCSID_UCS2_ALT;
    } else if (!Uconv_IsUtf8Ccsid(from) && !Uconv_IsUtf8Ccsid(to)) {
      pivot = UCONV_CCSID_UTF8;
    }
    if (pivot == 0) return rc;
    rc = openLeg(services, from, pivot, cv->leg1);
    if (rc != UCONV_OK) return rc;
    rc = openLeg(services, pivot, to, cv->leg2);
    if (rc != UCONV_OK) return rc;  // the first step closes with cv
    cv->direct = 0;
    *out = cv.release();
    return UCONV_OK;
  } catch (const std::bad_alloc&) {
    // No exception may cross the C interface, so each becomes a code; the converter and any step
    // already open are closed on the way out.
    return UCONV_NO_MEMORY;
  } catch (...) {
    return UCONV_OTHER_FAILURE;
  }
}

extern "C" UconvRc Uconv_Convert(UconvConverter* cv, const void* in, uint32_t in_len, void* out,
                                 uint32_t* out_size) {
  if (cv == nullptr || out_size == nullptr) return UCONV_OTHER_FAILURE;
  // Comes before the pointer checks, so empty input succeeds even with null buffers and leaves the
  // shift states alone.
  if (in_len == 0) {
    *out_size = 0;
    return UCONV_OK;
  }
  if (in == nullptr || out == nullptr) {
    *out_size = 0;
    return UCONV_OTHER_FAILURE;
  }
  const auto* input = static_cast<const uint8_t*>(in);
  auto* output = static_cast<uint8_t*>(out);
  if (cv->direct) return convertLeg(cv->leg1.get(), input, in_len, output, out_size);

  // convertLeg restores only the step that failed. When leg1 succeeds and leg2 fails, leg1 has
  // already moved on and must be put back here, or a repeat would begin in the wrong shift state.
  const uint32_t state1 = cv->leg1 ? cv->leg1->saveState() : 0;
  AllocBlock middle;
  uint32_t middleSize = 0;
  UconvRc rc = convertLegAlloc(cv->leg1.get(), input, in_len, middle, &middleSize);
  if (rc != UCONV_OK) {
    *out_size = 0;
    return rc;
  }
  // The first step can succeed without output, for instance on shift bytes alone; the second step
  // is then skipped.
  rc = middleSize == 0 ? (*out_size = 0, UCONV_OK)
                       : convertLeg(cv->leg2.get(), static_cast<uint8_t*>(middle.data), middleSize, output, out_size);
  if (rc != UCONV_OK && cv->leg1) cv->leg1->restoreState(state1);
  return rc;
}

extern "C" UconvRc Uconv_ConvertAlloc(UconvConverter* cv, const void* in, uint32_t in_len, void** out,
                                      uint32_t* out_size) {
  // Cleared before any check, so a failing call leaves no stale pointer or size behind.
  if (out != nullptr) *out = nullptr;
  if (out_size != nullptr) *out_size = 0;
  if (cv == nullptr || out == nullptr || out_size == nullptr) return UCONV_OTHER_FAILURE;
  // A one-byte block with size 0 lets the caller tell an empty result from a failure by the
  // pointer.
  if (in_len == 0) {
    *out = std::calloc(1, 1);
    return *out != nullptr ? UCONV_OK : UCONV_NO_MEMORY;
  }
  if (in == nullptr) return UCONV_OTHER_FAILURE;
  const auto* input = static_cast<const uint8_t*>(in);
  AllocBlock result;
  uint32_t size = 0;
  UconvRc rc;
  if (cv->direct) {
    rc = convertLegAlloc(cv->leg1.get(), input, in_len, result, &size);
  } else {
    const uint32_t state1 = cv->leg1 ? cv->leg1->saveState() : 0;
    AllocBlock middle;
    uint32_t middleSize = 0;
    rc = convertLegAlloc(cv->leg1.get(), input, in_len, middle, &middleSize);
    if (rc == UCONV_OK) {
      if (middleSize == 0) {
        // Keeps the same promise when the pivot text is empty: a non-null block, size 0.
        result.data = std::calloc(1, 1);
        rc = result.data != nullptr ? UCONV_OK : UCONV_NO_MEMORY;
      } else {
        rc = convertLegAlloc(cv->leg2.get(), static_cast<uint8_t*>(middle.data), middleSize, result, &size);
      }
      // A failed first step has restored itself, so this is needed only once leg1 has succeeded.
      if (rc != UCONV_OK && cv->leg1) cv->leg1->restoreState(state1);
    }
  }
  // The result block still belongs to this function here and is freed on return.
  if (rc != UCONV_OK) return rc;
  *out = result.release();
  *out_size = size;
  return UCONV_OK;
}

extern "C" UconvRc Uconv_Close(UconvConverter* cv) {
  // Takes ownership at once, so the converter is deleted on every path, and null is accepted.
  std::unique_ptr<UconvConverter> owned(cv);
  if (!owned) return UCONV_OK;
  UconvRc rc = UCONV_OK;
  // The steps are closed by hand because their destructors would drop the failure code.
  if (owned->leg1 && owned->leg1->close() != 0) rc = UCONV_OTHER_FAILURE;
  // close() stands before the rc test, so the second step is closed here even when the first one
  // failed.
  if (!owned->direct && owned->leg2 && owned->leg2->close() != 0 && rc == UCONV_OK) rc = UCONV_OTHER_FAILURE;
  return rc;
}
