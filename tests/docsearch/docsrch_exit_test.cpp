// The exit as the client library meets it: qvrusdoc.so loaded from the
// program folder for each call through the binding, over AFP, line-data and
// PDF documents, and a program folder without it.
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrpath.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/exit_binding.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {
namespace {

std::string pdfWithPages(const std::vector<std::string>& pages) {
  std::string out;
  // The lambda captures nothing and can therefore be passed as cairo's plain write function; out
  // reaches it through the closure pointer.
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
  // The end of the PDF is written only when the surface is finished, so out is complete from here
  // on and not earlier.
  cairo_surface_finish(surface);
  cairo_surface_destroy(surface);
  return out;
}

// Opens the code page services from the program folder for each test and sends single documents
// through QvrUserExit_DocSearch, the call by which the client library reaches the exit. The
// session only borrows the services pointer; TearDown closes it. If SetUp fails, googletest skips
// the test body but still runs TearDown.
class LoadedExit : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Uconv_OpenServices(&services_, binDir().c_str()), UCONV_OK);
    session_.codePageServices = services_;
  }
  void TearDown() override { Uconv_CloseServices(services_); }

  // One document through the binding: the binding's code and the hit.
  std::pair<QvrReqRc, int> search(char docType, const std::string& text, const std::string& path,
                                  const char* options = "[@_FIXED_@]\nCC=NONE\nRECFM=D\nCDPG=1208\n") {
    QvrAppGroupInfo group{};
    QvrAppInfo app{};
    app.docType = docType;
    // Local copies give the records writable buffers, which live until the call has returned.
    std::string optionText = options;
    app.options = optionText.data();
    std::string word = text;
    // The zeroed group has no fields, so 0xFFFF lies beyond them and the term is bound to none:
    // the whole document is searched.
    QvrTextSearchTerm term{0xFFFF, word.data(), nullptr};
    // Starts at -1, so that a call which leaves the hit unwritten cannot pass for "not found",
    // which is 0.
    int hit = -1;
    const QvrReqRc rc = QvrUserExit_DocSearch(&session_, &group, &app, &term, path.c_str(), &hit);
    return {rc, hit};
  }

  TempDir dir_;
  UconvServices* services_ = nullptr;
  QvrSession session_{};
};

// A hit is 1 for AFP and line data, but for a PDF it is the page: "Overdue notice" follows the
// cover, so the expected value is 2. A text that is absent still gives QVR_RC_OK, with a hit of 0.
TEST_F(LoadedExit, FindsExactlyTheDocumentsThatHoldTheText) {
  const afp::Bytes afpBytes = afp::simpleDocument();
  const std::string afp = dir_.write("a.afp", std::string(afpBytes.begin(), afpBytes.end())).string();
  const std::string line = dir_.write("b.txt", "STATEMENT\nOverdue balance\n\fpage two\n").string();
  const std::string plain = dir_.write("c.txt", "STATEMENT\nall paid\n").string();
  const std::string pdf = dir_.write("d.pdf", pdfWithPages({"cover", "Overdue notice"})).string();
  const std::string other = dir_.write("e.pdf", pdfWithPages({"thank you"})).string();
  struct Case {
    char type;
    std::string path;
    const char* text;
    int hit;
  } cases[] = {
      {'A', afp, "hello page 2", 1}, {'A', afp, "overdue", 0}, {'L', line, "overdue", 1},
      {'L', plain, "overdue", 0},    {'R', pdf, "overdue", 2}, {'R', other, "overdue", 0},
  };
  // Twice over: a later load of the exit answers as the first did.
  for (int round = 0; round < 2; ++round) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(round) + " " + c.type + " " + c.path + " " + c.text);
      // The pair checks code and hit together; the braces give its first half the type that search
      // returns.
      EXPECT_EQ(search(c.type, c.text, c.path), std::make_pair(QvrReqRc{QVR_RC_OK}, c.hit));
    }
  }
  // Freed after every call.
  void* still = dlopen((binDir() / "qvrusdoc.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  // RTLD_NOLOAD loads nothing and yields a handle only if the library is still in the process.
  // Such a handle counts as one more reference, which is given back here; afterwards the pointer
  // is only compared with null.
  if (still != nullptr) dlclose(still);
  EXPECT_EQ(still, nullptr);
  // An unknown data type is a failed exit.
  EXPECT_EQ(search('X', "overdue", line).first, QVR_RC_FAILURE);
}

TEST_F(LoadedExit, MissingExitLibraryFailsTheSearch) {
  TempDir programs;
  // An empty folder becomes the program folder. The code page services were opened in SetUp from
  // the real one, so the exit library is what this search lacks.
  ScopedEnv env("OSTRELL_INSTALL_DIR", programs.str() + "/");
  const std::string line = dir_.write("b.txt", "Overdue balance\n").string();
  // The document does hold the word, so the failure comes from the library and not from the text.
  EXPECT_EQ(search('L', "overdue", line).first, QVR_RC_FAILURE);
}

}  // namespace
}  // namespace ostrell::test
