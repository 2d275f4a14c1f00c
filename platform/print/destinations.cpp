// The destination layer in use, the printer list with the file printer, and
// the file printer's jobs.
#include "platform/print/destinations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/os/durable.h"
#include "platform/os/temp_file.h"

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

// The file is written under a temporary name beside it and takes its name only
// when the whole job is on disk: a job that fails part way (a full disk, a
// file-size limit) leaves the file that was there before as it was. A target
// that is not a regular file (a device, a pipe) is written in place.
class FileJob : public JobSink {
 public:
  FileJob(std::string path, std::string temp, int fd) : path_(std::move(path)), temp_(std::move(temp)), fd_(fd) {}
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
    bool ok = temp_.empty() || ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    if (temp_.empty()) return ok;
    if (ok) ok = ::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!ok) ::unlink(temp_.c_str());
    if (ok) os::syncFolder(os::folderOf(path_));
    return ok;
  }
  void abort() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }

 private:
  std::string path_;
  std::string temp_;  // empty when written in place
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
  // new one is an ordinary file, as the umask leaves it. A link is followed to
  // the file it names, which is the one replaced.
  std::string target = path;
  struct stat st {};
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<FileJob>(path, std::string(), fd);
  }
  if (exists) {
    if (::access(path.c_str(), W_OK) != 0) return nullptr;
    if (char* real = ::realpath(path.c_str(), nullptr)) {
      target = real;
      std::free(real);
    }
  }
  const std::filesystem::path file(target);
  // What a job killed part way left beside the file goes first.
  os::removeAbandonedTempFiles(os::folderOf(file), "." + file.filename().string() + ".", ".tmp");
  std::optional<os::TempFile> temp =
      os::createTempFile(file.parent_path().empty() ? "." : file.parent_path(), "." + file.filename().string() + ".",
                         ".tmp", nullptr, 0666);
  if (!temp) return nullptr;
  if (exists && ::fchmod(temp->fd.get(), st.st_mode & 07777) != 0) {
    ::unlink(temp->path.c_str());
    return nullptr;
  }
  return std::make_unique<FileJob>(target, temp->path.string(), temp->fd.release());
}

}  // namespace ostrell::print
