// End to end: the local archive's server print of the sample archive's PDF
// invoice runs the real qvrpprnt from the program folder, and the print exit
// receives PostScript whose text is the document's.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/build_tree.h"
#include "pdf_fixture.h"
#include "platform/os/process.h"
#include "tav/cs/local/qvrbulkrun.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/local/qvrsm.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/temp_dir.h"

#ifndef OSTRELL_PRINTCONV_FIXTURES_IN_BUILD
#error "OSTRELL_PRINTCONV_FIXTURES_IN_BUILD names the folder of the stand-in print exit"
#endif

namespace {

namespace fs = std::filesystem;
using ostrell::test::ScopedEnv;
using ostrell::test::TempDir;
namespace archive = ostrell::test::archive;

constexpr int32_t kInvoices = 5001;
constexpr int32_t kPdfApp = 6002;

// Holds what supplyOne hands out. The pointers are borrowed from the test's locals, which must
// outlive the run; given limits the supply to one document.
struct Supply {
  QvrAppGroupInfo* group;
  QvrAppInfo* app;
  QvrDocRecord* doc;
  bool given = false;
};

int supplyOne(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc, uint32_t*) {
  auto* s = static_cast<Supply*>(cookie);
  // The second call ends the supply with a null document. The return value is 0 either way, so it
  // cannot serve as the end mark.
  if (s->given) {
    *doc = nullptr;
    return 0;
  }
  s->given = true;
  *group = s->group;
  *app = s->app;
  *doc = s->doc;
  return 0;
}

// What the stand-in print exit saw in the work file (between "data=" and
// the companions' lines of its record).
std::string printedData(const fs::path& records) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The record may not be there on the first look, so the folder is read again every 20
  // milliseconds for up to 30 seconds.
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& e : fs::directory_iterator(records)) {
      if (e.path().extension() != ".rec") continue;
      const std::string record = TempDir::read(e.path());
      const std::size_t from = record.find("\ndata=");
      // The last opts= line is taken because the printed data may hold the same words itself.
      const std::size_t to = record.rfind("\nopts=");
      // A record without both marks ends the wait at once with an empty text, so a .rec file has
      // to be complete when it appears.
      if (from == std::string::npos || to == std::string::npos || to < from) return {};
      return record.substr(from + 6, to - from - 6);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}

TEST(ServerPrintOfAPdfDocument, HandsOverThePostScriptOfTheDocument) {
  TempDir tmp;
  const fs::path pdf = tmp / "invoice.pdf";
  ostrell::test::writeTextPdf(pdf.string(), {{{72, 80, "INVOICE A-1001"}, {72, 120, "Amount due 40.00"}},
                                             {{72, 80, "Thank you for your order"}}});

  archive::ArchiveModel model = archive::standardArchive();
  // The size of the list stands for not found; if several documents have the id, the last is used.
  std::size_t index = model.documents.size();
  for (std::size_t i = 0; i < model.documents.size(); ++i) {
    if (model.documents[i].aid == kPdfApp) index = i;
  }
  ASSERT_LT(index, model.documents.size()) << "the sample archive holds a PDF invoice";
  model.documents[index].data = TempDir::read(pdf);
  archive::ArchiveBuilder builder(std::move(model));
  const fs::path root = tmp / "archive";
  builder.write(root);
  const archive::DocumentDef& doc = builder.model().documents[index];

  // The program folder holds the real converter and its library, and the
  // stand-in print exit that notes what it is handed.
  const fs::path install = tmp / "install";
  const fs::path records = tmp / "records";
  fs::create_directories(install);
  fs::create_directories(records);
  for (const char* file : {"qvrpprnt", "qvrpdf.so"}) fs::create_symlink(ostrell::test::binDir() / file, install / file);
  fs::create_symlink(ostrell::test::inBuildTree(OSTRELL_PRINTCONV_FIXTURES_IN_BUILD) / "qvrprt.sh", install / "qvrprt.sh");
  std::vector<std::string> folders;
  for (int i = 1; i <= 3; ++i) {
    folders.push_back((tmp / ("print" + std::to_string(i))).string());
    fs::create_directories(folders.back());
  }
  ScopedEnv installDir("OSTRELL_INSTALL_DIR", install.string() + "/");
  ScopedEnv printPath("QVR_PRINT_PATH", folders[0] + ";" + folders[1] + ";" + folders[2]);
  ScopedEnv recordDir("OSTRELL_PRINT_RECORD_DIR", records.string());
  ScopedEnv control("QVR_SERVER_PRINT_CONTROL_FILE", std::nullopt);
  ScopedEnv resources("QVR_SERVER_PRINT_RESOURCES", std::nullopt);

  QvrSession session;
  std::memset(&session, 0, sizeof session);
  std::strcpy(session.serverName, "SAMPLE");
  std::strcpy(session.userId, "CLERK1");
  session.info.protocol = QVR_PROTOCOL_LOCAL;
  // localDefinition points into this string, so it must stay alive and unchanged until the session
  // is done with it.
  std::string definition = "[@SRV@_SAMPLE]\nPROTOCOL=1\nDIRECTORY=" + root.string() + "\n";
  session.info.localDefinition = definition.data();
  ASSERT_EQ(QvrLocal_Open(&session), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_BeginCall(&session), QVR_RC_OK);
  ASSERT_EQ(QvrSm_Open(&session), QVR_RC_OK);
  QvrAppGroupInfo group{};
  ASSERT_EQ(QvrLocal_GetAppGroup(&session, kInvoices, &group), QVR_RC_OK);
  group.perm.docPerms = QVR_DOC_PERM_PRINT;

  // The PDF application, whose server print options ask for PostScript.
  QvrAppInfo app{};
  app.aid = kPdfApp;
  std::strcpy(app.name, "INVPDF");
  app.docType = 'R';
  std::string options = "[@_FIXED_@]\nSRVR_PAGEWRIGHT=copies=1 datatype=ps\n";
  app.options = options.data();

  QvrDocLocator locator{};
  // The structure starts zeroed and its last byte is left alone, so the name stays terminated even
  // when it is cut.
  std::strncpy(locator.objName, doc.locator.objectName.c_str(), sizeof locator.objName - 1);
  locator.off = doc.locator.offset;
  locator.len = doc.locator.length;
  locator.compOff = doc.locator.compOffset;
  locator.compLen = doc.locator.compLength;
  locator.compType = doc.locator.comp;
  locator.annot = 'N';
  locator.rid = doc.locator.rid;
  locator.priNid = doc.locator.priNid;
  QvrDocRecord hit{};
  hit.locator = &locator;

  QvrPrinterInfo printer{};
  std::strcpy(printer.destination, "QUEUE1");
  printer.kind = 'P';
  Supply supply{&group, &app, &hit};
  session.callbackCookie = &supply;
  const QvrReqRc rc = QvrServerPrint_Run(&session, 0, &printer, "", nullptr, nullptr, supplyOne, nullptr);
  session.callbackCookie = nullptr;
  QvrSm_Close(&session);
  QvrLocal_EndCall(&session, QVR_RC_OK);
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  QvrLocal_Close(&session);
  QvrReq_FreeLogonInfo(session.logonInfo);
  // Checked only after the closing calls, as a failed ASSERT leaves the test at once and would
  // skip them.
  ASSERT_EQ(rc, QVR_RC_OK);

  const std::string ps = printedData(records);
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  ASSERT_EQ(ps.rfind("%!PS-Adobe-3.0", 0), 0u) << ps.substr(0, 200);
  EXPECT_EQ(ps.find("%PDF-"), std::string::npos) << "converted, not wrapped";
  const fs::path printed = tmp.write("printed.ps", ps);
  const fs::path back = tmp / "printed.pdf";
  ASSERT_EQ(ostrell::os::runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                     "-sOutputFile=" + back.string(), printed.string()}),
            0);
  const auto theirs = ostrell::os::runProgramForOutput({"pdftotext", back.string(), "-"});
  const auto ours = ostrell::os::runProgramForOutput({"pdftotext", pdf.string(), "-"});
  ASSERT_EQ(theirs.status, 0);
  // Both texts come from the same pdftotext, so page breaks and line layout have to agree as well
  // as the words.
  EXPECT_EQ(theirs.output, ours.output);
  // Two empty texts would be equal too, so a known line is looked for as well.
  EXPECT_NE(theirs.output.find("INVOICE A-1001"), std::string::npos);
}

}  // namespace
