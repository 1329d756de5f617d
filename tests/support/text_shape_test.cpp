/*
 * Runs tables of accepted and rejected strings through hasShape and isDecimal, tracing each text
 * so that a failure names its row.
 */
#include "tests/support/text_shape.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string_view>

namespace testing_support {
namespace {

// A shape check that let a wrong length or a non-digit through would pass every test that uses it.
TEST(TextShapeTest, HasShapeTakesOnlyTheWholeShape) {
  struct Case {
    std::string_view text;
    bool taken;
  };
  constexpr std::string_view kInstant = "9999-99-99T99:99:99.999Z";
  // The second and third rows miss the length by one; the next three keep it and break a single
  // character.
  const Case cases[] = {
      {"2026-12-16T08:01:12.345Z", true},
      {"2026-12-16T08:01:12.345", false},
      {"2026-12-16T08:01:12.345Z0", false},
      {"2026-12-16T08:01:12,345Z", false},
      {"2026-12-16T08:01:12.34xZ", false},
      {"-026-12-16T08:01:12.345Z", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hasShape(c.text, kInstant), c.taken);
  }
}

TEST(TextShapeTest, IsDecimalWantsWholeDigitsAPointAndExactlyThePlaces) {
  struct Case {
    std::string_view text;
    std::size_t places;
    bool decimal;
  };
  // "1.25 " has two digits after the point, so only the final size check, 5 against 1 + 1 + 2,
  // rejects it. Zero places still need the point: "12." passes, "12" does not.
  const Case cases[] = {
      {"0.25", 2, true},   {"1234.00", 2, true}, {"1.2", 2, false},  {"1.234", 2, false},
      {".25", 2, false},   {"1,25", 2, false},   {"1.2x", 2, false}, {"-1.25", 2, false},
      {"1.25 ", 2, false}, {"12", 0, false},     {"12.", 0, true},   {"", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isDecimal(c.text, c.places), c.decimal);
  }
}

}  // namespace
}  // namespace testing_support
