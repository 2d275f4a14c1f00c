// Outline faces of data-object fonts (TrueType and OpenType): the font's own
// bytes from the document or a resource folder, or a system face found by its
// full name through fontconfig. Glyphs are drawn by cairo over FreeType, and
// the character increments come from the face's own metrics.
//
// Threads: a face may be measured on one thread while another paints with it;
// cairo holds the lock of the FreeType face while either happens.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace ostrell::afp {

class OutlineFace {
 public:
  // From font bytes (kept by the face). `fullName` picks the face of a
  // collection; empty takes the first. Null with a reason when FreeType cannot read it.
  static std::shared_ptr<OutlineFace> fromBytes(std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                                const std::string& fullName, std::string& reason);
  static std::shared_ptr<OutlineFace> fromFile(const std::string& path, int index, std::string& reason);
  ~OutlineFace();
  OutlineFace(const OutlineFace&) = delete;
  OutlineFace& operator=(const OutlineFace&) = delete;

  cairo_font_face_t* cairoFace() const { return face_; }
  // "Family Style" as the face names itself ("DejaVu Sans Bold"; "Regular" left out).
  const std::string& fullName() const { return fullName_; }
  const std::string& family() const { return family_; }
  // Inline advance of a character in ems; `present` false when the face has no glyph for it.
  double advance(char32_t c, bool* present = nullptr) const;

 private:
  OutlineFace() = default;
  bool init(void* ftFace, std::string& reason);

  cairo_font_face_t* face_ = nullptr;
  cairo_scaled_font_t* metrics_ = nullptr;  // at 1000 units an em, unhinted
  std::string fullName_, family_;
  mutable std::mutex mutex_;
  mutable std::unordered_map<char32_t, std::pair<double, bool>> advances_;
};

// The full name of a face made of family and style ("Arial Bold Italic") split
// into the family and the weight and slant its style words ask for.
struct FaceRequest {
  std::string family;
  bool bold = false, italic = false;
  enum class Class { Sans, Serif, Mono } kind = Class::Sans;
};
FaceRequest parseFullName(const std::string& fullName);

// A system face for a full name. `exact` tells whether the face is the one
// named (or a metric-compatible stand-in the system declares for it); when not,
// it is a face of the same class (sans, serif, monospace) and weight.
struct SystemFace {
  std::string path, family, style;
  int index = 0;
  bool exact = false;
};
bool findSystemFace(const std::string& fullName, SystemFace& out);

// The index of the face of a collection (or single font) whose full name or
// family is `fullName`; 0 when none is.
int faceIndexIn(std::span<const std::uint8_t> bytes, const std::string& fullName);

}  // namespace ostrell::afp
