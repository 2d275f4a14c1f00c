// Numbers in the notation of files and peers. The programs take the user's
// locale, whose decimal character may be a comma; what they write for a
// server, a table or a settings file must read back the same everywhere.
#include <locale.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "tav/cs/os/qvros.h"

namespace {

// The C locale object is built into the C library: made once, never freed.
locale_t plainLocale() {
  static const locale_t plain = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return plain;
}

}  // namespace

extern "C" {

int QvrOs_VFormatC(char* out, size_t size, const char* format, va_list args) {
  const locale_t plain = plainLocale();
  // Only this thread's locale changes, and only for the one call.
  const locale_t previous = plain != nullptr ? uselocale(plain) : nullptr;
  const int n = vsnprintf(out, size, format, args);
  if (previous != nullptr) uselocale(previous);
  return n;
}

int QvrOs_FormatC(char* out, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = QvrOs_VFormatC(out, size, format, args);
  va_end(args);
  return n;
}

double QvrOs_StrToDC(const char* text, char** end) {
  const locale_t plain = plainLocale();
  if (plain == nullptr) return strtod(text, end);
  return strtod_l(text, end, plain);
}

}  // extern "C"
