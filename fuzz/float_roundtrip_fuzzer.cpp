#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "platform/text/format.h"
#include "platform/text/number_parse.h"

namespace {

using fuzzing::require;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool allDigits(std::string_view text) {
  for (char c : text) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool sameBits(double a, double b) {
  return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// A number as significant digits and the decimal exponent of the first of them:
// 0.00125 is {"125", -3}, 1.5e+300 is {"15", 300}.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// The shortest correctly rounded digits that read back to value, found independently of the
// formatter: C's %.*e rounds exactly, strtod reads exactly, and the first precision whose text
// reads back wins. The formatter may find a shorter form only where the gap to the next double
// below is half the gap above (just above a power of two); the check below allows for that.
Decimal shortestByPrintf(double value) {
  char text[64];
  for (int precision = 0; precision < 17; ++precision) {
    // At most 17 digits, a point, a sign and an exponent of three digits: the text always fits.
    (void)std::snprintf(text, sizeof text, "%.*e", precision, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string_view view = text;
  if (view.starts_with('-')) view.remove_prefix(1);
  const std::size_t e = view.find('e');
  Decimal decimal;
  for (char c : view.substr(0, e)) {
    if (c != '.') decimal.digits += c;
  }
  // NOLINTNEXTLINE(cert-err34-c): printf wrote a sign and at most three digits
  decimal.exponent = std::atoi(std::string(view.substr(e + 1)).c_str());
  return decimal;
}

// Checks that text has exactly one of the two shapes of %v for a finite, non-zero double and
// returns its digits. Exponent form: one digit, an optional point with more digits but no
// trailing zero, e, a sign and at least two exponent digits without needless leading zeros.
// Plain form: no leading zeros, no trailing zeros after a point, no point for whole numbers.
Decimal readShape(std::string_view text, bool& exponentForm) {
  if (text.starts_with('-')) text.remove_prefix(1);
  Decimal decimal;
  const std::size_t e = text.find('e');
  exponentForm = e != std::string_view::npos;
  if (exponentForm) {
    const std::string_view mantissa = text.substr(0, e);
    std::string_view exponent = text.substr(e + 1);
    require(!mantissa.empty() && mantissa[0] >= '1' && mantissa[0] <= '9',
            "exponent form without one leading digit from 1 to 9");
    if (mantissa.size() > 1) {
      require(mantissa[1] == '.' && mantissa.size() > 2 && allDigits(mantissa.substr(2)),
              "exponent form with a malformed mantissa");
      require(mantissa.back() != '0', "exponent form with a trailing zero");
    }
    require(exponent.starts_with('+') || exponent.starts_with('-'), "exponent without a sign");
    const bool negative = exponent.starts_with('-');
    exponent.remove_prefix(1);
    require(exponent.size() >= 2 && allDigits(exponent), "exponent with fewer than two digits");
    require(exponent.size() == 2 || exponent[0] != '0', "exponent with a needless leading zero");
    decimal.digits = std::string(mantissa.substr(0, 1));
    if (mantissa.size() > 2) decimal.digits += mantissa.substr(2);
    // NOLINTNEXTLINE(cert-err34-c): a double's exponent, digits only as required above
    decimal.exponent = std::atoi(std::string(exponent).c_str()) * (negative ? -1 : 1);
    return decimal;
  }
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  require(!whole.empty() && allDigits(whole), "plain form without whole digits");
  require(whole.size() == 1 || whole[0] != '0', "plain form with a leading zero");
  if (point != std::string_view::npos) {
    require(!fraction.empty() && allDigits(fraction), "plain form with a malformed fraction");
    require(fraction.back() != '0', "plain form with a trailing zero after the point");
  }
  std::string all = std::string(whole) + std::string(fraction);
  const std::size_t first = all.find_first_not_of('0');
  require(first != std::string::npos, "plain form of a non-zero value without a non-zero digit");
  decimal.exponent = static_cast<int>(whole.size()) - 1 - static_cast<int>(first);
  all.erase(all.find_last_not_of('0') + 1);
  decimal.digits = all.substr(first);
  return decimal;
}

void check(double value) {
  const std::string text = platform::text::formatFloat(value);
  const auto read = platform::text::parseFloat(text);
  require(read.has_value(), "%v gave a text that the number parser refuses");
  require(sameBits(*read, value), "%v gave a text that reads back to another value");
  require(text.starts_with('-') == std::signbit(value), "%v gave the wrong sign");

  if (value == 0) {
    require(text == (std::signbit(value) ? "-0" : "0"), "zero not written as 0");
    return;
  }
  bool exponentForm = false;
  const Decimal ours = readShape(text, exponentForm);
  require(exponentForm == (ours.exponent < -4 || ours.exponent >= 6),
          "exponent form chosen against the rule (below -4 or at least 6)");

  const Decimal oracle = shortestByPrintf(value);
  require(ours.digits.size() <= oracle.digits.size(), "%v gave more digits than needed");
  if (ours.digits.size() == oracle.digits.size()) {
    // Of two texts of the same length, both reading back, the closer one is the one wanted.
    require(ours.digits == oracle.digits && ours.exponent == oracle.exponent,
            "%v gave other digits than the closest shortest ones");
  }
}

}  // namespace

// Every eight bytes are the bit pattern of one double; a short tail is padded with zero bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t at = 0; at < size; at += sizeof(double)) {
    std::uint8_t bytes[sizeof(double)] = {};
    std::memcpy(bytes, data + at, size - at < sizeof bytes ? size - at : sizeof bytes);
    double value;
    std::memcpy(&value, bytes, sizeof value);
    if (std::isfinite(value)) check(value);
  }
  return 0;
}
