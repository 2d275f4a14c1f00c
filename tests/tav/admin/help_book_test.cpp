// The administration client's help book answers every help context the
// client asks for with a page about the window the user is in: F1 in the
// graphical indexers and in the logical-view definer. An unmapped context
// opens the book's first page, which says nothing about the window.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/help.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/logview_definer.h"
#include "tav/admin/pdf_indexer.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/gui/help_book.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class AdminHelpBookTest : public ostrell::test::GuiTest {
 protected:
  void TearDown() override {
    ostrell::test::closeHelpWindows();
    GuiTest::TearDown();
  }

  const std::string book_ = (ostrell::test::binDir() / "locale/enu/qvrlga32.htb").string();
};

TEST_F(AdminHelpBookTest, EveryHelpTheAdministratorAsksForOpensAPageAboutItsWindow) {
  ASSERT_TRUE(fs::exists(book_)) << book_;
  // The line indexer and the logical-view definer ask for one context: its
  // page covers both windows, and so must name both.
  struct Asked {
    int context;
    const char* window;
    std::vector<std::string> pageNames;
  };
  const std::vector<Asked> asked = {
      {adm_pdf_indexer::kHelpContext, "F1 in the graphical PDF indexer", {"Graphical PDF Indexer"}},
      {adm_indexer::kHelpContext, "F1 in the graphical indexer", {"Graphical Indexer", "Add Transaction Field"}},
      {adm_lvdef::kHelpTopic, "F1 in the logical-view definer", {"logical-view definer", "Header or Field Mode"}},
  };

  ASSERT_TRUE(ostrell::ui::showHelp(book_, ostrell::ui::HelpRequest::kContents));
  const std::string firstPage = ostrell::test::openedHelpPage();
  ASSERT_FALSE(firstPage.empty());

  std::map<std::string, int> contextOfPage;
  for (const Asked& a : asked) {
    SCOPED_TRACE(a.window);
    EXPECT_TRUE(ostrell::ui::showHelp(book_, ostrell::ui::HelpRequest::kContext, a.context));
    const std::string page = ostrell::test::openedHelpPage();
    EXPECT_NE(page, firstPage) << a.context << " is not mapped by the book";
    if (page == firstPage) continue;
    // Two contexts on one page would leave one window without its own help.
    const auto [other, fresh] = contextOfPage.emplace(page, a.context);
    EXPECT_EQ(other->second, a.context) << page << " answers " << other->second << " as well";
    const std::string text = ostrell::test::helpPageText(wxString::FromUTF8(page));
    EXPECT_NE(text.find("<h1>"), std::string::npos) << page << " is missing or has no heading";
    for (const std::string& name : a.pageNames) EXPECT_NE(text.find(name), std::string::npos) << page << ": " << name;
  }
}

// Every entry of the contents and of the index leads to a page the book holds.
TEST_F(AdminHelpBookTest, EveryEntryOfTheContentsAndTheIndexIsAPageOfTheBook) {
  ostrell::test::expectEveryEntryIsAPage(book_);
}

}  // namespace
