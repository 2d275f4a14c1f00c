// The destination layer in use, the printer list with the file printer, and
// the file printer's jobs.
#include "platform/print/destinations.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

namespace ostrell::print {

namespace {

std::mutex& layerMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<DestinationLayer>& layerSlot() {
  static std::unique_ptr<DestinationLayer> layer;
  return layer;
}

PrinterInfo filePrinter() {
  PrinterInfo p;
  p.name = kFilePrinterName;
  p.port = kFilePrinterPort;
  p.toFile = true;
  return p;
}

class FileJob : public JobSink {
 public:
  FileJob(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  ~FileJob() override {
    if (fd_ >= 0) abort();
  }
  bool write(std::span<const unsigned char> bytes) override {
    while (!bytes.empty() && fd_ >= 0) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      bytes = bytes.subspan(static_cast<size_t>(n));
    }
    return fd_ >= 0;
  }
  bool finish() override {
    if (fd_ < 0) return false;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    if (!ok) ::unlink(path_.c_str());
    return ok;
  }
  void abort() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    ::unlink(path_.c_str());
  }

 private:
  std::string path_;
  int fd_;
};

}  // namespace

DestinationLayer& destinationLayer() {
  std::lock_guard lock(layerMutex());
  if (!layerSlot()) layerSlot() = makeCupsDestinations();
  return *layerSlot();
}

void setDestinationLayer(std::unique_ptr<DestinationLayer> layer) {
  std::lock_guard lock(layerMutex());
  layerSlot() = layer ? std::move(layer) : makeCupsDestinations();
}

std::vector<PrinterInfo> listPrinters() {
  std::vector<PrinterInfo> list = destinationLayer().printers();
  list.push_back(filePrinter());
  return list;
}

std::optional<PrinterInfo> findPrinter(const std::string& name) {
  for (PrinterInfo& p : listPrinters())
    if (p.name == name) return std::move(p);
  return std::nullopt;
}

PrinterInfo defaultPrinter() {
  std::vector<PrinterInfo> list = listPrinters();
  for (PrinterInfo& p : list)
    if (p.isDefault) return std::move(p);
  return std::move(list.front());
}

std::unique_ptr<JobSink> startFileJob(const std::string& path) {
  if (path.empty()) return nullptr;
  // The user named this file as the printer's target: it is replaced.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  return std::make_unique<FileJob>(path, fd);
}

}  // namespace ostrell::print
