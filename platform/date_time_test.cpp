#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace platform {
namespace {

TEST(DateTimeTest, UtcDateTimeOfEveryCount) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  struct Case {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00"},
      {-1, "1969-12-31T23:59:59"},
      {-86400, "1969-12-31T00:00:00"},
      {951782400, "2000-02-29T00:00:00"},
      {4107542399, "2100-02-28T23:59:59"},
      {4107542400, "2100-03-01T00:00:00"},
      {-62135596800, "0001-01-01T00:00:00"},
      {-62135596801, "0000-12-31T23:59:59"},
      {-62198755200, "-0001-01-01T00:00:00"},
      {-74784816000, "-0400-03-01T00:00:00"},  // the first day of a 400-year cycle before year 0
      {kMax, "292277026596-12-04T15:30:07"},
      {kMin, "-292277022657-01-27T08:29:52"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(dateTimeText(utcDateTime(c.seconds), '-', 'T').view(), c.text);
  }
}

TEST(DateTimeTest, IsCalendarDate) {
  // Years of up to sixteen digits have their dates; longer years have none.
  constexpr std::int64_t kLongest = 9'999'999'999'999'999;
  struct Case {
    std::int64_t year;
    int month, day;
    bool exists;
  } cases[] = {
      {2020, 2, 29, true},     {2019, 2, 29, false},        {1900, 2, 29, false},
      {2000, 2, 29, true},     {2019, 4, 30, true},         {2019, 4, 31, false},
      {2019, 12, 31, true},    {2019, 13, 1, false},        {2019, 0, 1, false},
      {2019, 1, 0, false},     {2019, 1, 32, false},        {0, 2, 29, true},
      {-1, 2, 29, false},      {-4, 2, 29, true},           {kLongest, 12, 31, true},
      {-kLongest, 1, 1, true}, {kLongest + 1, 1, 1, false}, {-kLongest - 1, 12, 31, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-" +
                 std::to_string(c.day));
    EXPECT_EQ(isCalendarDate(c.year, c.month, c.day), c.exists);
  }
}

TEST(DateTimeTest, Texts) {
  const DateTime t{.year = 7, .month = 3, .day = 4, .hour = 5, .minute = 6, .second = 7};
  EXPECT_EQ(dateTimeText(t, '/', ' ').view(), "0007/03/04 05:06:07");
  struct Case {
    int offsetSeconds;
    const char* separator;
    const char* text;
  } offsets[] = {
      {0, "", "+0000"},
      {7200, "", "+0200"},
      {-19800, ":", "-05:30"},
      {50400, ":", "+14:00"},
      {-30, "", "-0000"},
      {std::numeric_limits<int>::min(), "", "-59652314"},
      {std::numeric_limits<int>::max(), "", "+59652314"},
  };
  for (const Case& c : offsets) {
    SCOPED_TRACE(c.offsetSeconds);
    EXPECT_EQ(utcOffsetText(c.offsetSeconds, c.separator).view(), c.text);
  }
}

}  // namespace
}  // namespace platform
