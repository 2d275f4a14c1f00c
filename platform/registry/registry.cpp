/*
 * Keeps a tree of keys and typed values in one text file per hive, loaded anew by each read and
 * rewritten whole by each change. Reads take no lock, because a writer puts a finished file in
 * place by renaming it. Changes run through modifyHive(), which locks the folder, loads the file,
 * applies a callback, replaces the file and then tells the write observer. When the hive's file
 * mode lets group or others in, values with a password-like name live in a second file for the
 * owner alone. Reads, writes and deletes of such values then deal with both files, the secrets
 * file first, so that an older copy in the shared file is still found and gets removed.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <system_error>

#include "platform/os/durable.h"
#include "platform/os/temp_file.h"
#include "platform/os/unique_fd.h"
#include "platform/registry/settings_file.h"

namespace ostrell {

using registry_detail::SettingsKey;

namespace {

constexpr const char* kFileName = "settings.txt";
// Beside a hive that every user reads, the values that hold a password:
// readable and writable by the hive's owner only.
constexpr const char* kSecretsName = "secrets.txt";
constexpr unsigned kSecretsFileMode = 0600;
constexpr const char* kLockName = "settings.lock";
constexpr unsigned kUserFileMode = 0600;
constexpr unsigned kMachineFileMode = 0644;
// A settings file is small; anything far larger is not one.
constexpr off_t kMaxFileSize = 64 * 1024 * 1024;

RegistryError failure(RegistryStatus status, std::string message) { return {status, std::move(message)}; }

std::string systemError(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

// An empty HOME counts as unset; the user database is asked next, and the root folder is the last
// resort.
std::filesystem::path homeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const struct passwd* pw = getpwuid(getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
  return "/";
}

// Reads the hive; a missing file is an empty hive.
std::optional<SettingsKey> loadHive(const std::filesystem::path& file, RegistryError* error) {
  // Lets each failure below return in one step, also for callers that pass no error pointer.
  auto fail = [&](RegistryStatus status, std::string message) -> std::optional<SettingsKey> {
    if (error != nullptr) *error = failure(status, std::move(message));
    return std::nullopt;
  };
  os::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    // Only a missing file counts as empty. A file that cannot be opened for another reason must be
    // an error, or modifyHiveOnce() would start from an empty tree and write over the settings in
    // it.
    if (errno == ENOENT) return SettingsKey{};
    return fail(RegistryStatus::IoError, systemError("cannot open", file, errno));
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so the checks speak of the same file that is read
  // below even if the name is replaced meanwhile.
  if (fstat(fd.get(), &st) != 0) return fail(RegistryStatus::IoError, systemError("cannot read", file, errno));
  if (S_ISDIR(st.st_mode)) {
    return fail(RegistryStatus::Corrupt, "settings file " + file.string() + " is a folder");
  }
  if (!S_ISREG(st.st_mode) || st.st_size > kMaxFileSize) {
    return fail(RegistryStatus::Corrupt, "settings file " + file.string() + " is not a settings file");
  }
  std::string text;
  char buffer[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(RegistryStatus::IoError, systemError("cannot read", file, errno));
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    // The size is checked again while reading, because the file can grow after fstat().
    if (text.size() > static_cast<size_t>(kMaxFileSize)) {
      return fail(RegistryStatus::Corrupt, "settings file " + file.string() + " is too large");
    }
  }
  std::string why;
  std::optional<SettingsKey> root = registry_detail::parseSettings(text, &why);
  // As an error this also stops a pending change, so a file that cannot be parsed is left as it is
  // rather than replaced.
  if (!root) return fail(RegistryStatus::Corrupt, "settings file " + file.string() + " is corrupt: " + why);
  return root;
}

// One write() may take just part of the data, so the rest is offered again until nothing is left.
// A result of 0 counts as failure, which keeps the loop from running forever.
bool writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Walks down one name at a time and makes no keys on the way. A path of no names gives the root
// itself. The pointer leads into the caller's tree and lives no longer than that tree.
const SettingsKey* findKey(const SettingsKey& root, std::string_view path, RegistryError* error) {
  std::optional<std::vector<std::string_view>> names = registry_detail::splitKeyPath(path);
  if (!names) {
    if (error != nullptr) *error = failure(RegistryStatus::InvalidName, "invalid key path \"" + std::string(path) + "\"");
    return nullptr;
  }
  const SettingsKey* key = &root;
  for (std::string_view n : *names) {
    key = key->findSubkey(n);
    if (key == nullptr) {
      if (error != nullptr) *error = failure(RegistryStatus::NotFound, "no key \"" + std::string(path) + "\"");
      return nullptr;
    }
  }
  return key;
}

// A value whose name speaks of a password (QVR_PDF_PASSWORD) is a secret.
bool isSecretName(std::string_view name) {
  // Both sides are folded the same way, and the word may stand anywhere in the name.
  return registry_detail::foldName(name).find(registry_detail::foldName("PASSWORD")) != std::string::npos;
}

// A NUL is the one thing refused here, so an empty name passes. Key paths are checked apart from
// this, by splitKeyPath().
RegistryError checkValueName(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) {
    return failure(RegistryStatus::InvalidName, "a value name may not hold a NUL");
  }
  return {};
}

// The mutex guards the observer, which one thread may replace while another finishes a write.
struct WriteObserver {
  std::mutex lock;
  RegistryWriteObserver observer;
};

// Built on first use, so a write made during static initialization finds it ready.
WriteObserver& writeObserver() {
  static WriteObserver o;
  return o;
}

// Takes the hive's lock, loads it, lets `change` edit it and puts the edited
// hive in place of the file atomically. A change that fails leaves the file as it was.
RegistryError modifyHiveOnce(const std::filesystem::path& folder, const std::filesystem::path& file, unsigned mode,
                         const std::function<RegistryError(SettingsKey&)>& change) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return failure(RegistryStatus::IoError, "cannot create " + folder.string() + ": " + ec.message());
  std::filesystem::path lockPath = folder / kLockName;
  // The lock has a file of its own because each write replaces the settings file: a lock held on
  // the old file would not keep out a writer that opens the new one. The hive and its secrets
  // share this lock. O_NOFOLLOW makes the open fail on a symbolic link.
  os::UniqueFd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) return failure(RegistryStatus::IoError, systemError("cannot open the lock", lockPath, errno));
  int rc;
  do {
    // Waits until other writers are done; a signal only restarts the wait. The lock is let go when
    // the descriptor closes, on whichever return is taken.
    rc = flock(lock.get(), LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return failure(RegistryStatus::IoError, systemError("cannot lock", lockPath, errno));

  RegistryError error;
  // Loaded under the lock, so the change builds on what the last writer left. A tree loaded
  // earlier could undo that writer's edit.
  std::optional<SettingsKey> root = loadHive(file, &error);
  if (!root) return error;
  error = change(*root);
  if (!error.ok()) return error;
  std::string text = registry_detail::formatSettings(*root);

  std::string why;
  // The temporary file is made in the settings folder itself, since rename() replaces a file in
  // one step only within one file system.
  std::optional<os::TempFile> temp = os::createTempFile(folder, ".settings-", ".tmp", &why);
  if (!temp) return failure(RegistryStatus::IoError, why);
  auto abandon = [&](const char* what) {
    // The message is built before unlink(), which may change errno.
    RegistryError e = failure(RegistryStatus::IoError, systemError(what, temp->path, errno));
    ::unlink(temp->path.c_str());
    return e;
  };
  // The mode is set before any text goes in, so the contents never stand under wider rights than
  // asked for, and fchmod() is not narrowed by the umask as the mode given to open() is.
  if (fchmod(temp->fd.get(), mode) != 0) return abandon("cannot set the mode of");
  if (!writeAll(temp->fd.get(), text)) return abandon("cannot write");
  if (fsync(temp->fd.get()) != 0) return abandon("cannot flush");
  temp->fd.reset();
  // The data is on disk before the name points at it, so a crash leaves the
  // old file or the new one, never an empty one.
  if (::rename(temp->path.c_str(), file.c_str()) != 0) return abandon("cannot replace the settings with");
  // The new name is kept too: a power cut now cannot bring the old settings back.
  os::syncFolder(folder);
  return {};
}

// Runs the change, then reports its outcome, good or bad, to the observer. NotFound and
// InvalidName are answers about the request and not about storing it, so those are returned
// unreported. The hive's lock is already released when the observer runs.
RegistryError modifyHive(const std::filesystem::path& folder, const std::filesystem::path& file, unsigned mode,
                         const std::function<RegistryError(SettingsKey&)>& change) {
  RegistryError outcome = modifyHiveOnce(folder, file, mode, change);
  if (outcome.status == RegistryStatus::NotFound || outcome.status == RegistryStatus::InvalidName) return outcome;
  RegistryWriteObserver observer;
  {
    WriteObserver& o = writeObserver();
    std::lock_guard guard(o.lock);
    // Copied under the mutex and called outside it, so an observer may itself call
    // setRegistryWriteObserver() without a deadlock.
    observer = o.observer;
  }
  if (observer) observer(outcome);
  return outcome;
}

}  // namespace

// Hands back the observer it replaces, so a caller can put that one back later.
RegistryWriteObserver setRegistryWriteObserver(RegistryWriteObserver observer) {
  WriteObserver& o = writeObserver();
  std::lock_guard guard(o.lock);
  std::swap(o.observer, observer);
  return observer;
}

// An environment variable set to a non-empty folder comes before the default of its hive. The
// variables are read when this is called, so a Registry made earlier keeps the folder it was built
// with.
std::filesystem::path Registry::hiveFolder(Hive hive) {
  if (hive == Hive::Machine) {
    if (const char* dir = std::getenv("OSTRELL_MACHINE_SETTINGS"); dir != nullptr && *dir != '\0') return dir;
    return "/etc/ostrell";
  }
  if (const char* dir = std::getenv("OSTRELL_USER_SETTINGS"); dir != nullptr && *dir != '\0') return dir;
  // The base directory specification ignores a relative XDG_CONFIG_HOME.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
    return std::filesystem::path(xdg) / "ostrell";
  }
  return homeFolder() / ".config" / "ostrell";
}

Registry::Registry(Hive hive)
    : Registry(hiveFolder(hive), hive == Hive::Machine ? kMachineFileMode : kUserFileMode) {}

// The file paths are built from folder_, as the parameter has been moved from by then; folder_
// must therefore be declared ahead of them in the class.
Registry::Registry(std::filesystem::path folder, unsigned fileMode)
    : folder_(std::move(folder)),
      file_(folder_ / kFileName),
      secretsFile_(folder_ / kSecretsName),
      fileMode_(fileMode) {}

// True when group or others have any right on the hive's file. The machine mode 0644 leaves 044
// under the mask and splits; the user mode 0600 leaves 0, and passwords stay in the one file.
bool Registry::splitsSecrets() const { return (fileMode_ & 077) != 0; }

// Looks for a secret in its own file first and then in the shared one; any other name goes
// straight to the shared file. On success the error is cleared, so a caller may reuse one error
// object between calls.
std::optional<RegistryValue> Registry::readValue(std::string_view key, std::string_view name,
                                                 RegistryError* error) const {
  if (RegistryError e = checkValueName(name); !e.ok()) {
    if (error != nullptr) *error = std::move(e);
    return std::nullopt;
  }
  if (splitsSecrets() && isSecretName(name)) {
    std::optional<SettingsKey> secrets = loadHive(secretsFile_, error);
    // A secrets file that exists but cannot be read ends the call with its error, instead of
    // falling back to a possibly older value in the shared file. A missing one loads as empty and
    // goes on.
    if (!secrets) return std::nullopt;
    if (const SettingsKey* k = findKey(*secrets, key, nullptr)) {
      if (const registry_detail::SettingsValue* v = k->findValue(name)) {
        if (error != nullptr) *error = {};
        return v->data;
      }
    }
    // Else one written before secrets were kept apart, which the next write moves.
  }
  std::optional<SettingsKey> root = loadHive(file_, error);
  if (!root) return std::nullopt;
  const SettingsKey* k = findKey(*root, key, error);
  if (k == nullptr) return std::nullopt;
  const registry_detail::SettingsValue* v = k->findValue(name);
  if (v == nullptr) {
    if (error != nullptr) {
      *error = failure(RegistryStatus::NotFound, "no value \"" + std::string(name) + "\" in key \"" + std::string(key) + "\"");
    }
    return std::nullopt;
  }
  if (error != nullptr) *error = {};
  return v->data;
}

// Reads the value and accepts it just when it holds exactly type T. Nothing is converted: a 32-bit
// number asked for as a 64-bit one is WrongType.
template <typename T>
std::optional<T> Registry::readTyped(std::string_view key, std::string_view name, RegistryError* error) const {
  std::optional<RegistryValue> value = readValue(key, name, error);
  if (!value) return std::nullopt;
  // The value is this function's own copy, so its contents can be moved out.
  if (T* typed = std::get_if<T>(&*value)) return std::move(*typed);
  if (error != nullptr) {
    *error = failure(RegistryStatus::WrongType, "value \"" + std::string(name) + "\" in key \"" + std::string(key) +
                                                    "\" has another type");
  }
  return std::nullopt;
}

std::optional<std::string> Registry::readString(std::string_view key, std::string_view name,
                                                RegistryError* error) const {
  return readTyped<std::string>(key, name, error);
}

std::optional<uint32_t> Registry::readNumber(std::string_view key, std::string_view name,
                                             RegistryError* error) const {
  return readTyped<uint32_t>(key, name, error);
}

std::optional<uint64_t> Registry::readNumber64(std::string_view key, std::string_view name,
                                               RegistryError* error) const {
  return readTyped<uint64_t>(key, name, error);
}

std::optional<std::vector<uint8_t>> Registry::readBinary(std::string_view key, std::string_view name,
                                                         RegistryError* error) const {
  return readTyped<std::vector<uint8_t>>(key, name, error);
}

// False also when the hive cannot be read. Looking in the shared file is enough for a key that
// holds nothing but secrets, since writeValue() makes the key there as well.
bool Registry::keyExists(std::string_view key) const {
  std::optional<SettingsKey> root = loadHive(file_, nullptr);
  return root && findKey(*root, key, nullptr) != nullptr;
}

std::optional<std::vector<std::string>> Registry::enumKeys(std::string_view key, RegistryError* error) const {
  std::optional<SettingsKey> root = loadHive(file_, error);
  if (!root) return std::nullopt;
  const SettingsKey* k = findKey(*root, key, error);
  if (k == nullptr) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(k->subkeys.size());
  // The map's own key is the folded name; callers get the name as the subkey keeps it.
  for (const auto& [folded, sub] : k->subkeys) names.push_back(sub->name);
  if (error != nullptr) *error = {};
  return names;
}

std::optional<std::vector<RegistryValueInfo>> Registry::enumValues(std::string_view key,
                                                                   RegistryError* error) const {
  std::optional<SettingsKey> root = loadHive(file_, error);
  if (!root) return std::nullopt;
  const SettingsKey* k = findKey(*root, key, error);
  if (k == nullptr) return std::nullopt;
  std::vector<RegistryValueInfo> values;
  values.reserve(k->values.size());
  for (const auto& v : k->values) values.push_back({v.name, typeOf(v.data)});
  // The secrets kept apart, for whoever may read them.
  if (splitsSecrets()) {
    // No error is passed on: a user who may not open the secrets file still gets the shared
    // values, without the secrets' names.
    std::optional<SettingsKey> secrets = loadHive(secretsFile_, nullptr);
    const SettingsKey* s = secrets ? findKey(*secrets, key, nullptr) : nullptr;
    for (size_t i = 0; s != nullptr && i < s->values.size(); ++i) {
      // A secret that an older write also left in the shared file is listed once.
      if (k->findValue(s->values[i].name) == nullptr) values.push_back({s->values[i].name, typeOf(s->values[i].data)});
    }
  }
  if (error != nullptr) *error = {};
  return values;
}

// An ordinary value takes one change to the shared file. A secret takes two: it is stored in the
// secrets file, then removed from the shared one. The hive's lock is taken for each, and the
// observer hears of each.
RegistryError Registry::writeValue(std::string_view key, std::string_view name, const RegistryValue& value) {
  if (RegistryError e = checkValueName(name); !e.ok()) return e;
  // The path is split before either file is touched. The names are views into key, which the
  // callbacks below still use.
  std::optional<std::vector<std::string_view>> names = registry_detail::splitKeyPath(key);
  if (!names) return failure(RegistryStatus::InvalidName, "invalid key path \"" + std::string(key) + "\"");
  const bool secret = splitsSecrets() && isSecretName(name);
  if (secret) {
    // A value that an older write left in the shared file keeps its first name's case.
    std::string firstName(name);
    // A failure to load is ignored here, as it costs no more than the older spelling; the change
    // to the shared file at the end reports it.
    if (std::optional<SettingsKey> shared = loadHive(file_, nullptr)) {
      const SettingsKey* k = findKey(*shared, key, nullptr);
      if (const registry_detail::SettingsValue* v = k != nullptr ? k->findValue(name) : nullptr) firstName = v->name;
    }
    RegistryError e = modifyHive(folder_, secretsFile_, kSecretsFileMode, [&](SettingsKey& root) {
      SettingsKey* k = &root;
      for (std::string_view n : *names) k = &k->subkey(n);
      k->setValue(firstName, value);
      return RegistryError{};
    });
    // Stops before the old shared copy is removed, so a secret that could not be stored is not
    // lost from both places.
    if (!e.ok()) return e;
  }
  // The key shows in the shared hive; a secret leaves it (an older write put it there).
  return modifyHive(folder_, file_, fileMode_, [&](SettingsKey& root) {
    SettingsKey* k = &root;
    for (std::string_view n : *names) k = &k->subkey(n);
    if (!secret) {
      k->setValue(name, value);
    } else {
      const std::string folded = registry_detail::foldName(name);
      std::erase_if(k->values, [&](const auto& v) { return v.folded == folded; });
    }
    return RegistryError{};
  });
}

RegistryError Registry::writeString(std::string_view key, std::string_view name, std::string_view value) {
  return writeValue(key, name, RegistryValue(std::string(value)));
}

RegistryError Registry::writeNumber(std::string_view key, std::string_view name, uint32_t value) {
  return writeValue(key, name, RegistryValue(value));
}

RegistryError Registry::writeNumber64(std::string_view key, std::string_view name, uint64_t value) {
  return writeValue(key, name, RegistryValue(value));
}

RegistryError Registry::writeBinary(std::string_view key, std::string_view name, std::span<const uint8_t> value) {
  return writeValue(key, name, RegistryValue(std::vector<uint8_t>(value.begin(), value.end())));
}

// Makes each missing key along the path. A key that exists already is no error.
RegistryError Registry::createKey(std::string_view key) {
  std::optional<std::vector<std::string_view>> names = registry_detail::splitKeyPath(key);
  if (!names) return failure(RegistryStatus::InvalidName, "invalid key path \"" + std::string(key) + "\"");
  return modifyHive(folder_, file_, fileMode_, [&](SettingsKey& root) {
    SettingsKey* k = &root;
    for (std::string_view n : *names) k = &k->subkey(n);
    return RegistryError{};
  });
}

// A secret is deleted from both files, or readValue() would find the older shared copy again.
// Finding it in either one is success: ok from the secrets with NotFound from the hive gives ok,
// and NotFound from the secrets gives the hive's own outcome. Any other failure is returned, that
// of the secrets file first.
RegistryError Registry::deleteValue(std::string_view key, std::string_view name) {
  if (RegistryError e = checkValueName(name); !e.ok()) return e;
  if (splitsSecrets() && isSecretName(name)) {
    RegistryError inSecrets = deleteValueIn(secretsFile_, kSecretsFileMode, key, name);
    RegistryError inHive = deleteValueIn(file_, fileMode_, key, name);
    if (inSecrets.ok() || inSecrets.status == RegistryStatus::NotFound) {
      return inSecrets.ok() && inHive.status == RegistryStatus::NotFound ? RegistryError{} : inHive;
    }
    return inSecrets;
  }
  return deleteValueIn(file_, fileMode_, key, name);
}

RegistryError Registry::deleteValueIn(const std::filesystem::path& file, unsigned mode, std::string_view key,
                                      std::string_view name) {
  return modifyHive(folder_, file, mode, [&](SettingsKey& root) {
    RegistryError error;
    // Casting const away is allowed because root itself is not const; findKey() merely takes it as
    // such.
    auto* k = const_cast<SettingsKey*>(findKey(root, key, &error));
    if (k == nullptr) return error;
    std::string folded = registry_detail::foldName(name);
    auto removed = std::erase_if(k->values, [&](const auto& v) { return v.folded == folded; });
    // Returning an error makes modifyHiveOnce() leave before it writes, so a delete that finds
    // nothing does not rewrite the file.
    if (removed == 0) {
      return failure(RegistryStatus::NotFound, "no value \"" + std::string(name) + "\" in key \"" + std::string(key) + "\"");
    }
    return RegistryError{};
  });
}

RegistryError Registry::deleteKey(std::string_view key) {
  std::optional<std::vector<std::string_view>> names = registry_detail::splitKeyPath(key);
  if (!names) return failure(RegistryStatus::InvalidName, "invalid key path \"" + std::string(key) + "\"");
  // The top key has no parent to be erased from, and deleteKeyIn() needs at least one name.
  if (names->empty()) return failure(RegistryStatus::InvalidName, "the top key cannot be deleted");
  if (splitsSecrets()) {
    std::error_code ec;
    if (std::filesystem::exists(secretsFile_, ec)) {
      RegistryError inSecrets = deleteKeyIn(secretsFile_, kSecretsFileMode, *names, key);
      // A key without secrets is normal, so NotFound passes. Any other failure stops here with the
      // shared hive untouched: the key still shows there and the delete can be tried again.
      if (!inSecrets.ok() && inSecrets.status != RegistryStatus::NotFound) return inSecrets;
    }
  }
  return deleteKeyIn(file_, fileMode_, *names, key);
}

// Leaves the key with exactly the given values: its old values and its subkeys go, and the key is
// made if missing. All names are checked first, so a bad one in the middle of the list changes
// neither file.
RegistryError Registry::replaceKey(std::string_view key,
                                  const std::vector<std::pair<std::string, RegistryValue>>& values) {
  std::optional<std::vector<std::string_view>> names = registry_detail::splitKeyPath(key);
  if (!names) return failure(RegistryStatus::InvalidName, "invalid key path \"" + std::string(key) + "\"");
  if (names->empty()) return failure(RegistryStatus::InvalidName, "the top key cannot be replaced");
  for (const auto& [name, value] : values) {
    if (RegistryError e = checkValueName(name); !e.ok()) return e;
  }
  // Each file is replaced whole: the secrets kept apart in theirs, the rest in the hive.
  auto replaceIn = [&](const std::filesystem::path& file, unsigned mode, bool secrets) {
    return modifyHive(folder_, file, mode, [&](SettingsKey& root) {
      SettingsKey* k = &root;
      for (std::string_view n : *names) k = &k->subkey(n);
      k->values.clear();
      k->subkeys.clear();
      for (const auto& [name, value] : values) {
        // In a hive that does not split, every value goes into the one file; otherwise each pass
        // takes the values of its own kind.
        if (!splitsSecrets() || isSecretName(name) == secrets) k->setValue(name, value);
      }
      return RegistryError{};
    });
  };
  if (splitsSecrets()) {
    std::error_code ec;
    const bool anySecret = std::any_of(values.begin(), values.end(), [](const auto& v) { return isSecretName(v.first); });
    // An existing secrets file is edited even when no new value is a secret, because the key's old
    // secrets must go too. Without either reason the file is not created.
    if (anySecret || std::filesystem::exists(secretsFile_, ec)) {
      if (RegistryError e = replaceIn(secretsFile_, kSecretsFileMode, true); !e.ok()) return e;
    }
  }
  return replaceIn(file_, fileMode_, false);
}

// Walks to the parent of the last name and erases that entry, which takes all below it along. For
// a path of three names the loop follows two and the third is erased. The path must not be empty;
// key serves the messages alone.
RegistryError Registry::deleteKeyIn(const std::filesystem::path& file, unsigned mode,
                                    const std::vector<std::string_view>& path, std::string_view key) {
  const std::vector<std::string_view>* names = &path;
  return modifyHive(folder_, file, mode, [&](SettingsKey& root) {
    SettingsKey* parent = &root;
    for (size_t i = 0; i + 1 < names->size(); ++i) {
      parent = parent->findSubkey((*names)[i]);
      if (parent == nullptr) return failure(RegistryStatus::NotFound, "no key \"" + std::string(key) + "\"");
    }
    if (parent->subkeys.erase(registry_detail::foldName(names->back())) == 0) {
      return failure(RegistryStatus::NotFound, "no key \"" + std::string(key) + "\"");
    }
    return RegistryError{};
  });
}

}  // namespace ostrell
