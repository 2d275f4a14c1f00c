// The destinations of CUPS: the printer list from cupsGetDests2 and jobs
// streamed as PDF through cupsCreateDestJob and cupsStartDestDocument. Each
// thread talks to the server on its own default connection.
#include <cups/cups.h>

#include <string>

#include "platform/print/cups_convert.h"
#include "platform/print/destinations.h"

namespace ostrell::print {

namespace detail {

// Copies what it needs into strings, so the caller keeps ownership of dests and may free them
// right after.
std::vector<PrinterInfo> printersFromCups(int count, cups_dest_t* dests) {
  std::vector<PrinterInfo> list;
  for (int i = 0; i < count; ++i) {
    const cups_dest_t& d = dests[i];
    // Instances are settings of the same queue, not printers of their own.
    if (d.name == nullptr || d.instance != nullptr) continue;
    PrinterInfo p;
    p.name = d.name;
    // cupsGetOption answers null for an option the destination lacks, and a std::string cannot be
    // assigned from null.
    const char* uri = cupsGetOption("device-uri", d.num_options, d.options);
    p.port = uri != nullptr ? uri : "";
    const char* model = cupsGetOption("printer-make-and-model", d.num_options, d.options);
    p.driver = model != nullptr ? model : "";
    p.isDefault = d.is_default != 0;
    list.push_back(std::move(p));
  }
  return list;
}

}  // namespace detail

namespace {

// One job whose document is open on the server; it owns dest_ and info_ and frees both. Calls go
// write, then finish or abort, on the thread that started the job, since the default connection
// belongs to a thread. closed_ records that the document has been ended, and a job destroyed
// before that is aborted.
class CupsJob : public JobSink {
 public:
  CupsJob(cups_dest_t* dest, cups_dinfo_t* info, int job) : dest_(dest), info_(info), job_(job) {}
  ~CupsJob() override {
    if (!closed_) abort();
    cupsFreeDestInfo(info_);
    cupsFreeDests(1, dest_);
  }
  bool write(std::span<const unsigned char> bytes) override {
    // HTTP_STATUS_CONTINUE is the server's word that it takes more data; any other status stops
    // the caller.
    return cupsWriteRequestData(CUPS_HTTP_DEFAULT, reinterpret_cast<const char*>(bytes.data()), bytes.size()) ==
           HTTP_STATUS_CONTINUE;
  }
  bool finish() override {
    if (closed_) return false;
    // Set before the result is known, so a document whose finish fails is not ended a second time
    // by the destructor or abort.
    closed_ = true;
    return cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest_, info_) == IPP_STATUS_OK;
  }
  void abort() override {
    // An open document is ended first, because its request still occupies the connection that the
    // cancel request uses. After finish, only the cancel is sent.
    if (!closed_) cupsFinishDestDocument(CUPS_HTTP_DEFAULT, dest_, info_);
    closed_ = true;
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest_, job_);
  }

 private:
  cups_dest_t* dest_;
  cups_dinfo_t* info_;
  int job_;
  bool closed_ = false;
};

class CupsDestinations : public DestinationLayer {
 public:
  std::vector<PrinterInfo> printers() override {
    cups_dest_t* dests = nullptr;
    const int n = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    std::vector<PrinterInfo> list = detail::printersFromCups(n, dests);
    cupsFreeDests(n, dests);
    return list;
  }

  // Each step that fails frees what the earlier ones obtained. On success dest and info pass to
  // the CupsJob, so they are not freed here.
  std::unique_ptr<JobSink> startJob(const PrinterInfo& printer, const std::string& title,
                                    const PrinterSettings& settings) override {
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, printer.name.c_str(), nullptr);
    if (dest == nullptr) return nullptr;
    cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest);
    if (info == nullptr) {
      cupsFreeDests(1, dest);
      return nullptr;
    }
    int options = 0;
    cups_option_t* option = nullptr;
    // cupsAddOption may move the array and answers the new count, so both are taken back from it;
    // three copies become the one option copies=3.
    options = cupsAddOption(CUPS_COPIES, std::to_string(settings.copies).c_str(), options, &option);
    int job = 0;
    const ipp_status_t made = cupsCreateDestJob(CUPS_HTTP_DEFAULT, dest, info, &job, title.c_str(), options, option);
    cupsFreeOptions(options, option);
    // The success codes up to OK_CONFLICTING still mean a job was made, though the server ignored
    // or replaced some options.
    if (made > IPP_STATUS_OK_CONFLICTING || job <= 0) {
      cupsFreeDestInfo(info);
      cupsFreeDests(1, dest);
      return nullptr;
    }
    // The final 1 marks this as the job's last document. The job already exists on the server
    // here, so a failure must cancel it as well as free the memory.
    if (cupsStartDestDocument(CUPS_HTTP_DEFAULT, dest, info, job, title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1) !=
        HTTP_STATUS_CONTINUE) {
      cupsCancelDestJob(CUPS_HTTP_DEFAULT, dest, job);
      cupsFreeDestInfo(info);
      cupsFreeDests(1, dest);
      return nullptr;
    }
    return std::make_unique<CupsJob>(dest, info, job);
  }
};

}  // namespace

std::unique_ptr<DestinationLayer> makeCupsDestinations() { return std::make_unique<CupsDestinations>(); }

}  // namespace ostrell::print
