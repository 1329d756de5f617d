/*
 * Feeds the input as a service response to PassTimeProvider and checks the outcome: a failure must
 * carry text, a document must be in normal form, and each pass start must print as a date of the
 * expected shape. The time zone is set once, before the first input.
 */
#include <stdlib.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/normalised_document.h"
#include "fuzz/require.h"
#include "spacedata/passtimeprovider.h"

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// -?YYYY…-MM-DDThh:mm:ss±hhmm with at least four year digits.
bool isIsoDate(std::string_view text) {
  if (text.starts_with('-')) text.remove_prefix(1);
  const std::string_view tail = "-00-00T00:00:00+0000";
  if (text.size() < 4 + tail.size()) return false;
  // The tail is 20 characters, so 10000-01-01T00:00:00+0100 with its 25 leaves five year digits.
  const std::size_t yearDigits = text.size() - tail.size();
  for (std::size_t i = 0; i < text.size(); ++i) {
    // In the pattern, 0 stands for any digit and + for either sign; only the shape counts, so
    // month 99 would pass.
    const char shape = i < yearDigits ? '0' : tail[i - yearDigits];
    const bool fits = shape == '0'   ? isDigit(text[i])
                      : shape == '+' ? text[i] == '+' || text[i] == '-'
                                     : text[i] == shape;
    if (!fits) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A zone with daylight saving time, so that the zone rules are part of every date.
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::require;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto document = spacedata::PassTimeProvider().ParseResponse(body);
  if (!document) {
    require(!document.error().message.empty(), "a failure without text");
    return 0;
  }
  using PassList = std::optional<std::vector<spacedata::Risings>>;
  // An absent list is accepted and leaves no pass to check.
  const auto passes = fuzzing::requireNormalised<PassList>(*document);
  // What the pass-time report prints of each pass.
  for (const spacedata::Risings& rising : passes.value_or(std::vector<spacedata::Risings>{})) {
    require(isIsoDate(rising.IsoDateString()), "a pass start that is no date");
  }
  return 0;
}
