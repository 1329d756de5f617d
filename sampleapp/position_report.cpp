/*
 * Prints where the ISS is and returns that position to the caller, which needs it for the
 * pass-time query. The document comes from fetchDocument, is decoded into the provider's record
 * and converted to gps::Coordinates; the printed text, the map link and the return value are all
 * taken from that one converted value.
 */
#include "sampleapp/position_report.h"

#include <string>
#include <string_view>

#include "gps/coordinate.h"
#include "platform/console.h"
#include "platform/http/client.h"
#include "platform/text/format.h"
#include "sampleapp/fetch_step.h"
#include "sampleapp/position_fetch_messages.h"
#include "spacedata/locationprovider.h"
#include "spacedata/providing.h"

namespace sampleapp {
namespace {

// The link is this address followed directly by latitude, comma and longitude, so the slash at the
// end is needed.
constexpr std::string_view kMapSearchAddress = "https://www.google.com/maps/search/";

}  // namespace

gps::Coordinates provideCurrentPosition(platform::http::HttpClient& httpClient) {
  const spacedata::LocationProvider locationProvider;
  const spacedata::Providing& provider = locationProvider;
  const std::string positionDocument =
      fetchDocument(httpClient, provider, provider.EndpointString(), kPositionFetchMessages);
  return printCurrentPosition(positionDocument);
}

gps::Coordinates printCurrentPosition(std::string_view positionDocument) {
  // Decoded before anything is printed, so a bad document leaves no heading behind.
  const auto tempCoordinate = decodeDocument<spacedata::Coordinate>(
      positionDocument, "decoding iss coordinate returned error: %v");
  const gps::Coordinates issCoordinate = tempCoordinate.GpsCoordinate();
  const double latitude = issCoordinate.Latitude();
  const double longitude = issCoordinate.Longitude();
  platform::console::print("Die ISS befindet sich aktuell ungefähr hier:\n");
  // Longitude comes first in this line, but latitude comes first in the link below; swapping the
  // arguments would still compile.
  platform::console::print(
      platform::text::format("Längengrad: %v; Breitengrad: %v\n", longitude, latitude));
  platform::console::print(
      platform::text::format("Weitere Informationen liefert Google Maps unter \n%v%v,%v",
                             kMapSearchAddress, latitude, longitude));
  // The link is printed without a line end, so the first newline here closes its line and the
  // second leaves a blank one.
  platform::console::print("\n\n--\n");
  return issCoordinate;
}

}  // namespace sampleapp
