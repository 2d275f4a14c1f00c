// The Menu settings rename, hide and rebind items; commands map to help contexts.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "afpviewer/winvw_menus.h"
#include "afpviewer/winvw_start_values.h"

namespace {

// Checks how setting values change menu items and the accelerator table, and how commands lead to
// help contexts. applyMenuValues feeds values from a map and collects the reported items and trace
// lines; boundTo then reads the resulting table by key name. The table is shared between tests, so
// the menu tests begin from a reset.
struct MenuChange {
  int id;
  std::string text;
  bool visible;
  bool operator==(const MenuChange&) const = default;
};

// Applies the values (menu key -> value) from the default bindings; answers the items changed.
std::vector<MenuChange> applyMenuValues(const std::map<std::string, std::string>& values,
                                        std::vector<std::string>* trace = nullptr) {
  WinvwResetAccelKeys();
  std::vector<MenuChange> changes;
  WinvwApplyMenuSettings(
      [&](std::string_view key) {
        const auto found = values.find(std::string(key));
        // A key without a value answers with an empty string, and such an item is not reported as
        // changed.
        return found != values.end() ? found->second : std::string();
      },
      [&](int id, const std::string& text, bool visible) { changes.push_back({id, text, visible}); },
      [&](const std::string& line) {
        if (trace != nullptr) trace->push_back(line);
      });
  return changes;
}

int boundTo(const char* name) {
  // An entry with accelId 0 ends the table. A listed key without a command gives 0, an unknown
  // name -1.
  for (const WinvwAccelKey* k = WinvwAccelKeys(); k->accelId != 0; ++k)
    if (std::string(k->name) == name) return k->command;
  return -1;
}

const auto kAllEnabled = [](int) { return true; };

TEST(WinvwMenuSettings, RenamesRebindsAndRemovesItemsAsTheValuesSay) {
  // A /K list replaces the item's keys: FIND with F2 leaves F5 at 0. Names must match in case, so
  // f9 binds nothing and ZOOM still loses Z. With a blank after the comma, F6 keeps 561.
  const struct {
    const char* key;
    const char* value;
    MenuChange change;
    std::vector<std::pair<const char*, int>> bindings;  // key name -> command afterwards
  } cases[] = {
      {"ZOOM", "/N'&Enlarge' /K'F9,Z'", {544, "&Enlarge", true}, {{"F9", 544}, {"Z", 544}, {"F5", 562}, {"F8", 566}}},
      {"FIND", "/K'F2'", {562, "", true}, {{"F2", 562}, {"F5", 0}}},
      {"EXIT", "/R", {509, "", false}, {{"F5", 562}}},
      {"FIND", "-k'F5, F6'", {562, "", true}, {{"F5", 562}, {"F6", 561}}},
      {"FIND", "xyz", {562, "", true}, {{"F5", 562}}},
      {"ZOOM", "/n'A text much longer than the forty characters an item takes'", {544, "A text much longer than the forty charac", true}, {}},
      {"ZOOM", "/Nno-quote /Xy /K'f9'", {544, "", true}, {{"F9", 0}, {"Z", 0}}},
  };
  for (const auto& c : cases) {
    const std::vector<MenuChange> changes = applyMenuValues({{c.key, c.value}});
    // Must stop the test on failure, since the next line reads the first element.
    ASSERT_EQ(changes.size(), 1u) << c.value;
    EXPECT_EQ(changes[0], c.change) << c.value;
    for (const auto& [name, command] : c.bindings) EXPECT_EQ(boundTo(name), command) << c.value << " " << name;
  }
}

TEST(WinvwMenuSettings, RemovingAnItemUnbindsItsKeysAndLaterItemsTakeKeysFromEarlierOnes) {
  applyMenuValues({{"COPY", "/R"}});
  EXPECT_EQ(boundTo("INST"), 0);
  EXPECT_EQ(WinvwAcceleratorCommand(900, kAllEnabled), 0) << "Ctrl+Insert no longer copies";

  // OPENFILE comes before ZOOM in the table: ZOOM's binding of O wins.
  applyMenuValues({{"OPENFILE", "/K'O'"}, {"ZOOM", "/K'O'"}});
  EXPECT_EQ(boundTo("O"), 544);
  // ZOOM's new list holds only O, so its former key Z is left without a command.
  EXPECT_EQ(boundTo("Z"), 0);

  std::vector<std::string> trace;
  applyMenuValues({{"ZOOM", "/K'F9,Z'"}}, &trace);
  // The list is traced once as written, then one line per key with its number in hexadecimal: 392
  // is 914.
  EXPECT_EQ(trace, (std::vector<std::string>{"\n    Accelarator F9,Z", "Key: 392 ", "Key: 3d3 "}));
  // Puts the default bindings back, so this test's keys do not stay in the shared table.
  WinvwResetAccelKeys();
}

TEST(WinvwMenuSettings, AKeyWhoseCommandIsGreyRunsNothing) {
  WinvwResetAccelKeys();
  EXPECT_EQ(WinvwAcceleratorCommand(910, kAllEnabled), 562);
  // The binding of 910 to 562 still stands; only the callback's refusal turns the answer into 0.
  EXPECT_EQ(WinvwAcceleratorCommand(910, [](int c) { return c != 562; }), 0);
  EXPECT_EQ(WinvwAcceleratorCommand(903, kAllEnabled), 0) << "End is unbound";
}

TEST(WinvwHelpContexts, CommandsMapToTheirContextsAndOthersToNone) {
  // Context 0 means no help context, which is also the answer for command 0.
  const std::pair<int, int> cases[] = {{503, 209}, {500, 20010}, {594, 299}, {409, 20610},
                                       {753, 20450}, {555, 0}, {706, 0}, {0, 0}};
  for (const auto& [id, context] : cases) EXPECT_EQ(WinvwHelpContextOfCommand(id), context) << id;
}

}  // namespace
