// The DDE service linked with the environment only, as a program without the
// client's windows links it: requests reach the command runner the program
// hands it, and without one every command is unknown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav/gui/dde/dde.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/globals.h"

namespace {

class DdeServiceAlone : public ::testing::Test {
 protected:
  void TearDown() override {
    GuiDdeHooks() = GuiDdeHookTable{};
    GuiApp().startupComplete = false;
    GuiGlobals().inputDisabled = false;
  }
};

TEST_F(DdeServiceAlone, RequestsReachTheRunnerTheProgramHandsIt) {
  EXPECT_EQ(GuiDdeRequest("EXIT"), "1 ") << "no runner: unknown";
  std::vector<std::pair<int, std::string>> seen;
  GuiDdeHooks().runCommand = [&](int code, const std::string& arguments) {
    seen.emplace_back(code, arguments);
    return GuiDdeAnswer{kDdeOk, "done"};
  };
  struct Case {
    const char* item;
    const char* answer;
  } cases[] = {
      {"get_folders /S 1", "0 done"},  // names match in any case
      {"  EXIT", "0 done"},
      {"NO_SUCH_COMMAND", "1 "},
      {"", "1 "},
  };
  for (const Case& c : cases) EXPECT_EQ(GuiDdeRequest(c.item), c.answer) << c.item;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, GuiDdeParseCommand("GET_FOLDERS", nullptr));
  EXPECT_EQ(seen[0].second, "/S 1");
  // A busy program answers 11 and runs nothing.
  GuiApp().startupComplete = true;
  GuiGlobals().inputDisabled = true;
  EXPECT_EQ(GuiDdeRequest("EXIT"), "11 ");
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
