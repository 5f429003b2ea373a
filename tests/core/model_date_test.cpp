// Dates read from files: a day of the calendar or none, and what a message
// says of one that is none.
#include "core/model_date.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(CalendarDate, ADateIsADayOfTheCalendarOrSaysWhyNot) {
  struct Case {
    ModelDate date;  // hour, day, month, year
    const char* fault;  // empty: a date of the calendar
  };
  const Case cases[] = {
      {{24, 28, 2, 2003}, ""},
      {{24, 29, 2, 2003}, "February 2003 has 28 days"},  // a spreadsheet's fill-down
      {{24, 29, 2, 2004}, ""},                           // a leap day
      {{0, 29, 2, 2000}, ""},                            // every 400 years
      {{24, 29, 2, 1900}, "February 1900 has 28 days"},  // no leap day in a century
      {{24, 30, 2, 2004}, "February 2004 has 29 days"},
      {{24, 31, 4, 2003}, "April 2003 has 30 days"},
      {{24, 31, 12, 2003}, ""},
      {{24, 0, 1, 2003}, "January 2003 has 31 days"},
      {{24, 32, 1, 2003}, "January 2003 has 31 days"},
      {{24, 1, 13, 2003}, "the month 13 lies outside 1 to 12"},
      {{24, 1, 0, 2003}, "the month 0 lies outside 1 to 12"},
      {{0, 1, 1, 2003}, ""},   // stamped at the start of the day
      {{25, 1, 1, 2003}, "the hour 25 lies outside 0 to 24"},
      {{-1, 1, 1, 2003}, "the hour -1 lies outside 0 to 24"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(dateWithHourText(c.date));
    EXPECT_EQ(isCalendarDate(c.date), std::string(c.fault).empty());
    EXPECT_EQ(calendarFault(c.date), c.fault);
  }
}

}  // namespace
