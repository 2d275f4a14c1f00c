// A stand-in for the print exit QVRPRT.BAT: notes the arguments it was
// started with and what the job's files held at that moment, as one file per
// call in the folder OSTRELL_PRINT_RECORD_DIR (written under a temporary
// name and renamed, so a reader never sees half a record).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "(none)";
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir = std::getenv("OSTRELL_PRINT_RECORD_DIR");
  if (dir == nullptr) return 2;
  std::string record = "args=" + std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) record += "arg" + std::to_string(i) + "=" + argv[i] + "\n";
  const std::string work = argc > 7 ? argv[7] : "";
  record += "data=" + contents(work) + "\n";
  record += "opts=" + contents(work + ".opts") + "\n";
  record += "notes=" + contents(work + ".notes") + "\n";
  const std::string name = std::string(dir) + "/" + std::to_string(getpid());
  {
    std::ofstream out(name + ".tmp", std::ios::binary);
    out << record;
  }
  return std::rename((name + ".tmp").c_str(), (name + ".rec").c_str()) == 0 ? 0 : 3;
}
