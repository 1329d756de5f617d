#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/error.h"
#include "platform/json/schema.h"
#include "spacedata/providing.h"

namespace spacedata {

// One predicted pass of the ISS.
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

// The pass-prediction document: its passes, as [{"risetime":…,"duration":…},…], or null when the
// service sent no list.
class PassTimeProvider final : public Providing {
 public:
  std::string EndpointString() const override;
  [[nodiscard]] std::expected<std::string, platform::Error> ParseResponse(
      std::string_view jsonData) const override;
};

}  // namespace spacedata
