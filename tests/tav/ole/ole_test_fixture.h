// The container the viewer control's window tests place controls in: the
// module started over a copy of the sample archive, controls made by program
// id in one frame, and a record of the events a control fires.
#pragma once

#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <wx/frame.h>
#include <wx/log.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/com/component.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/ole/ole_ids.h"
#include "tav/ole/ole_module.h"
#include "tav/ole/qvr_ctrl.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"

namespace ole_test {

using namespace ostrell::com;
using ostrell::ui::ScriptedAnswers;
namespace archive = ostrell::test::archive;
namespace fs = std::filesystem;

// The same string is the server's profile section, its HOST and its SERVERS entry, and tests pass
// it to Logon, so these uses must stay equal.
constexpr const char* kLocal = "Local Archive";

// A container's record of the events it heard.
class EventLog : public EventSink {
 public:
  void onEvent(DispId id, std::span<const Variant> args) override {
    ids.push_back(id);
    // The id is already in ids when the callback runs. The span owns no values, so a callback
    // copies what it wants to keep.
    if (then) then(id, args);
  }
  std::vector<DispId> ids;
  std::function<void(DispId, std::span<const Variant>)> then;
};

// Hears a control's events for the life of the object.
class Listening : public EventLog {
 public:
  // The control must outlive this object, because the destructor still unadvises through the raw
  // connection point, with the cookie that advise was handed.
  explicit Listening(Component& control) : point_(control.events()) { point_->advise(this, &cookie_); }
  ~Listening() override { point_->unadvise(cookie_); }

 private:
  ConnectionPoint* point_;
  uint32_t cookie_ = 0;
};

// SetUp only writes the archive and its settings; a test then calls start() and after it place().
// The gap lets a derived fixture change settings first: OleSelectionTest points DIRECTORY at a
// second archive before the module starts.
class OleTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    startFolder_ = fs::current_path();
    archive::ArchiveModel model = archive::standardArchive();
    model.appGroups[0].fields[0].mask |= 0x1;  // the account is an index field: searches find invoices by it
    archive::ArchiveBuilder builder(model);
    root_ = (tmp_.path() / "archive").string();
    client_ = (tmp_.path() / "client").string();
    builder.write(root_);
    builder.writeClient(client_);
    model_ = builder.model();
    ostrell::Registry(ostrell::Hive::User).deleteKey(GuiSettingsKey({"Common"}));
    ASSERT_TRUE(ostrell::Registry(ostrell::Hive::Machine)
                    .writeString(GuiSettingsKey({"Common", "Paths"}), "QVR", client_)
                    .ok());
    const std::string section = GuiServerSection(kLocal);
    GuiWriteProfileEntry(section.c_str(), "HOST", kLocal, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "1", true);
    GuiWriteProfileEntry(section.c_str(), "DIRECTORY", root_.c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
    GuiWriteProfileEntry("Servers", "SERVERS", kLocal, true);
  }
  void TearDown() override {
    // The fixture's control references go first, then the frame. wxWidgets deletes a destroyed
    // frame later, with the pending work, so that work runs before the factories are withdrawn and
    // the module stops.
    controls_.clear();
    if (container_ != nullptr) container_->Destroy();
    ostrell::test::processPending();
    qvr_ole::OleInstallInProcessFactories(false);
    qvr_ole::OleModuleStop();
    fs::current_path(startFolder_);
    GuiTest::TearDown();
  }

  void start() {
    ScriptedAnswers quiet;
    // A failed assertion leaves only start(), not the calling test. Its message is the text of the
    // first box the module asked, if there was one.
    ASSERT_TRUE(qvr_ole::OleModuleStart()) << (quiet.asked().empty() ? "" : quiet.asked()[0].text);
    qvr_ole::OleInstallInProcessFactories(true);
    const TypeLibRegistration lib = qvr_ole::OleTypeLib(qvr_ole::OleModulePath());
    const std::vector<ClassRegistration> classes = qvr_ole::OleClasses(qvr_ole::OleModulePath());
    ASSERT_EQ(qvr_ole::OleRegisterServer(store_, lib, classes), kOk);
  }

  // A control made by program id and placed in the container.
  Component& place(int x = 10, int y = 10, int width = 240, int height = 120) {
    if (container_ == nullptr) {
      container_ = new wxFrame(nullptr, wxID_ANY, "Container", wxDefaultPosition, wxSize(520, 300));
      panel_ = new wxPanel(container_);
    }
    std::shared_ptr<Component> control;
    EXPECT_EQ(createByProgId(store_, qvr_ole::kControlProgId, &control), kOk);
    // A missing control cannot be returned as a reference, and the ASSERT macros need a void
    // function, so an exception ends the test here.
    if (control == nullptr) throw std::runtime_error("no control");
    EXPECT_NE(control->createWindow(panel_, wxID_ANY, x, y, width, height), nullptr);
    controls_.push_back(control);
    // The reference names the control itself, not the vector's element, so it stays valid while
    // later calls grow controls_, until TearDown clears them.
    return *control;
  }

  static int16_t call(Component& c, const char* name, std::vector<Variant> args = {}) {
    Variant result;
    const HResult hr = c.invokeByName(name, args, &result);
    EXPECT_EQ(hr, kOk) << name;
    // A result that gives no 16-bit value becomes -1, so a test expecting status 0 fails instead
    // of passing by accident.
    return result.toI2().value_or(-1);
  }

  ostrell::test::TempDir tmp_;
  // Members are built in declaration order and destroyed in reverse, so tmp_ must stay declared
  // above store_, whose registry path comes from it.
  ComponentRegistry store_{ostrell::Registry(tmp_.path() / "classes", 0600)};
  std::string root_, client_;
  archive::ArchiveModel model_;
  fs::path startFolder_;
  wxFrame* container_ = nullptr;
  wxPanel* panel_ = nullptr;
  std::vector<std::shared_ptr<Component>> controls_;
};

}  // namespace ole_test
