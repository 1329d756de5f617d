#include "platform/local_time.h"

#include <time.h>

#include <cstdint>
#include <utility>

namespace platform {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's civil_from_days), valid
// for every day count that 64-bit seconds can reach.
void civilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

LocalTime utcTime(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t secondOfDay = seconds % 86400;
  if (secondOfDay < 0) {
    secondOfDay += 86400;
    --days;
  }
  LocalTime result{};
  civilFromDays(days, result.year, result.month, result.day);
  result.hour = static_cast<int>(secondOfDay / 3600);
  result.minute = static_cast<int>(secondOfDay / 60 % 60);
  result.second = static_cast<int>(secondOfDay % 60);
  result.offsetSeconds = 0;
  return result;
}

}  // namespace

LocalTime localTime(std::int64_t secondsSinceEpoch) {
  // The C library answers for every instant that its time_t holds and whose year fits tm_year's
  // int. UTC stands in only where it cannot: an instant that time_t cannot hold, which happens
  // only in a build with a 32-bit time_t (the build asks for 64-bit time on every architecture,
  // so this is a guard against wrapping to 1901, not a path that a packaged build takes), and an
  // instant that localtime_r refuses with EOVERFLOW, about 6.8e16 seconds from the epoch.
  if (!std::in_range<time_t>(secondsSinceEpoch)) return utcTime(secondsSinceEpoch);
  const auto instant = static_cast<time_t>(secondsSinceEpoch);
  struct tm parts {};
  if (localtime_r(&instant, &parts) == nullptr) return utcTime(secondsSinceEpoch);
  return LocalTime{
      .year = static_cast<std::int64_t>(parts.tm_year) + 1900,
      .month = parts.tm_mon + 1,
      .day = parts.tm_mday,
      .hour = parts.tm_hour,
      .minute = parts.tm_min,
      .second = parts.tm_sec,
      .offsetSeconds = static_cast<int>(parts.tm_gmtoff),
  };
}

LocalTime localTimeNow() { return localTime(static_cast<std::int64_t>(time(nullptr))); }

void loadLocalTimeZone() { tzset(); }

}  // namespace platform
