// A user's folder search with a text term over a local archive of AFP,
// line-data and PDF documents: the archive's server side asks the exit
// qvrusdoc.so, loaded from the program folder, for each document, and the
// hit list holds exactly the documents whose data hold the text.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {
namespace {

// Builds the PDF in memory: cairo calls append with chunks of the file, and each lands at the end
// of out, which travels as the closure pointer. A page is 612 by 792 points, 8.5 by 11 inches,
// with its one line of text an inch from the left edge.
std::string pdfWithPages(const std::vector<std::string>& pages) {
  std::string out;
  auto append = [](void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(append, &out, 612, 792);
  cairo_t* cr = cairo_create(surface);
  cairo_set_font_size(cr, 14);
  for (const std::string& text : pages) {
    cairo_move_to(cr, 72, 100);
    cairo_show_text(cr, text.c_str());
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing the surface writes the rest of the PDF through append, so it has to come before out
  // is returned.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

std::string afpWithPages(const std::vector<std::string>& pages) {
  afp::AfpWriter w;
  w.beginDocument("STMT");
  for (size_t p = 0; p < pages.size(); ++p) {
    // Page names count from 1: the first page is PAGE0001. They stay eight characters long up to
    // nine pages.
    w.beginPage("PAGE000" + std::to_string(p + 1));
    w.textAt(1440, 1440, pages[p]);
    w.endPage();
  }
  w.endDocument();
  return std::string(w.bytes().begin(), w.bytes().end());
}

QvrClientSettings settings(const char* folder) {
  // The record starts zeroed, so each member not set below goes to QvrCs_Init as zero or null.
  QvrClientSettings s{};
  s.kind = QVR_KIND_CLIENT;
  s.loadFolderList = 1;
  s.codePage = 1208;
  std::strcpy(s.dateFormat, "%m/%d/%Y");
  std::strcpy(s.timeFormat, "%H:%M:%S");
  std::strcpy(s.dateTimeFormat, "%m/%d/%Y %H:%M:%S");
  s.decimalChar = '.';
  s.localeFolder = folder;
  return s;
}

TEST(DocSearchArchive, TextTermFindsExactlyTheDocumentsHoldingIt) {
  TempDir tmp;
  const std::string root = (tmp / "archive").string();
  ScopedEnv print("QVR_PRINT_PATH", tmp.str());
  archive::ArchiveModel model = archive::standardArchive();
  for (archive::AppGroupDef& g : model.appGroups) {
    // Sets the lowest mask bit and keeps the others. The or is computed as int, hence the cast
    // back to 16 bits.
    for (archive::AgFieldDef& f : g.fields) f.mask = static_cast<uint16_t>(f.mask | 0x1);
  }
  // This is a reference into model, so it may be used only until model is moved into the builder.
  archive::FolderDef& folder = model.folders[0];  // all three groups
  archive::FolderFieldDef text;
  text.name = "Text";
  text.type = 'T';
  text.use.queryOrder = 5;
  // One entry for each application group of the folder, so that maps is as long as agids.
  text.maps.assign(folder.agids.size(), {-1, -1});
  // The field goes in last, and the search below relies on that when it puts its word into the
  // last criterion.
  folder.fields.push_back(text);
  folder.apps.clear();

  // The first entry of values is the account number, by which the hits are told apart at the end.
  // Object names repeat between the groups 5001 and 5002 but not within one.
  auto doc = [](int32_t agid, int32_t aid, const char* object, std::vector<std::string> values, std::string data) {
    archive::DocumentDef d;
    d.agid = agid;
    d.aid = aid;
    d.objectName = object;
    d.values = std::move(values);
    d.data = std::move(data);
    return d;
  };
  // Each data type has one document with the word and one without. The word stands as OVERDUE in
  // A-1001 and as Overdue in A-1005, so case must not matter, and in A-1003 and A-1005 it is on
  // the second page. A-1006 has only "due", which must not be enough.
  model.documents = {
      doc(5001, 6001, "1FAA", {"A-1001", "1001", "12.50", "19000", "1641600000", "INVTXT"},
          "1INVOICE 1001\n PAYMENT OVERDUE\n"),
      doc(5001, 6001, "1FAA", {"A-1002", "1002", "99.95", "19001", "1641686400", "INVTXT"},
          "1INVOICE 1002\n PAID IN FULL\n"),
      doc(5001, 6002, "2FAA", {"A-1003", "1003", "40.00", "19002", "1641772800", "INVPDF"},
          pdfWithPages({"Invoice", "Payment overdue"})),
      doc(5001, 6002, "3FAA", {"A-1004", "1004", "41.00", "19002", "1641772800", "INVPDF"},
          pdfWithPages({"Thank you"})),
      doc(5002, 6003, "1FAA", {"A-1005", "1005", "19010", "STMTAFP"}, afpWithPages({"Statement", "Overdue items"})),
      doc(5002, 6003, "2FAA", {"A-1006", "1006", "19010", "STMTAFP"}, afpWithPages({"Statement", "Nothing due"})),
  };
  archive::ArchiveBuilder builder(std::move(model));
  builder.write(root);

  // A named string, so that the pointer given to settings is still valid when QvrCs_Init reads it.
  const std::string bin = binDir().string();
  QvrClientSettings s = settings(bin.c_str());
  ASSERT_TRUE(QvrCs_Init(&s));
  // Takes the model from the builder, because the local one has been moved from. An empty string
  // means that the rows were loaded.
  ASSERT_EQ(archive::loadIndexRows(builder.model(), root), "");
  QvrHandle* h = nullptr;
  QvrResult r = QvrCs_Logon("LOCALARCH", "", archive::kAdminUser, archive::kAdminPassword, 'L', 0, root.c_str(), &h);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h, "Customer documents", &f).severity, QVR_SEV_OK);
  // Empties all criteria first, so that the text term alone decides which documents are hits.
  for (int i = 0; i < f->fieldCount; ++i) {
    f->criteria[i].value1 = f->criteria[i].value2 = nullptr;
    f->criteria[i].op = QVR_OP_EQ;
  }
  char word[] = "overdue";
  f->criteria[f->fieldCount - 1].value1 = word;
  int32_t at[2];
  // The same search runs twice on one open folder, and the second round must give the same
  // accounts as the first.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    r = QvrCs_SearchFolder(h, f, 0, 0, nullptr, nullptr, nullptr, at);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    std::set<std::string> accounts;
    for (QvrHit* x = QvrCs_GetFirstHit(h, f); x != nullptr; x = QvrCs_GetNextHit(x)) {
      std::string account = QvrCs_GetHitFieldText(h, f, x, 0);
      // Cuts trailing blanks: in "A-1001  " the last other character is at 5, so the text is
      // erased from 6 on. For a value of blanks only, npos + 1 wraps to 0 and the whole text goes.
      account.erase(account.find_last_not_of(' ') + 1);
      accounts.insert(account);
    }
    // Comparing sets leaves the order of the hits open and counts an account once, however many
    // hits carry it.
    EXPECT_EQ(accounts, (std::set<std::string>{"A-1001", "A-1003", "A-1005"}));
  }
  QvrCs_Logoff(h, 0);
  QvrCs_Term();
}

}  // namespace
}  // namespace ostrell::test
