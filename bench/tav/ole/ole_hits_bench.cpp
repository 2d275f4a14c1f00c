// A container searches a folder of 100,000 invoices through the viewer
// control, then reads the first display value of every hit by its index
// (GetDocDisplayValue through dispatch), against walking the same hits with
// QvrCs_GetNextHit and QvrCs_GetHitFieldText, in the same run (median of
// 21 of each: the machine is shared, and a loop of 100,000 calls is short). Goal: reading by index within 2 times the walk, which it
// meets only when a read does not walk from the first hit. As many calls of
// GetControlId show what any dispatch call costs. It runs from the build
// tree with nothing set by hand, on a private screen of its own.
#include <wx/frame.h>
#include <wx/panel.h>

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/private_display.h"
#include "platform/com/component.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/ole/ole_ids.h"
#include "bench/tav/ole/ole_bench_fixture.h"
#include "tav/ole/ole_module.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using namespace ostrell::com;
using ole_bench::Clock;

constexpr int kHits = 100000;
constexpr int kRuns = 21;
constexpr const char* kFolder = "Bench invoices";
constexpr const char* kServer = "Local Archive";

using ole_bench::median;
using ole_bench::ms;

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
  if (type == 'I' || type == 'D') {
    f.use.min = "0";
    f.use.max = "99999999";
  }
  return f;
}

archive::ArchiveModel model() {
  archive::ArchiveModel m = archive::standardArchive();
  m.appGroups[0].fields[0].mask |= 0x1;  // searched by account
  archive::FolderDef f;
  f.fid = 7301;
  f.name = kFolder;
  f.description = "A hundred thousand invoices";
  f.agids = {5001};
  f.fields = {field("Account", 'S', 'B', 0, 1), field("Customer", 'I', 'B', 1, 2), field("Amount", 'D', 'B', 2, 3)};
  f.apps = {{5001, {6001}}};
  f.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(f);
  for (int i = 0; i < kHits; ++i) {
    archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "3FAA";
    char account[16], customer[16], amount[16];
    std::snprintf(account, sizeof account, "X-%06d", i);
    std::snprintf(customer, sizeof customer, "%d", 100000 + i);
    std::snprintf(amount, sizeof amount, "%d.25", i % 5000);
    d.values = {account, customer, amount, "19100", "1641600000", "INVTXT"};
    d.data = "1INVOICE\n";
    d.comp = 'O';
    m.documents.push_back(d);
  }
  return m;
}

class OleHitsBench : public ole_bench::ControlBench {};

TEST_F(OleHitsBench, DisplayValuesByIndexAgainstWalkingTheHits) {
  const Clock::time_point built = Clock::now();
  archive::ArchiveBuilder builder(model());
  const fs::path root = tmp_.path() / "archive", client = tmp_.path() / "client";
  builder.write(root);
  builder.writeClient(client);
  ASSERT_TRUE(ostrell::Registry(ostrell::Hive::Machine)
                  .writeString(GuiSettingsKey({"Common", "Paths"}), "QVR", client.string())
                  .ok());
  const std::string section = GuiServerSection(kServer);
  GuiWriteProfileEntry(section.c_str(), "HOST", kServer, true);
  GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "1", true);
  GuiWriteProfileEntry(section.c_str(), "DIRECTORY", root.c_str(), true);
  GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  GuiWriteProfileEntry("Servers", "SERVERS", kServer, true);
  {
    ostrell::ui::ScriptedAnswers quiet;
    ASSERT_TRUE(qvr_ole::OleModuleStart());
  }
  ASSERT_EQ(archive::loadIndexRows(builder.model(), root), "");
  std::printf("archive of %d invoices built in %.1f s\n", kHits,
              std::chrono::duration<double>(Clock::now() - built).count());

  qvr_ole::OleInstallInProcessFactories(true);
  const fs::path module = qvr_ole::OleModulePath();
  ASSERT_EQ(qvr_ole::OleRegisterServer(store_, qvr_ole::OleTypeLib(module), qvr_ole::OleClasses(module)), kOk);
  container_ = new wxFrame(nullptr, wxID_ANY, "Container", wxDefaultPosition, wxSize(520, 300));
  auto* panel = new wxPanel(container_);
  ASSERT_EQ(createByProgId(store_, qvr_ole::kControlProgId, &control_), kOk);
  ASSERT_NE(control_->createWindow(panel, wxID_ANY, 10, 10, 240, 120), nullptr);
  container_->Show();

  ostrell::ui::ScriptedAnswers quiet;
  ASSERT_EQ(call("Logon", {Variant(kServer), Variant(archive::kAdminUser), Variant(archive::kAdminPassword)}), 0);
  ASSERT_EQ(call("OpenFolder", {Variant(kFolder)}), 0);
  ASSERT_EQ(call("SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant("X-%"), Variant("")}), 0);
  Clock::time_point t0 = Clock::now();
  ASSERT_EQ(call("SearchFolder", {Variant(int32_t{0})}), 0);
  const double searchMs = ms(Clock::now() - t0);
  Variant count;
  ASSERT_EQ(call("GetNumDocsInList", {Variant::reference(&count)}), 0);
  const int32_t hits = count.toI4().value_or(0);
  ASSERT_EQ(hits, kHits);

  // The walk reads the control's own hit list: its folder is the window's,
  // and its session is the shared current one its last method left.
  QvrFolder* folder = nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    if (w->GetLabel() == kFolder)
      for (wxWindow* child : w->GetChildren())
        if (auto* window = dynamic_cast<CFolderDlg*>(child)) folder = window->Folder();
  ASSERT_NE(folder, nullptr);
  QvrHandle* session = GuiLogon().session;
  const int32_t firstDisplay = folder->displayOrder[0];

  const DispId getValue = control_->typeInfo().byName("GetDocDisplayValue")->id;
  const DispId getId = control_->typeInfo().byName("GetControlId")->id;
  std::vector<double> byIndex, walk, floor;
  size_t checksum[2] = {0, 0};
  // On a shared virtual machine one of two cores may run at a fraction of
  // the other's speed for seconds at a time; the figures of such a run differ,
  // and the core they were taken on tells why.
  std::set<int> cores;
  for (int run = 0; run < kRuns; ++run) {
    cores.insert(sched_getcpu());
    t0 = Clock::now();
    for (int32_t i = 0; i < hits; ++i) {
      Variant value;
      // A container hands its arguments in an array of its own.
      std::array<Variant, 3> args{Variant(i), Variant(int16_t{0}), Variant::reference(&value)};
      Variant status;
      control_->invoke(getValue, args, &status);
      if (run == 0) checksum[0] += value.toText().value_or("").size();
    }
    byIndex.push_back(ms(Clock::now() - t0));

    t0 = Clock::now();
    for (QvrHit* hit = QvrCs_GetFirstHit(session, folder); hit != nullptr; hit = QvrCs_GetNextHit(hit)) {
      const char* text = QvrCs_GetHitFieldText(session, folder, hit, firstDisplay);
      if (run == 0) checksum[1] += text != nullptr ? std::string(text).size() : 0;
    }
    walk.push_back(ms(Clock::now() - t0));

    // What a dispatch call costs that finds nothing: the floor of any method.
    t0 = Clock::now();
    for (int32_t i = 0; i < hits; ++i) {
      Variant id;
      std::array<Variant, 1> args{Variant::reference(&id)};
      Variant status;
      control_->invoke(getId, args, &status);
    }
    floor.push_back(ms(Clock::now() - t0));
  }
  EXPECT_EQ(checksum[0], checksum[1]) << "both read the same values";
  const double ratio = median(byIndex) / median(walk);
  std::printf("search of %d hits %.1f ms; by index through dispatch %.1f ms, walk %.1f ms (median of %d), "
              "ratio %.2f (goal 2); as many calls of GetControlId %.1f ms\n",
              hits, searchMs, median(byIndex), median(walk), kRuns, ratio, median(floor));
  std::string on;
  for (int core : cores) on += (on.empty() ? "" : ",") + std::to_string(core);
  std::printf("timed on core %s\n", on.c_str());
  RecordProperty("ratio", std::to_string(ratio));
}

}  // namespace
