#include "platform/date_time.h"

#include <cstdint>
#include <string_view>

#include "platform/text/fixed_text.h"

namespace platform {
namespace {

struct CalendarDate {
  std::int64_t year;
  int month;
  int day;

  bool operator==(const CalendarDate&) const = default;
};

// The calendar's rules, in Howard Hinnant's days_from_civil and civil_from_days: the Gregorian
// cycle of 400 years (146097 days), counted from a year that begins on 1 March, so that a leap
// day falls at the end of its year.
constexpr std::int64_t kDaysPerEra = 146097;
constexpr std::int64_t kMarchFirstOfYearZero = 719468;  // days from 0000-03-01 to 1970-01-01

std::int64_t daysFromDate(CalendarDate date) {
  const std::int64_t year = date.year - (date.month <= 2 ? 1 : 0);
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t yearOfEra = year - era * 400;
  const std::int64_t monthFromMarch = date.month > 2 ? date.month - 3 : date.month + 9;
  const std::int64_t dayOfYear = (153 * monthFromMarch + 2) / 5 + date.day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * kDaysPerEra + dayOfEra - kMarchFirstOfYearZero;
}

CalendarDate dateFromDays(std::int64_t days) {
  days += kMarchFirstOfYearZero;
  const std::int64_t era = (days >= 0 ? days : days - (kDaysPerEra - 1)) / kDaysPerEra;
  const std::int64_t dayOfEra = days - era * kDaysPerEra;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
  return CalendarDate{
      .year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0),
      .month = month,
      .day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1),
  };
}

}  // namespace

DateTime utcDateTime(std::int64_t secondsSinceEpoch) {
  std::int64_t days = secondsSinceEpoch / 86400;
  std::int64_t secondOfDay = secondsSinceEpoch % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  const CalendarDate date = dateFromDays(days);
  return DateTime{
      .year = date.year,
      .month = date.month,
      .day = date.day,
      .hour = static_cast<int>(secondOfDay / 3600),
      .minute = static_cast<int>(secondOfDay / 60 % 60),
      .second = static_cast<int>(secondOfDay % 60),
  };
}

bool isCalendarDate(std::int64_t year, int month, int day) {
  // Within these bounds the day count cannot overflow. A date that does not exist, such as 31
  // April, counts to another day, which reads back as another date.
  constexpr std::int64_t kYearBound = 10'000'000'000'000'000;
  if (year <= -kYearBound || year >= kYearBound) return false;
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  const CalendarDate date{year, month, day};
  return dateFromDays(daysFromDate(date)) == date;
}

DateTimeText dateTimeText(const DateTime& dateTime, char dateSeparator, char beforeTime) {
  const std::string_view betweenDateFields(&dateSeparator, 1);
  DateTimeText text;
  text.appendDecimal(dateTime.year, 4)
      .append(betweenDateFields)
      .appendDecimal(dateTime.month, 2)
      .append(betweenDateFields)
      .appendDecimal(dateTime.day, 2);
  text.append({&beforeTime, 1})
      .appendDecimal(dateTime.hour, 2)
      .append(":")
      .appendDecimal(dateTime.minute, 2)
      .append(":")
      .appendDecimal(dateTime.second, 2);
  return text;
}

text::FixedText<16> utcOffsetText(int offsetSeconds, std::string_view separator) {
  // Negated in 64 bits: the most negative int has no positive counterpart in an int.
  const std::int64_t seconds = offsetSeconds;
  const std::int64_t minutes = (seconds < 0 ? -seconds : seconds) / 60;
  text::FixedText<16> text;
  return text.append(offsetSeconds < 0 ? "-" : "+")
      .appendDecimal(minutes / 60, 2)
      .append(separator)
      .appendDecimal(minutes % 60, 2);
}

}  // namespace platform
