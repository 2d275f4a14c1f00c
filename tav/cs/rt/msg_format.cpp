// The message formatter: fills "%N$s" placeholders from nine inserts.
//
// The template is walked once and the inserts are copied in directly. It is
// never handed to printf as a format, so a translated text with a stray '%'
// cannot read arguments that are not there, and an insert of any length
// (a whole restriction text) comes out whole.
#include <cstring>
#include <new>
#include <string>

#include "tav/cs/rt/qvrmsg.h"

namespace ostrell::rt {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Cuts a text to at most `limit` bytes without splitting a UTF-8 character.
std::size_t cutPoint(const std::string& text, std::size_t limit) {
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

int32_t deliver(FILE* stream, char* buffer, uint32_t size, const std::string& text) {
  if (stream != nullptr) {
    return static_cast<int32_t>(std::fwrite(text.data(), 1, text.size(), stream));
  }
  if (buffer == nullptr || size == 0) return 0;
  std::size_t n = cutPoint(text, size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return static_cast<int32_t>(n);
}

}  // namespace

std::string formatMessage(std::string_view text, const char* const* inserts) {
  auto insert = [inserts](int n) -> const char* {
    const char* s = inserts != nullptr ? inserts[n - 1] : nullptr;
    return s != nullptr ? s : "";
  };
  std::string out;
  out.reserve(text.size() + 64);
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t percent = text.find('%', i);
    if (percent == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, percent - i));
    i = percent;
    if (i + 1 < text.size() && text[i + 1] == '%') {
      out += '%';
      i += 2;
    } else if (i + 2 < text.size() && isDigit(text[i + 1])) {
      int digit = text[i + 1] - '0';
      out += insert(digit >= 1 ? digit : 1);
      // "%N$s": the '$' and the conversion letter go with the placeholder.
      i = text[i + 2] == '$' ? std::min(i + 4, text.size()) : i + 2;
    } else {
      out += '%';
      i += 1;
    }
  }
  return out;
}

}  // namespace ostrell::rt

extern "C" {

int32_t TavMSGS_FormatString(FILE* stream, char* buffer, uint32_t size, const char* text,
                             const char* const* inserts) {
  const char* templ = text != nullptr ? text : "";
  try {
    return ostrell::rt::deliver(stream, buffer, size, ostrell::rt::formatMessage(templ, inserts));
  } catch (...) {
    // Memory ran out for the working text: say so in the buffer, as callers
    // show whatever the buffer holds.
    if (buffer == nullptr || size == 0) return 0;
    int n = std::snprintf(buffer, size, "TavMSGS_FormatString Memory Error (%d)",
                          static_cast<int>(std::strlen(templ)));
    return n < 0 ? 0 : static_cast<int32_t>(std::strlen(buffer));
  }
}

int32_t TavMSGS_FormatToBuffer(char* buffer, uint32_t size, const char* text, const char* const* inserts) {
  return TavMSGS_FormatString(nullptr, buffer, size, text, inserts);
}

}  // extern "C"
