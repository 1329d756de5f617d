#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/write_all.h"
#include "tests/support/fake_service.h"
#include "tests/support/sample_documents.h"
#include "tests/support/wait_readable.h"

namespace {

using testing_support::CannedResponse;
using testing_support::FakeService;

constexpr std::string_view kUsage =
    "usage: fake_iss_service [--crew N] [--rising SECONDS] [--error-page [KIND:]SIZE]\n"
    "                        [--request-times]\n"
    "  --crew N           N people in the crew document (default 5: three aboard the ISS)\n"
    "  --rising SECONDS   one pass in the pass document, rising SECONDS after the epoch\n"
    "  --error-page [KIND:]SIZE\n"
    "                     answer the position document with a 502 page of SIZE bytes;\n"
    "                     SIZE may end in k, M or G (powers of 1000); KIND is html (the\n"
    "                     default), mixed (quotes, control bytes, non-printable and invalid\n"
    "                     UTF-8 among text) or nul (NUL bytes alone)\n"
    "  --request-times    for each line read from standard input, print the requests answered\n"
    "                     since the last time, one per line as\n"
    "                     <received> <answered> <target>, times in microseconds since the\n"
    "                     epoch on the wall clock, followed by an empty line\n";

// What an error page is made of; each is quoted at a different cost in the tool's fatal line.
enum class PageKind { kHtml, kMixed, kNul };

struct Options {
  std::size_t crew = 5;
  std::optional<std::int64_t> rising;
  PageKind errorPageKind = PageKind::kHtml;
  std::optional<std::size_t> errorPageSize;
  bool requestTimes = false;
};

std::optional<std::size_t> parseCount(std::string_view text, bool allowSuffix) {
  std::size_t multiplier = 1;
  if (allowSuffix && !text.empty()) {
    switch (text.back()) {
      case 'k':
        multiplier = 1000;
        break;
      case 'M':
        multiplier = std::size_t{1000} * 1000;
        break;
      case 'G':
        multiplier = std::size_t{1000} * 1000 * 1000;
        break;
      default:  // no suffix: the last byte is a digit or an error for the parse below
        break;
    }
    if (multiplier != 1) text.remove_suffix(1);
  }
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      value > SIZE_MAX / multiplier) {
    return std::nullopt;
  }
  return value * multiplier;
}

std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--request-times") {
      options.requestTimes = true;
    } else if (arg == "--crew" && hasValue) {
      const auto crew = parseCount(argv[++i], false);
      if (!crew) return std::nullopt;
      options.crew = *crew;
    } else if (arg == "--rising" && hasValue) {
      const std::string_view text = argv[++i];
      std::int64_t seconds = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
      if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
      }
      options.rising = seconds;
    } else if (arg == "--error-page" && hasValue) {
      std::string_view page = argv[++i];
      for (const auto& [name, kind] :
           {std::pair{"html:", PageKind::kHtml}, std::pair{"mixed:", PageKind::kMixed},
            std::pair{"nul:", PageKind::kNul}}) {
        if (!page.starts_with(name)) continue;
        options.errorPageKind = kind;
        page.remove_prefix(std::string_view(name).size());
        break;
      }
      options.errorPageSize = parseCount(page, true);
      if (!options.errorPageSize) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// `size` bytes of a repeated pattern in which quoting meets each of its cases: text, quotes,
// control bytes, an invalid UTF-8 byte, a cut sequence, a non-printable and a printable character.
std::string mixedPage(std::size_t size) {
  constexpr std::string_view piece =
      "text \"q\" \\ \t\r\n\x01\x7f \xff \xe2\x82 \xc2\xa0 \xe2\x82\xac";
  std::string body;
  body.reserve(size);
  while (body.size() + piece.size() <= size) body += piece;
  body.append(size - body.size(), '.');
  return body;
}

// A gateway's error page of exactly `size` bytes (at least its frame, for html): what a proxy in
// front of a failing service sends instead of the document.
CannedResponse errorPage(PageKind kind, std::size_t size) {
  CannedResponse response;
  response.status = 502;
  response.reason = "Bad Gateway";
  if (kind != PageKind::kHtml) {
    response.headers = {{"Content-Type", "application/octet-stream"}};
    response.body = kind == PageKind::kNul ? std::string(size, '\0') : mixedPage(size);
    return response;
  }
  constexpr std::string_view head =
      "<!DOCTYPE html>\n<html>\n<head><title>502 Bad Gateway</title></head>\n<body>\n"
      "<h1>502 Bad Gateway</h1>\n";
  constexpr std::string_view line =
      "<p class=\"detail\">The upstream server did not answer in time.</p>\n";
  constexpr std::string_view tail = "</body>\n</html>\n";
  std::string body(head);
  body.reserve(size);
  while (body.size() + line.size() + tail.size() <= size) body += line;
  if (body.size() + tail.size() < size) body.append(size - body.size() - tail.size(), ' ');
  body += tail;

  response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  response.body = std::move(body);
  return response;
}

// A pass document with one pass of 600 seconds, which rises at `rising`.
std::string singlePassDocument(std::int64_t rising) {
  return R"({"message": "success", "request": {"altitude": 100, "datetime": 1571672345, )"
         R"("latitude": 51.6441, "longitude": -0.5, "passes": 1}, "response": [)"
         R"({"duration": 600, "risetime": )" +
         std::to_string(rising) + "}]}";
}

std::int64_t microsecondsSinceEpoch(std::chrono::system_clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count();
}

// The answer's time is recorded just after the answer went out, so a client may already have read
// it while the time is still missing: wait a little for it rather than print a zero.
std::vector<testing_support::RecordedRequest> answeredRequests(const FakeService& service) {
  using namespace std::chrono_literals;
  const auto giveUp = std::chrono::steady_clock::now() + 1s;
  for (;;) {
    auto requests = service.requests();
    const bool complete =
        requests.empty() || requests.back().answered != std::chrono::system_clock::time_point();
    if (complete || std::chrono::steady_clock::now() > giveUp) return requests;
    std::this_thread::sleep_for(1ms);
  }
}

void printRequestsSince(const FakeService& service, std::size_t& printed) {
  const auto requests = answeredRequests(service);
  std::string out;
  for (; printed < requests.size(); ++printed) {
    const auto& request = requests[printed];
    out += std::to_string(microsecondsSinceEpoch(request.received)) + " " +
           std::to_string(microsecondsSinceEpoch(request.answered)) + " " + request.target + "\n";
  }
  out += "\n";
  platform::writeAll(STDOUT_FILENO, out);
}

// Serves until standard input ends or a stop signal arrives. The signals are taken through a
// descriptor, so they must already be blocked in every thread.
void serveUntilStopped(const FakeService& service, int signals, bool requestTimes) {
  std::size_t printed = 0;
  std::string pending;
  char buffer[4096];
  for (;;) {
    if (testing_support::waitReadable(STDIN_FILENO, signals) != testing_support::Wait::kReady) {
      return;
    }
    const ssize_t received = read(STDIN_FILENO, buffer, sizeof buffer);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) return;
    if (!requestTimes) continue;
    pending.append(buffer, static_cast<std::size_t>(received));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      pending.erase(0, end + 1);
      printRequestsSince(service, printed);
    }
  }
}

}  // namespace

// Prints the service's address, for use as http_proxy, as the first line of standard output and
// serves until standard input ends or SIGTERM, SIGINT or SIGHUP arrives, so that a caller that
// dies without cleaning up still ends the service by closing the pipe.
int main(int argc, char** argv) {
  const auto options = parseOptions(argc, argv);
  if (!options) {
    (void)std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);  // exits 2 whatever happens
    return 2;
  }
  (void)signal(SIGPIPE, SIG_IGN);  // a valid signal and action: it cannot fail
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  for (int stop : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stopSignals, stop);
  // Blocked before the service starts its thread, which inherits the mask.
  sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
  const int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
  if (signals < 0) {
    std::perror("signalfd");
    return 1;
  }

  try {
    FakeService service;
    service.respond("/astros.json",
                    CannedResponse::ok(testing_support::crewDocument(options->crew)));
    service.respond("/iss-now.json",
                    options->errorPageSize
                        ? errorPage(options->errorPageKind, *options->errorPageSize)
                        : CannedResponse::ok(std::string(testing_support::kPositionDocument)));
    service.respond("/iss-pass.json",
                    CannedResponse::ok(options->rising ? singlePassDocument(*options->rising)
                                                       : testing_support::passDocument(5)));
    platform::writeAll(STDOUT_FILENO, service.url() + "\n");
    serveUntilStopped(service, signals, options->requestTimes);
  } catch (const std::exception& failure) {
    (void)std::fprintf(stderr, "fake_iss_service: %s\n", failure.what());  // exits 1 regardless
    return 1;
  }
  return 0;
}
