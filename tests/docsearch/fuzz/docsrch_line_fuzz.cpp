// libFuzzer target for what the document-search exit reads of a line-data
// document: the application's option text (the record format, the field
// layouts, the views), the field the search is bound to, the search text and
// the data file.
//
// Input: byte 0 the field number of the search (255: bound to none), then
// the option text up to the first NUL, the search text up to the next NUL
// and the data file's bytes. The record made from the options must agree
// with itself (its counts within its tables, the bound field among the
// layouts), and the search must answer searched or not searched with a hit
// of 0 or 1; anything else aborts.
//
// DOCSRCH_FUZZ_WRITE_SEEDS=<folder> writes the seeds there and exits. The
// settings store is pointed at an empty folder of its own, so that no
// install folder (and no code-page map) of the machine is read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "docsearch/docsrch.h"

namespace {

using namespace ostrell::docsearch;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Fixture {
  std::string folder, dataFile;
  UconvServices* services = nullptr;
  std::vector<QvrAppGroupField> fields = std::vector<QvrAppGroupField>(3);
  QvrAppGroupInfo group{};

  Fixture() {
    char pattern[] = "/tmp/docsrchfuzz.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    folder = pattern;
    setenv("OSTRELL_USER_SETTINGS", (folder + "/user").c_str(), 1);
    setenv("OSTRELL_MACHINE_SETTINGS", (folder + "/machine").c_str(), 1);
    dataFile = folder + "/doc.txt";
    // The conversion tables of the build, when the run names its programs' folder.
    if (const char* bin = std::getenv("OSTRELL_BIN_DIR")) {
      if (Uconv_OpenServices(&services, bin) != UCONV_OK) services = nullptr;
    }
    const char* names[] = {"ACCT", "NAME", "acct"};
    for (size_t i = 0; i < fields.size(); ++i) std::strcpy(fields[i].name, names[i]);
    group.fields = fields.data();
    group.fieldCount = static_cast<uint16_t>(fields.size());
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::string seed(uint8_t field, std::string_view options, std::string_view text, std::string_view data) {
  std::string s(1, static_cast<char>(field));
  s.append(options).push_back('\0');
  s.append(text).push_back('\0');
  s.append(data);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("DOCSRCH_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(out);
    const std::string seeds[] = {
        seed(255, "[@_FIXED_@]\nCC=NONE\nRECFM=D\nCDPG=1208\n", "BALANCE", "ACCOUNT 1\nbalance due\n\fpage two\n"),
        seed(0, "[@_FIXED_@]\nCC=ANSI\nRECFM=F\nRECLEN=20\nCDPG=850\nFLD01=2,8,ACCT,Acct\nFLD02=10,20,NAME,Name\n"
                "DEFVIEW=V\n[V]\nFLDDISPORD=2,1\nLOCKHDR=Y\n",
             "1234", "1ACCT1234 SMITH     0ACCT5678 JONES     "),
        seed(1, "[@_FIXED_@]\nCC=MACHINE\nTRC=Y\nRECFM=V\nCDPG=500\nLNCT=2\nFLD01=1,7,ACCT,First\nFLD02=9,12,NAME,Other\n"
                "DEFVIEW=V\n[V]\nFLDDISPORD=-1\n",
             "X", std::string("\x00\x05\x89\xc1\xc2\xc3\x00\x04\x09\xc4\xc5", 11)),
    };
    int n = 0;
    for (const std::string& s : seeds) {
      std::ofstream(std::string(out) + "/seed-" + std::to_string(n++), std::ios::binary) << s;
    }
    std::printf("wrote %d seeds to %s\n", n, out);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  Fixture& f = fixture();
  if (size == 0) return 0;
  const uint16_t field = bytes[0] == 255 ? static_cast<uint16_t>(DOCSRCH_NO_FIELD) : bytes[0];
  std::string_view rest(reinterpret_cast<const char*>(bytes + 1), size - 1);
  const size_t cut1 = std::min(rest.find('\0'), rest.size());
  std::string options(rest.substr(0, cut1));
  rest.remove_prefix(std::min(cut1 + 1, rest.size()));
  const size_t cut2 = std::min(rest.find('\0'), rest.size());
  std::string text(rest.substr(0, cut2));
  rest.remove_prefix(std::min(cut2 + 1, rest.size()));
  std::ofstream(f.dataFile, std::ios::binary | std::ios::trunc).write(rest.data(), static_cast<std::streamsize>(rest.size()));

  const char* fieldName = field < f.group.fieldCount ? f.fields[field].name : nullptr;
  LineDescription d;
  fillLineDescription(options.c_str(), fieldName, d);
  check(d.doc.fieldLayoutCount >= 0 && static_cast<size_t>(d.doc.fieldLayoutCount) == d.layouts.size());
  check(d.fieldIndex >= -1 && d.fieldIndex < d.doc.fieldLayoutCount);
  check(d.doc.view.fieldOrderCount >= -1 && d.doc.view.fieldOrderCount <= QVR_VIEW_FIELD_ORDER_MAX);
  check(std::strlen(d.doc.view.name) < sizeof d.doc.view.name);

  QvrAppInfo app{};
  app.docType = 'L';
  app.options = options.data();
  QvrTextSearchTerm term{field, text.data(), nullptr};
  int hit = 0;
  const int rc = DocSrch_SearchLineData(f.services, &f.group, &app, &term, f.dataFile.c_str(), &hit);
  check(rc == DOCSRCH_SEARCHED || rc == DOCSRCH_NOT_SEARCHED);
  check(hit == 0 || hit == 1);
  return 0;
}
