#pragma once

// The calendar's rules, and the one text of a date and time and of an offset from UTC: the fatal
// line's stamp, the pass times and the register's dates are all made with them.

#include <cstdint>
#include <string_view>

#include "platform/text/fixed_text.h"

namespace platform {

// A date of the proleptic Gregorian calendar and a time of day, as a clock shows them.
struct DateTime {
  std::int64_t year;
  int month;   // 1 to 12
  int day;     // 1 to 31
  int hour;    // 0 to 23
  int minute;  // 0 to 59
  int second;  // 0 to 60, where a clock shows a leap second
};

// The instant, given in seconds since the Unix epoch, as a clock in UTC shows it. Every 64-bit
// count has its date.
DateTime utcDateTime(std::int64_t secondsSinceEpoch);

// Whether year, month and day name a day of the calendar (2020-02-29 does, 2019-02-29 does not),
// for years of up to sixteen digits.
bool isCalendarDate(std::int64_t year, int month, int day);

// The date and the time of day in fields of fixed width, made without allocating: the year in at
// least four digits, after a minus sign if it is negative, and the rest in two digits each. The
// date's fields are joined by dateSeparator, and beforeTime stands between date and time:
// ('-', 'T') gives 2019-10-21T18:33:12, ('/', ' ') gives 2019/10/21 18:33:12.
using DateTimeText = text::FixedText<36>;
DateTimeText dateTimeText(const DateTime& dateTime, char dateSeparator, char beforeTime);

// An offset from UTC in whole minutes as a sign, two-digit hours, the separator and two-digit
// minutes: +0200 with "", -05:30 with ":". Zero is +0000.
text::FixedText<16> utcOffsetText(int offsetSeconds, std::string_view separator);

}  // namespace platform
