// The values a component and its container exchange: result codes, class and
// interface identifiers, variants, texts and arrays.
//
// Texts are UTF-8 std::strings (the platform's "ANSI" texts); a text argument
// that was not given arrives empty. A method's output parameters arrive as
// references (Variant::reference) to the caller's variants, or as a null
// reference when the caller wants no output. A caller's character buffer (the
// name lists of fixed slots) travels as a Buffer: its address and its size, so
// nothing is written past what the caller owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ostrell::com {

// Result codes: negative is failure. The values are the ones containers test.
using HResult = int32_t;
constexpr HResult hresult(uint32_t bits) { return static_cast<HResult>(bits); }
inline constexpr HResult kOk = 0;
inline constexpr HResult kFalse = 1;
inline constexpr HResult kFail = hresult(0x80004005);
inline constexpr HResult kNotImplemented = hresult(0x80004001);
inline constexpr HResult kNoInterface = hresult(0x80004002);
inline constexpr HResult kNullPointer = hresult(0x80004003);
inline constexpr HResult kInvalidArgument = hresult(0x80070057);
inline constexpr HResult kClassNotAvailable = hresult(0x80040111);
inline constexpr HResult kClassNotRegistered = hresult(0x80040154);
inline constexpr HResult kModuleNotFound = hresult(0x800401F8);
inline constexpr HResult kModuleStartFailed = hresult(0x800401F9);
inline constexpr HResult kInvalidProgId = hresult(0x800401F3);
inline constexpr HResult kTypeLibNotRegistered = hresult(0x80040200);  // self-registration: the type library
inline constexpr HResult kClassNotRegisteredBySelf = hresult(0x80040201);  // self-registration: a class
inline constexpr HResult kNoConnection = hresult(0x80040200);  // unadvise of a cookie no one holds
inline constexpr HResult kMemberNotFound = hresult(0x80020003);
inline constexpr HResult kTypeMismatch = hresult(0x80020005);
inline constexpr HResult kUnknownName = hresult(0x80020006);
inline constexpr HResult kOverflow = hresult(0x8002000A);
inline constexpr HResult kBadParamCount = hresult(0x8002000E);
inline constexpr bool succeeded(HResult hr) { return hr >= 0; }

// A class, interface or library identifier, written "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}".
struct Guid {
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  uint8_t data4[8] = {};

  // Nothing when the text is not a braced identifier of that form.
  static std::optional<Guid> parse(std::string_view text);
  std::string text() const;  // upper-case hex digits, with braces
  friend bool operator==(const Guid& a, const Guid& b);
};

// The type of a variant, with the container's numbering.
enum class VarType : uint16_t {
  Empty = 0,
  Null = 1,
  I2 = 2,
  I4 = 3,
  R8 = 5,
  Bstr = 8,
  Bool = 11,
  Variant = 12,  // a parameter declared as any variant
  Unknown = 13,  // a caller's buffer
  UI1 = 17,
  Array = 0x2000,
  ByRef = 0x4000,
};
constexpr VarType operator|(VarType a, VarType b) {
  return static_cast<VarType>(static_cast<uint16_t>(a) | static_cast<uint16_t>(b));
}
constexpr VarType withoutFlags(VarType t) { return static_cast<VarType>(static_cast<uint16_t>(t) & 0x0FFF); }
constexpr bool isByRef(VarType t) { return (static_cast<uint16_t>(t) & 0x4000) != 0; }
constexpr bool isArray(VarType t) { return (static_cast<uint16_t>(t) & 0x2000) != 0; }

class SafeArray;

class Variant {
 public:
  Variant() = default;
  Variant(int16_t v) : value_(v) {}
  Variant(int32_t v) : value_(v) {}
  Variant(double v) : value_(v) {}
  Variant(bool v) : value_(v) {}
  Variant(uint8_t v) : value_(v) {}
  Variant(std::string v) : value_(std::move(v)) {}
  Variant(const char* v) : value_(std::string(v != nullptr ? v : "")) {}
  Variant(SafeArray array);
  static Variant null();
  // A reference to the caller's variant (nullptr: the caller wants no output).
  // These three and target() run on every output of every call: inline.
  static Variant reference(Variant* target) {
    Variant v;
    v.value_.emplace<Ref>(Ref{target});
    return v;
  }
  static Variant buffer(std::span<char> bytes) {
    Variant v;
    v.value_.emplace<Buffer>(Buffer{bytes});
    return v;
  }

  // Read on every argument of every call: without a visit.
  VarType type() const {
    const size_t i = value_.index();
    return i < std::size(kTypeOfIndex) ? kTypeOfIndex[i] : arrayType();
  }
  bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }

  // The value converted as the container converts it (empty is 0 or "";
  // integers narrow only when they fit; a fraction rounds half to even; a text
  // converts when it is a whole number): nothing when it cannot be.
  // A checked argument holds its declared type already: that is answered at once.
  std::optional<int16_t> toI2() const {
    if (auto* v = std::get_if<int16_t>(&value_)) return *v;
    return convertToI2();
  }
  std::optional<int32_t> toI4() const {
    if (auto* v = std::get_if<int32_t>(&value_)) return *v;
    return convertToI4();
  }
  std::optional<double> toR8() const;
  std::optional<bool> toBool() const;
  std::optional<std::string> toText() const;
  // The same as a variant of type `to`; kTypeMismatch or kOverflow when it cannot be.
  HResult convert(VarType to, Variant* out) const;

  // For a reference: the variant it points at (null for a null reference).
  Variant* target() const {
    const Ref* r = std::get_if<Ref>(&value_);
    return r != nullptr ? r->target : nullptr;
  }
  // For a buffer: its bytes (empty for a null address).
  std::span<char> bytes() const;
  const SafeArray* array() const;

  // Writes through a reference; nothing for a null one.
  void setTarget(Variant value) const {
    if (Variant* t = target()) *t = std::move(value);
  }
  // Makes the variant a 16-bit value, in place when it holds one.
  void setI2(int16_t v) {
    if (auto* p = std::get_if<int16_t>(&value_)) {
      *p = v;
    } else {
      value_.emplace<int16_t>(v);
    }
  }
  // Writes a text through a reference, in the place of a text it holds.
  void setTargetText(std::string_view text) const;

  friend bool operator==(const Variant& a, const Variant& b);

 private:
  struct Null {
    friend bool operator==(Null, Null) { return true; }
  };
  struct Ref {
    Variant* target;
    friend bool operator==(Ref a, Ref b) { return a.target == b.target; }
  };
  struct Buffer {
    std::span<char> bytes;
    friend bool operator==(Buffer a, Buffer b) { return a.bytes.data() == b.bytes.data() && a.bytes.size() == b.bytes.size(); }
  };
  using Array = std::shared_ptr<const SafeArray>;
  std::variant<std::monostate, Null, int16_t, int32_t, double, bool, uint8_t, std::string, Ref, Buffer, Array> value_;
  // The type of each alternative of value_ in its order, but the array's.
  static constexpr VarType kTypeOfIndex[] = {VarType::Empty, VarType::Null,   VarType::I2,
                                             VarType::I4,    VarType::R8,     VarType::Bool,
                                             VarType::UI1,   VarType::Bstr,   VarType::ByRef | VarType::Variant,
                                             VarType::Unknown};
  VarType arrayType() const;
  std::optional<int16_t> convertToI2() const;
  std::optional<int32_t> convertToI4() const;
};

// The bounds of one dimension of an array.
struct ArrayBound {
  int32_t lowerBound = 0;
  uint32_t count = 0;
  friend bool operator==(const ArrayBound&, const ArrayBound&) = default;
};

// An array of variants of one element type, with the bounds of each
// dimension. The methods take one dimension only; an array of more arrives
// as the container made it, for the method to refuse. Elements of several
// dimensions lie with the first dimension's index running fastest.
class SafeArray {
 public:
  SafeArray(VarType elementType, int32_t lowerBound, std::vector<Variant> elements)
      : elementType_(elementType),
        bounds_{ArrayBound{lowerBound, static_cast<uint32_t>(elements.size())}},
        elements_(std::move(elements)) {}
  // Elements beyond the bounds' product are dropped, missing ones are empty.
  SafeArray(VarType elementType, std::vector<ArrayBound> bounds, std::vector<Variant> elements);
  VarType elementType() const { return elementType_; }
  size_t dimensions() const { return bounds_.size(); }
  const ArrayBound& bound(size_t dimension) const { return bounds_.at(dimension); }
  // The bounds of the first dimension.
  int32_t lowerBound() const { return bounds_.empty() ? 0 : bounds_[0].lowerBound; }
  int32_t upperBound() const {
    return bounds_.empty() ? -1 : static_cast<int32_t>(bounds_[0].lowerBound + static_cast<int64_t>(bounds_[0].count) - 1);
  }
  size_t size() const { return elements_.size(); }
  // The element at an index between the bounds of a one-dimensional array;
  // null outside them and for an array of more dimensions.
  const Variant* at(int32_t index) const;
  friend bool operator==(const SafeArray& a, const SafeArray& b) {
    return a.elementType_ == b.elementType_ && a.bounds_ == b.bounds_ && a.elements_ == b.elements_;
  }

 private:
  VarType elementType_;
  std::vector<ArrayBound> bounds_;
  std::vector<Variant> elements_;
};

// Writes text into a caller's buffer of fixed slots: slot `index` of `slotSize`
// bytes gets the text cut to slotSize - 1 bytes and a terminating zero. False
// when the slot lies outside the buffer (nothing is written then).
bool writeSlot(std::span<char> buffer, size_t slotSize, size_t index, std::string_view text);

}  // namespace ostrell::com
