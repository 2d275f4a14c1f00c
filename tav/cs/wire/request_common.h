// What the files of the request layer share about a session: the
// local-session test, the option bits they look at, the local archive's
// bracket around in-process work, the fields other threads touch and the
// source-file insert of the layer's reports. Private to tav/cs/wire.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>

#include "tav/cs/wire/qvrsession.h"

namespace ostrell::wire {

// Where the request layer's reports say they come from.
inline constexpr const char* kSourceFile = "Qvrcs";

inline bool isLocal(const QvrSession* s) { return s->info.protocol == QVR_PROTOCOL_LOCAL; }
inline bool hasOption(const QvrSession* s, QvrOptionFlags bit) { return (QvrReq_GetOptionBits(s) & bit) != 0; }
inline bool serverMode(const QvrSession* s) { return hasOption(s, QVR_OPT_SERVER_MODE); }

// One local-archive call around the in-process work.
template <class Work>
QvrReqRc inLocalCall(QvrSession* s, Work&& work) {
  const QvrReqRc rc = QvrReq_LocalBeginCall(s);
  if (rc != QVR_RC_OK) return rc;
  return QvrReq_LocalEndCall(s, work());
}

// Fields that another thread reads or writes while a call runs are touched
// only through atomic references, so the C layout of the session stays as it is.
template <class T>
std::atomic_ref<T> shared(T& field) {
  return std::atomic_ref<T>(field);
}
template <class T>
std::atomic_ref<T> shared(const T& field) {
  return std::atomic_ref<T>(const_cast<T&>(field));
}

// A text of at most fromSize bytes into a fixed field, cut to fit and
// terminated; nullptr gives the empty text.
template <size_t N>
void copyText(char (&to)[N], const char* from, size_t fromSize) {
  size_t n = from != nullptr ? strnlen(from, fromSize) : 0;
  if (n >= N) n = N - 1;
  if (n > 0) std::memmove(to, from, n);
  to[n] = '\0';
}

}  // namespace ostrell::wire
