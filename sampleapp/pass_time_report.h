#pragma once

#include <string>
#include <string_view>

#include "platform/http/client.h"

namespace sampleapp {

// Fetches the next passes of the ISS over the point (lat, lon) and prints each pass's local start
// and length. Every failure ends the run with the fatal line.
void provideEstimatesRisings(platform::http::HttpClient& httpClient, double lat, double lon);

// The query that asks for the passes over the point: both numbers with exactly six decimals.
std::string passTimeQuery(double lat, double lon);

// Prints the heading, then decodes a pass list document and prints one line per pass.
void printEstimatesRisings(std::string_view passListDocument);

}  // namespace sampleapp
