// The one place where a library or program name of the product is turned into
// the file name it has on this platform, and where such a file is found.
//
//   QVRSCKNT.DLL -> qvrscknt.so     QVRVIEW.EXE -> qvrview     QVRPRT.BAT -> qvrprt.sh
//
// Every other name is only lower-cased. Folders are left as they are; only the
// last path element is mapped.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrell::os {

// Maps the file name of a product library or program (no folder) to its name here.
std::string platformFileName(std::string_view productName);

// Finds a file in a folder whose name equals `name` without regard to ASCII
// letter case; an exact match wins. Answers the full path, or nothing.
std::optional<std::filesystem::path> findFileNoCase(const std::filesystem::path& folder,
                                                    std::string_view name);

// Where a product library or program of that name lies: a name with a folder
// is looked up in that folder, a bare name in the install folder. The mapped
// name is tried first, then the name as given. Answers nothing when absent.
std::optional<std::filesystem::path> locateProductFile(std::string_view nameOrPath);

}  // namespace ostrell::os
