// The settings store: two hives of keys and typed values, kept in files.
//
// A key is a path of names separated by backslashes, such as
// "Software\\Norvane\\Ostrell32\\Common\\Paths"; the empty path is the top of
// the hive. Key and value names compare without regard to letter case and
// keep the case they were written with. The empty value name is the key's
// default value. A value is text, a 32-bit or 64-bit number, bytes, or none.
//
// Hives: the user's under $OSTRELL_USER_SETTINGS, else $XDG_CONFIG_HOME/ostrell,
// else ~/.config/ostrell; the machine's under $OSTRELL_MACHINE_SETTINGS, else
// /etc/ostrell. A hive is one file, "settings.txt", in its folder.
//
// Every write takes the hive's lock (a lock file beside it), reads the current
// file, changes it and replaces it by a rename, so concurrent writers in any
// number of threads and processes lose no update and a reader always sees a
// whole file. Reads need no lock. A Registry object holds no state but its
// file and may be shared between threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace ostrell {

enum class Hive { User, Machine };

// The order of the alternatives is the order of ValueType.
using RegistryValue = std::variant<std::monostate, std::string, uint32_t, uint64_t, std::vector<uint8_t>>;
enum class ValueType { None = 0, Text = 1, Number = 2, Number64 = 3, Binary = 4 };
inline ValueType typeOf(const RegistryValue& v) { return static_cast<ValueType>(v.index()); }

enum class RegistryStatus {
  Ok,
  NotFound,     // no such key or value
  WrongType,    // the value exists with another type
  InvalidName,  // an empty key-path element, a NUL in a name, or the top key deleted
  Corrupt,      // the hive file cannot be read as a settings file
  IoError,      // the file or its lock cannot be read, written or replaced
};

struct RegistryError {
  RegistryStatus status = RegistryStatus::Ok;
  std::string message;  // what went wrong, with the file and line where they apply
  bool ok() const { return status == RegistryStatus::Ok; }
};

struct RegistryValueInfo {
  std::string name;
  ValueType type;
};

// Told the outcome of every write to any store of the process (values,
// keys, deletions), after the write: its error, or Ok. Not told the writes
// that fail for the caller's own reason (NotFound, InvalidName), which a
// caller expects and answers itself. The programs use it to tell their user,
// once, that what they change is no longer kept (a file where the settings
// folder must be, a full disk), whichever of their windows was saving. It
// runs on the writing thread, without any lock of the store held.
using RegistryWriteObserver = std::function<void(const RegistryError& outcome)>;
// Installs the observer (an empty one: none); answers the previous one.
RegistryWriteObserver setRegistryWriteObserver(RegistryWriteObserver observer);

class Registry {
 public:
  // The hive's folder as the environment places it.
  static std::filesystem::path hiveFolder(Hive hive);

  explicit Registry(Hive hive);
  // A store in the given folder; files are created with the mode given
  // (0600 for a user's hive, 0644 for a machine's, which every user reads).
  // A hive that others may read keeps the values whose name holds
  // "PASSWORD" (any case) apart, in secrets.txt of mode 0600 beside it:
  // only the hive's owner reads them; for anyone else they are not there
  // (reading one answers IoError) while every other value still reads.
  Registry(std::filesystem::path folder, unsigned fileMode);

  const std::filesystem::path& file() const { return file_; }

  // Reads answer the value, or nothing with the reason in `error` when given.
  std::optional<std::string> readString(std::string_view key, std::string_view name,
                                        RegistryError* error = nullptr) const;
  std::optional<uint32_t> readNumber(std::string_view key, std::string_view name,
                                     RegistryError* error = nullptr) const;
  std::optional<uint64_t> readNumber64(std::string_view key, std::string_view name,
                                       RegistryError* error = nullptr) const;
  std::optional<std::vector<uint8_t>> readBinary(std::string_view key, std::string_view name,
                                                 RegistryError* error = nullptr) const;
  std::optional<RegistryValue> readValue(std::string_view key, std::string_view name,
                                         RegistryError* error = nullptr) const;
  bool keyExists(std::string_view key) const;

  // Sub-keys of a key, sorted without regard to case; its values in the order
  // they were first written.
  std::optional<std::vector<std::string>> enumKeys(std::string_view key, RegistryError* error = nullptr) const;
  std::optional<std::vector<RegistryValueInfo>> enumValues(std::string_view key,
                                                           RegistryError* error = nullptr) const;

  // Writes create the key and any missing keys above it. Writing a value
  // replaces its type and data and keeps the case of its first name.
  RegistryError writeString(std::string_view key, std::string_view name, std::string_view value);
  RegistryError writeNumber(std::string_view key, std::string_view name, uint32_t value);
  RegistryError writeNumber64(std::string_view key, std::string_view name, uint64_t value);
  RegistryError writeBinary(std::string_view key, std::string_view name, std::span<const uint8_t> value);
  RegistryError writeValue(std::string_view key, std::string_view name, const RegistryValue& value);
  RegistryError createKey(std::string_view key);
  RegistryError deleteValue(std::string_view key, std::string_view name);
  // Deletes the key with all its sub-keys and values.
  RegistryError deleteKey(std::string_view key);
  // Makes the key hold these values and nothing else (no other value, no
  // sub-key), creating it when missing, in one write: a write that fails
  // (a full disk) leaves the key as it was, never emptied or half written.
  RegistryError replaceKey(std::string_view key, const std::vector<std::pair<std::string, RegistryValue>>& values);

 private:
  template <typename T>
  std::optional<T> readTyped(std::string_view key, std::string_view name, RegistryError* error) const;
  bool splitsSecrets() const;
  RegistryError deleteValueIn(const std::filesystem::path& file, unsigned mode, std::string_view key,
                              std::string_view name);
  RegistryError deleteKeyIn(const std::filesystem::path& file, unsigned mode,
                            const std::vector<std::string_view>& path, std::string_view key);

  std::filesystem::path folder_;
  std::filesystem::path file_;
  std::filesystem::path secretsFile_;
  unsigned fileMode_;
};

}  // namespace ostrell
