#pragma once

#include <string_view>

#include "gps/coordinate.h"
#include "platform/http/client.h"

namespace sampleapp {

// Fetches the current position of the ISS, prints it with a map link and returns it, clamped, for
// the pass-time report. Every failure ends the run with the fatal line.
gps::Coordinates provideCurrentPosition(platform::http::HttpClient& httpClient);

// Decodes a position document and prints the position report from it.
gps::Coordinates printCurrentPosition(std::string_view positionDocument);

}  // namespace sampleapp
