#pragma once

namespace gps {

// One point on the globe in degrees, whatever the plural name says. The setters keep latitude
// within [-90, 90] and longitude within [-180, 180]; a not-a-number value fails both range tests
// and is stored as it is.
class Coordinates {
 public:
  void SetLatitude(double lat);
  void SetLongitude(double lon);
  double Latitude() const { return latitude_; }
  double Longitude() const { return longitude_; }

 private:
  double latitude_ = 0;
  double longitude_ = 0;
};

// The point (lat, lon), clamped by the setters.
Coordinates CoordinatesWithLatLong(double lat, double lon);

}  // namespace gps
