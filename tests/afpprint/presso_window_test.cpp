// The print utility under Xvfb: documents the AFP fixture writes are printed
// to files (the job's PDF, the AFP data of a port), its icon window takes
// keys and system-menu commands, and the qvrdde tool holds its print
// conversation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/menu.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "afpprint/presso_app.h"
#include "afpprint/presso_state.h"
#include "afpviewer/winvw_command_line.h"
#include "afpviewer/winvw_dde_host.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_page_ranges.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_settings.h"
#include "platform/os/process.h"
#include "platform/print/destinations.h"
#include "platform/registry/registry.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/platform/dde/run_client.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace ui = ostrell::ui;
namespace print = ostrell::print;

namespace {

// Pages whose text is "Page <n>".
std::string pagesDocument(int pages) {
  fx::AfpWriter w;
  w.beginDocument("PRESSO");
  for (int p = 1; p <= pages; ++p) {
    w.beginPage("P" + std::to_string(p));
    w.textAt(1440, 1440, "Page " + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Whether the AFP data holds the page (its name in EBCDIC, padded with a blank).
bool holdsPage(const std::string& data, int page) {
  const std::string name = {'\xD7', static_cast<char>(0xF0 + page), '\x40'};
  return data.find(name) != std::string::npos;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(text.substr(at, nl - at));
  return out;
}

// The numbers of the "Page n" texts of a PDF, sheet by sheet in order.
std::vector<int> printedPages(const std::filesystem::path& pdf) {
  std::vector<int> pages;
  if (!std::filesystem::exists(pdf)) return pages;
  const std::string text = ostrell::os::runProgramForOutput({"pdftotext", pdf.string(), "-"}).output;
  std::size_t at = 0;
  while ((at = text.find("Page ", at)) != std::string::npos) {
    at += 5;
    pages.push_back(std::atoi(text.c_str() + at));
  }
  return pages;
}

// A port stand-in: a FIFO whose reader keeps what each opening of the port
// wrote, one entry an opening.
class PortReader {
 public:
  explicit PortReader(std::filesystem::path fifo) : fifo_(std::move(fifo)) {
    ::mkfifo(fifo_.c_str(), 0600);
    thread_ = std::thread([this] { run(); });
  }
  ~PortReader() {
    stop_ = true;
    // Wakes a reader waiting for the next writer.
    const int fd = ::open(fifo_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    thread_.join();
  }
  std::vector<std::string> openings() {
    std::lock_guard lock(mutex_);
    return openings_;
  }

 private:
  void run() {
    while (!stop_) {
      const int fd = ::open(fifo_.c_str(), O_RDONLY);
      if (fd < 0) return;
      std::string data;
      char buffer[4096];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) > 0) data.append(buffer, static_cast<std::size_t>(n));
      ::close(fd);
      if (stop_ && data.empty()) return;
      std::lock_guard lock(mutex_);
      openings_.push_back(data);
    }
  }
  std::filesystem::path fifo_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> openings_;
};

// The file dialog's answers, with the count of its showings.
class PortFileDialog {
 public:
  void push(const std::string& path) { files_.push(path); }
  void pushCancel() { files_.pushCancel(); }
  int asked() const { return static_cast<int>(files_.asked().size()); }

 private:
  ui::ScriptedFileAnswers files_;
};

// How many AFP documents the data holds (their Begin Document fields).
int documentsIn(const std::string& data) {
  int count = 0;
  for (std::size_t at = 0; (at = data.find("\xD3\xA8\xA8", at)) != std::string::npos; ++at) ++count;
  return count;
}

class PressoRun : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    runtime_ = (dir_ / "run").string();
    std::filesystem::create_directories(runtime_);
    chmod(runtime_.c_str(), 0700);
    oldRuntime_ = std::getenv("XDG_RUNTIME_DIR") != nullptr ? std::getenv("XDG_RUNTIME_DIR") : "";
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    printers_ = std::make_shared<ostrell::test::FakeDestinations::Shared>();
    printers_->printers = {{"Office", "ipp://office", "", true, false, {}},
                           {"AFP Line", "lpd://line", "", false, false, {}}};
    print::setDestinationLayer(std::make_unique<ostrell::test::FakeDestinations>(printers_));
    ui::setHelpShower([this](const std::string&, ui::HelpRequest request, int context, const std::string&) {
      help_.push_back(request == ui::HelpRequest::kContents ? -1 : context);
      return true;
    });
    out_ = dir_ / "out.pdf";
  }
  void TearDown() override {
    PressoShutDown();
    ostrell::test::processPending();
    ui::setHelpShower({});
    print::setDestinationLayer(nullptr);
    if (oldRuntime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    GuiTest::TearDown();
  }
  std::string document(int pages) { return dir_.write("doc" + std::to_string(pages) + ".afp", pagesDocument(pages)).string(); }
  std::string toFile() const { return "/O:" + out_.string(); }
  static std::vector<std::string> talk(const std::string& service, std::vector<std::string> transactions) {
    std::vector<std::string> argv = {ostrell::test::buildProgram("qvrdde", true), "-t", "3000", service, "NEWFILE"};
    argv.insert(argv.end(), transactions.begin(), transactions.end());
    const ostrell::test::ClientRun run = ostrell::test::runPumping(argv);
    std::vector<std::string> answers = lines(run.output);
    if (run.status == 2) answers.push_back("no conversation");
    return answers;
  }
  static void radio(ui::Dialog* d, int id) {
    d->setCheck(id, true);
    wxCommandEvent e(wxEVT_RADIOBUTTON, ui::windowId(id));
    e.SetEventObject(d->item(id));
    e.SetInt(1);
    d->GetEventHandler()->ProcessEvent(e);
  }
  static void altKey(int key) {
    wxKeyEvent e(wxEVT_CHAR_HOOK);
    e.m_keyCode = key;
    e.m_altDown = true;
    e.SetEventObject(PressoMainWindow());
    PressoMainWindow()->GetEventHandler()->ProcessEvent(e);
  }
  static void menuCommand(int id) {
    wxCommandEvent e(wxEVT_MENU, ui::windowId(id));
    e.SetEventObject(PressoMainWindow());
    PressoMainWindow()->GetEventHandler()->ProcessEvent(e);
  }
  static wxMenuItem* menuItem(int id) { return PressoSystemMenu()->FindItem(ui::windowId(id)); }

  ostrell::test::TempDir dir_;
  std::string runtime_, oldRuntime_;
  std::filesystem::path out_;
  ui::ScriptedAnswers answers_;
  std::shared_ptr<ostrell::test::FakeDestinations::Shared> printers_;
  std::vector<int> help_;
};

// Started with a path and /P the document is printed at once and the
// program ends; copies, ranges and their order come from the switches.
TEST_F(PressoRun, ADocumentOnTheCommandLineIsPrintedToTheFileAndTheProgramEnds) {
  const std::string doc = document(3);
  struct Case {
    std::vector<std::string> switches;
    std::vector<int> pages;
  };
  const std::vector<Case> cases = {
      {{}, {1, 2, 3}},
      {{"/C:2"}, {1, 2, 3, 1, 2, 3}},
      {{"/C:150"}, {1, 2, 3}},
      {{"/R:3,2,1"}, {3, 2, 1}},
      {{"/R:2-3", "/C:2"}, {2, 3, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches.empty() ? "" : c.switches[0]);
    std::filesystem::remove(out_);
    std::vector<std::string> args = {"/L", "/P", toFile()};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    args.push_back(doc);
    ASSERT_TRUE(PressoStartUp(args));
    EXPECT_TRUE(PressoEnded()) << "the exit-after-print flag ends it";
    EXPECT_EQ(PressoMainWindow(), nullptr);
    EXPECT_EQ(WinvwDoc().port, 0) << "the run leaves no document open";
    EXPECT_TRUE(WinvwRangesInUse().empty());
    EXPECT_EQ(printedPages(out_), c.pages);
    PressoShutDown();
  }
  EXPECT_TRUE(printers_->jobs.empty()) << "the file took every job";
  EXPECT_TRUE(answers_.asked().empty());
}

// A script or scheduler that runs the utility tells a failed print from a
// finished one by its exit code alone.
TEST_F(PressoRun, AFailedPrintEndsTheProgramWithANonZeroCode) {
  const std::string doc = document(2);
  // The port of the second case is a file in a folder that does not exist.
  ASSERT_TRUE(PressoStartUp({"/L", "/N"}));
  WinvwStoreSetting("Ports", "LPT1", (dir_ / "none" / "lpt1").string());
  PressoShutDown();
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  const std::vector<Case> cases = {
      {{"/L", "/P", "/O:" + (dir_ / "none" / "out.pdf").string(), doc}, 1},
      {{"/L", "/P", "/Q:1", doc}, 1},
      {{"/L", "/P", toFile(), doc}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[2]);
    ui::ScriptedAnswers answers({ui::kIdOk});
    EXPECT_EQ(PressoWinMain(c.args), c.code);
    EXPECT_EQ(answers.asked().size(), static_cast<std::size_t>(c.code)) << "a failure is named once";
  }
  EXPECT_EQ(printedPages(out_), (std::vector<int>{1, 2}));
}

TEST_F(PressoRun, PagesBeyondTheDocumentAreNamedAndTheirRunIsDropped) {
  const std::string doc = document(5);
  answers_.push(ui::kIdOk);
  answers_.push(ui::kIdOk);
  ASSERT_TRUE(PressoStartUp({"/L", "/P", toFile(), "/R:1-3,7,4-6", doc}));
  ASSERT_EQ(answers_.asked().size(), 2u);
  EXPECT_NE(answers_.asked()[0].text.find('7'), std::string::npos) << answers_.asked()[0].text;
  EXPECT_NE(answers_.asked()[1].text.find('6'), std::string::npos) << "a run reaching past the end names the page after it";
  EXPECT_EQ(printedPages(out_), (std::vector<int>{1, 2, 3}));
}

// /A loads the document's notes for the run and prints each on its page.
TEST_F(PressoRun, NotesArePrintedOnTheirPagesAndClosedAfterTheRun) {
  const std::string doc = document(2);
  dir_.write("doc2.afp.not", "KVXNOTES 1\n1\t2880\t2880\tCall the office\n");
  ASSERT_TRUE(PressoStartUp({"/L", "/P", "/A", toFile(), doc}));
  const std::string pdf = ostrell::os::runProgramForOutput({"pdftotext", out_.string(), "-"}).output;
  const std::size_t note = pdf.find("Call the office");
  ASSERT_NE(note, std::string::npos) << pdf;
  EXPECT_GT(note, pdf.find("Page 2")) << "on the second sheet";
  EXPECT_LT(pdf.find('\f'), note);
  EXPECT_EQ(WinvwNotes().handle, nullptr);
}

// Without a document and with /N the icon waits; what is dropped on it is
// printed under its short name, and an unreadable drop ends the program.
// Misc PressoIcon makes every print end it; /E heads the trace log.
TEST_F(PressoRun, WithoutADocumentTheIconWaitsAndPrintsWhatIsDropped) {
  const std::string doc = document(2);
  const std::string longName = dir_.write("a-much-longer-name.afp", pagesDocument(1)).string();
  PortFileDialog files;
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P", "/E", toFile()}));
  EXPECT_EQ(files.asked(), 0) << "/N offers no open dialog";
  ASSERT_NE(PressoMainWindow(), nullptr);
  const std::string program = ui::loadText(2300);
  EXPECT_EQ(PressoMainWindow()->GetTitle().utf8_string(), program);
  std::vector<std::string> titles;
  WinvwPrinting().onSheet = [&](int) { titles.push_back(PressoMainWindow()->GetTitle().utf8_string()); };
  PressoDropFiles({doc});
  EXPECT_EQ(printedPages(out_), (std::vector<int>{1, 2}));
  EXPECT_FALSE(PressoEnded());
  EXPECT_EQ(WinvwDoc().port, 0);
  EXPECT_EQ(PressoMainWindow()->GetTitle().utf8_string(), program);
  PressoDropFiles({longName});
  EXPECT_EQ(titles, (std::vector<std::string>{program + " - doc2.afp", program + " - doc2.afp", program + " - "}));
  answers_.push(ui::kIdOk);
  PressoDropFiles({(dir_ / "missing.afp").string()});
  EXPECT_TRUE(PressoEnded());
  EXPECT_EQ(answers_.asked().size(), 1u);
  WinvwStoreSetting("Misc", "PressoIcon", "TRUE");
  PressoShutDown();
  const std::string log = ostrell::test::TempDir::read(WinvwDefaultTracePath());
  EXPECT_NE(log.find("PELLARY Presso 1.52 - "), std::string::npos);
  EXPECT_NE(log.find("File: " + doc), std::string::npos);

  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P", toFile()}));
  PressoDropFiles({doc});
  EXPECT_TRUE(PressoEnded()) << "Misc PressoIcon ends the program after a print";
}

// A document whose path runs past 255 characters is the one printed, dropped
// or named on the command line: cut there, it named a file beside it.
TEST_F(PressoRun, ADocumentPastTheOldPathLimitIsPrintedWhole) {
  std::string folder = "deep";
  while ((dir_ / folder).string().size() < 230) folder += "/" + std::string(40, 'f');
  const std::string whole = dir_.write(folder + "/" + std::string(60, 'n') + ".afp", pagesDocument(3)).string();
  ASSERT_GT(whole.size(), 255u);
  dir_.write(whole.substr(dir_.path().string().size() + 1, 255 - dir_.path().string().size() - 1), pagesDocument(1));
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P", toFile()}));
  PressoDropFiles({whole});
  EXPECT_EQ(printedPages(out_), (std::vector<int>{1, 2, 3}));
  PressoShutDown();
  std::filesystem::remove(out_);
  ASSERT_TRUE(PressoStartUp({"/L", "/P", toFile(), whole}));
  EXPECT_EQ(printedPages(out_), (std::vector<int>{1, 2, 3}));
}

// Two copies to a port: the port is opened, written and closed once a copy.
TEST_F(PressoRun, TwoCopiesToAPortWriteTheAfpDataTwice) {
  const std::string doc = document(3);
  PortReader port(dir_ / "lpt1");
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P", "/Q:1", "/C:2", "/R:2-3"}));
  WinvwStoreSetting("Ports", "LPT1", (dir_ / "lpt1").string());
  PressoDropFiles({doc});
  std::string data;
  for (int i = 0; i < 200 && documentsIn(data) < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    data.clear();
    for (const std::string& opening : port.openings()) data += opening;
  }
  // Each copy is one whole document of the chosen pages.
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(static_cast<unsigned char>(data[0]), 0x5A);
  EXPECT_EQ(documentsIn(data), 2);
  EXPECT_FALSE(holdsPage(data, 1));
  EXPECT_TRUE(holdsPage(data, 2));
  EXPECT_TRUE(holdsPage(data, 3));
  EXPECT_TRUE(printers_->jobs.empty());

  // A port that cannot be opened is named once, and the run ends.
  WinvwStoreSetting("Ports", "LPT1", (dir_ / "none" / "lpt1").string());
  answers_.push(ui::kIdOk);
  PressoDropFiles({doc});
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("LPT1"), std::string::npos);
}

// A document that forbids AFP output goes to the printer even when a port
// was asked for, and the printer stays the choice.
TEST_F(PressoRun, ADocumentWithoutAfpOutputGoesToThePrinterInsteadOfThePort) {
  const auto tiff = fx::encodeTiffRgb(300, 300, 0, 0, 0, 100);
  const std::string image = dir_.write("scan.tif", std::string(tiff.begin(), tiff.end())).string();
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P", "/Q:2", toFile()}));
  WinvwStoreSetting("Ports", "LPT2", (dir_ / "lpt2").string());
  PressoDropFiles({image});
  EXPECT_FALSE(std::filesystem::exists(dir_ / "lpt2"));
  EXPECT_TRUE(std::filesystem::exists(out_));
  EXPECT_EQ(WinvwPrintReq().destination, 0);
  EXPECT_TRUE(answers_.asked().empty());
}

TEST_F(PressoRun, ThePrintDialogOffersItsChoicesAndCancelEndsWithoutPrinting) {
  const std::string doc = document(4);
  ostrell::test::ExpectModal cancel([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    EXPECT_EQ(dialog->GetTitle().utf8_string(), ui::loadText(5250));
    EXPECT_TRUE(dialog->getCheck(5253)) << "all pages";
    EXPECT_FALSE(dialog->isEnabled(5254));
    EXPECT_FALSE(dialog->isEnabled(5261));
    EXPECT_FALSE(dialog->item(5262)->IsShown());
    EXPECT_TRUE(dialog->getCheck(5264));
    for (int id : {5265, 5266, 5267}) EXPECT_FALSE(dialog->isEnabled(id)) << id;
    EXPECT_EQ(dialog->getText(5270), "1");
    EXPECT_EQ(dialog->getText(5269), "Office on ipp://office") << "the default printer";
    EXPECT_TRUE(dialog->isEnabled(5263)) << "notes for an AFP document";
    radio(dialog, 5256);
    EXPECT_TRUE(dialog->getCheck(5257));
    for (int id : {5260, 5271, 5272, 5263}) EXPECT_FALSE(dialog->isEnabled(id)) << id;
    radio(dialog, 5255);
    for (int id : {5257, 5258, 5259}) EXPECT_FALSE(dialog->isEnabled(id)) << id;
    for (int id : {5260, 5271, 5272, 5263}) EXPECT_TRUE(dialog->isEnabled(id)) << id;
    radio(dialog, 5252);
    EXPECT_TRUE(dialog->isEnabled(5254));
    ostrell::test::pictureForDeveloper(d, "presso_print_dialog");
    ostrell::test::pressButton(dialog, ui::kIdCancel);
    return dialog->GetReturnCode();
  });
  ASSERT_TRUE(PressoStartUp({"/L", toFile(), doc}));
  EXPECT_EQ(cancel.count(), 1);
  EXPECT_TRUE(PressoEnded()) << "a cancelled run of a named document ends the program";
  EXPECT_FALSE(std::filesystem::exists(out_));
  EXPECT_TRUE(printers_->jobs.empty());
}

TEST_F(PressoRun, ThePrintDialogTakesTheListOfTheCommandLineAndRefusesEmptyChoices) {
  const std::string doc = document(4);
  int run = 0;
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    auto* dialog = static_cast<ui::Dialog*>(d);
    ++run;
    EXPECT_TRUE(dialog->getCheck(5252)) << "the /R: list";
    EXPECT_TRUE(dialog->isEnabled(5254));
    // Pages by ranges without ranges is refused and keeps the dialog.
    WinvwClearRanges();
    radio(dialog, 5268);
    answers_.push(ui::kIdOk);
    ostrell::test::pressButton(dialog, ui::kIdOk);
    EXPECT_EQ(answers_.asked().size(), 1u);
    WinvwSetRanges({{1, 2}});
    dialog->setText(5270, "2");
    ostrell::test::pressButton(dialog, ui::kIdOk);
    return dialog->GetReturnCode();
  });
  ASSERT_TRUE(PressoStartUp({"/L", toFile(), "/R:4", doc}));
  EXPECT_EQ(run, 1);
  EXPECT_EQ(printedPages(out_), (std::vector<int>{2, 3, 2, 3}));
  EXPECT_EQ(WinvwPrintReq().copies, 2);
}

// A document handed over the print conversation while the print dialog of
// another waits for the user is answered busy: the run under way keeps its
// document and prints all of it.
TEST_F(PressoRun, ANewFileWhileThePrintDialogWaitsIsAnsweredBusy) {
  const std::string doc = document(4);
  const std::string other = document(2);
  std::vector<std::string> answers;
  int shown = 0;
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    if (shown++ == 0) answers = talk("TPRESSO", {"ackpoke", "NEWFILE", other + " /R:2"});
    ostrell::test::pressButton(static_cast<ui::Dialog*>(d), ui::kIdOk);
    return d->GetReturnCode();
  });
  ASSERT_TRUE(PressoStartUp({"/L", "/I:TPRESSO", toFile(), doc}));
  ostrell::test::processPending();
  EXPECT_EQ(answers, std::vector<std::string>{"busy"});
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(printedPages(out_), (std::vector<int>{1, 2, 3, 4}));
}

// A printer whose name holds "AFP" gets the page unscaled; the fitting the
// user chose stays for the next run.
TEST_F(PressoRun, APrinterNamedAfpPrintsThePageUnscaled) {
  const std::string doc = document(1);
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P"}));
  std::vector<bool> shrinking;
  WinvwPrintReq().printerName = "AFP Line" + WinvwPrinterSeparator() + "lpd://line";
  WinvwPrinting().onSheet = [&](int) { shrinking.push_back(WinvwPrintReq().shrinkToFit); };
  PressoDropFiles({doc});
  ASSERT_EQ(printers_->jobs.size(), 1u);
  EXPECT_EQ(printers_->jobs[0].printer, "AFP Line");
  EXPECT_EQ(shrinking, std::vector<bool>{false});
  EXPECT_TRUE(WinvwPrintReq().shrinkToFit);
  WinvwPrintReq().printerName = "Office" + WinvwPrinterSeparator() + "ipp://office";
  PressoDropFiles({doc});
  EXPECT_EQ(shrinking, (std::vector<bool>{false, true}));
}

// The icon's system menu and its keys: Alt+O opens the port's file dialog
// and prints what is picked; the about box and help come from the menu.
TEST_F(PressoRun, TheIconsMenuAndKeysOpenAndPrintShowTheAboutBoxAndHelp) {
  const std::string doc = document(2);
  PortFileDialog files;
  files.pushCancel();
  ASSERT_TRUE(PressoStartUp({"/L", "/P", toFile()}));
  EXPECT_EQ(files.asked(), 1) << "the open dialog is offered at start";
  for (int id : {501, 502, 412, 707}) {
    ASSERT_NE(menuItem(id), nullptr) << id;
    EXPECT_TRUE(menuItem(id)->IsEnabled()) << id;
  }
  files.push(doc);
  altKey('O');
  EXPECT_EQ(files.asked(), 2);
  EXPECT_EQ(printedPages(out_), (std::vector<int>{1, 2}));
  EXPECT_FALSE(PressoEnded()) << "a chosen document does not end the program";
  std::filesystem::remove(out_);
  files.push(doc);
  altKey(WXK_RETURN);
  EXPECT_EQ(printedPages(out_), (std::vector<int>{1, 2}));

  // The form definition chosen is handed to the next open, and only to it.
  {
    ostrell::test::ExpectModal form([&](wxDialog* d) {
      auto* name = dynamic_cast<wxComboBox*>(wxWindow::FindWindowByName("name", d));
      if (name == nullptr) return static_cast<int>(wxID_CANCEL);
      name->SetValue("F1TEST");
      return static_cast<int>(wxID_OK);
    });
    menuCommand(502);
    EXPECT_EQ(form.count(), 1);
  }
  EXPECT_EQ(WinvwStart().formDefinition, "F1TEST");
  PressoDropFiles({doc});
  EXPECT_EQ(WinvwStart().formDefinition, "");

  ostrell::test::ExpectModal about([&](wxDialog* d) {
    auto* dialog = dynamic_cast<ui::Dialog*>(d);
    if (dialog == nullptr) return static_cast<int>(wxID_CANCEL);
    EXPECT_EQ(dialog->GetTitle().utf8_string(), ui::loadText(5032));
    EXPECT_NE(dialog->getText(5023).find("1.52"), std::string::npos);
    ostrell::test::pictureForDeveloper(d, "presso_about");
    return static_cast<int>(ui::kIdOk);
  });
  menuCommand(707);
  EXPECT_EQ(about.count(), 1);
  menuCommand(412);
  EXPECT_EQ(help_, std::vector<int>{-1});
  ostrell::test::pictureForDeveloper(PressoMainWindow(), "presso_icon");
}

// /M:O bars opening (grey item, keys ignored), /H: leaves items out, and the
// letters of the print conversation bar and free them again.
TEST_F(PressoRun, BarredAndLeftOutCommandsStayOutOfReach) {
  PortFileDialog files;
  ASSERT_TRUE(PressoStartUp({"/L", "/M:OF"}));
  EXPECT_EQ(files.asked(), 0) << "no open dialog while opening is barred";
  EXPECT_FALSE(menuItem(501)->IsEnabled());
  EXPECT_FALSE(menuItem(502)->IsEnabled());
  altKey('O');
  menuCommand(501);
  EXPECT_EQ(files.asked(), 0);
  EXPECT_EQ(PressoEnableItems("o", true), 1);
  EXPECT_TRUE(menuItem(501)->IsEnabled());
  EXPECT_EQ(PressoEnableItems("", true), 0);
  EXPECT_EQ(PressoEnableItems(std::string(256, 'O'), false), 0);
  EXPECT_TRUE(menuItem(501)->IsEnabled());
  files.pushCancel();
  altKey('O');
  EXPECT_EQ(files.asked(), 1);
  PressoShutDown();

  ASSERT_TRUE(PressoStartUp({"/L", "/H:oA"}));
  EXPECT_EQ(files.asked(), 1) << "/H:O bars opening too";
  EXPECT_EQ(menuItem(501), nullptr);
  EXPECT_EQ(menuItem(707), nullptr);
  EXPECT_NE(menuItem(502), nullptr);
  EXPECT_NE(menuItem(412), nullptr);
  PressoShutDown();

  // C bars closing until it is freed.
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/M:C"}));
  PressoMainWindow()->Close();
  EXPECT_FALSE(PressoEnded());
  PressoEnableItems("c", true);
  PressoMainWindow()->Close();
  EXPECT_TRUE(PressoEnded());
}

TEST_F(PressoRun, TheAboutBoxShowsAtTheFirstStartOnlyAndAMissingEntryEndsTheStart) {
  ostrell::test::ExpectModal about([&](wxDialog*) { return static_cast<int>(ui::kIdOk); });
  ASSERT_TRUE(PressoStartUp({"/N"}));
  EXPECT_EQ(about.count(), 1);
  EXPECT_EQ(WinvwSettingString("Misc", "LOGOP", ""), "TRUE");
  PressoShutDown();
  ASSERT_TRUE(PressoStartUp({"/N"}));
  EXPECT_EQ(about.count(), 1);
  PressoShutDown();

  answers_.push(ui::kIdOk);
  EXPECT_FALSE(PressoStartUp({"/L", "/N", "/D:KVXNOPRT.DLL"}));
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.asked()[0].text.find("ZYPPort"), std::string::npos) << answers_.asked()[0].text;
}

// The print conversation: NEWFILE prints what it names with its switches,
// the letters bar commands, a document that cannot be opened ends the
// program, and so does [CLOSE].
TEST_F(PressoRun, ThePrintConversationPrintsWhatItIsHandedAndEndsTheProgram) {
  const std::string doc = document(4);
  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/P", "/I:TPRESSO", toFile()}));
  EXPECT_EQ(WinvwDdeServiceName(), "TPRESSO");
  std::string title;
  WinvwPrinting().onSheet = [&](int) { title = PressoMainWindow()->GetTitle().utf8_string(); };
  EXPECT_EQ(talk("TPRESSO", {"ackpoke", "NEWFILE", doc + " /R:2-3 /T:Quarter", "ackpoke", "DISABLE", "O"}),
            (std::vector<std::string>{"taken", "taken"}));
  ostrell::test::processPending();
  EXPECT_EQ(printedPages(out_), (std::vector<int>{2, 3}));
  EXPECT_EQ(title, ui::loadText(2300) + " - Quarter");
  EXPECT_FALSE(PressoEnded());
  EXPECT_FALSE(menuItem(501)->IsEnabled());
  EXPECT_EQ(talk("TPRESSO", {"ackpoke", "ZOOM", "200", "ackexecute", "[HIDE]"}),
            (std::vector<std::string>{"refused", "refused"}));

  answers_.push(ui::kIdOk);
  EXPECT_EQ(talk("TPRESSO", {"ackpoke", "NEWFILE", (dir_ / "missing.afp").string()}),
            std::vector<std::string>{"taken"});
  ostrell::dde::Client::pump(5000, [] { return PressoEnded(); });
  EXPECT_TRUE(PressoEnded()) << "a handed document that cannot be opened ends the program";
  PressoShutDown();

  ASSERT_TRUE(PressoStartUp({"/L", "/N", "/M:C", "/I:TPRESSO"}));
  EXPECT_EQ(talk("TPRESSO", {"ackexecute", "[CLOSE]"}), std::vector<std::string>{"taken"});
  ostrell::dde::Client::pump(5000, [] { return PressoEnded(); });
  EXPECT_TRUE(PressoEnded()) << "[CLOSE] ends the program although C barred closing";
}

}  // namespace
