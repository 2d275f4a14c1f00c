// Accented index values and notes on a local archive, through the same calls
// the client makes: a Like search with "_" for an accented letter finds the
// statement, and a note with accents and the euro sign added to it comes back
// byte for byte after logging off and on again, also in a group that keeps no
// note marks in its rows (the default for a new group).
#include <cstring>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

uint8_t ignoreData(QvrFolder*, const void*, uint32_t) { return 1; }

constexpr char kAccount[] = "M\u00fcller";  // 7 bytes in a field of 12
constexpr char kNote[] = "Pr\u00fcfung: Zo\u00eb zahlt 12,50 \u20ac an \u00d8rsted";

class AccentedLocal : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    for (archive::AppGroupDef& g : model.appGroups) g.fields[0].mask = static_cast<uint16_t>(g.fields[0].mask | 0x1);
    model.documents.clear();
    archive::DocumentDef d;
    d.agid = 5002;  // statements: the group keeps no note marks
    d.aid = 6004;
    d.objectName = "1FAA";
    d.values = {kAccount, "1500", "19500", "STMTEBC"};
    d.data = std::string(81, '\x40');
    model.documents.push_back(d);
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    ASSERT_EQ(archive::loadIndexRows(builder.model(), root_), "");
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(
        machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", (tmp_ / "client").string()).ok());
  }
  void TearDown() override {
    logoff();
    StartedLibrary::TearDown();
  }

  void logon() {
    QvrResult r = QvrCs_Logon("LOCALARCH", "", archive::kAdminUser, archive::kAdminPassword, 'L', 0, root_.c_str(), &h_);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    ASSERT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &folder_).severity, QVR_SEV_OK);
  }
  void logoff() {
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    h_ = nullptr;
    folder_ = nullptr;
  }

  // Searches the account field with Like and opens the one hit.
  QvrOpenDoc* findAndOpen(const char* pattern) {
    for (int i = 0; i < folder_->fieldCount; ++i) {
      folder_->criteria[i].value1 = folder_->criteria[i].value2 = nullptr;
      folder_->criteria[i].op = QVR_OP_EQ;
    }
    pattern_ = pattern;
    folder_->criteria[0].value1 = pattern_.data();
    folder_->criteria[0].op = QVR_OP_LIKE;
    int32_t at[2];
    QvrResult r = QvrCs_SearchFolder(h_, folder_, 0, 0, nullptr, nullptr, nullptr, at);
    EXPECT_EQ(r.severity, QVR_SEV_OK) << pattern << ": " << r.reason;
    EXPECT_EQ(QvrCs_GetHitCount(h_, folder_), 1) << pattern;
    QvrHit* hit = QvrCs_GetFirstHit(h_, folder_);
    if (hit == nullptr) return nullptr;
    QvrOpenDoc* doc = nullptr;
    EXPECT_EQ(QvrCs_OpenDoc(h_, folder_, hit, &doc, 0, 0, ignoreData, nullptr).severity, QVR_SEV_OK);
    return doc;
  }

  TempDir tmp_;
  std::string root_;
  std::string pattern_;
  QvrHandle* h_ = nullptr;
  QvrFolder* folder_ = nullptr;
};

TEST_F(AccentedLocal, ANoteOnAnAccentedValueComesBackAfterLoggingOnAgain) {
  logon();
  QvrOpenDoc* doc = findAndOpen("M_ller%");
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetNoteCount(doc), 0);
  ASSERT_EQ(QvrCs_AddNote(doc, 1, 0, 1, 0, 0, 'Y', kNote).severity, QVR_SEV_OK);
  logoff();

  logon();
  doc = findAndOpen("%\u00fcller%");
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(QvrCs_RetrieveNotes(doc).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_GetNoteCount(doc), 1);
  EXPECT_STREQ(QvrCs_GetFirstNote(doc)->text, kNote);
  EXPECT_EQ(QvrCs_GetDocNoteState(doc), 'Y');
}

}  // namespace
}  // namespace ostrell::test
