// libFuzzer target for the text of a settings file, as a user's editor or a
// damaged disk may leave it.
//
// A text the parser refuses is fine (the store then refuses to write over
// it). A text it takes goes the way of every write: one value is added, the
// tree is written out and read back. The text read back must hold every
// value of the first reading unchanged, and writing it again must give the
// same text, so that no write loses or alters a setting it did not touch.
//
// An input that starts with a NUL byte is instead a key path, a value name
// and a text, parted by NUL bytes, as a program may take them from what a
// user typed: written into a hive, the value must read back the same.
//
// SETTINGS_FUZZ_WRITE_SEEDS=<folder> writes the seeds there and exits.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/settings_file.h"

namespace {

using ostrell::registry_detail::SettingsKey;
using ostrell::registry_detail::SettingsValue;

void check(bool ok) {
  if (!ok) std::abort();
}

// Every value and key of `from` is in `to`, with the same data.
void checkKept(const SettingsKey& from, const SettingsKey& to) {
  for (const SettingsValue& v : from.values) {
    const SettingsValue* kept = to.findValue(v.name);
    check(kept != nullptr && kept->name == v.name && kept->data == v.data);
  }
  for (const auto& [folded, sub] : from.subkeys) {
    const SettingsKey* kept = to.findSubkey(sub->name);
    check(kept != nullptr);
    checkKept(*sub, *kept);
  }
}

const char* const kSeeds[] = {
    "ostrell-settings 1\n"
    "[Software\\Norvane\\Ostrell32\\Common\\Paths]\n"
    "\"QVR\" text \"/opt/ostrell 100%25\"\n"
    "\"Count\" number 42\n"
    "\"Big\" number64 5000000000\n"
    "\"Blob\" binary 00ff7f\n"
    "\"Empty\" binary\n"
    "\"Flag\" none\n"
    "[Software\\Norvane\\Ostrell32\\Common\\Paths\\Sub%5dKey]\n",
    "# kept by hand\r\nostrell-settings 1\r\n\r\n[]\r\n\"top\" text \"%0a%22\"\r\n[A]\r\n[a\\B]\r\n\"x\" none\r\n",
    "ostrell-settings 1\n[\xc3\x84rger]\n\"\xc3\xa4\" number 1\n[\xc3\xa4rger\\x]\n",
};

const char kNamedSeed[] = "\0Software\\Norvane\\Sub]Key %41\0Value \"name\"\0text\r\n%";

// Writes one value under names from the input into a small hive and reads
// the hive back.
void writeNamed(std::string_view input) {
  const size_t cut1 = std::min(input.find('\0'), input.size());
  const std::string_view path = input.substr(0, cut1);
  input.remove_prefix(std::min(cut1 + 1, input.size()));
  const size_t cut2 = std::min(input.find('\0'), input.size());
  const std::string name(input.substr(0, cut2));
  const std::string value(input.substr(std::min(cut2 + 1, input.size())));
  std::optional<std::vector<std::string_view>> names = ostrell::registry_detail::splitKeyPath(path);
  if (!names) return;  // the store refuses such a path before it writes
  std::optional<SettingsKey> root = ostrell::registry_detail::parseSettings(kSeeds[0], nullptr);
  check(root.has_value());
  SettingsKey* key = &*root;
  for (std::string_view n : *names) key = &key->subkey(n);
  key->setValue(name, value);
  const std::string written = ostrell::registry_detail::formatSettings(*root);
  std::optional<SettingsKey> back = ostrell::registry_detail::parseSettings(written, nullptr);
  check(back.has_value());
  checkKept(*root, *back);
  const SettingsKey* found = &*back;
  for (std::string_view n : *names) {
    found = found->findSubkey(n);
    check(found != nullptr);
  }
  const SettingsValue* v = found->findValue(name);
  check(v != nullptr && v->data == ostrell::RegistryValue(value));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* out = std::getenv("SETTINGS_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(out);
    int n = 0;
    for (const char* seed : kSeeds) {
      std::ofstream(std::string(out) + "/seed-" + std::to_string(n++), std::ios::binary) << seed;
    }
    std::ofstream(std::string(out) + "/seed-" + std::to_string(n++), std::ios::binary)
        .write(kNamedSeed, sizeof kNamedSeed - 1);
    std::printf("wrote %d seeds to %s\n", n, out);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && text.front() == '\0') {
    writeNamed(text.substr(1));
    return 0;
  }
  std::string why;
  std::optional<SettingsKey> first = ostrell::registry_detail::parseSettings(text, &why);
  if (!first) {
    check(why.starts_with("line "));
    return 0;
  }
  std::optional<SettingsKey> edited = ostrell::registry_detail::parseSettings(text, nullptr);
  check(edited.has_value());
  edited->subkey("Fuzz").subkey("Added").setValue("Value", std::string("written"));
  const std::string written = ostrell::registry_detail::formatSettings(*edited);
  std::optional<SettingsKey> back = ostrell::registry_detail::parseSettings(written, &why);
  check(back.has_value());
  checkKept(*first, *back);
  checkKept(*edited, *back);
  check(ostrell::registry_detail::formatSettings(*back) == written);
  return 0;
}
