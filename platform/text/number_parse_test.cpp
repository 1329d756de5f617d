/*
 * Checks parseFloat through tables of texts: accepted forms with the double they must give,
 * spellings of nan, and rejected texts with the exact error message. Most accepted rows pass the
 * scanner's grammar and then strtod's rounding, while the infinities and nan are settled before
 * the scan. The tests share no state beyond the constant kInf. A failing row is named by its
 * trace, and the rows after it still run.
 */
#include "platform/text/number_parse.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string_view>

namespace platform::text {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(ParseFloat, AcceptedFormsGiveTheNearestDouble) {
  struct Case {
    std::string_view text;
    double want;
  };
  // Several rows sit on a boundary. 9007199254740993 is 2^53 + 1, halfway between 2^53 and 2^53 +
  // 2, and must give 2^53. The smallest denormal is about 4.94e-324, so 4.9e-324 rounds to it. A
  // hexadecimal form has hexadecimal digits but a decimal exponent of two: 0x1_0p0 is 16, while
  // 0x1p1_0 is 2^10 = 1024.
  const Case cases[] = {
      {"0", 0.0},
      {"-0", -0.0},
      {"+1", 1.0},
      {"51.6441", 51.6441},
      {"-0.25", -0.25},
      {"1.", 1.0},
      {".5", 0.5},
      {"-.5e1", -5.0},
      {"007", 7.0},
      {"1e5", 1e5},
      {"1E+5", 1e5},
      {"25e-1", 2.5},
      {"0.1", 0.1},
      {"9007199254740993", 9007199254740992.0},  // a tie, to the even neighbour
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9e-324", 5e-324},
      {"5e-324", std::numeric_limits<double>::denorm_min()},
      {"2e-324", 0.0},  // below half the smallest denormal
      {"1e-999", 0.0},
      {"-1e-999", -0.0},
      {"0e999999", 0.0},
      {"0x1.8p1", 3.0},
      {"0X1P-2", 0.25},
      {"-0x.8p1", -1.0},
      {"0x1.p0", 1.0},
      {"0xAbC.dEp0", 0xABC.DEp0},
      {"0x1p-1074", std::numeric_limits<double>::denorm_min()},
      {"0x1.fffffffffffffp1023", std::numeric_limits<double>::max()},
      {"1_0.5", 10.5},
      {"1_000_000", 1e6},
      {"0.1_5", 0.15},
      {"1e1_0", 1e10},
      {"0x_1p0", 1.0},
      {"0x1_0p0", 16.0},
      {"0x1p1_0", 1024.0},
      {"inf", kInf},
      {"+Inf", kInf},
      {"-INF", -kInf},
      {"infinity", kInf},
      {"-Infinity", -kInf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseFloat(c.text);
    // The message is streamed only when the check fails, so error() is not called on a result that
    // holds a value.
    EXPECT_TRUE(got.has_value()) << got.error().message;
    // EXPECT_TRUE records a failure and goes on, so the row has to be left here before *got is
    // read.
    if (!got) continue;
    // Bitwise, so that -0 and 0 differ.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(c.want)) << *got;
  }
}

TEST(ParseFloat, NanWithoutSignInAnyCase) {
  for (std::string_view text : {"nan", "NaN", "NAN", "nAn"}) {
    SCOPED_TRACE(text);
    auto got = parseFloat(text);
    EXPECT_TRUE(got.has_value());
    if (!got) continue;
    // NaN compares unequal to itself, so an equality check against quiet_NaN() would fail even for
    // the right result.
    EXPECT_TRUE(std::isnan(*got));
  }
}

TEST(ParseFloat, RejectedTextsNameTheInputAndTheReason) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // In the raw strings \n and \x00 are a backslash and letters, the form in which the message
  // shows such bytes. The nan(1) row needs an ordinary literal because its closing parenthesis and
  // quote would end a raw one early. The row with a NUL gives its length, since a view made from
  // the bare pointer would stop after "1" and be accepted. 0x1e5 fails because e is a hexadecimal
  // digit: the scan takes 1e5 as the mantissa and finds no p.
  const Case cases[] = {
      {"", R"(parsing "": invalid syntax)"},
      {"1,5", R"(parsing "1,5": invalid syntax)"},
      {" 1", R"(parsing " 1": invalid syntax)"},
      {"1 ", R"(parsing "1 ": invalid syntax)"},
      {"1\n", R"(parsing "1\n": invalid syntax)"},
      {"\t1", R"(parsing "\t1": invalid syntax)"},
      {"abc", R"(parsing "abc": invalid syntax)"},
      {".", R"(parsing ".": invalid syntax)"},
      {"-", R"(parsing "-": invalid syntax)"},
      {"+-1", R"(parsing "+-1": invalid syntax)"},
      {"1.2.3", R"(parsing "1.2.3": invalid syntax)"},
      {"1e", R"(parsing "1e": invalid syntax)"},
      {"1e+", R"(parsing "1e+": invalid syntax)"},
      {"1e1.5", R"(parsing "1e1.5": invalid syntax)"},
      {"e5", R"(parsing "e5": invalid syntax)"},
      {"1f", R"(parsing "1f": invalid syntax)"},
      {"0x10", R"(parsing "0x10": invalid syntax)"},
      {"0x1.8", R"(parsing "0x1.8": invalid syntax)"},
      {"0x", R"(parsing "0x": invalid syntax)"},
      {"0xp1", R"(parsing "0xp1": invalid syntax)"},
      {"0x.p1", R"(parsing "0x.p1": invalid syntax)"},
      {"0x1p", R"(parsing "0x1p": invalid syntax)"},
      {"0x1e5", R"(parsing "0x1e5": invalid syntax)"},
      {"0x1pA", R"(parsing "0x1pA": invalid syntax)"},
      {"0b1", R"(parsing "0b1": invalid syntax)"},
      {"1__0", R"(parsing "1__0": invalid syntax)"},
      {"_1", R"(parsing "_1": invalid syntax)"},
      {"1_", R"(parsing "1_": invalid syntax)"},
      {"1_.5", R"(parsing "1_.5": invalid syntax)"},
      {"1._5", R"(parsing "1._5": invalid syntax)"},
      {"-_1", R"(parsing "-_1": invalid syntax)"},
      {"1e_1", R"(parsing "1e_1": invalid syntax)"},
      {"1e+_1", R"(parsing "1e+_1": invalid syntax)"},
      {"1_e1", R"(parsing "1_e1": invalid syntax)"},
      {"0x__1p0", R"(parsing "0x__1p0": invalid syntax)"},
      {"0x_.8p1", R"(parsing "0x_.8p1": invalid syntax)"},
      {"0_x1p0", R"(parsing "0_x1p0": invalid syntax)"},
      {"0x1_p0", R"(parsing "0x1_p0": invalid syntax)"},
      {"-nan", R"(parsing "-nan": invalid syntax)"},
      {"+NaN", R"(parsing "+NaN": invalid syntax)"},
      {"nan(1)", "parsing \"nan(1)\": invalid syntax"},
      {"infinit", R"(parsing "infinit": invalid syntax)"},
      {"infinityy", R"(parsing "infinityy": invalid syntax)"},
      {"--inf", R"(parsing "--inf": invalid syntax)"},
      {"\xef\xbc\x91", "parsing \"\xef\xbc\x91\": invalid syntax"},  // fullwidth digit one
      {"1\xff", R"(parsing "1\xff": invalid syntax)"},
      {std::string_view("1\0", 2), R"(parsing "1\x00": invalid syntax)"},
      {"1e999", R"(parsing "1e999": value out of range)"},
      {"-1e999", R"(parsing "-1e999": value out of range)"},
      {"1.7976931348623159e308", R"(parsing "1.7976931348623159e308": value out of range)"},
      {"0x1p2000", R"(parsing "0x1p2000": value out of range)"},
      {"0x1p1024", R"(parsing "0x1p1024": value out of range)"},
      {"1_0e99_9", R"(parsing "1_0e99_9": value out of range)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = parseFloat(c.text);
    EXPECT_FALSE(got.has_value()) << *got;
    if (got) continue;
    // Comparing the whole message also shows that the error quotes the input as given: 1_0e99_9
    // keeps its underscores although strtod was handed 10e999.
    EXPECT_EQ(got.error().message, c.want);
  }
}

}  // namespace
}  // namespace platform::text
