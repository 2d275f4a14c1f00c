// A user's locale or time zone for one test: the locale is made with
// localedef into a folder of the test program's own (no locale is installed
// system-wide), and the process's locale, LOCPATH and TZ are put back when
// the guard ends.
#pragma once

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace ostrell::test {

class UserLocale {
 public:
  // name: "<input>.<charmap>", e.g. "de_DE.UTF-8", "tr_TR.UTF-8", "de_DE.ISO-8859-1".
  explicit UserLocale(const std::string& name, int category = LC_ALL) {
    const char* current = std::setlocale(LC_ALL, nullptr);
    saved_ = current != nullptr ? current : "C";
    if (const char* path = std::getenv("LOCPATH")) savedPath_ = path;
    const std::optional<std::filesystem::path> folder = made(name, &why_);
    if (!folder) return;
    setenv("LOCPATH", folder->string().c_str(), 1);
    if (std::setlocale(category, name.c_str()) == nullptr) {
      why_ = "the locale " + name + " made by localedef does not load";
      return;
    }
    active_ = true;
  }
  ~UserLocale() {
    std::setlocale(LC_ALL, saved_.c_str());
    if (savedPath_) setenv("LOCPATH", savedPath_->c_str(), 1);
    else unsetenv("LOCPATH");
  }
  UserLocale(const UserLocale&) = delete;
  UserLocale& operator=(const UserLocale&) = delete;

  bool active() const { return active_; }
  // Why the locale is not in force (for GTEST_SKIP).
  const std::string& why() const { return why_; }

 private:
  // The folder holding the locale, made once per test program.
  static std::optional<std::filesystem::path> made(const std::string& name, std::string* why) {
    static TempDir folder;
    static std::map<std::string, bool> done;
    auto it = done.find(name);
    if (it == done.end()) {
      const size_t dot = name.find('.');
      bool ok = false;
      if (dot != std::string::npos && std::system("command -v localedef >/dev/null 2>&1") == 0) {
        const std::string command = "localedef -i " + name.substr(0, dot) + " -f " + name.substr(dot + 1) + " '" +
                                    (folder.path() / name).string() + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
        ok = std::filesystem::exists(folder.path() / name / "LC_CTYPE");
      }
      it = done.emplace(name, ok).first;
    }
    if (!it->second) {
      *why = "localedef is missing or cannot make " + name;
      return std::nullopt;
    }
    return folder.path();
  }

  bool active_ = false;
  std::string saved_;
  std::optional<std::string> savedPath_;
  std::string why_;
};

// A time zone for one test; the previous TZ (or none) comes back after it.
class UserTimeZone {
 public:
  explicit UserTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    if (zone != nullptr) setenv("TZ", zone, 1);
    else unsetenv("TZ");
    tzset();
  }
  ~UserTimeZone() {
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  UserTimeZone(const UserTimeZone&) = delete;
  UserTimeZone& operator=(const UserTimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

}  // namespace ostrell::test
