// Loads the index rows of a built archive's documents through the local index
// load, as the archive's load program does, so that searches find them.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/archive/archive_builder.h"

namespace ostrell::test::archive {

// The client-services library must be started. Logs on to the archive at root
// as its administrator, loads one index row for every document of the model
// (written with ArchiveBuilder::write, so the locators are final) into its
// application group, and logs off. Answers an empty text on success, else
// what failed.
std::string loadIndexRows(const ArchiveModel& model, const std::filesystem::path& root);

}  // namespace ostrell::test::archive
