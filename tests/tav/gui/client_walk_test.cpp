// A user's walk through the end-user client: the application object started
// in-process as the program starts it, on a copy of the sample archive and
// settings hives of the test's own, driven by command ids, events and
// scripted answers from the logon dialog to the exit. Each step checks what
// it made, and leaves a picture for the developer.
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/aui/auibook.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/process.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tav/gui/app/app.h"
#include "tav/gui/widgets/column_list.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/about.h"
#include "tav/gui/env/env.h"
#include "tav/gui/view/export.h"
#include "tav/gui/tools/external_apps.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/folder/folder_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/view/goto.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/notes/page_notes.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_queue.h"
#include "tav/gui/print/print_worker.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/app/program_joins.h"
#include "tav/gui/tools/tools.h"
#include "tav/gui/view/view_commands.h"
#include "tav/gui/view/zoom_dialog.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace ids = gui_ids;
namespace t = ostrell::test;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;

const std::string kCommon = GuiSettingsKey({"Common"});
const std::string kClient = GuiSettingsKey({"Client"});
constexpr const char* kServer = "Sample";
constexpr const char* kFolder = "Customer documents";
constexpr int kRectangleTool = 34002;

// A dialog's picture, taken while the walk answers it.
void pictureForDeveloperOf(wxWindow* dialog, const std::string& name) {
  t::pictureForDeveloper(dialog, "walk-" + name + ".png");
}

int templateOf(wxDialog* d) {
  auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
  return dialog != nullptr ? dialog->templateId() : 0;
}

void send(wxWindow* target, int command) {
  wxCommandEvent event(wxEVT_MENU, command);
  event.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(event);
}

bool enabled(wxWindow* target, int command) {
  wxUpdateUIEvent event(command);
  event.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(event);
  return event.GetEnabled();
}

void settle() {
  for (int i = 0; i < 3; ++i) {
    t::processPending();
    wxTheApp->ProcessIdle();
  }
}

// Pixels that are not white (nor the grey around the page) in the image.
int inked(const wxImage& i) {
  int n = 0;
  for (int y = 0; y < i.GetHeight(); ++y)
    for (int x = 0; x < i.GetWidth(); ++x)
      n += i.GetRed(x, y) < 96 && i.GetGreen(x, y) < 96 && i.GetBlue(x, y) < 96;
  return n;
}

// A temporary file of a client run: a letter D, R, P, I or U, a number, '-',
// the process id in hex and ".Q32".
bool runFile(const std::string& name) {
  size_t i = 0;
  if (name.empty() || std::string("DRPIU").find(name[0]) == std::string::npos) return false;
  for (i = 1; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
  }
  if (i == 1 || i >= name.size() || name[i] != '-') return false;
  const size_t hex = ++i;
  for (; i < name.size() && std::isxdigit(static_cast<unsigned char>(name[i])); ++i) {
  }
  return i > hex && name.substr(i) == ".Q32";
}

std::string output(std::vector<std::string> args) { return ostrell::os::runProgramForOutput(args).output; }

int pdfPages(const std::string& file) {
  const std::string info = output({"pdfinfo", file});
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The program folder, the sample archive and its client folder, all copies
// the walk may change.
class SampleCopy {
 public:
  SampleCopy() {
    fs::create_directories(dir_ / "program");
    const fs::path bin = t::binDir();
    // The program's libraries, language and tables as an installed client has them.
    for (const auto& e : fs::directory_iterator(bin))
      fs::create_symlink(e.path(), dir_ / "program" / e.path().filename());
    const fs::path build = bin.parent_path();
    fs::copy(build / "sample-archive", dir_ / "archive", fs::copy_options::recursive);
    fs::copy(build / "sample-client", dir_ / "client", fs::copy_options::recursive);
    Registry user(Hive::User);
    user.deleteKey("Software");
    const std::string server = kCommon + "\\@SRV@_" + kServer;
    user.writeString(server, "HOST", kServer);
    user.writeString(server, "PROTOCOL", "1");
    user.writeString(server, "DIRECTORY", (dir_ / "archive").string());
    user.writeString(server, "UNIFIED", "0");
    user.writeString(kCommon + "\\Servers", "SERVERS", kServer);
    user.writeString(kClient + "\\Preferences", "SHOWLOGO", "0");
    user.writeString(kClient + "\\Preferences", "GRAPHIC_NOTES", "1");
    user.createKey(kClient);
    Registry(Hive::Machine).writeString(kCommon + "\\Paths", "QVR", (dir_ / "client").string());
  }
  fs::path program() const { return dir_ / "program"; }
  fs::path path(const std::string& name) const { return dir_ / name; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

class ClientWalkTest : public t::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    cwd_ = fs::current_path();
    const char* install = std::getenv("OSTRELL_INSTALL_DIR");
    savedInstall_ = install != nullptr ? install : "";
    const char* pictures = std::getenv("OSTRELL_SCREENSHOT_DIR");
    pictures_ = pictures != nullptr;
    sample_ = std::make_unique<SampleCopy>();
    setenv("OSTRELL_INSTALL_DIR", sample_->program().c_str(), 1);
    GuiStartHooks() = GuiStartHookTable();
    // No print system here: the file printer is the only one, writing into the test's folder.
    ostrell::print::setDestinationLayer(
        std::make_unique<t::FakeDestinations>(std::make_shared<t::FakeDestinations::Shared>()));
    // Leftover documents and the tools, then the engines and their joins, as
    // the program's entry binds them.
    GuiJoinProgramEngines();
  }
  void TearDown() override {
    GuiStartHooks() = GuiStartHookTable();
    if (GuiApp().mainFrame != nullptr && GuiLogon().session != nullptr) {
      // A test that stopped half-way logs off as the user would.
      ScriptedAnswers yes({ostrell::ui::kIdYes});
      send(frame(), kGuiCmdLogoff);
      settle();
    }
    if (GuiApp().mainFrame != nullptr) {
      ScriptedAnswers quiet;
      GuiApp().mainFrame->Destroy();
      GuiExitInstance();
    }
    t::processPending();
    GuiPrintHooks() = GuiPrintWorkerHooks{};
    AfpEngine_SetPageFrameHook(nullptr, nullptr);
    LineEngine_SetPageHook(nullptr, nullptr);
    ImageEngine_SetPageFrameHook(nullptr, nullptr);
    ostrell::print::setDestinationLayer(nullptr);
    setenv("OSTRELL_INSTALL_DIR", savedInstall_.c_str(), 1);
    fs::current_path(cwd_);
    sample_.reset();
    GuiTest::TearDown();
  }

  bool start(std::vector<std::string> args) {
    args_ = std::move(args);
    args_.insert(args_.begin(), "qvrgui32");
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    GuiSetCommandLine(static_cast<int>(args_.size()), argv_.data());
    return GuiInitApplication() && GuiInitInstance();
  }

  CMainFrame* frame() const { return GuiMainFrame(); }
  std::string pane(int index) const { return frame()->StatusBar()->GetStatusText(index).utf8_string(); }
  std::string paneText(int id) const { return frame()->StatusPanes()->text(id); }

  // The main frame as the screen shows it, and what the view draws now.
  void picture(const std::string& name, CQvrView* view = nullptr) {
    frame()->Refresh(false);
    frame()->Update();
    t::pictureForDeveloper(frame(), "walk-" + name + ".png");
    if (pictures_ && view != nullptr) {
      if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
      view->RenderOffScreen().ConvertToImage().SaveFile(
          (fs::path(std::getenv("OSTRELL_SCREENSHOT_DIR")) / ("walk-view-" + name + ".png")).string(),
          wxBITMAP_TYPE_PNG);
    }
  }

  // Selects the first row of the list whose hit is of the application and
  // views it; when which is given, the first such row it accepts.
  CQvrView* view(CFolderDlg* w, const char* application, const std::function<bool(int row)>& which = nullptr) {
    CDocList* list = w->DocList();
    int chosen = -1;
    for (int r = 0; r < list->GetRowCount() && chosen < 0; ++r) {
      QvrHit* hit = list->GetHitAt(r);
      if (hit != nullptr && hit->app != nullptr && (application == nullptr || std::string(hit->app->name) == application) && (!which || which(r)))
        chosen = r;
    }
    EXPECT_GE(chosen, 0) << application;
    if (chosen < 0) return nullptr;
    for (int r = 0; r < list->GetRowCount(); ++r) list->SelectRow(r, r == chosen);
    {
      ScriptedAnswers boxes;
      w->OnView();
      settle();
      EXPECT_TRUE(boxes.texts().empty()) << application << ": " << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    }
    CQvrView* v = GuiActiveView();
    EXPECT_NE(v, nullptr) << application;
    EXPECT_EQ(v != nullptr && v->Doc() != nullptr ? QvrCs_GetDocHit(v->Doc()) : nullptr, list->GetHitAt(chosen));
    if (v != nullptr) {
      settle();
      v->Refresh();
      v->Update();
    }
    return v;
  }

  // The frame's close command closes the active document and its window.
  void close(CQvrView* v) {
    EXPECT_EQ(GuiActiveView(), v);
    const size_t before = GuiLiveViews().size();
    ScriptedAnswers quiet;
    send(frame(), gui_view_cmd::kCloseDocument);
    settle();
    EXPECT_EQ(GuiLiveViews().size(), before - 1);
  }

  static std::vector<QvrNote*> notes(QvrOpenDoc* doc) {
    std::vector<QvrNote*> out;
    for (QvrNote* n = QvrCs_GetFirstNote(doc); n != nullptr; n = QvrCs_GetNextNote(n)) out.push_back(n);
    return out;
  }

  // Prints the document in the view to the file printer and waits for the file.
  std::string printToFile(CQvrView* v, const std::string& name) {
    const std::string pdf = sample_->path(name).string();
    ostrell::print::PrinterSettings settings;
    settings.setPaper(ostrell::print::Paper::Letter);
    settings.outputFile = pdf;
    Registry store(Hive::User);
    EXPECT_TRUE(ostrell::print::writePrinterSettings(store, ostrell::print::kFilePrinterName, settings));
    GuiPrintDevModeCache().clear();
    int shown = 0;
    ExpectModal modal([&](wxDialog* d) {
      shown = templateOf(d);
      auto* dialog = dynamic_cast<CPrintDocDlg*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      EXPECT_EQ(dialog->getString(ids::kControlPrintPrinters, dialog->getSelection(ids::kControlPrintPrinters))
                    .rfind(ostrell::print::kFilePrinterName, 0),
                0u);
      dialog->PressOk();
      return d->GetReturnCode();
    });
    // Ctrl+P: the toolkit brings the File menu, its custom commands among
    // them, up to date before it runs the print item.
    wxMenuBar* bar = frame()->GetMenuBar();
    EXPECT_NE(bar, nullptr);
    if (bar != nullptr) {
      bar->GetMenu(0)->UpdateUI();
      wxMenuItem* custom = bar->FindItem(gui_view_cmd::kCustomFirst);
      EXPECT_NE(custom, nullptr);
      EXPECT_EQ(custom != nullptr ? custom->GetItemLabelText() : wxString(), "Command 1");
    }
    send(v, gui_view_cmd::kPrint);
    EXPECT_EQ(shown, static_cast<int>(ids::kDialogPrint));
    // The worker prints apart and posts its ends to this thread.
    ScriptedAnswers boxes;
    for (int i = 0; i < 3000; ++i) {
      bool idle = false;
      {
        std::lock_guard lock(GuiGlobals().printQueueMutex);
        idle = GuiPrintQueue().head == nullptr;
      }
      if (idle && fs::exists(pdf) && pdfPages(pdf) > 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      t::processPending();
    }
    settle();
    EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    return pdf;
  }

  // Starts the client and logs on at its logon dialog as the user, then
  // opens the folder from the folder list that follows, as a user clicks
  // through both.
  void logOn(const char* user, const char* password, const char* folder = kFolder) {
    int logons = 0, lists = 0;
    ExpectModal answers([&](wxDialog* d) {
      if (auto* logon = dynamic_cast<CLogonDlg*>(d)) {
        ++logons;
        logon->setText(ids::kControlUserId, user);
        logon->setText(ids::kControlPassword, password);
        t::pressButton(logon, kIdOk);
        return d->GetReturnCode();
      }
      if (auto* list = dynamic_cast<CFolderListDlg*>(d)) {
        ++lists;
        int chosen = -1;
        for (size_t i = 0; i < GuiLogon().folderNames.size(); ++i)
          if (const char* name = GuiLogon().folderNames[i].name; name != nullptr && std::string(name) == folder)
            chosen = static_cast<int>(i);
        EXPECT_GE(chosen, 0) << folder;
        list->list()->SetCurSel(chosen);
        t::pressButton(list, kIdOk);
        return d->GetReturnCode();
      }
      ADD_FAILURE() << "unexpected dialog " << templateOf(d);
      return static_cast<int>(kIdCancel);
    });
    ASSERT_TRUE(start({"/S", kServer}));
    ASSERT_NE(frame(), nullptr);
    frame()->SetSize(1100, 800);
    settle();
    ASSERT_EQ(logons, 1);
    ASSERT_EQ(lists, 1);
    ASSERT_NE(GuiLogon().session, nullptr);
  }

  CFolderDlg* folderWindow() const {
    return GuiLogon().session != nullptr ? CFolderDlg::FromFolder(QvrCs_GetLastOpenFolder(GuiLogon().session))
                                         : nullptr;
  }

  // Types the account (a Like pattern) and, when given, a date range into the
  // criteria and clicks Search; the texts of the message boxes it raised.
  std::vector<std::string> search(CFolderDlg* w, const std::string& account, const std::string& from = "",
                                  const std::string& to = "") {
    GuiCriteriaRow* accountRow = w->RowOfField(0);
    GuiCriteriaRow* dateRow = w->RowOfField(2);
    EXPECT_NE(accountRow, nullptr);
    EXPECT_NE(dateRow, nullptr);
    if (accountRow == nullptr || dateRow == nullptr) return {"no criteria rows"};
    w->ApplyOperator(*accountRow, QVR_OP_LIKE);
    CFolderDlg::SetValueText(accountRow->first, account);
    if (!from.empty()) {
      w->ApplyOperator(*dateRow, QVR_OP_BETWEEN);
      CFolderDlg::SetValueText(dateRow->first, from);
      CFolderDlg::SetValueText(dateRow->second, to);
    }
    ScriptedAnswers boxes;
    t::pressButton(w, ids::kControlSearch);
    settle();
    return boxes.texts();
  }

  // The first row of a hit of the application and, when given, of that
  // account and date (as the list shows them).
  static int rowOf(CFolderDlg* w, const std::string& account, const std::string& day, const char* application) {
    CDocList* list = w->DocList();
    auto trimmed = [&](int row, int column) {
      std::string cell = list->GetCellText(row, column);
      cell.erase(cell.find_last_not_of(' ') + 1);
      return cell;
    };
    for (int r = 0; r < list->GetRowCount(); ++r) {
      QvrHit* hit = list->GetHitAt(r);
      if (hit != nullptr && hit->app != nullptr && (application == nullptr || std::string(hit->app->name) == application) &&
          (account.empty() || trimmed(r, 0) == account) && (day.empty() || trimmed(r, 2) == day))
        return r;
    }
    return -1;
  }

  // The menu of the menu bar that holds the item, brought up to date as the
  // toolkit does when the user opens it (and opens the submenu on the way).
  wxMenuItem* openMenuAt(int command) {
    wxMenuBar* bar = frame()->GetMenuBar();
    if (bar == nullptr) return nullptr;
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
      wxMenu* top = bar->GetMenu(i);
      wxMenu* holder = nullptr;
      wxMenuItem* item = top->FindItem(ostrell::ui::windowId(command), &holder);
      if (item == nullptr) continue;
      wxMenuEvent open(wxEVT_MENU_OPEN, 0, top);
      wxMenuBase::ProcessMenuEvent(top, open, frame());
      if (holder != nullptr && holder != top) {
        // The popup's own item must be enabled for the user to reach it.
        for (wxMenuItem* popup : top->GetMenuItems())
          if (popup->GetSubMenu() == holder && !popup->IsEnabled()) return nullptr;
        wxMenuEvent sub(wxEVT_MENU_OPEN, 0, holder);
        wxMenuBase::ProcessMenuEvent(holder, sub, frame());
      }
      return item;
    }
    return nullptr;
  }

  // Whether the user can choose the menu item now.
  bool offered(int command) {
    wxMenuItem* item = openMenuAt(command);
    return item != nullptr && item->IsEnabled();
  }

  // Chooses the menu item as the user's click does: open its menu, then the
  // item's command goes to the main frame; false (and nothing sent) when the
  // item is greyed.
  bool choose(int command) {
    if (!offered(command)) return false;
    wxCommandEvent event(wxEVT_MENU, ostrell::ui::windowId(command));
    event.SetEventObject(frame()->GetMenuBar()->FindItem(ostrell::ui::windowId(command))->GetMenu());
    frame()->GetEventHandler()->ProcessEvent(event);
    settle();
    return true;
  }

  // Double-click on the hit of that row in the document list, as the user
  // opens a document.
  CQvrView* openRow(CFolderDlg* w, int row) {
    EXPECT_GE(row, 0);
    if (row < 0) return nullptr;
    CDocList* list = w->DocList();
    for (int r = 0; r < list->GetRowCount(); ++r) list->SelectRow(r, r == row);
    {
      ScriptedAnswers boxes;
      w->OnView();
      settle();
      EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    }
    CQvrView* v = GuiActiveView();
    // The page is on the screen before the user acts on it: its first paint
    // is done.
    if (v != nullptr) t::captureWindow(v);
    settle();
    return v;
  }

  // A real double click on the row's account in the document list, the
  // pointer moved there first; the view that came to the front.
  CQvrView* doubleClickRow(CFolderDlg* w, int row) {
    EXPECT_GE(row, 0);
    if (row < 0) return nullptr;
    CDocList* list = w->DocList();
    GuiShowActiveFolderWindow();
    settle();
    list->SetTopRow(row);
    list->Refresh();
    list->Update();
    const wxRect r = list->GetScreenRect();
    // The list keeps its last page full, so the row need not be the top one.
    const int y = list->HeaderHeight() + (row - list->GetTopRow()) * list->RowHeight() + list->RowHeight() / 2;
    EXPECT_LT(y, r.GetHeight());
    wxUIActionSimulator mouse;
    mouse.MouseMove(r.GetLeft() + list->ColumnLeft(CDocList::kFirstDataColumn) + 8, r.GetTop() + y);
    idleFor(50);
    ScriptedAnswers boxes;
    mouse.MouseDblClick();
    idleFor(600);
    EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    CQvrView* v = GuiActiveView();
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(v != nullptr ? QvrCs_GetDocHit(v->Doc()) : nullptr, list->GetHitAt(row));
    return v;
  }

  // A left-button drag in the view from one point to another.
  static void drag(CQvrView* v, wxPoint from, wxPoint to) {
    auto mouse = [&](wxEventType type, wxPoint at, bool down) {
      wxMouseEvent event(type);
      event.m_x = at.x;
      event.m_y = at.y;
      event.m_leftDown = down;
      event.SetEventObject(v);
      v->GetEventHandler()->ProcessEvent(event);
    };
    mouse(wxEVT_LEFT_DOWN, from, true);
    for (int step = 1; step <= 4; ++step)
      mouse(wxEVT_MOTION, from + wxPoint((to.x - from.x) * step / 4, (to.y - from.y) * step / 4), true);
    mouse(wxEVT_LEFT_UP, to, false);
    settle();
  }

  // Lets the toolkit run for a while: timers tick, idle updates run.
  static void idleFor(int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      wxTheApp->Yield(true);
      wxTheApp->ProcessIdle();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Gives the control the keys as the user's click does: the pointer over
  // it, for the X server hands the keys to the window under the pointer.
  static void pointAt(wxWindow* focus) {
    focus->SetFocus();
    settle();
    const wxRect r = focus->GetScreenRect();
    wxUIActionSimulator().MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    idleFor(50);
  }
  // The next key, as a real key event through the X server to whatever has
  // the keys now (the focused control, an open menu), accelerators and menu
  // mnemonics first.
  static void typeKey(int key, int modifiers = wxMOD_NONE) {
    wxUIActionSimulator().Char(key, modifiers);
    idleFor(200);
  }
  static void typeText(const char* text) {
    wxUIActionSimulator().Text(text);
    idleFor(200);
  }
  // Presses a key in the control, as the user does.
  static void pressKey(wxWindow* focus, int key, int modifiers = wxMOD_NONE) {
    pointAt(focus);
    typeKey(key, modifiers);
  }

  // Ends the client as File > Exit does.
  void exitClient() {
    ScriptedAnswers boxes({ostrell::ui::kIdYes});
    choose(kGuiCmdExit);
    t::processPending();
    if (GuiMainFrame() != nullptr) GuiMainFrame()->Close(true);
    t::processPending();
    GuiExitInstance();
    t::processPending();
  }

  std::unique_ptr<SampleCopy> sample_;
  fs::path cwd_;
  std::string savedInstall_;
  bool pictures_ = false;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

TEST_F(ClientWalkTest, FromTheLogonDialogToTheExit) {
  std::set<fs::path> listingFiles;
  // ---- Start and log on at the dialog; the folder list comes next.
  int logons = 0, lists = 0;
  std::vector<std::string> folders;
  ExpectModal answers([&](wxDialog* d) {
    if (auto* logon = dynamic_cast<CLogonDlg*>(d)) {
      ++logons;
      logon->setText(ids::kControlUserId, "ADMIN");
      logon->setText(ids::kControlPassword, "admin");
      pictureForDeveloperOf(logon, "logon");
      t::pressButton(logon, kIdOk);
      return d->GetReturnCode();
    }
    if (auto* list = dynamic_cast<CFolderListDlg*>(d)) {
      ++lists;
      CColumnList* rows = list->list();
      int chosen = -1;
      for (const QvrNamePair& f : GuiLogon().folderNames) {
        folders.emplace_back(f.name != nullptr ? f.name : "");
        if (folders.back() == kFolder) chosen = static_cast<int>(folders.size()) - 1;
      }
      EXPECT_EQ(rows->GetItemCount(), static_cast<int>(folders.size()));
      EXPECT_GE(chosen, 0);
      rows->SetCurSel(chosen);
      pictureForDeveloperOf(list, "folder-list");
      t::pressButton(list, kIdOk);
      return d->GetReturnCode();
    }
    ADD_FAILURE() << "unexpected dialog " << templateOf(d);
    return static_cast<int>(kIdCancel);
  });
  ASSERT_TRUE(start({"/S", kServer}));
  ASSERT_NE(frame(), nullptr);
  frame()->SetSize(1100, 800);
  settle();
  EXPECT_EQ(logons, 1);
  EXPECT_EQ(lists, 1);
  EXPECT_EQ(folders, (std::vector<std::string>{kFolder, "Invoices"}));
  ASSERT_NE(GuiLogon().session, nullptr);
  EXPECT_EQ(GuiLogon().userId, "ADMIN");
  CFolderDlg* w = CFolderDlg::FromFolder(QvrCs_GetLastOpenFolder(GuiLogon().session));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->FolderName(), kFolder);
  picture("folder");

  // ---- Criteria: an account pattern and a date range; search.
  GuiCriteriaRow* account = w->RowOfField(0);
  GuiCriteriaRow* date = w->RowOfField(2);
  ASSERT_NE(account, nullptr);
  ASSERT_NE(date, nullptr);
  w->ApplyOperator(*account, QVR_OP_LIKE);
  CFolderDlg::SetValueText(account->first, "A-100%");
  w->ApplyOperator(*date, QVR_OP_BETWEEN);
  CFolderDlg::SetValueText(date->first, "01/01/2024");
  CFolderDlg::SetValueText(date->second, "06/30/2024");
  {
    ScriptedAnswers boxes;
    wxCommandEvent search(wxEVT_BUTTON, ids::kControlSearch);
    search.SetEventObject(w->FindWindow(ids::kControlSearch));
    w->GetEventHandler()->ProcessEvent(search);
    settle();
    EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
  }
  CDocList* list = w->DocList();
  const int hits = QvrCs_GetHitCount(GuiLogon().session, w->Folder());
  ASSERT_GT(hits, 5);
  EXPECT_EQ(list->GetRowCount(), hits);
  EXPECT_EQ(pane(kGuiHitCountPane), std::string(hits < 10 ? "     " : hits < 100 ? "    " : "   ") + std::to_string(hits));
  std::map<std::string, int> kinds;
  for (int r = 0; r < list->GetRowCount(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(list->GetCellText(r, 0).rfind("A-100", 0), 0u) << list->GetCellText(r, 0);
    const std::string day = list->GetCellText(r, 2);
    EXPECT_TRUE(day.size() == 10 && day.substr(6) == "2024" && day.substr(0, 2) <= "06") << day;
    QvrHit* hit = list->GetHitAt(r);
    ASSERT_NE(hit, nullptr);
    ++kinds[hit->app->name];
  }
  picture("hits");

  // ---- One document of each kind; each draws its page.
  struct Kind {
    const char* application;
    const char* title;
    char engine;
  };
  const Kind kindsToOpen[] = {{"INVTXT", "INVOICE", kViewerLine},
                              {"STMTEBC", "STATEMENT", kViewerLine},
                              {"STMTAFP", "STATEMENT", kViewerAfp},
                              {"INVPDF", "INVOICE", kViewerPdf},
                              {"SCANTIF", nullptr, kViewerImage}};
  for (const Kind& k : kindsToOpen) {
    SCOPED_TRACE(k.application);
    if (kinds[k.application] == 0) {
      ADD_FAILURE() << "no hit of this kind";
      continue;
    }
    CQvrView* v = view(w, k.application);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->Opened());
    EXPECT_EQ(v->GetCurrentPage(), 1);
    const wxImage shown = v->RenderOffScreen().ConvertToImage();
    EXPECT_GT(inked(shown), 200);
    picture(std::string("open-") + k.application, v);
    close(v);
  }

  // ---- The CSV attachment goes to the program the desktop associates with
  // its type: a fake one on PATH that copies what it got and runs until told
  // to stop.
  {
    const fs::path fake = sample_->path("desktop");
    const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    const char* oldData = std::getenv("XDG_DATA_HOME");
    const std::string savedData = oldData != nullptr ? oldData : "";
    auto write = [](const fs::path& p, const std::string& text, bool program) {
      fs::create_directories(p.parent_path());
      std::ofstream(p, std::ios::binary) << text;
      if (program) fs::permissions(p, fs::perms::owner_all);
    };
    write(fake / "bin/xdg-mime",
          "#!/bin/sh\n"
          "if [ \"$2\" = filetype ]; then echo text/csv; exit 0; fi\n"
          "if [ \"$2\" = default ] && [ \"$3\" = text/csv ]; then echo walk-sheet.desktop; fi\n",
          true);
    write(fake / "bin/walk-sheet",
          "#!/bin/sh\n"
          "cp \"$1\" \"$WALK_DIR/got\"\n"
          "printf '%s' \"$1\" > \"$WALK_DIR/name\"\n"
          "while [ ! -e \"$WALK_DIR/stop\" ]; do sleep 0.02; done\n",
          true);
    write(fake / "share/applications/walk-sheet.desktop", "[Desktop Entry]\nName=Sheet\nExec=walk-sheet %f\n", false);
    setenv("PATH", ((fake / "bin").string() + ":" + oldPath).c_str(), 1);
    setenv("XDG_DATA_HOME", (fake / "share").c_str(), 1);
    setenv("WALK_DIR", fake.c_str(), 1);

    auto waitFor = [](const std::function<bool()>& done) {
      for (int i = 0; i < 1000 && !done(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        t::processPending();
      }
      return done();
    };
    ASSERT_GT(kinds["ATTACH"], 0);
    int chosen = -1;
    for (int r = 0; r < list->GetRowCount() && chosen < 0; ++r)
      if (std::string(list->GetHitAt(r)->app->name) == "ATTACH") chosen = r;
    for (int r = 0; r < list->GetRowCount(); ++r) list->SelectRow(r, r == chosen);
    // A program that ends within the hand-over time passed its file on to
    // one already running; this one runs for as long as the walk says.
    GuiExternalApps().handOverTime = std::chrono::milliseconds(0);
    const size_t viewsBefore = GuiLiveViews().size();
    {
      ScriptedAnswers boxes;
      w->OnView();
      settle();
      EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    }
    EXPECT_EQ(GuiLiveViews().size(), viewsBefore);  // no view of its own
    picture("attachment");
    ASSERT_TRUE(waitFor([&] { return fs::exists(fake / "name") && fs::exists(fake / "got"); }));
    const fs::path handed = readFile((fake / "name").string());
    char pid[16];
    std::snprintf(pid, sizeof pid, "%x", static_cast<unsigned>(::getpid()));
    EXPECT_EQ(handed.parent_path().string() + "/", GuiGlobals().dataFolder);
    EXPECT_EQ(handed.filename().string(), std::string("U0-") + pid + ".csv");  // the first free name
    // The sample's attachment: a heading row and two rows of the hit's account.
    const std::string got = readFile((fake / "got").string());
    std::string account = list->GetCellText(chosen, 0);
    account.erase(account.find_last_not_of(' ') + 1);
    EXPECT_EQ(got.rfind("account,date,amount\r\n" + account + ",", 0), 0u) << got;
    EXPECT_EQ(std::count(got.begin(), got.end(), '\n'), 3) << got;
    EXPECT_TRUE(fs::exists(handed));
    EXPECT_EQ(GuiExternalProcessCount(), 1);
    // The program ends: its file goes with it.
    std::ofstream(fake / "stop").put('x');
    EXPECT_TRUE(waitFor([] { return GuiExternalProcessCount() == 0; }));
    EXPECT_TRUE(waitFor([&] { return !fs::exists(handed); })) << handed;
    setenv("PATH", oldPath.c_str(), 1);
    if (oldData != nullptr)
      setenv("XDG_DATA_HOME", savedData.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    unsetenv("WALK_DIR");
    GuiExternalApps().handOverTime = GuiExternalAppHooks().handOverTime;
  }

  // ---- Paging and go-to on the sample's statement of five pages: each page
  // the view comes to is named in the status bar and draws other text.
  {
    auto trimmed = [&](int row, int column) {
      std::string cell = list->GetCellText(row, column);
      cell.erase(cell.find_last_not_of(' ') + 1);
      return cell;
    };
    CQvrView* pages =
        view(w, "STMTEBC", [&](int r) { return trimmed(r, 0) == "A-1009" && trimmed(r, 2) == "06/28/2024"; });
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(pages->PageCount(), 5);
    // The main frame's timer brings the page pane up to date; the walk does
    // what a tick of it does.
    auto at = [&](int page) {
      settle();
      EXPECT_EQ(pages->GetCurrentPage(), page);
      const wxImage shown = pages->RenderOffScreen().ConvertToImage();
      EXPECT_TRUE(GuiViewHooksTable().repaintStatusBar);
      if (GuiViewHooksTable().repaintStatusBar) GuiViewHooksTable().repaintStatusBar();
      EXPECT_EQ(paneText(ids::kPanePage), "Page " + std::to_string(page) + " of 5");
      return shown;
    };
    auto same = [](const wxImage& a, const wxImage& b) {
      return a.GetSize() == b.GetSize() &&
             std::equal(a.GetData(), a.GetData() + 3 * a.GetWidth() * a.GetHeight(), b.GetData());
    };
    const wxImage first = at(1);
    EXPECT_GT(inked(first), 200);
    EXPECT_FALSE(enabled(pages, gui_view_cmd::kPreviousPage));
    EXPECT_TRUE(enabled(pages, gui_view_cmd::kNextPage));
    send(pages, gui_view_cmd::kNextPage);
    const wxImage second = at(2);
    EXPECT_GT(inked(second), 200);
    EXPECT_FALSE(same(first, second));
    picture("page-2", pages);
    send(pages, gui_view_cmd::kPreviousPage);
    const wxImage back = at(1);
    EXPECT_FALSE(same(back, second));
    send(pages, gui_view_cmd::kLastPage);
    const wxImage last = at(5);
    EXPECT_FALSE(same(last, back));
    EXPECT_FALSE(same(last, second));
    // Nothing after the last page: the command is off and does nothing.
    EXPECT_FALSE(enabled(pages, gui_view_cmd::kNextPage));
    send(pages, gui_view_cmd::kNextPage);
    at(5);
    send(pages, gui_view_cmd::kFirstPage);
    EXPECT_TRUE(same(at(1), back));
    {
      send(pages, gui_view_cmd::kGoTo);
      CGoToDlg* go = GuiGoToDialogOf(*pages);
      ASSERT_NE(go, nullptr);
      ASSERT_FALSE(go->Sections().empty());
      const GuiGoToSection& numbers = go->Sections()[0];
      ASSERT_EQ(numbers.kind, GuiGoToKind::PageList);
      ASSERT_NE(numbers.content, nullptr);
      EXPECT_EQ(numbers.content->GetItemCount(), 5);
      numbers.content->SetCurSel(2);
      picture("goto");
      t::pressButton(go, kIdOk);
      EXPECT_FALSE(go->IsShown());
    }
    const wxImage third = at(3);
    for (const wxImage* other : {&back, &second, &last}) EXPECT_FALSE(same(third, *other));
    picture("page-3", pages);
    // Find > Find..., Find All: a listing of the account's lines, one a page.
    {
      const size_t viewsBefore = GuiLiveViews().size();
      ExpectModal find([&](wxDialog* d) {
        auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
        if (dialog == nullptr) return static_cast<int>(kIdCancel);
        dialog->setText(ids::kControlFindText, "A-1009");
        t::pressButton(dialog, ids::kControlFindAll);
        return d->GetReturnCode();
      });
      EXPECT_TRUE(choose(gui_view_cmd::kFind));
      EXPECT_EQ(find.count(), 1);
      settle();
      ASSERT_EQ(GuiLiveViews().size(), viewsBefore + 1);
      CQvrView* listing = GuiActiveView();
      ASSERT_NE(listing, pages);
      picture("find-all", listing);
      close(listing);
      // The listing's file stays when its window closes; the next client to
      // start sweeps it.
      for (const auto& e : fs::directory_iterator(GuiGlobals().dataFolder))
        if (readFile(e.path().string()).find(" --> ") != std::string::npos) listingFiles.insert(e.path().filename());
    }
    close(pages);
  }

  // ---- Zoom and rotation on the AFP statement, a document of one page.
  CQvrView* afp = view(w, "STMTAFP");
  ASSERT_NE(afp, nullptr);
  EXPECT_FALSE(enabled(afp, gui_view_cmd::kNextPage));  // one page: nothing after it
  send(afp, gui_view_cmd::kNextPage);
  send(afp, gui_view_cmd::kPreviousPage);
  EXPECT_EQ(afp->GetCurrentPage(), 1);
  const wxImage at100 = afp->RenderOffScreen().ConvertToImage();
  {
    ExpectModal zoom([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      dialog->setText(ids::kControlZoomValue, "200");
      t::pressButton(dialog, kIdOk);
      return d->GetReturnCode();
    });
    send(afp, gui_view_cmd::kZoom);
    EXPECT_EQ(zoom.count(), 1);
    settle();
  }
  EXPECT_NE(paneText(ids::kPaneZoom).find("200"), std::string::npos) << paneText(ids::kPaneZoom);
  const wxImage at200 = afp->RenderOffScreen().ConvertToImage();
  EXPECT_GT(inked(at200), inked(at100));
  picture("afp-zoom-200", afp);
  // Document > Rotation > 90 Degrees, as the user clicks it.
  EXPECT_TRUE(choose(gui_view_cmd::kRotateFirst + 1));
  EXPECT_EQ(afp->RotationLetter(), '9');
  // At 200% the turned page is wider than the window and its text, the top
  // of the page, has turned to the right end: the walk scrolls there.
  EXPECT_TRUE(afp->HorzScrollShown());
  afp->OnHScroll(GuiScrollCode::Bottom, 0);
  settle();
  EXPECT_EQ(afp->HorzScrollPos(), kGuiScrollRange);
  EXPECT_GT(inked(afp->RenderOffScreen().ConvertToImage()), 200);
  picture("afp-rotated", afp);
  close(afp);

  // ---- Find and find next on the text invoice.
  CQvrView* text = view(w, "INVTXT");
  ASSERT_NE(text, nullptr);
  {
    ExpectModal find([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      dialog->setText(ids::kControlFindText, "business");
      t::pressButton(dialog, kIdOk);
      return d->GetReturnCode();
    });
    ScriptedAnswers boxes;
    EXPECT_TRUE(enabled(text, gui_view_cmd::kFind));
    send(text, gui_view_cmd::kFind);
    EXPECT_EQ(find.count(), 1);
    EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    EXPECT_TRUE(enabled(text, gui_view_cmd::kClearFound));
    picture("found", text);
    send(text, gui_view_cmd::kFindNext);  // the only one: the find wraps to it again
    EXPECT_EQ(text->GetCurrentPage(), 1);
    EXPECT_TRUE(enabled(text, gui_view_cmd::kClearFound));
  }

  // ---- Copy: a band dragged over the text, then Ctrl+C (Edit > Copy Text's key).
  {
    t::FakeClipboard clipboard;
    drag(text, {5, 5}, {text->ClientWidth() - 20, text->ClientHeight() / 2});
    wxMenuItem* copyText = frame()->GetMenuBar()->FindItem(gui_view_cmd::kCopyText);
    ASSERT_NE(copyText, nullptr);
    EXPECT_TRUE(copyText->IsEnabled()) << "the key would be refused";
    EXPECT_TRUE(choose(gui_view_cmd::kCopyText));
    const std::optional<std::string> copied = clipboard.text();
    ASSERT_TRUE(copied.has_value());
    EXPECT_NE(copied->find("INVOICE"), std::string::npos) << *copied;
    // A click elsewhere ends the selection.
    drag(text, {30, 30}, {30, 30});
  }

  // ---- A text note and a rectangle, seen again after the document is reopened.
  {
    // Each key of the Notes menu reaches one item: a letter two items share
    // only moves between them.
    wxMenuBar* bar = frame()->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    const int at = bar->FindMenu("Notes");
    ASSERT_NE(at, wxNOT_FOUND);
    std::map<wxUniChar, wxString> keys;
    for (wxMenuItem* item : bar->GetMenu(static_cast<size_t>(at))->GetMenuItems()) {
      if (item->IsSeparator()) continue;
      const wxString label = item->GetItemLabel();
      const int amp = label.Find('&');
      ASSERT_NE(amp, wxNOT_FOUND) << label;
      const wxUniChar key = wxTolower(label[static_cast<size_t>(amp) + 1]);
      EXPECT_TRUE(keys.emplace(key, label).second) << label << " and " << keys[key];
    }
    EXPECT_EQ(bar->GetMenu(static_cast<size_t>(at))->GetLabelText(kRectangleTool), "Rectangle");
  }
  const size_t notesBefore = notes(text->Doc()).size();
  {
    ExpectModal add([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (dialog == nullptr || dialog->templateId() != ids::kDialogAddNote) return static_cast<int>(kIdCancel);
      auto* box = dynamic_cast<wxTextCtrl*>(dialog->item(ids::kControlNotesPlace));
      if (box == nullptr) return static_cast<int>(kIdCancel);
      box->SetValue("Walked through");
      pictureForDeveloperOf(dialog, "add-note");
      t::pressButton(dialog, ids::kControlNoteOk);
      return d->GetReturnCode();
    });
    ScriptedAnswers boxes;
    // As the menu bar sends it: to the main frame, which hands it to the active document.
    EXPECT_TRUE(enabled(frame(), gui_view_cmd::kAddNote));
    send(frame(), gui_view_cmd::kAddNote);
    EXPECT_EQ(add.count(), 1);
    EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
  }
  {
    ExpectModal props([](wxDialog* d) {
      t::pressButton(d, kIdOk);
      return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdOk);
    });
    EXPECT_TRUE(enabled(text, kRectangleTool));
    send(text, kRectangleTool);
    auto mouse = [&](wxEventType type, int x, int y, bool down) {
      wxMouseEvent event(type);
      event.m_x = x;
      event.m_y = y;
      event.m_leftDown = down;
      event.SetEventObject(text);
      text->GetEventHandler()->ProcessEvent(event);
    };
    mouse(wxEVT_LEFT_DOWN, 120, 120, true);
    mouse(wxEVT_MOTION, 200, 170, true);
    mouse(wxEVT_MOTION, 260, 220, true);
    mouse(wxEVT_LEFT_UP, 260, 220, false);
    settle();
  }
  std::vector<QvrNote*> made = notes(text->Doc());
  EXPECT_EQ(made.size(), notesBefore + 2);
  picture("notes", text);
  close(text);
  {
    CQvrView* again = view(w, "INVTXT");
    ASSERT_NE(again, nullptr);
    // Notes are not fetched with each document by default: the pane blinks
    // until the user asks for them.
    EXPECT_TRUE(again->NotesBlinking());
    ExpectModal none([](wxDialog*) { return static_cast<int>(kIdCancel); });
    send(frame(), gui_view_cmd::kShowNotes);
    settle();
    EXPECT_EQ(none.count(), 0);
    CNotesDlg* window = GuiNotesWindow();
    ASSERT_NE(window, nullptr);
    pictureForDeveloperOf(window, "notes-window");
    window->Close();
    settle();
    EXPECT_FALSE(again->NotesBlinking());
    // The sample archive is a local one: the rectangle's drawing is kept
    // beside its note in the client note folder and comes back with it.
    EXPECT_TRUE(GuiPageNotesOf(*again).notesShown);
    ASSERT_EQ(GuiPageNotesOf(*again).graphics.size(), 1u);
    EXPECT_EQ(GuiPageNotesOf(*again).graphics.front()->tool, kRectangleTool);
    QvrNote* walked = nullptr;
    for (QvrNote* n : notes(again->Doc()))
      if (n->kind == 'T' && n->text != nullptr && std::string(n->text) == "Walked through") walked = n;
    ASSERT_NE(walked, nullptr);
    const wxRect icon = GuiViewHooksTable().noteIconRect(*again, walked);
    EXPECT_EQ(GuiViewHooksTable().noteIconAt(*again, icon.x + 4, icon.y + 4), walked);
    again->Refresh();
    again->Update();
    settle();
    picture("notes-again", again);
    std::vector<QvrNote*> read = notes(again->Doc());
    ASSERT_EQ(read.size(), notesBefore + 2);
    int texts = 0, graphics = 0;
    for (QvrNote* n : read) {
      if (n->kind == 'T' && n->text != nullptr && std::string(n->text) == "Walked through") ++texts;
      if (n->kind != 'T' && n->deleted == 0) ++graphics;
    }
    EXPECT_EQ(texts, 1);
    EXPECT_EQ(graphics, 1);
    close(again);
  }

  // ---- The AFP statement and the text invoice printed to files.
  for (const char* application : {"STMTAFP", "INVTXT"}) {
    SCOPED_TRACE(application);
    CQvrView* v = view(w, application);
    ASSERT_NE(v, nullptr);
    const std::string pdf = printToFile(v, std::string(application) + ".pdf");
    EXPECT_EQ(pdfPages(pdf), 1);
    const std::string printed = output({"pdftotext", "-layout", pdf, "-"});
    EXPECT_NE(printed.find("Thank you for your business."), std::string::npos) << printed;
    close(v);
  }

  // ---- The EBCDIC statement's pages exported as text.
  {
    CQvrView* v = view(w, "STMTEBC");
    ASSERT_NE(v, nullptr);
    const std::string path = sample_->path("exported.txt").string();
    // Edit > Export...: the dialog runs its own loop, in which the user types
    // the path and clicks OK.
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CExportDlg*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      dialog->CallAfter([dialog, path] {
        dialog->setText(ids::kControlExportPath, path);
        dialog->setCheck(ids::kControlExportNative, false);
        dialog->setCheck(ids::kControlExportText, true);
        dialog->ChoosePages(ids::kControlExportAll);
        pictureForDeveloperOf(dialog, "export");
        t::pressButton(dialog, kIdOk);
      });
      return static_cast<int>(wxID_NONE);
    });
    EXPECT_TRUE(choose(gui_view_cmd::kExport));
    EXPECT_EQ(modal.count(), 1);
    // The client takes the user's commands again.
    EXPECT_TRUE(frame()->IsEnabled());
    EXPECT_TRUE(offered(gui_view_cmd::kFind));
    const std::string written = readFile(path);
    EXPECT_NE(written.find("STATEMENT"), std::string::npos) << written;
    EXPECT_NE(written.find("Thank you for your business."), std::string::npos) << written;
    close(v);
  }

  // ---- Log off and exit.
  {
    ScriptedAnswers boxes({ostrell::ui::kIdYes});
    send(frame(), kGuiCmdLogoff);
    settle();
  }
  EXPECT_EQ(GuiLogon().session, nullptr);
  picture("logged-off");
  GuiClientGlobals& g = GuiGlobals();
  const std::vector<std::string> tempFolders = {g.dataFolder, g.resourceFolder, g.printFolder};
  Registry(Hive::User).deleteValue(kClient + "\\Preferences", "SHOWTOOLBAR");
  frame()->Close(true);
  t::processPending();
  GuiExitInstance();
  EXPECT_EQ(Registry(Hive::User).readString(kClient + "\\Preferences", "SHOWTOOLBAR"), "1");
  EXPECT_TRUE(Registry(Hive::User).readString(kClient + "\\List", "MODE").has_value());
  for (const std::string& folder : tempFolders) {
    if (folder.empty() || !fs::exists(folder)) continue;
    for (const auto& e : fs::recursive_directory_iterator(folder))
      EXPECT_FALSE(runFile(e.path().filename().string()) && listingFiles.count(e.path().filename()) == 0) << e.path();
  }
  for (const auto& e : fs::recursive_directory_iterator(sample_->dir().path()))
    EXPECT_FALSE(runFile(e.path().filename().string()) && listingFiles.count(e.path().filename()) == 0) << e.path();

  // ---- Started again: the text invoice noted in the first session is
  // opened and its notes asked for, as the user does the next day. (That the
  // note is there again is checked by ANoteOnADocumentWithoutNotesOutlivesARestart,
  // which waits for the local archive to keep the document's "has notes" mark.)
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%", "01/01/2024", "06/30/2024"), std::vector<std::string>{});
  CQvrView* noted = view(w, "INVTXT");
  ASSERT_NE(noted, nullptr);
  {
    ExpectModal answer([](wxDialog*) { return static_cast<int>(kIdCancel); });
    EXPECT_TRUE(choose(gui_view_cmd::kShowNotes));
  }
  if (CNotesDlg* window = GuiNotesWindow()) window->Close();
  settle();
  picture("restarted-notes", noted);
}

// Export ends with the client as the user left it: the menu bar, the keys
// and the DDE service take requests again. The dialog runs modally, as the
// user meets it, typed into and clicked from inside its own loop.
TEST_F(ClientWalkTest, ExportLeavesTheClientUsable) {
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%"), std::vector<std::string>{});
  CQvrView* v = openRow(w, rowOf(w, "", "", "INVTXT"));
  ASSERT_NE(v, nullptr);
  const std::string path = sample_->path("invoice.txt").string();
  wxString label;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CExportDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    dialog->CallAfter([dialog, path, &label] {
      if (wxWindow* own = dialog->item(ids::kControlExportNative)) label = own->GetLabel();
      dialog->setText(ids::kControlExportPath, path);
      dialog->setCheck(ids::kControlExportNative, false);
      dialog->setCheck(ids::kControlExportText, true);
      pictureForDeveloperOf(dialog, "export-modal");
      t::pressButton(dialog, kIdOk);
    });
    return static_cast<int>(wxID_NONE);  // shown for real
  });
  ASSERT_TRUE(choose(gui_view_cmd::kExport));
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(label, "The document's &format");
  EXPECT_NE(readFile(path).find("INVOICE"), std::string::npos);
  // What the DDE service asks before it takes a request.
  EXPECT_TRUE(frame()->IsEnabled());
  EXPECT_FALSE(GuiGlobals().inputDisabled);
  EXPECT_TRUE(offered(gui_view_cmd::kFind));
  EXPECT_TRUE(offered(gui_view_cmd::kExport));
  picture("after-export", v);
  // The same by keys: Alt+E, X opens Export, Return in its path takes it;
  // Ctrl+F then still opens Find.
  const std::string byKeys = sample_->path("invoice-keys.txt").string();
  {
    ExpectModal again([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CExportDlg*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      dialog->CallAfter([dialog, byKeys] {
        dialog->setCheck(ids::kControlExportNative, false);
        dialog->setCheck(ids::kControlExportText, true);
        dialog->setText(ids::kControlExportPath, "");
        pointAt(dialog->item(ids::kControlExportPath));
        typeText(byKeys.c_str());
        typeKey(WXK_RETURN);
      });
      return static_cast<int>(wxID_NONE);  // shown for real
    });
    pressKey(v, 'E', wxMOD_ALT);
    typeKey('X');
    EXPECT_EQ(again.count(), 1);
  }
  EXPECT_NE(readFile(byKeys).find("INVOICE"), std::string::npos);
  {
    ExpectModal find([](wxDialog*) { return static_cast<int>(kIdCancel); });
    pressKey(v, 'F', wxMOD_CONTROL);
    EXPECT_EQ(find.count(), 1) << "the keys went dead after Export";
  }
}

// What the user exports is theirs to share: whichever engine writes it, the
// file is an ordinary new file, as the umask leaves it.
TEST_F(ClientWalkTest, ExportedFilesAreOrdinaryFilesUnderTheUmask) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%", "01/01/2024", "06/30/2024"), std::vector<std::string>{});
  struct UmaskFor {
    mode_t kept = ::umask(002);
    ~UmaskFor() { ::umask(kept); }
  } mask;
  struct Case {
    const char* application;
    bool native;
    const char* file;
  };
  for (const Case& c : {Case{"INVPDF", true, "invoice.pdf"}, Case{"STMTAFP", true, "statement.afp"},
                        Case{"STMTAFP", false, "statement.txt"}, Case{"INVTXT", false, "invoice.txt"},
                        Case{"SCANTIF", true, "scan.tif"}}) {
    SCOPED_TRACE(c.file);
    CQvrView* v = view(w, c.application);
    ASSERT_NE(v, nullptr);
    const std::string path = sample_->path(c.file).string();
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CExportDlg*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      dialog->CallAfter([dialog, path, native = c.native] {
        dialog->setText(ids::kControlExportPath, path);
        dialog->setCheck(ids::kControlExportNative, native);
        dialog->setCheck(ids::kControlExportText, !native);
        dialog->ChoosePages(ids::kControlExportAll);
        t::pressButton(dialog, kIdOk);
      });
      return static_cast<int>(wxID_NONE);
    });
    ASSERT_TRUE(choose(gui_view_cmd::kExport));
    EXPECT_EQ(modal.count(), 1);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_GT(st.st_size, 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    close(v);
  }
}

// The sample's named queries come back into the criteria as they were
// saved: opening one fills the rows it names, and its search finds hits.
TEST_F(ClientWalkTest, TheSamplesNamedQueriesFillTheCriteria) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  constexpr int kQueryList = 319;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    for (int i = 0; i < dialog->count(kQueryList); ++i)
      if (dialog->getString(kQueryList, i).rfind("All of 2023", 0) == 0) dialog->setSelection(kQueryList, i);
    t::pressButton(d, kIdOk);
    return d->GetReturnCode();
  });
  ASSERT_TRUE(choose(32779));
  EXPECT_EQ(modal.count(), 1);
  GuiCriteriaRow* date = w->RowOfField(2);
  ASSERT_NE(date, nullptr);
  EXPECT_EQ(date->op, static_cast<uint32_t>(QVR_OP_BETWEEN));
  EXPECT_EQ(CFolderDlg::ValueText(date->first), "01/01/2023");
  EXPECT_EQ(CFolderDlg::ValueText(date->second), "12/31/2023");
  {
    ScriptedAnswers boxes;
    t::pressButton(w, ids::kControlSearch);
    settle();
    EXPECT_EQ(boxes.texts(), std::vector<std::string>{});
  }
  EXPECT_GT(QvrCs_GetHitCount(GuiLogon().session, w->Folder()), 0);

  // By keys: Ctrl+Y in the account's value opens the dialog, which comes up
  // for real and takes its first query; the keys are back in the account's
  // value afterwards, as before the dialog.
  GuiCriteriaRow* account = w->RowOfField(0);
  ASSERT_NE(account, nullptr);
  ExpectModal byKeys([&](wxDialog* d) {
    d->CallAfter([d] { t::pressButton(d, kIdOk); });
    return static_cast<int>(wxID_NONE);  // shown for real
  });
  pressKey(account->first, 'Y', wxMOD_CONTROL);
  EXPECT_EQ(byKeys.count(), 1);
  EXPECT_EQ(CFolderDlg::ValueText(account->first), "A-1%") << "the first entry was opened";
  EXPECT_EQ(wxWindow::FindFocus(), account->first);
  typeText("B");
  EXPECT_NE(CFolderDlg::ValueText(account->first).find('B'), std::string::npos);
}

// The rotation commands are offered for the documents whose engine turns
// pages (AFP, PDF, images) and not for line data, and turn the page.
TEST_F(ClientWalkTest, RotationIsOfferedWhereTheEngineTurnsPages) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%", "01/01/2024", "06/30/2024"), std::vector<std::string>{});
  struct Case {
    const char* application;
    bool turns;
  } cases[] = {{"INVTXT", false}, {"SCANTIF", true}, {"INVPDF", true}, {"STMTAFP", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.application);
    CQvrView* v = openRow(w, rowOf(w, "", "", c.application));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(offered(gui_view_cmd::kRotateFirst + 1), c.turns);
    // The rotation drop-down button answers as the menu does, and pops up
    // the Rotation menu, whose 90 Degrees turns the page.
    EXPECT_EQ(enabled(frame(), gui_view_cmd::kDropDownFirst), c.turns);
    if (c.turns) {
      wxMenu* popped = nullptr;
      GuiViewCommandHooks().popupDropDown = [&](int command, wxMenu* submenu) {
        EXPECT_EQ(command, gui_view_cmd::kDropDownFirst);
        popped = submenu;
      };
      wxCommandEvent click(wxEVT_TOOL, gui_view_cmd::kDropDownFirst);
      click.SetEventObject(frame()->ToolBar());
      frame()->GetEventHandler()->ProcessEvent(click);
      GuiViewCommandHooks().popupDropDown = nullptr;
      ASSERT_NE(popped, nullptr);
      ASSERT_NE(popped->FindChildItem(gui_view_cmd::kRotateFirst + 1), nullptr);
      EXPECT_TRUE(enabled(frame(), gui_view_cmd::kRotateFirst + 1));
      wxCommandEvent pick(wxEVT_MENU, gui_view_cmd::kRotateFirst + 1);
      pick.SetEventObject(popped);
      frame()->GetEventHandler()->ProcessEvent(pick);
      settle();
      EXPECT_EQ(v->RotationLetter(), '9');
      EXPECT_TRUE(choose(gui_view_cmd::kRotateFirst));
      EXPECT_EQ(v->RotationLetter(), '0');
      // By keys: Alt+D opens Document, R its Rotation menu, 9 the 90 Degrees item.
      pressKey(v, 'D', wxMOD_ALT);
      typeKey('R');
      typeKey('9');
      EXPECT_EQ(v->RotationLetter(), '9');
      EXPECT_TRUE(choose(gui_view_cmd::kRotateFirst + 1));
      EXPECT_EQ(v->RotationLetter(), '9');
      EXPECT_TRUE(openMenuAt(gui_view_cmd::kRotateFirst + 1)->IsChecked());
      EXPECT_TRUE(choose(gui_view_cmd::kRotateFirst));
      EXPECT_EQ(v->RotationLetter(), '0');
    }
    close(v);
  }
}

// Copy: a band dragged over line data is the selection that Ctrl+C (the
// Copy Text item's key) puts on the clipboard as text; a band over a PDF
// page is copied as a picture. The key works only while the toolkit holds
// its menu item enabled, which it learns when the selection is made.
TEST_F(ClientWalkTest, CopyPutsTheDraggedSelectionOnTheClipboard) {
  t::FakeClipboard clipboard;
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%"), std::vector<std::string>{});
  wxMenuItem* copyText = frame()->GetMenuBar()->FindItem(gui_view_cmd::kCopyText);
  wxMenuItem* copyPicture = frame()->GetMenuBar()->FindItem(gui_view_cmd::kCopyBitmap);
  ASSERT_NE(copyText, nullptr);
  ASSERT_NE(copyPicture, nullptr);

  CQvrView* text = openRow(w, rowOf(w, "", "", "INVTXT"));
  ASSERT_NE(text, nullptr);
  EXPECT_FALSE(copyText->IsEnabled());  // nothing selected yet
  drag(text, {5, 5}, {text->ClientWidth() - 20, text->ClientHeight() / 2});
  picture("line-selected", text);
  EXPECT_TRUE(copyText->IsEnabled()) << "Ctrl+C would be refused";
  ASSERT_TRUE(choose(gui_view_cmd::kCopyText));
  const std::optional<std::string> copied = clipboard.text();
  ASSERT_TRUE(copied.has_value());
  EXPECT_NE(copied->find("INVOICE"), std::string::npos) << *copied;
  // Ctrl+C, pressed as the user does, copies the same.
  clipboard.setText("");
  pressKey(text, 'C', wxMOD_CONTROL);
  EXPECT_NE(clipboard.text().value_or("").find("INVOICE"), std::string::npos);
  close(text);

  // The PDF engine copies neither text nor, on this platform, a picture: its
  // band is the area Zoom to Selection enlarges.
  CQvrView* pdf = openRow(w, rowOf(w, "", "", "INVPDF"));
  ASSERT_NE(pdf, nullptr);
  drag(pdf, {30, 30}, {300, 200});
  picture("pdf-selected", pdf);
  EXPECT_FALSE(copyText->IsEnabled());
  EXPECT_FALSE(copyPicture->IsEnabled());
  EXPECT_TRUE(choose(gui_view_cmd::kZoomToSelection));
  EXPECT_GT(pdf->Doc()->view.zoom, 100);
  close(pdf);
}

// Find All on the statement of five pages lists each hit as "page, line -->
// text", each number in its own width.
TEST_F(ClientWalkTest, FindAllListsThePageAndLineOfEachHit) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  CQvrView* v = openRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC"));
  ASSERT_NE(v, nullptr);
  const size_t viewsBefore = GuiLiveViews().size();
  {
    // By keys: Ctrl+F, the text typed, Alt+A for Find All.
    ExpectModal find([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      dialog->CallAfter([dialog] {
        pointAt(dialog->item(ids::kControlFindText));
        typeText("A-1009");
        pictureForDeveloperOf(dialog, "find-all");
        typeKey('A', wxMOD_ALT);
      });
      return static_cast<int>(wxID_NONE);  // shown for real
    });
    ScriptedAnswers boxes;
    pressKey(v, 'F', wxMOD_CONTROL);
    EXPECT_EQ(find.count(), 1);
    EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
  }
  settle();
  ASSERT_EQ(GuiLiveViews().size(), viewsBefore + 1);
  CQvrView* listing = GuiActiveView();
  ASSERT_NE(listing, v);
  picture("find-all-listing", listing);
  // The listing's lines, from its file in the data folder.
  std::string lines;
  for (const auto& e : fs::directory_iterator(GuiGlobals().dataFolder)) {
    const std::string content = readFile(e.path().string());
    if (e.path().filename().string()[0] == 'D' && content.find(" --> ") != std::string::npos) lines = content;
  }
  ASSERT_FALSE(lines.empty());
  std::istringstream in(lines);
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    SCOPED_TRACE(line);
    EXPECT_EQ(line.find('%'), std::string::npos);
    const size_t comma = line.find(", ");
    const size_t arrow = line.find(" --> ");
    ASSERT_NE(comma, std::string::npos);
    ASSERT_NE(arrow, std::string::npos);
    const int page = std::atoi(line.substr(0, comma).c_str());
    const int number = std::atoi(line.substr(comma + 2, arrow - comma - 2).c_str());
    EXPECT_GE(page, 1);
    EXPECT_LE(page, 5);
    EXPECT_GE(number, 1);
    EXPECT_NE(line.substr(arrow + 5).find("A-1009"), std::string::npos);
  }
  EXPECT_GE(count, 5);  // the account stands on every page
}

// The folder window brought back over an open document (Window > Folder
// Window) shows itself, not the document's text through its criteria and
// buttons, and stays so after a search.
TEST_F(ClientWalkTest, FolderWindowHidesTheDocumentsUnderIt) {
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  idleFor(300);
  const wxImage before = t::captureWindow(w);
  ASSERT_TRUE(before.IsOk());
  CQvrView* v = openRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC"));
  ASSERT_NE(v, nullptr);
  idleFor(300);
  ASSERT_TRUE(choose(kGuiCmdFolderWindow));
  ASSERT_TRUE(w->IsShown());
  auto dark = [](const wxImage& i) {
    int n = 0;
    for (int y = 0; y < i.GetHeight(); ++y)
      for (int x = 0; x < i.GetWidth(); ++x)
        n += i.GetRed(x, y) < 96 && i.GetGreen(x, y) < 96 && i.GetBlue(x, y) < 96;
    return n;
  };
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    idleFor(500);
    v->Refresh();  // the view repaints beneath, as its timers make it
    idleFor(300);
    const wxImage shown = t::captureWindow(w);
    ASSERT_TRUE(shown.IsOk());
    picture("folder-over-document-" + std::to_string(round));
    // The same criteria and hits: about as much ink as before the document
    // opened; the statement's text would add thousands of dark pixels.
    EXPECT_LT(std::abs(dark(shown) - dark(before)), dark(before) / 10 + 200) << dark(shown) << " " << dark(before);
    EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  }
  // A document viewed from it is on the screen again.
  CQvrView* again = openRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC"));
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(w->IsShown());
  const wxImage page = t::captureWindow(again);
  ASSERT_TRUE(page.IsOk());
  EXPECT_GT(dark(page), 2000);
}

// The idle client rests: its status timer stops after a quiet while, and a
// key the user presses wakes it, so the page pane follows the page the key
// turned to.
TEST_F(ClientWalkTest, TheIdleClientRestsUntilTheUserActs) {
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  CQvrView* v = openRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC"));
  ASSERT_NE(v, nullptr);
  idleFor(2500);
  EXPECT_FALSE(frame()->StatusTimerRunning());
  EXPECT_EQ(paneText(ids::kPanePage), "Page 1 of 5");
  pressKey(v, WXK_PAGEDOWN, wxMOD_CONTROL);
  EXPECT_EQ(v->GetCurrentPage(), 2);
  EXPECT_TRUE(frame()->StatusTimerRunning());
  idleFor(300);
  EXPECT_EQ(paneText(ids::kPanePage), "Page 2 of 5");
}

// At 150% the statement's page is wider than a small window: the horizontal
// scroll bar comes up and its height is taken from the page's area, so
// Ctrl+End brings the last line of the last page into sight above the bar.
TEST_F(ClientWalkTest, TheLastLinesStayInSightAboveTheHorizontalScrollBar) {
  // Scroll bars that take their room, as on most desktops, rather than bars
  // laid over the page (the toolkit reads this as it makes each window).
  const char* overlay = std::getenv("GTK_OVERLAY_SCROLLING");
  const std::string savedOverlay = overlay != nullptr ? overlay : "";
  setenv("GTK_OVERLAY_SCROLLING", "0", 1);
  struct Restore {
    const char* was;
    std::string value;
    ~Restore() {
      if (was != nullptr) setenv("GTK_OVERLAY_SCROLLING", value.c_str(), 1);
      else unsetenv("GTK_OVERLAY_SCROLLING");
    }
  } restore{overlay, savedOverlay};
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  frame()->SetSize(800, 600);
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  CQvrView* v = openRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC"));
  ASSERT_NE(v, nullptr);
  EXPECT_FALSE(v->HorzScrollShown());
  {
    ExpectModal zoom([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      dialog->setText(ids::kControlZoomValue, "150");
      t::pressButton(dialog, kIdOk);
      return d->GetReturnCode();
    });
    ASSERT_TRUE(choose(gui_view_cmd::kZoom));
    EXPECT_EQ(zoom.count(), 1);
  }
  idleFor(300);
  ASSERT_TRUE(v->HorzScrollShown());
  pressKey(v, WXK_END, wxMOD_CONTROL);
  idleFor(300);
  EXPECT_EQ(v->GetCurrentPage(), 5);
  // The engine lays the lines out in the area the bar leaves, and the last
  // line, "Thank you for your business.", stands whole in it: no ink in the
  // bottom rows, where a line cut off would reach.
  EXPECT_EQ(v->ClientHeight(), v->GetClientSize().y);
  const wxImage shown = v->RenderOffScreen().ConvertToImage();
  EXPECT_GT(inked(shown), 200);
  EXPECT_EQ(inked(shown.GetSubImage(wxRect(0, shown.GetHeight() - 3, shown.GetWidth(), 3))), 0);
  picture("statement-150-end", v);
}

// Ctrl+plus and Ctrl+minus zoom a step at a time, Ctrl+wheel too; the wheel
// alone moves through the page rather than from page to page.
TEST_F(ClientWalkTest, KeysAndTheWheelZoomAndScrollWithinThePage) {
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  CQvrView* v = openRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC"));
  ASSERT_NE(v, nullptr);
  ASSERT_EQ(v->Doc()->view.zoom, 100);
  pressKey(v, '+', wxMOD_CONTROL);
  EXPECT_EQ(v->Doc()->view.zoom, 125);
  EXPECT_NE(paneText(ids::kPaneZoom).find("125"), std::string::npos) << paneText(ids::kPaneZoom);
  typeKey('-', wxMOD_CONTROL);
  typeKey('-', wxMOD_CONTROL);
  EXPECT_EQ(v->Doc()->view.zoom, 75);
  // The wheel, turned as a user turns it (buttons 4 and 5 of the pointer).
  auto wheel = [](const char* button, bool control) {
    std::vector<std::string> args = {"xdotool"};
    if (control) args.insert(args.end(), {"keydown", "ctrl"});
    args.insert(args.end(), {"click", button});
    if (control) args.insert(args.end(), {"keyup", "ctrl"});
    output(args);
    idleFor(300);
  };
  wheel("4", true);
  wheel("4", true);
  EXPECT_EQ(v->Doc()->view.zoom, 125);
  wheel("5", false);
  EXPECT_EQ(v->GetCurrentPage(), 1);
  const wxImage down = v->RenderOffScreen().ConvertToImage();
  wheel("4", false);
  const wxImage up = v->RenderOffScreen().ConvertToImage();
  EXPECT_EQ(v->GetCurrentPage(), 1);
  EXPECT_FALSE(down.GetSize() == up.GetSize() &&
               std::equal(down.GetData(), down.GetData() + 3 * down.GetWidth() * down.GetHeight(), up.GetData()))
      << "the wheel did not move the page";
  picture("wheel-125", v);
}

// Command update asks whether mail can be sent at every idle moment: the mail
// program is looked for once, not at each of those, and again when the path
// it is looked for on changes.
TEST_F(ClientWalkTest, TheMailProgramIsLookedForOnceNotAtEachUpdate) {
  const fs::path bin = sample_->path("mail-bin");
  fs::create_directories(bin);
  const fs::path program = bin / "xdg-email";
  std::ofstream(program) << "#!/bin/sh\nexit 0\n";
  fs::permissions(program, fs::perms::owner_all);
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  setenv("PATH", bin.c_str(), 1);
  GuiJoinProgramEngines();  // the tools look the program up as they are installed
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%"), std::vector<std::string>{});
  w->DocList()->SelectRow(0, true);
  constexpr int kSendMail = 32782;
  EXPECT_TRUE(offered(kSendMail));
  // The program goes while the path stays: what was found stands.
  fs::remove(program);
  idleFor(300);
  EXPECT_TRUE(offered(kSendMail));
  // Another path is looked through again.
  setenv("PATH", (bin.string() + ":" + bin.string()).c_str(), 1);
  EXPECT_FALSE(offered(kSendMail));
  setenv("PATH", oldPath.c_str(), 1);
}

// The messages of a search that cannot run name the field and say what is
// wrong with its value.
TEST_F(ClientWalkTest, SearchMessagesNameTheFieldAndWhatIsWrong) {
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  auto clear = [&] {
    for (int field = 0; field < 4; ++field)
      if (GuiCriteriaRow* row = w->RowOfField(field)) {
        CFolderDlg::SetValueText(row->first, "");
        if (row->second != nullptr) CFolderDlg::SetValueText(row->second, "");
      }
  };
  struct Case {
    int field;
    const char* value;
    std::vector<std::string> said;
  } cases[] = {
      {-1, "", {"nothing to search for", "at least one field"}},
      {1, "99999999999", {"Customer", "99999999999", "whole numbers from 0 to 99999999"}},
      {2, "31/02/2024", {"31/02/2024", "Date", "exists", "written like"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    clear();
    if (c.field >= 0) {
      GuiCriteriaRow* row = w->RowOfField(c.field);
      ASSERT_NE(row, nullptr);
      w->ApplyOperator(*row, QVR_OP_EQ);
      CFolderDlg::SetValueText(row->first, c.value);
    }
    ScriptedAnswers boxes;
    t::pressButton(w, ids::kControlSearch);
    settle();
    ASSERT_EQ(boxes.texts().size(), 1u);
    const std::string text = boxes.texts()[0];
    for (const std::string& part : c.said) EXPECT_NE(text.find(part), std::string::npos) << text;
  }
}

// Nothing of a closed document or a session stays behind on the screen: the
// page and zoom panes empty when the last document closes and after the
// log-off, the toolbar's document buttons grey, and the Window menu lists an
// open document before it is first opened (the toolkit measures it then).
TEST_F(ClientWalkTest, NothingOfAClosedDocumentStaysBehind) {
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%"), std::vector<std::string>{});
  CQvrView* v = openRow(w, rowOf(w, "", "", "INVTXT"));
  ASSERT_NE(v, nullptr);
  idleFor(400);
  EXPECT_EQ(paneText(ids::kPanePage), "Page 1 of 1");
  wxMenu* windows = frame()->GetMenuBar()->GetMenu(6);
  EXPECT_NE(windows->FindChildItem(kGuiCmdFirstDocWindow), nullptr);
  close(v);
  idleFor(400);
  EXPECT_EQ(paneText(ids::kPanePage), "");
  EXPECT_EQ(paneText(ids::kPaneZoom), "");
  EXPECT_EQ(windows->FindChildItem(kGuiCmdFirstDocWindow), nullptr);

  v = openRow(w, rowOf(w, "", "", "INVTXT"));
  ASSERT_NE(v, nullptr);
  idleFor(400);
  {
    ScriptedAnswers boxes({ostrell::ui::kIdYes});
    ASSERT_TRUE(choose(kGuiCmdLogoff));
  }
  idleFor(400);
  EXPECT_EQ(GuiLogon().session, nullptr);
  EXPECT_EQ(paneText(ids::kPanePage), "");
  EXPECT_EQ(paneText(ids::kPaneZoom), "");
  wxToolBar* bar = frame()->ToolBar();
  ASSERT_NE(bar, nullptr);
  for (int command : {gui_view_cmd::kPrint, gui_view_cmd::kFind, gui_view_cmd::kCopyText, kGuiCmdFolderWindow}) {
    SCOPED_TRACE(command);
    if (bar->FindById(ostrell::ui::windowId(command)) != nullptr) {
      EXPECT_FALSE(bar->GetToolEnabled(ostrell::ui::windowId(command)));
    }
  }
  picture("logged-off-bars");
}

// With no document open a document's commands are grey in the menus as on
// the toolbar, while the frame's own stay offered; a document opened offers
// them at once, and closing it greys them again.
TEST_F(ClientWalkTest, ADocumentsMenuCommandsWaitForADocument) {
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%"), std::vector<std::string>{});
  const int documents[] = {gui_view_cmd::kPrint,    gui_view_cmd::kCopyText,  gui_view_cmd::kExport,
                           gui_view_cmd::kZoom,     gui_view_cmd::kFind,      gui_view_cmd::kGoTo,
                           gui_view_cmd::kFirstPage, gui_view_cmd::kNewWindow, gui_view_cmd::kShowDocuments,
                           gui_view_cmd::kLineFont, gui_view_cmd::kShowNotes, gui_view_cmd::kAddNote,
                           gui_view_cmd::kGraphicFirst};
  const int frames[] = {kGuiCmdOpenFolder, kGuiCmdExit, kGuiCmdLogoff};
  auto offeredAsTheRulesSay = [&](bool documentOpen) {
    for (int command : documents) EXPECT_EQ(offered(command), documentOpen) << "command " << command;
    for (int command : frames) EXPECT_TRUE(offered(command)) << "command " << command;
  };
  {
    SCOPED_TRACE("nothing open");
    offeredAsTheRulesSay(false);
  }
  CQvrView* v = openRow(w, rowOf(w, "", "", "INVTXT"));
  ASSERT_NE(v, nullptr);
  {
    SCOPED_TRACE("a document open");
    for (int command : {gui_view_cmd::kPrint, gui_view_cmd::kZoom, gui_view_cmd::kFind, gui_view_cmd::kNewWindow})
      EXPECT_TRUE(offered(command)) << "command " << command;
  }
  close(v);
  {
    SCOPED_TRACE("closed again");
    offeredAsTheRulesSay(false);
  }
}

// A note added to a document that had none is there in every later session:
// its icon on the page and Notes > Show Notes list it after a restart.
TEST_F(ClientWalkTest, ANoteOnADocumentWithoutNotesOutlivesARestart) {
  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1000%"), std::vector<std::string>{});
  const int row = rowOf(w, "A-1000", "04/19/2023", nullptr);
  CQvrView* v = openRow(w, row);
  ASSERT_NE(v, nullptr);
  ASSERT_NE(QvrCs_GetDocNoteState(v->Doc()), 'Y') << "the sample's document has notes already";
  {
    // By keys: Alt+N, A for Add Note; the text typed; Tab leaves the box and
    // Return presses OK.
    ExpectModal add([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (dialog == nullptr || dialog->templateId() != ids::kDialogAddNote) return static_cast<int>(kIdCancel);
      auto* box = dynamic_cast<wxTextCtrl*>(dialog->item(ids::kControlNotesPlace));
      if (box == nullptr) return static_cast<int>(kIdCancel);
      dialog->CallAfter([box] {
        pointAt(box);
        typeText("Kept across a restart");
        typeKey(WXK_TAB);
        typeKey(WXK_RETURN);
      });
      return static_cast<int>(wxID_NONE);  // shown for real
    });
    ScriptedAnswers boxes;
    pressKey(v, 'N', wxMOD_ALT);
    typeKey('A');
    EXPECT_EQ(add.count(), 1);
    EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
  }
  close(v);
  exitClient();

  ASSERT_NO_FATAL_FAILURE(logOn("CLERK1", "clerk1"));
  w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1000%"), std::vector<std::string>{});
  EXPECT_EQ(QvrCs_GetHitNoteState(GuiLogon().session, w->DocList()->GetHitAt(row)), 'Y');
  v = openRow(w, row);
  ASSERT_NE(v, nullptr);
  {
    ExpectModal none([](wxDialog*) { return static_cast<int>(kIdCancel); });
    ASSERT_TRUE(choose(gui_view_cmd::kShowNotes));
    EXPECT_EQ(none.count(), 0) << "Show Notes offered to add the first note";
  }
  bool kept = false;
  for (QvrNote* n : notes(v->Doc())) kept = kept || (n->text != nullptr && std::string(n->text) == "Kept across a restart");
  EXPECT_TRUE(kept);
  if (CNotesDlg* window = GuiNotesWindow()) {
    pictureForDeveloperOf(window, "notes-after-restart");
    window->Close();
  }
  settle();
  picture("note-after-restart", v);
}


// Two documents of one account get tabs that tell them apart: the hit's key
// fields and the kind of document. The user opens each with a double click
// on its row, and goes between them by clicking a tab and by the Window menu.
TEST_F(ClientWalkTest, TabsOfOneAccountNameEachDocument) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  CDocList* list = w->DocList();
  const int statementRow = rowOf(w, "A-1009", "06/28/2024", "STMTEBC");
  ASSERT_GE(statementRow, 0);
  // Another document of the account, of another kind.
  int otherRow = -1;
  for (const char* application : {"INVPDF", "INVTXT", "STMTAFP", "SCANTIF"})
    if (otherRow < 0) otherRow = rowOf(w, "A-1009", "", application);
  ASSERT_GE(otherRow, 0);
  auto openByDoubleClick = [&](int row) -> CQvrView* {
    GuiShowActiveFolderWindow();
    settle();
    list->SetTopRow(row);
    list->Refresh();
    list->Update();
    const wxRect r = list->GetScreenRect();
    wxUIActionSimulator mouse;
    // The list keeps its last page full, so the row need not be the top one.
    const int y = list->HeaderHeight() + (row - list->GetTopRow()) * list->RowHeight() + list->RowHeight() / 2;
    EXPECT_LT(y, r.GetHeight());
    // Over the account, the first column of values.
    mouse.MouseMove(r.GetLeft() + list->ColumnLeft(CDocList::kFirstDataColumn) + 8, r.GetTop() + y);
    idleFor(50);
    ScriptedAnswers boxes;
    mouse.MouseDblClick();
    idleFor(600);
    EXPECT_TRUE(boxes.texts().empty()) << (boxes.texts().empty() ? "" : boxes.texts()[0]);
    CQvrView* v = GuiActiveView();
    EXPECT_NE(v, nullptr);
    EXPECT_EQ(v != nullptr ? QvrCs_GetDocHit(v->Doc()) : nullptr, list->GetHitAt(row));
    return v;
  };
  // The row's values as the list shows them, and the kind of document.
  auto expectedTab = [&](int row) {
    std::string keys;
    for (int field : {0, 1, 2, 3}) {
      std::string cell = list->GetCellText(row, field);
      cell.erase(cell.find_last_not_of(' ') + 1);
      cell.erase(0, std::min(cell.size(), cell.find_first_not_of(' ')));
      if (!cell.empty()) keys += (keys.empty() ? "" : " ") + cell;
    }
    return keys + " - " + list->GetHitAt(row)->app->description;
  };
  CQvrView* statement = openByDoubleClick(statementRow);
  ASSERT_NE(statement, nullptr);
  CQvrView* other = openByDoubleClick(otherRow);
  ASSERT_NE(other, nullptr);
  ASSERT_NE(statement, other);

  wxAuiNotebook* book = frame()->GetNotebook();
  ASSERT_EQ(book->GetPageCount(), 2u);
  const std::string first = book->GetPageText(0).utf8_string();
  const std::string second = book->GetPageText(1).utf8_string();
  EXPECT_EQ(first, expectedTab(statementRow));
  EXPECT_EQ(second, expectedTab(otherRow));
  EXPECT_EQ(first, "A-1009 1009 06/28/2024 - Statements as EBCDIC line data");
  EXPECT_NE(first, second);
  // The document's own title, which printing and mail use, stays the hit's summary line.
  EXPECT_STREQ(statement->DocView()->title, "A-1009");
  picture("two-tabs", other);

  // A click on the first tab brings its document to the front.
  wxAuiTabCtrl* tabs = nullptr;
  for (wxWindow* child : book->GetChildren())
    if (auto* t = dynamic_cast<wxAuiTabCtrl*>(child); t != nullptr && t->GetPageCount() == 2) tabs = t;
  ASSERT_NE(tabs, nullptr);
  const wxRect tab = tabs->GetPage(0).rect;
  const wxPoint at = tabs->ClientToScreen(tab.GetPosition() + wxPoint(tab.GetWidth() / 2, tab.GetHeight() / 2));
  wxUIActionSimulator mouse;
  mouse.MouseMove(at);
  idleFor(50);
  mouse.MouseClick();
  idleFor(400);
  EXPECT_EQ(GuiActiveView(), statement);
  // By keys: Alt+W opens the Window menu, which lists each tab by its text; 2 takes the second.
  wxMenu* windows = frame()->GetMenuBar()->GetMenu(6);
  wxMenuItem* item = windows->FindChildItem(kGuiCmdFirstDocWindow + 1);
  ASSERT_NE(item, nullptr);
  EXPECT_NE(item->GetItemLabelText().utf8_string().find(second), std::string::npos) << item->GetItemLabelText();
  pressKey(statement, 'W', wxMOD_ALT);
  typeKey('2');
  EXPECT_EQ(GuiActiveView(), other);
}


// A page smaller than the window shows its edges: grey ground around it and
// a shadow at its right and bottom, for the AFP, PDF and image pages. Line
// data has no sheet: its lines and their bands run across the whole window.
// The user makes the page small with Ctrl+minus; the view is read back off-screen.
TEST_F(ClientWalkTest, APageSmallerThanTheWindowShowsItsEdges) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%", "01/01/2024", "06/30/2024"), std::vector<std::string>{});
  auto colourAt = [](const wxImage& image, int x, int y) {
    return ostrell::gdi::rgb(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
  };
  for (const char* application : {"INVTXT", "STMTAFP", "INVPDF", "SCANTIF"}) {
    SCOPED_TRACE(application);
    CQvrView* v = openRow(w, rowOf(w, "", "", application));
    ASSERT_NE(v, nullptr);
    // At the zoom it opens with, a page as wide as the window has no edge to its right.
    pressKey(v, '-', wxMOD_CONTROL);
    typeKey('-', wxMOD_CONTROL);
    typeKey('-', wxMOD_CONTROL);
    EXPECT_LT(v->Doc()->view.zoom, 100);
    const wxImage shown = v->RenderOffScreen().ConvertToImage();
    ostrell::gdi::Rect page;
    if (std::string(application) == "INVTXT") {
      EXPECT_EQ(DocEngine_GetPageBox(v->Engine(), v->DocView(), &page), 0);
      EXPECT_NE(colourAt(shown, shown.GetWidth() - 1, shown.GetHeight() - 1), kPageGround);
      close(v);
      continue;
    }
    ASSERT_NE(DocEngine_GetPageBox(v->Engine(), v->DocView(), &page), 0);
    ASSERT_GT(page.right, 20);
    ASSERT_GT(page.bottom, 20);
    const int right = page.right + 1, bottom = page.bottom + 1;
    ASSERT_LT(right + kPageShadowWidth + 2, shown.GetWidth()) << "the page fills the window";
    const int y = std::min(page.bottom, shown.GetHeight()) / 2;
    // Right of the page: its shadow, then the ground to the window's edge.
    EXPECT_EQ(colourAt(shown, right + 1, y), kPageShadow);
    EXPECT_EQ(colourAt(shown, right + kPageShadowWidth, y), kPageGround);
    EXPECT_EQ(colourAt(shown, shown.GetWidth() - 1, y), kPageGround);
    // The shadow starts a little below the page's top, as light falls.
    if (page.top >= 0) {
      EXPECT_EQ(colourAt(shown, right + 1, page.top + 1), kPageGround);
    }
    // The page itself is drawn by its engine, not covered.
    EXPECT_NE(colourAt(shown, page.right - 3, y), kPageGround);
    EXPECT_NE(colourAt(shown, page.left + 3 > 0 ? page.left + 3 : 3, y), kPageGround);
    if (bottom + kPageShadowWidth < shown.GetHeight()) {
      const int x = std::max(page.left, 0) + (right - std::max(page.left, 0)) / 2;
      EXPECT_EQ(colourAt(shown, x, bottom + 1), kPageShadow);
      EXPECT_EQ(colourAt(shown, x, shown.GetHeight() - 1), kPageGround);
    }
    picture(std::string("edges-") + application, v);
    close(v);
  }
}


// A document opened by a double click on its row takes the keys at once:
// Page Down pages it with no click into it first.
TEST_F(ClientWalkTest, ADocumentOpenedByADoubleClickTakesTheKeys) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  CQvrView* statement = doubleClickRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC"));
  ASSERT_NE(statement, nullptr);
  EXPECT_EQ(wxWindow::FindFocus(), statement);
  ASSERT_EQ(statement->PageCount(), 5);
  EXPECT_EQ(statement->GetCurrentPage(), 1);
  // Page Down moves on through the long page, or to the next.
  const int below = statement->VertScrollPos();
  typeKey(WXK_PAGEDOWN);
  EXPECT_TRUE(statement->VertScrollPos() > below || statement->GetCurrentPage() == 2);
  typeKey(WXK_END, wxMOD_CONTROL);
  EXPECT_EQ(statement->GetCurrentPage(), 5);
}

// Arrow keys on a page keep the keys on the page: they do not wander off to
// the tabs, where the next Ctrl+Home or Page Down would bring another
// document to the front instead of paging this one.
TEST_F(ClientWalkTest, ArrowKeysLeaveTheKeysWithThePage) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  CQvrView* other = doubleClickRow(w, rowOf(w, "A-1009", "", "INVTXT"));
  ASSERT_NE(other, nullptr);
  CQvrView* statement = doubleClickRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC"));
  ASSERT_NE(statement, nullptr);
  ASSERT_NE(statement, other);
  // The notes window holds the other windows off while it is open; once it
  // is closed, the user clicks on the page to go on.
  GuiEnableMainWindows(false);
  settle();
  GuiEnableMainWindows(true);
  settle();
  pointAt(statement);
  wxUIActionSimulator().MouseClick();
  idleFor(200);
  typeKey(WXK_PAGEDOWN, wxMOD_CONTROL);
  ASSERT_EQ(statement->GetCurrentPage(), 2);
  for (int key : {WXK_DOWN, WXK_UP, WXK_RIGHT, WXK_LEFT, WXK_DOWN, WXK_DOWN, WXK_UP, WXK_UP}) {
    SCOPED_TRACE(key);
    typeKey(key);
    EXPECT_EQ(wxWindow::FindFocus(), statement);
    EXPECT_EQ(GuiActiveView(), statement);
  }
  typeKey(WXK_HOME, wxMOD_CONTROL);
  EXPECT_EQ(GuiActiveView(), statement);
  EXPECT_EQ(statement->GetCurrentPage(), 1);
  typeKey(WXK_PAGEDOWN, wxMOD_CONTROL);
  EXPECT_EQ(GuiActiveView(), statement);
  EXPECT_EQ(statement->GetCurrentPage(), 2);
}

// The toolbar's folder button over an open document brings the folder
// window to the front and leaves every tool as its rules say, About and Log
// Off among them; the command by its number does the same.
TEST_F(ClientWalkTest, TheFolderToolBringsTheFolderWindowBack) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  wxToolBar* bar = frame()->ToolBar();
  ASSERT_NE(bar, nullptr);
  // Each tool as the frame's and the view's rules say, once the toolkit
  // brought the bar up to date at idle time.
  auto toolsAsTheRulesSay = [&] {
    idleFor(300);
    for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
      const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
      if (tool->IsSeparator()) continue;
      EXPECT_EQ(tool->IsEnabled(), enabled(frame(), tool->GetId())) << "tool " << tool->GetId();
    }
    for (int command : {kGuiCmdAbout, kGuiCmdLogoff, kGuiCmdFolderWindow})
      EXPECT_TRUE(bar->GetToolEnabled(command)) << "tool " << command;
  };
  auto folderInFront = [&] {
    EXPECT_TRUE(GuiActiveFolderShown());
    EXPECT_TRUE(w->IsShown());
    EXPECT_TRUE(w->IsEnabled());
    EXPECT_FALSE(frame()->GetClientWindow()->IsShown());
  };
  ASSERT_NE(doubleClickRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC")), nullptr);
  ASSERT_FALSE(GuiActiveFolderShown());
  {
    SCOPED_TRACE("a document opened");
    toolsAsTheRulesSay();
  }
  {
    SCOPED_TRACE("the tool's click");
    bar->OnLeftClick(kGuiCmdFolderWindow, false);
    folderInFront();
    toolsAsTheRulesSay();
  }
  picture("folder-tool");

  // Back to the document, then the command by its number.
  send(frame(), kGuiCmdFirstDocWindow);
  ASSERT_FALSE(GuiActiveFolderShown());
  {
    SCOPED_TRACE("the command");
    send(frame(), kGuiCmdFolderWindow);
    folderInFront();
    toolsAsTheRulesSay();
  }
}

// A summary line as long as the document's title may be: the account shown
// thirty-two times over fills the line, and View keeps it within its buffer
// (the sanitizer stops the test at a byte written past it).
TEST_F(ClientWalkTest, ASummaryLineThatFillsTheTitleIsViewed) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  const int row = rowOf(w, "A-1009", "06/28/2024", "STMTEBC");
  ASSERT_GE(row, 0);
  QvrFolder* folder = w->Folder();
  ASSERT_NE(folder, nullptr);
  const int32_t savedCount = folder->displayCount;
  std::vector<int32_t> savedOrder(folder->displayOrder, folder->displayOrder + QVR_MAX_CRITERIA);
  const int32_t account = folder->displayOrder[0];
  // The field's mark that puts it in the summary line.
  constexpr uint16_t kInSummaryLine = 0x08;
  auto* def = const_cast<QvrFolderInfo*>(QvrCs_GetFolderDefinition(folder));
  ASSERT_NE(def, nullptr);
  const auto savedMask = def->fields[account].usrMask;
  def->fields[account].usrMask |= kInSummaryLine;
  folder->displayCount = QVR_MAX_CRITERIA;
  std::fill(folder->displayOrder, folder->displayOrder + QVR_MAX_CRITERIA, account);
  CQvrView* v = openRow(w, row);
  folder->displayCount = savedCount;
  std::copy(savedOrder.begin(), savedOrder.end(), folder->displayOrder);
  def->fields[account].usrMask = savedMask;
  ASSERT_NE(v, nullptr);
  ASSERT_NE(v->DocView()->title, nullptr);
  const std::string title = v->DocView()->title;
  EXPECT_EQ(title.size(), static_cast<size_t>(kGuiHitLineSize)) << title;
  EXPECT_EQ(title.rfind("A-1009 A-1009 ", 0), 0u) << title;
  close(v);
}


// The toolbar takes the user's own clicks, through the toolkit and the
// event loop as the running client gets them: the pointer is put on the
// tool where the bar shows it and the button pressed.
TEST_F(ClientWalkTest, TheToolbarTakesARealClick) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  wxToolBar* bar = frame()->ToolBar();
  ASSERT_NE(bar, nullptr);
  // Where the toolkit shows a tool on the screen: its item's middle.
  auto toolCentre = [&](int command) {
    GtkWidget* box = static_cast<GtkWidget*>(bar->GetHandle());
    GtkWidget* tools = GTK_IS_BIN(box) ? gtk_bin_get_child(GTK_BIN(box)) : box;
    const int pos = bar->GetToolPos(command);
    EXPECT_TRUE(GTK_IS_TOOLBAR(tools));
    EXPECT_GE(pos, 0) << "tool " << command << " not on the bar";
    if (!GTK_IS_TOOLBAR(tools) || pos < 0) return wxPoint();
    GtkWidget* item = GTK_WIDGET(gtk_toolbar_get_nth_item(GTK_TOOLBAR(tools), pos));
    GtkWidget* top = gtk_widget_get_toplevel(item);
    GtkAllocation a;
    gtk_widget_get_allocation(item, &a);
    int x = 0, y = 0, originX = 0, originY = 0;
    gtk_widget_translate_coordinates(item, top, a.width / 2, a.height / 2, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(top), &originX, &originY);
    return wxPoint(originX + x, originY + y);
  };
  auto clickTool = [&](int command) {
    wxUIActionSimulator mouse;
    mouse.MouseMove(toolCentre(command));
    idleFor(100);
    mouse.MouseClick();
    idleFor(400);
  };
  // The bar itself stays enabled through the idle updates, or the toolkit
  // drops every click on it, whatever its tools show.
  auto barTakesInput = [&] {
    idleFor(300);
    EXPECT_TRUE(bar->IsEnabled());
    for (int command : {kGuiCmdAbout, kGuiCmdFolderWindow}) EXPECT_TRUE(bar->GetToolEnabled(command)) << command;
  };
  {
    SCOPED_TRACE("About, the folder window in front");
    barTakesInput();
    ExpectModal about([](wxDialog* d) {
      EXPECT_NE(dynamic_cast<CAboutDlg*>(d), nullptr);
      return static_cast<int>(kIdOk);
    });
    clickTool(kGuiCmdAbout);
    EXPECT_EQ(about.count(), 1);
  }
  EXPECT_EQ(search(w, "A-1009%"), std::vector<std::string>{});
  ASSERT_NE(doubleClickRow(w, rowOf(w, "A-1009", "06/28/2024", "STMTEBC")), nullptr);
  ASSERT_FALSE(GuiActiveFolderShown());
  {
    SCOPED_TRACE("the folder window, a document in front");
    barTakesInput();
    picture("toolbar-over-document");
    clickTool(kGuiCmdFolderWindow);
    EXPECT_TRUE(GuiActiveFolderShown());
    EXPECT_TRUE(w->IsShown());
    barTakesInput();
    picture("toolbar-folder-clicked");
  }
}

// Every menu item the user can reach, chosen in turn in each state the client
// passes through: a searched folder, then a document of each kind shown.
// Dialogs and file dialogs are cancelled and questions answered No, as a
// user who only looks would; whatever is chosen, the client stays whole (the
// sanitizers watch every byte) and the state's document is still shown.
TEST_F(ClientWalkTest, EveryOfferedMenuItemInEveryStateLeavesTheClientWhole) {
  ASSERT_NO_FATAL_FAILURE(logOn("ADMIN", "admin"));
  CFolderDlg* w = folderWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(search(w, "A-100%", "01/01/2024", "06/30/2024"), std::vector<std::string>{});

  struct CancelFiles : ostrell::ui::FileDialogAnswerer {
    std::vector<std::string> answer(const ostrell::ui::FileDialogRequest&) override {
      ++asked;
      return {};
    }
    int asked = 0;
  } files;
  ostrell::ui::FileDialogAnswerer* previousFiles = ostrell::ui::setFileDialogAnswerer(&files);
  int helps = 0;
  ostrell::ui::setHelpShower([&](const std::string&, ostrell::ui::HelpRequest, int, const std::string&) {
    ++helps;
    return true;
  });
  ExpectModal cancel([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });
  ScriptedAnswers no;

  // The ending commands stay out: each state ends by its own Close. (File's
  // Close Folder, Close All Folders and Close All Documents are 32772-32774.)
  const std::vector<int> ending = {kGuiCmdExit, kGuiCmdLogoff, gui_view_cmd::kCloseDocument, 32772, 32773, 32774};
  int chosen = 0;
  const auto closeAll = [&] {
    while (GuiActiveView() != nullptr) {
      const size_t before = GuiLiveViews().size();
      send(frame(), gui_view_cmd::kCloseDocument);
      settle();
      ASSERT_LT(GuiLiveViews().size(), before);
    }
  };
  // The state's document: the first hit of the application, shown alone.
  const auto show = [&](const char* application) -> CQvrView* {
    closeAll();
    CFolderDlg* folder = folderWindow();
    if (folder == nullptr) return nullptr;
    return openRow(folder, rowOf(folder, "", "", application));
  };
  const auto sweep = [&](const char* application) {
    SCOPED_TRACE(application != nullptr ? application : "searched folder");
    CQvrView* v = application != nullptr ? show(application) : nullptr;
    ASSERT_TRUE(application == nullptr || v != nullptr);
    const std::vector<int> commands = t::menuCommands(frame()->GetMenuBar(), ending);
    ASSERT_GT(commands.size(), 40u);
    for (int command : commands) {
      if (v != nullptr && std::find(GuiLiveViews().begin(), GuiLiveViews().end(), v) == GuiLiveViews().end()) {
        // Next or Previous Document put another hit's document in its place.
        v = show(application);
        ASSERT_NE(v, nullptr) << "after command " << command;
      }
      if (v != nullptr && GuiActiveView() != v) {
        // A command that showed another window (the folder, a second view of
        // the document): the state's document comes to the front again.
        v->Activate();
        settle();
      }
      if (choose(command)) ++chosen;
      // A window the command left up (Go To, the notes) is cancelled as the
      // user closes it; the program is usable again after it.
      for (wxWindow* top : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(top); d != nullptr && d->IsShown()) t::pressButton(d, ostrell::ui::kIdCancel);
      settle();
      ASSERT_NE(frame(), nullptr) << "command " << command;
      ASSERT_TRUE(frame()->IsEnabled()) << "command " << command << " left the program disabled";
      ASSERT_NE(GuiLogon().session, nullptr) << "command " << command;
      ASSERT_NE(folderWindow(), nullptr) << "command " << command;
    }
  };
  for (const char* application : {static_cast<const char*>(nullptr), "INVTXT", "SCANTIF", "INVPDF", "STMTAFP"})
    ASSERT_NO_FATAL_FAILURE(sweep(application));
  ASSERT_NO_FATAL_FAILURE(closeAll());
  EXPECT_GT(chosen, 150);
  ostrell::ui::setHelpShower(nullptr);
  ostrell::ui::setFileDialogAnswerer(previousFiles);
}

}  // namespace
