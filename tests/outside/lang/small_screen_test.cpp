// Every dialog and every property page of the programs' resource libraries
// on a small screen with large fonts (tests/support/gui/small_screen_main.cpp):
// each control lies on the screen or in a part that scrolls, none is cut
// below its least size, and the buttons stay in reach.
#include <wx/app.h>
#include <wx/textctrl.h>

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

TEST_F(LibraryDialogsOnASmallScreen, FieldsShowTheWholeValueTheyAreFilledWith) {
  // Number fields a layout made narrow: they widen with the font.
  struct Case {
    const char* library;
    const char* dialog;
    std::vector<int> fields;
    const char* value;
  } cases[] = {
      {"locale/enu/qvrlgc32.so", "122", {384, 385, 386, 387}, "0.50"},  // the print dialog's margins
      {"locale/enu/qvrlgc32.so", "122", {256}, "100"},                  // its copies
      {"locale/enu/qvrlgc32.so", "141", {324}, "99"},                   // the columns a view locks
      {"locale/enu/qvrlga32.so", "1125", {1884, 1885}, "9999"},         // a line indexer's records
      {"locale/enu/kvxres2.so", "PRTPAGES", {5270}, "99"},              // the viewer's copies
  };
  for (const Case& c : cases) {
    std::string why;
    std::unique_ptr<ostrell::ui::ResourceLibrary> library =
        ostrell::ui::ResourceLibrary::load((ostrell::test::binDir() / c.library).string(), &why);
    ASSERT_TRUE(library) << why;
    ASSERT_TRUE(ostrell::ui::ResourceLibrary::setCurrent(library.get(), &why)) << why;
    const std::string name = c.dialog;
    auto* dialog = std::isdigit(static_cast<unsigned char>(name[0])) ? new ostrell::ui::Dialog(std::stoi(name), parent())
                                                                     : new ostrell::ui::Dialog(name, parent());
    ASSERT_TRUE(dialog->create()) << c.dialog;
    dialog->Show();
    ostrell::test::drawWindow(dialog);
    for (int id : c.fields) {
      auto* field = dynamic_cast<wxTextCtrl*>(dialog->item(id));
      ASSERT_NE(field, nullptr) << c.dialog << " " << id;
      field->ChangeValue(c.value);
      EXPECT_LE(field->GetSizeFromTextSize(field->GetTextExtent(c.value).x).x, field->GetSize().x)
          << c.dialog << " " << id << " cuts \"" << c.value << "\"";
    }
    dialog->Destroy();
    ostrell::test::processPending();
    ostrell::ui::ResourceLibrary::setCurrent(nullptr);
  }
}

}  // namespace
