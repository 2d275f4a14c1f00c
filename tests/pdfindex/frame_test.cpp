// The library frame: exports by name and ordinal, the option scanner, messages.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdfindex/pdf_frame.h"
#include "pdfindex/qvrpdf.h"
#include "platform/os/library.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrell::pdf;

// Both lookups must give the same address. The names array is in ordinal order, so ordinal 4 is
// checked against names[3], and a reordered export list fails here.
TEST(QvrPdfFrame, ExportsByNameAndOrdinal) {
  auto library = ostrell::os::Library::load("QVRPDF.DLL");
  ASSERT_TRUE(library);
  const char* names[] = {"TavPDF_Index", "TavPDF_Dump", "TavPDF_Print", "TavPDF_Find", "TavPDF_GetFuncs",
                         "TavPDF_Version"};
  for (unsigned ordinal = 1; ordinal <= 6; ++ordinal) {
    void* byName = library->entry(names[ordinal - 1]);
    ASSERT_NE(byName, nullptr) << names[ordinal - 1];
    EXPECT_EQ(library->entryByOrdinal(ordinal), byName) << ordinal;
  }
  auto getFuncs = reinterpret_cast<int (*)(void*)>(library->entryByOrdinal(QVRPDF_ORDINAL_GETFUNCS));
  // The slots start out holding the table's own address, not null, so a slot the library clears
  // can be told from one it never touched.
  void* table[6] = {&table, &table, &table, &table, &table, &table};
  EXPECT_EQ(getFuncs(table), 0);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(table[k], nullptr);
  EXPECT_EQ(table[5], &table);  // a sixth slot is not the library's to touch
  auto version = reinterpret_cast<int (*)()>(library->entryByOrdinal(QVRPDF_ORDINAL_VERSION));
  EXPECT_EQ(version(), 1);
}

// nextIndex counts from the program name at index 0. For "-fx", "-h" the argument vector has three
// entries, so a scan that used everything ends at 3.
struct OptionCase {
  std::vector<std::string> args;
  std::string expected;  // each result as "c" or "c=arg", joined by blanks
  int nextIndex;
};

TEST(QvrPdfFrame, OptionScanner) {
  // A lone "--" is consumed, so the scan ends at 2, while "plain" and "-" stop it without being
  // consumed and leave 1. In "-hfx" the h takes no argument, so f gets the rest, "x". An f with
  // nothing after it yields ':' and an unknown letter '?'.
  const std::vector<OptionCase> cases = {
      {{"-fx", "-h"}, "f=x h", 3},
      {{"-f", "x", "rest"}, "f=x", 3},
      {{"--", "-f", "x"}, "", 2},
      {{"-hfx"}, "h f=x", 2},
      {{"-f"}, ":", 2},
      {{"-q", "-h"}, "? h", 3},
      {{"plain", "-h"}, "", 1},
      {{"-"}, "", 1},
  };
  for (const OptionCase& c : cases) {
    std::vector<std::string> storage = {"tool"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // A fresh state for each case restarts the scan at the first argument.
    OptionState state{};
    std::string got;
    int opt;
    while ((opt = getOption(static_cast<int>(argv.size()), argv.data(), "f:hp:", state)) != -1) {
      if (!got.empty()) got += ' ';
      got += static_cast<char>(opt);
      // The argument is printed whenever it is not null, so "f=x h" also proves that the scanner
      // clears it before returning h.
      if (state.optionArgument != nullptr) got += std::string("=") + state.optionArgument;
    }
    EXPECT_EQ(got, c.expected) << c.args[0];
    EXPECT_EQ(state.nextIndex, c.nextIndex) << c.args[0];
  }
}

// The parameter is a plain function pointer, so the lambdas passed in cannot capture anything. The
// rewind between writing and reading is needed because both use the same file position.
std::string captured(void (*write)(std::FILE*)) {
  std::FILE* f = std::tmpfile();
  write(f);
  std::rewind(f);
  std::string out;
  char buf[512];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

TEST(QvrPdfFrame, MessagesFromTheCatalogueWithInsertsAndLineFeed) {
  EXPECT_EQ(captured([](std::FILE* f) { report(f, kMsgInputPages, "12"); }), "Number of input pages = 12.\n");
  // Inserts a message does not take stay out of it.
  EXPECT_EQ(captured([](std::FILE* f) { report(f, kMsgIndexFile, "x"); }), "Incorrect index file definition.\n");
  EXPECT_EQ(captured([](std::FILE* f) { report(f, kMsgVersion, "PDDocOpen", "2", "bad"); }),
            "PDDocOpen version 2 bad\n");
  EXPECT_EQ(captured([](std::FILE* f) { report(f, kMsgToolkitInit, "3", "why"); }),
            "Failed Adobe Toolkit Initialization rc=3\nError string : why\n");
  // An insert is never read as a format.
  EXPECT_EQ(captured([](std::FILE* f) { report(f, kMsgEcho, "%s%n %1$s"); }), "%s%n %1$s\n");
}

// The steps build on each other: default first, then the machine value, then the user value while
// the machine value still stands, which shows that the user's wins. Both are deleted at the end so
// that later readers get the default again.
TEST(QvrPdfFrame, PasswordIsASettingWithTheOldDefault) {
  EXPECT_EQ(documentPassword(), "lumbra");
  ostrell::Registry machine(ostrell::Hive::Machine);
  ASSERT_TRUE(machine.writeString(kPasswordKey, kPasswordValue, "from-machine").ok());
  EXPECT_EQ(documentPassword(), "from-machine");
  ostrell::Registry user(ostrell::Hive::User);
  ASSERT_TRUE(user.writeString(kPasswordKey, kPasswordValue, "from-user").ok());
  EXPECT_EQ(documentPassword(), "from-user");
  ASSERT_TRUE(user.deleteValue(kPasswordKey, kPasswordValue).ok());
  ASSERT_TRUE(machine.deleteValue(kPasswordKey, kPasswordValue).ok());
}

}  // namespace
