#include "platform/local_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/date_time.h"
#include "tests/support/scoped_env.h"

namespace platform {
namespace {

TEST(LocalTimeTest, InTheZoneOrInUtcBeyondTheCLibrarysCalendar) {
  // The last second of the year whose tm_year is the largest int.
  constexpr std::int64_t kLastOfTheCLibrary = 67'768'036'191'676'799;
  struct Case {
    const char* zone;
    std::int64_t seconds;
    const char* text;
    int offsetSeconds;
  } cases[] = {
      {"UTC", 1571675592, "2019-10-21T16:33:12", 0},
      {"Europe/Berlin", 1571675592, "2019-10-21T18:33:12", 7200},
      {"Europe/Berlin", 1553994000, "2019-03-31T03:00:00", 7200},
      {"UTC", kLastOfTheCLibrary, "2147485547-12-31T23:59:59", 0},
      {"UTC", kLastOfTheCLibrary + 1, "2147485548-01-01T00:00:00", 0},
      // An hour east of UTC, that second is in a year beyond the C library's.
      {"Europe/Berlin", kLastOfTheCLibrary, "2147485547-12-31T23:59:59", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
    const testing_support::ScopedTz zone(c.zone);
    const LocalTime local = localTime(c.seconds);
    EXPECT_EQ(dateTimeText(local.dateTime, '-', 'T').view(), c.text);
    EXPECT_EQ(local.offsetSeconds, c.offsetSeconds);
  }
}

}  // namespace
}  // namespace platform
