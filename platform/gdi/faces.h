// The face names the documents and settings use, mapped to free faces with
// the same metrics, and the lookup of installed fonts through fontconfig.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrell::gdi {

struct FaceMapping {
  std::string_view requested;  // as a document or a setting names it
  std::string_view installed;  // the metric-compatible free family
};

// Every mapping, for tests and for the dialogs that list faces.
std::span<const FaceMapping> faceTable();

// The family to ask fontconfig for: the table's free family for a listed
// face (compared without regard to case), the default sans family for an
// empty name, otherwise the name itself.
std::string_view mapFace(std::string_view requested);

// The family fontconfig actually matches for `family`, or nullopt when none
// is installed at all. A caller compares it with the family it asked for to
// know whether the face is really there.
std::optional<std::string> matchedFamily(std::string_view family);

// The file of the matched font, or nullopt.
std::optional<std::string> matchedFile(std::string_view family, int weight, bool italic);

}  // namespace ostrell::gdi
