#pragma once

// The records of the current-position document, apart from the provider so that their decoding
// and encoding can be exercised on their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "gps/coordinate.h"
#include "platform/json/schema.h"
#include "spacedata/service_document.h"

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

struct issNowJson {
  std::int64_t Timestamp = 0;
  std::string Message;
  spacedata::Coordinate Coordinate;

  // The normalised document, not the service document that jsonData means elsewhere.
  std::string jsonData() const {
    const spacedata::Coordinate issCoordinates = Coordinate;
    return encodeJson(issCoordinates);
  }

  static constexpr std::string_view kJsonTypeName = "spacedata.issNowJson";
  static constexpr auto jsonFields() {
    return std::tuple{platform::json::field("timestamp", &issNowJson::Timestamp),
                      platform::json::field("message", &issNowJson::Message),
                      platform::json::field("iss_position", &issNowJson::Coordinate)};
  }
};

}  // namespace spacedata
