// Temporary and work files: always created new (O_CREAT|O_EXCL), mode 0600,
// so no other user can read them and no planted file or link is reused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/os/unique_fd.h"

namespace ostrell::os {

// Creates the file, which must not exist yet, open for reading and writing.
// Answers nothing, with the reason in `error`, when it exists or cannot be made.
std::optional<UniqueFd> createExclusive(const std::filesystem::path& path, std::string* error = nullptr);

struct TempFile {
  UniqueFd fd;
  std::filesystem::path path;
};

// Creates a new file prefix + <random> + suffix in the folder. The random part
// comes from the system's secure source, so names cannot be foreseen. A file
// that is to take the place of the user's own may be made with the mode an
// ordinary new file gets (0666 and the umask). The file is locked (flock)
// for as long as the descriptor returned stays open: the mark of a writer
// that is still alive.
std::optional<TempFile> createTempFile(const std::filesystem::path& folder, std::string_view prefix,
                                       std::string_view suffix, std::string* error = nullptr,
                                       unsigned mode = 0600);

// Removes the files of this user that createTempFile made with the prefix
// and suffix in the folder and that no living writer holds any more (one
// killed before it renamed or removed its file), so that they do not pile
// up. A file made in the last minute stays: its writer may not have locked
// it yet.
void removeAbandonedTempFiles(const std::filesystem::path& folder, std::string_view prefix, std::string_view suffix);

}  // namespace ostrell::os
