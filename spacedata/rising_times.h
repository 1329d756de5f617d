#pragma once

// The records of the pass-prediction document, apart from the provider so that their decoding and
// encoding can be exercised on their own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/json/schema.h"
#include "spacedata/service_document.h"

namespace spacedata {

// One predicted pass of the ISS; the plural name shows in decode errors.
struct Risings {
  std::int64_t Rising = 0;    // start, in seconds since 1970-01-01 00:00:00 UTC
  std::int64_t Duration = 0;  // in seconds

  // The start in local time with the zone's offset, e.g. 2019-10-21T18:33:12+0200. Never fails.
  std::string IsoDateString() const;

  static constexpr std::string_view kJsonTypeName = "spacedata.Risings";
  static constexpr auto jsonFields() {
    return std::tuple{platform::json::field("risetime", &Risings::Rising),
                      platform::json::field("duration", &Risings::Duration)};
  }
};

struct risingTimes {
  std::string Message;
  // Every pass; absent when the document has no list (null, or no member at all).
  std::optional<std::vector<spacedata::Risings>> Risings;

  // The normalised document, not the service document that jsonData means elsewhere.
  std::string jsonData() const { return encodeJson(Risings); }

  static constexpr std::string_view kJsonTypeName = "spacedata.risingTimes";
  static constexpr auto jsonFields() {
    return std::tuple{platform::json::field("message", &risingTimes::Message),
                      platform::json::field("response", &risingTimes::Risings)};
  }
};

}  // namespace spacedata
