// The client's help book answers every help the client asks for with a page
// of its own: the Help menu's topics, the toolbar customisation's Help and the
// Help button of each of its dialogs. An unmapped context would open the
// book's first page, which says nothing about the window the user is in.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/ui/help.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/help.h"
#include "tav/gui/folder/dialog_common.h"
#include "tav/gui/folder/folder_list.h"
#include "tav/gui/folder/named_queries.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/print/banner.h"
#include "tav/gui/view/goto.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/gui/help_book.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

class HelpBookTest : public ostrell::test::GuiTest {
 protected:
  void TearDown() override {
    ostrell::test::closeHelpWindows();
    GuiEnv().applicationHelpPath = savedBook_;
    GuiTest::TearDown();
  }

  std::string savedBook_ = GuiEnv().applicationHelpPath;
};

// Every dialog of the client's layouts that has a Help button, by the help
// context its button asks for: a new dialog with a Help button is asked for
// here without anyone adding it to a list.
std::map<int, std::string> dialogsWithHelp() {
  std::map<int, std::string> found;
  const fs::path layouts = ostrell::test::sourceDir() / "outside/lang/client/layouts";
  const std::regex dialog(R"re(<object class="wxDialog" name="dialog_(\d+)")re");
  for (const auto& entry : fs::directory_iterator(layouts)) {
    if (entry.path().extension() != ".xrc") continue;
    const std::string text = ostrell::test::TempDir::read(entry.path());
    std::vector<std::pair<size_t, int>> starts;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), dialog); it != std::sregex_iterator(); ++it)
      starts.emplace_back(static_cast<size_t>(it->position()), std::stoi((*it)[1].str()));
    for (size_t i = 0; i < starts.size(); ++i) {
      const size_t end = i + 1 < starts.size() ? starts[i + 1].first : text.size();
      if (text.substr(starts[i].first, end - starts[i].first).find(R"(name="wxID_HELP")") != std::string::npos)
        found[kDialogHelpBase + starts[i].second] = entry.path().filename().string() + " dialog " +
                                                    std::to_string(starts[i].second);
    }
  }
  return found;
}

TEST_F(HelpBookTest, EveryHelpTheClientAsksForOpensAPageAboutItsWindow) {
  const std::string book = (ostrell::test::binDir() / "locale/enu/qvrlgc32.htb").string();
  ASSERT_TRUE(fs::exists(book)) << book;

  std::map<int, std::string> asked = {
      {kGuiHelpContextFolders, "Help > Using Folders"},
      {kGuiHelpContextDocuments, "Help > Using Documents"},
      {kGuiHelpContextCustomise, "Customize Toolbar's Help"},
      {kDialogHelpBase + gui_ids::kDialogFolderList, "Open Folder's Help"},
      {kDialogHelpBase + gui_ids::kDialogQueryCriteria, "named query criteria's Help"},
      {kDialogHelpBase + gui_ids::kDialogGoTo, "Go To's Help"},
      {kDialogHelpBase + gui_ids::kDialogBanner, "Banner Page's Help"},
  };
  const std::map<int, std::string> layouts = dialogsWithHelp();
  // The layouts are read: the operator dialog's Help is among them.
  EXPECT_GE(layouts.size(), 5u);
  asked.insert(layouts.begin(), layouts.end());

  // Asked for as the client asks, through its own book.
  GuiEnv().applicationHelpPath = book;
  ASSERT_TRUE(ostrell::ui::showHelp(book, ostrell::ui::HelpRequest::kContents));
  const std::string firstPage = ostrell::test::openedHelpPage();
  ASSERT_FALSE(firstPage.empty());

  std::map<std::string, std::string> pages;
  for (const auto& [context, what] : asked) {
    GuiHelpContext(context);
    const std::string page = ostrell::test::openedHelpPage();
    EXPECT_NE(page, firstPage) << what << " (" << context << ") is not mapped by the book";
    if (page == firstPage) continue;
    const auto [other, fresh] = pages.emplace(page, what);
    EXPECT_TRUE(fresh) << what << " and " << other->second << " open the same page " << page;
    const std::string text = ostrell::test::helpPageText(wxString::FromUTF8(page));
    EXPECT_NE(text.find("<h1>"), std::string::npos) << what << ": " << page << " is missing or has no heading";
  }
}

// Every entry of the contents and of the index leads to a page the book holds.
TEST_F(HelpBookTest, EveryEntryOfTheContentsAndTheIndexIsAPageOfTheBook) {
  ostrell::test::expectEveryEntryIsAPage((ostrell::test::binDir() / "locale/enu/qvrlgc32.htb").string());
}

}  // namespace
