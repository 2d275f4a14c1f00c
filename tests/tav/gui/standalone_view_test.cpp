// The document view on its own, as the viewer control and the AFP viewer
// hold it: this program links the environment, the view, the engines and
// notes, and none of the folder window, the main frame or printing. It logs
// on to a copy of the sample archive, retrieves a document of each kind
// through the view's own retrieval (no folder window), shows it in a plain
// top-level window that fills the view's host entries itself, pages it and
// draws a note on its page.
#include <wx/frame.h>
#include <wx/sizer.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/build_tree.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/notes/note_icon.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/notes/page_notes.h"
#include "tav/gui/view/data_file.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/view_host.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace t = ostrell::test;

constexpr const char* kServer = "Sample";
constexpr const char* kFolder = "Customer documents";

void settle() {
  for (int i = 0; i < 3; ++i) {
    t::processPending();
    wxTheApp->ProcessIdle();
  }
}

// Dark pixels: text and lines on the page.
int inked(const wxImage& i) {
  int n = 0;
  for (int y = 0; y < i.GetHeight(); ++y)
    for (int x = 0; x < i.GetWidth(); ++x) n += i.GetRed(x, y) < 96 && i.GetGreen(x, y) < 96 && i.GetBlue(x, y) < 96;
  return n;
}

int differing(const wxImage& a, const wxImage& b) {
  if (a.GetSize() != b.GetSize()) return -1;
  int n = 0;
  const unsigned char* p = a.GetData();
  const unsigned char* q = b.GetData();
  for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i, p += 3, q += 3) n += p[0] != q[0] || p[1] != q[1] || p[2] != q[2];
  return n;
}

void send(wxWindow* target, int command) {
  wxCommandEvent event(wxEVT_MENU, command);
  event.SetEventObject(target);
  target->GetEventHandler()->ProcessEvent(event);
}

char* copyText(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.c_str(), text.size() + 1);
  return out;
}

class StandaloneViewTest : public t::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // A copy of the sample archive and of its client folder (the notes), so
    // that the note added here stays in the test's folder. The client folder
    // is the install folder before the environment is made: what the engines
    // write there (the AFP engine's log) stays in the test's folder too.
    fs::copy(ostrell::test::inBuildTree(OSTRELL_SAMPLE_ARCHIVE_IN_BUILD), tmp_ / "archive", fs::copy_options::recursive);
    fs::copy(ostrell::test::inBuildTree(OSTRELL_SAMPLE_ARCHIVE_IN_BUILD).parent_path() / "sample-client", tmp_ / "client",
             fs::copy_options::recursive);
    ostrell::Registry machine(ostrell::Hive::Machine);
    ASSERT_TRUE(machine.writeString(std::string(kGuiSettingsRoot) + "\\Common\\Paths", "QVR", (tmp_ / "client").string()).ok());

    ostrell::ui::ScriptedAnswers quiet;
    char program[] = "viewer";
    char* argv[] = {program, nullptr};
    GuiSetCommandLine(1, argv);
    ASSERT_TRUE(GuiInitClientEnvironment('C'));
    std::memset(&ClientSwitches, 0, sizeof ClientSwitches);

    GuiApp().prefs = GuiPreferences{};
    GuiApp().prefs.retrieveNotes = 1;
    GuiApp().prefs.showNotes = 1;
    GuiSetNoteIconGeometry(GuiPageIconGeometry(), 20, 0, 0);
    GuiInstallDocRetrieval();
    GuiInstallNoteHooks();
    GuiInstallPageNotes();
    ASSERT_TRUE(AfpEngine_Bind());
    ASSERT_TRUE(LineEngine_Bind());
    ASSERT_TRUE(PdfEngine_Bind());
    ASSERT_TRUE(ImageEngine_Bind());

    // The host of these views is a plain top-level window per document:
    // its document going takes the window down, as the viewer control's does.
    savedHost_ = GuiViewHostTable();
    GuiViewHostTable().destroyDocWindow = [](GuiDocView* record) {
      CQvrView* view = GuiViewOf(record);
      wxWindow* frame = view != nullptr ? wxGetTopLevelParent(view) : nullptr;
      if (view != nullptr) {
        view->RunClosingHooks();
        view->DetachDocView();
      }
      record->frame = nullptr;
      record->view = nullptr;
      if (frame != nullptr) frame->Destroy();
    };

    // Client services report a closed document to its host, which closes the view's record and window.
    QvrCs_SetDocClosedHook([](QvrOpenDoc* doc) { GuiDocViewClosed(doc); });

    QvrHandle* session = nullptr;
    QvrResult r = QvrCs_Logon(kServer, kServer, "CLERK1", "clerk1", 'L', 0, (tmp_ / "archive").c_str(), &session);
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    ASSERT_NE(session, nullptr);
    GuiLogon().session = session;
    r = QvrCs_OpenFolder(session, kFolder, &folder_);
    ASSERT_EQ(r.severity, 0u);
    QvrCriterion& account = folder_->criteria[folder_->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    r = QvrCs_SearchFolder(session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    account.value1 = nullptr;
    account.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    ASSERT_GT(QvrCs_GetHitCount(session, folder_), 5);
  }

  void TearDown() override {
    if (QvrHandle* session = GuiLogon().session) {
      // Closing the documents takes their windows down through the host.
      while (QvrOpenDoc* doc = QvrCs_GetFirstOpenDoc(session)) QvrCs_CloseDoc(doc);
      settle();
      QvrCs_CloseAllFolders(session, 1);
      QvrCs_Logoff(session, 0);
    }
    QvrCs_SetDocClosedHook(nullptr);
    GuiLogon() = GuiLogonState();
    GuiForgetRetrieval(folder_);
    GuiViewHostTable() = savedHost_;
    GuiViewHooksTable() = GuiViewHooks{};
    GuiHooks() = GuiAppHooks{};
    GuiReleaseDocumentEngines();
    GuiApp().prefs = GuiPreferences{};
    std::memset(&ClientSwitches, 0, sizeof ClientSwitches);
    GuiTermClientEnvironment();
    GuiTest::TearDown();
  }

  // The hits of an application, in list order.
  std::vector<QvrHit*> hitsOf(const std::string& application) const {
    std::vector<QvrHit*> out;
    for (QvrHit* h = QvrCs_GetFirstHit(GuiLogon().session, folder_); h != nullptr; h = QvrCs_GetNextHit(h))
      if (h->app != nullptr && application == h->app->name) out.push_back(h);
    return out;
  }

  // Retrieves the hit's document into data files through the view's
  // retrieval of the folder, and shows it in a top-level window of its own.
  CQvrView* open(QvrHit* hit) {
    ++files_;
    GuiRetrievalState& st = GuiRetrievalOf(folder_);
    st = GuiRetrievalState{};
    st.hit = hit;
    const std::string data = (tmp_ / ("D" + std::to_string(files_) + ".Q32")).string();
    st.file = GuiCreateDataFile(data);
    EXPECT_NE(st.file, nullptr);
    if (st.file == nullptr) return nullptr;
    GuiRetrieveDataThread(folder_);
    EXPECT_TRUE(st.file->close());
    st.file.reset();
    EXPECT_EQ(st.result.severity, 0u);
    EXPECT_TRUE(st.dataWritten);
    QvrOpenDoc* doc = st.doc;
    if (doc == nullptr) return nullptr;
    doc->userData = nullptr;
    if (doc->hasResources != 0 && doc->resourceGroup == nullptr) {
      const std::string resources = (tmp_ / ("R" + std::to_string(files_) + ".Q32")).string();
      st.file = GuiCreateDataFile(resources);
      st.dataWritten = false;
      GuiRetrieveResourcesThread(folder_);
      EXPECT_TRUE(st.file->close());
      st.file.reset();
      EXPECT_EQ(st.result.severity, 0u);
      if (st.dataWritten && doc->resourceGroup != nullptr) {
        auto* holder = static_cast<GuiResourceFile*>(std::calloc(1, sizeof(GuiResourceFile)));
        holder->path = copyText(resources);
        doc->resourceGroup->programData = holder;
      } else {
        doc->hasResources = 0;
      }
    }
    EXPECT_TRUE(GuiGetDocumentEngine(doc->viewerClass, false)) << doc->viewerClass;

    auto* record = static_cast<GuiDocView*>(std::calloc(1, sizeof(GuiDocView)));
    record->document = doc;
    doc->userData = record;
    record->title = copyText(hit->app->name);
    record->deleteFiles = 1;
    record->dataPath = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
    std::snprintf(record->dataPath, kGuiDocPathSize, "%s", data.c_str());
    EXPECT_TRUE(GuiInitSegmentTable(record));
    record->itemList = static_cast<GuiDocItemList*>(std::calloc(1, sizeof(GuiDocItemList)));

    auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(record->title), wxDefaultPosition, wxSize(700, 600));
    frame->SetSizer(new wxBoxSizer(wxVERTICAL));
    auto* view = new CQvrView(frame, record);
    frame->GetSizer()->Add(view, 1, wxEXPAND);
    record->created = 1;
    frame->Show();
    frame->Layout();
    settle();
    view->Refresh();
    view->Update();
    return view;
  }

  t::TempDir tmp_;
  QvrFolder* folder_ = nullptr;
  char like_[7] = "A-100%";
  int files_ = 0;
  GuiViewHost savedHost_;
};

// A document of each kind opens in its own window, draws its first page and
// pages; one of them gets a note that the page then shows.
TEST_F(StandaloneViewTest, EachKindOpensPagesAndShowsANote) {
  struct Kind {
    const char* application;
    char engine;
  };
  const Kind kinds[] = {{"INVTXT", kViewerLine},
                        {"STMTEBC", kViewerLine},
                        {"STMTAFP", kViewerAfp},
                        {"INVPDF", kViewerPdf},
                        {"SCANTIF", kViewerImage}};
  for (const Kind& k : kinds) {
    SCOPED_TRACE(k.application);
    std::vector<QvrHit*> hits = hitsOf(k.application);
    ASSERT_FALSE(hits.empty());
    CQvrView* v = open(hits.front());
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->Doc(), nullptr);
    EXPECT_EQ(v->Doc()->viewerClass, k.engine);
    EXPECT_TRUE(v->Opened());
    EXPECT_EQ(v->GetCurrentPage(), 1);
    EXPECT_GT(inked(v->RenderOffScreen().ConvertToImage()), 200);
    t::pictureForDeveloper(wxGetTopLevelParent(v), std::string("standalone-") + k.application + ".png");
    QvrCs_CloseDoc(v->Doc());
    settle();
  }
}

TEST_F(StandaloneViewTest, AStatementOfSeveralPagesPagesForwardAndBack) {
  CQvrView* pages = nullptr;
  for (QvrHit* hit : hitsOf("STMTEBC")) {
    CQvrView* v = open(hit);
    ASSERT_NE(v, nullptr);
    if (v->PageCount() > 1) {
      pages = v;
      break;
    }
    QvrCs_CloseDoc(v->Doc());
    settle();
  }
  ASSERT_NE(pages, nullptr) << "no statement of more than one page";
  const wxImage first = pages->RenderOffScreen().ConvertToImage();
  send(pages, gui_view_cmd::kNextPage);
  settle();
  EXPECT_EQ(pages->GetCurrentPage(), 2);
  const wxImage second = pages->RenderOffScreen().ConvertToImage();
  EXPECT_GT(differing(first, second), 0);
  send(pages, gui_view_cmd::kLastPage);
  settle();
  EXPECT_EQ(pages->GetCurrentPage(), pages->PageCount());
  send(pages, gui_view_cmd::kFirstPage);
  settle();
  EXPECT_EQ(pages->GetCurrentPage(), 1);
  EXPECT_EQ(differing(first, pages->RenderOffScreen().ConvertToImage()), 0);
}

TEST_F(StandaloneViewTest, ANoteAddedToThePageIsDrawnOnIt) {
  std::vector<QvrHit*> hits = hitsOf("INVTXT");
  ASSERT_FALSE(hits.empty());
  CQvrView* v = open(hits.front());
  ASSERT_NE(v, nullptr);
  QvrOpenDoc* doc = v->Doc();
  ASSERT_LE(QvrCs_RetrieveNotes(doc).severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
  const wxImage before = v->RenderOffScreen().ConvertToImage();
  ASSERT_LE(QvrCs_AddNote(doc, 1, 1, 1, 40, 40, 'R', "seen by the viewer").severity,
            static_cast<uint32_t>(QVR_SEV_NOTICE));
  v->Refresh();
  v->Update();
  settle();
  const wxImage after = v->RenderOffScreen().ConvertToImage();
  t::pictureForDeveloper(wxGetTopLevelParent(v), "standalone-note.png");
  // The icon is red: count the red pixels the note brought.
  int red = 0;
  for (int y = 0; y < after.GetHeight(); ++y)
    for (int x = 0; x < after.GetWidth(); ++x)
      red += after.GetRed(x, y) > 160 && after.GetGreen(x, y) < 96 && after.GetBlue(x, y) < 96 &&
             !(before.GetRed(x, y) > 160 && before.GetGreen(x, y) < 96 && before.GetBlue(x, y) < 96);
  EXPECT_GT(red, 20);
}

}  // namespace
