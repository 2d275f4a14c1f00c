// The text find, asked through the library's ordinal as the document-search
// exit asks it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf_fixture.h"
#include "pdfindex/pdf_toolkit.h"
#include "pdfindex/pdf_tools.h"
#include "pdfindex/qvrpdf.h"
#include "platform/os/library.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::test::TempDir;

class Find : public testing::Test {
 protected:
  void SetUp() override {
    library_ = ostrell::os::Library::load("QVRPDF.DLL");
    ASSERT_TRUE(library_);
    find_ = reinterpret_cast<int (*)(const char**)>(library_->entryByOrdinal(QVRPDF_ORDINAL_FIND));
    ASSERT_NE(find_, nullptr);
    ostrell::test::writeTextPdf(path("report.pdf"), {
                                                        {{72, 80, "Statement of account"}, {72, 120, "TOTAL"}},
                                                        {{72, 80, "DUE TOTAL later"}, {72, 120, "Größe €12"}},
                                                        {{72, 80, "Open INVOICES"}, {72, 120, "TOTAL DUE: 12.00"}},
                                                    });
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  int find(const std::string& file, const char* text) {
    TavPdfFindRequest request{};
    const std::string p = path(file);
    request.path = p.c_str();
    request.text = text;
    return find_(reinterpret_cast<const char**>(&request));
  }
  TempDir dir_;
  std::optional<ostrell::os::Library> library_;
  int (*find_)(const char**) = nullptr;
};

TEST_F(Find, FirstPageThatHoldsTheText) {
  struct Case {
    const char* text;
    int page;
  };
  const std::vector<Case> cases = {
      {"invoice", 3},      // case ignored, the word may run on
      {"INVOICESX", 0},    // but the text may not
      {"statement", 1},
      {"total", 1},
      {"TOTAL DUE", 3},    // only where the words follow each other
      {"due total", 2},
      {"total due:", 3},
      {"of account", 1},
      {"account of", 0},
      {"größe €1", 2},    // words beyond ASCII come through whole
      {"nowhere", 0},
      {"", 0},
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  for (const Case& c : cases) EXPECT_EQ(find("report.pdf", c.text), c.page) << c.text;
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the find writes nothing";
}

TEST_F(Find, EmptyDocumentsAndFailures) {
  ostrell::test::writeEmptyPdf(path("empty.pdf"));
  dir_.write("text.pdf", "not a PDF at all\n");
  ostrell::test::writeBrokenPageCopy(path("report.pdf"), path("broken.pdf"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(find("empty.pdf", "invoice"), 0);
  EXPECT_EQ(find("missing.pdf", "invoice"), -1);
  EXPECT_EQ(find("text.pdf", "invoice"), -1);
  // A page the toolkit cannot read ends the search; a text found before it
  // is still found.
  EXPECT_EQ(find("broken.pdf", "nowhere"), -1);
  EXPECT_EQ(find("broken.pdf", "invoice"), 3);
  // The library keeps its own toolkit; the one linked here stands for it.
  ostrell::pdf::setToolkitStartFailure({ostrell::pdf::ToolkitCode::Internal, "no toolkit"});
  EXPECT_EQ(ostrell::pdf::findText(path("report.pdf").c_str(), "invoice"), -1);
  ostrell::pdf::setToolkitStartFailure({});
  EXPECT_EQ(ostrell::pdf::findText(path("report.pdf").c_str(), "invoice"), 3);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  const char* none[5] = {};
  EXPECT_EQ(find_(none), -1);
}

}  // namespace
