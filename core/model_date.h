#pragma once
// Dates of the model time.

#include <cstdint>

#include "core/physical_constants.h"

// A date and hour; stored and passed in the order hour, day, month, year.
struct ModelDate {
  std::int64_t hour = 0;   // 0..24
  std::int64_t day = 0;    // 1..31
  std::int64_t month = 0;  // 1..12
  std::int64_t year = 0;
};

// Multipliers of the ordering key of a date.
inline constexpr std::int64_t kDateKeyYear = 93000;
inline constexpr std::int64_t kDateKeyMonth = 7750;
inline constexpr std::int64_t kDateKeyDay = 250;
inline constexpr std::int64_t kDateKeyHour = 1;

// Ordering key: for months 1..12, days 1..31 and hours 0..24 it grows with the
// date, so comparing keys compares dates.
inline constexpr std::int64_t dateKey(std::int64_t year, std::int64_t month, std::int64_t day,
                                      std::int64_t hour) {
  return year * kDateKeyYear + month * kDateKeyMonth + day * kDateKeyDay + hour * kDateKeyHour;
}
inline constexpr std::int64_t dateKey(const ModelDate& d) {
  return dateKey(d.year, d.month, d.day, d.hour);
}

inline constexpr bool isLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

inline constexpr int daysInMonth(std::int64_t month, std::int64_t year) {
  constexpr int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return (month >= 1 && month <= 12) ? days[month] : 0;
}

