/*
 * Checks the two halves of the position handling: from body to document, where coordinates stay
 * texts, and from texts to a clamped point. The table tests call ParseResponse or GpsCoordinate
 * once per row and compare the document, the error message or the captured output in full, so a
 * change of wording or spacing fails here. Nothing is fetched: the bodies are literals.
 */
#include "spacedata/locationprovider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

#include "gps/coordinate.h"

namespace spacedata {
namespace {

// Coordinates pass through unread: " 1,5" keeps its blank and comma, and just the angle brackets
// of "<nan>" are escaped. Latitude is written first even when the body has longitude first, a
// missing text becomes "", and whatever follows the first complete document is ignored.
TEST(LocationProviderTest, ParseResponseKeepsThePositionTexts) {
  struct Case {
    std::string_view name;
    std::string_view body;
    std::string_view document;
  } cases[] = {
      {"service document",
       R"({"timestamp": 1571672345, "message": "success", "iss_position": {"latitude": "51.5", "longitude": "-0.25"}})",
       "{\"latitude\":\"51.5\",\"longitude\":\"-0.25\"}\n"},
      {"texts are not checked or trimmed",
       R"({"message":"success","iss_position":{"longitude":" 1,5","latitude":"<nan>"}})",
       "{\"latitude\":\"\\u003cnan\\u003e\",\"longitude\":\" 1,5\"}\n"},
      {"no position", R"({"message":"success"})", "{\"latitude\":\"\",\"longitude\":\"\"}\n"},
      {"keys in other letter case", R"({"MESSAGE":"success","ISS_Position":{"LATITUDE":"1"}})",
       "{\"latitude\":\"1\",\"longitude\":\"\"}\n"},
      {"leading blanks and a second document",
       " \r\n\t{\"message\":\"success\",\"iss_position\":{\"latitude\":\"2\",\"longitude\":\"3\"}}"
       "{\"message\":\"failure\"} garbage",
       "{\"latitude\":\"2\",\"longitude\":\"3\"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto document = LocationProvider().ParseResponse(c.body);
    EXPECT_TRUE(document.has_value()) << document.error().message;
    // EXPECT_TRUE lets the test go on, so a failed row is left here before its missing document is
    // read; the other rows still run.
    if (!document) continue;
    EXPECT_EQ(*document, c.document);
  }
}

// The message must be exactly "success": "Success" and "successful" are failures, and a body
// without a message fails with nothing after the colon. An empty body and one of blanks alone give
// different errors.
TEST(LocationProviderTest, ParseResponseFailures) {
  struct Case {
    std::string_view body;
    std::string_view error;
  } cases[] = {
      {"", "empty or unset jsonData parameter"},
      {" \n\t", "EOF"},
      {R"({"message":"success","iss_position":{)", "unexpected EOF"},
      {"<html><body>Not Found</body></html>",
       "invalid character '<' looking for beginning of value"},
      {R"({"message":"success" "x":1})", "invalid character '\"' after object key:value pair"},
      {R"({"message":"Success"})", "result json contains error message: Success"},
      {R"({"message":"successful"})", "result json contains error message: successful"},
      {"{}", "result json contains error message: "},
      {"null", "result json contains error message: "},
      {R"({"message":""})", "result json contains error message: "},
      {R"({"message":"success","iss_position":{"latitude":51.5,"longitude":"1"}})",
       "cannot decode number into field issNowJson.iss_position.latitude of type text"},
      {R"({"timestamp":"1571672345","message":"success"})",
       "cannot decode string into field issNowJson.timestamp of type integer"},
      {R"({"timestamp":1.5,"message":"success"})",
       "cannot decode number 1.5 into field issNowJson.timestamp of type integer"},
      {"[]", "cannot decode array into value of type spacedata.issNowJson"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    const auto document = LocationProvider().ParseResponse(c.body);
    EXPECT_FALSE(document.has_value());
    if (document) continue;
    EXPECT_EQ(document.error().message, c.error);
  }
}

// Shows which texts count as numbers: "1_0.5" is 10.5 and "0x1.8p1" is 1.5 times 2, but "0x10"
// without an exponent is refused. "1e-999" becomes 0 silently, while "1e999" is out of range and
// reported. "inf" parses and is then clamped to 90.
TEST(CoordinateTest, GpsCoordinateParsesAndClamps) {
  struct Case {
    std::string latitude, longitude;
    double wantLat, wantLon;
    std::string_view messages;
  } cases[] = {
      {"51.5", "-0.25", 51.5, -0.25, ""},
      {"91.5", "-200", 90, -180, ""},
      {"-90", "180", -90, 180, ""},
      {"1_0.5", "0x1.8p1", 10.5, 3, ""},
      {"inf", "-Infinity", 90, -180, ""},
      {"1e-999", "5e-05", 0, 5e-05, ""},
      {"1e999", "1", 0, 1,
       R"(Parsing latitude from spacedata.Coordinate spacedata.Coordinate{Latitude:"1e999", Longitude:"1"} failed: error: parsing "1e999": value out of range)"},
      {"0x10", "x", 0, 0,
       R"(Parsing latitude from spacedata.Coordinate spacedata.Coordinate{Latitude:"0x10", Longitude:"x"} failed: error: parsing "0x10": invalid syntax)"
       R"(Parsing longitude from spacedata.Coordinate spacedata.Coordinate{Latitude:"0x10", Longitude:"x"} failed: error: parsing "x": invalid syntax)"},
      {"", "\t1\n", 0, 0,
       R"(Parsing latitude from spacedata.Coordinate spacedata.Coordinate{Latitude:"", Longitude:"\t1\n"} failed: error: parsing "": invalid syntax)"
       R"(Parsing longitude from spacedata.Coordinate spacedata.Coordinate{Latitude:"", Longitude:"\t1\n"} failed: error: parsing "\t1\n": invalid syntax)"},
      {"-nan", "1,5", 0, 0,
       R"(Parsing latitude from spacedata.Coordinate spacedata.Coordinate{Latitude:"-nan", Longitude:"1,5"} failed: error: parsing "-nan": invalid syntax)"
       R"(Parsing longitude from spacedata.Coordinate spacedata.Coordinate{Latitude:"-nan", Longitude:"1,5"} failed: error: parsing "1,5": invalid syntax)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.latitude + " / " + c.longitude);
    // Capture starts right before the conversion and ends before the point is checked, so that the
    // text compared is the conversion's own output.
    testing::internal::CaptureStdout();
    const gps::Coordinates point =
        Coordinate{.Latitude = c.latitude, .Longitude = c.longitude}.GpsCoordinate();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.messages);
    EXPECT_EQ(point.Latitude(), c.wantLat);
    EXPECT_EQ(point.Longitude(), c.wantLon);
  }
}

// "NaN" parses in mixed letter case, so nothing is printed, and clamping leaves it as it is. With
// a sign, as in "-nan" above, it is refused.
TEST(CoordinateTest, NotANumberPassesWithoutMessage) {
  testing::internal::CaptureStdout();
  const gps::Coordinates point = Coordinate{.Latitude = "NaN", .Longitude = "nAn"}.GpsCoordinate();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // NaN equals nothing, itself included, so EXPECT_EQ could not be used.
  EXPECT_TRUE(std::isnan(point.Latitude()));
  EXPECT_TRUE(std::isnan(point.Longitude()));
}

}  // namespace
}  // namespace spacedata
