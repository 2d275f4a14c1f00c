// The indexing run and the index file.
//
// Every run starts afresh: whether a document was found is known per run, so
// a second run in the same process stops at INDEXSTARTBY like the first.
// Segments are built in memory and appended to OUTPUTDD directly; no work
// file ever lies beside it. A segment that cannot be built or appended stops
// the run with code 4 and leaves its record out, so the index never points
// at bytes that are not there; so does a segment whose pages do not hold
// what the reader read from the input (a damaged input that the reader and
// the copier repair differently), so the index never points at a blank or a
// wrong page either.
#include "pdfindex/pdf_index.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <unistd.h>
#include <vector>

#include "pdfindex/pdf_frame.h"
#include "pdfindex/qvrpdf.h"
#include "platform/os/process.h"
#include "tav/cs/rt/qvrmsg.h"

namespace ostrell::pdf {
namespace {

constexpr std::size_t kValueLimit = 255;

struct DocValues {
  std::array<TwipsBox, kTriggerCount + 1> triggerBoxes{};
  std::array<std::string, kIndexCount + 1> indexValues;
  std::array<FieldValue, kFieldCount + 1> fieldValues;
  int32_t firstPage = 0, lastPage = 0;
  int64_t offset = 0, length = 0;
  void clear() { *this = DocValues{}; }
};

struct LoadedPage {
  std::vector<PdfWord> words;
  PdfPageInfo info;
  PageWords view() const { return PageWords{words, info.top, info.rotation}; }
};

class Run {
 public:
  Run(const IndexParameters& p, const PdfDocument& doc, std::FILE* index) : p_(p), doc_(doc), index_(index) {}
  int pages();

 private:
  const LoadedPage* load(int page);
  bool appendSegment(int first, int last, int64_t& bytes);
  void reportRepairs(const std::vector<std::string>& repairs) const;
  void writeRecord(const DocValues& d);

  const IndexParameters& p_;
  const PdfDocument& doc_;
  std::FILE* index_;
  // The pages read for the current candidate stay at hand: a trigger or a
  // field on another page of the same document is read once.
  std::map<int, LoadedPage> cache_;
  int highestRead_ = -1;
  ToolkitError error_;
  // The number of the document whose segment is appended next, from 1.
  int documentNumber_ = 1;
};

const LoadedPage* Run::load(int page) {
  if (auto it = cache_.find(page); it != cache_.end()) return &it->second;
  // Keep only pages near the walk; triggers and fields reach at most a few
  // pages away.
  while (cache_.size() > 8) cache_.erase(cache_.begin());
  LoadedPage loaded;
  auto info = doc_.pageInfo(page, error_);
  if (!info || !doc_.words(page, loaded.words, error_)) return nullptr;
  loaded.info = *info;
  highestRead_ = std::max(highestRead_, page);
  return &cache_.emplace(page, std::move(loaded)).first->second;
}

// The copier's word on damage it repaired in the input, with the number of
// the document whose pages it was copying: the input may deserve a look even
// though its segments came out right.
void Run::reportRepairs(const std::vector<std::string>& repairs) const {
  if (p_.messages == nullptr) return;
  for (const std::string& repair : repairs) {
    std::fprintf(p_.messages, "Document %d: the input was repaired: %s\n", documentNumber_,
                 repair.substr(0, 254).c_str());
  }
}

bool Run::appendSegment(int first, int last, int64_t& bytes) {
  bytes = 0;
  ToolkitError error;
  std::vector<std::string> repairs;
  std::optional<std::string> segment = doc_.extractPages(first, last, error, &repairs);
  reportRepairs(repairs);
  if (!segment) {
    printMessage(stderr, error.code == ToolkitCode::BadPage ? QVR_MSG_PDF_SEGMENT_CREATE : QVR_MSG_PDF_PAGE_EXTRACTION);
    if (error.code == ToolkitCode::Damaged) {
      const std::string code = std::to_string(static_cast<long>(error.code));
      const std::string what = "Document " + std::to_string(documentNumber_) + ": " + error.text;
      report(p_.messages, kMsgVersion, "PDDocInsertPages", code.c_str(), what.substr(0, 254).c_str());
    }
    return false;
  }
  const int fd = ::open(p_.outputDd.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fputs("Open of Output Doc files failed!\n", stderr);
    return false;
  }
  const char* data = segment->data();
  std::size_t left = segment->size();
  while (left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "Write error on New Doc file %s\n", std::strerror(errno));
      ::close(fd);
      return false;
    }
    data += n, left -= static_cast<std::size_t>(n), bytes += n;
  }
  if (::close(fd) != 0) {
    std::fprintf(stderr, "Write error on New Doc file %s\n", std::strerror(errno));
    return false;
  }
  ++documentNumber_;
  return true;
}

void Run::writeRecord(const DocValues& d) {
  for (int n = 1; n <= kIndexCount; ++n) {
    if (p_.indexes[static_cast<std::size_t>(n)].name.empty()) continue;
    std::fputs(d.indexValues[static_cast<std::size_t>(n)].c_str(), index_);
    std::fputc('\n', index_);
  }
  std::fprintf(index_, "%s\n%lld\n%lld\n", p_.outputDd.c_str(), static_cast<long long>(d.offset),
               static_cast<long long>(d.length));
}

int Run::pages() {
  const int count = doc_.pageCount();
  DocValues pending, candidate;
  bool havePending = false, documentFound = false, allTriggersEver = false;
  int start = -1, lastWrittenEnd = -1;
  int code = QVRPDF_INDEX_OK;
  int i = 0;
  for (; i < count; ++i) {
    if (!documentFound && i >= p_.indexStartBy) {
      const std::string page = std::to_string(p_.indexStartBy);
      report(p_.messages, allTriggersEver ? kMsgFieldsNotFound : kMsgTriggersNotFound, page.c_str());
      break;
    }
    const LoadedPage* page = load(i);
    if (page == nullptr) {
      code = QVRPDF_INDEX_FAILED;
      break;
    }
    const TriggerDefinition& t1 = p_.triggers[1];
    MatchResult m = matchWordSequence(page->view(), t1.text, &t1.window, true);
    if (!m.found) continue;
    candidate.clear();
    candidate.triggerBoxes[1] = m.box;
    bool all = true;
    for (int t = 2; t <= kTriggerCount; ++t) {
      const TriggerDefinition& def = p_.triggers[static_cast<std::size_t>(t)];
      if (!def.defined()) continue;
      const int p = std::max(0, i + def.page);
      // A trigger page beyond the report cannot hold the trigger.
      if (p >= count) {
        all = false;
        continue;
      }
      const LoadedPage* tp = load(p);
      if (tp == nullptr) break;
      MatchResult tm = matchWordSequence(tp->view(), def.text, &def.window, true);
      if (tm.found) {
        candidate.triggerBoxes[static_cast<std::size_t>(t)] = tm.box;
      } else {
        all = false;
      }
    }
    if (error_) {
      code = QVRPDF_INDEX_FAILED;
      break;
    }
    if (!all) continue;
    allTriggersEver = true;

    int lowest = i;
    bool fieldsFound = true;
    for (int f = 1; f <= kFieldCount && fieldsFound; ++f) {
      const FieldDefinition& def = p_.fields[static_cast<std::size_t>(f)];
      if (def.kind == FieldKind::Undefined) continue;
      const int p = std::max(0, i + def.pageOffset);
      if (p >= count) {
        fieldsFound = false;
        break;
      }
      const LoadedPage* fp = load(p);
      if (fp == nullptr) break;
      lowest = std::min(lowest, p);
      TwipsWindow w = def.window;
      if (def.base == 1) {
        const TwipsBox& tb = candidate.triggerBoxes[static_cast<std::size_t>(def.trigger)];
        w.ulh += tb.left, w.lrh += tb.left, w.ulv += tb.top, w.lrv += tb.top;
      }
      FieldSpec spec{def.kind, def.text, def.defaultText, w};
      fieldsFound = extractField(fp->view(), spec, candidate.fieldValues[static_cast<std::size_t>(f)]);
    }
    if (error_) {
      code = QVRPDF_INDEX_FAILED;
      break;
    }
    if (!fieldsFound) {
      candidate.clear();
      highestRead_ = i;
      continue;
    }

    documentFound = true;
    for (int n = 1; n <= kIndexCount; ++n) {
      const IndexDefinition& def = p_.indexes[static_cast<std::size_t>(n)];
      std::string value;
      for (int32_t f : def.fields) {
        if (f <= 0 || f > kFieldCount) break;
        value += candidate.fieldValues[static_cast<std::size_t>(f)].text;
      }
      if (value.size() > kValueLimit) value.resize(kValueLimit);
      candidate.indexValues[static_cast<std::size_t>(n)] = std::move(value);
    }
    bool same = havePending;
    for (int n = 1; n <= kIndexCount && same; ++n) {
      const std::string& v = candidate.indexValues[static_cast<std::size_t>(n)];
      if (!v.empty() && v != pending.indexValues[static_cast<std::size_t>(n)]) same = false;
    }
    if (same) {
      candidate.clear();
      highestRead_ = i;
      continue;
    }

    // A field reaching back into the pending document's first page would
    // leave that document empty or reversed: the new one then starts on the
    // page after the pending one's first.
    int lo = lowest;
    if (havePending && lo <= start) lo = start + 1;
    if (havePending) {
      int64_t bytes = 0;
      if (!appendSegment(start, lo - 1, bytes)) {
        code = QVRPDF_INDEX_FAILED;
        havePending = false;
        break;
      }
      candidate.offset = pending.offset + bytes;
      pending.lastPage = lo - 1;
      pending.length = bytes;
      writeRecord(pending);
      lastWrittenEnd = lo - 1;
    } else {
      std::error_code ec;
      std::filesystem::remove(p_.outputDd, ec);
      candidate.offset = 0;
    }
    start = lo;
    candidate.firstPage = lo;
    std::swap(pending, candidate);
    candidate.clear();
    havePending = true;
    i = std::max(i, highestRead_);
    cache_.erase(cache_.begin(), cache_.lower_bound(lo));
  }

  if (error_) {
    report(p_.messages, kMsgWordSearch);
    const std::string c = std::to_string(static_cast<long>(error_.code));
    report(p_.messages, kMsgVersion, "PD??", c.c_str(), error_.text.substr(0, 254).c_str());
  }
  if (code == QVRPDF_INDEX_FAILED && !havePending) return code;
  if (!documentFound) return code == QVRPDF_INDEX_OK ? QVRPDF_INDEX_NO_DOCUMENT : code;
  const int end = std::min(i, count);
  if (havePending && lastWrittenEnd != end - 1 && end - 1 >= start) {
    int64_t bytes = 0;
    if (!appendSegment(start, end - 1, bytes)) return QVRPDF_INDEX_FAILED;
    pending.lastPage = end - 1;
    pending.length = bytes;
    writeRecord(pending);
  }
  return code;
}

}  // namespace

InputKind sniffInput(const std::string& path, std::FILE* messages) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    report(messages, kMsgOpenInput, path.c_str());
    return InputKind::Unreadable;
  }
  unsigned char head[256];
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (n == 0) return InputKind::Unreadable;
  if (n >= 6 && head[0] == 0x5A && head[5] == 0xD3) return InputKind::Afp;
  if (n >= 5 && std::memcmp(head, "%PDF-", 5) == 0) return InputKind::Pdf;
  if (head[0] == '%') return InputKind::PostScript;
  report(messages, kMsgApiError, "", "", "");
  return InputKind::Pdf;
}

int indexMain(const IndexParameters& p) {
  std::FILE* index = std::fopen(p.indexDd.c_str(), "w");
  if (index == nullptr) {
    report(p.messages, kMsgOpenIndex, p.indexDd.c_str());
    return QVRPDF_INDEX_NO_DOCUMENT;
  }
  std::fputs("FIELD NAMES BEGIN:\n", index);
  for (int n = 1; n <= kIndexCount; ++n) {
    const std::string& name = p.indexes[static_cast<std::size_t>(n)].name;
    if (!name.empty()) std::fprintf(index, "%s\n", name.c_str());
  }
  std::fputs("FIELD NAMES END:\n", index);
  if (p.trace && p.messages != nullptr) {
    const ToolkitInfo info = toolkitInfo();
    std::fprintf(p.messages, "%s version %d.%d\nEditing is : %d\n", info.product.c_str(), info.versionMajor,
                 info.versionMinor, info.canEdit);
  }
  int code;
  auto doc = openPdf(p.inputDd, p.messages);
  if (!doc) {
    report(p.messages, kMsgOpenInput, p.inputDd.c_str());
    code = QVRPDF_INDEX_NO_DOCUMENT;
  } else {
    report(p.messages, kMsgInputPages, std::to_string(doc->pageCount()).c_str());
    code = Run(p, *doc, index).pages();
  }
  if (std::fclose(index) != 0 && code == QVRPDF_INDEX_OK) code = QVRPDF_INDEX_FAILED;
  return code;
}

int runIndexer(int argc, char** argv) {
  std::unique_ptr<IndexParameters> params = parseParameters(argc, argv);
  if (!params) return QVRPDF_INDEX_OK;
  int code = QVRPDF_INDEX_FAILED;
  switch (sniffInput(params->inputDd, params->messages)) {
    case InputKind::PostScript: {
      // The converter is started with an argument vector: the input's name
      // is never read by a shell.
      const int status = os::runProgram({"acrodist", params->inputDd});
      if (status != 0) {
        report(params->messages, kMsgDistil, std::to_string(static_cast<long>(status)).c_str(), "");
        report(params->messages, kMsgUnsupported);
        break;
      }
      code = indexMain(*params);
      break;
    }
    case InputKind::Pdf:
      code = indexMain(*params);
      break;
    default:
      break;
  }
  report(params->messages, kMsgCompleted, std::to_string(static_cast<long>(code)).c_str());
  if (params->messages != nullptr) std::fflush(params->messages);
  return code;
}

}  // namespace ostrell::pdf
