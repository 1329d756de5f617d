#include "gps/coordinate.h"

namespace gps {
namespace {

// Two ordered comparisons rather than std::clamp: NaN must pass through unchanged.
double clampToRange(double value, double lowest, double highest) {
  if (value < lowest) value = lowest;
  if (value > highest) value = highest;
  return value;
}

}  // namespace

void Coordinates::SetLatitude(double lat) { latitude_ = clampToRange(lat, -90, 90); }

void Coordinates::SetLongitude(double lon) { longitude_ = clampToRange(lon, -180, 180); }

Coordinates CoordinatesWithLatLong(double lat, double lon) {
  Coordinates result;
  result.SetLatitude(lat);
  result.SetLongitude(lon);
  return result;
}

}  // namespace gps
