// The printer's settings dialog of the print layer: the file printer's file
// chosen through the layer's file dialog, and a program's private block kept.
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include "platform/print/destinations.h"
#include "platform/print/printer_dialog.h"
#include "platform/print/printer_settings.h"
#include "platform/ui/file_dialog.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace print = ostrell::print;

namespace {

class PrinterDialogTest : public ostrell::test::GuiTest {};

TEST_F(PrinterDialogTest, BrowseNamesTheFileThroughTheLayersFileDialog) {
  ostrell::test::TempDir dir;
  const std::string chosen = (dir / "statement.pdf").string();
  print::PrinterSettings s;
  // A block is set beforehand because the dialog knows nothing of it and still has to carry it
  // through when it rewrites the record.
  ASSERT_TRUE(s.setPrivateBlock("kvxwinvw", std::vector<uint8_t>{9, 0, 9}));
  std::vector<uint8_t> record = s.toBytes();
  ostrell::ui::ScriptedFileAnswers files;
  // The answer is queued before the dialog opens, as the click on Browse asks for it while the
  // dialog is running.
  files.push(chosen);
  // Works the dialog while it is open; the returned id closes it. A missing control ends it with
  // Cancel, so the test fails instead of using a null pointer.
  ostrell::test::ExpectModal properties([&](wxDialog* d) {
    auto* browse = dynamic_cast<wxButton*>(wxWindow::FindWindowByLabel("Browse...", d));
    auto* file = dynamic_cast<wxTextCtrl*>(d->FindWindowByName("file"));
    if (browse == nullptr || file == nullptr) {
      ADD_FAILURE() << "the file printer's dialog lacks its file";
      return static_cast<int>(wxID_CANCEL);
    }
    // The click is sent straight to the button's handler, which has run to its end when
    // ProcessEvent returns. The field can therefore be checked on the next line.
    wxCommandEvent click(wxEVT_BUTTON, browse->GetId());
    click.SetEventObject(browse);
    browse->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(file->GetValue().utf8_string(), chosen);
    return static_cast<int>(wxID_OK);
  });
  int copies = 0;
  // The record is both input and output: after OK it holds the new settings, and the copies are
  // reported separately, here 1 in place of the starting 0.
  ASSERT_TRUE(print::printerSettingsDialog(nullptr, print::kFilePrinterName, record, &copies));
  ASSERT_EQ(files.asked().size(), 1u);
  EXPECT_EQ(files.asked()[0].title, "Print to File");
  EXPECT_EQ(files.asked()[0].kind, ostrell::ui::FileDialogKind::Save);
  EXPECT_TRUE(files.asked()[0].overwritePrompt);
  const auto back = print::PrinterSettings::fromBytes(record);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->outputFile, chosen);
  ASSERT_TRUE(back->privateBlock("kvxwinvw").has_value());
  EXPECT_EQ(back->privateData, (std::vector<uint8_t>{9, 0, 9}));
  EXPECT_EQ(copies, 1);
}

}  // namespace
