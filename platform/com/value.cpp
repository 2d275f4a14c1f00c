/*
 * Implements the values that components exchange: class ids as text, conversions between variant
 * types, arrays and fixed-size text slots. Each conversion looks at the alternative held in value_
 * and answers nothing when there is no sensible result; the conversions to real and to bool fall
 * back on the whole-number one. convert picks the conversion for a target type and turns a missing
 * result into an overflow or a type mismatch. Numbers are read from and written to text without
 * regard to the locale.
 */
#include "platform/com/value.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace ostrell::com {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The whole text as a whole number, blanks around it allowed.
std::optional<int64_t> parseWhole(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Blank text is no number; it does not count as 0.
  if (text.empty()) return std::nullopt;
  // from_chars takes a minus sign but no plus, so "+5" needs its sign removed first.
  if (text.front() == '+') text.remove_prefix(1);
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must reach the end of the text: "12x" stops at the x and is refused, as is a value
  // beyond 64 bits.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Passes a missing value through and drops one outside T's range: 40000 fits int32_t but gives
// nothing for int16_t.
template <typename T>
std::optional<T> narrow(std::optional<int64_t> v) {
  if (!v || *v < std::numeric_limits<T>::min() || *v > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(*v);
}

}  // namespace

// ---- Guid

std::optional<Guid> Guid::parse(std::string_view text) {
  // {8-4-4-4-12}
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
  // Positions count the opening brace as 0: the first eight digits fill 1 to 8, so the first dash
  // is at 9.
  static constexpr size_t kDashes[] = {9, 14, 19, 24};
  std::string hex;
  for (size_t i = 1; i + 1 < text.size(); ++i) {
    bool dash = false;
    for (size_t d : kDashes) dash = dash || i == d;
    if (dash) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    if (hexValue(text[i]) < 0) return std::nullopt;
    hex += text[i];
  }
  // Offsets and counts are in bytes, two digits each: bytes(4, 2) reads digits 8 to 11. The loop
  // above has left exactly 32 valid digits, so hexValue cannot answer -1 here.
  auto bytes = [&](size_t at, size_t count) {
    uint64_t v = 0;
    for (size_t i = 0; i < count * 2; ++i) v = v * 16 + static_cast<uint64_t>(hexValue(hex[at * 2 + i]));
    return v;
  };
  Guid g;
  g.data1 = static_cast<uint32_t>(bytes(0, 4));
  g.data2 = static_cast<uint16_t>(bytes(4, 2));
  g.data3 = static_cast<uint16_t>(bytes(6, 2));
  for (size_t i = 0; i < 8; ++i) g.data4[i] = static_cast<uint8_t>(bytes(8 + i, 1));
  return g;
}

std::string Guid::text() const {
  // Room for 38 characters and the terminating zero. The digits come out in upper case, so an id
  // parsed from either case gives the same text, and the registry the same key name.
  char out[39];
  std::snprintf(out, sizeof out, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", data1, data2, data3, data4[0],
                data4[1], data4[2], data4[3], data4[4], data4[5], data4[6], data4[7]);
  return out;
}

bool operator==(const Guid& a, const Guid& b) {
  return a.data1 == b.data1 && a.data2 == b.data2 && a.data3 == b.data3 && std::memcmp(a.data4, b.data4, 8) == 0;
}

// ---- Variant

Variant::Variant(SafeArray array) : value_(std::make_shared<const SafeArray>(std::move(array))) {}

Variant Variant::null() {
  Variant v;
  v.value_ = Null{};
  return v;
}

VarType Variant::arrayType() const {
  const Array* a = std::get_if<Array>(&value_);
  return a != nullptr ? VarType::Array | (*a)->elementType() : VarType::Empty;
}

namespace {

// A fraction rounds half to even, as the container's conversions do.
std::optional<int64_t> roundToWhole(double d) {
  if (!std::isfinite(d)) return std::nullopt;
  // So 2.5 gives 2 and 3.5 gives 4.
  const double r = std::nearbyint(d);  // the default rounding mode is to nearest even
  // The limit lies just inside the 64-bit range, about 9.22e18, because casting a double beyond
  // that range is undefined.
  if (r < -9.2e18 || r > 9.2e18) return std::nullopt;
  return static_cast<int64_t>(r);
}

}  // namespace

std::optional<int32_t> Variant::convertToI4() const {
  if (isEmpty()) return 0;
  if (auto* v = std::get_if<int16_t>(&value_)) return *v;
  if (auto* v = std::get_if<int32_t>(&value_)) return *v;
  if (auto* v = std::get_if<uint8_t>(&value_)) return *v;
  if (auto* v = std::get_if<bool>(&value_)) return *v ? -1 : 0;  // true is all bits set
  // The range is checked after rounding: 2147483647.5 rounds up to 2147483648 and gives nothing.
  if (auto* v = std::get_if<double>(&value_)) return narrow<int32_t>(roundToWhole(*v));
  // Text must be a whole number: "2.5" gives nothing here, while the double 2.5 gives 2.
  if (auto* v = std::get_if<std::string>(&value_)) return narrow<int32_t>(parseWhole(*v));
  return std::nullopt;
}

std::optional<int16_t> Variant::convertToI2() const {
  std::optional<int32_t> v = toI4();
  // A double is rounded straight from its own value; the other types narrow what toI4 answered.
  if (auto* d = std::get_if<double>(&value_)) return narrow<int16_t>(roundToWhole(*d));
  return narrow<int16_t>(v ? std::optional<int64_t>(*v) : std::nullopt);
}

std::optional<double> Variant::toR8() const {
  if (auto* v = std::get_if<double>(&value_)) return *v;
  if (auto* v = std::get_if<std::string>(&value_)) {
    std::string s(*v);
    while (!s.empty() && s.front() == ' ') s.erase(s.begin());
    while (!s.empty() && s.back() == ' ') s.pop_back();
    if (s.empty()) return std::nullopt;
    double d = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return d;
  }
  // The remaining types go through the whole number, so true becomes -1.
  if (std::optional<int32_t> i = toI4()) return *i;
  return std::nullopt;
}

std::optional<bool> Variant::toBool() const {
  if (auto* v = std::get_if<bool>(&value_)) return *v;
  // Tested unrounded: 0.4 is true here although it converts to the whole number 0.
  if (auto* v = std::get_if<double>(&value_)) return *v != 0;
  if (std::optional<int32_t> i = toI4()) return *i != 0;
  return std::nullopt;
}

std::optional<std::string> Variant::toText() const {
  if (isEmpty()) return std::string();
  if (auto* v = std::get_if<std::string>(&value_)) return *v;
  if (auto* v = std::get_if<bool>(&value_)) return std::string(*v ? "True" : "False");
  if (auto* v = std::get_if<double>(&value_)) {
    // "%.15g" in the notation toR8 reads back, whatever the locale's decimal
    // character.
    char out[32];
    // Fifteen digits hide the noise of binary fractions: the sum of 0.1 and 0.2 is written as 0.3.
    auto [end, ec] = std::to_chars(out, out + sizeof out, *v, std::chars_format::general, 15);
    if (ec != std::errc()) return std::nullopt;
    return std::string(out, end);
  }
  if (std::holds_alternative<int16_t>(value_) || std::holds_alternative<int32_t>(value_) ||
      std::holds_alternative<uint8_t>(value_))
    return std::to_string(*toI4());
  return std::nullopt;
}

HResult Variant::convert(VarType to, Variant* out) const {
  // A failed conversion of a number that exists but does not fit is an overflow.
  auto failed = [&]() { return toR8() ? kOverflow : kTypeMismatch; };
  switch (to) {
    case VarType::Variant: *out = *this; return kOk;
    case VarType::I2: if (auto v = toI2()) { *out = *v; return kOk; } return failed();
    case VarType::I4: if (auto v = toI4()) { *out = *v; return kOk; } return failed();
    case VarType::UI1: {
      auto v = toI4();
      // A bool that is true arrives as -1 and so overflows, as 300 does.
      if (v && *v >= 0 && *v <= 255) {
        *out = static_cast<uint8_t>(*v);
        return kOk;
      }
      return failed();
    }
    case VarType::R8: if (auto v = toR8()) { *out = *v; return kOk; } return kTypeMismatch;
    case VarType::Bool: if (auto v = toBool()) { *out = *v; return kOk; } return kTypeMismatch;
    case VarType::Bstr: if (auto v = toText()) { *out = std::move(*v); return kOk; } return kTypeMismatch;
    default:
      // A type without a conversion of its own is accepted only when the value already has it.
      if (type() == to) {
        *out = *this;
        return kOk;
      }
      return kTypeMismatch;
  }
}

std::span<char> Variant::bytes() const {
  if (auto* b = std::get_if<Buffer>(&value_)) return b->bytes;
  return {};
}

const SafeArray* Variant::array() const {
  // The pointer is borrowed: it holds only while some variant still shares the array.
  if (auto* a = std::get_if<Array>(&value_)) return a->get();
  return nullptr;
}

// Const because the variant referred to changes, not this one. With a null reference the text is
// dropped.
void Variant::setTargetText(std::string_view text) const {
  Variant* t = target();
  if (t == nullptr) return;
  if (auto* s = std::get_if<std::string>(&t->value_)) {
    // Assigning into the existing string lets it reuse its storage.
    s->assign(text);
  } else {
    t->value_.emplace<std::string>(text);
  }
}

bool operator==(const Variant& a, const Variant& b) {
  // Values of different types are unequal even when their numbers agree: an int16_t 5 is not an
  // int32_t 5.
  if (a.value_.index() != b.value_.index()) return false;
  // Compares the arrays' contents; comparing the shared pointers would only tell whether both are
  // the same object.
  if (auto* x = std::get_if<Variant::Array>(&a.value_)) return **x == **std::get_if<Variant::Array>(&b.value_);
  return a.value_ == b.value_;
}

// ---- SafeArray

SafeArray::SafeArray(VarType elementType, std::vector<ArrayBound> bounds, std::vector<Variant> elements)
    : elementType_(elementType), bounds_(std::move(bounds)), elements_(std::move(elements)) {
  // Bounds of 3 and 4 give 12 elements, no bounds give none. The resize then drops surplus
  // elements and fills missing ones with default variants.
  size_t count = bounds_.empty() ? 0 : 1;
  for (const ArrayBound& b : bounds_) count *= b.count;
  elements_.resize(count);
}

const Variant* SafeArray::at(int32_t index) const {
  if (bounds_.size() != 1) return nullptr;
  // Widened to 64 bits so the subtraction cannot overflow. With a lower bound of 1, index 1 is the
  // first element and index 0 gives -1, hence null.
  const int64_t i = static_cast<int64_t>(index) - bounds_[0].lowerBound;
  if (i < 0 || i >= static_cast<int64_t>(elements_.size())) return nullptr;
  return &elements_[static_cast<size_t>(i)];
}

bool writeSlot(std::span<char> buffer, size_t slotSize, size_t index, std::string_view text) {
  // Dividing counts whole slots only and avoids an overflowing product: 100 bytes in slots of 32
  // hold 3, so index 3 is refused.
  if (slotSize == 0 || buffer.empty() || index >= buffer.size() / slotSize) return false;
  char* slot = buffer.data() + index * slotSize;
  // One byte is kept for the terminating zero: a slot of 8 takes at most 7 bytes of text, and the
  // rest is cut off.
  const size_t n = std::min(text.size(), slotSize - 1);
  std::memcpy(slot, text.data(), n);
  slot[n] = '\0';
  return true;
}

}  // namespace ostrell::com
