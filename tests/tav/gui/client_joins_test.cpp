// The client's parts as the client joins them at its start, driven through
// the command ids of a document window over a fixture archive: print through
// the worker to the file printer, page set-up, find and its steps, the notes
// window and its printing, the icon size dialog and a custom print step.
#include <wx/app.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/app/connect.h"
#include "tav/gui/dde/dde.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/notes/note_icon.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tav/gui/view/view_commands.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/gui/dialog_template.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace print = ostrell::print;
namespace ids = gui_ids;
using ostrell::test::ExpectModal;
using ostrell::test::FakeDestinations;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;

using ostrell::test::templateOf;

// Most shared state here is process-wide: SetUp swaps in a fake print layer and empty hook tables
// and then joins the client's parts, so the tests reach them the way the running client does. A
// test that prints calls startWorker before it opens its document. The worker thread writes pdf_
// and queues its follow-up work in posted_, and waitForPrint runs that work on the test's thread.
class ClientJoinsTest : public segmented_fixture::SegmentedDocFixture {
 protected:
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = SegmentedDocFixture::fixtureModel();
    for (auto& p : m.appGroups[0].perms) p.annPerms = 0x4F;
    // This replaces whatever notes the base model had, so a document holds exactly one. The notes
    // test relies on finding this text in the listing it prints.
    for (auto& d : m.documents) {
      folder_fixture::archive::NoteDef n;
      n.userId = "ADMIN";
      n.flags = 0x4 | 0x2;
      n.dateTime = 1641700400;
      n.pos1 = 1;
      n.text = "Call the customer";
      d.notes = {n};
    }
    return m;
  }

  void SetUp() override {
    SegmentedDocFixture::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so without this check the
    // lines below would run on a half-built fixture.
    if (HasFatalFailure()) return;
    GuiClientGlobals& g = GuiGlobals();
    g.printFolder = (tmp_ / "print").string() + "/";
    fs::create_directories(g.printFolder);
    g.mainFrame = frame_;
    // No print system here: the file printer is the only one.
    print::setDestinationLayer(std::make_unique<FakeDestinations>(std::make_shared<FakeDestinations::Shared>()));
    pdf_ = (tmp_ / "printed.pdf").string();
    ostrell::Registry store(ostrell::Hive::User);
    // The record goes into the user hive under the file printer's name. Its outputFile decides
    // where a print lands, and the page set-up test recognises the record by that same path.
    print::PrinterSettings settings;
    settings.paper = print::Paper::Letter;
    settings.setPaper(print::Paper::Letter);
    settings.outputFile = pdf_;
    ASSERT_TRUE(print::writePrinterSettings(store, print::kFilePrinterName, settings));

    // The hooks as at the client's start: empty, each part's own, then joined.
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    // The hook captures this, so TearDown has to empty the table before the fixture object goes
    // away.
    GuiViewCommandHooks().beep = [this] { ++beeps_; };
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiNotesHooks() = GuiNotesHookTable{};
    // Settings cached by an earlier test in this process must not stand in for the record written
    // above.
    GuiPrintDevModeCache().clear();
    GuiPrintChoice() = GuiPrintChoices{};
    // These two frame hooks are kept and put back rather than emptied. They have to be saved
    // before the join below, which may set its own.
    savedFrameCommand_ = GuiFrameCommandHooksTable().command;
    savedPrinterExists_ = GuiFrameStateHooksTable().printerExists;
    // The join comes last, because emptying a table after it would wipe out what it installed.
    GuiConnectClientParts();
  }

  void TearDown() override {
    // An open notes window is closed while the frame and the hooks still exist, and settle lets
    // the closing finish.
    if (CNotesDlg* open = GuiNotesWindow()) open->Close();
    settle();
    if (workerStarted_) {
      // The order matters: ask the worker to stop, drop the jobs still queued, wait for it to end,
      // and only then clear its hooks.
      GuiStopPrintWorker();
      {
        // The worker walks the same queue from its own thread, so it is changed only under this
        // lock. The inner block releases the lock before the wait below, during which the worker
        // may need it.
        std::lock_guard lock(GuiGlobals().printQueueMutex);
        GuiCancelAllPrintJobs();
      }
      // The wait is bounded to kGuiPrintCloseChecks sleeps of kGuiPrintCloseCheckMs milliseconds,
      // so a stuck worker cannot hang the test run.
      for (int i = 0; i < kGuiPrintCloseChecks && !GuiPrintQueue().ended; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(kGuiPrintCloseCheckMs));
      // The post and logon hooks capture this and are called from the worker, so they are cleared
      // after the wait and not before it.
      GuiPrintHooks() = GuiPrintWorkerHooks{};
      LineEngine_SetPageHook(nullptr, nullptr);
    }
    GuiFrameCommandHooksTable().command = savedFrameCommand_;
    GuiFrameStateHooksTable().printerExists = savedPrinterExists_;
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    GuiPrintDialogHooks() = GuiPrintDialogHooksTable{};
    GuiNotesHooks() = GuiNotesHookTable{};
    GuiPrintDevModeCache().clear();
    print::setDestinationLayer(nullptr);
    GuiGlobals().mainFrame = nullptr;
    SegmentedDocFixture::TearDown();
  }

  // The real line engine draws 'L' documents.
  static void useLineEngine() {
    // Engines bound earlier are released first, so that the lookup below finds the line engine
    // bound here. A failed ASSERT leaves only this helper, and the test itself runs on.
    GuiReleaseDocumentEngines();
    ASSERT_TRUE(LineEngine_Bind());
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerLine, false));
  }

  // The worker prints 'L' documents through the line engine.
  void startWorker() {
    useLineEngine();
    LineEngine_SetPageHook(&GuiPrintLinePageHook, nullptr);
    GuiPrintWorkerHooks& hooks = GuiPrintHooks();
    // The table starts empty and is filled before GuiStartPrintQueue, because the worker thread
    // may read it as soon as it runs.
    hooks = GuiPrintWorkerHooks{};
    hooks.screenWidth = 1024;
    hooks.screenHeight = 768;
    // Called on the worker's thread, so the work is only stored under the lock. It may raise
    // message boxes, which belong on the test's thread, where waitForPrint runs it.
    hooks.post = [this](std::function<void()> work) {
      std::lock_guard lock(postedMutex_);
      posted_.push_back(std::move(work));
    };
    // Printing logs on to the fixture archive under root_ for a handle of its own, with the user
    // and password that the print request carries.
    hooks.logon = [this](const PrintRequest& r, QvrHandle** out) {
      return QvrCs_Logon(folder_fixture::kServer, folder_fixture::kServer, r.user, r.password, 'L', 0, root_.c_str(),
                         out);
    };
    GuiPrintQueue().pdfPending = false;
    ASSERT_TRUE(GuiStartPrintQueue());
    workerStarted_ = true;
  }

  // A line-data document of `pages` pages (ANSI carriage control) in a
  // window; the pages of `marked` carry a line that reads "needle".
  CQvrView* openLineData(int pages, const std::vector<int>& marked = {}) {
    // The first column is the carriage control: '1' starts a page and a blank starts the next
    // line. With pages = 2 and marked = {2} the text is "1REPORT PAGE 1", " LINE TWO", "1REPORT
    // PAGE 2", " LINE TWO", " needle". A marked number outside 1 to pages is ignored.
    std::string text;
    for (int p = 1; p <= pages; ++p) {
      text += "1REPORT PAGE " + std::to_string(p) + "\n LINE TWO\n";
      if (std::find(marked.begin(), marked.end(), p) != marked.end()) text += " needle\n";
    }
    // Catches the message boxes raised while the document opens. Any text it collects becomes a
    // failure, even when a view comes back.
    ScriptedAnswers boxes;
    CQvrView* view = openDocument(kViewerLine, {tmp_.write("report.txt", text).string()}, pages, pages);
    for (const std::string& b : boxes.texts()) ADD_FAILURE() << b;
    return toFront(view);
  }

  // The folder window steps back as when the user shows the documents.
  static CQvrView* toFront(CQvrView* view) {
    // A null view is passed through for the caller's ASSERT_NE to report. The check below still
    // runs then and can add a failure of its own.
    if (view != nullptr && GuiActiveFolderShown()) send(view, gui_view_cmd::kShowDocuments);
    EXPECT_FALSE(GuiActiveFolderShown());
    return view;
  }

  // ProcessEvent is synchronous, so a dialog the command opens has been answered by the time this
  // returns. Unlike a menu click, it does not ask first whether the command is enabled, which is
  // why tests check enabled separately.
  static void send(wxWindow* target, int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    event.SetEventObject(target);
    target->GetEventHandler()->ProcessEvent(event);
  }
  static bool enabled(CQvrView* view, int command) {
    // The event starts out not enabled, so a command that no handler answers for reads as
    // disabled.
    wxUpdateUIEvent event(command);
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
    return event.GetEnabled();
  }

  // Waits for the worker to take every job and for the file to be whole;
  // runs what it posted to this thread and answers the texts of its boxes.
  std::vector<std::string> waitForPrint() {
    // Polls for up to 1000 x 10 ms, about ten seconds. Running out of time is not reported here;
    // the caller's checks on the file show it.
    for (int i = 0; i < 1000; ++i) {
      {
        // The lock lives in its own block so that it is free during the sleep, or the worker could
        // not take jobs off the queue.
        std::lock_guard lock(GuiGlobals().printQueueMutex);
        if (GuiPrintQueue().head == nullptr) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(postedMutex_);
      // The work is swapped out under the lock and run after it is released. A piece of work that
      // posts more would otherwise lock the same non-recursive mutex twice.
      work.swap(posted_);
    }
    // Has to exist before the work runs in order to record its boxes. An empty result means that
    // no box came up.
    ScriptedAnswers boxes;
    for (auto& w : work) w();
    return boxes.texts();
  }

  int pdfPages() const {
    const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", pdf_}).output;
    const size_t at = info.find("Pages:");
    // "Pages:" is six characters long and stoi skips the blanks after it, so "Pages:   3" gives 3.
    // The result is -1 when pdfinfo printed no such line, for instance because the file is
    // missing.
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }
  std::string pdfText() const { return ostrell::os::runProgramForOutput({"pdftotext", "-layout", pdf_, "-"}).output; }

  std::string pdf_;
  bool workerStarted_ = false;
  // Guards posted_, which the worker's thread appends to and the test's thread empties.
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  std::function<void(int)> savedFrameCommand_;
  std::function<bool()> savedPrinterExists_;
};

TEST_F(ClientJoinsTest, PrintOpensTheDialogAndOkPrintsTheDocumentToTheFilePrinter) {
  startWorker();
  CQvrView* view = openLineData(3);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  EXPECT_TRUE(enabled(view, gui_view_cmd::kPrint));
  int shown = 0;
  // The callback answers in place of a user. For any dialog other than the print dialog it returns
  // Cancel, so the test fails on its checks instead of hanging.
  ExpectModal modal([&](wxDialog* d) {
    shown = templateOf(d);
    auto* dialog = dynamic_cast<CPrintDocDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    // rfind with position 0 tests for a prefix, so the selected entry may carry more text after
    // the printer's name.
    EXPECT_EQ(dialog->getString(ids::kControlPrintPrinters, dialog->getSelection(ids::kControlPrintPrinters))
                  .rfind(print::kFilePrinterName, 0),
              0u);
    dialog->PressOk();
    return d->GetReturnCode();
  });
  send(view, gui_view_cmd::kPrint);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(shown, static_cast<int>(ids::kDialogPrint));
  EXPECT_EQ(waitForPrint(), std::vector<std::string>{});
  ASSERT_TRUE(fs::exists(pdf_));
  EXPECT_EQ(pdfPages(), 3);
  EXPECT_NE(pdfText().find("REPORT PAGE 3"), std::string::npos);
}

TEST_F(ClientJoinsTest, ACustomPrintStepOfTheCurrentPagePrintsAtOnce) {
  startWorker();
  CQvrView* view = openLineData(4);
  ASSERT_NE(view, nullptr);
  view->GoToPage(2, false);
  GuiFeatures().customCommands = true;
  auto& commands = GuiApp().prefs.customCommands;
  // The list is brought to its full length first, so that entry 0 exists for kCustomFirst and
  // entry n for kCustomFirst + n.
  commands.resize(kGuiCustomCommands);
  commands[0].name = "Print this page";
  // A step is a command with its argument. "C" prints the current page without asking, here page 2
  // of 4, so the file has one page.
  commands[0].steps = {{gui_view_cmd::kPrint, "C"}};
  ExpectModal none([](wxDialog* d) {
    ADD_FAILURE() << "no dialog shows, " << templateOf(d) << " did";
    return static_cast<int>(kIdCancel);
  });
  send(view, gui_view_cmd::kCustomFirst);
  EXPECT_EQ(none.count(), 0);
  EXPECT_EQ(waitForPrint(), std::vector<std::string>{});
  ASSERT_TRUE(fs::exists(pdf_));
  EXPECT_EQ(pdfPages(), 1);
  const std::string text = pdfText();
  EXPECT_NE(text.find("REPORT PAGE 2"), std::string::npos) << text;
  EXPECT_EQ(text.find("REPORT PAGE 1"), std::string::npos) << text;
}

TEST_F(ClientJoinsTest, TheCurrentPageChosenInTheDialogAndBookmarkedPagesOfAStepPrintOnlyThosePages) {
  startWorker();
  CQvrView* view = openLineData(5);
  ASSERT_NE(view, nullptr);
  view->GoToPage(4, false);
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CPrintDocDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    // The first call marks one of the radio buttons 250 to 252, and the second hands the same
    // choice to the dialog's own page logic.
    dialog->setRadio(250, 252, ids::kControlPrintCurrent);
    dialog->SetPageChoice(ids::kControlPrintCurrent);
    dialog->PressOk();
    return d->GetReturnCode();
  });
  send(view, gui_view_cmd::kPrint);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(waitForPrint(), std::vector<std::string>{});
  EXPECT_EQ(pdfPages(), 1);
  EXPECT_NE(pdfText().find("REPORT PAGE 4"), std::string::npos);

  // Two bookmarks: both pages, not only the first.
  fs::remove(pdf_);
  // The view is still on page 4, so this marks 4 and the second toggle marks 2. With the first
  // print's file removed, the count of two pages below can only come from the second job.
  send(view, gui_view_cmd::kBookmarkToggle);
  view->GoToPage(2, false);
  send(view, gui_view_cmd::kBookmarkToggle);
  GuiFeatures().customCommands = true;
  auto& commands = GuiApp().prefs.customCommands;
  commands.resize(kGuiCustomCommands);
  commands[1].name = "Print the marks";
  commands[1].steps = {{gui_view_cmd::kPrint, "B"}};
  send(view, gui_view_cmd::kCustomFirst + 1);
  EXPECT_EQ(waitForPrint(), std::vector<std::string>{});
  EXPECT_EQ(pdfPages(), 2);
  const std::string text = pdfText();
  EXPECT_NE(text.find("REPORT PAGE 2"), std::string::npos) << text;
  EXPECT_NE(text.find("REPORT PAGE 4"), std::string::npos) << text;
}

TEST_F(ClientJoinsTest, PageSetUpIsEnabledAndReachesTheDialogOfTheFilePrinter) {
  CQvrView* view = toFront(openDocument(kViewerAfp, segmentFiles(1, 3, 3), 3, 3));
  ASSERT_NE(view, nullptr);
  wxUpdateUIEvent state(57606);
  frame_->GetEventHandler()->ProcessEvent(state);
  EXPECT_TRUE(state.GetEnabled());
  // The toolkit's own dialog cannot be answered headless: the hook stands in for it.
  std::string printerSeen;
  int calls = 0;
  // Set after SetUp has joined the parts, so it takes the place of anything installed there.
  // Settings that cannot be parsed give an empty printerSeen, which then fails the comparison with
  // pdf_.
  GuiPrintDialogHooks().pageSetupDialog = [&](wxWindow*, int32_t margins[4], bool, std::vector<uint8_t>& settings) {
    ++calls;
    auto s = print::PrinterSettings::fromBytes(settings);
    printerSeen = s ? s->outputFile : "";
    margins[0] = margins[1] = margins[2] = margins[3] = 250;
    return true;
  };
  send(frame_, 57606);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(printerSeen, pdf_) << "the file printer's own record";
}

TEST_F(ClientJoinsTest, FindThenNextPreviousAndClearThroughTheCommands) {
  useLineEngine();
  CQvrView* view = openLineData(9, {3, 6, 8});
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(enabled(view, gui_view_cmd::kFind));
  int shown = 0;
  ExpectModal modal([&](wxDialog* d) {
    shown = templateOf(d);
    auto* find = dynamic_cast<ostrell::ui::Dialog*>(d);
    if (find == nullptr) return static_cast<int>(kIdCancel);
    find->setText(ids::kControlFindText, "needle");
    ostrell::test::pressButton(find, kIdOk);
    return d->GetReturnCode();
  });
  // The needle stands on pages 3, 6 and 8 of 9. The search starts from page 1 and lands on 3, two
  // steps forward reach 6 and 8, and one step back returns to 6.
  send(view, gui_view_cmd::kFind);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(shown, static_cast<int>(ids::kDialogFind));
  EXPECT_EQ(view->GetCurrentPage(), 3);
  EXPECT_TRUE(enabled(view, gui_view_cmd::kFindNext));
  send(view, gui_view_cmd::kFindNext);
  EXPECT_EQ(view->GetCurrentPage(), 6);
  send(view, gui_view_cmd::kFindNext);
  EXPECT_EQ(view->GetCurrentPage(), 8);
  send(view, gui_view_cmd::kFindPrevious);
  EXPECT_EQ(view->GetCurrentPage(), 6);
  EXPECT_TRUE(enabled(view, gui_view_cmd::kClearFound));
  send(view, gui_view_cmd::kClearFound);
  EXPECT_FALSE(enabled(view, gui_view_cmd::kClearFound));
  // Still one: the next, previous and clear commands reuse the first search and open no dialog.
  EXPECT_EQ(modal.count(), 1);
}

TEST_F(ClientJoinsTest, NotesWindowAddDialogAndItsPrintButton) {
  CQvrView* view = toFront(openDocument(kViewerAfp, segmentFiles(1, 3, 3), 3, 3));
  ASSERT_NE(view, nullptr);
  QvrCs_RetrieveNotes(view->Doc());
  ASSERT_GE(QvrCs_GetNoteCount(view->Doc()), 1);
  ASSERT_TRUE(enabled(view, gui_view_cmd::kShowNotes));
  send(view, gui_view_cmd::kShowNotes);
  settle();
  CNotesDlg* notes = GuiNotesWindow();
  ASSERT_NE(notes, nullptr);
  EXPECT_EQ(notes->templateId(), static_cast<int>(ids::kDialogNotes));

  // Its Print button: the print dialog over a listing of the notes.
  std::vector<std::string> listing;
  int shown = 0;
  ExpectModal printDialog([&](wxDialog* d) {
    shown = templateOf(d);
    // The lines are copied while the dialog is up, because the listing is set for this one call
    // only. Cancelling means that no worker is needed.
    listing = GuiPrintInput().listingLines;
    return static_cast<int>(kIdCancel);
  });
  ostrell::test::pressButton(notes, ids::kControlNotesPrintAll);
  EXPECT_EQ(printDialog.count(), 1);
  EXPECT_EQ(shown, static_cast<int>(ids::kDialogPrint));
  bool named = false;
  for (const std::string& line : listing) named = named || line.find("Call the customer") != std::string::npos;
  EXPECT_TRUE(named) << listing.size() << " lines";
  EXPECT_FALSE(GuiPrintInput().notesListing) << "the listing is for the one call";
  notes->Close();
  settle();

  ExpectModal add([&](wxDialog* d) {
    shown = templateOf(d);
    return static_cast<int>(kIdCancel);
  });
  ASSERT_TRUE(enabled(view, gui_view_cmd::kAddNote));
  send(view, gui_view_cmd::kAddNote);
  EXPECT_EQ(add.count(), 1);
  EXPECT_EQ(shown, static_cast<int>(ids::kDialogAddNote));
}

// COPY_DOC_PAGES of the DDE service writes the active view's pages through
// the export: its ranges stand in for the client's range list.
TEST_F(ClientJoinsTest, TheDdeCopyOfPagesWritesThroughTheExport) {
  useLineEngine();
  CQvrView* view = openLineData(5);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  ASSERT_EQ(view->PageCount(), 5);
  ASSERT_EQ(GuiActiveView(), view);
  // A slash in a switch's value is written twice.
  auto dde = [](const fs::path& file) {
    std::string doubled;
    // Doubling keeps the path apart from the switches: "/tmp/a" is sent as "//tmp//a", while a
    // single slash starts a switch such as /G.
    for (char c : file.string()) doubled += c == '/' ? std::string("//") : std::string(1, c);
    return doubled;
  };
  const fs::path ranges = tmp_.path() / "ranges.txt";
  EXPECT_EQ(GuiDdeRequest("COPY_DOC_PAGES /P " + dde(ranges) + " /G 2-3"), "0 ");
  const std::string written = tmp_.read(ranges);
  EXPECT_NE(written.find("REPORT PAGE 2"), std::string::npos) << written;
  EXPECT_NE(written.find("REPORT PAGE 3"), std::string::npos) << written;
  EXPECT_EQ(written.find("REPORT PAGE 1"), std::string::npos) << written;
  EXPECT_EQ(written.find("REPORT PAGE 4"), std::string::npos) << written;

  // A page past the end writes nothing; "c" is the current page.
  EXPECT_EQ(GuiDdeRequest("COPY_DOC_PAGES /P " + dde(tmp_.path() / "late.txt") + " /G 2-3,7"), "3 ");
  // The request is refused as a whole: pages 2-3 exist, but 7 is past the fifth page, so not even
  // the valid range leaves a file.
  EXPECT_FALSE(fs::exists(tmp_.path() / "late.txt"));
  // Numbers beyond an int do not wrap round into pages (2^32 + 2 is not page 2).
  for (const char* pages : {"4294967298", "1-4294967299", "-4294967293"}) {
    // Cut to 32 bits, the second value would read as 1-3 and the third as 3, both valid in a
    // document of five pages, so a wrapped number would answer "0 " here.
    EXPECT_EQ(GuiDdeRequest("COPY_DOC_PAGES /P " + dde(tmp_.path() / "wrapped.txt") + " /G " + pages), "3 ") << pages;
  }
  EXPECT_FALSE(fs::exists(tmp_.path() / "wrapped.txt"));
  view->GoToPage(4, true);
  EXPECT_EQ(GuiDdeRequest("COPY_DOC_PAGES /P " + dde(tmp_.path() / "current.txt") + " /G c"), "0 ");
  const std::string current = tmp_.read(tmp_.path() / "current.txt");
  EXPECT_NE(current.find("REPORT PAGE 4"), std::string::npos) << current;
  EXPECT_EQ(current.find("REPORT PAGE 3"), std::string::npos) << current;
}

TEST_F(ClientJoinsTest, TheIconSizeCommandOfTheMainFrameOpensItsDialog) {
  int shown = 0;
  ExpectModal modal([&](wxDialog* d) {
    shown = templateOf(d);
    return static_cast<int>(kIdCancel);
  });
  // Sent to the main frame with no document opened by the test, so the dialog must not depend on
  // an active view.
  send(frame_, 33121);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(shown, static_cast<int>(ids::kDialogNoteIconSize));
}

}  // namespace
