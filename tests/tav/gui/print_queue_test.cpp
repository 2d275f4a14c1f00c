// The print queue dialog over the real print worker: moving jobs up,
// cancelling the job that prints and all jobs, the rows following the worker
// as jobs finish, the pages text, and the worker's refreshes racing the
// dialog's handlers.
#include <gtest/gtest.h>
#include <wx/listctrl.h>

#include <random>

#include "tav/gui/app/connect.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_dialog.h"
#include "tav/gui/print/print_queue_dialog.h"
#include "tests/tav/gui/print_line_fixture.h"

namespace {

namespace ids = gui_ids;
using namespace print_line_fixture;
using ostrell::test::ExpectModal;

std::vector<std::string> titles(wxListCtrl* list) {
  std::vector<std::string> out;
  for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->GetItemText(i, 0).utf8_string());
  return out;
}

std::vector<std::string> queueTitles() {
  std::vector<std::string> out;
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  for (PrintJob* j = GuiPrintQueue().head; j != nullptr; j = j->next)
    if (j->cancelled == 0) out.push_back(j->title);
  return out;
}

void select(wxListCtrl* list, std::initializer_list<long> rows) {
  for (long i = 0; i < list->GetItemCount(); ++i) list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  for (long r : rows) list->SetItemState(r, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
}

class PrintQueueDialog : public PrintLineFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override {
    return print_line_fixture::model({{}}, {{0, "Q-1", 40}, {0, "Q-2", 2}, {0, "Q-3", 2}, {0, "Q-4", 2}, {0, "Q-5", 2}});
  }
  void SetUp() override {
    PrintLineFixture::SetUp();
    if (HasFatalFailure()) return;
    GuiInstallPrintQueueDialog();
    GuiConnectPrintQueueCommand();
  }
  void TearDown() override {
    if (dialog_ != nullptr) {
      pressButton(ostrell::ui::kIdOk);
      dialog_->Destroy();
      dialog_ = nullptr;
    }
    PrintLineFixture::TearDown();
  }

  // Five jobs queued; the worker holds at the first page of the first.
  void queueFiveAndHold() {
    gHoldAt = 1;
    PrintRequest* r = request();
    std::vector<PrintJob*> jobs;
    for (int i = 1; i <= 5; ++i) jobs.push_back(hitJob(r, "Q-" + std::to_string(i)));
    GuiPrintEnqueueJobs(jobs);
    ASSERT_TRUE(waitFor([] { return gWaiting.load(); }));
  }
  void open() {
    dialog_ = new CPrintQueueDlg(frame_);
    ASSERT_TRUE(dialog_->create());
    dialog_->Show();
    list_ = dialog_->List();
  }
  void pressButton(int id) { ostrell::test::pressButton(dialog_, id); }
  std::string state(long row) const { return list_->GetItemText(row, 1).utf8_string(); }
  bool enabled(int id) const { return dialog_->isEnabled(id); }

  CPrintQueueDlg* dialog_ = nullptr;
  wxListCtrl* list_ = nullptr;
};

TEST_F(PrintQueueDialog, RowsShowEachJobWithItsStatePrinterCopiesPagesAndTime) {
  queueFiveAndHold();
  open();
  ASSERT_EQ(list_->GetColumnCount(), 6);
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"Q-1", "Q-2", "Q-3", "Q-4", "Q-5"}));
  EXPECT_EQ(state(0), GuiGetText(ids::kTextQueuePrinting));
  EXPECT_EQ(state(1), GuiGetText(ids::kTextQueueWaiting));
  EXPECT_EQ(list_->GetItemText(0, 2).utf8_string(), std::string("laser ") + GuiGetText(ids::kTextPrintPortOn) + " file");
  EXPECT_EQ(list_->GetItemText(0, 3).utf8_string(), "1");
  EXPECT_EQ(list_->GetItemText(0, 4).utf8_string(), GuiGetText(ids::kTextQueueAllPages));
  EXPECT_EQ(list_->GetItemText(0, 5).utf8_string(), "Tue Dec 15 01:00:00 2026");
  // Nothing selected: only Cancel all.
  EXPECT_FALSE(enabled(ids::kControlQueueMoveUp));
  EXPECT_FALSE(enabled(ids::kControlQueueCancelJobs));
  EXPECT_TRUE(enabled(ids::kControlQueueCancelAll));
}

TEST_F(PrintQueueDialog, TheTimeColumnShowsItsTextWholeAtTheDialogsOwnSize) {
  queueFiveAndHold();
  open();
  const int margin = 8;  // a report column's text keeps this much room, or it is cut with "..."
  const wxString time = list_->GetItemText(0, 5);
  ASSERT_FALSE(time.empty());
  EXPECT_GE(list_->GetColumnWidth(5), list_->GetTextExtent(time).GetWidth() + margin);
  const wxString heading = wxString::FromUTF8(GuiGetText(ids::kTextQueueTime));
  EXPECT_GE(list_->GetColumnWidth(5), list_->GetTextExtent(heading).GetWidth() + margin);
  int total = 0;
  for (int c = 0; c < list_->GetColumnCount(); ++c) total += list_->GetColumnWidth(c);
  EXPECT_LE(total, std::max(list_->GetClientSize().GetWidth(), list_->GetSize().GetWidth() - 4))
      << "the columns still fit the list";
}

TEST_F(PrintQueueDialog, MovingUpTheThirdAndFifthRowsPutsThemBehindTheJobInProgress) {
  queueFiveAndHold();
  open();
  select(list_, {2, 4});
  EXPECT_TRUE(enabled(ids::kControlQueueMoveUp));
  pressButton(ids::kControlQueueMoveUp);
  const std::vector<std::string> expected{"Q-1", "Q-3", "Q-5", "Q-2", "Q-4"};
  EXPECT_EQ(queueTitles(), expected);
  EXPECT_EQ(titles(list_), expected);
  // The moved jobs stay selected; moving them again changes nothing.
  EXPECT_EQ(list_->GetSelectedItemCount(), 2);
  pressButton(ids::kControlQueueMoveUp);
  EXPECT_EQ(queueTitles(), expected);
  // The first row never moves, even when it is selected with others.
  select(list_, {0, 4});
  pressButton(ids::kControlQueueMoveUp);
  EXPECT_EQ(queueTitles(), (std::vector<std::string>{"Q-1", "Q-4", "Q-3", "Q-5", "Q-2"}));
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  EXPECT_STREQ(GuiPrintQueue().tail->title, "Q-2");
  EXPECT_EQ(GuiPrintQueue().tail->next, nullptr);
}

TEST_F(PrintQueueDialog, CancellingTheJobInProgressStopsItAtItsNextPageAndTheNextJobTakesTheTop) {
  queueFiveAndHold();
  open();
  select(list_, {0});
  pressButton(ids::kControlQueueCancelJobs);
  EXPECT_TRUE(GuiPrintQueue().cancelCurrent.load());
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"Q-2", "Q-3", "Q-4", "Q-5"}));
  // The worker goes on and holds at the next job's first page.
  gHoldAt = 2;
  ASSERT_TRUE(waitFor([] { return gWaiting && gPagesBegun == 2; }));
  ASSERT_TRUE(waitFor([&] { return state(0) == GuiGetText(ids::kTextQueuePrinting); }));
  // The cancelled job printed one page and its row went once, not twice.
  EXPECT_EQ(titles(list_), (std::vector<std::string>{"Q-2", "Q-3", "Q-4", "Q-5"}));
  ASSERT_GE(printers_->jobs.size(), 1u);
  EXPECT_EQ(printers_->jobs[0].title, "Q-1");
  EXPECT_FALSE(printers_->jobs[0].finished);
  EXPECT_EQ(gPagesBegun, 2) << "one page of the cancelled job, then the next job's first";

  // Q-2 finishes: its row leaves the top and Q-3 shows that it is retrieved or printing.
  gHoldAt = 4;
  ASSERT_TRUE(waitFor([&] { return list_->GetItemCount() == 3 && titles(list_).front() == "Q-3"; }));
  EXPECT_TRUE(state(0) == GuiGetText(ids::kTextQueueRetrieving) || state(0) == GuiGetText(ids::kTextQueuePrinting))
      << state(0);
  EXPECT_EQ(state(1), GuiGetText(ids::kTextQueueWaiting));
}

TEST_F(PrintQueueDialog, CancelAllEmptiesTheListAndDisablesTheButtonsWhileAJobPrints) {
  queueFiveAndHold();
  open();
  select(list_, {1});
  EXPECT_TRUE(enabled(ids::kControlQueueCancelJobs));
  pressButton(ids::kControlQueueCancelAll);
  EXPECT_EQ(list_->GetItemCount(), 0);
  for (int id : {ids::kControlQueueMoveUp, ids::kControlQueueCancelJobs, ids::kControlQueueCancelAll})
    EXPECT_FALSE(enabled(id)) << id;
  gHoldAt = kRunFree;
  ASSERT_TRUE(drained());
  ostrell::test::processPending();
  EXPECT_EQ(list_->GetItemCount(), 0);
  ASSERT_EQ(printers_->jobs.size(), 1u);
  EXPECT_FALSE(printers_->jobs[0].finished);
}

TEST_F(PrintQueueDialog, TheFrameCommandOpensTheDialogWithTheFolderWindowDisabled) {
  queueFiveAndHold();
  int rows = -1;
  bool folderEnabled = true;
  {
    ExpectModal modal([&](wxDialog* d) {
      auto* queue = dynamic_cast<CPrintQueueDlg*>(d);
      rows = queue != nullptr ? queue->List()->GetItemCount() : -2;
      if (GuiActiveFolderWindow() != nullptr) folderEnabled = GuiActiveFolderWindow()->IsEnabled();
      return ostrell::ui::kIdOk;
    });
    wxCommandEvent command(wxEVT_MENU, kGuiCmdPrintQueue);
    frame_->GetEventHandler()->ProcessEvent(command);
    EXPECT_EQ(modal.count(), 1);
  }
  EXPECT_EQ(rows, 5);
  EXPECT_FALSE(folderEnabled && GuiActiveFolderWindow() != nullptr);
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  EXPECT_EQ(GuiPrintQueue().queueDialog, nullptr) << "closing stops the refreshes";
}

// ---- The pages column

class PrintQueuePages : public MainFrameFixture {};

TEST_F(PrintQueuePages, RangesAreJoinedAndALongListEndsWithDots) {
  std::vector<PrintPageRange> ranges(200);
  for (size_t i = 0; i < ranges.size(); ++i) {
    ranges[i] = {static_cast<int32_t>(i * 10 + 1), static_cast<int32_t>(i % 2 == 0 ? i * 10 + 1 : i * 10 + 5),
                 i > 0 ? &ranges[i - 1] : nullptr, i + 1 < ranges.size() ? &ranges[i + 1] : nullptr};
  }
  PrintRequest r{};
  r.pageKind = 'A';
  r.ranges = &ranges[0];
  EXPECT_EQ(GuiQueuePagesText(r), GuiGetText(ids::kTextQueueAllPages));
  r.pageKind = 'S';
  ranges[2].next = nullptr;
  EXPECT_EQ(GuiQueuePagesText(r), "1, 11-15, 21");
  ranges[2].next = &ranges[3];
  const std::string text = GuiQueuePagesText(r);
  ASSERT_GE(text.size(), 4u);
  EXPECT_EQ(text.substr(text.size() - 3), "...");
  const std::string kept = text.substr(0, text.size() - 5);  // without ", ..."
  EXPECT_GT(kept.size(), kGuiQueueRangeTextLimit);
  EXPECT_LE(kept.size(), kGuiQueueRangeTextLimit + 12) << "one range past the limit at most";
  EXPECT_EQ(kept.find("..."), std::string::npos);
}

// ---- Refreshes racing the handlers

class PrintQueueRace : public MainFrameFixture {
 protected:
  void SetUp() override {
    MainFrameFixture::SetUp();
    GuiInstallPrintQueueDialog();
  }
};

TEST_F(PrintQueueRace, WorkerRefreshesAndTheDialogsHandlersNeverWaitForEachOther) {
  // A worker of the test's own: it queues and finishes jobs and tells the
  // dialog each time, as the print worker does, while the GUI thread moves,
  // cancels and refills.
  auto* parentFrame = parent();
  PrintRequest request{};
  request.pageKind = 'A';
  request.copies = 1;
  std::atomic<bool> stop{false};
  std::atomic<int> refreshes{0};
  constexpr int kMostQueued = 200, kLeastRounds = 100, kLeastRefreshes = 500;
  auto* dialog = new CPrintQueueDlg(parentFrame);
  ASSERT_TRUE(dialog->create());
  wxListCtrl* list = dialog->List();
  std::thread worker([&] {
    std::mt19937 random(7);
    int serial = 0;
    while (!stop) {
      // Between two changes the lock is let go a moment, as the print worker
      // lets it go while it prints: a thread that takes it back at once
      // would starve the GUI thread's handlers on a busy core.
      if (serial > 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
      std::lock_guard lock(GuiGlobals().printQueueMutex);
      GuiPrintQueueState& q = GuiPrintQueue();
      // The queue stays short, as a user's does: the GUI thread's rounds
      // then cost the same however fast this thread runs.
      int queued = 0;
      for (const PrintJob* j = q.head; j != nullptr && queued < kMostQueued; j = j->next) ++queued;
      if (q.head == nullptr || (queued < kMostQueued && random() % 3 != 0)) {
        auto* job = new PrintJob{};
        job->request = &request;
        std::snprintf(job->title, sizeof job->title, "J-%d", ++serial);
        job->previous = q.tail;
        if (q.tail != nullptr) q.tail->next = job; else q.head = job;
        q.tail = job;
        GuiPrintQueueChanged(true, false);
      } else {
        PrintJob* job = q.head;
        job->state = 1;
        q.head = job->next;
        if (q.head != nullptr) q.head->previous = nullptr; else q.tail = nullptr;
        if (job->cancelled == 0) GuiPrintQueueChanged(true, true);
        delete job;
      }
      ++refreshes;
    }
  });
  std::mt19937 random(11);
  // Counted, not timed: a loaded machine takes longer for the same rounds,
  // and only a wait of one side for the other outlasts the deadline.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int rounds = 0;
  while ((rounds < kLeastRounds || refreshes < kLeastRefreshes) && std::chrono::steady_clock::now() < deadline) {
    ostrell::test::processPending();
    const long n = list->GetItemCount();
    for (long i = 0; i < n; ++i) list->SetItemState(i, random() % 3 == 0 ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
    switch (random() % 8) {
      case 0: dialog->OnCancelJobs(); break;
      case 1: {
        std::lock_guard lock(GuiGlobals().printQueueMutex);
        dialog->FillList();
        break;
      }
      case 2:
        if (rounds % 50 == 0) dialog->OnCancelAll();
        break;
      default: dialog->OnMoveUp(); break;
    }
    ++rounds;
  }
  stop = true;
  worker.join();
  ostrell::test::processPending();
  dialog->ApplyQueueChanges();
  EXPECT_GE(refreshes, kLeastRefreshes);
  EXPECT_GE(rounds, kLeastRounds);
  EXPECT_EQ(titles(list), queueTitles()) << "the rows end in step with the queue";
  ostrell::test::pressButton(dialog, ostrell::ui::kIdOk);
  dialog->Destroy();
  ostrell::test::processPending();
  // The queue belongs to the test: it frees what is left.
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  GuiPrintQueueState& q = GuiPrintQueue();
  while (q.head != nullptr) {
    PrintJob* next = q.head->next;
    delete q.head;
    q.head = next;
  }
  q.tail = nullptr;
  q.cancelCurrent = false;
}

// ---- Picture

TEST_F(PrintQueueDialog, Pictures) {
  queueFiveAndHold();
  open();
  select(list_, {2});
  dialog_->SetSize(dialog_->GetBestSize());
  ostrell::test::pictureForDeveloper(dialog_, "print-queue-139.png");
}

}  // namespace
