// Files, numbers, the password hash, the code page, mutexes and the stopwatch.
#include <crypt.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>

#include "tav/cs/os/codeset_ccsid.h"
#include "tav/cs/os/qvros.h"

struct QvrOsMutex {
  std::recursive_mutex mutex;
  // Who holds it and how often, so an unlock by a thread that does not hold it
  // is refused as the product's mutex refuses it, instead of corrupting the lock.
  std::atomic<std::thread::id> owner{};
  unsigned depth = 0;
};

namespace {

// Length of the traditional DES crypt(3) result.
constexpr size_t kDesCryptLength = 13;

int64_t parseDecimal64(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  if (*s == '-' || *s == '+') negative = (*s++ == '-');
  // Accumulate as a negative number so INT64_MIN is reachable; saturate on overflow.
  int64_t value = 0;
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  bool overflow = false;
  for (; *s >= '0' && *s <= '9'; ++s) {
    int digit = *s - '0';
    if (value < (kMin + digit) / 10) {
      overflow = true;
    } else if (!overflow) {
      value = value * 10 - digit;
    }
  }
  if (overflow) return negative ? kMin : std::numeric_limits<int64_t>::max();
  if (negative) return value;
  return value == kMin ? std::numeric_limits<int64_t>::max() : -value;
}

std::mutex& randomMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

extern "C" {

int QvrOs_GetAnsiCcsid(void) {
  const char* codeset = nl_langinfo(CODESET);
  return ostrell::qvros::ccsidOfCodeset(codeset != nullptr ? codeset : "");
}

int QvrOs_RemoveFile(const char* path) {
  if (path == nullptr) return -1;
  int rc = unlink(path);
  if (rc != 0 && errno == EACCES) {
    struct stat st{};
    // Only a file of our own is made writable; a link is never followed.
    if (lstat(path, &st) == 0 && S_ISREG(st.st_mode)) chmod(path, S_IRUSR | S_IWUSR);
    rc = unlink(path);
  }
  return rc == 0 ? 0 : -1;
}

int QvrOs_Random(void) {
  std::lock_guard lock(randomMutex());
  srand(static_cast<unsigned>(time(nullptr)));
  // The C library's generator gives 31 bits; its top 15 keep the 0..32767 range.
  return rand() >> 16;
}

int QvrOs_Seek(FILE* stream, int32_t offset, int origin) {
  if (stream == nullptr) return -1;
  return fseek(stream, offset, origin);
}

int QvrOs_Stat64(const char* path, struct stat* st) {
  if (path == nullptr || st == nullptr) return -1;
  return stat(path, st);
}

char* QvrOs_Crypt(const char* password, const char* salt, char out[16]) {
  if (out == nullptr) return nullptr;
  out[0] = '\0';
  if (password == nullptr || salt == nullptr || salt[0] == '\0' || salt[1] == '\0') return nullptr;
  // Only two salt characters: a longer salt would select another hash method.
  const char twoCharSalt[3] = {salt[0], salt[1], '\0'};
  auto work = std::make_unique<struct crypt_data>();  // zeroed: no state from an earlier call
  const char* hash = crypt_r(password, twoCharSalt, work.get());
  if (hash == nullptr || hash[0] == '*' || std::strlen(hash) != kDesCryptLength) return nullptr;
  std::memcpy(out, hash, kDesCryptLength + 1);
  return out;
}

int64_t QvrOs_AtoI64(const char* text) { return QvrOs_StrToI64(text, nullptr, 10); }

int64_t QvrOs_StrToI64(const char* text, char** end, int base) {
  if (text == nullptr) {
    if (end != nullptr) *end = nullptr;
    return 0;
  }
  int64_t value = parseDecimal64(text);
  if (end != nullptr) {
    const char* p = text;
    if (base == 0 || base == 10) {
      if (*p == '-') ++p;
      while (*p >= '0' && *p <= '9') ++p;
    } else {
      p += std::strlen(p);
    }
    *end = const_cast<char*>(p);
  }
  return value;
}

QvrOsMutex* QvrOs_CreateMutex(void) { return new (std::nothrow) QvrOsMutex; }

void QvrOs_DestroyMutex(QvrOsMutex* m) { delete m; }

int QvrOs_LockMutex(QvrOsMutex* m) {
  if (m == nullptr) return -1;
  m->mutex.lock();
  if (m->depth++ == 0) m->owner.store(std::this_thread::get_id());
  return 0;
}

int QvrOs_UnlockMutex(QvrOsMutex* m) {
  if (m == nullptr || m->owner.load() != std::this_thread::get_id()) return -1;
  if (--m->depth == 0) m->owner.store(std::thread::id{});
  m->mutex.unlock();
  return 0;
}

int QvrOs_StartTimer(QvrOs_Timer* t) {
  if (t == nullptr) return -1;
  *t = QvrOs_Timer{};
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm local{};
  localtime_r(&now.tv_sec, &local);
  // Kept in 32 bits as the record fixes; the elapsed time is taken modulo 2^32,
  // so the stopwatch keeps working past 2038.
  t->seconds = static_cast<int32_t>(static_cast<uint32_t>(now.tv_sec));
  t->millis = static_cast<uint16_t>(now.tv_nsec / 1000000);
  int westMinutes = static_cast<int>(-local.tm_gmtoff / 60) + (local.tm_isdst > 0 ? 60 : 0);
  t->timezone = static_cast<int16_t>(westMinutes);
  t->dstflag = static_cast<int16_t>(local.tm_isdst > 0 ? 1 : 0);
  return 0;
}

double QvrOs_ElapsedSeconds(const QvrOs_Timer* t) {
  if (t == nullptr) return 0.0;
  QvrOs_Timer now;
  QvrOs_StartTimer(&now);
  int64_t seconds = static_cast<int32_t>(static_cast<uint32_t>(now.seconds) - static_cast<uint32_t>(t->seconds));
  int64_t millis = seconds * 1000 + static_cast<int64_t>(now.millis) - static_cast<int64_t>(t->millis);
  return static_cast<double>(millis) * 0.001;
}

}  // extern "C"
