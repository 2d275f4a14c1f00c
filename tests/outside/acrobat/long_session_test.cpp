// A client open all day opens and closes hundreds of PDF documents through
// the reader and its plug-in: nothing of a closed document may stay open.
// The client deletes a document's file as it closes it, and a file still
// open keeps its space on the disk until the program ends.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "outside/acrobat/acro_automation.h"
#include "outside/acrobat/qvrpdf32.h"
#include "platform/os/library.h"
#include "tests/outside/acrobat/pdf_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace fx = ostrell::test::pdf;
using acro::Variant;

int64_t invoke(acro::Dispatch& o, int32_t id, std::vector<Variant> args = {}) {
  Variant result;
  EXPECT_EQ(o.invoke(id, acro::InvokeKind::Method, args, &result), acro::DispStatus::Ok) << "member " << id;
  return result.number;
}

// The descriptors of this process that name a file in the folder, deleted or not.
int descriptorsInto(const fs::path& folder) {
  int n = 0;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (!ec && target.string().rfind(fs::canonical(folder).string() + "/", 0) == 0) ++n;
  }
  return n;
}

class PdfLongSession : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(plugin.has_value());
    app = acro::createDispatch(acro::kProgIdApp, nullptr);
    ASSERT_NE(app, nullptr);
  }

  // One document's life as the engine leads it: opened by the reader, read
  // by the plug-in's commands, closed, and its file deleted.
  void round(int n) {
    const std::string name = "D" + std::to_string(n) + ".pdf";
    const std::string path = (dir.path() / name).string();
    fx::Spec spec;
    spec.pages = 2;
    spec.lines = {"alpha on page {p}"};
    spec.bookmarks = {{"First", 1, 1}};
    ASSERT_TRUE(fx::write(path, spec));
    auto doc = acro::createDispatch(acro::kProgIdPDDoc, nullptr);
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(invoke(*doc, acro::DocMember::Open, {Variant::ofString(path)}), 1);
    reinterpret_cast<QvrPdfSetText>(plugin->entry("SetCurrentFilename"))(name.c_str());
    reinterpret_cast<QvrPdfSetText>(plugin->entry("SetFindString"))("alpha");
    for (const char* command : {"NRVP:OVGetBookmarks", "NRVP:OVFindStringForward"})
      EXPECT_EQ(invoke(*app, acro::AppMember::MenuItemExecute, {Variant::ofString(command)}), 1) << command;
    EXPECT_EQ(invoke(*doc, acro::DocMember::Close), 1);
    ::unlink(path.c_str());
  }

  ostrell::test::TempDir dir;
  std::optional<ostrell::os::Library> plugin =
      ostrell::os::Library::load((ostrell::test::binDir() / "plug_ins/QVRPDF32.API").string());
  std::shared_ptr<acro::Dispatch> app;
};

TEST_F(PdfLongSession, AClosedDocumentsFileIsHeldByNoDescriptor) {
  ASSERT_NO_FATAL_FAILURE(round(0));
  EXPECT_EQ(descriptorsInto(dir.path()), 0);
  for (int n = 1; n <= 20; ++n) ASSERT_NO_FATAL_FAILURE(round(n));
  EXPECT_EQ(descriptorsInto(dir.path()), 0);
}

}  // namespace
