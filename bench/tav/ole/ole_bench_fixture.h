// What the control's benchmarks share: a container with one control made
// by program id, its dispatch call, and the median of timed runs.
#pragma once

#include <wx/frame.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "platform/com/component.h"
#include "platform/registry/registry.h"
#include "tav/ole/ole_module.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace ole_bench {

using Clock = std::chrono::steady_clock;

inline double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Sorts its own copy, so the caller's samples keep their order. It needs at least one value; of 15
// samples it returns index 7, the middle one.
inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class ControlBench : public ostrell::test::GuiTest {
 protected:
  // The control is released before the window that hosts it, and pending events run before the
  // factories and the module go down.
  void TearDown() override {
    control_.reset();
    if (container_ != nullptr) container_->Destroy();
    ostrell::test::processPending();
    qvr_ole::OleInstallInProcessFactories(false);
    qvr_ole::OleModuleStop();
    GuiTest::TearDown();
  }

  // A failed dispatch marks the test failed but does not stop it; a result without a 16-bit value
  // comes back as -1.
  int16_t call(const char* name, std::vector<ostrell::com::Variant> args = {}) {
    ostrell::com::Variant result;
    EXPECT_EQ(control_->invokeByName(name, args, &result), ostrell::com::kOk) << name;
    return result.toI2().value_or(-1);
  }

  ostrell::test::TempDir tmp_;
  // Declared after tmp_ because its initializer uses that directory's path.
  ostrell::com::ComponentRegistry store_{ostrell::Registry(tmp_.path() / "classes", 0600)};
  wxFrame* container_ = nullptr;
  std::shared_ptr<ostrell::com::Component> control_;
};

}  // namespace ole_bench
