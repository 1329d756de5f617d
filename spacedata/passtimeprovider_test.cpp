/*
 * Runs tables of literal bodies through ParseResponse and of instants through IsoDateString. The
 * date text depends on the process's time zone, so each date test sets one with ScopedTz before it
 * converts anything. Exact texts are compared wherever a table lists them; at the edges of the
 * calendar only the form is checked, by isIsoDateForm.
 */
#include "spacedata/passtimeprovider.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "tests/support/scoped_env.h"
#include "tests/support/text_shape.h"

namespace spacedata {
namespace {

// The output order is fixed, risetime before duration, even where the body has them the other way
// round. A missing duration or a null pass yields zeros, while a missing or null list stays null
// and so remains distinct from an empty one.
TEST(PassTimeProviderTest, ParseResponseWritesThePassList) {
  struct Case {
    std::string_view name;
    std::string_view body;
    // The line end belongs to the document, so each expected text carries it.
    std::string_view document;
  } cases[] = {
      {"two passes in service order",
       R"({"message":"success","response":[{"risetime":1571675592,"duration":634},)"
       R"({"risetime":1571681400,"duration":-5}]})",
       "[{\"risetime\":1571675592,\"duration\":634},{\"risetime\":1571681400,\"duration\":-5}]\n"},
      {"members beyond the two are dropped",
       R"({"message":"success","request":{"passes":5},)"
       R"("response":[{"duration":10,"risetime":20,"elevation":45}]})",
       "[{\"risetime\":20,\"duration\":10}]\n"},
      {"a pass without duration", R"({"message":"success","response":[{"risetime":7}]})",
       "[{\"risetime\":7,\"duration\":0}]\n"},
      {"a null pass", R"({"message":"success","response":[null]})",
       "[{\"risetime\":0,\"duration\":0}]\n"},
      {"no response", R"({"message":"success"})", "null\n"},
      {"a null response", R"({"message":"success","response":null})", "null\n"},
      {"an empty response", R"({"message":"success","response":[]})", "[]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = PassTimeProvider().ParseResponse(c.body);
    // The streamed message is evaluated only when the expectation fails, so error() is never
    // called on a result that holds a document.
    EXPECT_TRUE(document.has_value()) << document.error().message;
    if (!document) continue;
    EXPECT_EQ(*document, c.document);
  }
}

// Messages are compared whole, as they reach the user in the fatal line. A wrong type inside a
// pass is reported by its field path, without an index into the list; a pass that is itself a
// number is reported by the record's type name.
TEST(PassTimeProviderTest, ParseResponseFailures) {
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {"", "empty or unset jsonData parameter"},
      {R"({"message":"failure","response":[]})", "result json contains error message: failure"},
      {R"({"message":"success","response":[{"risetime":1.5,"duration":1}]})",
       "cannot decode number 1.5 into field risingTimes.response.risetime of type integer"},
      {R"({"message":"success","response":[1]})",
       "cannot decode number into value of type spacedata.Risings"},
      {R"({"message":"success","response":{}})",
       "cannot decode object into field risingTimes.response of type list of spacedata.Risings records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto document = PassTimeProvider().ParseResponse(c.body);
    EXPECT_FALSE(document.has_value());
    // Without an error there is no message to compare, so the loop moves on and the remaining
    // cases still run.
    if (document) continue;
    EXPECT_EQ(document.error().message, c.error);
  }
}

// The pairs one second apart straddle clock changes. In Berlin 1553993999 reads 01:59:59+0100 and
// the next second 03:00:00+0200. In New York 1572760799 reads 01:59:59-0400 and the next second
// 01:00:00-0500, where only the offset tells the repeated hour apart.
TEST(RisingsTest, IsoDateStringInTheLocalZone) {
  struct Case {
    // In POSIX zone texts a positive offset lies west of UTC, so XYZ-3:30 is east and prints
    // +0330, and EST5EDT in summer time prints -0400.
    const char* zone;
    std::int64_t rising;
    std::string_view text;
  } cases[] = {
      {"UTC", 0, "1970-01-01T00:00:00+0000"},
      {"", 0, "1970-01-01T00:00:00+0000"},
      {"UTC", -1, "1969-12-31T23:59:59+0000"},
      {"UTC", -2208988800, "1900-01-01T00:00:00+0000"},
      {"UTC", 253402300799, "9999-12-31T23:59:59+0000"},
      {"UTC", 253402300800, "10000-01-01T00:00:00+0000"},
      {"Asia/Kolkata", 0, "1970-01-01T05:30:00+0530"},
      {"Europe/Berlin", 0, "1970-01-01T01:00:00+0100"},
      {"Europe/Berlin", 1553993999, "2019-03-31T01:59:59+0100"},
      {"Europe/Berlin", 1553994000, "2019-03-31T03:00:00+0200"},
      {"Europe/Berlin", 1572742799, "2019-11-03T01:59:59+0100"},
      {"America/New_York", 1572760799, "2019-11-03T01:59:59-0400"},
      {"America/New_York", 1572760800, "2019-11-03T01:00:00-0500"},
      {"XYZ-3:30", 0, "1970-01-01T03:30:00+0330"},
      {"EST5EDT,M3.2.0,M11.1.0", 1553994000, "2019-03-30T21:00:00-0400"},
      // Beyond the C library's calendar the instant is given in UTC.
      {"Europe/Berlin", std::numeric_limits<std::int64_t>::max(),
       "292277026596-12-04T15:30:07+0000"},
      {"Europe/Berlin", std::numeric_limits<std::int64_t>::min(),
       "-292277022657-01-27T08:29:52+0000"},
      {"UTC", 100000000000000000, "3168875820-09-06T09:46:40+0000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.zone << " " << c.rising);
    // Must be set before the conversion below, and anew for each case, since the zone varies by
    // row.
    testing_support::ScopedTz zone(c.zone);
    // The outer parentheses keep the comma between the initializers from splitting the macro's
    // arguments.
    EXPECT_EQ((Risings{.Rising = c.rising, .Duration = 1}).IsoDateString(), c.text);
  }
}

// Past 2038 the zone's rules still hold on every architecture, as the build asks for a 64-bit
// time_t everywhere.
TEST(RisingsTest, IsoDateStringAfter2038KeepsTheZoneRules) {
  // Four bytes could not hold 2147483648, the second instant of the table.
  EXPECT_EQ(sizeof(time_t), 8u);
  struct Case {
    std::int64_t rising;
    std::string_view text;
  } cases[] = {
      {2147483647, "2038-01-19T04:14:07+0100"},  // the last second of a 32-bit time_t
      {2147483648, "2038-01-19T04:14:08+0100"}, {2208988800, "2040-01-01T01:00:00+0100"},
      {2224713600, "2040-07-01T02:00:00+0200"},  // summer time
      {4102444800, "2100-01-01T01:00:00+0100"},
  };
  testing_support::ScopedTz zone("Europe/Berlin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rising);
    EXPECT_EQ((Risings{.Rising = c.rising, .Duration = 1}).IsoDateString(), c.text);
  }
}

// Whether text is "2026-12-16T08:01:12+0100" in form: a year of four or more digits, negative ones
// signed, and an offset east or west of UTC.
bool isIsoDateForm(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  // Counted after the sign is gone, so that -292277022657 passes as a year of twelve digits.
  const std::size_t year = testing_support::leadingDigits(text);
  if (year < 4) return false;
  text.remove_prefix(year);
  constexpr std::string_view kAfterYear = "-99-99T99:99:99";
  constexpr std::string_view kOffset = "9999";
  // The exact length rules out trailing text and makes the index below valid: after the year, 15
  // characters, a sign and 4 digits must remain, 20 in all.
  if (text.size() != kAfterYear.size() + 1 + kOffset.size()) return false;
  const char sign = text[kAfterYear.size()];
  return testing_support::hasShape(text.substr(0, kAfterYear.size()), kAfterYear) &&
         (sign == '+' || sign == '-') &&
         testing_support::hasShape(text.substr(kAfterYear.size() + 1), kOffset);
}

// The year 1 instants (-62135596800 is 0001-01-01T00:00:00 in UTC) need padding to pass, as
// isIsoDateForm refuses a year of fewer than four digits.
TEST(RisingsTest, IsoDateStringIsWellFormedAtTheEdgesOfTheCalendar) {
  testing_support::ScopedTz zone("Europe/Berlin");
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Around the last second that the C library's int year can hold, on both sides of the epoch.
  for (std::int64_t rising :
       {kMin, kMin + 1, std::int64_t{-67768040609740800}, std::int64_t{-67768040609740801},
        std::int64_t{-62135596800}, std::int64_t{-62135596801}, std::int64_t{67768036191676799},
        std::int64_t{67768036191676800}, kMax - 1, kMax}) {
    // Duration is left out because the text is built from Rising alone.
    const std::string text = Risings{.Rising = rising}.IsoDateString();
    EXPECT_TRUE(isIsoDateForm(text)) << rising << ": " << text;
  }
}

}  // namespace
}  // namespace spacedata
