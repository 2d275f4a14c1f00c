// File and folder dialogs through the layer, answered by the tests.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/filefn.h>

#include "platform/ui/file_dialog.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

class FileDialogTest : public ostrell::test::GuiTest {};

FileDialogRequest request(const char* title, FileDialogKind kind = FileDialogKind::Open) {
  FileDialogRequest r;
  r.kind = kind;
  r.title = title;
  r.folder = "/tmp";
  r.filter = "AFP files (*.afp)|*.afp";
  return r;
}

TEST_F(FileDialogTest, ScriptedChoicesAnswerInOrderAndRecordWhatWasAsked) {
  ScriptedFileAnswers files;
  files.push("/tmp/statement.afp");
  files.pushCancel();
  files.pushPaths({"/tmp/a.afp", "/tmp/b.afp"});
  files.push("/tmp/out");
  EXPECT_EQ(chooseFile(request("Open Document")), "/tmp/statement.afp");
  EXPECT_EQ(chooseFile(request("Open Document")), std::nullopt);
  FileDialogRequest several = request("Open Documents");
  several.multiple = true;
  EXPECT_EQ(showFileDialog(several), (std::vector<std::string>{"/tmp/a.afp", "/tmp/b.afp"}));
  EXPECT_EQ(chooseFile(request("Export To", FileDialogKind::Folder)), "/tmp/out");
  ASSERT_EQ(files.asked().size(), 4u);
  EXPECT_EQ(files.asked()[0].filter, "AFP files (*.afp)|*.afp");
  EXPECT_TRUE(files.asked()[2].multiple);
  EXPECT_EQ(files.asked()[3].kind, FileDialogKind::Folder);
  EXPECT_EQ(files.unexpected(), 0);
}

// A dialog no test answers would wait for a user: under the window tests it
// fails the test, naming its title, and is cancelled at once.
TEST_F(FileDialogTest, AnUnansweredDialogFailsTheTestWithItsTitle) {
  std::optional<std::string> chosen = std::string("untouched");
  EXPECT_NONFATAL_FAILURE(chosen = chooseFile(request("Print to File", FileDialogKind::Save)),
                          "an unexpected file dialog was shown: \"Print to File\"");
  EXPECT_EQ(chosen, std::nullopt);
  ScriptedFileAnswers files;
  files.push("/tmp/one.afp");
  EXPECT_EQ(chooseFile(request("Open Document")), "/tmp/one.afp");
  EXPECT_NONFATAL_FAILURE(chosen = chooseFile(request("Open Another")),
                          "an unexpected file dialog was shown: \"Open Another\"");
  EXPECT_EQ(chosen, std::nullopt);
  EXPECT_EQ(files.unexpected(), 1);
}

// A filter of the language libraries, which ends with the separator, reaches
// the toolkit as whole pairs: it stopped on an assertion when the indexer asked
// for its sample file.
TEST_F(FileDialogTest, LibraryFiltersReachTheToolkitAsWholePairs) {
  const struct {
    const char* given;
    size_t pairs;
  } cases[] = {{"Report files (*.txt)|*.txt|All files (*)|*|", 2}, {"PDF|*.pdf", 1}, {"AFP files (*.afp)|*.afp||", 1}};
  for (const auto& c : cases) {
    wxArrayString descriptions, patterns;
    EXPECT_EQ(wxParseCommonDialogsFilter(wxString::FromUTF8(fileDialogFilter(c.given)), descriptions, patterns),
              static_cast<int>(c.pairs))
        << c.given;
  }
  EXPECT_EQ(fileDialogFilter(""), "");
}

}  // namespace
