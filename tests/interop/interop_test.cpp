#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <ios>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e/e2e_fixture.h"
#include "tests/interop/server_process.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_service.h"
#include "tests/support/libcurl_says.h"
#include "tests/support/stored_people.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_shape.h"

// The built tool through squid to nginx, which each test starts from the configurations beside
// this file, on free loopback ports.
namespace interop {
namespace {

namespace fs = std::filesystem;
using testing_support::ChildResult;

std::optional<fs::path> findProgram(const std::string& name) {
  // Debian puts both servers in /usr/sbin, which a user's PATH often lacks.
  std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  path += ":/usr/local/sbin:/usr/sbin:/sbin";
  std::stringstream directories(path);
  for (std::string directory; std::getline(directories, directory, ':');) {
    if (directory.empty()) continue;
    fs::path candidate = fs::path(directory) / name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The configuration file `name` from beside this file, with each @KEY@ replaced by its value.
std::string configuration(const std::string& name,
                          const std::vector<std::pair<std::string, std::string>>& values) {
  std::string text = readFile(fs::path(INTEROP_CONFIG_DIR) / name);
  for (const auto& [key, value] : values) {
    const std::string placeholder = "@" + key + "@";
    for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;) {
      text.replace(at, placeholder.size(), value);
    }
  }
  return text;
}

// Whether log is nginx's line for each of requests ("METHOD URI STATUS"), in order and alone, each
// ending in the ratio that gzip reached, "3.21".
bool isOriginLogOf(std::string_view log, std::initializer_list<std::string_view> requests) {
  for (const std::string_view request : requests) {
    const std::size_t end = log.find('\n');
    if (end == std::string_view::npos) return false;
    const std::string_view line = log.substr(0, end);
    log.remove_prefix(end + 1);
    if (!line.starts_with(request) || !line.substr(request.size()).starts_with(' ') ||
        !testing_support::isDecimal(line.substr(request.size() + 1), 2)) {
      return false;
    }
  }
  return log.empty();
}

class InteropTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto nginx = findProgram("nginx");
    const auto squid = findProgram("squid");
    if (!nginx || !squid) {
      const std::string reason =
          std::string(!nginx ? "nginx" : "") + (!nginx && !squid ? " and " : "") +
          (!squid ? "squid" : "") +
          " not installed (Debian packages nginx-light and squid: scripts/install-deps interop)";
      if (std::getenv("SAMPLEAPP_INTEROP_REQUIRED") != nullptr) FAIL() << reason;
      GTEST_SKIP() << reason;
    }
    prepareFolder();
    if (HasFatalFailure()) return;
    // A port that was free when picked may be taken before the server binds it: then the
    // server ends at once, and another pair of ports is tried.
    for (int attempt = 0; attempt < 3 && !started(); ++attempt) start(*nginx, *squid);
    ASSERT_TRUE(started()) << "nginx:\n"
                           << readFile(folder.path() / "nginx-error.log") << "\nsquid:\n"
                           << readFile(folder.path() / "squid" / "output.log")
                           << readFile(folder.path() / "squid" / "cache.log");
  }

  void TearDown() override {
    // The proxy first, so that it never reports an origin that went away.
    proxy.reset();
    origin.reset();
    // squid keeps some state in shared memory named after its service name, and leaves it behind
    // when it is killed.
    std::error_code noSharedMemory;
    for (const auto& entry : fs::directory_iterator("/dev/shm", noSharedMemory)) {
      const std::string name = entry.path().filename().string();
      for (const std::string& service : squidServiceNames) {
        if (name.starts_with(service + "-")) fs::remove(entry.path());
      }
    }
  }

  ChildResult run() {
    return testing_support::run(
        SAMPLEAPP_BINARY, {SAMPLEAPP_BINARY},
        e2e::toolEnvironment("http://127.0.0.1:" + std::to_string(proxyPort)),
        workingDirectory.path());
  }

  fs::path documents() const { return folder.path() / "documents"; }

  // nginx's log, one "METHOD URI STATUS GZIP-RATIO" a line, once it has `lines`: nginx may write a
  // line long after its answer on a busy machine.
  std::string originLog(std::size_t lines) const {
    using namespace std::chrono_literals;
    const auto giveUp = std::chrono::steady_clock::now() + testing_support::kLongestRun;
    std::string log;
    do {
      log = readFile(folder.path() / "nginx-access.log");
      if (static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n')) >= lines) break;
      std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < giveUp);
    return log;
  }

  testing_support::TempDir folder;
  testing_support::TempDir workingDirectory;
  // Listens where the refused redirect points, and counts any connection to it.
  testing_support::FakeService forbidden;
  int proxyPort = 0;

 private:
  bool started() const { return origin != nullptr && proxy != nullptr; }

  void prepareFolder() {
    fs::create_directories(documents() / "v2");
    writeFile(documents() / "astros.json", e2e::kAstros);
    writeFile(documents() / "iss-now.json", e2e::kIssNow);
    writeFile(documents() / "iss-pass.json", e2e::kIssPass);

    // squid started as root drops to an unprivileged user, which must reach its own folder.
    const passwd* account = geteuid() == 0 ? getpwnam("proxy") : getpwuid(geteuid());
    ASSERT_NE(account, nullptr) << "no user for squid to run as";
    squidUserName = account->pw_name;
    fs::permissions(folder.path(),
                    fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::create_directory(folder.path() / "squid");
    ASSERT_EQ(chown((folder.path() / "squid").c_str(), account->pw_uid, account->pw_gid), 0);
  }

  void start(const fs::path& nginx, const fs::path& squid) {
    const std::string dir = folder.path().string();
    const int originPort = ports.emplace_back().number();
    writeFile(folder.path() / "nginx.conf",
              configuration("nginx.conf", {{"DIR", dir},
                                           {"PORT", std::to_string(originPort)},
                                           {"FORBIDDEN_PORT", std::to_string(forbidden.port())}}));
    auto startedOrigin = std::make_unique<ServerProcess>(
        std::vector<std::string>{nginx.string(), "-p", dir, "-c", dir + "/nginx.conf"},
        folder.path() / "nginx-error.log", SIGTERM);
    if (!waitUntilListening(*startedOrigin, originPort)) return;

    proxyPort = ports.emplace_back().number();
    writeFile(folder.path() / "squid.conf",
              configuration("squid.conf", {{"DIR", dir},
                                           {"PORT", std::to_string(proxyPort)},
                                           {"ORIGIN_PORT", std::to_string(originPort)},
                                           {"USER", squidUserName}}));
    // The service name sets the names of squid's shared memory, which would otherwise clash with
    // any other squid on the machine, a concurrent test's included.
    const std::string serviceName =
        "sampleapp" + std::to_string(getpid()) + "p" + std::to_string(proxyPort);
    squidServiceNames.push_back(serviceName);
    // squid's orderly stop takes more than a second whatever the configuration says, and it keeps
    // nothing that the test needs afterwards.
    auto startedProxy = std::make_unique<ServerProcess>(
        std::vector<std::string>{squid.string(), "-N", "-n", serviceName, "-f",
                                 dir + "/squid.conf"},
        folder.path() / "squid" / "output.log", SIGKILL);
    if (!waitUntilListening(*startedProxy, proxyPort)) return;

    origin = std::move(startedOrigin);
    proxy = std::move(startedProxy);
  }

  std::string squidUserName;
  std::vector<std::string> squidServiceNames;
  // Declared before the servers, so that their ports stay held until both have ended.
  std::deque<ReservedPort> ports;
  std::unique_ptr<ServerProcess> origin;
  std::unique_ptr<ServerProcess> proxy;
};

const std::string kWholeRun = std::string(e2e::kCrewBanner) + e2e::kCrewReport +
                              e2e::kPositionBanner + e2e::kPositionReport + e2e::kPassBanner +
                              e2e::kPassReport;

void expectRegisterOfTheCrewDocument(const fs::path& database) {
  const auto people = testing_support::storedPeople(database.string());
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Oleg Kononenko", "ISS"},       {"Ye Guangfu", "Tiangong"}, {"Nikolai Chub", "ISS"},
      {"Tracy Caldwell Dyson", "ISS"}, {"Li Cong", "Tiangong"},
  };
  ASSERT_EQ(people.size(), expected.size());
  for (std::size_t i = 0; i < people.size(); ++i) {
    EXPECT_EQ(people[i].name, expected[i].first);
    EXPECT_EQ(people[i].craft, expected[i].second);
    EXPECT_EQ(people[i].firstAppearance, people[i].lastAppearance);
  }
}

TEST_F(InteropTest, WholeRunGivesTheSameOutputAsAgainstTheFakeService) {
  const auto result = run();
  EXPECT_EQ(e2e::beforeClosingLines(result), kWholeRun);
  expectRegisterOfTheCrewDocument(workingDirectory.path() / "peopleInSpace.db");
  // Each document came compressed, so the tool read nginx's chunked gzip framing.
  EXPECT_TRUE(isOriginLogOf(originLog(3), {"GET /astros.json 200", "GET /iss-now.json 200",
                                           "GET /iss-pass.json?lat=51.644100&lon=-0.500000 200"}))
      << originLog(3);
}

TEST_F(InteropTest, PassDocumentGoneQuotesNginxsOwnNotFoundPage) {
  fs::remove(documents() / "iss-pass.json");
  const auto result = run();
  EXPECT_EQ(result.standardOutput, std::string(e2e::kCrewBanner) + e2e::kCrewReport +
                                       e2e::kPositionBanner + e2e::kPositionReport +
                                       e2e::kPassBanner);
  e2e::expectFatal(result,
                   "Obviously we failed to parse the json data "
                   "\"<html>\\r\\n<head><title>404 Not Found</title></head>\\r\\n<body>\\r\\n"
                   "<center><h1>404 Not Found</h1></center>\\r\\n<hr><center>nginx</center>\\r\\n"
                   "</body>\\r\\n</html>\\r\\n\"\n"
                   " with error: invalid character '<' looking for beginning of value\n");
  expectRegisterOfTheCrewDocument(workingDirectory.path() / "peopleInSpace.db");
}

TEST_F(InteropTest, MovedDocumentIsFetchedFromItsNewAddress) {
  fs::rename(documents() / "iss-now.json", documents() / "v2" / "iss-now.json");
  const auto result = run();
  EXPECT_EQ(e2e::beforeClosingLines(result), kWholeRun);
  const std::string log = originLog(4);
  EXPECT_NE(log.find("GET /iss-now.json 301 "), std::string::npos) << log;
  EXPECT_NE(log.find("GET /v2/iss-now.json 200 "), std::string::npos) << log;
}

TEST_F(InteropTest, RedirectToAnotherSchemeIsRefused) {
  fs::remove(documents() / "astros.json");
  const auto result = run();
  EXPECT_EQ(result.standardOutput, e2e::kCrewBanner);
  e2e::expectFatal(result,
                   "Darn, Dude! I did not expect the Astronauts request uri string "
                   "\"http://api.open-notify.org/astros.json\" to be invalid, but it threw: " +
                       testing_support::libcurlSays(
                           "ftp://127.0.0.1:" + std::to_string(forbidden.port()) + "/astros.json") +
                       "\n");
  EXPECT_EQ(forbidden.connections(), 0) << "the tool connected to the redirect's target";
  EXPECT_FALSE(fs::exists(workingDirectory.path() / "peopleInSpace.db"));
}

}  // namespace
}  // namespace interop
