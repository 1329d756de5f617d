#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "tests/support/expect_texts.h"

namespace platform::text {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using testing_support::expectTexts;

TEST(FormatFloat, ShortestDigitsAndExponentThresholds) {
  expectTexts({
      {formatFloat(0.0), "0"},
      {formatFloat(-0.0), "-0"},
      {formatFloat(1.0), "1"},
      {formatFloat(10.0), "10"},
      {formatFloat(0.1), "0.1"},
      {formatFloat(-0.25), "-0.25"},
      {formatFloat(51.5), "51.5"},
      {formatFloat(-45.5), "-45.5"},
      {formatFloat(1e-4), "0.0001"},
      {formatFloat(1.5e-4), "0.00015"},
      {formatFloat(5e-05), "5e-05"},
      {formatFloat(9.9e-05), "9.9e-05"},
      {formatFloat(1.2345e-07), "1.2345e-07"},
      {formatFloat(123456.0), "123456"},
      {formatFloat(999999.5), "999999.5"},
      {formatFloat(1e6), "1e+06"},
      {formatFloat(-1e6), "-1e+06"},
      {formatFloat(1234567.5), "1.2345675e+06"},
      {formatFloat(1e21), "1e+21"},
      {formatFloat(1.5e300), "1.5e+300"},
      {formatFloat(5e-324), "5e-324"},
      {formatFloat(std::numeric_limits<double>::max()), "1.7976931348623157e+308"},
      // The double next above 0.3, which 0.1 + 0.2 gives in double arithmetic. Written as a
      // literal: where the compiler evaluates in a wider type (the x87 on i386), that sum would
      // reach the formatter as the double nearest 0.3 instead.
      {formatFloat(0.30000000000000004), "0.30000000000000004"},
      {formatFloat(kNaN), "NaN"},
      {formatFloat(kInf), "+Inf"},
      {formatFloat(-kInf), "-Inf"},
  });
}

// The exact binary values decide the rounding: 0.005 is 0.00500000000000000010408..., 2.675 is
// 2.67499999999999982236..., 99.995 is 99.99500000000000454747...; 0.125 and 0.375 are exact ties.
TEST(FormatTwoDecimals, RoundsTheExactBinaryValueTiesToEven) {
  expectTexts({
      {format("%0.2f", 0.0), "0.00"},
      {format("%0.2f", 2.57), "2.57"},
      {format("%0.2f", 0.125), "0.12"},
      {format("%0.2f", 0.375), "0.38"},
      {format("%0.2f", -0.125), "-0.12"},
      {format("%0.2f", 2.675), "2.67"},
      {format("%0.2f", 0.005), "0.01"},
      {format("%0.2f", 1.005), "1.00"},
      {format("%0.2f", 0.025), "0.03"},
      {format("%0.2f", 99.995), "100.00"},
      {format("%0.2f", 1e20), "100000000000000000000.00"},
      {format("%0.2f", 1e-7), "0.00"},
      {format("%0.2f", kNaN), "NaN"},
      {format("%0.2f", kInf), "+Inf"},
      {format("%0.2f", -kInf), "-Inf"},
  });
}

TEST(FixedSixDecimals, NeverUsesExponentForm) {
  expectTexts({
      {fixedSixDecimals(51.6441), "51.644100"},
      {fixedSixDecimals(-0.5), "-0.500000"},
      {fixedSixDecimals(90.0), "90.000000"},
      {fixedSixDecimals(0.0), "0.000000"},
      {fixedSixDecimals(-0.0), "-0.000000"},
      {fixedSixDecimals(0.00004), "0.000040"},
      {fixedSixDecimals(1e-7), "0.000000"},
      {fixedSixDecimals(1e20), "100000000000000000000.000000"},
      {fixedSixDecimals(1234.5678905), "1234.567890"},  // just below the tie in binary
      {fixedSixDecimals(1.0 / 128), "0.007812"},        // 0.0078125, an exact tie
      {fixedSixDecimals(3.0 / 128), "0.023438"},        // 0.0234375, an exact tie
      {fixedSixDecimals(-180.0), "-180.000000"},
      {fixedSixDecimals(kNaN), "NaN"},
      {fixedSixDecimals(kInf), "+Inf"},
      {fixedSixDecimals(-kInf), "-Inf"},
  });
  EXPECT_EQ(fixedSixDecimals(std::numeric_limits<double>::max()).size(), 309u + 7u);
}

TEST(FormatArgs, Verbs) {
  static constexpr std::pair<std::string_view, std::string_view> kFields[] = {
      {"Latitude", "51.5"}, {"Longitude", "-0.25\n"}};
  const RecordText coordinate{"spacedata.Coordinate", kFields};
  const RecordText empty{"spacedata.Empty", {}};

  expectTexts({
      {format("plain text, no verbs"), "plain text, no verbs"},
      {format("%v|%v|%v", "abc", -42, 1e6), "abc|-42|1e+06"},
      {format("%v", Error{"boom"}), "boom"},
      {format("%v", std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808"},
      // Across the 32-bit boundaries, which a long or a std::size_t on armhf would not survive.
      {format("%d %v %d", std::uint32_t{4294967295}, std::int64_t{4294967296},
              std::int64_t{-2147483649}),
       "4294967295 4294967296 -2147483649"},
      {format("%v", coordinate), "{51.5 -0.25\n}"},
      {format("%#v", "a\"b"), R"("a\"b")"},
      {format("data %#v\n with error: %v", "<p class=\"x\">\n", Error{"boom"}),
       "data \"<p class=\\\"x\\\">\\n\"\n with error: boom"},
      {format("%#v|%#v", 7, 0.5), "7|0.5"},
      {format("%#v", coordinate), R"(spacedata.Coordinate{Latitude:"51.5", Longitude:"-0.25\n"})"},
      {format("%#v %v", empty, empty), "spacedata.Empty{} {}"},
      {format("%d Personen", 7), "7 Personen"},
      {format("%0.2f Sekunden", 1.5), "1.50 Sekunden"},
      {format("100%% %v%%", 5), "100% 5%"},
      {format("%x %5d %0.3f %"), "%x %5d %0.3f %"},
      {format("%v", "50%v"), "50%v"},  // operands are not patterns
  });
}

// Each verb takes one operand of a kind that suits it; a pattern that does not fit its operands
// does not compile.
static_assert(PatternFor<>::fits("plain, 100%%, %x %5d %0.3f %"));
static_assert(PatternFor<int, double, std::string, RecordText, Error>::fits("%d %0.2f %v %#v %v"));
static_assert(PatternFor<int, double, const char*, RecordText>::fits("%v %#v %#v %v"));
// An operand missing or left over, also behind %%.
static_assert(!PatternFor<>::fits("%v"));
static_assert(!PatternFor<int>::fits("%v and %d"));
static_assert(!PatternFor<int>::fits("x"));
static_assert(!PatternFor<int>::fits("%%v"));
// %d takes integers alone, %0.2f floats alone, each in its place.
static_assert(!PatternFor<const char*>::fits("%d"));
static_assert(!PatternFor<double>::fits("%d"));
static_assert(!PatternFor<RecordText>::fits("%d"));
static_assert(!PatternFor<int>::fits("%0.2f"));
static_assert(!PatternFor<Error>::fits("%0.2f"));
static_assert(!PatternFor<double, int>::fits("%d %0.2f"));

// The lists of operands that formatArgs, formatArgsTo and formattedSize take are not checked when
// the code is compiled: an operand that is missing, left over or of a kind that its verb cannot
// show ends the process rather than being passed over.
TEST(FormatArgsDeathTest, AbortsOnOperandsThatDoNotFitThePattern) {
  struct Mismatch {
    std::string_view pattern;
    std::initializer_list<FormatArg> args;
  };
  const Mismatch cases[] = {
      {"%v and %d", {"a"}}, {"x", {1}}, {"%d", {"abc"}}, {"%d", {1.5}}, {"%0.2f", {3}},
  };
  for (const Mismatch& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_DEATH(formatArgs(c.pattern, c.args), "");
    EXPECT_DEATH(static_cast<void>(formattedSize(c.pattern, c.args)), "");
  }
}

// A char would pass as a number ('x' as 120), and an unsigned 64-bit value above INT64_MAX would
// print negative: format refuses both types when the code is compiled. Qualified, because a
// std::string operand otherwise brings std::format into the call by argument-dependent lookup.
template <class T>
concept Formattable = requires(const T& value) {
  platform::text::format("%v", value);
};

static_assert(!Formattable<char>);
static_assert(!Formattable<char8_t> && !Formattable<char16_t> && !Formattable<char32_t>);
static_assert(!Formattable<std::uint64_t> && !Formattable<unsigned long long>);
// std::size_t is as wide as an address: 64 bits here and refused, 32 bits on armhf and taken.
static_assert(Formattable<std::size_t> == (std::numeric_limits<std::size_t>::max() <=
                                           std::numeric_limits<std::int64_t>::max()));
static_assert(Formattable<std::int64_t> && Formattable<std::uint32_t> && Formattable<int>);
static_assert(Formattable<double> && Formattable<const char*> && Formattable<std::string>);

// An operand refers to its text, error or record, so none may be made of a temporary one.
static_assert(std::constructible_from<FormatArg, const std::string&> &&
              std::constructible_from<FormatArg, const Error&> &&
              std::constructible_from<FormatArg, const RecordText&>);
static_assert(!std::constructible_from<FormatArg, std::string> &&
              !std::constructible_from<FormatArg, Error> &&
              !std::constructible_from<FormatArg, RecordText>);

// Keeps every piece that formatArgsTo hands on.
struct Pieces final : FormatOutput {
  void write(std::string_view bytes) override { pieces.emplace_back(bytes); }
  std::string joined() const {
    std::string all;
    for (const std::string& piece : pieces) all += piece;
    return all;
  }
  std::vector<std::string> pieces;
};

TEST(FormatArgsTo, GivesTheTextOfFormatArgsInPieces) {
  static constexpr std::pair<std::string_view, std::string_view> kFields[] = {{"A", "x\n"}};
  const RecordText record{"pkg.R", kFields};
  const std::string body(100'000, '\x01');
  const std::string large(5000, 'L');
  // Operands hold views of what they were made from, which must outlive the table.
  const Error boom{"boom"};
  struct Pattern {
    std::string_view pattern;
    std::initializer_list<FormatArg> args;
  };
  const Pattern cases[] = {
      {"plain", {}},
      {"", {}},
      {"%v|%d|%0.2f|%#v", {"a", std::int64_t{-9223372036854775807 - 1}, 2.675, record}},
      {"%v %v", {1e21, -0.0}},
      {"%d %v", {7, "x"}},
      {"Obviously we failed to parse the json data %#v\n with error: %v", {body, boom}},
      // Taken whole, after what was gathered before it.
      {"head %v tail", {large}},
  };
  for (const Pattern& c : cases) {
    SCOPED_TRACE(c.pattern);
    Pieces out;
    formatArgsTo(out, c.pattern, c.args);
    EXPECT_EQ(out.joined(), formatArgs(c.pattern, c.args));
    EXPECT_EQ(formattedSize(c.pattern, c.args), out.joined().size());
    for (const std::string& piece : out.pieces) {
      if (piece.size() > 4096u) {
        EXPECT_EQ(piece, large);
      }
    }
  }
}

}  // namespace
}  // namespace platform::text
