#pragma once

// The position provider's service record, apart from the provider so that its decoding and
// encoding can be exercised on their own.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "platform/json/schema.h"
#include "spacedata/locationprovider.h"
#include "spacedata/service_document.h"

namespace spacedata {

struct issNowJson {
  std::int64_t Timestamp = 0;
  std::string Message;
  spacedata::Coordinate Coordinate;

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
