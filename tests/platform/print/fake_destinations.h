// A destination layer that stands in for CUPS: printers given by the test,
// and jobs whose bytes, titles and ends are kept for the test to read.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/print/destinations.h"

namespace ostrell::test {

struct FakeJob {
  std::string printer;
  std::string title;
  int copies = 0;
  std::string bytes;
  bool finished = false;
  bool aborted = false;
};

class FakeDestinations : public print::DestinationLayer {
 public:
  // The test, the layer and each sink hold this together, so the jobs can still be read after the
  // layer or a sink is gone. The mutex guards the other members, and a test that reads while
  // another thread prints must take it too.
  struct Shared {
    std::mutex mutex;
    std::vector<print::PrinterInfo> printers;
    std::vector<FakeJob> jobs;
    bool refuseJobs = false;
  };

  explicit FakeDestinations(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  std::vector<print::PrinterInfo> printers() override {
    std::lock_guard lock(shared_->mutex);
    return shared_->printers;
  }

  std::unique_ptr<print::JobSink> startJob(const print::PrinterInfo& printer, const std::string& title,
                                           const print::PrinterSettings& settings) override {
    std::lock_guard lock(shared_->mutex);
    // A refused job gives null and leaves no record behind.
    if (shared_->refuseJobs) return nullptr;
    shared_->jobs.push_back(FakeJob{printer.name, title, settings.copies, {}, false, false});
    // The sink gets the place of the job just added, 0 for the first. A pointer into the vector
    // would dangle once a later job makes it grow; the index holds as long as no job is removed.
    return std::make_unique<Sink>(shared_, shared_->jobs.size() - 1);
  }

 private:
  class Sink : public print::JobSink {
   public:
    Sink(std::shared_ptr<Shared> shared, size_t index) : shared_(std::move(shared)), index_(index) {}
    bool write(std::span<const unsigned char> b) override {
      std::lock_guard lock(shared_->mutex);
      // Pieces are joined in the order written, and an abort later leaves them in place.
      shared_->jobs[index_].bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
      return true;
    }
    bool finish() override {
      std::lock_guard lock(shared_->mutex);
      shared_->jobs[index_].finished = true;
      return true;
    }
    void abort() override {
      std::lock_guard lock(shared_->mutex);
      shared_->jobs[index_].aborted = true;
    }

   private:
    std::shared_ptr<Shared> shared_;
    size_t index_;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace ostrell::test
