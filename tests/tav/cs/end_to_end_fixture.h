// The end-to-end fixture: the standard archive with everything the script
// touches, written to a temporary folder of the test's own, its index rows
// loaded, the library started as the end-user client starts it, and (for the
// remote run) a protocol peer serving the same archive on loopback.
#pragma once

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test::e2e {

enum class Mode { kLocal, kRemote };

inline std::string modeName(const ::testing::TestParamInfo<Mode>& info) {
  return info.param == Mode::kLocal ? "LocalArchive" : "ProtocolPeer";
}

// Indexes of the model's documents that the script names.
enum Doc : size_t {
  kInvoiceText = 0,    // A-1001 1001 12.50, line data, two archive notes
  kInvoiceText2 = 1,   // A-1002 1002 99.95
  kInvoicePdf = 2,     // A-1001 1001 40.00
  kStatementAfp = 3,   // A-1001, with a resource group
  kStatementEbc = 4,   // A-2001 2001: outside the clerks' query restriction
  kScanTiff = 5,       // A-1001
  kAttachment = 6,     // A-1001, user-defined
  kLarge = 7,          // A-1003 1003 500.00, a large object of four parts
  kNewInvoice = 8,     // A-1004 1004 7.25: not loaded before the script stores it
  kClerk2Invoice = 9,  // A-1005 1005 8.75: the same for the second user
};

// The parts of the large object and the resource group of the AFP statement.
const std::vector<std::string>& largeParts();
std::string largeDocument();
std::string resourceData();

// The user whose password has expired, and the new password the script gives it.
inline constexpr const char* kExpiredUser = "VIEWER";
inline constexpr const char* kExpiredPassword = "viewer";
inline constexpr const char* kNewPassword = "viewer77";

class EndToEnd : public ::testing::TestWithParam<Mode> {
 protected:
  void SetUp() override;
  void TearDown() override;

  bool remote() const { return GetParam() == Mode::kRemote; }
  // Logs on as the end-user client does in this run's mode.
  QvrResult logOn(const char* user, const char* password, QvrHandle** out) const;
  // Adds the index rows of model documents, as a later load run would.
  std::string loadRows(const std::vector<size_t>& documents, const std::string& loadName) const;
  // Files left in the library's temporary folder.
  std::vector<std::string> leftInTemp() const;

  const archive::ArchiveModel& model() const { return builder_->model(); }

  TempDir tmp_;
  std::string root_, client_, temp_, work_;
  std::unique_ptr<archive::ArchiveBuilder> builder_;
  std::unique_ptr<peer::ArchivePeer> peer_;
  std::string codePages_;
  QvrClientSettings settings_{};
  std::string installFolder_;
  bool started_ = false;
  std::optional<std::string> oldTmpdir_, oldTemp_, oldTmp_;
};

}  // namespace ostrell::test::e2e
