// Converter throughput against the C library's iconv on the same input, in
// the same run: 64 MB of EBCDIC 037 report text to UTF-8 and to 850, and 64 MB
// of mixed Japanese EBCDIC (930) text to UTF-8. Both convert the input in the
// same line-aligned pieces of about 1 MB. The time of our converter is the
// benchmark's time; the counters give both throughputs and their ratio.
// 037 to UTF-8 also runs over 2 to 32 MB, in doublings.
#include <iconv.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/support/bench_run.h"
#include "tav/cs/uconv/uconv.h"

namespace {

constexpr size_t kInputBytes = 64u << 20;
constexpr size_t kPieceBytes = 1u << 20;

std::string tablesFolder() {
  if (const char* bin = std::getenv("OSTRELL_BIN_DIR")) return bin;
  char exe[4096];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return "bin";
  exe[n] = '\0';
  return (std::filesystem::path(exe).parent_path().parent_path() / "bin").string();
}

std::string iconvAll(const char* from, const char* to, const std::string& in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error(std::string("iconv_open ") + from);
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* op = out.data();
  size_t outLeft = out.size();
  if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1))
    throw std::runtime_error(std::string("iconv from ") + from);
  iconv_close(cd);
  out.resize(out.size() - outLeft);
  return out;
}

// Lines of a business report in ISO 8859-1, repeated to the wanted size,
// converted to the host page line by line so every line stands on its own.
std::string reportLines(const char* hostPage, bool mixed, size_t size) {
  std::mt19937 rng(42);
  const char* latinWords[] = {"Kunde",   "M\xFC" "ller", "Betrag",    "Rechnung", "Z\xFCrich",   "r\xE9sum\xE9",
                              "Account", "BALANCE",      "S\xF8ren",  "[TOTAL]",  "caf\xE9",      "Stra\xDF" "e",
                              "invoice", "Se\xF1or",     "@branch",   "net/gross"};
  const char* japanese[] = {"\xE6\x97\xA5\xE6\x9C\xAC",          // 日本
                            "\xE6\x9D\xB1\xE4\xBA\xAC",          // 東京
                            "\xE8\xAB\x8B\xE6\xB1\x82\xE6\x9B\xB8",  // 請求書
                            "\xE5\x90\x88\xE8\xA8\x88",          // 合計
                            "\xE9\x87\x91\xE9\xA1\x8D",          // 金額
                            "\xE6\xA0\xAA\xE5\xBC\x8F\xE4\xBC\x9A\xE7\xA4\xBE",  // 株式会社
                            "\xE5\x8F\x96\xE5\xBC\x95\xE5\x85\x88"};             // 取引先
  const char* katakana[] = {"ABC", "XYZ", "NO.", "TOTAL", "\xEF\xBD\xB1\xEF\xBD\xB2\xEF\xBD\xB3"};  // ｱｲｳ
  std::string block;
  while (block.size() < kPieceBytes) {
    std::string line;
    char num[32];
    std::snprintf(num, sizeof num, "%08u %10.2f ", static_cast<unsigned>(rng() % 100000000),
                  (rng() % 10000000) / 100.0);
    line += num;
    while (line.size() < 120) {
      if (mixed) {
        line += (rng() % 2) ? japanese[rng() % 7] : katakana[rng() % 5];
      } else {
        line += latinWords[rng() % 16];
      }
      line += ' ';
    }
    line += '\n';
    block += iconvAll(mixed ? "UTF-8" : "ISO-8859-1", hostPage, line);
  }
  std::string all;
  all.reserve(size + block.size());
  while (all.size() < size) all += block;
  return all;
}

// Line-aligned pieces of about kPieceBytes.
std::vector<std::pair<size_t, size_t>> pieces(const std::string& text, char lineEnd) {
  std::vector<std::pair<size_t, size_t>> result;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = std::min(text.size(), start + kPieceBytes);
    if (end < text.size()) {
      size_t nl = text.rfind(lineEnd, end - 1);
      if (nl != std::string::npos && nl >= start) end = nl + 1;
    }
    result.emplace_back(start, end - start);
    start = end;
  }
  return result;
}

struct Case {
  int32_t from;
  int32_t to;
  const char* iconvFrom;
  const char* iconvTo;
  bool mixed;
};

// range(0): the input's size in MB.
void runCase(benchmark::State& state, const Case& c) {
  static UconvServices* services = nullptr;
  if (services == nullptr && Uconv_OpenServices(&services, tablesFolder().c_str()) != UCONV_OK) {
    state.SkipWithError("code-page services do not open");
    return;
  }
  const std::string input = reportLines(c.iconvFrom, c.mixed, static_cast<size_t>(state.range(0)) << 20);
  const auto parts = pieces(input, iconvAll("UTF-8", c.iconvFrom, "\n").at(0));
  std::string out(kPieceBytes * 4, '\0');

  UconvConverter* cv = nullptr;
  if (Uconv_Open(services, c.from, c.to, &cv) != UCONV_OK) {
    state.SkipWithError("converter does not open");
    return;
  }
  iconv_t cd = iconv_open(c.iconvTo, c.iconvFrom);

  auto ours = [&](std::string* keep) {
    for (auto [start, len] : parts) {
      uint32_t size = static_cast<uint32_t>(out.size());
      if (Uconv_Convert(cv, input.data() + start, static_cast<uint32_t>(len), out.data(), &size) != UCONV_OK)
        throw std::runtime_error("conversion failed");
      if (keep) keep->append(out.data(), size);
      benchmark::DoNotOptimize(out.data());
    }
  };
  auto theirs = [&](std::string* keep) {
    for (auto [start, len] : parts) {
      char* ip = const_cast<char*>(input.data() + start);
      size_t inLeft = len;
      char* op = out.data();
      size_t outLeft = out.size();
      if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<size_t>(-1))
        throw std::runtime_error("iconv failed");
      if (keep) keep->append(out.data(), out.size() - outLeft);
      benchmark::DoNotOptimize(out.data());
    }
  };

  // Both must write the same text before their speeds mean anything.
  std::string a, b;
  ours(&a);
  theirs(&b);
  if (a != b) {
    state.SkipWithError("our output differs from iconv's");
    return;
  }

  double oursSeconds = 0, theirSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ours(nullptr);
    auto t1 = std::chrono::steady_clock::now();
    theirs(nullptr);
    auto t2 = std::chrono::steady_clock::now();
    double o = std::chrono::duration<double>(t1 - t0).count();
    oursSeconds += o;
    theirSeconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(o);
  }
  const double mb = static_cast<double>(input.size()) * static_cast<double>(state.iterations()) / (1 << 20);
  state.SetBytesProcessed(static_cast<int64_t>(input.size()) * state.iterations());
  state.counters["ostrell_MBps"] = mb / oursSeconds;
  state.counters["iconv_MBps"] = mb / theirSeconds;
  state.counters["ratio"] = theirSeconds / oursSeconds;
  iconv_close(cd);
  Uconv_Close(cv);
}

void BM_Ebcdic037ToUtf8(benchmark::State& state) { runCase(state, {37, 1208, "IBM037", "UTF-8", false}); }
void BM_Ebcdic037To850(benchmark::State& state) { runCase(state, {37, 850, "IBM037", "IBM850", false}); }
void BM_Mixed930ToUtf8(benchmark::State& state) { runCase(state, {930, 1208, "IBM930", "UTF-8", true}); }

constexpr int kInputMB = static_cast<int>(kInputBytes >> 20);

// 037 to UTF-8 also runs over 2 to 32 MB (five doublings below the whole input).
BENCHMARK(BM_Ebcdic037ToUtf8)
    ->Arg(kInputMB)
    ->Arg(kInputMB / 32)
    ->Arg(kInputMB / 16)
    ->Arg(kInputMB / 8)
    ->Arg(kInputMB / 4)
    ->Arg(kInputMB / 2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ebcdic037To850)->Arg(kInputMB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed930ToUtf8)->Arg(kInputMB)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
