/*
 * Builds the pass-list document through normalisedDocument and writes a pass's rise time as ISO
 * 8601 text in the local zone. The calendar fields and the offset come from localTime; the code
 * here just lays them out.
 */
#include "spacedata/passtimeprovider.h"

#include <stdio.h>
#include <stdlib.h>

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/local_time.h"
#include "spacedata/providing.h"
#include "spacedata/rising_times.h"
#include "spacedata/service_document.h"

namespace spacedata {

std::string Risings::IsoDateString() const {
  const platform::LocalTime riseTime = platform::localTime(Rising);
  // Sign and digits are printed apart: -12600 seconds gives '-', then 210 minutes as 03 and 30.
  const int offsetMinutes = abs(riseTime.offsetSeconds) / 60;
  // The sign stays outside %04lld, which would count it as one of the four places.
  const char* yearSign = riseTime.year < 0 ? "-" : "";
  char text[64];
  const int length =
      snprintf(text, sizeof text, "%s%04lld-%02d-%02dT%02d:%02d:%02d%c%02d%02d", yearSign,
               static_cast<long long>(llabs(riseTime.year)), riseTime.month, riseTime.day,
               riseTime.hour, riseTime.minute, riseTime.second,
               riseTime.offsetSeconds < 0 ? '-' : '+', offsetMinutes / 60, offsetMinutes % 60);
  return std::string(text, static_cast<std::size_t>(length));
}

std::string PassTimeProvider::EndpointString() const {
  return std::string(kServiceBaseAddress) + "/iss-pass.json";
}

std::expected<std::string, platform::Error> PassTimeProvider::ParseResponse(
    std::string_view jsonData) const {
  return normalisedDocument<risingTimes>(jsonData);
}

}  // namespace spacedata
