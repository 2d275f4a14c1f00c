// FindStringInDoc of the viewer control for a text no page holds, over a
// 10,000-page line-data document and a 2,000-page PDF, against the same
// engine's own FindText over the same pages in the same run (median of 15 of
// each, interleaved and taking turns to go first: the machine is shared). Goal: the control within 1.2
// times the engine. The documents are shown from files the bench writes
// (OpenDoc with a path), through the control's dispatch.
#include <wx/frame.h>
#include <wx/panel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/com/component.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/ole/ole_ids.h"
#include "bench/tav/ole/ole_bench_fixture.h"
#include "tav/ole/ole_module.h"
#include "tav/ole/qvr_ctrl.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/pdf/text_pdf.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using namespace ostrell::com;
using ole_bench::Clock;

constexpr int kLinePages = 10000;
constexpr int kPdfPages = 2000;
constexpr int kRuns = 15;
constexpr const char* kServer = "Local Archive";
// Neither generated document contains this text, so a search cannot stop early and has to cover
// every page.
constexpr const char* kAbsent = "ZQXJ-NOWHERE";

using ole_bench::median;
using ole_bench::ms;

class OleFindBench : public ole_bench::ControlBench {
 protected:

  // The row of the hit list whose document is of that application.
  int32_t rowOfApp(int32_t aid) {
    // The folder window is sought as a direct child of each top-level window, so a search must
    // have filled its list before this finds a row.
    for (wxWindow* top : wxTopLevelWindows)
      for (wxWindow* child : top->GetChildren())
        if (auto* w = dynamic_cast<CFolderDlg*>(child); w != nullptr && w->DocList() != nullptr)
          for (int row = 0; row < w->DocList()->GetRowCount(); ++row) {
            int32_t agid = 0, app = 0;
            QvrCs_GetHitAppIds(w->DocList()->GetRowHit(row), &agid, &app);
            if (app == aid) return row;
          }
    return -1;
  }

  // Medians of the control's find and the engine's own over the same pages.
  void measure(const char* what, int32_t aid, const std::string& path) {
    // The row gives OpenDoc its hit and the path gives it the content, so the archive need not
    // hold a document of this size. A failed ASSERT leaves measure only; the test body goes on to
    // its next call.
    ASSERT_EQ(call("OpenDoc", {Variant(rowOfApp(aid)), Variant(path), Variant(int32_t{0})}), 0);
    auto& control = dynamic_cast<qvr_ole::CQvrCtrl&>(*control_);
    // The engine's loop searches the very document the control has just opened, through the
    // control's own engine table, so both sides work on the same loaded state.
    GuiDocView* record = control.document();
    DocEngineTable* engine = control.engine();
    Variant pages;
    ASSERT_EQ(call("GetDocNumPages", {Variant::reference(&pages)}), 0);
    const int32_t count = pages.toI4().value_or(0);
    std::vector<double> byControl, byEngine;
    const auto findByControl = [&] {
      Variant found, horz, vert;
      const Clock::time_point t0 = Clock::now();
      // The timed span takes in the whole dispatch: building the arguments, finding the method by
      // name and checking its result.
      const int16_t status =
          call("FindStringInDoc", {Variant(kAbsent), Variant(int32_t{1}), Variant(int16_t{1}), Variant(int32_t{0}),
                                   Variant::reference(&found), Variant::reference(&horz), Variant::reference(&vert)});
      byControl.push_back(ms(Clock::now() - t0));
      EXPECT_EQ(status, 0);
      // Status 0 says the call worked; found being 0 says the text was not there. Both are checked
      // after the clock is read.
      EXPECT_EQ(found.toI2(), 0);
    };
    const auto findByEngine = [&] {
      const Clock::time_point t0 = Clock::now();
      int32_t hit = 0;
      // Pages count from 1 and the loop would end at the first hit. With the absent text it makes
      // one FindText call a page, 10,000 for the line data.
      for (int32_t p = 1; p <= count && hit == 0; ++p) hit = engine->FindText(record, kAbsent, -1, 0, p, 1, 0);
      byEngine.push_back(ms(Clock::now() - t0));
      EXPECT_EQ(hit, 0);
    };
    for (int run = 0; run < kRuns; ++run) {
      // Even runs start with the control and odd runs with the engine, so neither side always
      // gains from what the other left warm. Of 15 runs the control leads 8 and the engine 7.
      if (run % 2 == 0) {
        findByControl();
        findByEngine();
      } else {
        findByEngine();
        findByControl();
      }
    }
    // Above 1 the control is slower: 12 ms against 10 ms gives 1.2. The ratio is printed and
    // recorded but not asserted, so missing the goal does not fail the test.
    const double ratio = median(byControl) / median(byEngine);
    std::printf("%s of %d pages: FindStringInDoc %.1f ms, the engine's FindText %.1f ms (median of %d), "
                "ratio %.3f (goal 1.2)\n",
                what, count, median(byControl), median(byEngine), kRuns, ratio);
    RecordProperty(what, std::to_string(ratio));
    // Closes this document before the next measure opens its own in the same control.
    EXPECT_EQ(call("CloseDoc"), 0);
  }

};

TEST_F(OleFindBench, AbsentTextOverLineDataAndPdfAgainstTheEnginesOwnFind) {
  archive::ArchiveModel model = archive::standardArchive();
  // Set before the builder is made from the model, since the archive and its index rows are both
  // written from the builder.
  model.appGroups[0].fields[0].mask |= 0x1;
  archive::ArchiveBuilder builder(model);
  const fs::path root = tmp_.path() / "archive", client = tmp_.path() / "client";
  builder.write(root);
  builder.writeClient(client);
  ASSERT_TRUE(ostrell::Registry(ostrell::Hive::Machine)
                  .writeString(GuiSettingsKey({"Common", "Paths"}), "QVR", client.string())
                  .ok());
  // The server entries and the client path above are written before the module starts.
  const std::string section = GuiServerSection(kServer);
  GuiWriteProfileEntry(section.c_str(), "HOST", kServer, true);
  GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "1", true);
  GuiWriteProfileEntry(section.c_str(), "DIRECTORY", root.c_str(), true);
  GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  GuiWriteProfileEntry("Servers", "SERVERS", kServer, true);
  {
    // These scripted answers cover the module start alone; the block ends them before the test
    // makes the set that lasts to its end.
    ostrell::ui::ScriptedAnswers quiet;
    ASSERT_TRUE(qvr_ole::OleModuleStart());
  }
  // The loader returns an error text, and an empty one means the rows went in.
  ASSERT_EQ(archive::loadIndexRows(builder.model(), root), "");

  // The documents: line data of the text invoices' kind (a '1' starts a
  // page), and a PDF of a few lines a page.
  const std::string lines = (tmp_.path() / "report.txt").string();
  {
    std::ofstream out(lines, std::ios::binary);
    for (int p = 1; p <= kLinePages; ++p) {
      // Each page is one heading and 40 detail lines, 410,000 lines in all. Page 1 carries account
      // A-1001 and page 10,000 carries A-11000.
      out << "1INVOICE " << p << "\n";
      for (int l = 0; l < 40; ++l) out << " ACCOUNT A-" << (1000 + p) << "   LINE " << l << "   AMOUNT 12.50\n";
    }
  }
  const std::string pdf = (tmp_.path() / "report.pdf").string();
  {
    std::vector<ostrell::test::PdfPageTexts> pages(kPdfPages);
    // The index p starts at 0 but the text prints p + 1, so the pages read Invoice 1 to 2000. The
    // ten lines sit 20 apart, from 100 to 280.
    for (int p = 0; p < kPdfPages; ++p)
      for (int l = 0; l < 10; ++l)
        pages[static_cast<size_t>(p)].push_back(
            {72, 100.0 + 20 * l, "Invoice " + std::to_string(p + 1) + " line " + std::to_string(l)});
    ostrell::test::writeTextPdf(pdf, pages);
  }

  qvr_ole::OleInstallInProcessFactories(true);
  const fs::path module = qvr_ole::OleModulePath();
  // Registration goes into the fixture's own store, and createByProgId below looks the program id
  // up in that same store.
  ASSERT_EQ(qvr_ole::OleRegisterServer(store_, qvr_ole::OleTypeLib(module), qvr_ole::OleClasses(module)), kOk);
  // Kept in the fixture's member so that TearDown destroys it, also when an ASSERT ends the test
  // early.
  container_ = new wxFrame(nullptr, wxID_ANY, "Container", wxDefaultPosition, wxSize(520, 400));
  auto* panel = new wxPanel(container_);
  ASSERT_EQ(createByProgId(store_, qvr_ole::kControlProgId, &control_), kOk);
  ASSERT_NE(control_->createWindow(panel, wxID_ANY, 10, 10, 480, 340), nullptr);
  container_->Show();

  ostrell::ui::ScriptedAnswers quiet;
  ASSERT_EQ(call("Logon", {Variant(kServer), Variant(archive::kAdminUser), Variant(archive::kAdminPassword)}), 0);
  ASSERT_EQ(call("OpenFolder", {Variant("Customer documents")}), 0);
  // The search has to list a hit of application 6001 and one of 6002, because measure picks its
  // rows by those ids.
  ASSERT_EQ(call("SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant("A-%"), Variant("")}), 0);
  ASSERT_EQ(call("SearchFolder", {Variant(int32_t{0})}), 0);
  measure("line data", 6001, lines);
  measure("PDF", 6002, pdf);
}

}  // namespace
