// The access keys of the client's and the administration client's dialogs:
// Alt and a letter reaches one control at once, where a letter two controls
// shared only moved between them.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/build_tree.h"

namespace {

namespace fs = std::filesystem;

// Dialogs whose labels leave no free letter for every control: the zoom
// presets hold only the digits 0, 1, 2, 5 and 7; in the print dialog every
// letter of "Portrait", and in the logon dialog every letter of "Add", is
// another control's.
const std::set<std::string> kShared = {"dialog_18105", "dialog_122", "dialog_18103"};

TEST(AccessKeys, EachControlOfAClientDialogHasALetterOfItsOwn) {
  const std::regex dialog(R"re(<object class="(?:wxDialog|wxPanel)" name="([^"]+)">([\s\S]*?)\n  </object>)re");
  const std::regex label(R"re(<label>(.*?)</label>)re");
  int dialogs = 0;
  for (const char* folder : {"outside/lang/client/layouts", "outside/lang/shared/layouts"}) {
    for (const auto& entry : fs::directory_iterator(ostrell::test::sourceTree() / folder)) {
      if (entry.path().extension() != ".xrc") continue;
      std::ifstream in(entry.path());
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      for (std::sregex_iterator d(text.begin(), text.end(), dialog), end; d != end; ++d) {
        ++dialogs;
        const std::string name = (*d)[1];
        if (kShared.count(name) != 0) continue;
        const std::string body = (*d)[2];
        std::map<char, std::string> keys;
        for (std::sregex_iterator l(body.begin(), body.end(), label); l != end; ++l) {
          std::string shown = (*l)[1];
          for (size_t at; (at = shown.find("&amp;&amp;")) != std::string::npos;) shown.erase(at, 10);
          const size_t at = shown.find("&amp;");
          if (at == std::string::npos || at + 5 >= shown.size()) continue;
          const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(shown[at + 5])));
          const auto [taken, fresh] = keys.emplace(key, (*l)[1]);
          EXPECT_TRUE(fresh) << entry.path().filename().string() << " " << name << ": " << (*l)[1] << " and "
                             << taken->second;
        }
      }
    }
  }
  EXPECT_GT(dialogs, 20) << "the layouts were found";
}

// The report wizard's pages stand beside its Back, Next and Finish, whose
// letters they must leave free; the administration client's other sheets
// hide their Apply.
bool wizardPage(const std::string& file) { return file.rfind("report_wizard", 0) == 0; }
const std::pair<char, const char*> kWizardButtons[] = {{'b', "< &Back"}, {'n', "&Next >"}, {'f', "&Finish"}};

// The administration dialogs whose labels leave no free letter for every
// control, with the letter they must share: the logical views page's 25
// labels hold only 24 letters between them, so Holders and Lock header share
// H.
const std::map<std::string, std::string> kAdminShared = {{"dialog_1112", "h"}};

TEST(AccessKeys, EachControlOfAnAdministrationDialogHasALetterOfItsOwn) {
  const std::regex dialog(R"re(<object class="(wxDialog|wxPanel)" name="([^"]+)">([\s\S]*?)\n  </object>)re");
  const std::regex label(R"re(<label>(.*?)</label>)re");
  int dialogs = 0, pages = 0;
  for (const auto& entry : fs::directory_iterator(ostrell::test::sourceTree() / "outside/lang/admin/layouts")) {
    if (entry.path().extension() != ".xrc") continue;
    const std::string file = entry.path().filename().string();
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (std::sregex_iterator d(text.begin(), text.end(), dialog), end; d != end; ++d) {
      ++dialogs;
      const std::string name = (*d)[2];
      const auto shared = kAdminShared.find(name);
      const std::string mayShare = shared != kAdminShared.end() ? shared->second : "";
      const std::string body = (*d)[3];
      std::map<char, std::string> keys;
      if ((*d)[1] == "wxPanel" && wizardPage(file)) {
        ++pages;
        for (const auto& [key, button] : kWizardButtons) keys.emplace(key, button);
      }
      for (std::sregex_iterator l(body.begin(), body.end(), label); l != end; ++l) {
        std::string shown = (*l)[1];
        for (size_t at; (at = shown.find("&amp;&amp;")) != std::string::npos;) shown.erase(at, 10);
        const size_t at = shown.find("&amp;");
        if (at == std::string::npos || at + 5 >= shown.size()) continue;
        const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(shown[at + 5])));
        const auto [taken, fresh] = keys.emplace(key, (*l)[1]);
        EXPECT_TRUE(fresh || mayShare.find(key) != std::string::npos)
            << file << " " << name << ": " << (*l)[1] << " and " << taken->second;
      }
    }
  }
  EXPECT_GT(dialogs, 50) << "the layouts were found";
  EXPECT_GE(pages, 5) << "the wizard's pages were found";
}

// Within each menu of the programs, the frames' and the context menus alike,
// Alt and a letter (or the letter in an open menu) chooses one entry.
TEST(AccessKeys, EachEntryOfAMenuHasALetterOfItsOwn) {
  const std::regex token(R"re(<object class="([^"]+)"[^>]*?(/?)>|</object>|<label>(.*?)</label>)re");
  int menus = 0;
  std::vector<fs::path> files;
  for (const char* folder : {"outside/lang/admin/layouts", "outside/lang/client/layouts", "outside/lang/shared/layouts",
                             "outside/lang/kvxres2/layouts"})
    for (const auto& entry : fs::directory_iterator(ostrell::test::sourceTree() / folder))
      if (entry.path().extension() == ".xrc") files.push_back(entry.path());
  for (const fs::path& file : files) {
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    struct Open {
      std::string kind;
      std::map<char, std::string> keys;  // of the entries of a menu
    };
    std::vector<Open> open;
    for (std::sregex_iterator t(text.begin(), text.end(), token), end; t != end; ++t) {
      const std::smatch& m = *t;
      if (m[1].matched) {
        if (m[2].length() == 0) open.push_back({m[1], {}});
        if (m[1] == "wxMenu") ++menus;
      } else if (!m[3].matched) {
        if (!open.empty()) open.pop_back();
      } else if (open.size() >= 2 && (open.back().kind == "wxMenu" || open.back().kind == "wxMenuItem") &&
                 (open[open.size() - 2].kind == "wxMenu" || open[open.size() - 2].kind == "wxMenuBar")) {
        std::string shown = m[3];
        for (size_t at; (at = shown.find("&amp;&amp;")) != std::string::npos;) shown.erase(at, 10);
        const size_t at = shown.find("&amp;");
        if (at == std::string::npos || at + 5 >= shown.size()) continue;
        const char key = static_cast<char>(std::tolower(static_cast<unsigned char>(shown[at + 5])));
        const auto [taken, fresh] = open[open.size() - 2].keys.emplace(key, m[3]);
        EXPECT_TRUE(fresh) << file.filename().string() << ": " << m[3] << " and " << taken->second;
      }
    }
  }
  EXPECT_GT(menus, 20) << "the menus were found";
}

}  // namespace
