// The administration client's list boxes losing every row at once, as when
// all the users a server offers are added as holders or members: 1,000,
// 2,000 and 5,000 rows chosen, then deleted one by one from the last (what
// the pages did) and by AdmListDeleteRows (the list given the rows that
// stay), median of three of each. The toolkit reads the whole selection at
// every single delete, so one by one grows with the square of the rows;
// goal: 5,000 rows within 100 ms. Then the other list of a user's folder
// page filled: 1,000 to 5,000 folders of which the user holds every other
// one, all appended and each held one looked up and deleted (what the page
// did) against the held ones left out and the rest appended at once. It
// runs inside one window test, so its main is GoogleTest's; run it under
// xvfb-run -a.
#include <wx/frame.h>
#include <wx/listbox.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/private_display.h"
#include "tav/admin/perms_page_common.h"
#include "tests/support/gui/gui_test.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 3;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

class ListDeleteBench : public ostrell::test::GuiTest {};

TEST_F(ListDeleteBench, EveryRowChosenAndDeleted) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "list delete bench", wxDefaultPosition, wxSize(400, 600));
  auto* box = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxSize(380, 560), 0, nullptr, wxLB_EXTENDED);
  frame->Show();
  auto fill = [box](int rows) {
    wxArrayString texts;
    for (int i = 0; i < rows; ++i) texts.Add(wxString::Format("U%06d", i));
    box->Set(texts);
    // Choosing them costs a square of its own here (not measured); a user
    // chooses the range with one Shift click or Shift+End.
    for (int i = 0; i < rows; ++i) box->SetSelection(i);
  };
  for (int rows : {1000, 2000, 5000}) {
    std::vector<double> oneByOne, atOnce;
    for (int run = 0; run < kRuns; ++run) {
      fill(rows);
      std::vector<int> chosen = AdmListSelections(box);
      ASSERT_EQ(chosen.size(), static_cast<size_t>(rows));
      auto t0 = Clock::now();
      for (auto at = chosen.rbegin(); at != chosen.rend(); ++at) box->Delete(static_cast<unsigned>(*at));
      oneByOne.push_back(ms(Clock::now() - t0));
      ASSERT_EQ(box->GetCount(), 0u);
      fill(rows);
      chosen = AdmListSelections(box);
      t0 = Clock::now();
      AdmListDeleteRows(box, chosen);
      atOnce.push_back(ms(Clock::now() - t0));
      ASSERT_EQ(box->GetCount(), 0u);
    }
    std::printf("rows=%d one_by_one_ms=%.1f at_once_ms=%.1f\n", rows, median(oneByOne),
                median(atOnce));
    std::fflush(stdout);
    if (rows == 5000) {
      EXPECT_LT(median(atOnce), 100.0) << "goal";
    }
  }
  frame->Destroy();
  ostrell::test::processPending();
}

TEST_F(ListDeleteBench, TheOtherListFilledWithoutTheHeldObjects) {
  auto* frame = new wxFrame(nullptr, wxID_ANY, "list fill bench", wxDefaultPosition, wxSize(400, 600));
  auto* box = new wxListBox(frame, wxID_ANY, wxDefaultPosition, wxSize(380, 560), 0, nullptr, wxLB_EXTENDED);
  frame->Show();
  for (int rows : {1000, 2000, 5000}) {
    std::vector<wxString> objects, held;
    for (int i = 0; i < rows; ++i) {
      objects.push_back(wxString::Format("Folder %06d", i));
      if (i % 2 == 1) held.push_back(objects.back());
    }
    std::vector<double> lookUps, atOnce;
    for (int run = 0; run < kRuns; ++run) {
      box->Clear();
      auto t0 = Clock::now();
      for (const wxString& name : objects) box->Append(name);
      for (const wxString& name : held) {
        const int at = box->FindString(name, true);
        if (at != wxNOT_FOUND) box->Delete(static_cast<unsigned>(at));
      }
      lookUps.push_back(ms(Clock::now() - t0));
      ASSERT_EQ(box->GetCount(), objects.size() - held.size());
      box->Clear();
      t0 = Clock::now();
      std::unordered_set<std::string> taken;
      for (const wxString& name : held) taken.insert(name.utf8_string());
      wxArrayString shown;
      for (const wxString& name : objects)
        if (taken.count(name.utf8_string()) == 0) shown.Add(name);
      box->Append(shown);
      atOnce.push_back(ms(Clock::now() - t0));
      ASSERT_EQ(box->GetCount(), objects.size() - held.size());
    }
    std::printf("objects=%d held=%zu look_up_each_ms=%.1f at_once_ms=%.1f\n", rows, held.size(), median(lookUps),
                median(atOnce));
    std::fflush(stdout);
  }
  frame->Destroy();
  ostrell::test::processPending();
}

}  // namespace
