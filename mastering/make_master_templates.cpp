// Writes the files the end-user client's mastering routine takes from
// <program folder>/master: the catalogue templates a staged volume starts
// from (the system table of a new archive, and a user table with no users,
// so no account of the installing site reaches a volume) and CLIENT.W32, the
// list of client files copied onto every volume.
//
// Usage: make_master_templates <program folder>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "tests/support/archive/archive_builder.h"

namespace fs = std::filesystem;

namespace {

bool copyTable(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
  if (ec) std::fprintf(stderr, "make_master_templates: %s: %s\n", to.c_str(), ec.message().c_str());
  return !ec;
}

// One line "\<source>,\<target folder>" per file; the source is relative to
// the program folder, the target folder to the volume's root.
void listFile(std::string& out, const std::string& source, const std::string& target) {
  std::string line = "\\" + source + ",\\" + target;
  for (char& c : line)
    if (c == '/') c = '\\';
  out += line + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <program folder>\n", argv[0]);
    return 2;
  }
  const fs::path program = argv[1];
  const fs::path master = program / "master";
  std::error_code ec;
  fs::create_directories(master, ec);
  const fs::path scratch = master / ".templates";
  fs::remove_all(scratch, ec);

  ostrell::test::archive::ArchiveBuilder builder{ostrell::test::archive::ArchiveModel{}};
  builder.write(scratch);
  const bool tables = copyTable(scratch / "table" / "system.tbl", master / "qvrddsys.bst") &&
                      copyTable(scratch / "table" / "user.tbl", master / "qvrddusr.bst");
  fs::remove_all(scratch, ec);
  if (!tables) return 1;

  // The programs and libraries a CD-ROM user runs the client with; the
  // mastering library, its settings and the burning program stay behind.
  std::string list = "# Client files copied onto every CD-ROM volume: source in the program folder, target folder\n";
  static const char* const kFiles[] = {"qvrgui32",    "qvrct32.so",   "qvrscknt.so",  "qvrcpcs.cfg",
                                       "qvrusdoc.so", "acroexch.so",  "glimcore.so",  "glimdln.so",
                                       "glimpn.so",   "kvxafp.so",    "kvxbdt.so",    "kvxcore.so",
                                       "kvxfltc.so",  "kvxodasc.so",  "kvxodwin.so",  "kvxport2.so",
                                       "kvxres2.so",  "kvxwser.so",   "kvxjpn.so",    "kvxchs.so",
                                       "kvxcht.so",   "kvxkor.so"};
  for (const char* name : kFiles)
    if (fs::exists(program / name)) listFile(list, name, "bin");
  // Whole folders whose files are all the client's: languages, code-page
  // tables and the PDF plug-ins, each under its own name on the volume.
  for (const char* folder : {"locale", "uconvtab", "plug_ins"}) {
    if (!fs::is_directory(program / folder)) continue;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(program / folder, ec))
      if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), program));
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) listFile(list, f.string(), "bin/" + f.parent_path().string());
  }
  std::ofstream out(master / "CLIENT.W32", std::ios::binary | std::ios::trunc);
  out << list;
  return out.good() ? 0 : 1;
}
