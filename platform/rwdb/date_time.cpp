/*
 * Builds, checks and formats calendar dates and date-times from field values, from the local clock
 * or from ISO-like text. Both value constructors check every field and return early when any check
 * fails, which leaves the zeroed default, not-valid state. today, now, fromString and date all
 * reach validity through those constructors. Parsing uses small cursor helpers that move a shared
 * position forward and fail at the first mismatch. Comparisons look at the valid flag first, so
 * any invalid value orders before any valid one.
 */
#include <tessel/platform/rwdb/date_time.h>

#include <cstdio>
#include <ctime>
#include <sys/time.h>
#include <tuple>

namespace {

// Gregorian rule: 2024 and 2000 are leap years, but 1900 is not, since it is divisible by 100 and
// not by 400.
bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

bool ValidDay(unsigned y, unsigned m, unsigned d) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month is checked before kDays is indexed, so m - 1 stays within 0..11. The year range
  // matches the four-digit text form. Example: ValidDay(2023, 2, 29) gets last = 28 and fails,
  // while 2024 gets 29 and passes.
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  unsigned last = kDays[m - 1] + ((m == 2 && IsLeap(y)) ? 1 : 0);
  return d <= last;
}

// Reads exactly `n` decimal digits at text[*pos].
bool ReadDigits(const RWCString& text, std::size_t* pos, int n, unsigned* out) {
  // The count of digits is exact, so "2024-3-05" fails because "3-" is not two digits. On failure
  // *out is untouched but *pos may already have moved; every caller then drops the whole parse.
  // With n at most 4 the value cannot overflow.
  unsigned v = 0;
  for (int i = 0; i < n; ++i) {
    if (*pos >= text.length()) return false;
    char c = text[*pos];
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
    ++*pos;
  }
  *out = v;
  return true;
}

bool Expect(const RWCString& text, std::size_t* pos, char c) {
  if (*pos >= text.length() || text[*pos] != c) return false;
  ++*pos;
  return true;
}

// Only the shape is checked here; ValidDay runs later in the constructor, so "2023-02-30" parses
// but yields a date that is not valid.
bool ReadDate(const RWCString& text, std::size_t* pos, unsigned* y, unsigned* m, unsigned* d) {
  return ReadDigits(text, pos, 4, y) && Expect(text, pos, '-') && ReadDigits(text, pos, 2, m) &&
         Expect(text, pos, '-') && ReadDigits(text, pos, 2, d);
}

// localtime_r fills the caller's own tm instead of a shared static buffer. tv_usec / 1000 always
// falls in 0..999.
std::tm LocalNow(unsigned* millisecond) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  std::tm tm_now{};
  time_t secs = tv.tv_sec;
  localtime_r(&secs, &tm_now);
  if (millisecond != nullptr) *millisecond = static_cast<unsigned>(tv.tv_usec / 1000);
  return tm_now;
}

}  // namespace

RWDate::RWDate(unsigned day, unsigned month, unsigned year) {
  // On failure every field keeps its zero default, so all invalid dates compare equal.
  if (!ValidDay(year, month, day)) return;
  year_ = static_cast<std::uint16_t>(year);
  month_ = static_cast<std::uint8_t>(month);
  day_ = static_cast<std::uint8_t>(day);
  valid_ = true;
}

RWDate RWDate::today() {
  std::tm t = LocalNow(nullptr);
  return RWDate(static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_mon + 1),
                static_cast<unsigned>(t.tm_year + 1900));
}

RWDate RWDate::fromString(const RWCString& text) {
  std::size_t pos = 0;
  unsigned y, m, d;
  // y, m and d are read only when ReadDate succeeded. Text after the date is ignored, so
  // "2024-03-05 12:00" gives 5 March 2024.
  if (!ReadDate(text, &pos, &y, &m, &d)) return RWDate();
  return RWDate(d, m, y);
}

RWCString RWDate::asString() const {
  if (!valid_) return RWCString();
  char buf[16];
  // "YYYY-MM-DD" is 10 characters plus the terminator; years up to 9999 keep it at four digits.
  std::snprintf(buf, sizeof(buf), "%04u-%02u-%02u", unsigned{year_}, unsigned{month_},
                unsigned{day_});
  return RWCString(buf);
}

bool operator==(const RWDate& a, const RWDate& b) {
  return std::tie(a.valid_, a.year_, a.month_, a.day_) ==
         std::tie(b.valid_, b.year_, b.month_, b.day_);
}

bool operator<(const RWDate& a, const RWDate& b) {
  return std::tie(a.valid_, a.year_, a.month_, a.day_) <
         std::tie(b.valid_, b.year_, b.month_, b.day_);
}

RWDBDateTime::RWDBDateTime(unsigned year, unsigned month, unsigned day, unsigned hour,
                           unsigned minute, unsigned second, unsigned millisecond) {
  // Fields are unsigned, so only upper bounds are needed for the time; the year, month and day
  // bounds come from ValidDay.
  if (!ValidDay(year, month, day) || hour > 23 || minute > 59 || second > 59 ||
      millisecond > 999) {
    return;
  }
  year_ = static_cast<std::uint16_t>(year);
  month_ = static_cast<std::uint8_t>(month);
  day_ = static_cast<std::uint8_t>(day);
  hour_ = static_cast<std::uint8_t>(hour);
  minute_ = static_cast<std::uint8_t>(minute);
  second_ = static_cast<std::uint8_t>(second);
  millisecond_ = static_cast<std::uint16_t>(millisecond);
  valid_ = true;
}

RWDBDateTime::RWDBDateTime(const RWDate& date)
    : RWDBDateTime(date.isValid() ? RWDBDateTime(date.year(), date.month(), date.dayOfMonth())
                                  : RWDBDateTime()) {}

RWDBDateTime RWDBDateTime::now() {
  unsigned ms = 0;
  std::tm t = LocalNow(&ms);
  return RWDBDateTime(static_cast<unsigned>(t.tm_year + 1900), static_cast<unsigned>(t.tm_mon + 1),
                      static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                      static_cast<unsigned>(t.tm_min),
                      static_cast<unsigned>(t.tm_sec > 59 ? 59 : t.tm_sec), ms);
}

RWDBDateTime RWDBDateTime::fromString(const RWCString& text) {
  std::size_t pos = 0;
  unsigned y, mo, d, h = 0, mi = 0, s = 0, ms = 0;
  if (!ReadDate(text, &pos, &y, &mo, &d)) return RWDBDateTime();
  // Text that ends right after the date gives midnight, because h, mi, s and ms start at zero.
  if (pos < text.length()) {
    if (text[pos] != ' ' && text[pos] != 'T') return RWDBDateTime();
    ++pos;
    if (!ReadDigits(text, &pos, 2, &h) || !Expect(text, &pos, ':') ||
        !ReadDigits(text, &pos, 2, &mi) || !Expect(text, &pos, ':') ||
        !ReadDigits(text, &pos, 2, &s)) {
      return RWDBDateTime();
    }
    // A fraction must have exactly three digits: ".5" fails and ".500" gives 500.
    if (pos < text.length() && !(Expect(text, &pos, '.') && ReadDigits(text, &pos, 3, &ms))) {
      return RWDBDateTime();
    }
    // Any trailing text fails, for example the "Z" in "2024-03-05T12:00:00Z".
    if (pos != text.length()) return RWDBDateTime();
  }
  return RWDBDateTime(y, mo, d, h, mi, s, ms);
}

RWDate RWDBDateTime::date() const {
  return valid_ ? RWDate(day_, month_, year_) : RWDate();
}

RWCString RWDBDateTime::asString() const {
  if (!valid_) return RWCString();
  char buf[32];
  // ".000" is left out, so "2024-03-05 12:00:00" read back by fromString gives an equal value. The
  // longest form has 23 characters, which fits in buf.
  if (millisecond_ != 0) {
    std::snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u.%03u", unsigned{year_},
                  unsigned{month_}, unsigned{day_}, unsigned{hour_}, unsigned{minute_},
                  unsigned{second_}, unsigned{millisecond_});
  } else {
    std::snprintf(buf, sizeof(buf), "%04u-%02u-%02u %02u:%02u:%02u", unsigned{year_},
                  unsigned{month_}, unsigned{day_}, unsigned{hour_}, unsigned{minute_},
                  unsigned{second_});
  }
  return RWCString(buf);
}

RWCString RWDBDateTime::asString(const char* format) const {
  if (!valid_ || format == nullptr) return RWCString();
  // tm has no millisecond field, so format output cannot show milliseconds. tm_isdst = -1 marks
  // daylight saving as unknown.
  std::tm t{};
  t.tm_year = year_ - 1900;
  t.tm_mon = month_ - 1;
  t.tm_mday = day_;
  t.tm_hour = hour_;
  t.tm_min = minute_;
  t.tm_sec = second_;
  t.tm_isdst = -1;
  char buf[256];
  // strftime returns 0 when the text would not fit in 256 bytes, and that gives the empty string.
  std::size_t n = std::strftime(buf, sizeof(buf), format, &t);
  return RWCString(buf, n);
}

bool operator==(const RWDBDateTime& a, const RWDBDateTime& b) {
  return std::tie(a.valid_, a.year_, a.month_, a.day_, a.hour_, a.minute_, a.second_,
                  a.millisecond_) == std::tie(b.valid_, b.year_, b.month_, b.day_, b.hour_,
                                              b.minute_, b.second_, b.millisecond_);
}

bool operator<(const RWDBDateTime& a, const RWDBDateTime& b) {
  // The order is lexicographic over the fields, so for valid values it is chronological.
  return std::tie(a.valid_, a.year_, a.month_, a.day_, a.hour_, a.minute_, a.second_,
                  a.millisecond_) < std::tie(b.valid_, b.year_, b.month_, b.day_, b.hour_,
                                             b.minute_, b.second_, b.millisecond_);
}
