// The notes of a document: opened and closed through the notes library, the
// note commands, and a close the library refuses.
#include <wx/frame.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace ui = ostrell::ui;

namespace {

// Root under which store() writes. It lies below the key that SetUp() deletes, so a value a test
// stores does not reach the next one.
constexpr const char* kNotesKey = "Software\\Norvane\\Pellary\\Default";

// Runs the whole viewer on a small document written for the test. start() writes the file, starts
// the viewer and paints once into memory. Commands then go to the real frame, and the checks read
// the global view, the menu, the toolbar, the settings and the notes file on disk.
class ViewerNotes : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The state directory is moved into the test's own folder before the registry is touched. The
    // final 1 overwrites a value that is already set.
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
  }
  void TearDown() override {
    // The viewer goes first; the events its end leaves behind are then handled while the GUI
    // fixture still stands.
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  static void store(const char* section, const char* key, const char* value) {
    ostrell::Registry(ostrell::Hive::User).writeString(std::string(kNotesKey) + "\\" + section, key, value);
  }
  // Starts on a document of four pages in the folder `folder` of the test's own.
  void start(const std::string& folder = "docs", std::vector<std::string> more = {}) {
    fx::AfpWriter w;
    w.beginDocument("NOTES");
    for (int p = 1; p <= 4; ++p) {
      w.beginPage("PAGE" + std::to_string(p));
      w.textAt(1440, 1440, "Page " + std::to_string(p));
      w.endPage();
    }
    w.endDocument();
    const auto bytes = w.bytes();
    path_ = dir_.write(folder + "/notes.afp", std::string(bytes.begin(), bytes.end())).string();
    std::vector<std::string> args = {"/L"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(path_);
    // A failed ASSERT here leaves start() only, and the test's body goes on. So an early failure
    // in a test may have its cause in this helper.
    ASSERT_TRUE(WinvwStartUp(args));
    // No real window size is relied on. The client size is set by hand to that of the bitmap, and
    // the paint gives the document the port that is asserted after it.
    WinvwView().clientWidth = 300;
    WinvwView().clientHeight = 400;
    ostrell::gdi::Bitmap bitmap(300, 400);
    ostrell::gdi::MemoryContext memory(bitmap, ostrell::gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
    ASSERT_NE(WinvwDoc().port, 0);
  }
  void command(int id) { ui::sendCommandEvent(WinvwFrameWindow(), id); }
  static bool enabled(int id) { return WinvwCommandEnabled(id); }
  static bool checked(int id) {
    // Menu items carry the mapped window id, not the command number. A command without a menu item
    // reads as unchecked.
    const wxMenuItem* item = WinvwFrameWindow()->GetMenuBar()->FindItem(ui::windowId(id));
    return item != nullptr && item->IsChecked();
  }
  static bool shown(int id) {
    wxWindow* button = WinvwToolbarButton(id);
    return button != nullptr && button->IsShown();
  }
  static std::string showNotes() { return WinvwSettingString("Settings", "ShowNotes", "<none>", 16); }
  // The notes lie beside the document, under its full name with ".not" added. A missing file reads
  // as an empty string, just like an empty one.
  std::string notesFile() const {
    std::ifstream in(path_ + ".not");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  ostrell::test::TempDir dir_;
  ui::ScriptedAnswers answers_;
  std::string path_;
};

TEST_F(ViewerNotes, AnnotateOpensTheNotesAddsANoteAndAClosingSavesIt) {
  start();
  EXPECT_FALSE(enabled(581));
  // Pages count from 0, so this is PAGE2, and the saved row below begins with the same 1.
  WinvwView().currentPage = 1;
  command(580);
  ASSERT_TRUE(WinvwNotesAreOpen());
  EXPECT_TRUE(checked(603));
  for (int id : {581, 582, 583, 584}) EXPECT_TRUE(enabled(id)) << id;
  EXPECT_TRUE(shown(583));
  // Commands 583 and 584 have two buttons each, the second at id + 20000. One stands in for the
  // other: with the notes open 583 shows and 20583 is hidden, after the close it is the other way
  // round.
  EXPECT_FALSE(shown(20583));

  command(603);
  EXPECT_FALSE(WinvwNotesAreOpen());
  EXPECT_FALSE(checked(603));
  EXPECT_EQ(showNotes(), "FALSE");
  // A row holds page, x, y and text with tabs between. The new note has no text yet, so its row
  // ends in a tab.
  EXPECT_EQ(notesFile(), "KVXNOTES 1\n1\t200\t200\t\n") << "the new note at (200, 200) of the page shown";
  EXPECT_EQ(std::filesystem::status(path_ + ".not").permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  for (int id : {581, 582, 583, 584}) EXPECT_FALSE(enabled(id)) << id;
  for (int id : {583, 584}) {
    EXPECT_FALSE(shown(id)) << id;
    EXPECT_TRUE(shown(id + 20000)) << id;
  }
  EXPECT_TRUE(answers_.asked().empty());

  // Opening on its own turns ShowNotes on; the next document opens its notes with it.
  command(603);
  EXPECT_TRUE(WinvwNotesAreOpen());
  EXPECT_EQ(showNotes(), "TRUE");
  command(500);
  EXPECT_FALSE(WinvwNotesAreOpen());
  EXPECT_EQ(WinvwDoc().port, 0);
  // A second start within the test, because SetUp() would delete the ShowNotes value that this one
  // has to find. The queued events are run before the check, so an opening that start() has only
  // posted counts too.
  WinvwShutDown();
  start();
  ostrell::test::processPending();
  EXPECT_TRUE(WinvwNotesAreOpen());
}

TEST_F(ViewerNotes, TheNoteCommandsGoToThePagesOfTheNotes) {
  // The rows are out of page order on purpose, 3 before 1. In the file the last text holds a
  // backslash and a t, not a real tab, which would read as a separator.
  dir_.write("docs/notes.afp.not", "KVXNOTES 1\n3\t10\t10\tlast\n1\t20\t20\ta tab\\there\n");
  start();
  command(603);
  ASSERT_TRUE(WinvwNotesAreOpen());
  WinvwViewState& v = WinvwView();
  // The steps follow the pages, not the rows: from page 0, 584 goes to 1, then 3, then stays. 583
  // goes back to 1, 582 jumps to the last at 3 and 581 to the first at 1, and each jump is
  // disabled once its page is shown.
  command(584);
  EXPECT_EQ(v.currentPage, 1);
  command(584);
  EXPECT_EQ(v.currentPage, 3);
  command(584);
  EXPECT_EQ(v.currentPage, 3) << "no note after the last";
  command(583);
  EXPECT_EQ(v.currentPage, 1);
  command(582);
  EXPECT_EQ(v.currentPage, 3);
  EXPECT_FALSE(enabled(582));
  command(581);
  EXPECT_EQ(v.currentPage, 1);
  EXPECT_FALSE(enabled(581));
  // Nothing changed: the close leaves the file as it was.
  command(603);
  // A save that sorted the notes by page would turn the two rows round and fail here.
  EXPECT_EQ(notesFile(), "KVXNOTES 1\n3\t10\t10\tlast\n1\t20\t20\ta tab\\there\n");
}

TEST_F(ViewerNotes, AMultiPageLayoutTellsOfItAndTheNotesStillOpen) {
  start();
  WinvwView().layout = 2;
  answers_.push(ui::kIdOk);
  answers_.push(ui::kIdOk);
  command(580);
  EXPECT_TRUE(WinvwNotesAreOpen());
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("two or four pages"), std::string::npos);
  command(580);
  EXPECT_EQ(answers_.asked().size(), 2u) << "a further note in the layout tells it again";
}

TEST_F(ViewerNotes, ARefusedSaveKeepsTheNotesAndTheDocumentOpen) {
  start("gone");
  command(580);
  ASSERT_TRUE(WinvwNotesAreOpen());
  // With its folder gone the notes file cannot be written, so each way of closing the notes has to
  // be refused until the folder is back.
  std::filesystem::remove_all(dir_ / "gone");
  command(603);
  EXPECT_TRUE(WinvwNotesAreOpen());
  EXPECT_TRUE(checked(603));
  EXPECT_EQ(showNotes(), "TRUE");
  // Each refusal says why, naming the notes file.
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("could not be saved to " + path_ + ".not"), std::string::npos)
      << answers_.asked()[0].text;
  command(500);
  EXPECT_NE(WinvwDoc().port, 0) << "the close stops";
  EXPECT_EQ(answers_.asked().size(), 2u);
  WinvwFrameWindow()->Close();
  // wxWidgets deletes a closed frame later, from the event loop. Without this step a frame already
  // due to be deleted would still pass the check below.
  ostrell::test::processPending();
  EXPECT_NE(WinvwFrameWindow(), nullptr) << "the viewer stays";
  const std::string other = dir_.write("other.afp", "dropped").string();
  // The event takes ownership of the array and frees it, hence new[] and no delete here.
  wxDropFilesEvent drop(wxEVT_DROP_FILES, 1, new wxString[1]{wxString::FromUTF8(other)});
  WinvwViewWindow()->GetEventHandler()->ProcessEvent(drop);
  EXPECT_EQ(WinvwDoc().pendingPath, path_) << "a dropped file waits for the notes";
  std::filesystem::create_directories(dir_ / "gone");
  // The window's close and the dropped file may have added refusals of their own, so the count is
  // taken here instead of being written as a number.
  const size_t refusals = answers_.asked().size();
  command(500);
  EXPECT_EQ(WinvwDoc().port, 0);
  EXPECT_EQ(notesFile(), "KVXNOTES 1\n0\t200\t200\t\n");
  EXPECT_EQ(answers_.asked().size(), refusals) << "a save that succeeds says nothing";
  for (const auto& asked : answers_.asked()) EXPECT_NE(asked.text.find("could not be saved"), std::string::npos);
}

TEST_F(ViewerNotes, ADamagedNotesFileOrALetterKeepsTheNotesClosed) {
  // Stored before start(), so that the viewer tries to open the notes by itself, meets the row it
  // can't read and sets ShowNotes back to FALSE.
  store("Settings", "ShowNotes", "TRUE");
  dir_.write("docs/notes.afp.not", "KVXNOTES 1\nnot a note\n");
  start();
  ostrell::test::processPending();
  EXPECT_FALSE(WinvwNotesAreOpen());
  EXPECT_EQ(showNotes(), "FALSE");
  command(603);
  EXPECT_FALSE(WinvwNotesAreOpen());
  EXPECT_FALSE(checked(603));
  WinvwShutDown();

  // Another folder, without a damaged notes file, so the refusal can only come from the added
  // argument. The direct call below goes past the disabled command and has to be refused as well.
  start("other", {"/M:w"});
  EXPECT_FALSE(enabled(603));
  EXPECT_EQ(WinvwSetNotesOpen(true), 0);
  EXPECT_FALSE(WinvwNotesAreOpen());
}

}  // namespace
