// Archive dates and times: our own strftime and strptime over the four kinds
// of date value, the range of a partial date text, conversions and interval
// arithmetic.
//
// Calendar arithmetic is done on 64-bit day counts of our own; only the local
// zone's rules come from the system (localtime_r, mktime), so no value is
// ever squeezed through a 32-bit seconds count.
#include "tav/cs/rt/qvrtime.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/rt/qvrtime_impl.h"
#include "tav/cs/rt/rt_text.h"

namespace ostrell::rt::time {
namespace {

using std::string_view;

// ---- The locale ---------------------------------------------------------

constexpr QvrDateLocale kEnglish = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October",
     "November", "December"},
    {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"},
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"},
    "AM",
    "PM",
    "",
    "",
    "",
    0,
    "",
    ""};

constexpr string_view kTimeDefault = "%H:%M:%S";
constexpr string_view kDateDefault = "%m/%d/%y";
constexpr string_view kDateTimeDefault = "%m/%d/%y %H:%M:%S";

std::atomic<const QvrDateLocale*> gLocale{&kEnglish};

const QvrDateLocale& locale() { return *gLocale.load(std::memory_order_acquire); }

// A fixed-width field of the record; a field that lacks its NUL ends at its width.
template <std::size_t N>
string_view field(const char (&f)[N]) {
  return string_view(f, strnlen(f, N));
}

bool isDateType(char type) {
  return type == QVR_DATE_LOCAL || type == QVR_DATE_DAY || type == QVR_DATE_TIME || type == QVR_DATE_UTC;
}

string_view defaultFormat(const QvrDateLocale& loc, char type) {
  switch (type) {
    case QVR_DATE_LOCAL:
    case QVR_DATE_UTC: {
      string_view f = field(loc.dateTimeFormat);
      return f.empty() ? kDateTimeDefault : f;
    }
    case QVR_DATE_DAY: {
      string_view f = field(loc.dateFormat);
      return f.empty() ? kDateDefault : f;
    }
    case QVR_DATE_TIME: {
      string_view f = field(loc.timeFormat);
      return f.empty() ? kTimeDefault : f;
    }
    default:
      return string_view();
  }
}

// ---- The calendar ---------------------------------------------------------

constexpr int64_t kSecondsPerDay = 86400;
constexpr int kFirstYear = 1970;
constexpr int kLastYear = 9999;
// Years beyond this are refused by the arithmetic so that nothing overflows.
constexpr int64_t kYearLimit = 1000000000;

bool isLeap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int64_t y, int month /* 1 to 12 */) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeap(y) ? 29 : kDays[month - 1];
}

int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days from 1 January 1970 to the date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, int m /* 1 to 12 */, int d) {
  y -= m <= 2;
  int64_t era = floorDiv(y, 400);
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civilFromDays(int64_t z, int64_t& y, int& m, int& d) {
  z += 719468;
  int64_t era = floorDiv(z, 146097);
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

// A broken-down time. A value of 'T' has no date: its date fields stay zero,
// as in a cleared struct tm.
struct Fields {
  int64_t year = 1900;
  int mon = 0;  // 0 to 11
  int mday = 0;
  int hour = 0;
  int min = 0;
  int sec = 0;
  int wday = 0;  // 0 Sunday
  int yday = 0;  // 0 to 365
};

Fields fromDays(int64_t z /* days since 1970 */) {
  Fields f;
  int m = 0, d = 0;
  civilFromDays(z, f.year, m, d);
  f.mon = m - 1;
  f.mday = d;
  int64_t w = (z + 4) % 7;  // 1 January 1970 was a Thursday
  f.wday = static_cast<int>(w < 0 ? w + 7 : w);
  f.yday = static_cast<int>(z - daysFromCivil(f.year, 1, 1));
  return f;
}

// The local wall clock of a UTC instant as seconds counted as if it were UTC,
// with the zone's full offset (minutes included).
bool localFromUtc(int64_t utc, int64_t& local) {
  std::time_t t = static_cast<std::time_t>(utc);
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return false;
  if (__builtin_add_overflow(utc, static_cast<int64_t>(tm.tm_gmtoff), &local)) return false;
  return true;
}

// The UTC instant of a local wall-clock time (mktime's rules for times that
// daylight saving skips or repeats). tm_isdst as given.
bool utcFromLocal(std::tm tm, int64_t& utc, int64_t* gmtoff = nullptr) {
  tm.tm_wday = -1;  // mktime sets it on success; -1 is also a valid answer
  std::time_t t = mktime(&tm);
  if (tm.tm_wday < 0) return false;
  utc = static_cast<int64_t>(t);
  if (gmtoff != nullptr) *gmtoff = tm.tm_gmtoff;
  return true;
}

std::tm toTm(int64_t y, int mon /* 1 to 12 */, int mday, int hour, int min, int sec) {
  std::tm tm{};
  tm.tm_year = static_cast<int>(y - 1900);
  tm.tm_mon = mon - 1;
  tm.tm_mday = mday;
  tm.tm_hour = hour;
  tm.tm_min = min;
  tm.tm_sec = sec;
  tm.tm_isdst = -1;
  return tm;
}

// The zone's offset over stretches of time, learnt from localtime_r, so that
// a wall-clock time far from any change of offset is turned into UTC without
// mktime (which reads the zone setting again and searches on every call).
//
// A stretch is a range of UTC instants at which the offset was found the same
// at probes kProbe apart; a wall-clock time is answered from it only when its
// instant lies at least kMargin inside, farther than any two offsets of a zone
// differ: then no other instant shows that wall clock, and mktime could only
// have answered the same. Every other time, near a change or outside what is
// known, goes to mktime. The stretches belong to one zone setting (the TZ
// variable, compared as the C library compares it) and to one thread.
class ZoneStretches {
 public:
  // The UTC instant and offset of a wall-clock time counted as UTC seconds.
  bool find(int64_t wall, int64_t& utc, int64_t& offset) {
    refresh();
    auto next = std::upper_bound(stretches_.begin(), stretches_.end(), wall,
                                 [](int64_t w, const Stretch& s) { return w < s.from + s.offset; });
    bool known = false;
    for (auto it = next == stretches_.begin() ? next : next - 1; it != stretches_.end() && it <= next; ++it) {
      const int64_t at = wall - it->offset;
      if (at >= it->from + kMargin && at <= it->to - kMargin) {
        utc = at;
        offset = it->offset;
        lastWall_ = wall;
        mktimeCurrent_ = false;
        answeredFromStretch_ = true;
        return true;
      }
      if (at >= it->from - kMargin && at <= it->to + kMargin) known = true;
    }
    answeredFromStretch_ = false;
    return learn(wall, !known, utc, offset);
  }

  // The last find was answered from a stretch: asking again for the same
  // time would answer the same and change nothing.
  bool answeredFromStretch() const { return answeredFromStretch_; }

  // The zone's offset at a UTC instant, as localtime_r gives it. Instants
  // inside a known stretch are answered from it; the others go to
  // localtime_r, and only after many of them is a stretch learnt around one,
  // so that a few scattered values never pay for the probing.
  // Stretches are longer than any two offsets differ, so their order by wall
  // clock is their order by instant.
  bool offsetOf(int64_t utc, int64_t& offset) {
    refresh();
    auto next = std::upper_bound(stretches_.begin(), stretches_.end(), utc,
                                 [](int64_t u, const Stretch& s) { return u < s.from; });
    if (next != stretches_.begin() && utc <= (next - 1)->to) {
      offset = (next - 1)->offset;
      return true;
    }
    if (!offsetAt(utc, offset)) return false;
    if (++missesSinceLearnt_ >= kMissesBeforeLearning) {
      missesSinceLearnt_ = 0;
      probeAround(utc, offset);
    }
    return true;
  }

 private:
  struct Stretch {
    int64_t from, to;  // UTC instants, both probed
    int64_t offset;
  };
  static constexpr int64_t kProbe = 6 * 3600;
  static constexpr int64_t kReach = 366 * 86400;
  static constexpr int64_t kMargin = 2 * 86400;
  static constexpr std::size_t kMostStretches = 4096;
  static constexpr int kMissesBeforeLearning = 1024;

  void refresh() {
    const char* tz = std::getenv("TZ");
    if (tz == nullptr ? !zoneSet_ : (zoneSet_ && zone_ == tz)) return;
    stretches_.clear();
    zoneSet_ = false;
    zone_ = tz != nullptr ? tz : "";  // may throw: nothing is kept of the old zone
    zoneSet_ = tz != nullptr;
  }

  static bool byMktime(int64_t wall, int64_t& utc, int64_t& offset) {
    const int64_t days = floorDiv(wall, kSecondsPerDay);
    int64_t y = 0;
    int m = 0, d = 0;
    civilFromDays(days, y, m, d);
    const int64_t daySeconds = wall - days * kSecondsPerDay;
    return utcFromLocal(toTm(y, m, d, static_cast<int>(daySeconds / 3600), static_cast<int>(daySeconds / 60 % 60),
                             static_cast<int>(daySeconds % 60)),
                        utc, &offset);
  }

  static bool offsetAt(int64_t utc, int64_t& offset) {
    std::time_t t = static_cast<std::time_t>(utc);
    std::tm tm{};
    if (static_cast<int64_t>(t) != utc || localtime_r(&t, &tm) == nullptr) return false;
    offset = tm.tm_gmtoff;
    return true;
  }

  // Answers by mktime, then probes the offset around the answer unless the
  // time lies near what is known already (a change of offset is near).
  bool learn(int64_t wall, bool probe, int64_t& utc, int64_t& offset) {
    // mktime starts its search from the offset of its last answer, which can
    // decide which of two instants a repeated wall-clock time gets: it is
    // first given the time answered last, as it was when it answered every time.
    if (!mktimeCurrent_ && lastWall_ != kNoWall) {
      int64_t ignoredUtc = 0, ignoredOffset = 0;
      byMktime(lastWall_, ignoredUtc, ignoredOffset);
    }
    lastWall_ = wall;
    mktimeCurrent_ = true;
    if (!byMktime(wall, utc, offset)) return false;
    int64_t seen = 0;
    if (!probe || !offsetAt(utc, seen) || seen != offset || wall - offset != utc) return true;
    probeAround(utc, offset);
    return true;
  }

  // Keeps the stretch of instants around `utc` at which the offset is found
  // the same as there.
  void probeAround(int64_t utc, int64_t offset) {
    int64_t seen = 0;
    Stretch s{utc, utc, offset};
    while (s.from > utc - kReach && offsetAt(s.from - kProbe, seen) && seen == offset) s.from -= kProbe;
    while (s.to < utc + kReach && offsetAt(s.to + kProbe, seen) && seen == offset) s.to += kProbe;
    if (s.to - s.from <= 2 * kMargin) return;
    if (stretches_.size() >= kMostStretches) stretches_.clear();
    auto at = std::upper_bound(stretches_.begin(), stretches_.end(), s.from + s.offset,
                               [](int64_t w, const Stretch& x) { return w < x.from + x.offset; });
    try {
      stretches_.insert(at, s);
    } catch (...) {
      // Only the next time near this one is slower.
    }
  }

  static constexpr int64_t kNoWall = INT64_MIN;
  bool zoneSet_ = false;
  std::string zone_;
  int missesSinceLearnt_ = 0;
  bool answeredFromStretch_ = false;
  int64_t lastWall_ = kNoWall;  // the time answered last
  bool mktimeCurrent_ = true;   // mktime answered it
  std::vector<Stretch> stretches_;
};

// The stretches of the zone this thread has learnt, shared by reading and writing.
ZoneStretches& zoneStretches() {
  thread_local ZoneStretches zone;
  return zone;
}

// The fields of seconds counted as UTC, as gmtime_r gives them; false where
// gmtime_r fails (a year beyond what struct tm holds).
bool fromSeconds(int64_t seconds, Fields& f) {
  const int64_t days = floorDiv(seconds, kSecondsPerDay);
  const int64_t rest = seconds - days * kSecondsPerDay;
  f = fromDays(days);
  if (f.year - 1900 > INT32_MAX || f.year - 1900 < INT32_MIN) return false;
  f.hour = static_cast<int>(rest / 3600);
  f.min = static_cast<int>(rest / 60 % 60);
  f.sec = static_cast<int>(rest % 60);
  return true;
}

bool breakDown(int64_t value, char type, Fields& f) {
  switch (type) {
    case QVR_DATE_LOCAL:
    case QVR_DATE_UTC: {
      // Negative values are no dates of the archive, and -1 is every
      // operation's failure answer.
      if (value < 0) return false;
      // A 'C' value is the wall clock counted as UTC: its UTC fields show it as stored.
      if (type == QVR_DATE_LOCAL) return fromSeconds(value, f);
      int64_t offset = 0, local = 0;
      if (!zoneStretches().offsetOf(value, offset) || __builtin_add_overflow(value, offset, &local)) return false;
      return fromSeconds(local, f);
    }
    case QVR_DATE_TIME:
      if (value < 0 || value / 1200 > 23) return false;
      f = Fields{};
      f.hour = static_cast<int>(value / 1200);
      f.min = static_cast<int>((value % 1200) / 20);
      f.sec = static_cast<int>(3 * (value % 20));
      return true;
    case QVR_DATE_DAY:
      if (value <= 0 || value > kYearLimit * 366) return false;
      f = fromDays(value - 1);
      return true;
    default:
      return false;
  }
}

// ---- Formatting ------------------------------------------------------------

constexpr int kMaxNesting = 8;  // formats may name formats (%c, %x ...); a loop among them fails

class Formatter {
 public:
  Formatter(const QvrDateLocale& loc, bool wideYears) : loc_(loc), wideYears_(wideYears) {}

  bool run(string_view fmt, const Fields& f, int depth = 0) {
    if (depth > kMaxNesting) return false;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
      char c = fmt[i];
      if (c != '%' || i + 1 == fmt.size()) {
        if (!push(c)) return false;
        continue;
      }
      if (!directive(fmt[++i], f, depth)) return false;
    }
    return true;
  }

  // The text written; with its NUL it always fits QVRTIME_TEXT_SIZE, as a
  // text that would not fit fails as soon as it grows too long.
  string_view text() const { return string_view(out_, size_); }

 private:
  bool directive(char d, const Fields& f, int depth) {
    switch (d) {
      case 'a':
        return name(loc_.shortDayNames, f.wday, 7);
      case 'A':
        return name(loc_.dayNames, f.wday, 7);
      case 'b':
      case 'h':
        return name(loc_.shortMonthNames, f.mon, 12);
      case 'B':
        return name(loc_.monthNames, f.mon, 12);
      case 'C':
        return run("%a %b %e %H:%M:%S %Y", f, depth + 1);
      case 'c':
        return run(defaultFormat(loc_, QVR_DATE_LOCAL), f, depth + 1);
      case 'D':
        return run("%m/%d/%y", f, depth + 1);
      case 'd':
        return number(f.mday, 2, true);
      case 'e':
        return number(f.mday, 2, false);
      case 'f':
        return number(f.mon + 1, 2, false);
      case 'H':
        return number(f.hour, 2, true);
      case 'I':
        return number(f.hour % 12 == 0 ? 12 : f.hour % 12, 2, true);
      case 'j':
        return number(f.yday + 1, 3, true);
      case 'k':
        return number(f.hour, 2, false);
      case 'l':
        return number(f.hour % 12 == 0 ? 12 : f.hour % 12, 2, false);
      case 'M':
        return number(f.min, 2, true);
      case 'm':
        return number(f.mon + 1, 2, true);
      case 'n':
        return push('\n');
      case 'p':
        return append(f.hour < 12 ? field(loc_.amText) : field(loc_.pmText));
      case 'R':
        return run("%H:%M", f, depth + 1);
      case 'r':
        return run("%I:%M:%S %p", f, depth + 1);
      case 'S':
        return number(f.sec, 2, true);
      case 'T':
        return run("%H:%M:%S", f, depth + 1);
      case 't':
        return push('\t');
      case 'U':
        return number((f.yday - f.wday + 7) / 7, 2, true);
      case 'W':
        return number((f.yday - (f.wday == 0 ? 6 : f.wday - 1) + 7) / 7, 2, true);
      case 'w':
        return number(f.wday, 1, true);
      case 'X':
        return run(defaultFormat(loc_, QVR_DATE_TIME), f, depth + 1);
      case 'x':
        return run(defaultFormat(loc_, QVR_DATE_DAY), f, depth + 1);
      case 'Y':
        return number(f.year, 4, true);
      case 'y':
        if (wideYears_) return number(f.year, 4, true);
        // Two digits read back as 1970 to 2069; any other year would come back wrong.
        if (f.year < kFirstYear || f.year >= kFirstYear + 100) return false;
        return number(f.year % 100, 2, true);
      case 'Z':
        return zone();
      default:
        return push(d);
    }
  }

  template <std::size_t N, std::size_t W>
  bool name(const char (&names)[N][W], int index, int count) {
    if (index < 0 || index >= count) return false;
    return append(field(names[index]));
  }

  bool number(int64_t v, std::size_t width, bool zeroFill) {
    if (v < 0) return false;
    if (v < 100 && width == 2) {
      // The common case: a two-digit field.
      if (v < 10 && !zeroFill) return push(static_cast<char>('0' + v));
      if (size_ + 2 >= QVRTIME_TEXT_SIZE) return false;
      out_[size_] = static_cast<char>('0' + v / 10);
      out_[size_ + 1] = static_cast<char>('0' + v % 10);
      size_ += 2;
      return true;
    }
    char digits[20];
    std::size_t n = sizeof digits;
    do {
      digits[--n] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    const std::size_t count = sizeof digits - n;
    if (count > width) return false;
    const std::size_t pad = zeroFill ? width - count : 0;
    if (pad + count >= QVRTIME_TEXT_SIZE - size_) return false;
    std::memset(out_ + size_, '0', pad);
    std::memcpy(out_ + size_ + pad, digits + n, count);
    size_ += pad + count;
    return true;
  }

  // Writing stops as soon as the text no longer leaves room for its NUL: it
  // only ever grows, so it could never be answered.
  bool push(char c) {
    if (size_ + 1 >= QVRTIME_TEXT_SIZE) return false;
    out_[size_++] = c;
    return true;
  }

  bool append(string_view s) {
    if (s.size() >= QVRTIME_TEXT_SIZE - size_) return false;
    std::memcpy(out_ + size_, s.data(), s.size());
    size_ += s.size();
    return true;
  }

  bool zone() {
    string_view name = loc_.timeZoneFlag <= 0 ? field(loc_.standardZoneName) : field(loc_.secondZoneName);
    if (!name.empty()) return append(name);
    tzset();
    const char* system = tzname[0];
    return system == nullptr || append(system);
  }

  const QvrDateLocale& loc_;
  bool wideYears_;
  std::size_t size_ = 0;
  char out_[QVRTIME_TEXT_SIZE];
};

// Formats into `out` (QVRTIME_TEXT_SIZE bytes, NUL included); the length is answered.
bool format(int64_t value, string_view fmt, char type, bool wideYears, char* out, std::size_t& length) {
  Fields f;
  if (!breakDown(value, type, f)) return false;
  const QvrDateLocale& loc = locale();
  if (fmt.empty()) fmt = defaultFormat(loc, type);
  Formatter formatter(loc, wideYears);
  if (!formatter.run(fmt, f)) return false;
  const string_view text = formatter.text();
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  length = text.size();
  return true;
}

// ---- Parsing ---------------------------------------------------------------

constexpr int kUnset = -1;

struct Parsed {
  int64_t year = kUnset;
  int mon = kUnset;  // 1 to 12
  int mday = kUnset;
  int hour = kUnset;
  int min = kUnset;
  int sec = kUnset;
  int yday = kUnset;  // 1 to 366
};

class Parser {
 public:
  Parser(const QvrDateLocale& loc, bool wideYears, string_view text)
      : loc_(loc), wideYears_(wideYears), text_(text) {}

  // The whole text must be read by the format.
  bool parse(string_view fmt) {
    fields = Parsed{};
    pos_ = 0;
    return run(fmt, 0) && pos_ == text_.size();
  }

  Parsed fields;

 private:
  bool run(string_view fmt, int depth) {
    if (depth > kMaxNesting) return false;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
      if (pos_ >= text_.size()) return false;
      char c = fmt[i];
      if (c != '%' || i + 1 == fmt.size()) {
        if (text_[pos_] != c) return false;
        ++pos_;
        continue;
      }
      if (!directive(fmt[++i], depth)) return false;
    }
    return true;
  }

  bool directive(char d, int depth) {
    switch (d) {
      case 'a':
      case 'A':
        return false;
      case 'B':
        return month(loc_.monthNames);
      case 'b':
      case 'h':
        return month(loc_.shortMonthNames);
      case 'C':
        return run("%a %b %e %H:%M:%S %Y", depth + 1);
      case 'c':
        return run(defaultFormat(loc_, QVR_DATE_LOCAL), depth + 1);
      case 'D':
        return run("%m/%d/%y", depth + 1);
      case 'r':
        // Times have long been typed with slashes here; the colon form is
        // what the formatter writes, so both are read.
        return either("%I/%M/%S %p", "%I:%M:%S %p", depth);
      case 'R':
        return either("%H/%M", "%H:%M", depth);
      case 'T':
        return run("%H:%M:%S", depth + 1);
      case 'X':
        return run(defaultFormat(loc_, QVR_DATE_TIME), depth + 1);
      case 'x':
        return run(defaultFormat(loc_, QVR_DATE_DAY), depth + 1);
      case 'H':
      case 'k':
        return number(2, 0, 23, fields.hour);
      case 'I':
      case 'l':
        if (!number(2, 1, 12, fields.hour)) return false;
        if (fields.hour == 12) fields.hour = 0;
        return true;
      case 'M':
        return number(2, 0, 59, fields.min);
      case 'S':
        return number(2, 0, 59, fields.sec);
      case 'd':
      case 'e':
        return number(2, 1, 31, fields.mday);
      case 'm':
      case 'f':
        return number(2, 1, 12, fields.mon);
      case 'j':
        return number(3, 1, 366, fields.yday);
      case 'Y':
        return year(4);
      case 'y':
        return wideYears_ ? year(4) : shortYear();
      case 'p':
        return meridiem();
      default:
        if (text_[pos_] != d) return false;
        ++pos_;
        return true;
    }
  }

  bool either(string_view first, string_view second, int depth) {
    Parsed saved = fields;
    std::size_t at = pos_;
    if (run(first, depth + 1)) return true;
    fields = saved;
    pos_ = at;
    return run(second, depth + 1);
  }

  // A decimal of 1 to maxDigits digits.
  bool digits(std::size_t maxDigits, int64_t& v) {
    std::size_t n = 0;
    v = 0;
    while (n < maxDigits && pos_ + n < text_.size() && text_[pos_ + n] >= '0' && text_[pos_ + n] <= '9') {
      v = v * 10 + (text_[pos_ + n] - '0');
      ++n;
    }
    if (n == 0) return false;
    pos_ += n;
    return true;
  }

  bool number(std::size_t maxDigits, int lo, int hi, int& out) {
    int64_t v = 0;
    if (!digits(maxDigits, v) || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
  }

  bool year(std::size_t maxDigits) {
    int64_t v = 0;
    if (!digits(maxDigits, v) || v < kFirstYear || v > kLastYear) return false;
    fields.year = v;
    return true;
  }

  bool shortYear() {
    int64_t v = 0;
    if (!digits(2, v)) return false;
    fields.year = v < 70 ? 2000 + v : 1900 + v;
    return true;
  }

  bool startsWith(string_view name) {
    return !name.empty() && text_.size() - pos_ >= name.size() && sameNoCase(text_.substr(pos_, name.size()), name);
  }

  template <std::size_t W>
  bool month(const char (&names)[12][W]) {
    for (int i = 0; i < 12; ++i) {
      string_view name = field(names[i]);
      if (startsWith(name)) {
        fields.mon = i + 1;
        pos_ += name.size();
        return true;
      }
    }
    return false;
  }

  bool meridiem() {
    // AM or PM qualifies an hour already read; alone it says nothing.
    if (fields.hour == kUnset) return false;
    string_view am = field(loc_.amText);
    string_view pm = field(loc_.pmText);
    if (startsWith(am)) {
      if (fields.hour > 12) return false;
      pos_ += am.size();
      return true;
    }
    if (startsWith(pm)) {
      if (fields.hour + 12 > 23) return false;
      fields.hour += 12;
      pos_ += pm.size();
      return true;
    }
    return false;
  }

  const QvrDateLocale& loc_;
  bool wideYears_;
  string_view text_;
  std::size_t pos_ = 0;
};

// One end of a range, every field set.
struct Moment {
  int64_t year;
  int mon, mday, hour, min, sec;
};

int64_t timeOfDay(int64_t hours, int64_t minutes, int64_t seconds) {
  return QvrTime_AddInterval(0, 0, 0, 0, hours, minutes, seconds, QVR_DATE_TIME);
}

bool toValue(const Moment& m, char type, int64_t& v) {
  if (type == QVR_DATE_TIME) {
    v = timeOfDay(m.hour, m.min, m.sec);
    return true;
  }
  if (m.mday > daysInMonth(m.year, m.mon)) return false;
  if (type == QVR_DATE_DAY) {
    if (m.year < kFirstYear) return false;
    v = daysFromCivil(m.year, m.mon, m.mday) + 1;
    return true;
  }
  int64_t utc = 0, gmtoff = 0;
  const int64_t wall = daysFromCivil(m.year, m.mon, m.mday) * kSecondsPerDay + m.hour * 3600 + m.min * 60 + m.sec;
  if (!zoneStretches().find(wall, utc, gmtoff)) return false;
  // 'C' keeps the wall clock counted as UTC; mktime's offset is the one in force then.
  v = type == QVR_DATE_LOCAL ? utc + gmtoff : utc;
  return true;
}

bool parseRange(string_view text, string_view fmt, char type, bool wideYears, int64_t& low, int64_t& high) {
  if (!isDateType(type)) return false;
  const QvrDateLocale& loc = locale();
  bool formatGiven = !fmt.empty();
  if (!formatGiven) fmt = defaultFormat(loc, type);

  Parser parser(loc, wideYears, text);
  bool ok = parser.parse(fmt);
  if (!ok) {
    // Shorter forms of the text, tried in turn when the format does not read it.
    string_view dateDefault = defaultFormat(loc, QVR_DATE_DAY);
    std::string withHour = std::string(dateDefault) + " %H";
    std::vector<std::string> forms;
    if (type == QVR_DATE_TIME) {
      forms = {"%H", "%H:%M"};
      if (defaultFormat(loc, type) != fmt) forms.emplace_back(defaultFormat(loc, type));
    } else {
      forms = {"%y", "%Y", "%m/%y", "%m/%Y"};
      string_view whole = (type == QVR_DATE_DAY || !formatGiven) ? dateDefault : defaultFormat(loc, type);
      if (whole != fmt) forms.emplace_back(whole);
      if (type != QVR_DATE_DAY) {
        forms.push_back(withHour);
        forms.push_back(withHour + ":%M");
      }
    }
    for (const std::string& form : forms) {
      if ((ok = parser.parse(form))) break;
    }
  }
  if (!ok) return false;

  Parsed p = parser.fields;
  if (type != QVR_DATE_TIME) {
    if (p.year == kUnset) return false;
    if (p.yday != kUnset && p.mon == kUnset && p.mday == kUnset) {
      if (p.yday == 366 && !isLeap(p.year)) return false;
      Fields f = fromDays(daysFromCivil(p.year, 1, 1) + p.yday - 1);
      p.mon = f.mon + 1;
      p.mday = f.mday;
    }
    // Fields are given from the top down: "the 5th" of no month means nothing.
    if ((p.mday != kUnset && p.mon == kUnset) || (p.hour != kUnset && p.mday == kUnset) ||
        (p.min != kUnset && p.hour == kUnset) || (p.sec != kUnset && p.min == kUnset))
      return false;
  }
  auto pick = [](int v, int fill) { return v == kUnset ? fill : v; };
  Moment lo{p.year, pick(p.mon, 1), pick(p.mday, 1), pick(p.hour, 0), pick(p.min, 0), pick(p.sec, 0)};
  Moment hi{p.year, pick(p.mon, 12), 0, pick(p.hour, 23), pick(p.min, 59), pick(p.sec, 59)};
  hi.mday = p.mday != kUnset ? p.mday : (type == QVR_DATE_TIME ? 0 : daysInMonth(p.year, hi.mon));
  if (!toValue(lo, type, low)) return false;
  // A text down to the second is one moment: its value is not looked up twice
  // unless the zone's rules were asked (mktime's answer may depend on its last one).
  if ((type == QVR_DATE_LOCAL || type == QVR_DATE_UTC) && lo.mon == hi.mon && lo.mday == hi.mday &&
      lo.hour == hi.hour && lo.min == hi.min && lo.sec == hi.sec && zoneStretches().answeredFromStretch()) {
    high = low;
    return true;
  }
  return toValue(hi, type, high);
}

// ---- Intervals -------------------------------------------------------------

bool checkedSeconds(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t& total) {
  int64_t a = 0, b = 0, c = 0;
  return !__builtin_mul_overflow(days, kSecondsPerDay, &a) && !__builtin_mul_overflow(hours, int64_t{3600}, &b) &&
         !__builtin_mul_overflow(minutes, int64_t{60}, &c) && !__builtin_add_overflow(a, b, &total) &&
         !__builtin_add_overflow(total, c, &total) && !__builtin_add_overflow(total, seconds, &total);
}

// Moves year and month (1 to 12) by whole months and years.
bool moveMonths(int64_t& year, int& month, int64_t months, int64_t years) {
  if (months < -kYearLimit * 12 || months > kYearLimit * 12 || years < -kYearLimit || years > kYearLimit) return false;
  int64_t m = month - 1 + months;
  year += floorDiv(m, 12) + years;
  month = static_cast<int>(m - floorDiv(m, 12) * 12) + 1;
  return year >= -kYearLimit && year <= kYearLimit;
}

int64_t addInterval(int64_t value, int64_t days, int64_t months, int64_t years, int64_t hours, int64_t minutes,
                    int64_t seconds, char type) {
  switch (type) {
    case QVR_DATE_LOCAL:
    case QVR_DATE_UTC: {
      int64_t shift = 0, moved = 0;
      if (!checkedSeconds(days, hours, minutes, seconds, shift) || __builtin_add_overflow(value, shift, &moved))
        return QVRTIME_FAILED;
      if (moved < 0) return QVRTIME_FAILED;
      if (months == 0 && years == 0) return moved;
      if (type == QVR_DATE_LOCAL) {
        // The wall clock counted as UTC: plain calendar arithmetic, no zone involved.
        int64_t day = floorDiv(moved, kSecondsPerDay);
        int64_t rest = moved - day * kSecondsPerDay;
        int64_t y = 0;
        int m = 0, d = 0;
        civilFromDays(day, y, m, d);
        if (!moveMonths(y, m, months, years)) return QVRTIME_FAILED;
        int64_t result = (daysFromCivil(y, m, 1) + d - 1) * kSecondsPerDay + rest;
        return result < 0 ? QVRTIME_FAILED : result;
      }
      std::time_t t = static_cast<std::time_t>(moved);
      std::tm tm{};
      if (localtime_r(&t, &tm) == nullptr) return QVRTIME_FAILED;
      int64_t y = static_cast<int64_t>(tm.tm_year) + 1900;
      int m = tm.tm_mon + 1;
      if (!moveMonths(y, m, months, years) || y - 1900 > INT32_MAX || y - 1900 < INT32_MIN) return QVRTIME_FAILED;
      // The same wall-clock time in the new month, in whatever daylight
      // saving is in force there.
      std::tm target = toTm(y, m, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
      int64_t result = 0;
      if (!utcFromLocal(target, result)) return QVRTIME_FAILED;
      return result < 0 ? QVRTIME_FAILED : result;
    }
    case QVR_DATE_DAY: {
      int64_t moved = 0;
      if (value < 1 || __builtin_add_overflow(value, days, &moved) || moved < 1) return QVRTIME_FAILED;
      if (months == 0 && years == 0) return moved;
      if (moved > kYearLimit * 366) return QVRTIME_FAILED;
      int64_t y = 0;
      int m = 0, d = 0;
      civilFromDays(moved - 1, y, m, d);
      if (!moveMonths(y, m, months, years) || y < kFirstYear) return QVRTIME_FAILED;
      // A day beyond the new month's end runs on into the next month.
      return daysFromCivil(y, m, 1) + d;
    }
    case QVR_DATE_TIME: {
      int64_t a = 0, b = 0, result = 0;
      if (__builtin_mul_overflow(hours, int64_t{1200}, &a) || __builtin_mul_overflow(minutes, int64_t{20}, &b) ||
          __builtin_add_overflow(value, a, &result) || __builtin_add_overflow(result, b, &result) ||
          __builtin_add_overflow(result, seconds / 3, &result))
        return QVRTIME_FAILED;
      // The day ends at 23:59:57 (28799); 28800 would be hour 24.
      return result >= 28800 ? 28799 : result;
    }
    default:
      return QVRTIME_FAILED;
  }
}

}  // namespace

int64_t nowAt(int64_t utcSeconds, QvrDateType type) {
  switch (type) {
    case QVR_DATE_LOCAL: {
      int64_t local = 0;
      return localFromUtc(utcSeconds, local) ? local : QVRTIME_FAILED;
    }
    case QVR_DATE_UTC:
      return utcSeconds;
    case QVR_DATE_DAY:
    case QVR_DATE_TIME: {
      std::time_t t = static_cast<std::time_t>(utcSeconds);
      std::tm tm{};
      if (localtime_r(&t, &tm) == nullptr) return QVRTIME_FAILED;
      if (type == QVR_DATE_TIME) return tm.tm_hour * 1200 + tm.tm_min * 20 + tm.tm_sec / 3;
      return daysFromCivil(static_cast<int64_t>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday) + 1;
    }
    default:
      return 0;
  }
}

}  // namespace ostrell::rt::time

using namespace ostrell::rt::time;

extern "C" void QvrTime_SetLocale(const QvrDateLocale* locale) {
  gLocale.store(locale != nullptr ? locale : &kEnglish, std::memory_order_release);
}

extern "C" char* QvrTime_FormatValue(char* out, int64_t value, const char* format, QvrDateType type) {
  if (out == nullptr) return nullptr;
  try {
    // Written aside first: a value that does not format leaves `out` as it was.
    char text[QVRTIME_TEXT_SIZE];
    std::size_t length = 0;
    if (!ostrell::rt::time::format(value, format == nullptr ? string_view() : string_view(format), type, false, text,
                                   length))
      return nullptr;
    std::memcpy(out, text, length + 1);
    return out;
  } catch (...) {
    return nullptr;
  }
}

extern "C" int QvrTime_ParseRange(const char* text, const char* format, QvrDateType type, int64_t* low,
                                  int64_t* high) {
  if (text == nullptr) return QVRTIME_FAILED;
  try {
    int64_t lo = 0, hi = 0;
    if (!parseRange(text, format == nullptr ? string_view() : string_view(format), type, false, lo, hi)) return QVRTIME_FAILED;
    if (low != nullptr) *low = lo;
    if (high != nullptr) *high = hi;
    return 0;
  } catch (...) {
    return QVRTIME_FAILED;
  }
}

extern "C" int64_t QvrTime_ConvertValue(int64_t value, QvrDateType from, QvrDateType to) {
  if (from == to) return value;
  if (!isDateType(from) || !isDateType(to)) return QVRTIME_FAILED;
  try {
    // Through the target's default format, so the target keeps exactly the
    // fields that type shows; years are written in full on the way, so the
    // two-digit year of a default format does not end conversion at 2069.
    string_view fmt = defaultFormat(locale(), to);
    char text[QVRTIME_TEXT_SIZE];
    std::size_t length = 0;
    int64_t low = 0, high = 0;
    if (!ostrell::rt::time::format(value, fmt, from, true, text, length) ||
        !parseRange(string_view(text, length), fmt, to, true, low, high))
      return QVRTIME_FAILED;
    return high;
  } catch (...) {
    return QVRTIME_FAILED;
  }
}

extern "C" int64_t QvrTime_AddInterval(int64_t value, int64_t days, int64_t months, int64_t years, int64_t hours,
                                       int64_t minutes, int64_t seconds, QvrDateType type) {
  return addInterval(value, days, months, years, hours, minutes, seconds, type);
}

extern "C" int64_t QvrTime_Now(QvrDateType type) {
  if (!isDateType(type)) return 0;
  return nowAt(static_cast<int64_t>(std::time(nullptr)), type);
}

extern "C" const char* QvrTime_DefaultFormat(char* out, QvrDateType type) {
  string_view fmt = defaultFormat(locale(), type);
  if (out == nullptr) {
    // An unterminated field cannot be handed out as a text: its default serves.
    if (fmt.size() >= QVRTIME_FORMAT_SIZE) fmt = defaultFormat(kEnglish, type);
    return fmt.data() != nullptr ? fmt.data() : "";
  }
  std::size_t n = fmt.size() < QVRTIME_FORMAT_SIZE ? fmt.size() : QVRTIME_FORMAT_SIZE - 1;
  std::memset(out, 0, QVRTIME_FORMAT_SIZE);
  if (n > 0) std::memcpy(out, fmt.data(), n);
  return out;
}
