// The print dialog, the printer set-up, the print job, the print command
// and the extraction, under Xvfb on printers a fake destination layer
// stands in for.
#include <sys/stat.h>
#include <wx/listbox.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_export.h"
#include "afpviewer/winvw_find.h"
#include "afpviewer/winvw_page_ranges.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_view_state.h"
#include "outside/afp/driver/afp_printer_driver.h"
#include "platform/gdi/device_context.h"
#include "platform/os/process.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace gdi = ostrell::gdi;
namespace ui = ostrell::ui;
namespace print = ostrell::print;
namespace afpdrv = ostrell::afpdrv;

namespace {

// Pages "Page 1".. with their number as text; pages 5 to 7 in group LATE.
std::string printDocument(int pages) {
  // The group opens at page 5 and closes at page 7, so a count of 5 or 6 would end the document
  // with the group still open. Callers pass at most 4 pages, for a document with no group, or at
  // least 8.
  fx::AfpWriter w;
  w.beginDocument("PRINTS");
  for (int p = 1; p <= pages; ++p) {
    if (p == 5) w.beginGroup("LATE", {{"Part", "late"}});
    w.beginPage("P" + std::to_string(p));
    w.textAt(1440, 1440, "Page " + std::to_string(p));
    w.endPage();
    if (p == 7) w.endGroup("LATE");
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string, which the callers see as missing content.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whether the AFP data holds the page (its name in EBCDIC, padded with a blank).
bool holdsPage(const std::string& data, int page) {
  // Page 5 gives D7 F5 40. The closing blank keeps a search for page 1 from matching the name P10,
  // which goes on with F0 instead. One digit is formed by adding to F0, so this works for pages 1
  // to 9.
  const std::string name = {'\xD7', static_cast<char>(0xF0 + page), '\x40'};
  return data.find(name) != std::string::npos;
}

// Runs the viewer against two fake printers. The fixture and the fake destination layer share one
// record of printers and jobs, so a test can set up the first and read the bytes and end state of
// the second. Messages are answered from answers_, where a test pushes the reply before the step
// that asks; sheets_ collects the page index of each sheet reported by the print job.
class ViewerPrint : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Set before the registry is touched, so that state kept under this directory goes to the
    // test's own temporary directory and not to the user's. Deleting the key then starts each test
    // without settings from an earlier one.
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    printers_ = std::make_shared<ostrell::test::FakeDestinations::Shared>();
    // Office is marked as the default printer, which is why the dialogs start on it when no
    // printer has been named.
    printers_->printers = {{"Office", "ipp://office", "", true, false, {}},
                           {"Plotter", "usb://plot", "", false, false, {}}};
    // The layer takes over the fake object, while printers_ keeps its shared record alive and
    // readable for the test.
    print::setDestinationLayer(std::make_unique<ostrell::test::FakeDestinations>(printers_));
  }
  void TearDown() override {
    // The viewer is shut down and its pending events are handled while the fake layer is still in
    // place, so nothing that runs during closing finds the printers gone. The layer is removed
    // after that, before the base class cleans up.
    WinvwShutDown();
    ostrell::test::processPending();
    print::setDestinationLayer(nullptr);
    GuiTest::TearDown();
  }
  void open(int pages) {
    path_ = dir_.write("prints.afp", printDocument(pages)).string();
    // A failed ASSERT in a helper leaves the helper and not the test, so the steps below are
    // skipped but the calling test goes on with its own checks.
    ASSERT_TRUE(WinvwStartUp({"/L", path_}));
    WinvwView().clientWidth = 612;
    WinvwView().clientHeight = 900;
    // The view is painted once into a bitmap of the client size at 96 dots per inch, then the
    // document is scanned, so a test begins with a view that has been drawn and a document whose
    // pages have been looked through.
    gdi::Bitmap bitmap(612, 900);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
    WinvwScanDocument();
    // Page indices count from 0, so "Page 1" is recorded as 0. Tests that need another hook
    // replace this one, and sheets_ then stays empty unless their hook fills it.
    WinvwPrinting().onSheet = [this](int page) { sheets_.push_back(page); };
  }
  // Setting the button's state alone would not run the dialog's handlers, so the event a user's
  // click would send is built and processed here. The dependent controls are up to date when this
  // returns.
  static void radio(ui::Dialog* d, int id) {
    d->setCheck(id, true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, ui::windowId(id));
    e.SetEventObject(d->item(id));
    e.SetInt(1);
    d->GetEventHandler()->ProcessEvent(e);
  }
  // Works like radio() but carries the new state in the event, because a check box can be switched
  // either way and a handler may read the state from there.
  static void check(ui::Dialog* d, int id, bool on) {
    d->setCheck(id, on);
    wxCommandEvent e(wxEVT_CHECKBOX, ui::windowId(id));
    e.SetEventObject(d->item(id));
    e.SetInt(on ? 1 : 0);
    d->GetEventHandler()->ProcessEvent(e);
  }
  // Whether the job's first sheet has any coloured (not grey) pixel, as a
  // find highlight would leave.
  bool firstSheetHasColour(std::size_t job) {
    const std::string pdf = (dir_.path() / ("sheet" + std::to_string(job) + ".pdf")).string();
    // The stream is a temporary that is closed at the end of this statement, so the whole PDF is
    // on disk before pdftoppm opens it.
    std::ofstream(pdf, std::ios::binary) << printers_->jobs.at(job).bytes;
    // With no output name pdftoppm writes the image to standard output. 30 dots per inch keeps the
    // picture small and is still enough for a highlighted area to leave coloured pixels.
    const std::string ppm =
        ostrell::os::runProgramForOutput({"pdftoppm", "-r", "30", "-f", "1", "-l", "1", pdf}).output;
    std::istringstream in(ppm);
    std::string magic;
    int w = 0, h = 0, most = 0;
    in >> magic >> w >> h >> most;
    // Exactly one blank character separates the header of a P6 image from its pixels. It has to be
    // taken here, or each colour triple below would be read one byte out of step.
    in.get();
    EXPECT_EQ(magic, "P6");
    for (int i = 0; i < w * h && in; ++i) {
      // The three reads happen in the order written, since each declared variable is fully
      // initialised before the next. Black text and its smoothed edges have equal values, for
      // example 128 128 128, so a difference means colour.
      const int r = in.get(), g = in.get(), b = in.get();
      if (r != g || g != b) return true;
    }
    return false;
  }
  int pdfPages(std::size_t job) {
    const std::string pdf = (dir_.path() / ("job" + std::to_string(job) + ".pdf")).string();
    std::ofstream(pdf, std::ios::binary) << printers_->jobs.at(job).bytes;
    const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", pdf}).output;
    const std::size_t at = info.find("Pages:");
    // Skips the six characters of "Pages:", and stoi skips the blanks before the number. When
    // pdfinfo prints no such line, -1 is returned, which matches no expected page count.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }

  ostrell::test::TempDir dir_;
  ui::ScriptedAnswers answers_;
  std::shared_ptr<ostrell::test::FakeDestinations::Shared> printers_;
  std::string path_;
  std::vector<int> sheets_;
};

TEST_F(ViewerPrint, TheDialogOffersWhatTheDocumentAndTheChoicesAllow) {
  open(8);
  // Changed after the document was opened, so the dialog sees 5000 pages although the file has 8.
  // Control 5252 is expected to be off for that reason.
  WinvwView().knownPageCount = 5000;  // a long document offers no list to pick from
  WinvwView().selectedGroup = "LATE";
  const int area[4] = {100, 100, 900, 700};
  std::copy(area, area + 4, WinvwView().selectedArea);
  // Ticks the menu entry for notes without running its command. That is enough for the dialog to
  // offer the printing of notes.
  WinvwSetMenuCheck(603, true);
  // The function runs later, when WinvwPrintDialog shows the dialog, and its return value becomes
  // the dialog's result. Answers to messages can therefore be pushed inside it, just before the
  // button that raises them.
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    EXPECT_FALSE(dialog->isEnabled(5252));
    EXPECT_TRUE(dialog->getCheck(5251));
    EXPECT_TRUE(dialog->getCheck(5264));
    EXPECT_EQ(dialog->getText(5262), "(LATE)");
    EXPECT_EQ(dialog->getText(5269), "Office on ipp://office") << "the default printer";
    EXPECT_TRUE(dialog->isEnabled(5263)) << "the notes are shown";
    // Notes print on the whole page only; unchecking offers the area again.
    check(dialog, 5263, true);
    for (int id : {5265, 5266, 5267}) EXPECT_FALSE(dialog->isEnabled(id)) << id;
    check(dialog, 5263, false);
    for (int id : {5265, 5266, 5267}) EXPECT_TRUE(dialog->isEnabled(id)) << id;
    // A port takes the page as it is: no fitting, notes or areas.
    radio(dialog, 5256);
    EXPECT_TRUE(dialog->getCheck(5257));
    for (int id : {5260, 5271, 5272, 5263, 5264, 5265, 5266, 5267}) EXPECT_FALSE(dialog->isEnabled(id)) << id;
    radio(dialog, 5258);
    radio(dialog, 5261);
    // Zero copies is entered on purpose: the request read after the dialog holds 1, so a count
    // below one is raised and does not give an empty job.
    dialog->setText(5270, "0");
    answers_.push(ui::kIdNo);
    // An area is selected but a port cannot use it, so OK first asks whether to go on. No keeps
    // the dialog open with its choices, and the second press with Yes closes it. That makes two
    // questions in all.
    ostrell::test::pressButton(dialog, ui::kIdOk);  // the area is not used: No stays
    EXPECT_EQ(answers_.asked().size(), 1u);
    answers_.push(ui::kIdYes);
    ostrell::test::pictureForDeveloper(d, "viewer_print_dialog");
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  EXPECT_EQ(WinvwPrintDialog(WinvwFrameWindow()), 1);
  ASSERT_EQ(answers_.asked().size(), 2u);
  const WinvwPrintRequest& r = WinvwPrintReq();
  // Button 5258, the second of the three ports, arrives as destination 2, and button 5261, the
  // selected group, as scope 2.
  EXPECT_EQ(r.destination, 2);
  EXPECT_EQ(r.copies, 1);
  EXPECT_EQ(r.scope, 2);
  const auto ranges = WinvwRangesInUse();
  ASSERT_EQ(ranges.size(), 1u);
  // A range is a first page index and a count. Group LATE holds pages 5 to 7, so it becomes first
  // 4 and count 3.
  EXPECT_EQ(std::make_pair(ranges[0].first, ranges[0].count), std::make_pair(4, 3));

  // The next run starts on that port with the choices that do not apply off.
  ostrell::test::ExpectModal again([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    EXPECT_TRUE(dialog->getCheck(5256));
    EXPECT_TRUE(dialog->getCheck(5258));
    for (int id : {5260, 5271, 5272, 5263, 5265}) EXPECT_FALSE(dialog->isEnabled(id)) << id;
    // Pages by ranges with none picked is refused and keeps the dialog.
    radio(dialog, 5268);
    // OK raises the "No pages" message, answered by the reply pushed below before the dialog is
    // run. The request must still hold scope 2, which shows that a refused OK has not written part
    // of the new choices into it.
    ostrell::test::pressButton(dialog, ui::kIdOk);
    EXPECT_EQ(WinvwPrintReq().scope, 2) << "the scope before";
    return static_cast<int>(ui::kIdCancel);
  });
  answers_.push(ui::kIdOk);
  // Cancel gives 0 where an accepted dialog gives 1.
  EXPECT_EQ(WinvwPrintDialog(WinvwFrameWindow()), 0);
  EXPECT_NE(answers_.asked().back().text.find("No pages"), std::string::npos);
}

TEST_F(ViewerPrint, TheSetUpChoosesAPrinterAndKeepsItsSettingsUntilAnotherIsChosen) {
  open(2);
  // Settings are stored as bytes together with the name of the printer they belong to. Office is
  // the current printer here, so they are valid until the selection moves to another one.
  print::PrinterSettings earlier;
  earlier.orientation = print::Orientation::Landscape;
  WinvwPrintReq().deviceSettings = earlier.toBytes();
  WinvwPrintReq().settingsDevice = "Office";
  // The same function serves two dialogs, one inside the other. Pressing 5292 opens the device
  // settings while the set-up is still running, and the title check sends that inner call to
  // Cancel. The count of 2 checked at the end is this pair.
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<ui::Dialog*>(d);
    if (dialog == nullptr || dialog->GetTitle() != "Printer Setup") return static_cast<int>(wxID_CANCEL);
    auto* list = dynamic_cast<wxListBox*>(dialog->item(5291));
    EXPECT_EQ(list->GetCount(), 3u) << "two printers and the file printer";
    EXPECT_EQ(list->GetStringSelection().utf8_string(), "Office on ipp://office");
    ostrell::test::pressButton(dialog, 5292);  // the device settings, cancelled
    // Cancelling the device settings must leave the stored bytes exactly as they were, not written
    // again from the dialog.
    EXPECT_EQ(WinvwPrintReq().deviceSettings, earlier.toBytes());
    list->SetSelection(1);
    // SetSelection moves the mark in the list without sending an event, so the event is sent by
    // hand. Without it the viewer would not learn that the printer changed, and the old settings
    // would stay.
    wxCommandEvent changed(wxEVT_LISTBOX, list->GetId());
    changed.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(changed);
    EXPECT_FALSE(WinvwPrintReq().deviceSettings) << "they were the other printer's";
    ostrell::test::pictureForDeveloper(d, "viewer_printer_setup");
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  WinvwOnCommand(508);
  EXPECT_EQ(modal.count(), 2);
  EXPECT_EQ(WinvwPrintReq().printerName, "Plotter on usb://plot");
}

TEST_F(ViewerPrint, TheJobPrintsTheScopeForEachCopyInOrder) {
  open(10);
  WinvwPrintRequest& r = WinvwPrintReq();
  // The job is started below without the print dialog, so the printers are listed here first.
  WinvwListPrinters(nullptr, nullptr, nullptr);
  struct Case {
    int scope, copies;
    std::vector<WinvwPageRange> ranges;
    int current;
    std::vector<int> sheets;
  };
  // Each case gives scope, copies, ranges, current page and the sheets expected. Scope 2 prints
  // the ranges in the order given, even when they run backwards, and repeats the whole set for
  // each copy: {4, 2} and {0, 1} give 4, 5, 0 twice. Scope 3 prints the current page. In a
  // document of ten pages the run {9, 3} is cut to index 9.
  const std::vector<Case> cases = {
      {2, 2, {{4, 2}, {0, 1}}, 0, {4, 5, 0, 4, 5, 0}},
      {3, 3, {}, 6, {6, 6, 6}},
      {2, 1, {{12, 2}, {9, 3}}, 0, {9}},  // a run past the end prints nothing
  };
  for (const Case& c : cases) {
    sheets_.clear();
    r.scope = c.scope;
    r.copies = c.copies;
    WinvwSetRanges(c.ranges);
    WinvwView().currentPage = c.current;
    EXPECT_EQ(WinvwPrintPages(WinvwFrameWindow(), nullptr), 1);
    EXPECT_EQ(sheets_, c.sheets);
    // Printing goes through the pages of the same view, so the page the user was on has to be put
    // back afterwards.
    EXPECT_EQ(WinvwView().currentPage, c.current);
    ASSERT_FALSE(printers_->jobs.empty());
    EXPECT_TRUE(printers_->jobs.back().finished);
    // The hook and the printed PDF are compared separately, so a sheet reported but not printed,
    // or printed twice, is found as well. The first case gives 6 pages.
    EXPECT_EQ(pdfPages(printers_->jobs.size() - 1), static_cast<int>(c.sheets.size()));
  }
  EXPECT_TRUE(answers_.asked().empty());

  // Two pages a sheet: ten pages on five sheets.
  sheets_.clear();
  WinvwView().presentation = kTwoUp;
  WinvwView().layout = 1;
  // The sheet's size depends on the presentation, so it is worked out again after the change and
  // before the job uses it.
  WinvwComputeSheetExtent(WinvwView());
  r.scope = 1;
  r.copies = 1;
  EXPECT_EQ(WinvwPrintPages(WinvwFrameWindow(), nullptr), 1);
  // With two pages on a sheet the hook reports the first of each pair, so ten pages give the even
  // indices.
  EXPECT_EQ(sheets_, (std::vector<int>{0, 2, 4, 6, 8}));
  EXPECT_EQ(pdfPages(printers_->jobs.size() - 1), 5);
}

TEST_F(ViewerPrint, CancelAbortsTheJobAndALandscapeSheetTurnsTheSavedSettings) {
  open(4);
  WinvwPrintRequest& r = WinvwPrintReq();
  r.scope = 1;
  r.copies = 3;
  r.printArea = kPrintAreaWhole;
  WinvwPrinting().onSheet = [this](int page) {
    sheets_.push_back(page);
    // Waits for the second sheet, so that the cancel comes in the middle of the first copy, and
    // presses the button once. Four pages in three copies would otherwise give 12 sheets.
    if (sheets_.size() != 2) return;
    ostrell::test::pictureForDeveloper(WinvwPrinting().abortDialog, "viewer_print_abort");
    ostrell::test::pressButton(WinvwPrinting().abortDialog, ui::kIdCancel);
  };
  answers_.push(ui::kIdOk);
  // A cancelled job still returns 1. What tells it apart is the aborted mark on the job and the
  // message, not the result.
  EXPECT_EQ(WinvwPrintPages(WinvwFrameWindow(), nullptr), 1);
  EXPECT_EQ(sheets_, (std::vector<int>{0, 1})) << "the rest and the other copies are dropped";
  ASSERT_EQ(printers_->jobs.size(), 1u);
  EXPECT_TRUE(printers_->jobs[0].aborted);
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("cancelled"), std::string::npos);
  // The main window has to be usable again after a cancel too, not just when a job runs to its
  // end.
  EXPECT_TRUE(WinvwFrameWindow()->IsEnabled());

  // A sheet wider than high turns the printer's settings, and they stay so.
  WinvwView().presentation = kLandscape90;
  WinvwComputeSheetExtent(WinvwView());
  // Makes sure the sheet really is wider than high, since otherwise the job would have no reason
  // to turn the paper and the check on the settings would prove nothing.
  ASSERT_GT(WinvwView().pageWidth, WinvwView().pageHeight);
  WinvwPrinting().onSheet = nullptr;
  r.copies = 1;
  EXPECT_EQ(WinvwPrintPages(WinvwFrameWindow(), nullptr), 1);
  ASSERT_TRUE(r.deviceSettings);
  // The turned settings are found in the request itself, so they also apply to the next job and
  // are what the device settings would start from.
  EXPECT_EQ(print::PrinterSettings::fromBytes(*r.deviceSettings)->orientation, print::Orientation::Landscape);
}

TEST_F(ViewerPrint, PrintPrintsTheWholePageAndLeavesTheViewAsItWas) {
  open(3);
  // A reference to the live state, so the hook sees the values in use while the page is printed
  // and the later checks see those put back.
  WinvwViewState& v = WinvwView();
  v.zoomFactor = 2500;
  v.originX = 700;
  v.originY = 300;
  WinvwFinding().highlighted = "Page";
  FLTHiLite(WinvwDoc().filter, "Page", 1);
  std::vector<int> seen;
  WinvwPrinting().onSheet = [&](int) {
    // Taken while a sheet is being printed: the zoom is 1000, which is 100 percent, the origin is
    // 0, 0 and the printing flag is set. After the command the view is back at 2500 and 700, 300
    // with the flag cleared.
    seen = {v.zoomFactor, v.originX, v.originY, v.printing ? 1 : 0};
  };
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  WinvwOnCommand(507);
  EXPECT_EQ(seen, (std::vector<int>{1000, 0, 0, 1}));
  EXPECT_EQ(std::vector<int>({v.zoomFactor, v.originX, v.originY, v.printing ? 1 : 0}),
            (std::vector<int>{2500, 700, 300, 0}));
  EXPECT_EQ(WinvwPrintReq().printArea, 0);
  ASSERT_EQ(printers_->jobs.size(), 1u);
  EXPECT_FALSE(firstSheetHasColour(0)) << "the printout carries no highlight";
  // The highlight is left out of the printout but not forgotten: the search text is still there
  // for the view.
  EXPECT_EQ(WinvwFinding().highlighted, "Page");
}

TEST_F(ViewerPrint, PrintNotesPutsThePagesNotesOnItsSheet) {
  // Written beside the document, under its name with ".not" added. The first number of a note is
  // the page index from 0, so "Call the office" belongs to "Page 1" and "Not this one" to "Page
  // 2".
  dir_.write("prints.afp.not", "KVXNOTES 1\n0\t2880\t2880\tCall the office\n1\t2880\t2880\tNot this one\n");
  open(2);
  // Runs the real menu command, unlike the first test, because the notes have to be read from the
  // file before they can be printed.
  WinvwOnCommand(603);
  ASSERT_TRUE(WinvwNotesAreOpen());
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    EXPECT_TRUE(dialog->isEnabled(5263));
    check(dialog, 5263, true);
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  WinvwOnCommand(507);
  ASSERT_EQ(printers_->jobs.size(), 1u);
  const std::string pdf = (dir_.path() / "notes.pdf").string();
  std::ofstream(pdf, std::ios::binary) << printers_->jobs[0].bytes;
  const std::string text = ostrell::os::runProgramForOutput({"pdftotext", pdf, "-"}).output;
  EXPECT_NE(text.find("Call the office"), std::string::npos) << text;
  // The other page's note must be absent, which shows that notes are chosen by their page and not
  // all put on the sheet.
  EXPECT_EQ(text.find("Not this one"), std::string::npos);
  EXPECT_NE(text.find("Page 1"), std::string::npos);
}

TEST_F(ViewerPrint, APortGetsTheAfpDataOfEachCopyAndOneThatFailsIsNamed) {
  open(8);
  const std::filesystem::path port = dir_.path() / "lpt2.out";
  // The ports are mapped to files by settings. LPT2 leads to a file that can be made, LPT3 into a
  // folder that does not exist, so opening it fails.
  WinvwStoreSetting("Ports", "LPT2", port.string());
  WinvwStoreSetting("Ports", "LPT3", (dir_.path() / "none" / "lpt3.out").string());
  WinvwPrintRequest& r = WinvwPrintReq();
  int run = 0;
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    radio(dialog, 5256);
    // The first run picks the second port and the run after it the third, so one function serves
    // the working and the failing print.
    radio(dialog, run == 0 ? 5258 : 5259);
    radio(dialog, 5261);
    dialog->setText(5270, "2");
    ++run;
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  WinvwView().selectedGroup = "LATE";
  WinvwOnCommand(507);
  const std::string data = readFile(port);
  ASSERT_FALSE(data.empty());
  // AFP data begins each structured field with the byte 5A, so the port received the document's
  // own format and not a PDF.
  EXPECT_EQ(static_cast<unsigned char>(data[0]), 0x5A);
  EXPECT_TRUE(holdsPage(data, 5));
  EXPECT_FALSE(holdsPage(data, 4));
  // A range with a count of 0 ends the list. Finding it in first place means that the ranges used
  // for this print have been cleared.
  EXPECT_EQ(WinvwRanges()[0].count, 0) << "the list is ended";
  // Output to a port bypasses the destination layer, so the fake printers must have seen no job.
  EXPECT_TRUE(printers_->jobs.empty());
  EXPECT_TRUE(answers_.asked().empty());

  answers_.push(ui::kIdOk);
  WinvwOnCommand(507);
  // Two copies were asked for, but a single message appears, so the second copy is not tried after
  // the first has failed.
  ASSERT_EQ(answers_.asked().size(), 1u) << "the loop ends at the first failure";
  EXPECT_NE(answers_.asked()[0].text.find("LPT3"), std::string::npos);
  EXPECT_EQ(r.destination, 3);
}

TEST_F(ViewerPrint, ExtractWritesTheChosenPagesAndRefusesTheDocumentItself) {
  open(8);
  ui::ScriptedFileAnswers files;
  const std::filesystem::path out = dir_.path() / "out.afp";
  // The first answer is the open document itself. It is refused with a message and the file dialog
  // is shown again, which takes the second answer; hence two file questions and one message.
  files.push(path_);
  files.push(out.string());
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    radio(dialog, 5055);
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  WinvwView().selectedGroup = "LATE";
  answers_.push(ui::kIdOk);
  WinvwOnCommand(506);
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("is the document shown"), std::string::npos);
  EXPECT_EQ(files.asked().size(), 2u);
  std::string data = readFile(out);
  for (int page : {5, 6, 7}) EXPECT_TRUE(holdsPage(data, page)) << page;
  EXPECT_FALSE(holdsPage(data, 8));

  // A range past the end fails; the ranges after it are still written.
  ostrell::test::ExpectModal ranges([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    radio(dialog, 5057);
    // The ranges are set directly instead of through a list, before OK takes them. Index 20 lies
    // past the 8 pages, while 0 and 2 are valid and stand for pages 1 and 3.
    WinvwSetRanges({{0, 1}, {20, 1}, {2, 1}});
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  files.push(out.string());
  answers_.push(ui::kIdOk);
  WinvwOnCommand(506);
  ASSERT_EQ(answers_.asked().size(), 2u);
  EXPECT_NE(answers_.asked()[1].text.find("could not be written"), std::string::npos);
  data = readFile(out);
  EXPECT_TRUE(holdsPage(data, 1));
  EXPECT_TRUE(holdsPage(data, 3));
}

// The disk fills while the pages are written over a file chosen to be
// replaced: the failure is shown, the file is left whole and no piece of the
// new one is beside it. With room, the next extraction replaces it.
TEST_F(ViewerPrint, AnExtractionTheDiskCannotTakeKeepsTheFileItWasToReplace) {
  open(8);
  // The file gets a folder of its own, so that counting the entries there shows whether a
  // temporary piece was left behind.
  std::filesystem::create_directory(dir_.path() / "out");
  const std::filesystem::path out = dir_.write("out/kept.afp", "the pages of last week");
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    radio(dialog, 5055);
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  WinvwView().selectedGroup = "LATE";
  ui::ScriptedFileAnswers files;
  files.push(out.string());
  answers_.push(ui::kIdOk);
  {
    // The limit of 200 bytes holds inside this block and is lifted at its end. The second
    // extraction below then runs with room, through the same steps.
    ostrell::test::FileSizeLimit full(200);
    WinvwOnCommand(506);
  }
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("could not be written"), std::string::npos);
  EXPECT_EQ(readFile(out), "the pages of last week");
  // A default iterator marks the end of a directory, so the distance is the number of entries: the
  // kept file and nothing else.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "out"), {}), 1);

  files.push(out.string());
  WinvwOnCommand(506);
  EXPECT_EQ(answers_.asked().size(), 1u);
  const std::string data = readFile(out);
  for (int page : {5, 6, 7}) EXPECT_TRUE(holdsPage(data, page)) << page;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path() / "out"), {}), 1);
}

TEST_F(ViewerPrint, AOnePageDocumentExtractsItsPageAsTextWithoutAskingForTheScope) {
  // The document is started and painted here without open(), as neither the scan nor the record of
  // sheets is needed to extract a page.
  path_ = dir_.write("one.afp", printDocument(1)).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path_}));
  gdi::Bitmap bitmap(612, 900);
  gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
  WinvwPaintView(memory.dc());
  // This setting turns the extraction from AFP data into text. No dialog is expected and none is
  // prepared for, because one page leaves no scope to choose.
  WinvwStoreSetting("Misc", "AsciiToFile", "TRUE");
  ui::ScriptedFileAnswers files;
  const std::filesystem::path out = dir_.path() / "one.txt";
  files.push(out.string());
  WinvwOnCommand(506);
  EXPECT_NE(readFile(out).find("Page 1"), std::string::npos);
  EXPECT_TRUE(answers_.asked().empty());
}

// The extracted file is the user's to share: an ordinary new file, as the
// umask leaves it, in either form.
TEST_F(ViewerPrint, ExtractedFilesAreOrdinaryFilesUnderTheUmask) {
  path_ = dir_.write("one.afp", printDocument(1)).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path_}));
  gdi::Bitmap bitmap(612, 900);
  gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
  WinvwPaintView(memory.dc());
  // umask sets the new mask and returns the old one, so the member both changes and remembers it.
  // The mask belongs to the whole process; the destructor puts it back even when an ASSERT leaves
  // the test early.
  struct UmaskFor {
    mode_t kept = ::umask(002);
    ~UmaskFor() { ::umask(kept); }
  } mask;
  for (const char* asText : {"FALSE", "TRUE"}) {
    SCOPED_TRACE(asText);
    WinvwStoreSetting("Misc", "AsciiToFile", asText);
    ui::ScriptedFileAnswers files;
    const std::filesystem::path out = dir_.path() / (std::string("one-") + asText);
    files.push(out.string());
    WinvwOnCommand(506);
    struct stat st {};
    ASSERT_EQ(::stat(out.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    // A file created with 0666 under the mask 002 ends up as 0664. A file first made private, such
    // as 0600, and then moved into place would fail here.
    EXPECT_EQ(st.st_mode & 07777, 0664u);
  }
  EXPECT_TRUE(answers_.asked().empty());
}

// ---- export -----------------------------------------------------------------------------

// One structured field of a written file.
struct Field {
  uint32_t id;
  std::string data;
};
// Splits a file into its fields. Each begins with 5A, then two bytes of length, three of
// identifier and three more before the data. The length counts itself but not the 5A, so it is at
// least 8, and a length of 16 carries 8 bytes of data and puts the next field 17 bytes on.
std::vector<Field> fieldsOf(const std::string& bytes) {
  std::vector<Field> out;
  for (std::size_t at = 0; at + 9 <= bytes.size();) {
    EXPECT_EQ(static_cast<unsigned char>(bytes[at]), 0x5A) << at;
    const std::size_t len = (static_cast<unsigned char>(bytes[at + 1]) << 8) | static_cast<unsigned char>(bytes[at + 2]);
    // A length below 8 would make the data size wrap round, and one past the end would read beyond
    // the file. Either stops the walk and fails the test, but the fields found before it are still
    // returned.
    if (len < 8 || at + 1 + len > bytes.size()) {
      ADD_FAILURE() << "a field runs past the end at " << at;
      break;
    }
    const uint32_t id = (static_cast<unsigned char>(bytes[at + 3]) << 16) |
                        (static_cast<unsigned char>(bytes[at + 4]) << 8) | static_cast<unsigned char>(bytes[at + 5]);
    out.push_back({id, bytes.substr(at + 9, len - 8)});
    at += 1 + len;
  }
  return out;
}
// Reads a signed number of three bytes, high byte first. FF FA 60 is 16775776 as an unsigned
// value; its top bit is set, so 16777216 is taken off and the result is -1440. The caller checks
// that three bytes are there.
int u24(const std::string& d, std::size_t at) {
  const int v = (static_cast<unsigned char>(d[at]) << 16) | (static_cast<unsigned char>(d[at + 1]) << 8) |
                static_cast<unsigned char>(d[at + 2]);
  return (v & 0x800000) != 0 ? v - 0x1000000 : v;
}

// The begin and end fields of a pair differ in the middle byte: A8 begins and A9 ends, with the
// same last byte for both.
constexpr uint32_t kBMO = 0xD3A8DF, kEMO = 0xD3A9DF, kBPS = 0xD3A85F, kEPS = 0xD3A95F, kBAG = 0xD3A8C9,
                   kEAG = 0xD3A9C9, kPGD = 0xD3A6AF, kBOC = 0xD3A892, kEOC = 0xD3A992, kOCD = 0xD3EE92,
                   kMCD = 0xD3AB92, kBOG = 0xD3A8C7, kEOG = 0xD3A9C7, kOBD = 0xD3A66B, kOBP = 0xD3AC6B;

// What an exported file holds: its fields without the container's data,
// the data put together, and the area and content offset it gives.
struct Exported {
  // The order of the fields, with a run of data fields entered once, so that a test can compare
  // the structure whatever number of pieces the data was split into.
  std::vector<uint32_t> ids;
  std::string name;
  std::string pages;
  int areaW = 0, areaH = 0, contentX = 0, contentY = 0;
};
Exported readExport(const std::string& bytes) {
  Exported e;
  for (const Field& f : fieldsOf(bytes)) {
    if (f.id == kOCD) {
      // Every piece is added to the data, but from the second piece in a row on, the identifier is
      // not entered again.
      e.pages += f.data;
      if (!e.ids.empty() && e.ids.back() == kOCD) continue;
    }
    e.ids.push_back(f.id);
    if ((f.id == kBMO || f.id == kBPS) && f.data.size() >= 8) e.name = f.data.substr(0, 8);
    // The area is two three-byte numbers at 11 and 14, so 17 bytes are needed. A shorter field
    // leaves the sizes at 0, which the tests then report as a mismatch.
    if (f.id == kOBD && f.data.size() >= 17) {
      e.areaW = u24(f.data, 11);
      e.areaH = u24(f.data, 14);
    }
    if (f.id == kOBP && f.data.size() >= 19) {
      e.contentX = u24(f.data, 13);
      e.contentY = u24(f.data, 16);
    }
  }
  return e;
}

class ViewerExport : public ViewerPrint {
 protected:
  void TearDown() override {
    // The base class closes the viewer and removes the fake layer first. The AFP printer's
    // destination is taken away after that, so it does not stay for later tests.
    ViewerPrint::TearDown();
    print::removeDestination(afpdrv::kPrinterName);
  }
  // Builds the printer's name as the lists show it: name, separator and port. The same text serves
  // as the stored printer name and as the entry to look for in the set-up.
  static std::string afpEntry() { return std::string(afpdrv::kPrinterName) + WinvwPrinterSeparator() + afpdrv::kPort; }
  // Chooses the list's entry in the printer set-up and presses OK.
  static int chooseInSetUp(wxDialog* d, const std::string& entry) {
    auto* dialog = dynamic_cast<ui::Dialog*>(d);
    EXPECT_NE(dialog, nullptr);
    // An unexpected dialog is cancelled instead of being used through a null pointer. EXPECT is
    // used because ASSERT cannot leave a function that returns a value.
    if (dialog == nullptr) return static_cast<int>(wxID_CANCEL);
    EXPECT_EQ(dialog->GetTitle(), "Printer Setup");
    auto* list = dynamic_cast<wxListBox*>(dialog->item(5291));
    const int at = list->FindString(wxString::FromUTF8(entry));
    EXPECT_NE(at, wxNOT_FOUND) << entry;
    list->SetSelection(at);
    wxCommandEvent changed(wxEVT_LISTBOX, list->GetId());
    changed.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(changed);
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  }
  std::string pdfText(const std::string& pdfBytes, const char* name) {
    const std::string pdf = (dir_.path() / name).string();
    std::ofstream(pdf, std::ios::binary) << pdfBytes;
    // The "-" sends the text to standard output, where it is picked up without a second file.
    return ostrell::os::runProgramForOutput({"pdftotext", pdf, "-"}).output;
  }
  int pdfPageCount(const std::string& pdfBytes, const char* name) {
    const std::string pdf = (dir_.path() / name).string();
    std::ofstream(pdf, std::ios::binary) << pdfBytes;
    const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", pdf}).output;
    const std::size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }
};

// The driver is told the mode, the paper and the area as margins from the
// sheet's edges, in hundredths of a millimetre of the unzoomed sheet.
TEST_F(ViewerExport, TheDriverIsToldTheModeThePaperAndTheAreasMargins) {
  open(2);
  WinvwViewState& v = WinvwView();
  // Naming the AFP printer beforehand lets the export be prepared without the printer set-up being
  // offered.
  WinvwPrintReq().printerName = afpEntry();
  struct Case {
    const char* what;
    int overlay, presentation, zoom, originX, originY, paperHeight;
    std::vector<int> area;
    int mode, left, right, top, bottom, paperWidth, paperLength;
  };
  // The area has 720 units to the inch at 100 percent, and margins run inward from each edge. In
  // the first case the right edge is at 2160, or 3 inches, which is 7620; the sheet is 21590 wide,
  // so the right margin is 13970. When zoomed, the origin is taken off first: (720 - 360) / 720 /
  // 2 is a quarter of an inch, or 635. An edge past the paper gives a margin of 0.
  const Case cases[] = {
      {"2 x 1 inch at (1, 2) inches", 1, kPortrait, 1000, 0, 0, 15840, {720, 1440, 2160, 2160},
       afpdrv::kModeOverlay, 2540, 13970, 5080, 20320, 2159, 2794},
      {"no area: a page segment of the whole sheet", 0, kPortrait, 1000, 0, 0, 15840, {0, 0, 0, 0},
       afpdrv::kModePageSegment, 0, 0, 0, 0, 2159, 2794},
      {"zoomed to 200 percent and moved", 1, kPortrait, 2000, 360, 720, 15840, {720, 1440, 2160, 2160},
       afpdrv::kModeOverlay, 635, 18415, 1270, 25400, 2159, 2794},
      {"a landscape sheet turns the paper", 1, kLandscape90, 1000, 0, 0, 15840, {720, 1440, 2160, 2160},
       afpdrv::kModeOverlay, 2540, 20320, 5080, 13970, 2794, 2159},
      {"an area past the paper's edge", 1, kPortrait, 1000, 0, 0, 15840, {720, 1440, 6300, 2160},
       afpdrv::kModeOverlay, 2540, 0, 5080, 20320, 2159, 2794},
      // Legal paper is longer than 16 bits of hundredths of a millimetre.
      {"low on legal paper at 200 percent", 1, kPortrait, 2000, 0, 0, 20160, {720, 1440, 2160, 9360},
       afpdrv::kModeOverlay, 1270, 21590 - 3810, 2540, 35560 - 16510, 2159, 3556},
  };
  for (const Case& c : cases) {
    v.presentation = c.presentation;
    v.paperHeight = c.paperHeight;
    v.zoomFactor = c.zoom;
    v.originX = c.originX;
    v.originY = c.originY;
    std::copy(c.area.begin(), c.area.end(), v.selectedArea);
    ASSERT_EQ(WinvwPrepareExportDevice(c.overlay), 1) << c.what;
    ASSERT_TRUE(WinvwExportDevice()) << c.what;
    const print::PrinterSettings s = *print::PrinterSettings::fromBytes(*WinvwExportDevice());
    const afpdrv::DriverSettings d = afpdrv::readDriverSettings(s);
    EXPECT_EQ(std::vector<int>({d.mode, d.left, d.right, d.top, d.bottom}),
              std::vector<int>({c.mode, c.left, c.right, c.top, c.bottom}))
        << c.what;
    // The paper's size is in tenths of a millimetre, unlike the margins, so 8.5 inches is 2159. A
    // landscape sheet is given by swapping width and length; the orientation itself stays
    // portrait, which keeps the paper from being turned twice.
    EXPECT_EQ(std::vector<int>({s.orientation, s.paper, s.paperWidth, s.paperLength}),
              std::vector<int>({print::Orientation::Portrait, print::Paper::Custom, c.paperWidth, c.paperLength}))
        << c.what;
    EXPECT_EQ(std::string(d.head.begin(), d.head.begin() + 6), "AFPDRV") << "the driver's own bytes stay";
  }
  EXPECT_TRUE(answers_.asked().empty());
}

// Without an AFP printer the printer set-up is offered; another printer is
// refused with a message, the AFP printer leads on to the file dialog.
TEST_F(ViewerExport, WithoutAnAfpPrinterTheSetUpIsOfferedAndAnotherPrinterRefused) {
  open(2);
  // With no printer named, the export command has to ask for one before it can go on.
  WinvwPrintReq().printerName.clear();
  ui::ScriptedFileAnswers files;
  std::vector<std::string> offered;
  ostrell::test::ExpectModal plotter([&](wxDialog* d) {
    auto* list = dynamic_cast<wxListBox*>(static_cast<ui::Dialog*>(d)->item(5291));
    for (unsigned k = 0; k < list->GetCount(); ++k) offered.push_back(list->GetString(k).utf8_string());
    return chooseInSetUp(d, "Plotter on usb://plot");
  });
  answers_.push(ui::kIdOk);
  WinvwOnCommand(504);
  EXPECT_EQ(plotter.count(), 1);
  // The AFP printer is listed after the system's printers and before the file printer, and it is
  // offered although the fake layer does not name it.
  EXPECT_EQ(offered, (std::vector<std::string>{"Office on ipp://office", "Plotter on usb://plot", afpEntry(),
                                               "Print to File on FILE:"}));
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("AFP printer driver"), std::string::npos);
  // The refusal comes before the file dialog, so the user is not asked for a name that could not
  // be used.
  EXPECT_TRUE(files.asked().empty());

  ostrell::test::ExpectModal afp([&](wxDialog* d) {
    ostrell::test::pictureForDeveloper(d, "viewer_export_setup");
    return chooseInSetUp(d, afpEntry());
  });
  files.pushCancel();
  WinvwOnCommand(505);
  EXPECT_EQ(afp.count(), 1);
  EXPECT_EQ(answers_.asked().size(), 1u);
  ASSERT_EQ(files.asked().size(), 1u);
  EXPECT_EQ(files.asked()[0].title, "Export Page Segment");
  EXPECT_EQ(files.asked()[0].filter, "Page segment files (*.psg)|*.psg|All files (*.*)|*");
  // Before the first export the dialog starts in this folder under the program's own; once a file
  // has been exported, that file's folder is used instead.
  EXPECT_EQ(files.asked()[0].folder, WinvwLocalPath("\\RESOURCE", WinvwDoc().programFolder));
  EXPECT_TRUE(printers_->jobs.empty());

  // An AFP printer chosen once but no longer there cannot be prepared.
  WinvwPrintReq().printerName = "Old AFP" + WinvwPrinterSeparator() + "LPT9:";
  answers_.push(ui::kIdOk);
  WinvwOnCommand(504);
  EXPECT_EQ(afp.count(), 1) << "no set-up: the entry names an AFP printer";
  ASSERT_EQ(answers_.asked().size(), 2u);
  EXPECT_NE(answers_.asked()[1].text.find("AFP printer driver"), std::string::npos);
  EXPECT_EQ(files.asked().size(), 1u);
}

// The file gets an overlay of the current page trimmed to the area, or a
// page segment of the print request's pages; the document itself is
// refused and the dialog asks again.
TEST_F(ViewerExport, TheFileGetsTheResourceOfTheViewTrimmedToTheArea) {
  open(3);
  WinvwViewState& v = WinvwView();
  WinvwPrintReq().printerName = afpEntry();
  // Changes the ending offered for overlays, which the filter checked below must show.
  WinvwStoreSetting("Preferences", "ExportExt", "*.ovl");
  v.currentPage = 1;
  const int area[4] = {720, 1440, 2160, 2160};
  std::copy(area, area + 4, v.selectedArea);
  ui::ScriptedFileAnswers files;
  const std::filesystem::path overlay = dir_.path() / "Form-1.ovl";
  files.push(path_);
  files.push(overlay.string());
  answers_.push(ui::kIdOk);
  WinvwOnCommand(504);
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("is the document shown"), std::string::npos);
  ASSERT_EQ(files.asked().size(), 2u);
  EXPECT_EQ(files.asked()[0].title, "Export Overlay");
  EXPECT_EQ(files.asked()[0].filter, "Overlay files (*.ovl)|*.ovl|All files (*.*)|*");
  EXPECT_TRUE(printers_->jobs.empty()) << "nothing went to a printer";

  Exported e = readExport(readFile(overlay));
  EXPECT_EQ(e.ids, (std::vector<uint32_t>{kBMO, kBAG, kPGD, kEAG, kBOC, kBOG, kOBD, kOBP, kMCD, kEOG, kOCD, kEOC,
                                          kEMO}));
  // The name comes from the file name Form-1.ovl: the letters are made capitals, the hyphen is
  // dropped, and EBCDIC blanks fill it to 8 bytes.
  EXPECT_EQ(e.name, "\xC6\xD6\xD9\xD4\xF1\x40\x40\x40") << "FORM1 in EBCDIC";
  // The area is 2 by 1 inches, so 2880 by 1440. The content is moved left by 1440 and up by 2880,
  // which brings the corner of the area to the origin of the resource.
  EXPECT_EQ(std::vector<int>({e.areaW, e.areaH, e.contentX, e.contentY}),
            (std::vector<int>{2880, 1440, -1440, -2880}))
      << "2 x 1 inches at (1, 2) inches, in twips";
  ASSERT_EQ(e.pages.substr(0, 5), "%PDF-");
  EXPECT_EQ(pdfPageCount(e.pages, "overlay.pdf"), 1);
  // An overlay takes the current page, index 1, whatever the print request holds.
  EXPECT_NE(pdfText(e.pages, "overlay.pdf").find("Page 2"), std::string::npos);

  // A page segment of the chosen pages, without an area: the whole sheet.
  std::fill(v.selectedArea, v.selectedArea + 4, 0);
  WinvwPrintReq().scope = 2;
  WinvwSetRanges({{0, 1}, {2, 1}});
  const std::filesystem::path segment = dir_.path() / "seg.psg";
  files.push(segment.string());
  WinvwOnCommand(505);
  ASSERT_EQ(files.asked().size(), 3u);
  EXPECT_EQ(files.asked()[2].folder, dir_.path().string()) << "the last export's folder";
  e = readExport(readFile(segment));
  // A page segment has no kBAG, kPGD and kEAG fields, unlike the overlay above; the rest of the
  // order is the same.
  EXPECT_EQ(e.ids, (std::vector<uint32_t>{kBPS, kBOC, kBOG, kOBD, kOBP, kMCD, kEOG, kOCD, kEOC, kEPS}));
  EXPECT_EQ(std::vector<int>({e.areaW, e.areaH, e.contentX, e.contentY}), (std::vector<int>{12240, 15840, 0, 0}));
  EXPECT_EQ(pdfPageCount(e.pages, "segment.pdf"), 2);
  const std::string text = pdfText(e.pages, "segment.pdf");
  EXPECT_NE(text.find("Page 1"), std::string::npos);
  EXPECT_NE(text.find("Page 3"), std::string::npos);
  // The ranges {0, 1} and {2, 1} leave out index 1, so the text of the second page must not
  // appear.
  EXPECT_EQ(text.find("Page 2"), std::string::npos);
  EXPECT_EQ(answers_.asked().size(), 1u);
}

// A file that cannot be made, a cancelled file dialog and a cancelled job
// all leave nothing behind.
TEST_F(ViewerExport, AnUnwritableFileOrACancelLeavesNoFile) {
  open(3);
  WinvwPrintReq().printerName = afpEntry();
  const auto filesInDir = [&] {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename());
    return names;
  };
  // Taken after the document is open, so the document and whatever the viewer has already written
  // are part of the comparison. Any later difference comes from an export.
  const std::vector<std::string> before = filesInDir();
  ui::ScriptedFileAnswers files;
  files.pushCancel();
  WinvwOnCommand(504);
  EXPECT_EQ(files.asked().size(), 1u);
  EXPECT_TRUE(answers_.asked().empty());
  EXPECT_EQ(filesInDir(), before);

  files.push((dir_.path() / "none" / "out.oly").string());
  answers_.push(ui::kIdOk);
  WinvwOnCommand(504);
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("could not be started"), std::string::npos);
  // The missing folder is not created to make room for the file; the export fails when the job is
  // started.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "none"));

  // Cancel in the abort dialog withdraws the file the job began.
  WinvwPrintReq().scope = 1;
  // Replaces the fixture's hook and cancels as soon as a sheet is reported, when the job has
  // already begun its file. The folder is compared again afterwards to show that this file is
  // gone.
  WinvwPrinting().onSheet = [](int) { ostrell::test::pressButton(WinvwPrinting().abortDialog, ui::kIdCancel); };
  files.push((dir_.path() / "out.oly").string());
  answers_.push(ui::kIdOk);
  WinvwOnCommand(504);
  ASSERT_EQ(answers_.asked().size(), 2u);
  EXPECT_NE(answers_.asked()[1].text.find("cancelled"), std::string::npos);
  EXPECT_EQ(filesInDir(), before);
  EXPECT_TRUE(WinvwFrameWindow()->IsEnabled());
}

// The command letters V and M grey the two exports, each its own.
TEST_F(ViewerExport, LettersVAndMGreyTheirExport) {
  path_ = dir_.write("prints.afp", printDocument(2)).string();
  ASSERT_TRUE(WinvwStartUp({"/L", path_}));
  EXPECT_TRUE(WinvwCommandEnabled(504));
  EXPECT_TRUE(WinvwCommandEnabled(505));
  // The viewer keeps its state for the whole process, so it is shut down and its pending events
  // are handled before the next start reads other options.
  WinvwShutDown();
  ostrell::test::processPending();
  // The letter is given in lower case and still counts as V. It switches off the overlay export
  // and leaves the page segment export on; M below does the reverse.
  ASSERT_TRUE(WinvwStartUp({"/L", "/M:v", path_}));
  EXPECT_FALSE(WinvwCommandEnabled(504));
  EXPECT_TRUE(WinvwCommandEnabled(505));
  WinvwShutDown();
  ostrell::test::processPending();
  ASSERT_TRUE(WinvwStartUp({"/L", "/M:m", path_}));
  EXPECT_TRUE(WinvwCommandEnabled(504));
  EXPECT_FALSE(WinvwCommandEnabled(505));
}

}  // namespace
