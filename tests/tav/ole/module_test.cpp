// A container of its own, without the client's window layer, that makes the
// viewer control the way a container program does: by program id from
// qvrole.so, registered by the module itself into the container's store.
#include <dlfcn.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/panel.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/build_tree.h"
#include "platform/com/component.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrell::com;

// Boxes the module shows are answered OK and counted; nothing waits for a user.
class AnswerBoxes : public wxModalDialogHook {
 public:
  int shown = 0;

 protected:
  int Enter(wxDialog*) override {
    ++shown;
    return wxID_OK;
  }
  void Exit(wxDialog*) override {}
};

class Container : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "container";
    static char* argv[] = {name, nullptr};
    wxApp::SetInstance(new wxApp);
    started_ = wxEntryStart(argc, argv) && wxTheApp->CallOnInit();
  }
  static void TearDownTestSuite() {
    if (started_) {
      wxTheApp->ProcessPendingEvents();
      wxEntryCleanup();
    }
  }
  void SetUp() override {
    if (!started_) GTEST_SKIP() << "no display: run under xvfb-run -a";
    hook_.Register();
  }
  void TearDown() override { hook_.Unregister(); }

  // The module registers itself into the store of the process, which the
  // tests' isolation made the test's own.
  static HResult selfRegister() {
    void* module = dlopen(ostrell::test::inBuildTree(QVR_OLE_MODULE_IN_BUILD).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return kModuleNotFound;
    auto entry = reinterpret_cast<ModuleEntryFunction>(dlsym(module, kModuleEntrySymbol));
    const HResult hr = entry != nullptr ? entry()->registerServer() : kModuleNotFound;
    dlclose(module);
    return hr;
  }

  static inline bool started_ = false;
  AnswerBoxes hook_;
  ComponentRegistry store_{ostrell::Registry(ostrell::Hive::User)};
};

TEST_F(Container, TheControlComesByProgIdAfterAFailedStartLeftNothingLoaded) {
  ASSERT_EQ(selfRegister(), kOk);
  ASSERT_TRUE(store_.classOfProgId("QVR.QvrCtrl.1"));
  EXPECT_EQ(store_.readClass(*store_.classOfProgId("QVR.QvrCtrl.1"))->module,
            std::filesystem::canonical(ostrell::test::inBuildTree(QVR_OLE_MODULE_IN_BUILD)));

  // Without its install folder the module shows the configuration's message
  // and does not load.
  ostrell::test::TempDir tmp;
  ostrell::Registry user(ostrell::Hive::User);
  const std::string paths = "Software\\Norvane\\Ostrell32\\Common\\Paths";
  ASSERT_TRUE(user.writeString(paths, "QVR", (tmp.path() / "gone").string()).ok());
  std::shared_ptr<Component> control;
  EXPECT_EQ(createByProgId(store_, "QVR.QvrCtrl.1", &control), kModuleStartFailed);
  EXPECT_EQ(hook_.shown, 1);
  EXPECT_FALSE(moduleLoaded(std::filesystem::canonical(ostrell::test::inBuildTree(QVR_OLE_MODULE_IN_BUILD))));

  ASSERT_TRUE(user.deleteValue(paths, "QVR").ok());
  // The control then works in its program's folder; its temporary folders
  // are the test's own, as a user's settings may name them anywhere.
  for (const char* folder : {"RES", "DATA", "PRINT"})
    ASSERT_TRUE(user.writeString(paths, folder, (tmp.path() / folder).string()).ok());
  const std::filesystem::path folder = std::filesystem::current_path();
  ASSERT_EQ(createByProgId(store_, "QVR.QvrCtrl.1", &control), kOk);
  EXPECT_EQ(std::filesystem::current_path(), folder) << "the working folder is kept";
  auto* frame = new wxFrame(nullptr, wxID_ANY, "Container", wxDefaultPosition, wxSize(400, 200));
  auto* panel = new wxPanel(frame);
  ASSERT_NE(control->createWindow(panel, wxID_ANY, 10, 10, 200, 100), nullptr);
  Variant id, result;
  std::vector<Variant> args{Variant::reference(&id)};
  EXPECT_EQ(control->invokeByName("GetControlId", args, &result), kOk);
  EXPECT_EQ(id, Variant(int32_t{1})) << "the first control of the process";
  EXPECT_EQ(result, Variant(int16_t{0}));

  frame->Destroy();
  wxTheApp->ProcessPendingEvents();
  control.reset();
  freeUnusedModules();
  EXPECT_FALSE(moduleLoaded(std::filesystem::canonical(ostrell::test::inBuildTree(QVR_OLE_MODULE_IN_BUILD))));
}

}  // namespace
