// The engine's entry points: choosing the method for a pair of names, reading
// the modifiers of a target name, and dispatching to the method.
#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "tav/cs/uconv/uconv_impl.h"

namespace ostrell::uconv {

namespace {

// Opens, runs and closes converters for callers through a C interface. UconvEng_Open compares both
// names without their modifiers and picks a method: UTF-8 or a table when one side is UCS-2, the
// pivot when neither is, and the pivot opens its two legs through UconvEng_Open again. Modifiers
// come from the target name and are read before a UTF-8 or table converter is built.
// UconvEng_Convert then hands the work to the converter's virtual convert, whose error number
// stays in lastError until the caller asks for it, and UconvEng_Close ends the converter's life.
bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// The name before its modifiers.
std::string_view baseName(std::string_view name) { return name.substr(0, name.find('@')); }
// Empty both for a name without '@' and for one that ends in it, so parseModifiers takes either as
// no modifiers.
std::string_view modifierText(std::string_view name) {
  size_t at = name.find('@');
  return at == std::string_view::npos ? std::string_view{} : name.substr(at + 1);
}

bool isUcs2Name(std::string_view name) {
  std::string_view base = baseName(name);
  return equalsNoCase(base, "UCS-2") || equalsNoCase(base, "UCS2");
}
bool isUtf8Name(std::string_view name) {
  std::string_view base = baseName(name);
  return equalsNoCase(base, "UTF-8") || equalsNoCase(base, "UTF8");
}

// Takes the value as plain text or, when it starts with a backslash, as a run of escapes, \x with
// hex digits or \d with decimal ones: \x41\d66 gives the bytes 0x41 and 0x42. The value must not
// be empty, since front() is read at once; parseModifiers refuses empty values before the call.
bool readSubchar(std::string_view value, Modifiers& mods) {
  std::string bytes;
  if (value.front() != '\\') {
    bytes.assign(value);
    // Plain text over the limit is only marked here, and openTable decides whether that matters;
    // escapes over the same limit fail the parse at once.
    mods.subcharTooLong = bytes.size() > kSubMax;
  } else {
    size_t pos = 0;
    while (pos < value.size()) {
      if (value[pos] != '\\' || pos + 2 >= value.size()) return false;
      char kind = value[pos + 1];
      int base = kind == 'x' ? 16 : kind == 'd' ? 10 : 0;
      if (base == 0) return false;
      size_t digits = pos + 2;
      unsigned v = 0;
      size_t end = digits;
      for (; end < value.size() && value[end] != '\\'; ++end) {
        char c = value[end];
        int d = (c >= '0' && c <= '9')                ? c - '0'
                : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                       : -1;
        if (d < 0) return false;
        v = v * base + d;
        // Tested after each digit, so v cannot overflow however many digits follow. \d256 fails
        // here when 25 * 10 + 6 gives 256.
        if (v > 255) return false;
      }
      if (end == digits) return false;
      bytes.push_back(static_cast<char>(v));
      if (bytes.size() > kSubMax) return false;
      pos = end;
    }
  }
  // The bytes count up to their first 0; a first byte of 0 leaves the key absent.
  if (size_t zero = bytes.find('\0'); zero != std::string::npos) bytes.resize(zero);
  mods.subcharGiven = !bytes.empty();
  mods.subchar = std::move(bytes);
  return true;
}

// The first word may be cut to a prefix, so l means little, but the word after the colon must be
// complete. One word sets both orders; big:little reads big-endian and writes little-endian.
// system counts as little-endian.
bool readEndian(std::string_view value, Modifiers& mods) {
  auto orderOfPrefix = [](std::string_view word, uint16_t& order) {
    for (std::string_view full : {"big", "little", "system"}) {
      if (full.substr(0, word.size()) == word) {
        order = full == "big" ? kBigEndian : kLittleEndian;
        return true;
      }
    }
    return false;
  };
  size_t colon = value.find(':');
  std::string_view first = value.substr(0, colon);
  if (!orderOfPrefix(first, mods.inOrder)) return false;
  if (colon == std::string_view::npos) {
    mods.outOrder = mods.inOrder;
    return true;
  }
  std::string_view second = value.substr(colon + 1);
  if (second == "big") {
    mods.outOrder = kBigEndian;
  } else if (second == "little" || second == "system") {
    mods.outOrder = kLittleEndian;
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Splits the text at commas into key=value items. Unknown, disallowed or repeated keys and empty
// values fail, and by then earlier items have already changed mods, so the caller must drop it on
// false.
bool parseModifiers(std::string_view text, unsigned allowedKeys, Modifiers& mods) {
  if (!text.empty() && text.front() == '@') text.remove_prefix(1);
  unsigned seen = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t comma = text.find(',', pos);
    std::string_view item = text.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    pos = comma == std::string_view::npos ? text.size() : comma + 1;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq + 1 >= item.size()) return false;
    std::string_view key = item.substr(0, eq);
    std::string_view value = item.substr(eq + 1);
    unsigned bit = key == "map" ? kKeyMap : key == "sub" ? kKeySub : key == "subchar" ? kKeySubchar
                 : key == "endian" ? kKeyEndian : 0u;
    if (bit == 0 || (allowedKeys & bit) == 0 || (seen & bit) != 0) return false;
    seen |= bit;
    switch (bit) {
      case kKeyMap:
        if (value == "irv") mods.map = 1;
        else if (value == "none") mods.map = 0;
        else return false;
        break;
      case kKeySub:
        if (value == "from-ucs") mods.sub = kSubFromUcs;
        else if (value == "to-ucs") mods.sub = kSubToUcs;
        else if (value == "yes") mods.sub = kSubYes;
        else if (value == "no") mods.sub = kSubNo;
        else return false;
        break;
      case kKeySubchar:
        if (!readSubchar(value, mods)) return false;
        break;
      case kKeyEndian:
        if (!readEndian(value, mods)) return false;
        break;
    }
  }
  return true;
}

}  // namespace ostrell::uconv

using namespace ostrell::uconv;

extern "C" UconvEngConverter* UconvEng_Open(UconvServices* services, const char* to_name,
                                            const char* from_name, int* cause) {
  int dummy = 0;
  if (cause == nullptr) cause = &dummy;
  *cause = 0;
  if (services == nullptr || to_name == nullptr || from_name == nullptr) {
    *cause = EINVAL;
    return nullptr;
  }
  try {
    std::string_view to = to_name;
    std::string_view from = from_name;
    bool toUcs2 = isUcs2Name(to);
    bool fromUcs2 = isUcs2Name(from);
    if (toUcs2 && fromUcs2) {
      *cause = EINVAL;
      return nullptr;
    }
    std::unique_ptr<UconvEngConverter> cv;
    // openPivot calls UconvEng_Open once per leg with UCS-2 on one side, so the recursion ends one
    // level down.
    if (!toUcs2 && !fromUcs2) {
      cv = openPivot(services, to_name, from_name, cause);
    } else {
      Modifiers mods;
      bool utf8 = fromUcs2 ? isUtf8Name(to) : isUtf8Name(from);
      // With UTF-8 only the byte order may be set: UTF-8@map=irv fails with EINVAL.
      if (!parseModifiers(modifierText(to), utf8 ? kKeyEndian : kKeyAll, mods)) {
        *cause = EINVAL;
        return nullptr;
      }
      if (utf8) {
        cv = openUtf8(/*toUtf8=*/fromUcs2, mods, cause);
      } else if (fromUcs2) {
        cv = openTable(services, std::string(baseName(to)), /*fromUcs=*/true, mods, cause);
      } else {
        cv = openTable(services, std::string(from), /*fromUcs=*/false, mods, cause);
      }
    }
    // Ownership passes to the caller, who gives it back through UconvEng_Close.
    return cv.release();
  } catch (const std::bad_alloc&) {
    *cause = ENOMEM;
    return nullptr;
  }
}

extern "C" int64_t UconvEng_Convert(UconvEngConverter* cv, const char** in, size_t* in_left,
                                    char** out, size_t* out_left) {
  if (cv == nullptr || in == nullptr || in_left == nullptr || out == nullptr || out_left == nullptr) {
    if (cv != nullptr) cv->lastError = EBADF;
    return -1;
  }
  const uint8_t* ip = reinterpret_cast<const uint8_t*>(*in);
  uint8_t* op = reinterpret_cast<uint8_t*>(*out);
  // A conversion that fails may still have moved ip and op and lowered the counts, so both
  // pointers are stored back whatever r is.
  int64_t r = cv->convert(ip, *in_left, op, *out_left);
  *in = reinterpret_cast<const char*>(ip);
  *out = reinterpret_cast<char*>(op);
  return r;
}

extern "C" int UconvEng_LastError(const UconvEngConverter* cv) { return cv == nullptr ? EBADF : cv->lastError; }

extern "C" int UconvEng_Close(UconvServices* services, UconvEngConverter* cv) {
  if (cv == nullptr) {
    errno = EBADF;
    return -1;
  }
  std::unique_ptr<UconvEngConverter> owned(cv);
  // The result is computed before owned is destroyed, so the converter is deleted after its close
  // has run, even when that reports a failure.
  return owned->close(services);
}
