// libFuzzer target over the wire decoders: replies, requests and every
// server record, with real code-page converters. Built and run by
// run_fuzz.sh; WIRE_FUZZ_WRITE_SEEDS=<folder> writes the seed corpus there
// and exits.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tav/cs/uconv/uconv.h"
#include "tests/tav/cs/wire/wire_fuzz_seeds.h"

namespace {

UconvServices* g_services = nullptr;
std::string g_folder;

void removeFolder() {
  if (g_services != nullptr) Uconv_CloseServices(g_services);
  std::error_code ec;
  std::filesystem::remove_all(g_folder, ec);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/wire-fuzz-XXXXXX";
  if (mkdtemp(folder) == nullptr) return 0;
  g_folder = folder;
  std::ofstream(g_folder + "/qvrcpcs.cfg") << "# no aliases\n";
  if (Uconv_OpenServices(&g_services, g_folder.c_str()) != UCONV_OK) g_services = nullptr;
  std::atexit(removeFolder);

  if (const char* out = std::getenv("WIRE_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(out);
    int n = 0;
    for (const wirefuzz::Seed& seed : wirefuzz::seeds(g_services)) {
      std::ofstream file(std::string(out) + "/seed-" + std::to_string(n++), std::ios::binary);
      file.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
    std::printf("wrote %d seeds to %s\n", n, out);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return wirefuzz::fuzzOne(data, size, g_services);
}
