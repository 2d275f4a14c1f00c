// What the entries of the mastering library share: reading and writing ini
// values without cutting them, record texts, and files written whole.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ostrell::mastering {

// The value of a key of an ini file, read whole however long it is; def
// when the key (or the file) is missing. A secret leaves no copy behind in
// the working buffers.
std::string profileString(const char* section, const char* key, const char* def, const std::string& path,
                          bool secret = false);

// A list kept in one key of a table. Nothing when the profile reader may
// have passed over the end of the key's line: a list rebuilt from a cut
// read would lose its last ids, so the caller then leaves it alone.
// A missing key reads as the empty list.
std::optional<std::string> profileList(const char* section, const char* key, const std::string& path);

// Sets a key of an ini file. Like the profile functions it stands for, a
// refused or failed write is not reported: the table then lacks the key,
// which its reader notices.
void writeKey(const std::string& path, const std::string& section, const char* key, const std::string& value);

// A text member of a record: up to its first NUL, never past its array.
template <std::size_t N>
std::string fieldText(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// A text that may be absent.
inline std::string optText(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// folder + name, with a '/' between them when the folder lacks one.
std::string joinPath(std::string_view folder, std::string_view name);

// Writes data as the file at path, replacing an old file: into a new file
// beside it that is renamed over it when complete, so a failed write
// leaves neither a part nor a planted link behind. True when written.
bool replaceFile(const std::string& path, std::string_view data);

}  // namespace ostrell::mastering
