/*
 * Turns a pass-prediction body into its normalised list, and a pass's rise instant into ISO text
 * in the process's local zone.
 */
#include "spacedata/passtimeprovider.h"

#include <expected>
#include <string>
#include <string_view>

#include "platform/date_time.h"
#include "platform/error.h"
#include "platform/local_time.h"
#include "spacedata/providing.h"
#include "spacedata/rising_times.h"
#include "spacedata/service_document.h"

namespace spacedata {

std::string Risings::IsoDateString() const {
  // Converted once, so that date and offset describe the same instant: 0 in Europe/Berlin gives
  // 1970-01-01T01:00:00, then +0100 without a colon.
  const platform::LocalTime riseTime = platform::localTime(Rising);
  std::string text(platform::dateTimeText(riseTime.dateTime, '-', 'T').view());
  text += platform::utcOffsetText(riseTime.offsetSeconds, "").view();
  return text;
}

std::string PassTimeProvider::EndpointString() const {
  return std::string(kServiceBaseAddress) + "/iss-pass.json";
}

std::expected<std::string, platform::Error> PassTimeProvider::ParseResponse(
    std::string_view jsonData) const {
  return normalisedDocument<risingTimes>(jsonData);
}

}  // namespace spacedata
