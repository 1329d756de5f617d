#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/normalised_document.h"
#include "fuzz/require.h"
#include "gps/coordinate.h"
#include "spacedata/locationprovider.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // GpsCoordinate reports texts that are no number on standard output; libFuzzer's own report
  // goes to standard error.
  const int devNull = open("/dev/null", O_WRONLY);
  if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using fuzzing::require;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto document = spacedata::LocationProvider().ParseResponse(body);
  if (!document) {
    require(!document.error().message.empty(), "a failure without text");
    return 0;
  }
  // What the position report does with the document.
  const auto position = fuzzing::requireNormalised<spacedata::Coordinate>(*document);
  const gps::Coordinates point = position.GpsCoordinate();
  const double lat = point.Latitude();
  const double lon = point.Longitude();
  require(std::isnan(lat) || (lat >= -90 && lat <= 90), "latitude outside its range");
  require(std::isnan(lon) || (lon >= -180 && lon <= 180), "longitude outside its range");
  return 0;
}
