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

struct Added {
  PrinterInfo printer;
  JobStarter start;
};
std::vector<Added>& added() {
  static std::vector<Added> list;
  return list;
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
  std::lock_guard lock(layerMutex());
  for (const Added& a : added()) list.push_back(a.printer);
  list.push_back(filePrinter());
  return list;
}

bool addDestination(PrinterInfo printer, JobStarter start) {
  if (printer.name.empty() || !start || findPrinter(printer.name)) return false;
  printer.toFile = false;
  printer.isDefault = false;
  std::lock_guard lock(layerMutex());
  added().push_back({std::move(printer), std::move(start)});
  return true;
}

void removeDestination(const std::string& name) {
  std::lock_guard lock(layerMutex());
  std::erase_if(added(), [&](const Added& a) { return a.printer.name == name; });
}

std::unique_ptr<JobSink> startPrinterJob(const PrinterInfo& printer, const std::string& title,
                                         const PrinterSettings& settings) {
  if (printer.toFile) return startFileJob(settings.outputFile);
  JobStarter start;
  {
    std::lock_guard lock(layerMutex());
    for (const Added& a : added())
      if (a.printer.name == printer.name) start = a.start;
  }
  if (start) return start(printer, title, settings);
  return destinationLayer().startJob(printer, title, settings);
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
  // The user named this file as the printer's target: it is replaced, and a
  // new one is an ordinary file, as the umask leaves it.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<FileJob>(path, fd);
}

}  // namespace ostrell::print
