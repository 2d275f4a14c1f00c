// The hive file: its tree in memory, and its text form.
//
//   ostrell-settings 1
//   [Software\Norvane\Ostrell32\Common\Paths]
//   "QVR" text "/opt/ostrell"
//   "Count" number 42
//   "Big" number64 5000000000
//   "Blob" binary 00ff7f
//   "Flag" none
//
// A key line holds the key's whole path; every key has one, empty or not.
// In names and texts every byte below 0x20, 0x7F, '%' and the closing
// delimiter ('"', or ']' in a key line) is written as %HH, so any bytes round
// trip and no value can start a line of its own. Blank lines and lines that
// start with '#' are ignored; anything else that does not parse makes the
// whole file corrupt.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace ostrell::registry_detail {

// A name folded for comparison: letter case removed, locale-independent.
std::string foldName(std::string_view name);

struct SettingsValue {
  std::string name;
  std::string folded;
  RegistryValue data;
};

struct SettingsKey {
  std::string name;
  std::vector<SettingsValue> values;
  std::map<std::string, std::unique_ptr<SettingsKey>> subkeys;  // by folded name

  SettingsValue* findValue(std::string_view name);
  const SettingsValue* findValue(std::string_view name) const;
  SettingsKey* findSubkey(std::string_view name);
  const SettingsKey* findSubkey(std::string_view name) const;
  // The sub-key of that name, created when absent.
  SettingsKey& subkey(std::string_view name);
  void setValue(std::string_view name, RegistryValue data);
};

// Splits a key path into its names; nothing when an element is empty or a
// name holds a NUL. The empty path gives no names (the top key).
std::optional<std::vector<std::string_view>> splitKeyPath(std::string_view path);

// Parses a hive file; nothing, with "line N: why" in `error`, when corrupt.
std::optional<SettingsKey> parseSettings(std::string_view text, std::string* error);
std::string formatSettings(const SettingsKey& root);

}  // namespace ostrell::registry_detail
