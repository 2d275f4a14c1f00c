// Printers and profiles of a session on a local archive, which has none.
#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_print.h"
#include "tests/tav/cs/api/print_fixture.h"

namespace ostrell::test {
namespace {

using LocalPrinters = LocalArchive;

// On a local archive, loading printers or profiles succeeds with empty lists, while saving a
// profile fails with the printers reason and adds nothing to the list.
TEST_F(LocalPrinters, ALocalArchiveHasNoPrintersOrProfilesAndTakesNoProfile) {
  EXPECT_EQ(QvrCs_LoadServerPrinters(h_).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h_), 0);
  EXPECT_EQ(QvrCs_GetFirstServerPrinter(h_), nullptr);
  EXPECT_EQ(QvrCs_LoadFaxPrintProfiles(h_).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetProfileCount(h_), 0);
  QvrFaxPrintProfile values{};
  // With a name set, the save below cannot fail merely for lack of one.
  values.name = "Mine";
  values.kind = QVR_PROFILE_PRINT;
  QvrResult r = QvrCs_SaveFaxPrintProfile(h_, &values);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_PRINTERS_FAILED);
  EXPECT_EQ(QvrCs_GetProfileCount(h_), 0);
}

}  // namespace
}  // namespace ostrell::test
