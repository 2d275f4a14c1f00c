// The text-file viewer's find loop on a generated 100 MB ASCII report: the
// sample window's FindText page after page, from the first page to the
// last, for a text that occurs nowhere, with and without match case, against
// grep -c -F and grep -c -i -F of the same text over the same file in the
// same run (median of three of each; goal: within 5 times grep). Opening
// the report (cutting it into pages) is timed apart. It runs inside one
// window test, so its main is GoogleTest's; run it under xvfb-run -a.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/private_display.h"
#include "platform/ui/message_box.h"
#include "tav/admin/sample_page.h"
#include "tav/gui/env/env.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;
constexpr const char* kMissing = "Qzx Unpaid Balance 7741";

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// 100 MB of report lines, 60 to a page, ANSI carriage control.
void writeReport(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string names[] = {"ACME SUPPLY", "NORTHWIND TRADING", "BLUE RIVER FARMS", "HARBOR LOGISTICS"};
  size_t written = 0;
  long line = 0;
  char buffer[200];
  while (written < 100u * 1024 * 1024) {
    const char control = line % 60 == 0 ? '1' : ' ';
    const int n = std::snprintf(buffer, sizeof buffer, "%c%08ld %-20s INVOICE %06ld  AMOUNT %10.2f  DUE 2026-%02ld-%02ld  STATUS OPEN\r\n",
                                control, line, names[line % 4].c_str(), line * 7 % 999999, (line % 100000) * 1.37,
                                line % 12 + 1, line % 28 + 1);
    out.write(buffer, n);
    written += static_cast<size_t>(n);
    ++line;
  }
}

double grepMs(const std::string& flags, const std::string& path) {
  const auto start = Clock::now();
  const std::string command = "grep -c " + flags + " '" + kMissing + "' '" + path + "' > /dev/null";
  const int rc = std::system(command.c_str());
  EXPECT_NE(rc, -1);
  return ms(Clock::now() - start);
}

class SampleFindBench : public ostrell::test::GuiTest {};

TEST_F(SampleFindBench, FindLoopAgainstGrep) {
  GuiEnv().kind = 'A';
  // The engine says when none of its faces is installed.
  ostrell::ui::ScriptedAnswers boxes;
  ASSERT_TRUE(CSamplePageWnd::InitGlobals());
  ostrell::test::TempDir dir;
  const std::string path = (dir.path() / "report.txt").string();
  writeReport(path);

  auto* window = new CSamplePageWnd();
  ASSERT_TRUE(window->Create(wxRect(0, 0, 800, 600), parent(), 1791));
  const auto openStart = Clock::now();
  ASSERT_TRUE(window->Open(path.c_str(), 'S', 132, "0D0A", 0, 'A', 850, 0, nullptr, nullptr, 0));
  const double openMs = ms(Clock::now() - openStart);
  const int32_t pages = window->GetPageCount();

  auto findLoop = [&](bool matchCase) {
    const auto start = Clock::now();
    for (int32_t page = 1; page <= pages; ++page) {
      int32_t record = -1, column = 1;
      EXPECT_FALSE(window->FindText(kMissing, matchCase, page, true, false, false, &record, &column, false));
    }
    return ms(Clock::now() - start);
  };
  std::vector<double> caseFind, caseGrep, blindFind, blindGrep;
  for (int run = 0; run < kRuns; ++run) {
    caseGrep.push_back(grepMs("-F", path));
    caseFind.push_back(findLoop(true));
    blindGrep.push_back(grepMs("-i -F", path));
    blindFind.push_back(findLoop(false));
  }
  const double mc = median(caseFind), gc = median(caseGrep), mb = median(blindFind), gb = median(blindGrep);
  std::printf("pages %d, opening (pagination) %.0f ms\n", pages, openMs);
  std::printf("match case:  find loop %.0f ms, grep -c -F %.0f ms, ratio %.2f (goal 5)\n", mc, gc, mc / gc);
  std::printf("ignore case: find loop %.0f ms, grep -c -i -F %.0f ms, ratio %.2f (goal 5)\n", mb, gb, mb / gb);
  window->Destroy();
  CSamplePageWnd::TermGlobals();
  GuiEnv().kind = 'C';
}

}  // namespace
