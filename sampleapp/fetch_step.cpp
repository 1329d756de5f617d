/*
 * Runs one report's fetch in a fixed order: banner, GET, parse, emptiness check, return. Every
 * step relies on platform::console::fatal ending the run, because the next line uses the value
 * without another check.
 */
#include "sampleapp/fetch_step.h"

#include <string>
#include <string_view>
#include <utility>

#include "platform/console.h"
#include "platform/http/client.h"
#include "platform/text/format.h"
#include "spacedata/providing.h"
namespace sampleapp {

void logUri(std::string_view uri) {
  platform::console::print(platform::text::format("Hole Daten vom Server:\n%#v\n\t...\n", uri));
}

std::string fetchDocument(platform::http::HttpClient& httpClient,
                          const spacedata::Providing& provider, const std::string& serverUriString,
                          const FetchMessages& messages) {
  logUri(serverUriString);
  auto jsonData = httpClient.get(serverUriString);
  if (!jsonData) {
    const platform::http::HttpFailure& failure = jsonData.error();
    // Only a failure at the request stage names the address; a failure at another stage falls to
    // the read message, whose pattern takes the error alone.
    if (failure.stage == platform::http::HttpFailure::Stage::kRequest) {
      platform::console::fatal(messages.requestFailure, serverUriString, failure.error);
    }
    platform::console::fatal(messages.readFailure, failure.error);
  }
  auto result = provider.ParseResponse(*jsonData);
  if (!result) {
    // Quoted in the body's own memory: the quoted body can be four times the body's size.
    platform::console::fatalQuotingBody(
        "Obviously we failed to parse the json data %#v\n with error: %v", std::move(*jsonData),
        result.error());
  }
  // Only a text of no bytes stops here: the pass list's "null\n" counts as a document and goes on
  // to the caller.
  if (result->empty()) {
    platform::console::fatal("Seems like result is empty, but it should not be!");
  }
  return std::move(*result);
}

}  // namespace sampleapp
