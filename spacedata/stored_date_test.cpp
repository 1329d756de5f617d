/*
 * Feeds a table of stored texts through rfc3339FromStoredDate and compares each result with the
 * exact expected text. The accepted forms come first, then texts that must fall back to the zero
 * instant, so a change in the grammar or in the range checks shows up as a single failing row.
 */
#include "spacedata/stored_date.h"

#include <gtest/gtest.h>

namespace spacedata {
namespace {

TEST(StoredDate, AcceptedFormsComeBackInRfc3339Form) {
  struct Case {
    const char* stored;
    const char* read;
  };
  // Rejection has no signal of its own: a stored text that really names this instant would give
  // the same result.
  constexpr const char* kZeroInstant = "0001-01-01T00:00:00Z";
  // Many rows sit right beside a limit: 2000-02-29 is accepted but 1900-02-29 is not, because a
  // century is a leap year only when divisible by 400. Likewise one trailing Z is dropped, while
  // ZZ leaves a Z that nothing matches.
  const Case cases[] = {
      {"2019-10-05T14:03:27.510Z", "2019-10-05T14:03:27.51Z"},
      {"2019-10-05T14:03:27.000Z", "2019-10-05T14:03:27Z"},
      {"2019-10-05T14:03:27Z", "2019-10-05T14:03:27Z"},
      {"2019-10-05", "2019-10-05T00:00:00Z"},
      {"2019-10-05Z", "2019-10-05T00:00:00Z"},
      {"2019-10-05 14:03", "2019-10-05T14:03:00Z"},
      {"2019-10-05T14:03", "2019-10-05T14:03:00Z"},
      {"2019-10-05 14:03:27", "2019-10-05T14:03:27Z"},
      {"2019-10-05 14:03:27.123456789", "2019-10-05T14:03:27.123456789Z"},
      // Finer than a nanosecond is cut off, and what is left may be no fraction at all.
      {"2019-10-05T14:03:27.1234567899", "2019-10-05T14:03:27.123456789Z"},
      {"2019-10-05T14:03:27.0000000001", "2019-10-05T14:03:27Z"},
      {"2019-10-05T14:03:27.000000001Z", "2019-10-05T14:03:27.000000001Z"},
      {"2019-10-05T14:03:27.5+02:00", "2019-10-05T14:03:27.5+02:00"},
      {"2019-10-05 14:03:27-07:30Z", "2019-10-05T14:03:27-07:30"},
      {"2019-10-05T14:03:27+00:00", "2019-10-05T14:03:27Z"},
      {"2019-10-05T14:03:27-00:00", "2019-10-05T14:03:27Z"},
      {"2020-02-29T23:59:59", "2020-02-29T23:59:59Z"},
      {"2000-02-29", "2000-02-29T00:00:00Z"},
      {"0000-01-01", "0000-01-01T00:00:00Z"},
      // In none of the forms:
      {"2019-02-29", kZeroInstant},
      {"2020-04-31", kZeroInstant},
      {"1900-02-29", kZeroInstant},
      {"2019-13-01", kZeroInstant},
      {"2019-10-00", kZeroInstant},
      {"2019-10-05T24:00", kZeroInstant},
      {"2019-10-05T14:60", kZeroInstant},
      {"2019-10-05T14:03:60", kZeroInstant},
      {"2019-10-05ZZ", kZeroInstant},
      {"2019-10-05T14:03+02:00", kZeroInstant},
      {"2019-10-05T14:03:27.", kZeroInstant},
      {"2019-10-05T14:03:27+0200", kZeroInstant},
      {"2019-10-05T14:03:27+24:00", kZeroInstant},
      {"2019-10-05T14:03:27+02:60", kZeroInstant},
      {"2019-10-05 14:03:27 ", kZeroInstant},
      {"2019-10-05t14:03", kZeroInstant},
      {"2019-1-05", kZeroInstant},
      {"yesterday", kZeroInstant},
      {"2019", kZeroInstant},
      {"", kZeroInstant},
  };
  for (const Case& c : cases) {
    // The rows share one expectation, so the trace is what tells which stored text failed.
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(rfc3339FromStoredDate(c.stored), c.read);
  }
}

}  // namespace
}  // namespace spacedata
