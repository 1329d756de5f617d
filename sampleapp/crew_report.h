#pragma once

#include <string_view>

#include "platform/http/client.h"

namespace sampleapp {

// Fetches the people in space (the crew provider records each of them in the register) and prints
// the numbered names of those aboard the ISS. Every failure ends the run with the fatal line.
void providePeopleOnISS(platform::http::HttpClient& httpClient);

// Decodes a crew-by-craft document and prints the crew report from it.
void printPeopleOnISS(std::string_view crewDocument);

}  // namespace sampleapp
