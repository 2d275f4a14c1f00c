// The printers of the machine: what CUPS offers (its destinations, the
// default one, the device URI as the port) and one printer of our own that
// writes the printed PDF to a file. A test puts a fake destination layer in
// CUPS's place, so nothing here needs a print server to be checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/print/printer_settings.h"

namespace ostrell::print {

// The printer that writes to the file its settings name.
inline constexpr const char* kFilePrinterName = "Print to File";
inline constexpr const char* kFilePrinterPort = "FILE:";

struct PrinterInfo {
  std::string name;
  std::string port;    // the device URI; FILE: for the file printer
  std::string driver;  // make and model, empty when unknown
  bool isDefault = false;
  bool toFile = false;
  DeviceMargins margins;  // what the device cannot print on, when it says
};

// Where one job's bytes go. write answers false to stop; finish hands the
// job over (false when that failed); abort withdraws it (a job already
// handed to the printer is cancelled there).
class JobSink {
 public:
  virtual ~JobSink() = default;
  virtual bool write(std::span<const unsigned char> bytes) = 0;
  virtual bool finish() = 0;
  virtual void abort() = 0;
};

class DestinationLayer {
 public:
  virtual ~DestinationLayer() = default;
  virtual std::vector<PrinterInfo> printers() = 0;
  // A new job on the printer, or null when it cannot be made.
  virtual std::unique_ptr<JobSink> startJob(const PrinterInfo& printer, const std::string& title,
                                            const PrinterSettings& settings) = 0;
};

// The layer in use; CUPS until a test puts another (null puts CUPS back).
DestinationLayer& destinationLayer();
void setDestinationLayer(std::unique_ptr<DestinationLayer> layer);
std::unique_ptr<DestinationLayer> makeCupsDestinations();

// The layer's printers followed by the file printer.
std::vector<PrinterInfo> listPrinters();
std::optional<PrinterInfo> findPrinter(const std::string& name);
// The layer's default, else its first printer, else the file printer.
PrinterInfo defaultPrinter();

// A destination a program adds (the viewer's export adds a printer of its
// own): listed after the layer's printers and before the file printer, its
// jobs made by the program. A name already listed is refused.
using JobStarter =
    std::function<std::unique_ptr<JobSink>(const PrinterInfo&, const std::string& title, const PrinterSettings&)>;
bool addDestination(PrinterInfo printer, JobStarter start);
void removeDestination(const std::string& name);

// A job on any printer: the file printer writes its settings' file, an added
// destination's job is its program's, any other goes to the layer. Null when
// the job cannot be made.
std::unique_ptr<JobSink> startPrinterJob(const PrinterInfo& printer, const std::string& title,
                                         const PrinterSettings& settings);

// A job of the file printer: the file is written under a temporary name
// beside it and replaces one of the same name when the job finishes; an
// aborted or failed job leaves that one as it was.
std::unique_ptr<JobSink> startFileJob(const std::string& path);

}  // namespace ostrell::print
