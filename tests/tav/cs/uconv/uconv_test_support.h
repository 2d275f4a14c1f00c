// Helpers of the converter tests: services over a folder, converters that close
// themselves, and the C library's iconv as the reference.
#pragma once

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tav/cs/uconv/uconv.h"
#include "tav/cs/uconv/uconveng.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Sets an environment value for the life of the guard.
class EnvGuard {
 public:
  EnvGuard(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvGuard() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class Services {
 public:
  explicit Services(const std::string& folder) { rc_ = Uconv_OpenServices(&s_, folder.c_str()); }
  ~Services() {
    if (s_ != nullptr) Uconv_CloseServices(s_);
  }
  Services(const Services&) = delete;
  Services& operator=(const Services&) = delete;
  UconvServices* get() const { return s_; }
  UconvRc rc() const { return rc_; }

 private:
  UconvServices* s_ = nullptr;
  UconvRc rc_;
};

class Converter {
 public:
  Converter(const Services& services, int32_t from, int32_t to) { rc_ = Uconv_Open(services.get(), from, to, &cv_); }
  ~Converter() { Uconv_Close(cv_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  UconvConverter* get() const { return cv_; }
  UconvRc rc() const { return rc_; }

  // Uconv_Convert into a buffer of `room` bytes; the output in *out.
  UconvRc convert(std::string_view in, uint32_t room, std::string* out) const {
    std::string buf(room == 0 ? 1 : room, '\0');
    uint32_t size = room;
    UconvRc rc = Uconv_Convert(cv_, in.data(), static_cast<uint32_t>(in.size()), buf.data(), &size);
    buf.resize(size);
    *out = buf;
    return rc;
  }
  UconvRc convertAlloc(std::string_view in, std::string* out) const {
    void* block = nullptr;
    uint32_t size = 0;
    UconvRc rc = Uconv_ConvertAlloc(cv_, in.data(), static_cast<uint32_t>(in.size()), &block, &size);
    out->assign(static_cast<const char*>(block ? block : ""), block ? size : 0);
    std::free(block);
    return rc;
  }

 private:
  UconvConverter* cv_ = nullptr;
  UconvRc rc_;
};

// The C library's conversion of the whole input from the initial state, with
// the closing shift; nullopt when it fails.
inline std::optional<std::string> iconvReference(const char* from, const char* to, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(in.size() * 4 + 16, '\0');
  char* ip = const_cast<char*>(in.data());
  size_t inLeft = in.size();
  char* op = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &ip, &inLeft, &op, &outLeft);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &op, &outLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1)) return std::nullopt;
  out.resize(out.size() - outLeft);
  return out;
}

// The code-page folder of the build tree, with the generated tables.
inline std::string installedTables() { return binDir().string(); }

}  // namespace ostrell::test
