#pragma once

#include <expected>
#include <string_view>

#include "platform/error.h"

namespace platform::text {

// Reads the whole text as one 64-bit float, rounded to the nearest value. Accepted: decimal
// (1.5, .5, 1., 2e-3), hexadecimal with a mandatory binary exponent (0x1.8p1), underscores
// between digits (1_000.5, 0x_1p0), inf and infinity with an optional sign, and nan without one,
// in any letter case. Anything else, blanks and a decimal comma included, is "invalid syntax";
// a finite text beyond the double range is "value out of range", while underflow yields zero or
// a denormal. The error text quotes the input: parsing "1,5": invalid syntax.
[[nodiscard]] std::expected<double, Error> parseFloat(std::string_view text);

}  // namespace platform::text
