// Face table and fontconfig lookups.
#include "platform/gdi/faces.h"

#include <fontconfig/fontconfig.h>

#include <array>
#include <cctype>
#include <mutex>

namespace ostrell::gdi {
namespace {

// Turns a face name from a document into an installed font in two separate steps. mapFace searches
// the fixed table and never calls fontconfig; matchedFamily and matchedFile ask fontconfig for its
// best match through match. Those two do not apply the table themselves, so a caller that wants
// the substitution passes them the result of mapFace.
constexpr std::string_view kDefaultFamily = "Liberation Sans";

// Courier and the fixed system face are monospaced in the documents' layouts,
// so they must stay monospaced here; the sans faces keep Arial's widths.
constexpr std::array<FaceMapping, 12> kFaces{{
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Fixedsys", "DejaVu Sans Mono"},
    {"Terminal", "DejaVu Sans Mono"},
    {"System", "DejaVu Sans"},
}};

// Compares whole names, so "Courier New" cannot stop at the "Courier" row and the table's order
// does not matter.
bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// fontconfig's global configuration is not safe to initialise from two
// threads at once; the matches themselves are.
std::once_flag fcInit;

// The caller owns the returned pattern and must destroy it. A weight of 0 or less is left out of
// the request, so fontconfig's default applies.
FcPattern* match(std::string_view family, int weight, bool italic) {
  std::call_once(fcInit, [] { FcInit(); });
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return nullptr;
  std::string name(family);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  if (weight > 0)
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(weight));
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // Both substitutions must run before FcFontMatch, which expects the configured rules and
  // defaults to be filled in.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  return found;
}

std::optional<std::string> stringOf(FcPattern* p, const char* object) {
  FcChar8* value = nullptr;
  if (FcPatternGetString(p, object, 0, &value) != FcResultMatch || !value) return std::nullopt;
  // The value belongs to the pattern, which the callers destroy next, so it is copied.
  return std::string(reinterpret_cast<const char*>(value));
}

}  // namespace

std::span<const FaceMapping> faceTable() { return kFaces; }

std::string_view mapFace(std::string_view requested) {
  if (requested.empty()) return kDefaultFamily;
  for (const auto& face : kFaces)
    if (sameName(face.requested, requested)) return face.installed;
  // An unlisted name comes back as a view of the caller's own characters and lives only as long as
  // they do.
  return requested;
}

std::optional<std::string> matchedFamily(std::string_view family) {
  FcPattern* found = match(family, 0, false);
  if (!found) return std::nullopt;
  auto name = stringOf(found, FC_FAMILY);
  FcPatternDestroy(found);
  return name;
}

std::optional<std::string> matchedFile(std::string_view family, int weight, bool italic) {
  FcPattern* found = match(family, weight, italic);
  if (!found) return std::nullopt;
  auto file = stringOf(found, FC_FILE);
  FcPatternDestroy(found);
  return file;
}

}  // namespace ostrell::gdi
