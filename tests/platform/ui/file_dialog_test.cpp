// File and folder dialogs through the layer, answered by the tests.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/filedlg.h>
#include <wx/filefn.h>
#include <wx/timer.h>

#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "tests/support/gui/gui_test.h"

// Last: the toolkit's headers define short macro names.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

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

// The toolkit's own dialog: with a help context it carries a Help button,
// and F1 in it shows that help while it stays up; without one neither.
TEST_F(FileDialogTest, AHelpContextGivesTheDialogAHelpButtonAndF1) {
  // The toolkit's file dialog keeps its own settings: not in the user's.
  setenv("GSETTINGS_BACKEND", "memory", 1);
  std::vector<std::pair<std::string, int>> shown;
  setHelpShower([&](const std::string& book, HelpRequest, int context, const std::string&) {
    shown.emplace_back(book, context);
    return true;
  });
  FileDialogAnswerer* tests = setFileDialogAnswerer(nullptr);
  for (const int context : {30010, 0}) {
    shown.clear();
    FileDialogRequest r = request("Open Document");
    r.helpContext = context;
    r.helpBook = "/opt/help/book.htb";
    wxFileDialog* dialog = nullptr;
    ostrell::test::ExpectModal real([&](wxDialog* d) {
      dialog = dynamic_cast<wxFileDialog*>(d);
      return static_cast<int>(wxID_NONE);
    });
    bool hadButton = false;
    wxTimer inDialog;
    inDialog.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      if (dialog == nullptr || !dialog->IsShown()) return;
      inDialog.Stop();
      GdkEvent* f1 = gdk_event_new(GDK_KEY_PRESS);
      f1->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(dialog->GetHandle())));
      f1->key.keyval = GDK_KEY_F1;
      f1->key.send_event = TRUE;
      gdk_event_set_device(f1, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
      gtk_widget_event(dialog->GetHandle(), f1);
      gdk_event_free(f1);
      if (wxWindow* extra = dialog->GetExtraControl()) {
        for (wxWindow* child : extra->GetChildren()) {
          auto* button = dynamic_cast<wxButton*>(child);
          if (button == nullptr) continue;
          hadButton = true;
          EXPECT_EQ(button->GetLabelText(), "Help");
          wxCommandEvent click(wxEVT_BUTTON, button->GetId());
          click.SetEventObject(button);
          button->GetEventHandler()->ProcessEvent(click);
        }
      }
      dialog->EndModal(wxID_CANCEL);
    });
    inDialog.Start(50);
    EXPECT_EQ(chooseFile(r), std::nullopt) << context;
    ASSERT_NE(dialog, nullptr) << context;
    EXPECT_EQ(hadButton, context != 0);
    using Shown = std::vector<std::pair<std::string, int>>;
    const Shown expected = context != 0 ? Shown(2, {"/opt/help/book.htb", 30010}) : Shown{};
    EXPECT_EQ(shown, expected) << context;
  }
  setFileDialogAnswerer(tests);
  setHelpShower({});
}

}  // namespace
