// Every dialog and every property page of the programs' resource libraries
// on a small screen with large fonts (tests/support/gui/small_screen_main.cpp):
// each control lies on the screen or in a part that scrolls, none is cut
// below its least size, and the buttons stay in reach.
#include <wx/app.h>

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/property_sheet.h"
#include "platform/ui/resources.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/gui/small_screen.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The names after "dialog_" of the layouts in a library's source folder.
std::set<std::string> layoutNames(const fs::path& folder) {
  std::set<std::string> names;
  const std::regex name("name=\"dialog_([A-Za-z0-9_]+)\"");
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().extension() != ".xrc") continue;
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    for (std::sregex_iterator it(all.begin(), all.end(), name), end; it != end; ++it) names.insert((*it)[1]);
  }
  return names;
}

class LibraryDialogsOnASmallScreen : public ostrell::test::GuiTest {
 protected:
  void TearDown() override {
    ostrell::ui::ResourceLibrary::setCurrent(nullptr);
    GuiTest::TearDown();
  }
};

TEST_F(LibraryDialogsOnASmallScreen, EveryControlCanBeReached) {
  const fs::path bin = ostrell::test::binDir();
  const fs::path source = std::getenv("OSTRELL_SOURCE_DIR");
  struct Library {
    const char* file;
    const char* layouts;
  } libraries[] = {
      {"locale/enu/qvrlgc32.so", "outside/lang/client/layouts"},
      {"locale/enu/qvrlga32.so", "outside/lang/admin/layouts"},
      {"locale/enu/kvxres2.so", "outside/lang/kvxres2/layouts"},
  };
  for (const Library& l : libraries) {
    std::string why;
    std::unique_ptr<ostrell::ui::ResourceLibrary> library = ostrell::ui::ResourceLibrary::load((bin / l.file).string(), &why);
    ASSERT_TRUE(library) << why;
    ASSERT_TRUE(ostrell::ui::ResourceLibrary::setCurrent(library.get(), &why)) << why;
    const std::set<std::string> names = layoutNames(source / l.layouts);
    EXPECT_FALSE(names.empty()) << l.layouts;
    for (const std::string& name : names) {
      const bool numbered = std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); });
      wxDialog* window = nullptr;
      if (numbered && library->isPanel(std::stoi(name))) {
        // A page shows in a sheet of its own, as large as its largest page.
        auto* sheet = new ostrell::ui::PropertySheet("Page " + name, parent());
        sheet->addPage(new ostrell::ui::PropertyPage(std::stoi(name), "Page"));
        EXPECT_TRUE(sheet->create()) << l.file << " page " << name;
        window = sheet;
      } else if (!numbered && library->isPanel(name)) {
        continue;  // the viewer's panels are bars of its frame, not pages
      } else {
        auto* dialog = numbered ? new ostrell::ui::Dialog(std::stoi(name), parent())
                                : new ostrell::ui::Dialog(name, parent());
        EXPECT_TRUE(dialog->create()) << l.file << " dialog " << name;
        window = dialog;
      }
      window->Centre();
      window->Show();
      ostrell::test::drawWindow(window);
      EXPECT_EQ(ostrell::test::unreachableControls(window), std::vector<std::string>{})
          << l.file << " " << name << " is " << window->GetSize().x << "x" << window->GetSize().y;
      window->Destroy();
      ostrell::test::processPending();
    }
    ostrell::ui::ResourceLibrary::setCurrent(nullptr);
  }
}

}  // namespace
