#pragma once

// The fetch step that every report shares: the banner, the GET, the provider's parse and the
// decoding of its normalised document; each failure ends the run.

#include <string>
#include <string_view>

#include "platform/console.h"
#include "platform/http/client.h"
#include "platform/json/reader.h"
#include "platform/text/format.h"
#include "spacedata/providing.h"

namespace sampleapp {

// The fatal messages with which one report's fetch ends the run.
struct FetchMessages {
  // operands: the address, the HTTP client's error
  platform::text::PatternFor<std::string, platform::Error> requestFailure;
  // operand: the error met while reading the body
  platform::text::PatternFor<platform::Error> readFailure;
};

// Prints, rather than logs, the fetch banner: the address, quoted, between "Hole Daten vom Server:"
// and a line "\t...".
void logUri(std::string_view uri);

// Prints the banner for serverUriString, fetches the whole body with httpClient whatever the
// status, and returns the provider's normalised document for it. Every failure ends the run with
// the fatal line.
std::string fetchDocument(platform::http::HttpClient& httpClient,
                          const spacedata::Providing& provider, const std::string& serverUriString,
                          const FetchMessages& messages);

// The first JSON value of a normalised document as a report's record, or the fatal line built from
// decodeFailure and the reader's error.
template <class T>
T decodeDocument(std::string_view result,
                 platform::text::PatternFor<platform::Error> decodeFailure) {
  T record{};
  if (auto decoded = platform::json::decode(result, record); !decoded) {
    platform::console::fatal(decodeFailure, decoded.error());
  }
  return record;
}

}  // namespace sampleapp
