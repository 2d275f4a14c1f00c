// The search of a folder window over fixture local archives, pressed as the
// Search button is: the list filling as hits arrive, the count pane, the
// messages and where the focus goes after them, Esc, the automatic view, a
// busy GUI thread that must not collect more than one hand-over message,
// the sort of the hit list, and the audit buttons on searched hits.
#include <gtest/gtest.h>

#include <wx/dcmemory.h>
#include <wx/statusbr.h>
#include <wx/timer.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/prefs.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/peer/relay_peer.h"
#include "tests/tav/gui/folder_fixture.h"

#if defined(__SANITIZE_THREAD__)
// The toolkit's libraries are not built for the thread checker and run
// threads of their own (font cache, D-Bus, the main loop's workers): what
// their calls into the C library touch is not ours to judge.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libglib-2.0.so.0\n"
         "called_from_lib:libgio-2.0.so.0\n"
         "called_from_lib:libgobject-2.0.so.0\n"
         "called_from_lib:libfontconfig.so.1\n"
         "called_from_lib:libgtk-3.so.0\n"
         "called_from_lib:libgdk-3.so.0\n"
         "called_from_lib:libpango-1.0.so.0\n"
         "called_from_lib:libpangoft2-1.0.so.0\n"
         "called_from_lib:libcairo.so.2\n"
         "called_from_lib:libatk-bridge-2.0.so.0\n"
         "called_from_lib:libdbus-1.so.3\n"
         "called_from_lib:libgdk_pixbuf-2.0.so.0\n"
         "called_from_lib:libwx_gtk3u_core-3.2.so.0\n"
         "called_from_lib:libpangocairo-1.0.so.0\n"
         "deadlock:libX11.so.6\n"
         "deadlock:libGLX.so.0\n";
}
// GLib's own locks (its one-time type registrations in every toolkit
// library) look unbalanced to the checker: lock misuse is not reported in
// this program; data races are.
extern "C" const char* __tsan_default_options() { return "report_mutex_bugs=0"; }
#endif

namespace {

namespace archive = ostrell::test::archive;
namespace ids = gui_ids;

constexpr const char* kPlain = "Many invoices";
constexpr const char* kSorted = "Sorted invoices";
constexpr int kCustomerField = 1;

archive::FolderFieldDef field(const char* name, char type, char qual, int16_t map, int order) {
  archive::FolderFieldDef f;
  f.name = f.description = name;
  f.type = type;
  f.qual = qual;
  f.maps = {{map, -1}};
  f.use.queryOrder = order;
  f.use.dsplOrder = order;
  f.use.ops = 1 | 256;
  f.use.defOp = 1;
  if (qual == 'D') {
    f.use.min = "0";
    f.use.max = "65535";
  } else if (type == 'I' || type == 'N') {
    f.use.min = "0";
    f.use.max = "99999999";
  }
  return f;
}

// Invoices with accounts B-0000, C-0001, D-0002, ... and customers 2000 up,
// in two folders: one that lists them as they come and one that sorts them
// by customer, descending, as they arrive (each new hit goes to the top).
archive::ArchiveModel invoices(int count) {
  archive::ArchiveModel m = archive::standardArchive();
  m.appGroups[0].fields[0].mask |= 0x1;  // the account is an index field
  for (auto& perm : m.appGroups[0].perms)
    if (perm.id == 1) perm.docPerms = -1;  // the administrator may update index values
  archive::FolderDef plain;
  plain.fid = 7201;
  plain.name = kPlain;
  plain.description = "Invoices";
  plain.agids = {5001};
  plain.fields = {field("Account", 'S', 'B', 0, 1), field("Customer", 'I', 'B', 1, 2),
                  field("Amount", 'D', 'B', 2, 3), field("Date", 'N', 'D', 3, 4)};
  plain.apps = {{5001, {6001, 6002}}};
  plain.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(plain);
  archive::FolderDef sorted = plain;
  sorted.fid = 7202;
  sorted.name = kSorted;
  sorted.fields[kCustomerField].use.sortOrder = 1;
  sorted.fields[kCustomerField].use.sortType = 'D';
  m.folders.push_back(sorted);
  for (int i = 0; i < count; ++i) {
    archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "3FAA";
    char account[16], customer[16], amount[16], date[16];
    std::snprintf(account, sizeof account, "%c-%04d", 'B' + i % 3, i);
    std::snprintf(customer, sizeof customer, "%d", 2000 + i);
    std::snprintf(amount, sizeof amount, "%d.25", i);
    std::snprintf(date, sizeof date, "%d", 19100 + i % 50);
    d.values = {account, customer, amount, date, "1641600000", "INVTXT"};
    d.data = std::string("1INVOICE ") + customer + "\n";
    d.comp = 'O';
    m.documents.push_back(d);
  }
  return m;
}

class FolderSearchTest : public folder_fixture::FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override { return invoices(1200); }

  // Types the account pattern (LIKE) and presses Search; answers the texts
  // of the message boxes shown.
  std::vector<std::string> search(CFolderDlg* w, const char* account, bool append = false) {
    GuiCriteriaRow& a = row(w, 0);
    w->ApplyOperator(a, QVR_OP_LIKE);
    CFolderDlg::SetValueText(a.first, account);
    w->ValueEditFocused(a.first);
    if (w->AppendFlag() != append) click(w, ids::kControlAppend);
    ostrell::ui::ScriptedAnswers boxes;
    press(w, ids::kControlSearch);
    ostrell::test::processPending();
    return boxes.texts();
  }
  static int hitCount(CFolderDlg* w) { return QvrCs_GetHitCount(GuiLogon().session, w->Folder()); }
  // The folder's hits as client services links them.
  static std::vector<QvrHit*> linked(CFolderDlg* w) {
    std::vector<QvrHit*> out;
    for (QvrHit* h = QvrCs_GetFirstHit(GuiLogon().session, w->Folder()); h != nullptr; h = QvrCs_GetNextHit(h))
      out.push_back(h);
    return out;
  }
  static std::vector<QvrHit*> listed(CFolderDlg* w) {
    std::vector<QvrHit*> out;
    for (int r = 0; r < w->DocList()->GetRowCount(); ++r) out.push_back(w->DocList()->GetHitAt(r));
    return out;
  }
  std::string pane() const { return frame_->StatusBar()->GetStatusText(kGuiHitCountPane).utf8_string(); }
  // Customers descending down the list.
  static void expectDescending(CDocList* list) {
    long previous = 1L << 40;
    for (int r = 0; r < list->GetRowCount(); ++r) {
      const long customer = std::stol(list->GetCellText(r, kCustomerField));
      ASSERT_LE(customer, previous) << "row " << r;
      previous = customer;
    }
  }
  static std::string message(int id) { return GuiLoadTextString(id); }
  static int mostQueued(CFolderDlg* w) {
    std::lock_guard<std::mutex> lock(w->HandOverMutex());
    return w->HandOver().mostQueued;
  }
};

TEST_F(FolderSearchTest, HitsFillTheListInListOrderCountAndSelectTheFirstRow) {
  for (const char* name : {kPlain, kSorted}) {
    SCOPED_TRACE(name);
    CFolderDlg* w = open(name);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(search(w, "%").empty());
    CDocList* list = w->DocList();
    ASSERT_GE(list->GetRowCount(), 1200);
    EXPECT_EQ(list->GetRowCount(), hitCount(w));
    // The list learnt its rows from the hand-over alone; they are the
    // folder's list, also where a sorted folder put each new hit on top.
    EXPECT_EQ(listed(w), linked(w));
    EXPECT_EQ(pane(), "  " + std::to_string(hitCount(w)));
    EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{0});
    EXPECT_EQ(list->GetCaretRow(), 0);
    EXPECT_EQ(w->RefocusControl(), list);
    EXPECT_EQ(w->DefaultButton(), ids::kControlView);
    EXPECT_TRUE(w->FindWindow(ids::kControlSort)->IsEnabled());
    EXPECT_LE(mostQueued(w), 1);
    EXPECT_EQ(GuiGlobals().cancelableWaits, 0);
    EXPECT_EQ(GuiGlobals().disableCount, 0);
  }
  CFolderDlg* sorted = CFolderDlg::FromFolder(QvrCs_GetLastOpenFolder(GuiLogon().session));
  ASSERT_NE(sorted, nullptr);
  expectDescending(sorted->DocList());

  // A narrower search replaces the hits; the list shows only the new ones.
  EXPECT_TRUE(search(sorted, "C-00%").empty());
  EXPECT_EQ(sorted->DocList()->GetRowCount(), hitCount(sorted));
  EXPECT_EQ(listed(sorted), linked(sorted));
  EXPECT_EQ(pane(), "    33");
}

// The same searches against a server: the client speaks the protocol to a
// loopback peer that answers from the fixture archive, so hits arrive in the
// batches the remote path asks for.
class FolderSearchPeerTest : public FolderSearchTest {
 protected:
  void defineServer(const std::string& section) override {
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>(root_);
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(peer_->port()).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }
  void TearDown() override {
    FolderSearchTest::TearDown();
    if (peer_) {
      EXPECT_TRUE(peer_->unserved().empty());
    }
    peer_.reset();
  }
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
};

TEST_F(FolderSearchPeerTest, HitsFromAServerFillTheListAndNothingFoundTellsSo) {
  ASSERT_NE(GuiLogon().session, nullptr);
  for (const char* name : {kPlain, kSorted}) {
    SCOPED_TRACE(name);
    CFolderDlg* w = open(name);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(search(w, "%").empty());
    CDocList* list = w->DocList();
    ASSERT_GE(list->GetRowCount(), 1200);
    EXPECT_EQ(list->GetRowCount(), hitCount(w));
    EXPECT_EQ(listed(w), linked(w));
    EXPECT_EQ(pane(), "  " + std::to_string(hitCount(w)));
    EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{0});
    EXPECT_LE(mostQueued(w), 1);
  }
  CFolderDlg* sorted = CFolderDlg::FromFolder(QvrCs_GetLastOpenFolder(GuiLogon().session));
  ASSERT_NE(sorted, nullptr);
  expectDescending(sorted->DocList());
  EXPECT_TRUE(search(sorted, "C-00%").empty());
  EXPECT_EQ(sorted->DocList()->GetRowCount(), hitCount(sorted));
  EXPECT_EQ(pane(), "    33");
  EXPECT_EQ(search(sorted, "Z%"), std::vector<std::string>{message(10027)});
  EXPECT_EQ(sorted->DocList()->GetRowCount(), 0);
}

// The same server behind a relay that stalls or cuts the connection.
class FolderSearchRelayTest : public FolderSearchTest {
 protected:
  void defineServer(const std::string& section) override {
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>(root_);
    relay_ = std::make_unique<ostrell::peer::RelayPeer>(peer_->port());
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(relay_->port()).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }
  void TearDown() override {
    if (relay_) relay_->release();
    FolderSearchTest::TearDown();
    relay_.reset();
    peer_.reset();
  }
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
  std::unique_ptr<ostrell::peer::RelayPeer> relay_;
};

// A server that stops answering in the middle of the hits: Esc ends the
// wait though the server never answers the cancel, the hits that came stay
// and are counted, and the next search works on a new connection.
TEST_F(FolderSearchRelayTest, EscEndsASearchTheServerStoppedAnsweringAndTheNextSearchWorks) {
  ASSERT_NE(GuiLogon().session, nullptr);
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  relay_->stallAfterServerBytes(30000);
  // Esc once the server's bytes stopped; the stall ends by itself long
  // after, so that a wait that never ends shows as a failure, not a hang.
  wxTimer timer;
  bool pressed = false;
  int ticks = 0;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    if (++ticks == 400) relay_->release();
    if (pressed || !relay_->stalled()) return;
    pressed = true;
    wxKeyEvent esc(wxEVT_KEY_DOWN);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(w->DocList());
    w->DocList()->GetEventHandler()->ProcessEvent(esc);
  });
  timer.Start(50);
  const std::vector<std::string> shown = search(w, "%");
  const bool stillStalled = relay_->stalled();
  timer.Stop();
  relay_->release();
  EXPECT_TRUE(pressed);
  EXPECT_TRUE(stillStalled) << "the search waited until the server went on";
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_EQ(w->WorkerResult().severity, static_cast<uint32_t>(QVR_SEV_CANCELLED));
  const int kept = hitCount(w);
  EXPECT_GE(kept, 1);
  EXPECT_LT(kept, 1200);
  EXPECT_EQ(w->DocList()->GetRowCount(), kept);
  char count[16];
  std::snprintf(count, sizeof count, "%6d", kept);
  EXPECT_EQ(pane(), count);
  EXPECT_EQ(GuiGlobals().cancelableWaits, 0);
  EXPECT_EQ(GuiGlobals().disableCount, 0);

  EXPECT_TRUE(search(w, "%").empty());
  EXPECT_GE(w->DocList()->GetRowCount(), 1200);
  EXPECT_EQ(w->DocList()->GetRowCount(), hitCount(w));
  EXPECT_EQ(relay_->connections(), 2);
}

TEST_F(FolderSearchTest, NothingFoundOrNothingNewTellsSoAndGivesTheCriteriaTheFocus) {
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  GuiCriteriaRow& account = row(w, 0);
  EXPECT_EQ(search(w, "Z%"), std::vector<std::string>{message(10027)});
  EXPECT_EQ(w->DocList()->GetRowCount(), 0);
  EXPECT_EQ(w->RefocusControl(), account.first);
  EXPECT_FALSE(w->FindWindow(ids::kControlView)->IsEnabled());

  EXPECT_TRUE(search(w, "B-000%").empty());
  ASSERT_EQ(w->DocList()->GetRowCount(), 4);
  // Appending the same search adds nothing new.
  EXPECT_EQ(search(w, "B-000%", true), std::vector<std::string>{message(10028)});
  EXPECT_EQ(w->DocList()->GetRowCount(), 4);
  EXPECT_EQ(w->RefocusControl(), account.first);
  // Appending others adds them where the folder's list has them.
  EXPECT_TRUE(search(w, "C-000%", true).empty());
  EXPECT_EQ(w->DocList()->GetRowCount(), 7);
  EXPECT_EQ(listed(w), linked(w));
  EXPECT_EQ(w->RefocusControl(), w->DocList());
}

TEST_F(FolderSearchTest, AnUnusableCriterionFocusesItsValueAndKeepsTheHits) {
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(search(w, "B%").empty());
  const std::vector<QvrHit*> before = linked(w);
  ASSERT_EQ(before.size(), 400u);
  GuiCriteriaRow& customer = row(w, kCustomerField);
  CFolderDlg::SetValueText(customer.first, "many");
  const std::vector<std::string> shown = search(w, "B%");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(w->WorkerResult().severity, static_cast<uint32_t>(QVR_SEV_BAD_CRITERION));
  EXPECT_EQ(w->ErrorField(), kCustomerField);
  EXPECT_EQ(w->RefocusControl(), customer.first);
  // The search stopped before it freed anything: the list shows the old hits again.
  EXPECT_EQ(listed(w), before);
  EXPECT_EQ(linked(w), before);
}

// A value the box takes in characters can pass the field's limit in bytes:
// the message counts what the limit counts.
TEST_F(FolderSearchTest, AValueOverTheFieldsBytesIsToldInBytes) {
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += "\u20ac";
  const std::vector<std::string> shown = search(w, euros.c_str());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("at most 254 bytes"), std::string::npos) << shown[0];
  EXPECT_EQ(shown[0].find("characters:"), std::string::npos) << shown[0];
}

TEST_F(FolderSearchTest, EscKeepsTheHitsFoundSoFarAndCountsThem) {
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  // Esc pressed as the search clears the list: the first hit stops it. A
  // wait of the test's own keeps the search's wait from clearing the flag.
  w->Bind(wxEVT_THREAD, [w](wxThreadEvent& event) {
    if (event.GetId() == kGuiMsgClearList) {
      wxKeyEvent esc(wxEVT_KEY_DOWN);
      esc.m_keyCode = WXK_ESCAPE;
      esc.SetEventObject(w->DocList());
      w->DocList()->GetEventHandler()->ProcessEvent(esc);
    }
    event.Skip();
  });
  GuiBeginCancelableWait(9201);
  const std::vector<std::string> shown = search(w, "%");
  GuiEndCancelableWait();
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_EQ(w->WorkerResult().severity, static_cast<uint32_t>(QVR_SEV_CANCELLED));
  const int kept = hitCount(w);
  EXPECT_GE(kept, 1);
  EXPECT_LT(kept, 1000);
  EXPECT_EQ(w->DocList()->GetRowCount(), kept);
  char count[16];
  std::snprintf(count, sizeof count, "%6d", kept);
  EXPECT_EQ(pane(), count);
  EXPECT_EQ(listed(w), linked(w));
}

// While the search runs the window takes no mouse or keys, and looks as it
// did: its controls are not greyed. Afterwards input reaches them again.
TEST_F(FolderSearchTest, TheWindowTakesNoInputWhileItSearchesAndKeepsItsLook) {
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  wxWindow* value = row(w, 0).first;
  CDocList* list = w->DocList();
  int keys = 0, clicks = 0;
  value->Bind(wxEVT_KEY_DOWN, [&](wxKeyEvent& event) {
    ++keys;
    event.Skip();
  });
  list->Bind(wxEVT_LEFT_DOWN, [&](wxMouseEvent& event) {
    ++clicks;
    event.Skip();
  });
  auto sendInput = [&] {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = 'A';
    key.SetEventObject(value);
    value->GetEventHandler()->ProcessEvent(key);
    wxMouseEvent down(wxEVT_LEFT_DOWN);
    down.SetEventObject(list);
    down.SetPosition({5, 5});
    list->GetEventHandler()->ProcessEvent(down);
    wxMouseEvent up(wxEVT_LEFT_UP);
    up.SetEventObject(list);
    up.SetPosition({5, 5});
    list->GetEventHandler()->ProcessEvent(up);
  };
  bool looked = false, enabledDuring = false;
  w->Bind(wxEVT_THREAD, [&](wxThreadEvent& event) {
    if (event.GetId() == kGuiMsgClearList && !looked) {
      looked = true;
      enabledDuring = w->IsEnabled() && value->IsEnabled() && w->FindWindow(ids::kControlSearch)->IsEnabled();
      sendInput();
    }
    event.Skip();
  });
  EXPECT_TRUE(search(w, "%").empty());
  ASSERT_TRUE(looked);
  EXPECT_TRUE(enabledDuring);
  EXPECT_EQ(keys, 0);
  EXPECT_EQ(clicks, 0);
  EXPECT_GE(w->DocList()->GetRowCount(), 1200);
  sendInput();
  EXPECT_EQ(keys, 1);
  EXPECT_EQ(clicks, 1);

  // Input comes back at the end of the outermost wait only; when the main
  // window was disabled meanwhile, the folder window stays disabled until
  // the main window is enabled with it.
  GuiDisableUserInput();
  GuiDisableUserInput();
  GuiEnableUserInput();
  sendInput();
  EXPECT_EQ(keys, 1);
  frame_->Enable(false);
  GuiEnableUserInput();
  EXPECT_FALSE(w->IsThisEnabled());
  GuiEnableMainAndFolder(true);
  EXPECT_TRUE(frame_->IsEnabled());
  EXPECT_TRUE(w->IsEnabled());
  sendInput();
  EXPECT_EQ(keys, 2);
  EXPECT_EQ(clicks, 2);
}

TEST_F(FolderSearchTest, AutoViewPostsViewAfterEverySearchOrOnlyForASingleHit) {
  struct Case {
    unsigned autoView;
    const char* account;
    bool viewed;
  };
  const Case cases[] = {{0, "%", false}, {1, "%", true}, {1, "Z%", false}, {2, "B-0000%", true}, {2, "B-000%", false}};
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  int views = 0;
  w->Bind(wxEVT_BUTTON, [&views](wxCommandEvent& event) {
    if (event.GetId() == ids::kControlView) ++views;
    event.Skip();
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account);
    GuiApp().prefs.autoView = c.autoView;
    views = 0;
    GuiAutoViewFlag() = false;
    search(w, c.account);
    EXPECT_EQ(views, c.viewed ? 1 : 0) << "AUTOVIEW " << c.autoView << ", hits " << hitCount(w);
    // The View it posted has run by now, and View clears the flag.
    EXPECT_FALSE(GuiAutoViewFlag());
  }
}

// Typed as a user types: the arrows choose a hit in the list and Enter views
// it, as the default button View does while the list has the focus.
TEST_F(FolderSearchTest, EnterInTheListViewsTheHitTheArrowsChose) {
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(search(w, "%").empty());
  std::vector<int> viewed;
  w->Bind(wxEVT_BUTTON, [&](wxCommandEvent& event) {
    if (event.GetId() == ids::kControlView) viewed = w->DocList()->GetSelectedRows();
    else event.Skip();
  });
  ASSERT_TRUE(ostrell::test::typeKeysHeld(w->DocList(), {WXK_DOWN, WXK_DOWN, WXK_RETURN}));
  ostrell::test::processPending();
  EXPECT_EQ(viewed, std::vector<int>{2});
}

TEST_F(FolderSearchTest, HeaderSortSkipsTheDialogAndCancellingTheDialogSortsNothing) {
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(search(w, "%").empty());
  w->DocList()->SelectRow(5, true);

  // The dialog's Cancel: nothing sorted, Sort is the default button again.
  const std::vector<QvrHit*> unsorted = linked(w);
  {
    ostrell::test::ExpectModal cancel([](wxDialog*) { return wxID_CANCEL; });
    send(w, ids::kControlSort);
    EXPECT_EQ(cancel.count(), 1);
  }
  EXPECT_EQ(linked(w), unsorted);
  EXPECT_EQ(w->DefaultButton(), ids::kControlSort);

  // A header sort as the list asks for it: no dialog, descending customers.
  {
    ostrell::test::ExpectModal none([](wxDialog*) { return wxID_CANCEL; });
    w->SetHeaderSort(kCustomerField, false);
    GuiBeginCancelableWait(9201);  // the sort then reports its progress
    send(w, ids::kControlSort);
    GuiEndCancelableWait();
    EXPECT_EQ(none.count(), 0);
  }
  EXPECT_EQ(w->HeaderSortField(), -1);
  CDocList* list = w->DocList();
  ASSERT_EQ(list->GetRowCount(), hitCount(w));
  expectDescending(list);
  EXPECT_EQ(listed(w), linked(w));
  EXPECT_EQ(list->GetSelectedRows(), std::vector<int>{0});
  EXPECT_LE(mostQueued(w), 1);
  EXPECT_EQ(GuiGlobals().disableCount, 0);
}

TEST_F(FolderSearchTest, AuditButtonsChangeTheSelectedHitsAndStopAtTheFirstFailure) {
  GuiAuditFolder audit;
  audit.folder = kPlain;
  audit.auditField = "Account";
  audit.passText = "Pass";
  audit.failText = "Fail";
  audit.passValue = "OK-1";
  audit.failValue = std::string(300, 'X');  // longer than an account can be
  GuiApp().auditFolders.push_back(audit);
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(search(w, "B-00%").empty());
  CDocList* list = w->DocList();
  ASSERT_GE(list->GetRowCount(), 3);

  list->SelectRow(0, true);
  list->SetRowSelection(2, CDocList::kSet, CDocList::kWholeRow);
  {
    ostrell::ui::ScriptedAnswers boxes;
    press(w, ids::kControlPass);
    ASSERT_TRUE(boxes.texts().empty()) << boxes.texts().front();
  }
  EXPECT_EQ(list->GetCellText(0, 0), "OK-1");
  EXPECT_EQ(list->GetCellText(2, 0), "OK-1");
  EXPECT_NE(list->GetCellText(1, 0), "OK-1");
  EXPECT_EQ(list->GetSelectedCount(), 0);
  EXPECT_EQ(listed(w), linked(w));

  // Fail with a value the field cannot take: one message for two rows.
  list->SelectRow(0, true);
  list->SetRowSelection(1, CDocList::kSet, CDocList::kWholeRow);
  {
    ostrell::ui::ScriptedAnswers boxes;
    press(w, ids::kControlFail);
    EXPECT_EQ(boxes.texts().size(), 1u);
  }
  EXPECT_EQ(list->GetCellText(0, 0), "OK-1");
  EXPECT_EQ(list->GetSelectedCount(), 2) << "the loop stopped at the first row";

  // An audit field the folder lacks.
  GuiApp().auditFolders[0].auditField = "Nope";
  {
    ostrell::ui::ScriptedAnswers boxes;
    press(w, ids::kControlPass);
    ASSERT_EQ(boxes.texts().size(), 1u);
    EXPECT_NE(boxes.texts()[0].find("Nope"), std::string::npos) << boxes.texts()[0];
  }
}

TEST_F(FolderSearchTest, TheListShowsWholeRowsScrollsWhileADragIsHeldBelowAndMarksColumnBorders) {
  CFolderDlg* w = open(kPlain);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(search(w, "%").empty());
  CDocList* list = w->DocList();
  wxTheApp->ProcessPendingEvents();
  // The window lays the list out again once the toolkit gives it its size;
  // the point below the rows must stay below them while the drag is held.
  ostrell::test::drawWindow(w);
  const wxSize client = list->GetClientSize();
  EXPECT_EQ((client.y - list->HeaderHeight()) % list->RowHeight(), 0) << client.y;
  auto mouse = [list](wxEventType type, wxPoint at, bool left) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.m_leftDown = left;
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
  };
  const int x = list->ColumnLeft(2) + 4;
  mouse(wxEVT_LEFT_DOWN, {x, list->HeaderHeight() + list->RowHeight() / 2}, true);
  // Held a second in the column of the data cell it pressed, a drag turns
  // into a drag of the cell's values; this one goes on into the next column
  // so that a slow machine's wait below cannot turn it.
  ASSERT_LT(list->ColumnLeft(3) + 4, client.x);
  mouse(wxEVT_MOTION, {list->ColumnLeft(3) + 4, client.y + 20}, true);
  EXPECT_TRUE(list->AutoScrolling());
  // The move itself brings the row below into view; held there, the list
  // goes on a row a tick. A busy machine ticks late, so the wait is for the
  // rows, not for a time.
  const int topAfterMove = list->GetTopRow();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (list->GetTopRow() < topAfterMove + 5 && std::chrono::steady_clock::now() < until) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  EXPECT_GE(list->GetTopRow(), topAfterMove + 5);
  const int last = list->GetTopRow() + list->RowsPerPage() - 1;
  EXPECT_EQ(list->GetSelectedCount(), last + 1) << "every row from the press down to the last shown";
  mouse(wxEVT_MOTION, {x, list->HeaderHeight() + list->RowHeight()}, true);
  EXPECT_FALSE(list->AutoScrolling());
  mouse(wxEVT_LEFT_UP, {x, list->HeaderHeight() + list->RowHeight()}, false);

  const auto& account = list->Columns()[2];
  const int border = list->ColumnLeft(2) + account[GuiDocListColumn::kWidth];
  mouse(wxEVT_MOTION, {border - 2, list->HeaderHeight() / 2}, false);
  EXPECT_TRUE(list->OverBorder());
  mouse(wxEVT_MOTION, {border - 2, list->HeaderHeight() + 3 * list->RowHeight()}, false);
  EXPECT_FALSE(list->OverBorder()) << "only in the header";
  mouse(wxEVT_MOTION, {list->ColumnLeft(2) + account[GuiDocListColumn::kWidth] / 2, list->HeaderHeight() / 2}, false);
  EXPECT_FALSE(list->OverBorder());
}

// Ten thousand invoices, for a GUI thread that is held busy while they arrive.
class FolderSearchManyTest : public FolderSearchTest {
 protected:
  archive::ArchiveModel fixtureModel() const override { return invoices(10000); }
};

TEST_F(FolderSearchManyTest, ABusyGuiThreadCollectsOneMessageAndListsEveryHit) {
  CFolderDlg* w = open(kSorted);
  ASSERT_NE(w, nullptr);
  bool held = false;
  w->Bind(wxEVT_THREAD, [&held](wxThreadEvent& event) {
    if (event.GetId() == kGuiMsgHitBatch && !held) {
      held = true;  // the GUI thread is busy while the worker delivers
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    event.Skip();
  });
  EXPECT_TRUE(search(w, "%").empty());
  EXPECT_TRUE(held);
  EXPECT_EQ(mostQueued(w), 1);
  ASSERT_GE(w->DocList()->GetRowCount(), 10000);
  EXPECT_EQ(w->DocList()->GetRowCount(), hitCount(w));
  EXPECT_EQ(listed(w), linked(w));
  EXPECT_EQ(pane(), " " + std::to_string(hitCount(w)));
  ostrell::test::pictureForDeveloper(GuiMainFrame(), "folder-search.png");
}

// Run once more under ThreadSanitizer: the worker links hits into the list
// of a folder that sorts them on arrival (each new hit between shown ones)
// while the GUI thread repaints the list, scrolls it and reads its rows.
class FolderSearchStress : public FolderSearchManyTest {};

TEST_F(FolderSearchStress, SearchingWhileTheListRepaintsAndScrolls) {
  CFolderDlg* w = open(kSorted);
  ASSERT_NE(w, nullptr);
  int batches = 0;
  unsigned seed = 7;
  w->Bind(wxEVT_THREAD, [&](wxThreadEvent& event) {
    event.Skip();
    CDocList* list = w->DocList();
    if (event.GetId() != kGuiMsgHitBatch || list == nullptr) return;
    ++batches;
    const int rows = list->GetRowCount();
    if (rows == 0) return;
    seed = seed * 1103515245u + 12345u;
    list->SetTopRow(seed % 4 == 0 ? -1 : static_cast<int>(seed % static_cast<unsigned>(rows)));
    wxBitmap bitmap(list->GetClientSize());
    {
      wxMemoryDC dc(bitmap);
      list->Draw(dc);
    }
    list->Refresh();
    list->Update();
    EXPECT_NE(list->GetHitAt(static_cast<int>(seed % static_cast<unsigned>(rows))), nullptr);
  });
  struct Round {
    const char* account;
    bool append;
  };
  for (const Round& round : {Round{"%", false}, Round{"B%", false}, Round{"C-1%", true}}) {
    SCOPED_TRACE(round.account);
    search(w, round.account, round.append);
    EXPECT_EQ(w->DocList()->GetRowCount(), hitCount(w));
    EXPECT_EQ(listed(w), linked(w));
    expectDescending(w->DocList());
    EXPECT_LE(mostQueued(w), 1);
  }
  EXPECT_GT(batches, 2);
}

}  // namespace
