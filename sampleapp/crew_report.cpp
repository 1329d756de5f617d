/*
 * Prints the numbered crew of the ISS. One function obtains the normalised document through
 * fetchDocument and hands it to the other, which decodes it into a map from craft to names and
 * prints the list stored under "ISS". The printing half needs no client, so it can run on a
 * document alone.
 */
#include "sampleapp/crew_report.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/http/client.h"
#include "platform/text/format.h"
#include "sampleapp/fetch_step.h"
#include "spacedata/peopleprovider.h"
#include "spacedata/providing.h"

namespace sampleapp {
namespace {

const FetchMessages kCrewMessages{
    .requestFailure =
        "Darn, Dude! I did not expect the Astronauts request uri string %#v to be invalid, but it threw: %v",
    .readFailure =
        "Darn, Dude! I did not expect the Astronauts data read to fail, but it did with error: %v",
};

}  // namespace

void providePeopleOnISS(platform::http::HttpClient& httpClient) {
  const spacedata::PeopleProvider peopleProvider;
  const spacedata::Providing& provider = peopleProvider;
  const std::string crewDocument =
      fetchDocument(httpClient, provider, provider.EndpointString(), kCrewMessages);
  printPeopleOnISS(crewDocument);
}

void printPeopleOnISS(std::string_view crewDocument) {
  // Decoding comes before the first print, so a document that cannot be decoded ends the run
  // without a heading.
  const auto crewByCraft = decodeDocument<std::map<std::string, std::vector<std::string>>>(
      crewDocument, "decoding people in space returned error: %v");
  platform::console::print("Aktuell an Board der ISS sind:\n");
  // The key must match exactly, so "iss" finds nothing. A missing craft or an empty list leaves
  // just the heading and the closing separator.
  if (const auto aboardIss = crewByCraft.find("ISS"); aboardIss != crewByCraft.end()) {
    const std::vector<std::string>& names = aboardIss->second;
    for (std::size_t idx = 0; idx < names.size(); ++idx) {
      platform::console::print(
          platform::text::format("%d. %v\n", static_cast<std::int64_t>(idx + 1), names[idx]));
    }
  }
  platform::console::print("\n--\n");
}

}  // namespace sampleapp
