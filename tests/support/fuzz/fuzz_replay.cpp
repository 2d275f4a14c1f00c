// The main of a fuzz target in a build without libFuzzer (the GCC sanitizer
// build CI makes): it runs the target's entry over the inputs it is given,
// then over mutations of them until the time is up, so that every target is
// built, linked and exercised by the suite. The open-ended search with
// coverage is libFuzzer's, in a clang build (the targets' run_fuzz.sh).
//
//   <target> [-max_total_time=<seconds>] [-seed=<n>] <file or folder>...
//
// A target's LLVMFuzzerInitialize runs first, as under libFuzzer: given its
// seed variable it writes its seeds and ends. A fault in the entry ends the
// program through the sanitizers; a normal end is status 0.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

using Input = std::vector<std::uint8_t>;

Input readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Input(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(const Input& input) {
  // A copy of exactly its size, so that a read past the end is seen.
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(input.size(), 1)]);
  std::copy(input.begin(), input.end(), copy.get());
  LLVMFuzzerTestOneInput(copy.get(), input.size());
}

Input mutate(const Input& seed, std::mt19937& random) {
  Input m = seed;
  auto anywhere = [&] { return m.empty() ? std::size_t{0} : random() % m.size(); };
  switch (random() % 6) {
    case 0:  // bytes flipped
      for (int i = 0; i < 1 + static_cast<int>(random() % 8) && !m.empty(); ++i) m[anywhere()] ^= 1u << (random() % 8);
      break;
    case 1:  // bytes set to the values that mean most: 0, 0xFF, 0x7F, 0x80
      for (int i = 0; i < 4 && !m.empty(); ++i) {
        static const std::uint8_t values[] = {0x00, 0xFF, 0x7F, 0x80};
        m[anywhere()] = values[random() % 4];
      }
      break;
    case 2:  // cut short
      if (!m.empty()) m.resize(anywhere());
      break;
    case 3: {  // a stretch repeated
      if (m.empty()) break;
      const std::size_t from = anywhere();
      const std::size_t length = std::min<std::size_t>(m.size() - from, 1 + random() % 64);
      const Input piece(m.begin() + static_cast<long>(from), m.begin() + static_cast<long>(from + length));
      m.insert(m.begin() + static_cast<long>(anywhere()), piece.begin(), piece.end());
      break;
    }
    case 4:  // random bytes put in
      for (int i = 0; i < 1 + static_cast<int>(random() % 16); ++i)
        m.insert(m.begin() + static_cast<long>(anywhere()), static_cast<std::uint8_t>(random()));
      break;
    default:  // a four-byte field made huge
      if (m.size() >= 4) std::memset(&m[random() % (m.size() - 3)], 0xFF, 4);
      break;
  }
  return m;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize != nullptr) LLVMFuzzerInitialize(&argc, &argv);
  long seconds = 0;
  unsigned seed = 1;
  std::vector<Input> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("-max_total_time=", 0) == 0) {
      seconds = std::strtol(arg.c_str() + 16, nullptr, 10);
    } else if (arg.rfind("-seed=", 0) == 0) {
      seed = static_cast<unsigned>(std::strtoul(arg.c_str() + 6, nullptr, 10));
    } else if (arg.rfind("-", 0) == 0) {
      // Another libFuzzer option: meaningless here.
    } else if (std::filesystem::is_directory(arg)) {
      std::vector<std::filesystem::path> files;
      for (const auto& e : std::filesystem::directory_iterator(arg))
        if (e.is_regular_file()) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      for (const auto& f : files) inputs.push_back(readFile(f));
    } else {
      inputs.push_back(readFile(arg));
    }
  }
  if (inputs.empty()) inputs.emplace_back();
  for (const Input& input : inputs) run(input);
  std::mt19937 random(seed);
  long runs = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (std::chrono::steady_clock::now() < end) {
    Input m = mutate(inputs[random() % inputs.size()], random);
    // Now and then a mutation of a mutation, to reach a little further.
    if (random() % 4 == 0) m = mutate(m, random);
    run(m);
    ++runs;
  }
  std::printf("%zu inputs and %ld mutations ran\n", inputs.size(), runs);
  return 0;
}
