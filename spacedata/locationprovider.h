#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "gps/coordinate.h"
#include "platform/error.h"
#include "platform/json/schema.h"
#include "spacedata/providing.h"

namespace spacedata {

// The position of the ISS as the service writes it: two decimal texts, kept as texts until a
// report converts them, so that no float is ever written back into a document.
struct Coordinate {
  std::string Latitude;
  std::string Longitude;

  // The clamped point. Never fails: a text that is no number counts as 0 and costs one message on
  // standard output, without a line end, so that whatever is printed next continues the line.
  gps::Coordinates GpsCoordinate() const;

  static constexpr std::string_view kJsonTypeName = "spacedata.Coordinate";
  static constexpr auto jsonFields() {
    return std::tuple{platform::json::field("latitude", &Coordinate::Latitude),
                      platform::json::field("longitude", &Coordinate::Longitude)};
  }
};

// The current-position document: its position, as {"latitude":"…","longitude":"…"}.
class LocationProvider final : public Providing {
 public:
  std::string EndpointString() const override;
  [[nodiscard]] std::expected<std::string, platform::Error> ParseResponse(
      std::string_view jsonData) const override;
};

}  // namespace spacedata
