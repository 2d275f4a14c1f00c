// Document windows over hits of the fixture archive, drawn by the test engine,
// whose documents may come in segments: the open document gets a page index
// and its segment geometry, and the segment table names one data file per
// segment (form feeds between pages), so that loading a segment opens its
// file without a retrieval. A segment without a file is fetched as a large
// object part would be, and fails as the archive has none.
#pragma once

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/wire/page_index.h"
#include "tav/gui/view/doc_find.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tests/support/engine/test_engine.h"
#include "tests/tav/gui/folder_fixture.h"

namespace segmented_fixture {

namespace t = ostrell::test;

// A page index of one part: enough for the document to count as kept in segments.
inline QvrPageIndex* smallPageIndex() {
  std::vector<uint8_t> b;
  auto u32 = [&b](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  u32(QVR_PX_OFFSET_EVERY_PART);
  u32(100);
  u32(100);
  b.push_back(0);
  u32(0);
  QvrPageIndex* index = nullptr;
  if (QvrReq_ParsePageIndex(nullptr, b.data(), static_cast<uint32_t>(b.size()), 1, &index) != QVR_RC_OK) return nullptr;
  return index;
}

// One segment's data: its pages' texts.
using Pages = std::vector<std::string>;

class SegmentedDocFixture : public folder_fixture::FolderWindowFixture {
 protected:
  // The standard archive with its account an index field, so that a search finds an invoice.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = folder_fixture::model();
    m.appGroups[0].fields[0].mask |= 0x1;
    folder_fixture::archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "3FAA";
    d.values = {"V-100", "3000", "1.25", "19100", "1641600000", "INVTXT"};
    d.data = "1INVOICE V-100\n";
    d.comp = 'O';
    m.documents.push_back(d);
    return m;
  }
  void SetUp() override {
    FolderWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    t::TestEngine_Reset();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait([](bool, int) {});
    t::TestEngine_BindAll();
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerAfp, false));
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerLine, false));
    GuiClientGlobals& g = GuiGlobals();
    g.dataFolder = (tmp_ / "data").string() + "/";
    g.resourceFolder = (tmp_ / "res").string() + "/";
    for (const std::string& f : {g.dataFolder, g.resourceFolder}) std::filesystem::create_directories(f);
    g.dataFileCounter = 0;
    GuiViewMode() = GuiViewModes{};
    GuiViews() = GuiViewGlobals{};
    GuiViewHooksTable() = GuiViewHooks{};
    GuiFindHooksTable() = GuiFindHooks{};
    GuiFindHooksTable().beep = [this] { ++beeps_; };
    GuiFindState() = GuiFindFlags{};
    GuiFindSeriesState() = GuiFindSeries{};
    GuiGlobals().findHistory.clear();
    GuiInstallDocFind();
    // The document-closed hook takes the window down and frees the record.
    GuiHooks().docClosed = [](QvrOpenDoc* doc) { return GuiDocViewClosed(doc); };
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, folder_fixture::kEveryKind, &folder_);
    ASSERT_EQ(r.severity, 0u);
    {
      ostrell::ui::ScriptedAnswers quiet;
      ASSERT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder_));
    }
    QvrCriterion& account = folder_->criteria[folder_->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    account.value1 = nullptr;
    account.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    const int count = QvrCs_GetHitCount(GuiLogon().session, folder_);
    ASSERT_GE(count, 1);
    // The folder window's list shows the hits, as after its own search.
    CFolderDlg* window = CFolderDlg::FromFolder(folder_);
    ASSERT_NE(window, nullptr);
    {
      std::lock_guard<std::mutex> lock(window->HandOverMutex());
      window->SetHandedOverCount(count);
    }
    window->DocList()->HitsHandedOver(count);
  }
  void TearDown() override {
    GuiViewHooksTable() = GuiViewHooks{};
    GuiFindHooksTable() = GuiFindHooks{};
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
    t::TestEngine_Reset();
    GuiGlobals().findHistory.clear();
    GuiFindState() = GuiFindFlags{};
  }

  std::string writeSegment(const std::string& name, const Pages& pages) {
    std::string text;
    for (size_t i = 0; i < pages.size(); ++i) text += (i > 0 ? "\f" : "") + pages[i];
    return tmp_.write(name, text).string();
  }

  // The first hit's document in a window of the viewer letter, with one file
  // per segment (an empty name: no file, the segment must be fetched; a name
  // that does not exist: its Open fails). One segment: not segmented.
  CQvrView* openDocument(char letter, const std::vector<std::string>& segmentFiles, int pagesPerSegment,
                         int pagesInLast) {
    QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder_);
    if (hit == nullptr) return nullptr;
    QvrOpenDoc* doc = nullptr;
    QvrResult r = QvrCs_OpenDoc(GuiLogon().session, folder_, hit, &doc, 1, 0, nullptr, nullptr);
    EXPECT_EQ(r.severity, 0u);
    if (doc == nullptr) return nullptr;
    doc->viewerClass = letter;
    const int parts = static_cast<int>(segmentFiles.size());
    if (parts > 1) {
      doc->pageIndex = smallPageIndex();
      doc->partCount = parts;
      doc->pagesPerPart = pagesPerSegment;
      doc->pagesInLastPart = pagesInLast;
    }
    auto* record = static_cast<GuiDocView*>(std::calloc(1, sizeof(GuiDocView)));
    record->dataPath = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
    record->title = strdup("Segmented document");
    record->document = doc;
    doc->userData = record;
    std::snprintf(record->dataPath, kGuiDocPathSize, "%s", segmentFiles[0].c_str());
    EXPECT_TRUE(GuiInitSegmentTable(record));
    record->itemList = static_cast<GuiDocItemList*>(std::calloc(1, sizeof(GuiDocItemList)));
    for (int s = 1; s < parts; ++s)
      if (!segmentFiles[static_cast<size_t>(s)].empty())
        GuiSegTableSet(record, record->segmentPaths, s, strdup(segmentFiles[static_cast<size_t>(s)].c_str()));
    GuiGlobals().pendingDocView = record;
    wxCommandEvent command(wxEVT_MENU, kGuiCmdNewDocWindow);
    frame_->GetEventHandler()->ProcessEvent(command);
    EXPECT_EQ(record->created, 1);
    settle();
    CQvrView* view = GuiViewOf(record);
    if (view != nullptr && !view->Opened()) view->GetParent()->SetSize(500, 400);
    if (view != nullptr && !view->Opened()) view->OnSizeChanged(480, 380);
    return view;
  }

  // Segments of pagesPerSegment pages; page p of the whole document reads
  // "page p" and the texts of `extra` are appended on their pages.
  std::vector<std::string> segmentFiles(int segments, int pagesPerSegment, int pagesInLast,
                                        const std::vector<std::pair<int, std::string>>& extra = {}) {
    std::vector<std::string> files;
    for (int s = 0; s < segments; ++s) {
      Pages pages;
      const int count = s + 1 == segments ? pagesInLast : pagesPerSegment;
      for (int i = 1; i <= count; ++i) {
        const int page = s * pagesPerSegment + i;
        std::string text = "page " + std::to_string(page);
        for (const auto& [at, what] : extra)
          if (at == page) text += " " + what;
        pages.push_back(text);
      }
      files.push_back(writeSegment("S" + std::to_string(s) + ".seg", pages));
    }
    return files;
  }

  static int enginePage(CQvrView* view) { return t::TestEngine_Document(view->DocView())->currentPage; }

  char like_[2] = "%";
  QvrFolder* folder_ = nullptr;
  int beeps_ = 0;
};

}  // namespace segmented_fixture
