// The presentation attributes and the preferences: their dialogs over the
// look record and the Preferences settings, reached through the commands.
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_look.h"
#include "afpviewer/winvw_page_cache.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace ui = ostrell::ui;

namespace {

constexpr const char* kPresentKey = "Software\\Norvane\\Pellary\\Default";

std::vector<int> gUndefinedSet;
int gAppDataSet = 0;
int32_t spyUndefined(KvxDocSt*, int32_t c) {
  gUndefinedSet.push_back(c);
  return 1;
}
int32_t spyAppData(KvxDocSt*, void* const*) {
  ++gAppDataSet;
  return 1;
}

class ViewerPresent : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    ui::setHelpShower([this](const std::string&, ui::HelpRequest, int context, const std::string&) {
      helps_.push_back(context);
      return true;
    });
    gUndefinedSet.clear();
    gAppDataSet = 0;
  }
  void TearDown() override {
    WinvwShutDown();
    ui::setHelpShower({});
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  static void store(const char* section, const char* key, const char* value) {
    ostrell::Registry(ostrell::Hive::User).writeString(std::string(kPresentKey) + "\\" + section, key, value);
  }
  static std::string stored(const char* section, const char* key) {
    return WinvwSettingString(section, key, "<none>", 600);
  }
  void start() {
    fx::AfpWriter w;
    w.beginDocument("LOOK");
    w.beginPage("ONE");
    w.textAt(1440, 1440, "Look");
    w.endPage();
    w.endDocument();
    const auto bytes = w.bytes();
    const std::string path = dir_.write("look.afp", std::string(bytes.begin(), bytes.end())).string();
    ASSERT_TRUE(WinvwStartUp({"/L", path}));
    WinvwView().clientWidth = 300;
    WinvwView().clientHeight = 400;
    paint();
    ASSERT_NE(WinvwDoc().port, 0);
  }
  // A paint of the view as the screen's would be; the first opens the document.
  static void paint() {
    ostrell::gdi::Bitmap bitmap(300, 400);
    ostrell::gdi::MemoryContext memory(bitmap, ostrell::gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
  }
  // Runs a command whose dialog `steps` drives; answers what the dialog ended with.
  int throughDialog(int command, const std::function<void(ui::Dialog&)>& steps) {
    int code = -1;
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ui::Dialog*>(d);
      if (dialog == nullptr) return ui::kIdCancel;
      steps(*dialog);
      code = d->GetReturnCode();
      return code;
    });
    ui::sendCommandEvent(WinvwFrameWindow(), command);
    EXPECT_EQ(modal.count(), 1);
    return code;
  }

  ostrell::test::TempDir dir_;
  ui::ScriptedAnswers answers_;
  std::vector<int> helps_;
};

TEST_F(ViewerPresent, TheAttributesShowTheRecordAndWriteOnlyTheirOwnBits) {
  start();
  WinvwSelectionLook& look = WinvwLook();
  look.flags = 0x100F | 0x0400;  // area only, dashed, normal; 0x0400 is no bit of the dialog's
  look.mark = 9;                 // no colour of the table
  look.media = kBlue;
  look.libraryBytes[16] = 0x5A;
  const int code = throughDialog(650, [&](ui::Dialog& d) {
    EXPECT_TRUE(d.getCheck(206));
    EXPECT_TRUE(d.getCheck(292));
    EXPECT_FALSE(d.getCheck(295));
    EXPECT_TRUE(d.getCheck(296));
    EXPECT_FALSE(d.getCheck(297));
    EXPECT_EQ(d.getRadio(314, 320), 317) << "an unknown mark colour shows Red";
    EXPECT_EQ(d.getRadio(324, 330), 329);
    EXPECT_EQ(d.getText(318), "Green");
    EXPECT_EQ(d.getText(338), "Green");
    ostrell::test::pressButton(&d, 20000);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(code, ui::kIdOk);
  EXPECT_EQ(look.flags, 0x100F);
  EXPECT_EQ(look.mark, kRed);
  EXPECT_EQ(look.media, kBlue);
  EXPECT_EQ(look.libraryBytes[16], 0x5A) << "the libraries' bytes go through the copy";
  EXPECT_EQ(helps_, std::vector<int>{30250});

  // Defaults then Cancel leave the record; Defaults then OK store them.
  EXPECT_EQ(throughDialog(650, [](ui::Dialog& d) {
              ostrell::test::pressButton(&d, 201);
              EXPECT_TRUE(d.getCheck(297));
              ostrell::test::pressButton(&d, 2);
            }),
            0);
  EXPECT_EQ(look.flags, 0x100F);
  EXPECT_EQ(look.media, kBlue);
  throughDialog(650, [](ui::Dialog& d) {
    ostrell::test::pressButton(&d, 201);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(look.flags, 0x130D);
  EXPECT_EQ(look.border, kBlack);
  EXPECT_EQ(look.mark, kYellow);
  EXPECT_EQ(look.media, kWhite);
  EXPECT_EQ(look.selectArea, kWhite);

  // A transparent selected area is white whatever radio is checked.
  throughDialog(650, [](ui::Dialog& d) {
    d.setRadio(334, 340, 337);
    d.setRadio(314, 320, 319);
    d.setCheck(333, true);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(look.selectArea, kWhite);
  EXPECT_EQ(look.mark, kBlue);
  EXPECT_TRUE(answers_.asked().empty());
}

TEST_F(ViewerPresent, AChangedLookIsDrawnAtOnceEvenFromTheCache) {
  store("Preferences", "CacheSize", "3");
  start();
  paint();
  ASSERT_EQ(WinvwCacheUsed(), 1);
  throughDialog(650, [](ui::Dialog& d) {
    d.setRadio(324, 330, 327);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(WinvwLook().media, kRed);
  EXPECT_EQ(WinvwCacheUsed(), 0) << "pages drawn with the old look are not shown again";
}

TEST_F(ViewerPresent, PreferencesShowTheStoredValuesAndWriteThemBack) {
  store("Preferences", "DefaultCharacter", "x");
  store("Preferences", "Button1DblClick", "7");
  store("Preferences", "Button2DblClick", "0");
  store("Preferences", "RememberSelectedArea", "FALSE");
  start();
  WinvwLibs().d.FNT_SetUndefineCP = spyUndefined;
  const int code = throughDialog(604, [&](ui::Dialog& d) {
    EXPECT_EQ(d.getRadio(5202, 5206), 5202) << "an unknown character shows the blank";
    EXPECT_EQ(d.getSelection(5209), 1) << "action 1 for an unknown left action";
    EXPECT_EQ(d.getString(5209, 0), "Add a note");
    EXPECT_EQ(d.getSelection(5210), 2);
    EXPECT_FALSE(d.getCheck(5208));
    EXPECT_EQ(d.count(5211), 0);
    EXPECT_EQ(d.getText(5201), "0");
    EXPECT_EQ(WinvwStatusText(101), "Sets the preferences.");
    ostrell::test::pressButton(&d, 20000);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(code, ui::kIdOk);
  EXPECT_EQ(stored("Preferences", "DefaultCharacter"), " ");
  EXPECT_EQ(stored("Preferences", "DefaultView"), "");
  EXPECT_EQ(stored("Preferences", "CacheSize"), "0");
  EXPECT_EQ(stored("Preferences", "Button1DblClick"), "1");
  EXPECT_EQ(stored("Preferences", "Button2DblClick"), "0");
  EXPECT_EQ(stored("Preferences", "RememberSelectedArea"), "FALSE");
  EXPECT_EQ(gUndefinedSet, std::vector<int>{' '});
  EXPECT_EQ(helps_, std::vector<int>{30200});
  EXPECT_EQ(WinvwStatusText(101), "");

  // The number sign is stored as such and the engine is given the dash; a
  // saved view that begins with the stored name is offered selected.
  store("SavedViews", "Names", "Alpha;;Beta;;Bottom;;");
  store("Preferences", "DefaultView", "B");
  throughDialog(604, [](ui::Dialog& d) {
    EXPECT_EQ(d.count(5211), 3);
    EXPECT_EQ(d.getSelection(5211), 1);
    d.setRadio(5202, 5206, 5206);
    d.setText(5201, "4");
    d.setSelection(5211, 2);
    d.setSelection(5210, 0);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(stored("Preferences", "DefaultCharacter"), "#");
  EXPECT_EQ(gUndefinedSet.back(), '-');
  EXPECT_EQ(stored("Preferences", "DefaultView"), "Bottom");
  EXPECT_EQ(stored("Preferences", "Button2DblClick"), "2");
  EXPECT_EQ(WinvwCache().size, 4);

  // The field takes one digit; an empty one stores 0 and turns the cache off.
  throughDialog(604, [](ui::Dialog& d) {
    auto* field = dynamic_cast<wxTextCtrl*>(d.item(5201));
    ASSERT_NE(field, nullptr);
    field->SetValue("");
    field->WriteText("5");
    field->WriteText("7");
    EXPECT_EQ(d.getText(5201), "5");
    field->SetValue("");
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(stored("Preferences", "CacheSize"), "0");
  EXPECT_EQ(WinvwCache().size, 0);
  EXPECT_TRUE(answers_.asked().empty());
}

TEST_F(ViewerPresent, AChangedFontFolderIsHandedOnOnceWhateverTheDialogEndsWith) {
  start();
  WinvwLibs().d.BDTSetDocStAppData = spyAppData;
  throughDialog(604, [](ui::Dialog& d) { ostrell::test::pressButton(&d, 1); });
  EXPECT_EQ(gAppDataSet, 0);
  const std::string fonts = (dir_ / "fonts").string();
  throughDialog(604, [&](ui::Dialog& d) {
    store("Preferences", "FontDataPath", fonts.c_str());
    ostrell::test::pressButton(&d, 2);
  });
  EXPECT_EQ(gAppDataSet, 1);
  EXPECT_EQ(WinvwDoc().fontFolder, fonts);
  throughDialog(604, [](ui::Dialog& d) { ostrell::test::pressButton(&d, 2); });
  EXPECT_EQ(gAppDataSet, 1);
}

TEST_F(ViewerPresent, AFailedWriteKeepsThePreferencesOpen) {
  start();
  const char* hive = getenv("OSTRELL_MACHINE_SETTINGS");
  const std::string machineHive = hive != nullptr ? hive : "";
  const std::string notADirectory = dir_.write("machine-hive", "").string();
  setenv("OSTRELL_MACHINE_SETTINGS", notADirectory.c_str(), 1);
  WinvwPaths().keyPath = "HKEY_LOCAL_MACHINE\\Software\\Norvane\\Pellary\\Default";
  answers_.push(ui::kIdOk);
  answers_.push(ui::kIdOk);
  const int code = throughDialog(604, [](ui::Dialog& d) {
    ostrell::test::pressButton(&d, 1);
    EXPECT_EQ(d.GetReturnCode(), 0) << "still open";
    ostrell::test::pressButton(&d, 2);
  });
  if (hive != nullptr) setenv("OSTRELL_MACHINE_SETTINGS", machineHive.c_str(), 1);
  else unsetenv("OSTRELL_MACHINE_SETTINGS");
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(answers_.asked().empty());
  EXPECT_NE(answers_.asked()[0].text.find("could not be stored"), std::string::npos);
}

}  // namespace
