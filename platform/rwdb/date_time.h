// Calendar date and date-time values of the database client.
#ifndef TESSEL_PLATFORM_RWDB_DATE_TIME_H_
#define TESSEL_PLATFORM_RWDB_DATE_TIME_H_

#include <cstdint>

#include <tessel/platform/rwdb/rw_cstring.h>

// A calendar day.  Default-constructed or built from an impossible day it
// is not valid.
class RWDate {
 public:
  RWDate() = default;
  // Day of month, month 1..12, year 1..9999.
  RWDate(unsigned day, unsigned month, unsigned year);

  // The current local date.
  static RWDate today();
  // Reads "YYYY-MM-DD" at the start of `text`; not valid when it is not one.
  static RWDate fromString(const RWCString& text);

  bool isValid() const { return valid_; }
  unsigned year() const { return year_; }
  unsigned month() const { return month_; }
  unsigned dayOfMonth() const { return day_; }

  // "YYYY-MM-DD", or the empty string when not valid.
  RWCString asString() const;

  friend bool operator==(const RWDate& a, const RWDate& b);
  friend bool operator<(const RWDate& a, const RWDate& b);

 private:
  std::uint16_t year_ = 0;
  std::uint8_t month_ = 0;
  std::uint8_t day_ = 0;
  bool valid_ = false;
};

inline bool operator!=(const RWDate& a, const RWDate& b) { return !(a == b); }

// A date and time of day to the millisecond, local time without a zone.
class RWDBDateTime {
 public:
  RWDBDateTime() = default;
  RWDBDateTime(unsigned year, unsigned month, unsigned day, unsigned hour = 0,
               unsigned minute = 0, unsigned second = 0, unsigned millisecond = 0);
  // Midnight of `date` (not valid when the date is not).
  explicit RWDBDateTime(const RWDate& date);

  // The current local time.
  static RWDBDateTime now();
  // Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM:SS" or "YYYY-MM-DD HH:MM:SS.fff"
  // (a 'T' may separate date and time); not valid for anything else.
  static RWDBDateTime fromString(const RWCString& text);

  bool isValid() const { return valid_; }
  unsigned year() const { return year_; }
  unsigned month() const { return month_; }
  unsigned dayOfMonth() const { return day_; }
  unsigned hour() const { return hour_; }
  unsigned minute() const { return minute_; }
  unsigned second() const { return second_; }
  unsigned milliSecond() const { return millisecond_; }
  RWDate date() const;

  // "YYYY-MM-DD HH:MM:SS", with ".fff" added when the milliseconds are not
  // zero; the empty string when not valid.
  RWCString asString() const;
  // strftime-style text; the empty string when not valid.
  RWCString asString(const char* format) const;

  friend bool operator==(const RWDBDateTime& a, const RWDBDateTime& b);
  friend bool operator<(const RWDBDateTime& a, const RWDBDateTime& b);

 private:
  std::uint16_t year_ = 0;
  std::uint8_t month_ = 0;
  std::uint8_t day_ = 0;
  std::uint8_t hour_ = 0;
  std::uint8_t minute_ = 0;
  std::uint8_t second_ = 0;
  bool valid_ = false;
  std::uint16_t millisecond_ = 0;
};

inline bool operator!=(const RWDBDateTime& a, const RWDBDateTime& b) { return !(a == b); }

#endif  // TESSEL_PLATFORM_RWDB_DATE_TIME_H_
