// Binding of the keyed-file library (qvrct32) that holds the segment index
// files. The archive starts it when it opens and stops it when the last
// session leaves. Only the index search and the index load need it, so a tree
// opened where the library is not installed still serves its catalogue; the
// index layer finds the library unbound and reports that itself.
#include <cstdio>

#include "tav/cs/local/local_state.h"

namespace ostrell::local {
namespace {

constexpr unsigned kStartOrdinal = 80;
constexpr unsigned kStopOrdinal = 144;

using StartFn = int16_t (*)(int32_t files, int32_t buffers, int32_t keys);
using StopFn = int16_t (*)();

bool startOk(int16_t code) { return code == 0 || code == 125; }
bool stopOk(int16_t code) { return code == 0 || code == 133 || code == 162 || code == 410; }

}  // namespace

QvrReqRc startKeyfile(Archive& archive) {
  KeyfileBinding& k = archive.keyfile;
  if (k.started) return QVR_RC_OK;
  if (k.library == nullptr) k.library = QvrOs_LoadLibrary("QVRCT32.DLL");
  if (k.library == nullptr) return QVR_RC_OK;
  auto start = reinterpret_cast<StartFn>(QvrOs_GetProcByOrdinal(k.library, kStartOrdinal));
  if (start == nullptr) {
    std::fprintf(stderr, "ostrell: the keyed-file library has no start entry (ordinal %u)\n", kStartOrdinal);
    return QVR_RC_FAILURE;
  }
  if (!startOk(start(1024, 33, 32))) return QVR_RC_FAILURE;
  k.started = true;
  if (!k.block) k.block = std::make_unique<uint32_t>(0);
  return QVR_RC_OK;
}

QvrReqRc stopKeyfile(Archive& archive) {
  KeyfileBinding& k = archive.keyfile;
  QvrReqRc rc = QVR_RC_OK;
  if (k.started) {
    auto stop = reinterpret_cast<StopFn>(QvrOs_GetProcByOrdinal(k.library, kStopOrdinal));
    if (stop == nullptr || !stopOk(stop())) rc = QVR_RC_FAILURE;
    k.started = false;
  }
  k.block.reset();
  if (k.library != nullptr) {
    QvrOs_FreeLibrary(k.library);
    k.library = nullptr;
  }
  return rc;
}

}  // namespace ostrell::local
