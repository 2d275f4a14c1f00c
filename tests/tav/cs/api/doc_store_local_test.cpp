// Storing into an application group of a local archive: the values are
// checked against the group's fields as for a server.

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_store.h"
#include "tests/tav/cs/api/print_fixture.h"

namespace ostrell::test {
namespace {

using LocalStore = LocalArchive;

TEST_F(LocalStore, ABadValueStopsTheStoreAndNamesItsField) {
  QvrFolder* folder = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &folder).severity, QVR_SEV_OK);
  int32_t field = -1;
  // Account, Customer, Date (a day in the field's format), Amount.
  const char* bad[] = {"A-9", "9", "13/45/2022", "5.25"};
  QvrResult r = QvrCs_StoreDoc(h_, folder, "Invoices", "INVTXT", bad, 0, nullptr, &field);
  EXPECT_EQ(r.reason, QVR_REASON_STORE_NOT_DATE);
  EXPECT_EQ(field, 2);

  // A value that does not fit stops the store before the local archive is
  // asked; a later one is not looked at.
  const char* both[] = {"A-9", "x9", "13/45/2022", "5.25"};
  r = QvrCs_StoreDoc(h_, folder, "Invoices", "INVTXT", both, 0, nullptr, &field);
  EXPECT_EQ(r.reason, QVR_REASON_STORE_NOT_NUMBER);
  EXPECT_EQ(field, 1);
}

}  // namespace
}  // namespace ostrell::test
