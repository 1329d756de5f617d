/*
 * Exercises the JSON reader through its two entry points: scanFirstValue for syntax and end
 * offsets, decode for binding into C++ targets. Small record types list their keys and members in
 * jsonFields, and most tests loop over a table of inputs, comparing stored values or exact error
 * texts. errorOf and mismatchOf flatten a result into one string, so a row needs only plain text
 * to compare with. Targets are local to each test, so the tests can run in any order. The corpus
 * test also needs JSON_TEST_SUITE_DIR, a macro that must name a directory of sample files.
 */
#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/schema.h"

namespace platform::json {
namespace {

// Smallest record, nested in Sighting to show that binding and error paths reach below the top
// level.
struct Position {
  std::string latitude;
  std::string longitude;

  // Mismatch texts show this name whole when the record itself is the type ("of type
  // test.position"). A field path that begins at a record uses only the part after the dot, as in
  // "sighting.timestamp" for test.sighting. Renaming a type therefore changes the expected texts
  // below.
  static constexpr std::string_view kJsonTypeName = "test.position";
  static constexpr auto jsonFields() {
    return std::tuple{field("latitude", &Position::latitude),
                      field("longitude", &Position::longitude)};
  }
};

// Holds a text, an integer and a record, so a single target covers three kinds of member.
struct Sighting {
  std::string message;
  // The initializer matters: the test for late syntax errors expects 0 in a record that decode
  // never wrote to, and without it that read would be of an indeterminate value.
  std::int64_t timestamp = 0;
  Position iss_position;

  static constexpr std::string_view kJsonTypeName = "test.sighting";
  static constexpr auto jsonFields() {
    return std::tuple{field("message", &Sighting::message),
                      field("timestamp", &Sighting::timestamp),
                      field("iss_position", &Sighting::iss_position)};
  }
};

// Used as an element of lists and maps. Reached through Crew, a bad name is reported as
// crew.people.name; reached through a bare list or map, the path starts at person.
struct Person {
  std::string name;
  std::string craft;

  static constexpr std::string_view kJsonTypeName = "test.person";
  static constexpr auto jsonFields() {
    return std::tuple{field("name", &Person::name), field("craft", &Person::craft)};
  }
};

// Covers the container shapes: a list of records, a map whose values are lists, and a list that
// may be absent.
struct Crew {
  std::vector<Person> people;
  std::map<std::string, std::vector<std::string>> byCraft;
  // Optional, so that JSON null (no list) and [] (an empty list) leave different results; a plain
  // vector would be empty for both.
  std::optional<std::vector<std::int64_t>> times;

  static constexpr std::string_view kJsonTypeName = "test.crew";
  static constexpr auto jsonFields() {
    return std::tuple{field("people", &Crew::people), field("byCraft", &Crew::byCraft),
                      field("times", &Crew::times)};
  }
};

// Two keys that differ only in letter case, to tell exact matches from folded ones.
struct Cased {
  std::string lower;
  std::string upper;
  std::string other;

  static constexpr std::string_view kJsonTypeName = "test.cased";
  static constexpr auto jsonFields() {
    // The order counts: a key such as "kEY" matches neither spelling exactly, and the expected
    // result puts it in lower, the first entry that matches when case is ignored. Swapping the
    // first two entries would change those rows.
    return std::tuple{field("key", &Cased::lower), field("KEY", &Cased::upper),
                      field("Other", &Cased::other)};
  }
};

// Repeats open depth times, then inner, then close depth times: nested(2, "[", "]", "1") gives
// [[1]]. An empty close leaves the containers open, for inputs that must fail before their end is
// reached.
std::string nested(std::size_t depth, std::string_view open, std::string_view close,
                   std::string_view inner = "") {
  std::string text;
  // This is the exact final length, so even the million-level inputs are built without regrowing
  // the string.
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) {
    text += open;
  }
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) {
    text += close;
  }
  return text;
}

// Scan errors read "EOF", "unexpected EOF" or start with "invalid character", so "accepted" cannot
// be mistaken for one of them.
std::string errorOf(std::string_view input) {
  auto end = scanFirstValue(input);
  return end ? "accepted" : end.error().message;
}

// Pins the wording, not just the refusal. Plain "EOF" is kept for input with no value at all,
// while input that stops inside a value gives "unexpected EOF".
TEST(JsonScan, RefusesWithExactTexts) {
  struct Case {
    std::string_view input;
    std::string_view error;
  };
  // Some rows show where a token ends. In "[01]" the number is complete after the 0, so the 1 is
  // blamed as a byte after an array element, not as a bad number. Bytes from 0x80 up are shown as
  // the character with that code: 0xE9 becomes U+00E9, which is C3 A9 in UTF-8.
  const Case cases[] = {
      {"", "EOF"},
      {" \t\r\n", "EOF"},
      {"tru", "unexpected EOF"},
      {"-", "unexpected EOF"},
      {"1.", "unexpected EOF"},
      {"1e", "unexpected EOF"},
      {"1e-", "unexpected EOF"},
      {"\"abc", "unexpected EOF"},
      {"\"ab\\", "unexpected EOF"},
      {"\"\\u12", "unexpected EOF"},
      {"[1,", "unexpected EOF"},
      {"{\"a\"", "unexpected EOF"},
      {"{\"a\":1 ", "unexpected EOF"},
      {"<html>", "invalid character '<' looking for beginning of value"},
      {"[1,]", "invalid character ']' looking for beginning of value"},
      {"{1:2}", "invalid character '1' looking for beginning of object key string"},
      {"{\"a\":1,}", "invalid character '}' looking for beginning of object key string"},
      {"{\"a\" \"b\"}", "invalid character '\"' after object key"},
      {"{\"a\":1 \"b\":2}", "invalid character '\"' after object key:value pair"},
      {"[1 2]", "invalid character '2' after array element"},
      {"[01]", "invalid character '1' after array element"},
      {"[1}", "invalid character '}' after array element"},
      {"\"a\nb\"", "invalid character '\\n' in string literal"},
      {"\"a\tb\"", "invalid character '\\t' in string literal"},
      {"\"a\x1f\"", "invalid character '\\x1f' in string literal"},
      {"\"\\x\"", "invalid character 'x' in string escape code"},
      {"\"\\'\"", "invalid character '\\'' in string escape code"},
      {"\"\\u12g4\"", "invalid character 'g' in \\u hexadecimal character escape"},
      {"-a", "invalid character 'a' in numeric literal"},
      {"[-.5]", "invalid character '.' in numeric literal"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal"},
      {"[2E.]", "invalid character '.' in exponent of numeric literal"},
      {"trUe", "invalid character 'U' in literal true (expecting 'u')"},
      {"fals0", "invalid character '0' in literal false (expecting 'e')"},
      {"nul", "unexpected EOF"},
      {"nill", "invalid character 'i' in literal null (expecting 'u')"},
      // How each kind of byte is shown between the quotes.
      {"\\", "invalid character '\\\\' looking for beginning of value"},
      {"'a'", "invalid character '\\'' looking for beginning of value"},
      {"\x01", "invalid character '\\x01' looking for beginning of value"},
      {"\x7f", "invalid character '\\x7f' looking for beginning of value"},
      {"\v", "invalid character '\\v' looking for beginning of value"},
      {"\a", "invalid character '\\a' looking for beginning of value"},
      {std::string_view("\0", 1), "invalid character '\\x00' looking for beginning of value"},
      {"\xEF\xBB\xBF{}", "invalid character '\xC3\xAF' looking for beginning of value"},
      {"\x80", "invalid character '\\u0080' looking for beginning of value"},
      {"\xA0", "invalid character '\\u00a0' looking for beginning of value"},
      {"\xAD", "invalid character '\\u00ad' looking for beginning of value"},
      {"\xA1", "invalid character '\xC2\xA1' looking for beginning of value"},
      {"\xFF", "invalid character '\xC3\xBF' looking for beginning of value"},
      {"[\xE9]", "invalid character '\xC3\xA9' looking for beginning of value"},
  };
  for (const Case& c : cases) {
    // Adds the row's input to a failure message, since the assertion line is the same for the
    // whole table.
    SCOPED_TRACE(c.input);
    EXPECT_EQ(errorOf(c.input), c.error);
  }
}

// The offset counts from the start of the input, leading whitespace included: " {} trailing" gives
// 1 + 2 = 3. What follows the value has no say, so "01" ends at 1 and "truex" at 4.
TEST(JsonScan, StopsAtTheEndOfTheFirstValue) {
  struct Case {
    std::string_view input;
    std::size_t end;
  };
  const Case cases[] = {
      {" {} trailing", 3},
      {"01", 1},
      {"-01", 2},
      {"123abc", 3},
      {"1.5e+3,", 6},
      {"0.0E-0]", 6},
      {"truex", 4},
      {"null null", 4},
      {"\"a\"\"b\"", 3},
      {"[]]", 2},
      {"{\"a\":[1,{\"b\":null}]}}{", 20},
      {"\"\xFF\xC0\x80\"", 5},  // invalid UTF-8 is no syntax error
      {"\"\\ud800\"", 8},
      {"[1]\n<html>", 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    auto end = scanFirstValue(c.input);
    // The streamed text is evaluated only when the check fails, so error() is not called on a
    // result that holds a value.
    EXPECT_TRUE(end) << end.error().message;
    // EXPECT_TRUE does not stop the test, and *end on a failed result would be undefined; moving
    // on still lets the later rows run.
    if (!end) continue;
    EXPECT_EQ(*end, c.end);
  }
}

TEST(JsonScan, BoundsNestingDepth) {
  // The limit is checked before a container is opened: the 10000th finds 9999 open and passes, the
  // 10001st finds 10000 open and is refused.
  EXPECT_EQ(errorOf(nested(10000, "[", "]")), "accepted");
  EXPECT_EQ(errorOf(nested(10001, "[", "]")), "invalid character '[' exceeded max depth");
  // Nothing is closed here, so the depth error rather than "unexpected EOF" shows that scanning
  // stopped at the limit and did not run on to the end of the input.
  EXPECT_EQ(errorOf(nested(1'000'000, "[", "")), "invalid character '[' exceeded max depth");
  EXPECT_EQ(errorOf(nested(1'000'000, "{\"a\":", "")), "invalid character '{' exceeded max depth");
}

// The longitude comes before the latitude in the input although jsonFields lists them the other
// way round: members bind by key, not by position.
TEST(JsonDecode, BindsRecordsListsAndMaps) {
  Sighting sighting;
  ASSERT_TRUE(decode(R"({"message": "success", "timestamp": -1700000000,
      "iss_position": {"longitude": "-12.5", "latitude": "51.25"}})",
                     sighting));
  EXPECT_EQ(sighting.message, "success");
  EXPECT_EQ(sighting.timestamp, -1700000000);
  EXPECT_EQ(sighting.iss_position.latitude, "51.25");
  EXPECT_EQ(sighting.iss_position.longitude, "-12.5");

  Crew crew;
  ASSERT_TRUE(decode(R"({"people": [{"name": "A", "craft": "ISS"}, {"craft": "Tiangong"}],
      "byCraft": {"ISS": ["A", "B"], "": []}, "times": [3, -4]})",
                     crew));
  // ASSERT rather than EXPECT, because the lines below index the list and must not run if it is
  // shorter.
  ASSERT_EQ(crew.people.size(), 2u);
  EXPECT_EQ(crew.people[0].name, "A");
  // The second person has no name member, so the field keeps its empty default.
  EXPECT_EQ(crew.people[1].name, "");
  EXPECT_EQ(crew.people[1].craft, "Tiangong");
  using Names = std::vector<std::string>;
  // The empty key is an ordinary map key, and its empty list is stored rather than dropped.
  EXPECT_EQ(crew.byCraft, (std::map<std::string, Names>{{"ISS", {"A", "B"}}, {"", {}}}));
  // Comparing an optional with a vector is true only if the optional holds a value, so this also
  // proves that the list is present.
  EXPECT_EQ(crew.times, (std::vector<std::int64_t>{3, -4}));

  std::vector<Person> list;
  ASSERT_TRUE(decode(R"([{"name":"x"}])", list));
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].name, "x");
}

TEST(JsonDecode, IgnoresBytesAfterTheFirstValue) {
  Sighting sighting;
  ASSERT_TRUE(decode("{\"message\":\"success\"}\n{\"message\":\"second\"} <garbage", sighting));
  EXPECT_EQ(sighting.message, "success");

  // A bare scalar can be decoded with no record around it; the number ends at the "a", which is
  // never judged.
  std::int64_t number = 0;
  ASSERT_TRUE(decode("123abc", number));
  EXPECT_EQ(number, 123);
}

// The message and timestamp are complete before the bad bracket, so a decoder that stored as it
// parsed would have filled them. decode scans the whole value before it creates a Cursor, so both
// keep their defaults.
TEST(JsonDecode, StoresNothingWhenTheSyntaxFailsLater) {
  Sighting sighting;
  auto result = decode(R"({"message": "success", "timestamp": 5, "iss_position": {]})", sighting);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message,
            "invalid character ']' looking for beginning of object key string");
  EXPECT_EQ(sighting.message, "");
  EXPECT_EQ(sighting.timestamp, 0);
}

// An exact match takes priority: "KEY" goes to upper although "key" is listed first and would
// match if case were ignored.
TEST(JsonDecode, MatchesKeysExactlyFirstThenIgnoringCase) {
  struct Case {
    std::string_view input;
    Cased expected;
  };
  const Case cases[] = {
      {R"({"key":"1"})", {"1", "", ""}},
      {R"({"KEY":"1"})", {"", "1", ""}},
      {R"({"Key":"1"})", {"1", "", ""}},
      {R"({"kEY":"1"})", {"1", "", ""}},
      {R"({"other":"1","OTHER":"2"})", {"", "", "2"}},
      {R"({"ke\u0079":"1"})", {"1", "", ""}},
      {R"({"keys":"1","ke":"2"})", {"", "", ""}},
      // Only ASCII letters fold: a Kelvin sign is not a K.
      {"{\"\xE2\x84\xAA"
       "EY\":\"1\"}",
       {"", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    Cased cased;
    EXPECT_TRUE(decode(c.input, cased));
    // All three members are compared, so a value stored under the wrong one fails as surely as a
    // missing value.
    EXPECT_EQ(cased.lower, c.expected.lower);
    EXPECT_EQ(cased.upper, c.expected.upper);
    EXPECT_EQ(cased.other, c.expected.other);
  }
}

// Repeated keys do not all act alike: records merge field by field, maps merge key by key, and
// lists and scalars are replaced.
TEST(JsonDecode, LaterDuplicateKeysBindOverEarlierOnes) {
  Sighting sighting;
  ASSERT_TRUE(decode(R"({"message":"a","MESSAGE":"b","iss_position":{"latitude":"1"},
      "iss_position":{"longitude":"2"}})",
                     sighting));
  EXPECT_EQ(sighting.message, "b");
  // Set by the first iss_position and kept, since the second one names only the longitude.
  EXPECT_EQ(sighting.iss_position.latitude, "1");
  EXPECT_EQ(sighting.iss_position.longitude, "2");

  Crew crew;
  ASSERT_TRUE(decode(R"({"people":[{"name":"a"},{"name":"b"}],"people":[{"craft":"c"}],
      "byCraft":{"x":["1"],"y":["2"],"x":["3"]},"times":[1,2],"times":[]})",
                     crew));
  ASSERT_EQ(crew.people.size(), 1u);
  // The new first element starts from an empty record; a leftover "a" here would mean that the old
  // element had been reused.
  EXPECT_EQ(crew.people[0].name, "");
  EXPECT_EQ(crew.people[0].craft, "c");
  using Names = std::vector<std::string>;
  // The second x replaces the list ["1"] rather than adding to it, giving ["3"].
  EXPECT_EQ(crew.byCraft, (std::map<std::string, Names>{{"x", {"3"}}, {"y", {"2"}}}));
  // An empty list must still be a present one: a times without a value would not equal an empty
  // vector.
  EXPECT_EQ(crew.times, std::vector<std::int64_t>{});
}

TEST(JsonDecode, NullGivesTheZeroValueAtEveryDepth) {
  // Starts from non-zero values, so each empty text or 0 checked below must come from a null.
  Sighting sighting{"kept", 7, {"1", "2"}};
  ASSERT_TRUE(
      decode(R"({"message":null,"timestamp":null,"iss_position":{"latitude":null}})", sighting));
  EXPECT_EQ(sighting.message, "");
  EXPECT_EQ(sighting.timestamp, 0);
  EXPECT_EQ(sighting.iss_position.latitude, "");
  // Inside a record that is given as an object, only the members named in the input change, so the
  // longitude keeps its old value.
  EXPECT_EQ(sighting.iss_position.longitude, "2");
  sighting = {"kept", 7, {"1", "2"}};
  // A null for the whole document clears every field, unlike the object above, which left the
  // longitude alone.
  ASSERT_TRUE(decode(" null", sighting));
  EXPECT_EQ(sighting.message, "");
  EXPECT_EQ(sighting.timestamp, 0);
  EXPECT_EQ(sighting.iss_position.latitude, "");
  ASSERT_TRUE(decode(R"({"message":"a","iss_position":{"latitude":"1"},"message":null,
      "iss_position":null})",
                     sighting));
  EXPECT_EQ(sighting.message, "");
  EXPECT_EQ(sighting.iss_position.latitude, "");

  Crew crew;
  ASSERT_TRUE(decode(R"({"people":[null,{"name":"a"}],"byCraft":{"x":null},"times":null})", crew));
  // A null element still takes its place in the list, as a record of zero values; it is not
  // skipped.
  ASSERT_EQ(crew.people.size(), 2u);
  EXPECT_EQ(crew.people[0].name, "");
  EXPECT_EQ(crew.people[1].name, "a");
  // A null map value keeps its key and stores an empty list under it.
  EXPECT_EQ(crew.byCraft, (std::map<std::string, std::vector<std::string>>{{"x", {}}}));
  EXPECT_FALSE(crew.times);
  ASSERT_TRUE(decode(R"({"people":[{"name":"a"}],"times":[1],"byCraft":{"x":["1"]},
      "people":null,"times":null,"byCraft":null})",
                     crew));
  EXPECT_TRUE(crew.people.empty());
  EXPECT_FALSE(crew.times);
  EXPECT_TRUE(crew.byCraft.empty());
}

// Decodes into a fresh T and returns the error text. Each instantiation has the same signature, so
// a table can hold plain function pointers that pair a target type with an input.
template <class T>
std::string mismatchOf(std::string_view input) {
  T target{};
  auto result = decode(input, target);
  return result ? "decoded" : result.error().message;
}

TEST(JsonDecode, NamesTheKindAndPlaceOfAMismatch) {
  struct Case {
    std::string (*decodeInto)(std::string_view);
    std::string_view input;
    std::string_view error;
  };
  // A path names fields but no list index, so the bad second person gives crew.people.name. A list
  // element or map value that is itself of the wrong kind is called just "value". The number's
  // literal is quoted only where the target takes numbers but not this one: 1.5 into an integer
  // shows it, a number into text does not.
  const Case cases[] = {
      {mismatchOf<Sighting>, R"({"timestamp":"1"})",
       "cannot decode string into field sighting.timestamp of type integer"},
      {mismatchOf<Sighting>, R"({"iss_position":{"latitude":1}})",
       "cannot decode number into field sighting.iss_position.latitude of type text"},
      {mismatchOf<Sighting>, R"({"iss_position":true})",
       "cannot decode bool into field sighting.iss_position of type test.position"},
      {mismatchOf<Sighting>, R"({"message":{"a":1}})",
       "cannot decode object into field sighting.message of type text"},
      {mismatchOf<Sighting>, R"({"timestamp":1.5})",
       "cannot decode number 1.5 into field sighting.timestamp of type integer"},
      {mismatchOf<Sighting>, "[]", "cannot decode array into value of type test.sighting"},
      {mismatchOf<Sighting>, "false", "cannot decode bool into value of type test.sighting"},
      // The first mismatch in document order wins.
      {mismatchOf<Sighting>, R"({"timestamp":"x","message":1})",
       "cannot decode string into field sighting.timestamp of type integer"},
      {mismatchOf<Crew>, R"({"people":{}})",
       "cannot decode object into field crew.people of type list of test.person records"},
      {mismatchOf<Crew>, R"({"people":[{"name":"a"},{"name":5}]})",
       "cannot decode number into field crew.people.name of type text"},
      {mismatchOf<Crew>, R"({"people":["x"]})",
       "cannot decode string into value of type test.person"},
      {mismatchOf<Crew>, R"({"byCraft":[]})",
       "cannot decode array into field crew.byCraft of type map from text to list of texts"},
      {mismatchOf<Crew>, R"({"byCraft":{"ISS":"x"}})",
       "cannot decode string into value of type list of texts"},
      {mismatchOf<Crew>, R"({"byCraft":{"ISS":[1]}})",
       "cannot decode number into value of type text"},
      {mismatchOf<Crew>, R"({"times":"x"})",
       "cannot decode string into field crew.times of type list of integers"},
      {mismatchOf<Crew>, R"({"times":[1e3]})",
       "cannot decode number 1e3 into value of type integer"},
      {mismatchOf<std::vector<Person>>, "{}",
       "cannot decode object into value of type list of test.person records"},
      {mismatchOf<std::vector<Person>>, R"([{"craft":[]}])",
       "cannot decode array into field person.craft of type text"},
      {mismatchOf<std::map<std::string, Person>>, R"({"a":{"name":true}})",
       "cannot decode bool into field person.name of type text"},
      {mismatchOf<std::string>, "12", "cannot decode number into value of type text"},
      // Nested types are named in words all the way down.
      {mismatchOf<std::vector<std::vector<std::string>>>, "[{}]",
       "cannot decode object into value of type list of texts"},
      {mismatchOf<std::vector<std::vector<std::string>>>, "{}",
       "cannot decode object into value of type list of lists of texts"},
      {mismatchOf<std::vector<std::map<std::string, std::int64_t>>>, "1",
       "cannot decode number into value of type list of maps from text to integer"},
      {mismatchOf<std::map<std::string, std::vector<Person>>>, "[]",
       "cannot decode array into value of type map from text to list of test.person records"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.decodeInto(c.input), c.error);
  }
}

TEST(JsonDecode, ReadsInt64OnlyWithinRange) {
  struct Case {
    std::string_view literal;
    std::optional<std::int64_t> value;
  };
  // Covers both limits and the first integer beyond each. 18446744073709551616 is 2^64, which
  // would wrap to 0 in unchecked 64-bit arithmetic. A fraction or exponent is refused by its form,
  // even where the value is whole, as in 1e3 or 1.0.
  const Case cases[] = {
      {"0", 0},
      {"-0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"123456789012345678901234567890", std::nullopt},
      {"1e3", std::nullopt},
      {"1E+0", std::nullopt},
      {"1.0", std::nullopt},
      {"-0.0", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.literal);
    // 42 is not the value of any row, so finding it after a failure proves that the target was not
    // written to.
    std::int64_t value = 42;
    auto result = decode(c.literal, value);
    if (c.value) {
      EXPECT_TRUE(result) << result.error().message;
      EXPECT_EQ(value, *c.value);
    } else {
      EXPECT_FALSE(result);
      // Calling error() on a result that succeeded would be undefined, so the row ends here once
      // the failure is recorded.
      if (result) continue;
      EXPECT_EQ(result.error().message,
                "cannot decode number " + std::string(c.literal) + " into value of type integer");
      EXPECT_EQ(value, 42);
    }
  }
}

// The skipped members are traps: numbers far outside the range of a double, brackets and an
// escaped quote inside a string, and a string ending in an escaped backslash, whose next quote
// does close it. The timestamp inside "after" must not reach the outer field.
TEST(JsonDecode, SkipsUnknownMembersOfAnyShape) {
  Sighting sighting;
  ASSERT_TRUE(decode(R"({"big": 1e400, "long": -123456789012345678901234567890.5e-99999,
      "odd": [true, false, null, {"k": "v\"}]"}, [[]], ""], "s": "x\\",
      "message": "success", "after": {"timestamp": "not mine"}, "timestamp": 1})",
                     sighting));
  EXPECT_EQ(sighting.message, "success");
  EXPECT_EQ(sighting.timestamp, 1);
}

TEST(JsonDecode, RefusesDeepNestingWithoutExhaustingTheStack) {
  Sighting sighting;
  // The limit is met during the syntax scan, before binding begins, so the unknown key "skip" does
  // not spare its value from the check.
  auto deep = decode("{\"skip\":" + nested(1'000'000, "[", "]") + "}", sighting);
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "invalid character '[' exceeded max depth");

  std::vector<Person> people;
  // An object does not fit a list target, yet the depth error is the one reported, because the
  // scan comes before any look at the target type.
  auto deepObjects = decode(nested(1'000'000, "{\"a\":", "}", "1"), people);
  ASSERT_FALSE(deepObjects);
  EXPECT_EQ(deepObjects.error().message, "invalid character '{' exceeded max depth");

  // Depths within the limit are skipped without recursion.
  ASSERT_TRUE(
      decode(R"({"skip":)" + nested(9999, "{\"a\":", "}", "1") + R"(,"message":"ok"})", sighting));
  EXPECT_EQ(sighting.message, "ok");

  Crew crew;
  auto bound = decode(R"({"byCraft":{"x":[]},"other":)" + nested(500, "[", "]") + "}", crew);
  EXPECT_TRUE(bound);
  // The outermost array is the list itself; the next bracket stands where a person record should,
  // and decoding ends there.
  EXPECT_EQ(mismatchOf<Crew>(R"({"people":)" + nested(500, "[", "]") + "}"),
            "cannot decode array into value of type test.person");
}

// Compares the exact UTF-8 bytes that escapes and raw bytes decode to, including malformed ones,
// which are replaced rather than refused.
TEST(JsonDecode, DecodesStrings) {
  struct Case {
    std::string_view json;
    std::string_view text;
  };
  const Case cases[] = {
      {R"("plain")", "plain"},
      {R"("")", ""},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("a\u0000b")", std::string_view("a\0b", 3)},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00x")", "\xF0\x9F\x98\x80x"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00x")", "\xEF\xBF\xBDx"},
      {R"("\udfff")", "\xEF\xBF\xBD"},
      {R"("\ud800x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\ud800\n")", "\xEF\xBF\xBD\n"},
      {"\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\"",
       "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"\"a\xFF"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"\"\xE2\x82\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xF4\x90\x80\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Starts non-empty to show that decoding replaces the old text; the row for "" would otherwise
    // pass without anything being stored.
    std::string text = "previous";
    EXPECT_TRUE(decode(c.json, text));
    EXPECT_EQ(text, c.text);
  }
}

// Binary mode keeps the bytes as they are on disk, with no newline translation. A file that cannot
// be opened yields an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The four characters are JSON's whitespace; an empty rest counts as blank too.
bool onlyBlanks(std::string_view rest) {
  return rest.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Names starting with y_ must scan. Names starting with n_ must either fail or leave something
// other than whitespace behind, because scanFirstValue accepts a valid value followed by junk: for
// "[1]x" it returns 3 and the rest is "x". Files with other prefixes are scanned with no verdict
// on the outcome.
TEST(JsonScan, AgreesWithTheParsingTestCorpus) {
  const std::filesystem::path corpus = JSON_TEST_SUITE_DIR;
  std::size_t seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".json") {
      continue;
    }
    SCOPED_TRACE(name);
    const std::string input = readFile(entry.path());
    auto end = scanFirstValue(input);
    ++seen;
    if (name.starts_with("y_")) {
      EXPECT_TRUE(end) << end.error().message;
    } else if (name.starts_with("n_") && end) {
      EXPECT_FALSE(onlyBlanks(std::string_view(input).substr(*end)));
    }
  }
  // Without this check a directory holding no .json files would let the test pass having checked
  // nothing.
  EXPECT_GT(seen, 0u) << "no corpus files in " << corpus;
}

}  // namespace
}  // namespace platform::json
