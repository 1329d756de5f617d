/*
 * Prints the expected passes of the ISS over a point. The coordinates become a query that is
 * appended to the provider's endpoint, fetchDocument returns the normalised list, and the printing
 * function writes one line per pass in the order of the document.
 */
#include "sampleapp/pass_time_report.h"

#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/http/client.h"
#include "platform/text/format.h"
#include "sampleapp/fetch_step.h"
#include "sampleapp/position_fetch_messages.h"
#include "spacedata/passtimeprovider.h"
#include "spacedata/providing.h"

namespace sampleapp {
std::string passTimeQuery(double lat, double lon) {
  return "?lat=" + platform::text::fixedSixDecimals(lat) +
         "&lon=" + platform::text::fixedSixDecimals(lon);
}

void provideEstimatesRisings(platform::http::HttpClient& httpClient, double lat, double lon) {
  const spacedata::PassTimeProvider passTimeProvider;
  const spacedata::Providing& provider = passTimeProvider;
  // The query brings its own question mark, so the endpoint has to be an address without one.
  const std::string serverUriString = provider.EndpointString() + passTimeQuery(lat, lon);
  const std::string passListDocument =
      fetchDocument(httpClient, provider, serverUriString, kPositionFetchMessages);
  printEstimatesRisings(passListDocument);
}

void printEstimatesRisings(std::string_view passListDocument) {
  // The heading goes out before decoding, so here a decode failure appears below it, unlike in the
  // crew and position reports.
  platform::console::print("Die ISS schaut vermutlich wieder vorbei:\n");
  const auto risings = decodeDocument<std::vector<spacedata::Risings>>(
      passListDocument, "decoding estimated risings returned error: %v");
  // An empty list, which the document null also gives, prints no lines between heading and
  // separator.
  for (const spacedata::Risings& rising : risings) {
    platform::console::print(platform::text::format("Ab %v für etwa %d Sekunden\n",
                                                    rising.IsoDateString(), rising.Duration));
  }
  platform::console::print("\n--\n");
}

}  // namespace sampleapp
