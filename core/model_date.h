#pragma once
// Dates of the model time.

#include <cstdint>
#include <string>

#include "core/physical_constants.h"

// A date and hour; stored and passed in the order hour, day, month, year.
struct ModelDate {
  std::int64_t hour = 0;   // 0..24
  std::int64_t day = 0;    // 1..31
  std::int64_t month = 0;  // 1..12
  std::int64_t year = 0;
};

// Accepted lengths of a sub-model's time step [min]: dates and step lengths
// are counted in whole minutes (getTimeInterval), and a step of more than a
// year has no season left to simulate.
inline constexpr double kShortestTimeInterval = 1.0;
inline constexpr double kLongestTimeInterval = 366.0 * kMinutesPerDay;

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

// The day of the year of `day`.`month` (1..12) counting February with 28
// days, as the routing's rules and the phenology's fixed days count them.
inline constexpr std::int64_t dayOfCommonYear(std::int64_t day, std::int64_t month) {
  constexpr int kDaysBeforeMonth[13] = {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  return kDaysBeforeMonth[month] + day;
}

inline constexpr bool isLeapYear(std::int64_t year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

inline constexpr int daysInMonth(std::int64_t month, std::int64_t year) {
  constexpr int days[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && isLeapYear(year)) return 29;
  return (month >= 1 && month <= 12) ? days[month] : 0;
}

// Whether `d` names an hour of the calendar: a month 1..12, a day of that
// month (29 February in leap years only) and an hour 0..24, hour 24 ending
// the day as daily records are stamped. A date read from a file that is
// none (a 29 February of a common year, a 31 April) stops the reader.
inline constexpr bool isCalendarDate(const ModelDate& d) {
  return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= daysInMonth(d.month, d.year) &&
         d.hour >= 0 && d.hour <= 24;
}

// Why `d` is no date of the calendar, as messages write it ("February 2003
// has 28 days"); empty when it is one.
inline std::string calendarFault(const ModelDate& d) {
  if (d.month < 1 || d.month > 12) {
    return "the month " + std::to_string(d.month) + " lies outside 1 to 12";
  }
  if (d.day < 1 || d.day > daysInMonth(d.month, d.year)) {
    constexpr const char* kMonthNames[13] = {"",        "January",  "February", "March",
                                             "April",   "May",      "June",     "July",
                                             "August",  "September", "October", "November",
                                             "December"};
    return std::string(kMonthNames[d.month]) + " " + std::to_string(d.year) + " has " +
           std::to_string(daysInMonth(d.month, d.year)) + " days";
  }
  if (d.hour < 0 || d.hour > 24) {
    return "the hour " + std::to_string(d.hour) + " lies outside 0 to 24";
  }
  return std::string();
}

// Hours from 1 January of the year 0 (proleptic Gregorian calendar) to the
// date, hour 24 of a day being hour 0 of the next: the distance of two
// dates in hours is the difference of their counts.
inline constexpr std::int64_t hoursSinceEpoch(const ModelDate& d) {
  // Days before the month's first day, counted from 1 March so that a leap
  // day comes last (civil-day algorithm of H. Hinnant).
  const std::int64_t y = d.month <= 2 ? d.year - 1 : d.year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t shiftedMonth = d.month > 2 ? d.month - 3 : d.month + 9;
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + d.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const std::int64_t days = era * 146097 + dayOfEra;
  return days * kWholeHoursPerDay + d.hour;
}

// The date `hours` after `date` (before it when negative). A date at
// midnight is given as hour 24 of the day before, as the model's data stamp
// the end of a day, unless `date` itself stands at hour 0 (data stamped at
// the start of their step).
inline constexpr ModelDate shiftedDate(const ModelDate& date, std::int64_t hours) {
  const std::int64_t total = hoursSinceEpoch(date) + hours;
  std::int64_t days = total / kWholeHoursPerDay;
  std::int64_t hour = total - days * kWholeHoursPerDay;
  if (hour < 0) {
    hour += kWholeHoursPerDay;
    --days;
  }
  if (hour == 0 && date.hour != 0) {
    hour = kWholeHoursPerDay;
    --days;
  }
  // Civil date of a count of days from 1 March of the year 0 (H. Hinnant).
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
  const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
  const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  return ModelDate{hour, day, month, year};
}

// A date as messages write it: "2.1.2003" (day, month, year, no leading
// zeros).
inline std::string dateText(const ModelDate& d) {
  return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year);
}

// A date and hour as messages write them: "2.1.2003 24 h".
inline std::string dateWithHourText(const ModelDate& d) {
  return dateText(d) + " " + std::to_string(d.hour) + " h";
}
