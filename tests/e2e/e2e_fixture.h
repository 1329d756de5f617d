#pragma once

// The end-to-end fixture: the built tool run in a fresh folder against the fake service, with
// http_proxy pointing at it.

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/fatal_stamp.h"
#include "tests/support/sample_documents.h"
#include "tests/support/temp_dir.h"

namespace e2e {

// Realistic service documents: three people aboard the ISS and two elsewhere, a position, two
// passes.
inline const std::string kAstros = testing_support::crewDocument(5);
inline const std::string kIssNow{testing_support::kPositionDocument};
inline const std::string kIssPass = testing_support::passDocument(2);

inline constexpr const char* kCrewBanner =
    "Hole Daten vom Server:\n\"http://api.open-notify.org/astros.json\"\n\t...\n";
inline constexpr const char* kCrewReport =
    "Aktuell an Board der ISS sind:\n"
    "1. Oleg Kononenko\n2. Nikolai Chub\n3. Tracy Caldwell Dyson\n\n--\n";
inline constexpr const char* kPositionBanner =
    "Hole Daten vom Server:\n\"http://api.open-notify.org/iss-now.json\"\n\t...\n";
inline constexpr const char* kPositionReport =
    "Die ISS befindet sich aktuell ungefähr hier:\n"
    "Längengrad: -0.5; Breitengrad: 51.6441\n"
    "Weitere Informationen liefert Google Maps unter \n"
    "https://www.google.com/maps/search/51.6441,-0.5\n\n--\n";
inline constexpr const char* kPassBanner =
    "Hole Daten vom Server:\n"
    "\"http://api.open-notify.org/iss-pass.json?lat=51.644100&lon=-0.500000\"\n\t...\n";
// In Europe/Berlin, the zone the runs use.
inline constexpr const char* kPassReport =
    "Die ISS schaut vermutlich wieder vorbei:\n"
    "Ab 2019-10-21T18:33:12+0200 für etwa 634 Sekunden\n"
    "Ab 2019-10-21T20:10:00+0200 für etwa 512 Sekunden\n\n--\n";

// The tool's whole environment in a test: its proxy, and the zone whose pass times the expected
// reports show.
inline std::map<std::string, std::string> toolEnvironment(const std::string& proxy) {
  return {{"http_proxy", proxy}, {"TZ", "Europe/Berlin"}, {"PATH", "/usr/bin:/bin"}};
}

// Runs the built tool in a fresh working directory against a fake ISS service reached as the HTTP
// proxy; the service answers the three documents with realistic content unless a test says else.
class RunTest : public testing::Test {
 protected:
  RunTest() {
    service.respond("/astros.json", testing_support::CannedResponse::ok(kAstros));
    service.respond("/iss-now.json", testing_support::CannedResponse::ok(kIssNow));
    service.respond("/iss-pass.json", testing_support::CannedResponse::ok(kIssPass));
  }

  // A run that waited for what the service never sent ended when the service gave up.
  void TearDown() override { EXPECT_EQ(service.stalls(), std::vector<std::string>{}); }

  testing_support::ChildResult run(const std::string& proxy = "") {
    return testing_support::run(SAMPLEAPP_BINARY, {SAMPLEAPP_BINARY},
                                toolEnvironment(proxy.empty() ? service.url() : proxy),
                                workingDirectory.path());
  }

  std::string databasePath() const {
    return (workingDirectory.path() / "peopleInSpace.db").string();
  }

  testing_support::FakeService service;
  testing_support::TempDir workingDirectory;
};

// Checks a fatal line: the local date and time, then exactly message.
inline void expectFatal(const testing_support::ChildResult& result, const std::string& message) {
  EXPECT_EQ(result.exitStatus, 1);
  constexpr std::size_t kStampLength = testing_support::kFatalStampLength;
  ASSERT_GE(result.standardError.size(), kStampLength) << result.standardError;
  EXPECT_TRUE(testing_support::startsWithFatalStamp(result.standardError)) << result.standardError;
  EXPECT_EQ(result.standardError.substr(kStampLength), message);
}

// Whether text is the two closing lines, with any elapsed time of the form "12.34".
inline bool isClosingLines(std::string_view text) {
  constexpr std::string_view kBefore = "Das waren jetzt ";
  constexpr std::string_view kAfter = " Sekunden an Computerarbeitszeit.\nSchönen Tag noch. :)\n";
  if (text.size() < kBefore.size() + kAfter.size() || !text.starts_with(kBefore) ||
      !text.ends_with(kAfter))
    return false;
  const std::string_view seconds =
      text.substr(kBefore.size(), text.size() - kBefore.size() - kAfter.size());
  if (seconds.size() < 4 || seconds[seconds.size() - 3] != '.') return false;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    if (i != seconds.size() - 3 && (seconds[i] < '0' || seconds[i] > '9')) return false;
  }
  return true;
}

// Splits a successful run's output into what comes before the closing lines, and checks those.
inline std::string beforeClosingLines(const testing_support::ChildResult& result) {
  EXPECT_EQ(result.exitStatus, 0) << result.standardError;
  EXPECT_EQ(result.standardError, "");
  const std::string& out = result.standardOutput;
  const std::size_t closing = out.rfind("Das waren jetzt ");
  if (closing == std::string::npos) {
    ADD_FAILURE() << "no closing lines in:\n" << out;
    return out;
  }
  EXPECT_TRUE(isClosingLines(std::string_view(out).substr(closing))) << out.substr(closing);
  return out.substr(0, closing);
}

}  // namespace e2e
