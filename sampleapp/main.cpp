#include <chrono>
#include <cstdint>
#include <exception>

#include "gps/coordinate.h"
#include "platform/console.h"
#include "platform/http/client.h"
#include "platform/text/format.h"
#include "sampleapp/crew_report.h"
#include "sampleapp/pass_time_report.h"
#include "sampleapp/position_report.h"

namespace {

void runReports(platform::http::HttpClient& httpClient,
                std::chrono::steady_clock::time_point start) {
  sampleapp::providePeopleOnISS(httpClient);
  const gps::Coordinates position = sampleapp::provideCurrentPosition(httpClient);
  sampleapp::provideEstimatesRisings(httpClient, position.Latitude(), position.Longitude());

  const std::int64_t duration =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count();
  // Whole seconds and the rest apart, so that no nanosecond is lost to the double's precision.
  const std::int64_t wholeSeconds = duration / 1'000'000'000;
  const double seconds =
      static_cast<double>(wholeSeconds) + static_cast<double>(duration % 1'000'000'000) / 1e9;
  platform::console::print(platform::text::format(
      "Das waren jetzt %0.2f Sekunden an Computerarbeitszeit.\nSchönen Tag noch. :)\n", seconds));
}

}  // namespace

// Arguments are ignored: the tool has no options.
int main() {
  const auto start = std::chrono::steady_clock::now();
  platform::console::openClosedStandardStreams();
  platform::console::ignoreBrokenPipe();
  platform::console::endUnhandledExceptionsWithFatalLine();
  // Failures travel as values; what throws is a failure to allocate, or a fault.
  try {
    // One client for the whole run: the three documents come from one host, so the reports reuse
    // one kept-alive connection.
    platform::http::HttpClient httpClient;
    runReports(httpClient, start);
  } catch (...) {
    // Caught, so that the stack unwinds and an open transaction rolls back before the fatal line
    // that the terminate handler writes for the exception.
    std::terminate();
  }
  return 0;
}
