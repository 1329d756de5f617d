/*
 * Builds the position document from a service body and, apart from that, turns a stored pair of
 * coordinate texts into a point. ParseResponse leaves decoding and failures to normalisedDocument
 * and converts no coordinate text. Conversion waits until GpsCoordinate is called, where a text
 * that cannot be parsed becomes 0.
 */
#include "spacedata/locationprovider.h"

#include <array>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "gps/coordinate.h"
#include "platform/console.h"
#include "platform/error.h"
#include "platform/text/format.h"
#include "platform/text/number_parse.h"
#include "spacedata/iss_now_json.h"
#include "spacedata/providing.h"
#include "spacedata/service_document.h"

namespace spacedata {
namespace {

// A coordinate text as a number, or 0 after the message that names the record and the reason.
double parseCoordinate(
    std::string_view text,
    platform::text::PatternFor<platform::text::RecordText, platform::Error> failureFormat,
    const Coordinate& record) {
  const auto number = platform::text::parseFloat(text);
  if (number) return *number;
  // Both texts go into the message although one failed, so that the whole record can be seen.
  const std::array<std::pair<std::string_view, std::string_view>, 2> fields{{
      {"Latitude", record.Latitude},
      {"Longitude", record.Longitude},
  }};
  platform::console::print(platform::text::format(
      failureFormat, platform::text::RecordText{Coordinate::kJsonTypeName, fields},
      number.error()));
  return 0;
}

}  // namespace

gps::Coordinates Coordinate::GpsCoordinate() const {
  // Two statements keep latitude's message ahead of longitude's; as arguments of one call the
  // parses could run in either order.
  const double lat = parseCoordinate(
      Latitude, "Parsing latitude from spacedata.Coordinate %#v failed: error: %v", *this);
  const double lon = parseCoordinate(
      Longitude, "Parsing longitude from spacedata.Coordinate %#v failed: error: %v", *this);
  return gps::CoordinatesWithLatLong(lat, lon);
}

std::string LocationProvider::EndpointString() const {
  return std::string(kServiceBaseAddress) + "/iss-now.json";
}

std::expected<std::string, platform::Error> LocationProvider::ParseResponse(
    std::string_view jsonData) const {
  return normalisedDocument<issNowJson>(jsonData);
}

}  // namespace spacedata
