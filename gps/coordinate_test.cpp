/*
 * Checks through CoordinatesWithLatLong that both setters limit values to their ranges and leave
 * in-range values, NaN and the sign of zero alone.
 */
#include "gps/coordinate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace gps {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(CoordinatesTest, SettersClampIntoRange) {
  struct Case {
    double lat, lon;
    double wantLat, wantLon;
  } cases[] = {
      {0, 0, 0, 0},
      {91.5, -200, 90, -180},
      {-90, 180, -90, 180},
      {90, -180, 90, -180},
      {-90.0001, 180.0001, -90, 180},
      {kInf, -kInf, 90, -180},
      {-kInf, kInf, -90, 180},
      {51.6441, -0.5, 51.6441, -0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.lat << ", " << c.lon);
    const Coordinates point = CoordinatesWithLatLong(c.lat, c.lon);
    // Exact comparison works because a clamped value is the limit itself and any other is stored
    // unchanged.
    EXPECT_EQ(point.Latitude(), c.wantLat);
    EXPECT_EQ(point.Longitude(), c.wantLon);
  }
}

TEST(CoordinatesTest, NotANumberPassesUnclamped) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Coordinates point = CoordinatesWithLatLong(nan, nan);
  // NaN is unequal even to itself, so EXPECT_EQ could not pass here.
  EXPECT_TRUE(std::isnan(point.Latitude()));
  EXPECT_TRUE(std::isnan(point.Longitude()));
}

TEST(CoordinatesTest, NegativeZeroIsKept) {
  const Coordinates point = CoordinatesWithLatLong(-0.0, -0.0);
  // Negative zero equals zero, so only the sign bit tells them apart.
  EXPECT_TRUE(std::signbit(point.Latitude()));
  EXPECT_TRUE(std::signbit(point.Longitude()));
}

}  // namespace
}  // namespace gps
