// What the administration entry points share: the request around which the
// handle is the callback cookie, the copy-mode bracket, and the result
// rules. Private to tav/cs/admin.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "tav/cs/admin/qvradmcache.h"

namespace ostrell::admin {

inline QvrHandle* selfOf(QvrHandle* h) { return h != nullptr ? h->self : nullptr; }
template <typename E>
E* selfOf(E* e) {
  return e != nullptr ? e->self : nullptr;
}

// The administration caches of a handle; nullptr for no handle.
inline QvrAdminCaches* caches(QvrHandle* h) { return h != nullptr ? QvrCs_AdminCaches(h) : nullptr; }

inline QvrResult made(QvrHandle* h, QvrReqRc rc, QvrOpKind kind) { return QvrCs_MakeResult(h, rc, kind); }

// A view's text into a record's fixed field, cut to fit and terminated;
// nullptr leaves the field as it is.
template <size_t N>
void take(char (&out)[N], const char* text) {
  if (text == nullptr) return;
  const size_t n = strnlen(text, N - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// Runs one request with the handle as the item callbacks' cookie (and, with
// copy set, the copy-mode option bit), putting both back afterwards whatever
// the request answered.
template <typename Fn>
QvrReqRc runRequest(QvrHandle* h, bool copy, Fn request) {
  QvrSession* s = &h->session;
  void* savedCookie = s->callbackCookie;
  const bool hadCopy = (s->info.optionFlags & QVR_ADM_COPY_MODE) != 0;
  s->callbackCookie = h;
  if (copy) s->info.optionFlags |= QVR_ADM_COPY_MODE;
  const QvrReqRc rc = request(s);
  if (copy && !hadCopy) s->info.optionFlags &= ~static_cast<uint32_t>(QVR_ADM_COPY_MODE);
  s->callbackCookie = savedCookie;
  return rc;
}

// Fills *result (when given) and answers it.
QvrResult finish(QvrResult* result, const QvrResult& r);
// The result of a handle that cannot be used (NULL or without self).
QvrResult noHandle(QvrResult* result);

// Turns a refused add or update (severity 6) into the reason its password
// rule names: 0 -> 32 (0 for an add in copy mode), 1 -> 29 with the
// system's minimum length as insert, 2 -> 30; other rules keep the reason.
void applyPasswordRule(QvrResult& r, QvrHandle* h, int32_t rule, bool copyAdd);

// The restriction that asks the folder list for one folder by name:
// " IN  ( 'name' ) " with every quote inside the name doubled.
std::string folderRestriction(const char* name);

}  // namespace ostrell::admin
