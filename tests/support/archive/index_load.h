// Loads the index rows of a built archive's documents through the local index
// load, as the archive's load program does, so that searches find them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "tav/cs/wire/qvrsession.h"
#include "tests/support/archive/archive_builder.h"

namespace ostrell::test::archive {

// The client-services library must be started. Logs on to the archive at root
// as its administrator, loads one index row for every document of the model
// (written with ArchiveBuilder::write, so the locators are final) into its
// application group, and logs off. Answers an empty text on success, else
// what failed.
std::string loadIndexRows(const ArchiveModel& model, const std::filesystem::path& root);

// The same for the documents of the model at the given indexes only, as a
// later run of the load program adds them; `loadName` tells the loads of one
// archive apart (it is part of each load's id).
std::string loadIndexRows(const ArchiveModel& model, const std::filesystem::path& root,
                          const std::vector<size_t>& documents, const std::string& loadName = "L");

// Thirty invoice rows loaded into the standard archive's invoices group
// (5001) on a local session already logged on, as a load program adds rows
// that no document of the model has: row i holds account "A-<i % 3>",
// customer 1000 + i % 5, amount i * 1.5, day 19000 + i % 3, stamp
// 1641600000 + i and the application INVTXT, and names object "<i>FAA" at
// offset i. Answers an empty text on success, else what failed.
std::string loadThirtyInvoices(QvrSession* session);

}  // namespace ostrell::test::archive
