/*
 * Runs HttpClient against a local fake service that answers each path with a canned response. A
 * test registers its answers, calls get on one or more clients, then checks the returned body, or
 * the failure's stage and text; some also read back the requests the service recorded. The fixture
 * owns the service and clears the proxy variables before each test, so a test that wants a proxy
 * sets it itself, before its request. Answers have to be registered before the get that needs
 * them, since get returns only once the exchange has ended.
 */
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/fake_service.h"

namespace platform {
namespace {

using testing_support::CannedResponse;
using Ending = CannedResponse::Ending;
using Stage = HttpFailure::Stage;

// A loopback port that was just bound and released, so nothing listens there.
int refusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  // The port stays zero from the initialiser, which makes bind pick a free one; getsockname then
  // reads back which it was. listen is not called, so a connection to that port is refused rather
  // than left waiting.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// Steps through the alphabet by 7, giving "ahovc" for size 5. As 7 and 26 share no factor, all 26
// letters appear before the pattern repeats, so a lost or swapped piece of the body is likely to
// show up in a comparison.
std::string patterned(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i * 7 % 26));
  return text;
}

// GoogleTest builds a new fixture for each test, so canned answers, recorded requests and
// connection numbers start from nothing every time.
class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    // The machine's own proxy settings must not send loopback requests elsewhere.
    for (const char* name :
         {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
      // This changes the whole process, so it also removes an http_proxy that an earlier test left
      // behind when an assertion ended it early.
      unsetenv(name);
    }
  }

  std::string url(const std::string& path) const { return service.url() + path; }

  testing_support::FakeService service;
};

// A status such as 500 is no failure to get: the caller receives the body and has to judge it. The
// other cases vary only how the body travels, which must not show in the result.
TEST_F(HttpClientTest, ReturnsTheBodyWhateverTheStatusAndFraming) {
  CannedResponse failed;
  failed.status = 500;
  failed.reason = "Internal Server Error";
  failed.body = "{\"message\": \"failure\"}";
  CannedResponse gzip = CannedResponse::ok(patterned(5000));
  gzip.gzip = true;
  CannedResponse chunked = CannedResponse::ok(patterned(2500));
  chunked.chunked = true;
  // Copied from gzip, so the client has to join the chunks first and decompress second.
  CannedResponse gzipChunked = gzip;
  gzipChunked.chunked = true;
  CannedResponse closing = CannedResponse::ok("until the connection closes");
  closing.keepAlive = false;

  struct Case {
    const char* path;
    CannedResponse response;
  } cases[] = {
      {"/ok", CannedResponse::ok("{\"message\": \"success\"}\n")},
      {"/empty", CannedResponse::ok("")},
      {"/failed", failed},
      {"/gzip", gzip},
      {"/chunked", chunked},
      {"/gzip-chunked", gzipChunked},
      {"/closing", closing},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    service.respond(c.path, c.response);
    // A new client per case keeps an open connection or leftover state of one case from
    // influencing the next.
    HttpClient client;
    const auto body = client.get(url(c.path));
    // The check has to end the test here, because dereferencing a body that holds an error is
    // undefined.
    ASSERT_TRUE(body.has_value()) << body.error().error.message;
    EXPECT_EQ(*body, c.response.body);
  }
}

// No answer is registered for this path, so the service falls back to its own page, and get hands
// that over like any other body.
TEST_F(HttpClientTest, UnknownPathGivesTheNotFoundPageAsBody) {
  HttpClient client;
  const auto body = client.get(url("/nowhere"));
  ASSERT_TRUE(body.has_value()) << body.error().error.message;
  EXPECT_NE(body->find("Not Found"), std::string::npos) << *body;
}

// The stage depends on how far the last response got: once its headers are complete a failure
// counts as kBodyRead, before that as kRequest. Redirects count towards the request, so "/to-cut"
// ends in kBodyRead but "/to-no-answer" in kRequest.
TEST_F(HttpClientTest, TellsRequestFailuresFromBodyReadFailures) {
  const std::string refused = "http://127.0.0.1:" + std::to_string(refusedPort());

  CannedResponse cut = CannedResponse::ok("{\"message\": \"succ");
  cut.ending = Ending::kBodyCutShort;
  // The 17 bytes of the body are sent but 107 are announced, so libcurl reports 90 remaining.
  cut.missingBytes = 90;
  // A chunked body announces no total, so libcurl has no number of missing bytes to report and the
  // table compares only the start of the text.
  CannedResponse cutChunked = cut;
  cutChunked.chunked = true;
  CannedResponse brokenGzip = CannedResponse::ok("this is not gzip data");
  // Set as a plain header instead of through the gzip flag, so the body goes out as it stands and
  // contradicts its own label.
  brokenGzip.headers = {{"Content-Encoding", "gzip"}};
  const std::string document = patterned(5000);
  const std::string zipped = testing_support::gzipped(document);
  // For HTTP this response is complete, with a length that matches the half it carries. Only a
  // check that the gzip data reached its end can reveal the cut.
  CannedResponse cutGzip = CannedResponse::ok(zipped.substr(0, zipped.size() / 2));
  cutGzip.headers = {{"Content-Encoding", "gzip"}};
  CannedResponse noAnswer;
  noAnswer.ending = Ending::kNoAnswer;
  // The target gives no answer, so the expected "Empty reply from server" proves that the
  // lower-case header name was followed. If it were ignored, the 301 would come back as a success
  // with an empty body.
  CannedResponse lowerCaseRedirect{
      .status = 301, .reason = "Moved", .headers = {{"location", "/no-answer"}}};
  CannedResponse statusLineOnly;
  statusLineOnly.ending = Ending::kAfterStatusLine;

  service.respond("/cut", cut);
  service.respond("/cut-chunked", cutChunked);
  service.respond("/broken-gzip", brokenGzip);
  service.respond("/cut-gzip", cutGzip);
  service.respond("/lower-case-redirect", lowerCaseRedirect);
  // Port 99999 is above the largest possible port, 65535, so the redirect fails when its address
  // is parsed and no connection is tried.
  service.respond("/to-bad-address", CannedResponse::redirect("http://127.0.0.1:99999/x"));
  service.respond("/no-answer", noAnswer);
  service.respond("/status-line-only", statusLineOnly);
  service.respond("/loop", CannedResponse::redirect(url("/loop")));
  service.respond("/to-refused", CannedResponse::redirect(refused + "/x"));
  service.respond("/to-no-answer", CannedResponse::redirect("/no-answer"));
  service.respond("/to-cut", CannedResponse::redirect("/cut"));

  struct Case {
    std::string address;
    Stage stage;
    std::string message;  // the whole text, or only its start where the rest varies
    bool wholeText = true;
  } cases[] = {
      {url("/cut"), Stage::kBodyRead, "transfer closed with 90 bytes remaining to read"},
      {url("/cut-chunked"), Stage::kBodyRead, "transfer closed", false},
      {url("/broken-gzip"), Stage::kBodyRead, "Error while processing content unencoding", false},
      {url("/cut-gzip"), Stage::kBodyRead,
       "Error while processing content unencoding: the body ends inside the gzip data"},
      {url("/to-cut"), Stage::kBodyRead, "transfer closed with 90 bytes remaining to read"},
      {url("/lower-case-redirect"), Stage::kRequest, "Empty reply from server"},
      {url("/to-bad-address"), Stage::kRequest, "URL using bad/illegal format or missing URL"},
      {url("/no-answer"), Stage::kRequest, "Empty reply from server"},
      {url("/status-line-only"), Stage::kRequest,
       "connection closed before the end of the response headers"},
      {refused + "/x", Stage::kRequest, "Failed to connect to 127.0.0.1 port", false},
      {url("/loop"), Stage::kRequest, "Maximum (10) redirects followed"},
      {url("/to-refused"), Stage::kRequest, "Failed to connect to 127.0.0.1 port", false},
      {url("/to-no-answer"), Stage::kRequest, "Empty reply from server"},
      {"http://", Stage::kRequest, "URL using bad/illegal format or missing URL"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    HttpClient client;
    const auto body = client.get(c.address);
    ASSERT_FALSE(body.has_value()) << *body;
    EXPECT_EQ(body.error().stage, c.stage);
    // Refers into body, which lives until the end of this round of the loop.
    const std::string& message = body.error().error.message;
    if (c.wholeText) {
      EXPECT_EQ(message, c.message);
    } else {
      EXPECT_TRUE(message.starts_with(c.message)) << message;
    }
  }
}

TEST_F(HttpClientTest, FollowsARedirect) {
  // The query belongs to the target but not to the lookup: the service finds the answer under
  // "/new" and still records "/new?lat=1" as what was asked.
  service.respond("/old", CannedResponse::redirect("/new?lat=1"));
  service.respond("/new", CannedResponse::ok("moved here"));
  HttpClient client;
  const auto body = client.get(url("/old"));
  ASSERT_TRUE(body.has_value()) << body.error().error.message;
  EXPECT_EQ(*body, "moved here");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/new?lat=1");
  // A redirect's short body is read, so its connection serves the next request.
  EXPECT_EQ(requests[1].connection, requests[0].connection);
}

// The redirect's body does not end, so a client that insisted on reading it to the end before
// moving on would hang here.
TEST_F(HttpClientTest, FollowsARedirectWithoutReadingAllOfItsBody) {
  CannedResponse endless = CannedResponse::redirect("/new");
  endless.ending = Ending::kEndlessBody;
  service.respond("/old", endless);
  service.respond("/new", CannedResponse::ok("moved here"));
  HttpClient client;
  // Comparing the result with a string is false when it holds an error, so this covers success and
  // content at once.
  EXPECT_EQ(client.get(url("/old")), "moved here");
}

TEST_F(HttpClientTest, RedirectsLeaveNeitherHttpNorTheProxy) {
  // Whatever listens at the port of the address redirected to would see any connection.
  testing_support::FakeService elsewhere;
  const std::string port = std::to_string(elsewhere.port());
  // Plain http requests now go to the fake service, which lets the test use a public host name
  // without reaching that host.
  setenv("http_proxy", service.url().c_str(), 1);
  for (const std::string& target : std::vector<std::string>{
           "ftp://127.0.0.1:" + port + "/pos.json", "ftps://127.0.0.1:" + port + "/pos.json",
           "file:///etc/passwd", "dict://127.0.0.1:" + port + "/d:x", "gopher://127.0.0.1:" + port,
           "telnet://127.0.0.1:" + port, "tftp://127.0.0.1:" + port + "/x",
           "scp://127.0.0.1:" + port + "/x", "ldap://127.0.0.1:" + port, "mqtt://127.0.0.1:" + port,
           "smb://127.0.0.1:" + port + "/x/y"}) {
    SCOPED_TRACE(target);
    // Registers the same path again in each round, so the next request is redirected to the
    // current target.
    service.respond("/iss-now.json", CannedResponse::redirect(target));
    HttpClient client;
    const auto body = client.get("http://api.open-notify.org/iss-now.json");
    ASSERT_FALSE(body.has_value()) << *body;
    EXPECT_EQ(body.error().stage, Stage::kRequest);
    const std::string scheme = target.substr(0, target.find(':'));
    EXPECT_EQ(body.error().error.message,
              "Protocol \"" + scheme + "\" not supported or disabled in libcurl");
  }
  unsetenv("http_proxy");
  // The error text alone would not rule out that a connection was opened first; the count of the
  // second service does.
  EXPECT_EQ(elsewhere.connections(), 0);
}

// Trailers come after the last chunk and may hold lines that begin like a status line. Taking one
// for a new response would drop "hello" or follow a redirect to "/x", while real interim heads
// before the final one must be passed over.
TEST_F(HttpClientTest, OnlyAStatusLineWhereAHeadIsDueStartsAResponse) {
  // Ends with the blank line that closes the head. The cases add one chunk of 5 bytes, the
  // zero-size chunk that ends the body and, in two of them, trailers.
  const std::string chunkedHead = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"trailer that looks like a status line",
       chunkedHead + "5\r\nhello\r\n0\r\nHTTP/1.1: 200 OK\r\n\r\n"},
      {"trailers that look like a redirect",
       chunkedHead + "5\r\nhello\r\n0\r\nHTTP/1.1 302: Found\r\nLocation: /x\r\n\r\n"},
      {"interim heads first",
       "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n" + chunkedHead +
           "5\r\nhello\r\n0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.respond("/doc", CannedResponse{.raw = c.raw});
    HttpClient client;
    const auto body = client.get(url("/doc"));
    ASSERT_TRUE(body.has_value()) << body.error().error.message;
    EXPECT_EQ(*body, "hello");
  }
}

// A single gzip layer is undone under either of its names, in any letter case and beside identity.
// Everything else, two gzip layers included, reaches the caller byte for byte.
TEST_F(HttpClientTest, UndoesGzipAloneAndHandsOnOtherCodingsAsTheyCame) {
  const std::string document = patterned(3000);
  const std::string zipped = testing_support::gzipped(document);
  // A zstd frame header and a brotli-looking start: never decoded, whatever they would give.
  const std::string zstd = std::string("\x28\xb5\x2f\xfd\x04\x58", 6) + "not really zstd";
  struct Case {
    const char* coding;
    std::string body;
    std::string expected;
  } cases[] = {
      {"gzip", zipped, document},     {"x-gzip", zipped, document},
      {"GZIP", zipped, document},     {"identity, gzip", zipped, document},
      {"zstd", zstd, zstd},           {"br", "\x8b\x02\x80hello\x03", "\x8b\x02\x80hello\x03"},
      {"deflate", zipped, zipped},    {"gzip, gzip", zipped, zipped},
      {"compress", "plain", "plain"},
  };
  // Shared by all cases, so a decoder set up for one response must not be applied to the next, as
  // when zstd follows gzip.
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.coding);
    CannedResponse response = CannedResponse::ok(c.body);
    response.headers = {{"Content-Encoding", c.coding}};
    service.respond("/coded", response);
    EXPECT_EQ(client.get(url("/coded")), c.expected);
  }
  for (const auto& request : service.requests()) {
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
  }
}

// Alternates failures and successes on one client, so an error, partial body or stage kept from
// the previous request would show in the next result.
TEST_F(HttpClientTest, StartsEachRequestAfresh) {
  CannedResponse cut = CannedResponse::ok(patterned(100));
  cut.ending = Ending::kBodyCutShort;
  CannedResponse statusLineOnly;
  statusLineOnly.ending = Ending::kAfterStatusLine;
  service.respond("/cut", cut);
  service.respond("/status-line-only", statusLineOnly);
  service.respond("/ok", CannedResponse::ok("fresh"));

  HttpClient first;
  ASSERT_FALSE(first.get(url("/cut")).has_value());
  // The client is moved between requests: libcurl keeps pointers into its state.
  HttpClient client = std::move(first);
  EXPECT_EQ(client.get(url("/ok")), "fresh");
  const auto failure = client.get(url("/status-line-only"));
  ASSERT_FALSE(failure.has_value());
  // The request before this one got complete headers; if that were remembered, the stage here
  // would be kBodyRead.
  EXPECT_EQ(failure.error().stage, Stage::kRequest);
  EXPECT_EQ(client.get(url("/ok")), "fresh");
}

TEST_F(HttpClientTest, TakesTheProxyFromTheEnvironment) {
  service.respond("/iss-now.json", CannedResponse::ok("via proxy"));
  setenv("http_proxy", service.url().c_str(), 1);
  HttpClient client;
  const auto body = client.get("http://api.open-notify.org/iss-now.json?lat=1.5&lon=-2");
  // Done before the assertions, so a failing one cannot leave the proxy set.
  unsetenv("http_proxy");

  ASSERT_TRUE(body.has_value()) << body.error().error.message;
  EXPECT_EQ(*body, "via proxy");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A proxy is sent the whole address as the target, whereas a server asked directly gets only
  // path and query, as in FollowsARedirect.
  EXPECT_EQ(requests[0].target, "http://api.open-notify.org/iss-now.json?lat=1.5&lon=-2");
  EXPECT_EQ(requests[0].path, "/iss-now.json");
  EXPECT_EQ(requests[0].query, "lat=1.5&lon=-2");
  EXPECT_EQ(requests[0].header("Host"), "api.open-notify.org");
}

TEST_F(HttpClientTest, ReusesOneConnectionWhileTheServiceKeepsItAlive) {
  CannedResponse closing = CannedResponse::ok("b");
  closing.keepAlive = false;
  service.respond("/kept", CannedResponse::ok("a"));
  service.respond("/closing", closing);

  // Makes three requests with one new client and returns the connection number of each. The filter
  // by path is needed because the service's record still holds the requests of the earlier call.
  auto connectionsFor = [&](const std::string& path) {
    HttpClient client;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(client.get(url(path)).has_value());
    std::vector<int> connections;
    for (const auto& request : service.requests()) {
      if (request.path == path) connections.push_back(request.connection);
    }
    return connections;
  };
  const std::vector<int> kept = connectionsFor("/kept");
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0], kept[1]);
  EXPECT_EQ(kept[1], kept[2]);

  const std::vector<int> closed = connectionsFor("/closing");
  ASSERT_EQ(closed.size(), 3u);
  // Only neighbours are compared: each request has to open a connection other than the one just
  // closed.
  EXPECT_NE(closed[0], closed[1]);
  EXPECT_NE(closed[1], closed[2]);
}

}  // namespace
}  // namespace platform
