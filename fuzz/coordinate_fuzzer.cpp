#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "gps/coordinate.h"
#include "platform/text/number_parse.h"
#include "platform/text/quote.h"
#include "spacedata/locationprovider.h"

namespace {

using fuzzing::require;

bool equalsIgnoringAsciiCase(std::string_view text, std::string_view lowerWord) {
  if (text.size() != lowerWord.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c =
        text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lowerWord[i]) return false;
  }
  return true;
}

std::string_view withoutSign(std::string_view text) {
  if (text.starts_with('+') || text.starts_with('-')) text.remove_prefix(1);
  return text;
}

// Accepted texts give a number, and only the spelled-out words give NaN or an infinity: a
// finite text too large for a double is an error, never +Inf. A refused text is named in the
// error exactly as %#v shows it.
std::optional<double> checkedParse(std::string_view text) {
  const auto number = platform::text::parseFloat(text);
  if (number) {
    if (std::isnan(*number)) {
      require(equalsIgnoringAsciiCase(text, "nan"), "NaN from a text other than nan");
    }
    if (std::isinf(*number)) {
      const std::string_view word = withoutSign(text);
      require(equalsIgnoringAsciiCase(word, "inf") || equalsIgnoringAsciiCase(word, "infinity"),
              "an infinity from a finite text");
      require(std::signbit(*number) == text.starts_with('-'), "an infinity of the wrong sign");
    }
    return *number;
  }
  const std::string& message = number.error().message;
  require(message.starts_with("parsing \""), "an error text that does not start with parsing \"");
  const std::string quoted = "parsing " + platform::text::quote(text) + ": ";
  require(message == quoted + "invalid syntax" || message == quoted + "value out of range",
          "an error text of another shape");
  return std::nullopt;
}

double clamped(double value, double limit) {
  if (value < -limit) return -limit;
  if (value > limit) return limit;
  return value;
}

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // GpsCoordinate reports texts that are no number on standard output; libFuzzer's own report
  // goes to standard error.
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider bytes(data, size);
  spacedata::Coordinate position;
  position.Latitude = bytes.ConsumeRandomLengthString();
  position.Longitude = bytes.ConsumeRemainingBytesAsString();

  const auto lat = checkedParse(position.Latitude);
  const auto lon = checkedParse(position.Longitude);
  // A text that is no number counts as 0; everything else is clamped into the globe.
  const gps::Coordinates point = position.GpsCoordinate();
  require(same(point.Latitude(), lat ? clamped(*lat, 90) : 0), "latitude differs from its text");
  require(same(point.Longitude(), lon ? clamped(*lon, 180) : 0), "longitude differs from its text");
  return 0;
}
