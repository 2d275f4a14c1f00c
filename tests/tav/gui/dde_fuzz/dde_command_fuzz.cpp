// libFuzzer target for a DDE request's text: any bytes as the item another
// program asks for, answered as the service answers it, and as a command
// line's switches.
//
// The request goes through the service's own answer (GuiDdeRequest) to a
// command runner that parses the argument text against a table of every
// letter and digit. Byte 0 of the input picks the sizes of the table's
// values (each one its own allocation of exactly its size, so that a write
// past one is seen). The answer must be "<code> <data>" with the code of an
// unknown command or the runner's; every value found must fit its size and
// every switch's value must lie within the text.
//
// DDE_FUZZ_WRITE_SEEDS=<folder> writes the seeds there and exits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tav/gui/dde/dde.h"
#include "tav/gui/env/switch.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

constexpr int kSizes[] = {0, 1, 2, 3, 19, 49, 60, 254, 266};
constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

struct Table {
  std::vector<std::unique_ptr<char[]>> values;
  std::vector<int> seen;
  std::vector<GuiSwitch> entries;

  explicit Table(uint8_t profile) : seen(sizeof kLetters - 1, 7) {
    for (size_t i = 0; i + 1 < sizeof kLetters; ++i) {
      const int size = kSizes[(profile + i * 7) % (sizeof kSizes / sizeof kSizes[0])];
      char* value = nullptr;
      if (size > 0) {
        values.push_back(std::make_unique<char[]>(static_cast<size_t>(size) + 1));
        value = values.back().get();
        std::memset(value, 'x', static_cast<size_t>(size) + 1);
      }
      entries.push_back({kLetters[i], &seen[i], value, size});
    }
  }

  void parse(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    GuiParseSwitches(copy.data(), entries.data(), static_cast<int>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
      check(seen[i] == 0 || seen[i] == 1);
      if (entries[i].value != nullptr) {
        const size_t n = strnlen(entries[i].value, static_cast<size_t>(entries[i].size) + 1);
        check(n <= static_cast<size_t>(entries[i].size));
        check(seen[i] == 1 || n == 0);
      }
      for (const auto& [begin, end] : GuiFindSwitchValues(text, entries[i].letter)) {
        check(begin <= end || end + 1 == begin);
        check(end <= text.size() && begin <= text.size() + 1);
      }
    }
  }
};

uint8_t profile = 0;

GuiDdeAnswer run(int code, const std::string& arguments) {
  check(code >= 0 && code < kGuiDdeCommandCount);
  Table(profile).parse(arguments);
  return {kDdeBadValue, std::to_string(code)};
}

const char* const kSeeds[] = {
    "\x01LOGON /S server1 /U user1 /P secret /R",
    "\x02  open_doc /N 3 /P /tmp//out.txt",
    "\x03SET_FIELD_DATA /F Account Number /O BW /1 1000 /2 2000",
    "\x04PRINT_DOC /N 0 /L Printer on LPT1: /C 2 /R L /K 1,1.5,,2 /M",
    "\x05SHOW_WINDOW /W 10,10,80,80",
    "\x06ANNOTATE_DOC /N 0 /P note.txt /G 3 /U /C",
    "\x07/T Title //with slash/ F Folder / O 5 /W z /I items /E exit.so /1 lang",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("DDE_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(out);
    int n = 0;
    for (const char* seed : kSeeds) {
      std::ofstream(std::string(out) + "/seed-" + std::to_string(n++), std::ios::binary) << seed;
    }
    std::printf("wrote %d seeds to %s\n", n, out);
    std::exit(0);
  }
  GuiDdeHooks().runCommand = &run;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  profile = data[0];
  const std::string item(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string arguments;
  const int code = GuiDdeParseCommand(item, &arguments);
  check(code >= -1 && code < kGuiDdeCommandCount);
  check(arguments.size() <= item.size());
  const std::string reply = GuiDdeRequest(item);
  if (code < 0) {
    check(reply == std::to_string(kDdeUnknownCommand) + " ");
  } else {
    check(reply == std::to_string(kDdeBadValue) + " " + std::to_string(code));
  }

  // The same bytes as a command line's switches, against the client's tables.
  std::vector<char> text(item.begin(), item.end());
  text.push_back('\0');
  for (auto table : {GuiStartupSwitchTable(), GuiMainSwitchTable(), GuiLogonSwitchTable(), GuiClientKindSwitchTable()}) {
    std::vector<char> copy = text;
    GuiParseSwitches(copy.data(), table.data(), static_cast<int>(table.size()));
    for (const GuiSwitch& s : table) {
      if (s.value != nullptr) check(std::strlen(s.value) <= static_cast<size_t>(s.size));
    }
  }
  return 0;
}
