// Makes a file that takes the place of the user's own survive a power cut:
// its data reaches the disk before the rename that gives it the name, and
// the folder's new entry after it. Scratch files and caches do without: the
// wait is real.
#pragma once

#include <filesystem>

namespace ostrell::os {

// Flushes the file's data (through a descriptor of its own, so the writer's
// may be gone). False when the disk did not take it.
bool syncFile(const std::filesystem::path& file);

// Flushes the names the folder holds: a rename or a new file in it is kept.
bool syncFolder(const std::filesystem::path& folder);

// The folder of a file path, "." for a bare name.
std::filesystem::path folderOf(const std::filesystem::path& file);

}  // namespace ostrell::os
