// libFuzzer target for the PDF indexer's parameter lines, as a user writes
// them into a parameter file or on the command line.
//
// The input is split at its line ends and each line cut into pieces of 253
// characters, as the parameter file's reader does; the pieces are handed to
// the reader as arguments, so that no input names a file the reader opens
// (MSGDD is honoured for a parameter file only). Every answer is fine as long
// as nothing is read out of bounds, nothing overflows and a parameter set
// that is taken holds only texts of the lengths the indexer allows.
//
// PDFPARMS_FUZZ_WRITE_SEEDS=<folder> writes the seeds there and exits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pdfindex/pdf_parms.h"

namespace {

using namespace ostrell::pdf;

void check(bool ok) {
  if (!ok) std::abort();
}

const char* const kSeeds[] = {
    "INPUTDD=in.pdf\nINDEXDD=out.ind\nOUTPUTDD=out.pdf\nCOORDINATES=CM\n"
    "TRIGGER1=UL(0,0),LR(8.5,1),*,'Statement'\n"
    "TRIGGER2=UL(1,1),LR(2.5,2),1,'Page  ''1'''\n"
    "FIELD1=UL(1,1),LR(2,2),0\n"
    "FIELD2=UL(0.5,-1),LR(3,1),-1,(TRIGGER=2,BASE=TRIGGER,MASK='@#',DEFAULT='none')\n"
    "FIELD3='constant'\n"
    "INDEX1='acct',FIELD1,FIELD2,(TYPE=GROUP,BREAK=NO)\n"
    "INDEX2='name',FIELD3,FIELD0 /* a comment */\n"
    "INDEXSTARTBY=2\nTRACE\n",
    "  =x\nFIELD99=UL(1,1),LR(2,2),0\nTRIGGER1=UL(1,1),LR(2,2),3,'x'\nFIELD1=UL(1e3,1),LR(9999999,2),99999999\n"
    "INDEX32='n',FIELD32,FIELD1,FIELD1,FIELD1,FIELD1,FIELD1,FIELD1,FIELD1,FIELD1,FIELD1,FIELD1\nBOGUS=1\n",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("PDFPARMS_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(out);
    int n = 0;
    for (const char* seed : kSeeds) {
      std::ofstream(std::string(out) + "/seed-" + std::to_string(n++), std::ios::binary) << seed;
    }
    std::printf("wrote %d seeds to %s\n", n, out);
    std::exit(0);
  }
  // The reader echoes every line and reports each rejection on standard
  // error; the sanitizers write to the descriptor, not through this stream.
  if (std::FILE* quiet = std::fopen("/dev/null", "w")) stderr = quiet;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> storage = {"qvrpdoci"};
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    const std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    for (size_t pos = 0; pos < line.size(); pos += kLineLimit) {
      // An argument ends at its first NUL, as a line of the file never does.
      std::string piece(line.substr(pos, kLineLimit));
      piece.erase(std::find(piece.begin(), piece.end(), '\0'), piece.end());
      storage.push_back(std::move(piece));
    }
  }
  // Only the first argument may name a parameter file or ask for help: an
  // empty one, which the reader skips, stands there.
  storage.insert(storage.begin() + 1, std::string());
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::unique_ptr<IndexParameters> p = parseParameters(static_cast<int>(storage.size()), argv.data());
  if (!p) return 0;
  for (const TriggerDefinition& t : p->triggers) check(t.text.size() <= kTextLimit);
  for (const FieldDefinition& f : p->fields) check(f.text.size() <= kTextLimit && f.defaultText.size() <= kTextLimit);
  for (const IndexDefinition& i : p->indexes) {
    check(i.name.size() <= kTextLimit);
    for (int32_t field : i.fields) check(field >= 0 && field <= kFieldCount);
  }
  check(p->fields[1].kind != FieldKind::Undefined);
  return 0;
}
