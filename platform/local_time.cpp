#include "platform/local_time.h"

#include <time.h>

#include <cerrno>
#include <cstdint>
#include <utility>

#include "platform/date_time.h"

namespace platform {
namespace {

LocalTime inUtc(std::int64_t secondsSinceEpoch) { return {utcDateTime(secondsSinceEpoch), 0}; }

}  // namespace

LocalTime localTime(std::int64_t secondsSinceEpoch) {
  // The C library answers for every instant that its time_t holds and whose year fits tm_year's
  // int. UTC stands in only where it cannot: an instant that time_t cannot hold, which happens
  // only in a build with a 32-bit time_t (the build asks for 64-bit time on every architecture,
  // so this is a guard against wrapping to 1901, not a path that a packaged build takes), and an
  // instant that localtime_r refuses with EOVERFLOW, about 6.8e16 seconds from the epoch.
  if (!std::in_range<time_t>(secondsSinceEpoch)) return inUtc(secondsSinceEpoch);
  const auto instant = static_cast<time_t>(secondsSinceEpoch);
  struct tm parts {};
  if (localtime_r(&instant, &parts) == nullptr) return inUtc(secondsSinceEpoch);
  return LocalTime{
      .dateTime =
          {
              .year = static_cast<std::int64_t>(parts.tm_year) + 1900,
              .month = parts.tm_mon + 1,
              .day = parts.tm_mday,
              .hour = parts.tm_hour,
              .minute = parts.tm_min,
              .second = parts.tm_sec,
          },
      .offsetSeconds = static_cast<int>(parts.tm_gmtoff),
  };
}

LocalTime localTimeNow() { return localTime(static_cast<std::int64_t>(time(nullptr))); }

bool loadLocalTimeZone() {
  // tzset reports nothing; an allocation that failed inside it leaves ENOMEM behind.
  errno = 0;
  tzset();
  return errno != ENOMEM;
}

}  // namespace platform
