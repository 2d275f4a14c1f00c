// A container retrieves a document of 256 MB into a file through the viewer
// control (RetrieveDoc), against the client-services retrieval with a data
// callback that writes the same blocks to a file, in the same run (median
// of 5 of each, alternating). Goal: RetrieveDoc within 1.2 times the
// callback, and memory flat: the peak resident size during a retrieval
// stays near what the process held before it (the document is never held
// whole). It runs inside one window test (wx needs its display and the
// settings root of the tests); run it under xvfb-run -a.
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
#include "tav/cs/api/qvrcs_doc.h"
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

constexpr size_t kDocumentBytes = size_t{256} << 20;
constexpr int kRuns = 5;
constexpr const char* kServer = "Local Archive";

using ole_bench::median;
using ole_bench::ms;

// Resident and peak resident size of the process in kB (/proc/self/status).
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(key)) return std::stol(line.substr(line.find(':') + 1));
  return -1;
}
// Starts a new peak: the kernel sets the peak back to the present size.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The data callback of the comparison: the blocks go to one file as they come.
FILE* gTarget = nullptr;
extern "C" uint8_t benchWriteBlock(QvrFolder*, const void* data, uint32_t length) {
  return std::fwrite(data, 1, length, gTarget) == length ? 1 : 0;
}

class OleRetrieveBench : public ole_bench::ControlBench {};

TEST_F(OleRetrieveBench, RetrieveDocAgainstADataCallbackWritingAFile) {
  const fs::path root = tmp_.path() / "archive", client = tmp_.path() / "client";
  archive::ArchiveModel written;
  {
    // One invoice of 256 MB of report lines, stored as it stands.
    archive::ArchiveModel m = archive::standardArchive();
    m.appGroups[0].fields[0].mask |= 0x1;
    archive::DocumentDef big = m.documents[1];
    big.objectName = "9FAA";
    big.values[0] = "B-0001";
    big.comp = 'N';
    big.notes.clear();
    const std::string line = " ACCOUNT B-0001   AMOUNT 12345.67   A LINE OF A LARGE REPORT, PADDED TO ITS WIDTH\n";
    big.data.reserve(kDocumentBytes);
    while (big.data.size() + line.size() <= kDocumentBytes) big.data += line;
    big.data.resize(kDocumentBytes, ' ');
    m.documents.push_back(std::move(big));
    archive::ArchiveBuilder builder(m);
    builder.write(root);
    builder.writeClient(client);
    written = builder.model();
    for (archive::DocumentDef& d : written.documents) d.data.clear();
  }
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
  ASSERT_EQ(archive::loadIndexRows(written, root), "");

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
  ASSERT_EQ(call("OpenFolder", {Variant("Invoices")}), 0);
  ASSERT_EQ(call("SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{1}), Variant("B-0001"), Variant("")}), 0);
  ASSERT_EQ(call("SearchFolder", {Variant(int32_t{0})}), 0);
  Variant count;
  ASSERT_EQ(call("GetNumDocsInList", {Variant::reference(&count)}), 0);
  ASSERT_EQ(count, Variant(int32_t{1}));

  // The comparison reads the control's own hit: its folder is the window's,
  // and its session is the shared current one its last method left.
  QvrFolder* folder = nullptr;
  for (wxWindow* w : wxTopLevelWindows)
    for (wxWindow* child : w->GetChildren())
      if (auto* window = dynamic_cast<CFolderDlg*>(child); window != nullptr && window->Folder() != nullptr)
        folder = window->Folder();
  ASSERT_NE(folder, nullptr);
  QvrHandle* session = GuiLogon().session;
  QvrHit* hit = QvrCs_GetFirstHit(session, folder);
  ASSERT_NE(hit, nullptr);

  const fs::path target = tmp_.path() / "retrieved.dat";
  std::vector<double> control, callback;
  long controlPeak = 0, callbackPeak = 0;
  const long before = statusKb("VmRSS:");
  for (int run = 0; run < kRuns; ++run) {
    fs::remove(target);
    resetPeak();
    long start = statusKb("VmRSS:");
    Clock::time_point t0 = Clock::now();
    ASSERT_EQ(call("RetrieveDoc", {Variant(int32_t{0}), Variant(target.string()), Variant(""), Variant("")}), 0);
    control.push_back(ms(Clock::now() - t0));
    controlPeak = std::max(controlPeak, statusKb("VmHWM:") - start);
    ASSERT_EQ(fs::file_size(target), kDocumentBytes);

    fs::remove(target);
    resetPeak();
    start = statusKb("VmRSS:");
    t0 = Clock::now();
    gTarget = std::fopen(target.c_str(), "ab");
    ASSERT_NE(gTarget, nullptr);
    QvrOpenDoc* doc = nullptr;
    const QvrResult r = QvrCs_OpenDoc(session, folder, hit, &doc, 0, 0, &benchWriteBlock, nullptr);
    ASSERT_EQ(std::fclose(gTarget), 0);
    if (doc != nullptr) QvrCs_CloseDoc(doc);
    callback.push_back(ms(Clock::now() - t0));
    callbackPeak = std::max(callbackPeak, statusKb("VmHWM:") - start);
    ASSERT_EQ(r.severity, 0u);
    ASSERT_EQ(fs::file_size(target), kDocumentBytes);
  }
  fs::remove(target);
  const long after = statusKb("VmRSS:");
  const double ratio = median(control) / median(callback);
  std::printf("256 MB: RetrieveDoc %.1f ms, data callback to a file %.1f ms (median of %d), ratio %.2f (goal 1.2); "
              "peak growth during a retrieval %ld kB (control) and %ld kB (callback); resident %ld kB before, "
              "%ld kB after\n",
              median(control), median(callback), kRuns, ratio, controlPeak, callbackPeak, before, after);
  RecordProperty("ratio", std::to_string(ratio));
}

}  // namespace
