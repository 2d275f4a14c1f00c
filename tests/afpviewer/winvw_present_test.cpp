// The presentation attributes and the preferences: their dialogs over the
// look record and the Preferences settings, reached through the commands.
#include <wx/checkbox.h>
#include <wx/frame.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_paper_sizes.h"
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

// Root for store(), below the key that SetUp() deletes, so each test starts from the defaults plus
// what it stores itself.
constexpr const char* kPresentKey = "Software\\Norvane\\Pellary\\Default";

std::vector<int> gRotations;  // degrees; landscape ones negative
// Stands in for an entry of the library table. Those entries are plain function pointers and can't
// carry a fixture with them, which is why the records are globals. The 1 is the return value
// handed to the viewer.
int32_t spyPortrait(KvxDocSt*, int32_t degrees) {
  gRotations.push_back(degrees);
  return 1;
}
int32_t spyLandscape(KvxDocSt*, int32_t degrees) {
  gRotations.push_back(-degrees);
  return 1;
}

std::vector<int> gUndefinedSet;
int gAppDataSet = 0;
int32_t spyUndefined(KvxDocSt*, int32_t c) {
  gUndefinedSet.push_back(c);
  return 1;
}
// Counts the calls and leaves the data unread; the test looks at the folder in the document's
// record instead.
int32_t spyAppData(KvxDocSt*, void* const*) {
  ++gAppDataSet;
  return 1;
}

// The tests change a look, a setting or the paper through the real dialogs. start() brings up the
// viewer on a made document, throughDialog() sends a command and works its dialog, and the checks
// then read the global records, the stored settings or what the spies were given.
class ViewerPresent : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    // Help requests are caught here, and true reports them as shown. Just the context number is
    // kept, which tells which dialog asked.
    ui::setHelpShower([this](const std::string&, ui::HelpRequest, int context, const std::string&) {
      helps_.push_back(context);
      return true;
    });
    // The spies' records outlive the fixture, so counts from an earlier test would be added to
    // this one's.
    gUndefinedSet.clear();
    gAppDataSet = 0;
    gRotations.clear();
  }
  void TearDown() override {
    WinvwShutDown();
    // The function set in SetUp() holds a pointer to this fixture and must be gone before the
    // fixture is destroyed.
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
  // Starts on a document of two pages, or on an image when asked; its form
  // definition prints each page `copies` times.
  void start(bool image = false, int copies = 1) {
    fx::AfpWriter w;
    if (copies > 1) {
      w.beginResourceGroup();
      w.beginResource("F1COPIES");
      // One empty inner list for each copy asked for, so 3 makes the page come three times. The
      // resource group stands before the document, where AFP expects the resources a print file
      // brings along.
      w.formDefinition("F1COPIES", std::vector<std::vector<std::string>>(static_cast<std::size_t>(copies)));
      w.endResource("F1COPIES");
      w.endResourceGroup();
    }
    w.beginDocument("LOOK");
    for (const char* page : {"ONE", "TWO"}) {
      w.beginPage(page);
      w.textAt(1440, 1440, "Look");
      w.endPage();
    }
    w.endDocument();
    // For an image the AFP bytes are left unused; the file's name and content both change, and the
    // rest of the start is the same.
    const auto bytes = image ? fx::encodeTiffRgb(85, 110, 10, 10, 10, 10) : w.bytes();
    const std::string path =
        dir_.write(image ? "look.tif" : "look.afp", std::string(bytes.begin(), bytes.end())).string();
    ASSERT_TRUE(WinvwStartUp({"/L", path}));
    WinvwView().clientWidth = 300;
    WinvwView().clientHeight = 400;
    paint();
    ASSERT_NE(WinvwDoc().port, 0);
  }
  // A paint of the view as the screen's would be; the first opens the document.
  static void paint() {
    ostrell::gdi::Bitmap bitmap(300, 400);
    // Declared after the bitmap and therefore destroyed before it, so the context never outlives
    // the bitmap it draws on.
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
  // A marker in a part of the record that the dialog doesn't show. OK writes back a copy of the
  // record, and this byte shows whether the copy is complete.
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
    // 20000 asks for help and leaves the dialog open, so OK can follow in the same run.
    ostrell::test::pressButton(&d, 20000);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(code, ui::kIdOk);
  // 0x140F went in. The flags are made anew from the dialog's boxes, so 0x0400, which has no box,
  // is dropped.
  EXPECT_EQ(look.flags, 0x100F);
  // The mark was never touched in the dialog. OK stores the button that is shown, so the unknown 9
  // becomes red for good.
  EXPECT_EQ(look.mark, kRed);
  EXPECT_EQ(look.media, kBlue);
  EXPECT_EQ(look.libraryBytes[16], 0x5A) << "the libraries' bytes go through the copy";
  EXPECT_EQ(helps_, std::vector<int>{30250});

  // Defaults then Cancel leave the record; Defaults then OK store them.
  EXPECT_EQ(throughDialog(650, [](ui::Dialog& d) {
              // Button 201 sets the controls alone. The record is written on OK, which is why
              // Cancel can still drop the defaults.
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
  // Against 0x100F the defaults add 0x0300 and take away 0x0002.
  EXPECT_EQ(look.flags, 0x130D);
  EXPECT_EQ(look.border, kBlack);
  EXPECT_EQ(look.mark, kYellow);
  EXPECT_EQ(look.media, kWhite);
  EXPECT_EQ(look.selectArea, kWhite);

  // A transparent selected area is white whatever radio is checked.
  throughDialog(650, [](ui::Dialog& d) {
    // 337 is the fourth button of its group, the place that red has in the mark's group at 317.
    // Box 333 overrules it, and white is stored.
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
  // The page has to be in the cache first, or the empty cache at the end would prove nothing.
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
  // Put in place after the start, so what OK hands to the engine is recorded here.
  WinvwLibs().d.FNT_SetUndefineCP = spyUndefined;
  const int code = throughDialog(604, [&](ui::Dialog& d) {
    EXPECT_EQ(d.getRadio(5202, 5206), 5202) << "an unknown character shows the blank";
    EXPECT_EQ(d.getSelection(5209), 1) << "action 1 for an unknown left action";
    EXPECT_EQ(d.getString(5209, 0), "Add a note");
    // The two lists run against the stored numbers: row 0 stands for action 2, row 1 for action 1
    // and row 2 for action 0. The stored "0" therefore selects row 2, and choosing row 0 further
    // down stores "2".
    EXPECT_EQ(d.getSelection(5210), 2);
    EXPECT_FALSE(d.getCheck(5208));
    EXPECT_EQ(d.count(5211), 0);
    EXPECT_EQ(d.getText(5201), "0");
    EXPECT_EQ(WinvwStatusText(101), "Sets the preferences.");
    ostrell::test::pressButton(&d, 20000);
    ostrell::test::pressButton(&d, 1);
  });
  EXPECT_EQ(code, ui::kIdOk);
  // OK stores what the dialog showed, so the unusable "x" and "7" are replaced by a blank and "1"
  // though nothing was changed by hand.
  EXPECT_EQ(stored("Preferences", "DefaultCharacter"), " ");
  EXPECT_EQ(stored("Preferences", "DefaultView"), "");
  EXPECT_EQ(stored("Preferences", "CacheSize"), "0");
  EXPECT_EQ(stored("Preferences", "Button1DblClick"), "1");
  EXPECT_EQ(stored("Preferences", "Button2DblClick"), "0");
  EXPECT_EQ(stored("Preferences", "RememberSelectedArea"), "FALSE");
  EXPECT_EQ(gUndefinedSet, std::vector<int>{' '});
  EXPECT_EQ(helps_, std::vector<int>{30200});
  // The text in pane 101 lasts as long as the dialog does.
  EXPECT_EQ(WinvwStatusText(101), "");

  // The number sign is stored as such and the engine is given the dash; a
  // saved view that begins with the stored name is offered selected.
  store("SavedViews", "Names", "Alpha;;Beta;;Bottom;;");
  // Both Beta and Bottom begin with B; the first in the list wins, which is row 1.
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
  // The new size is in force at once, without a restart.
  EXPECT_EQ(WinvwCache().size, 4);

  // The field takes one digit; an empty one stores 0 and turns the cache off.
  throughDialog(604, [](ui::Dialog& d) {
    auto* field = dynamic_cast<wxTextCtrl*>(d.item(5201));
    ASSERT_NE(field, nullptr);
    field->SetValue("");
    field->WriteText("5");
    // The field is full after the 5, so the 7 is dropped instead of replacing it.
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
  // An OK with the same folder must not hand it on again, so the count stays at 0.
  throughDialog(604, [](ui::Dialog& d) { ostrell::test::pressButton(&d, 1); });
  EXPECT_EQ(gAppDataSet, 0);
  const std::string fonts = (dir_ / "fonts").string();
  throughDialog(604, [&](ui::Dialog& d) {
    // The setting is changed while the dialog is up, and the dialog is then cancelled. The folder
    // is compared once the dialog has ended, whatever button ended it, so the change is still
    // handed on. The third run finds no difference and the count stays at 1.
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
  // Copied, because the text that getenv() returned may not outlast the setenv() below. From then
  // on the pointer only tells whether the variable was set.
  const std::string machineHive = hive != nullptr ? hive : "";
  // An empty file in the place where the settings need a directory, so that a write to that hive
  // fails.
  const std::string notADirectory = dir_.write("machine-hive", "").string();
  setenv("OSTRELL_MACHINE_SETTINGS", notADirectory.c_str(), 1);
  // Turns the viewer's settings over to the machine hive, whose location was just spoilt. This
  // comes after start(), so the start itself still works with the user's hive.
  WinvwPaths().keyPath = "HKEY_LOCAL_MACHINE\\Software\\Norvane\\Pellary\\Default";
  answers_.push(ui::kIdOk);
  answers_.push(ui::kIdOk);
  const int code = throughDialog(604, [](ui::Dialog& d) {
    ostrell::test::pressButton(&d, 1);
    // A return code of 0 here, before Cancel, means that OK did not end the dialog.
    EXPECT_EQ(d.GetReturnCode(), 0) << "still open";
    ostrell::test::pressButton(&d, 2);
  });
  // The variable belongs to the whole process and is put back before the checks. If it was not set
  // before, it is removed, because an empty value is not the same as none.
  if (hive != nullptr) setenv("OSTRELL_MACHINE_SETTINGS", machineHive.c_str(), 1);
  else unsetenv("OSTRELL_MACHINE_SETTINGS");
  EXPECT_EQ(code, 0);
  ASSERT_FALSE(answers_.asked().empty());
  EXPECT_NE(answers_.asked()[0].text.find("could not be stored"), std::string::npos);
}

// Ticks a check box as a click would, telling the dialog.
void clickCheck(ui::Dialog& d, int id, bool on) {
  d.setCheck(id, on);
  // Setting the box from code sends no event in wxWidgets, and without one the dialog would not
  // enable or disable the controls that depend on the box.
  wxCommandEvent e(wxEVT_CHECKBOX, d.item(id)->GetId());
  e.SetEventObject(d.item(id));
  e.SetInt(on ? 1 : 0);
  d.item(id)->GetEventHandler()->ProcessEvent(e);
}

TEST_F(ViewerPresent, EachPresentationLaysTheSheetOutOnThePaperAndTurnsTheDocument) {
  start();
  WinvwViewState& v = WinvwView();
  // Pages take the chosen paper instead of their own size, so the sizes in the table can be worked
  // out from the paper.
  v.autosize = 0;
  WinvwLibs().d.BDT_MED_Portrait = spyPortrait;
  WinvwLibs().d.BDT_MED_Landscape = spyLandscape;
  struct Case {
    // For paper of 6120 by 7920 in sheet units, two-up doubles the width to 12240 and four-up the
    // height as well, to 15840. The landscape cases swap the sides and are recorded with a minus
    // sign. The last case, 9, is no presentation and has to end as portrait.
    int presentation, layout, width, height, rotation;
  } cases[] = {
      {kPortrait, 0, 6120, 7920, 0},        {kLandscape90, 0, 7920, 6120, -90}, {kLandscape270, 0, 7920, 6120, -270},
      {kTwoUp, 1, 12240, 7920, 0},          {kFourUp, 2, 12240, 15840, 0},      {kPortrait180, 0, 6120, 7920, 180},
      {9, 0, 6120, 7920, 0},
  };
  for (const Case& c : cases) {
    // Zoom, origin and selected area are set to other values before each case, so that the resets
    // checked below can't pass by chance.
    v.zoomFactor = v.savedZoomFactor = 500;
    v.originY = 300;
    v.selectedArea[2] = v.selectedArea[3] = 100;
    gRotations.clear();
    WinvwSetPresentation(c.presentation, kWinvwNewPresentation);
    EXPECT_EQ(v.presentation, c.presentation == 9 ? kPortrait : c.presentation) << c.presentation;
    EXPECT_EQ(v.layout, c.layout) << c.presentation;
    EXPECT_EQ(v.pageWidth, c.width) << c.presentation;
    EXPECT_EQ(v.pageHeight, c.height) << c.presentation;
    // The whole list is compared: one call to turn the document for each change, not merely the
    // right one at the end.
    EXPECT_EQ(gRotations, std::vector<int>{c.rotation}) << c.presentation;
    EXPECT_EQ(v.zoomFactor, 1000) << c.presentation;
    EXPECT_EQ(v.savedZoomFactor, 1000) << c.presentation;
    EXPECT_EQ(v.originY, 0) << c.presentation;
    EXPECT_FALSE(v.hasSelectedArea()) << c.presentation;
  }
  EXPECT_TRUE(v.endKnown || v.exactCount == 1) << "a layout of several pages counted them";
  // Keeping the view leaves zoom and origin.
  v.zoomFactor = 500;
  // The sheet is still laid out anew, to a width of 7920, but the zoom of 500 stays.
  WinvwSetPresentation(kLandscape90, kWinvwKeepView);
  EXPECT_EQ(v.zoomFactor, 500);
  EXPECT_EQ(v.pageWidth, 7920);
}

TEST_F(ViewerPresent, ThePaperSizeDialogChangesThePaperOrNothing) {
  // Written before start(), because the paper table takes the user's sizes when the viewer starts.
  store("Misc", "PaperSize1", "10000, 14000");
  start();
  WinvwViewState& v = WinvwView();
  EXPECT_EQ(WinvwPaperSizes()[31].width, 10000) << "read at the start";
  // Values that a change of paper would reset. The zoom still being 500 after the first dialog
  // shows that an OK with the same choice did not touch the view.
  v.zoomFactor = v.savedZoomFactor = 500;
  v.selectedArea[2] = v.selectedArea[3] = 100;
  // The same paper with the same autosize choice changes nothing.
  EXPECT_EQ(throughDialog(549, [](ui::Dialog& d) {
              EXPECT_TRUE(d.getCheck(5093));
              EXPECT_FALSE(d.isEnabled(5092)) << "pages take their own size";
              EXPECT_EQ(d.count(5092), 33);
              EXPECT_EQ(d.getSelection(5092), 0);
              EXPECT_EQ(d.getString(5092, 31).substr(0, 11), "User size 1");
              ostrell::test::pressButton(&d, 20000);
              ostrell::test::pressButton(&d, 1);
            }),
            0);
  EXPECT_EQ(v.zoomFactor, 500);
  EXPECT_EQ(helps_, std::vector<int>{30260});

  // Autosize off and the user's paper: the view starts again on it.
  WinvwViewWindow()->SetScrollbar(wxHORIZONTAL, 0, 10, 100);
  EXPECT_EQ(throughDialog(549, [](ui::Dialog& d) {
              // The box has to be cleared first, as the paper list is disabled while pages take
              // their own size.
              clickCheck(d, 5093, false);
              EXPECT_TRUE(d.isEnabled(5092));
              d.setSelection(5092, 31);
              ostrell::test::pressButton(&d, 1);
            }),
            ui::kIdOk);
  EXPECT_EQ(v.paperSizeIndex, 31);
  EXPECT_EQ(v.autosize, 0);
  EXPECT_EQ(v.paperWidth, 10000);
  // Half the paper's 10000 by 14000, as for the other sizes.
  EXPECT_EQ(v.pageWidth, 5000);
  EXPECT_EQ(v.pageHeight, 7000);
  EXPECT_EQ(v.zoomFactor, 1000);
  EXPECT_EQ(v.savedZoomFactor, 1000);
  EXPECT_FALSE(v.hasSelectedArea());
  EXPECT_LE(WinvwViewWindow()->GetScrollRange(wxHORIZONTAL), 1) << "the horizontal bar goes";
  EXPECT_EQ(WinvwStatusText(101), "");
}

TEST_F(ViewerPresent, AnImageLeavesTheChoiceToTheListAlone) {
  start(true);
  ASSERT_EQ(WinvwDoc().filterType, 2);
  // Set to 1 on purpose: the dialog must show the box clear and disabled for an image and still
  // leave this value alone.
  WinvwView().autosize = 1;
  EXPECT_EQ(throughDialog(549, [](ui::Dialog& d) {
              EXPECT_FALSE(d.getCheck(5093));
              EXPECT_FALSE(d.isEnabled(5093));
              EXPECT_TRUE(d.isEnabled(5092));
              d.setSelection(5092, 5);
              ostrell::test::pressButton(&d, 1);
            }),
            ui::kIdOk);
  EXPECT_EQ(WinvwView().paperSizeIndex, 5);
  EXPECT_EQ(WinvwView().autosize, 1) << "the image's dialog leaves autosize alone";
  // Paper 5 is 11897 wide. The half is a whole-number division and gives 5948.
  EXPECT_EQ(WinvwView().pageWidth, 11897 / 2);
}

TEST_F(ViewerPresent, ThePresentationDialogChangesOnlyToAnotherOneAndTellsOfNotes) {
  start();
  WinvwViewState& v = WinvwView();
  // A mark on the view. A new presentation would set it back to 1000, as the four-up choice
  // further down does.
  v.zoomFactor = 500;
  EXPECT_EQ(throughDialog(543, [](ui::Dialog& d) {
              EXPECT_EQ(d.getRadio(5231, 5236), 5231);
              ostrell::test::pressButton(&d, 1);
            }),
            0);
  EXPECT_EQ(v.zoomFactor, 500) << "the presentation in use changes nothing";

  ui::sendCommandEvent(WinvwFrameWindow(), 603);
  ASSERT_TRUE(WinvwNotesAreOpen());
  // The message about notes on a sheet of several pages waits for an answer, so it is lined up
  // before the dialog opens.
  answers_.push(ui::kIdOk);
  EXPECT_EQ(throughDialog(543, [](ui::Dialog& d) {
              d.setRadio(5231, 5236, 5236);
              ostrell::test::pressButton(&d, 1);
            }),
            ui::kIdOk);
  EXPECT_EQ(v.presentation, kFourUp);
  EXPECT_EQ(v.layout, 2);
  EXPECT_EQ(v.zoomFactor, 1000);
  ASSERT_EQ(answers_.asked().size(), 1u) << "notes with four pages on the sheet";

  // A presentation outside the table shows and becomes portrait.
  v.presentation = 7;
  v.layout = 1;
  throughDialog(543, [](ui::Dialog& d) {
    EXPECT_EQ(d.getRadio(5231, 5236), 5231);
    ostrell::test::pressButton(&d, 2);
  });
  EXPECT_EQ(v.presentation, kPortrait);
  EXPECT_EQ(v.layout, 0);
}

TEST_F(ViewerPresent, TheCopyDialogOffersEachCopyOfThePage) {
  start(false, 3);
  WinvwViewState& v = WinvwView();
  // The count comes from the form definition that start() wrote and was found by the first paint.
  // The dialog's rows are made from it, so the test stops here if it is wrong.
  ASSERT_EQ(v.copyGroupCount, 3);
  EXPECT_EQ(throughDialog(594, [](ui::Dialog& d) {
              EXPECT_EQ(d.count(5042), 3);
              EXPECT_EQ(d.getString(5042, 2), "3");
              EXPECT_EQ(d.getSelection(5042), 0);
              ostrell::test::pictureForDeveloper(&d, "viewer_copies_dialog");
              d.setSelection(5042, 2);
              ostrell::test::pressButton(&d, 20000);
              ostrell::test::pressButton(&d, 1);
            }),
            ui::kIdOk);
  // Rows count from 0 and copies from 1, so row 2 is copy 3. The second dialog turns it back and
  // opens on row 2.
  EXPECT_EQ(v.copyGroup, 3);
  EXPECT_EQ(helps_, std::vector<int>{30240});
  throughDialog(594, [](ui::Dialog& d) {
    EXPECT_EQ(d.getSelection(5042), 2);
    d.setSelection(5042, 0);
    ostrell::test::pressButton(&d, 2);
  });
  EXPECT_EQ(v.copyGroup, 3) << "Cancel keeps the copy";
}

}  // namespace
