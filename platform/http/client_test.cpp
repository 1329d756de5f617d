/*
 * Checks the HTTP client against a fake service on the loopback interface that answers with canned
 * or raw bytes, so real transfers run without outside hosts. A test registers answers by path,
 * makes a client, and compares the body or failure it returns with a fixed text or with what
 * libcurl says about the same address. The service's request log then shows which targets were
 * asked for and over which connection. Failures that a service cannot provoke are staged through a
 * subclass of the client's libcurl interface. Clients are mostly kept to one loop turn or block,
 * because the service handles one connection at a time and a living client may hold one open.
 */
#include "platform/http/client.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <expected>
#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/http/libcurl.h"
#include "platform/text/ascii.h"
#include "tests/support/address_space_limits.h"
#include "tests/support/fake_service.h"
#include "tests/support/forked_child.h"
#include "tests/support/libcurl_says.h"
#include "tests/support/scoped_env.h"

namespace platform::http {
namespace {

using testing_support::CannedResponse;
using testing_support::libcurlSays;
using testing_support::ScopedEnv;
using Ending = CannedResponse::Ending;
using Stage = HttpFailure::Stage;

// A loopback port that was just bound and released, so nothing listens there.
int refusedPort() {
  // The zeroed address leaves the port at 0, which asks the kernel to choose a free one.
  // getsockname then reads back the choice, in network byte order, hence the ntohs. The socket
  // never listens, and once it is closed a connection to the port is refused at once, unless
  // another process takes the port in the meantime.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  close(fd);
  return ntohs(address.sin_port);
}

// The remainder is taken before the addition, so the text runs a, h, o, v, c and on: 0, 7, 14, 21,
// then 28 % 26 = 2. As 7 and 26 share no factor, all 26 letters appear before the text repeats.
// Bytes lost, doubled or swapped on the way therefore show in a comparison, which a run of one
// letter would hide unless its length changed.
std::string patterned(std::size_t size) {
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i * 7 % 26));
  return text;
}

// Lets a percent-encoded target be compared without regard to the case of its hex digits: %C3 and
// %c3 mean the same byte.
std::string lowerCase(std::string text) {
  for (char& c : text) c = text::ascii::toLower(c);
  return text;
}

// libcurl's text for a refused connection has its own wording and a time in the middle.
void expectRefused(const std::string& message, int port) {
  // The end is compared with the linked libcurl's own text for the code, so only the opening words
  // are fixed here. What stands between the two, the time included, is left unchecked.
  EXPECT_TRUE(message.starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port)))
      << message;
  EXPECT_TRUE(message.ends_with(curl_easy_strerror(CURLE_COULDNT_CONNECT))) << message;
}

using Callback = Libcurl::Callback;

// A libcurl that answers as a test asks: a fault thrown as it enters one of the client's
// callbacks, an option that it refuses with a given code (as a libcurl without that option, or
// without memory for it, would), and a handle that it refuses after its global set-up said a given
// code. The rest is the linked library's.
struct StagedLibcurl : Libcurl {
  std::function<void(Callback)> fault;
  // The value 0 names no libcurl option, so by default setOption hands everything on to the linked
  // library.
  CURLoption refusedOption = CURLoption{};
  CURLcode refusal = CURLE_UNKNOWN_OPTION;
  // Serves two overrides at once: it is the code that globalInit reports, and its mere presence
  // makes easyInit return null. CURLE_OK in it is therefore not the same as empty: it stages a
  // set-up that succeeded and a handle that was refused all the same.
  std::optional<CURLcode> refusedHandleAfter;

  CURLcode globalInit() override {
    return refusedHandleAfter ? *refusedHandleAfter : Libcurl::globalInit();
  }
  CURL* easyInit() override { return refusedHandleAfter ? nullptr : Libcurl::easyInit(); }
  // A refused option never reaches the real handle, and the client learns of it through the
  // returned code alone. Other options take effect as usual, so a staged libcurl can still carry
  // out real transfers.
  CURLcode setOption(CURL* handle, CURLoption option, OptionValue value) override {
    if (option == refusedOption) return refusal;
    return Libcurl::setOption(handle, option, value);
  }
  void enteringCallback(Callback where) override {
    // Calling an empty std::function would itself throw std::bad_function_call, which the client
    // would take for a staged fault; hence the test first. Whatever the fault throws leaves this
    // method and surfaces inside the client's callback.
    if (fault) fault(where);
  }
};

// Each test gets a service of its own, so request and connection counts start at zero. The
// environment overrides are declared before the service, so they are in force before it is built
// and are undone only after it is gone.
class HttpClientTest : public testing::Test {
 protected:
  // The path must begin with a slash, since it is appended to the service's address as it stands.
  std::string url(const std::string& path) const { return service.url() + path; }

  // A request that waited for what the service never sent ended when the service gave up.
  void TearDown() override { EXPECT_EQ(service.stalls(), std::vector<std::string>{}); }

  // The machine's own proxy settings must not send loopback requests elsewhere.
  ScopedEnv noProxy[8] = {{"http_proxy", nullptr},  {"HTTP_PROXY", nullptr},
                          {"https_proxy", nullptr}, {"HTTPS_PROXY", nullptr},
                          {"all_proxy", nullptr},   {"ALL_PROXY", nullptr},
                          {"no_proxy", nullptr},    {"NO_PROXY", nullptr}};
  testing_support::FakeService service;
};

TEST_F(HttpClientTest, ReturnsTheBodyWhateverTheStatusAndFraming) {
  CannedResponse failed;
  failed.status = 500;
  failed.reason = "Internal Server Error";
  failed.body = "{\"message\": \"failure\"}";
  // The body is set in plain form and the flag has the service compress it on the way out. The
  // expectation at the end of the loop can thus compare with response.body in every case,
  // compressed or not.
  CannedResponse gzip = CannedResponse::ok(patterned(5000));
  gzip.gzip = true;
  CannedResponse chunked = CannedResponse::ok(patterned(2500));
  chunked.chunked = true;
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
    // A client for each case gives its connection up at the end of the turn, before the next
    // client needs the service. It also keeps one framing from influencing how the next is read.
    HttpClient client;
    const auto body = client.get(url(c.path));
    // gtest evaluates the streamed part only when the expectation fails, so error() is called only
    // when there is an error; calling it on a body would be undefined behaviour. EXPECT does not
    // leave the loop turn either, which is why a check and a continue stand before the body is
    // dereferenced.
    EXPECT_TRUE(body.has_value()) << body.error().error.message;
    if (!body) continue;
    EXPECT_EQ(*body, c.response.body);
  }
}

TEST_F(HttpClientTest, UnknownPathGivesTheNotFoundPageAsBody) {
  HttpClient client;
  const auto body = client.get(url("/nowhere"));
  ASSERT_TRUE(body.has_value()) << body.error().error.message;
  // The page is the service's own, so only a phrase of it is looked for. The point is that a 404
  // comes back as a body and not as a failure.
  EXPECT_NE(body->find("Not Found"), std::string::npos) << *body;
}

TEST_F(HttpClientTest, TellsRequestFailuresFromBodyReadFailures) {
  const int refused = refusedPort();
  const std::string refusedUrl = "http://127.0.0.1:" + std::to_string(refused);

  CannedResponse cut = CannedResponse::ok("{\"message\": \"succ");
  cut.ending = Ending::kBodyCutShort;
  // The service promises 90 bytes more than it sends. The number comes back in libcurl's text for
  // the cut body, and the end of this test looks for it there to be sure that the text is about
  // this failure.
  cut.missingBytes = 90;
  CannedResponse cutChunked = cut;
  cutChunked.chunked = true;
  // A claim that std::size_t cannot hold where it is 32 bits wide.
  CannedResponse cutBeyond4GiB = cut;
  cutBeyond4GiB.missingBytes = std::uint64_t{1} << 32;
  const std::string document = patterned(5000);
  const std::string zipped = testing_support::gzipped(document);
  // Only the header claims gzip here; the bytes go out as given because the gzip flag stays unset.
  // That is what allows broken or foreign data to be sent under the label.
  auto labelledGzip = [](std::string body) {
    CannedResponse response = CannedResponse::ok(std::move(body));
    response.headers = {{"Content-Encoding", "gzip"}};
    return response;
  };
  // zlib's own wrapper (deflate data with a zlib header) is not gzip.
  const std::string zlibWrapped("\x78\x9c\x4b\x4c\x4a\x06\x00\x02\x4d\x01\x27", 11);
  std::string corruptChecksum = zipped;
  // A gzip member ends in eight bytes: the checksum of the data, then its length. Index size - 8
  // is thus the first byte of the checksum, and an exclusive or with a nonzero value is sure to
  // change it. The compressed data stays intact, so decoding runs to the end and only the final
  // comparison fails.
  corruptChecksum[zipped.size() - 8] ^= 0x55;
  CannedResponse noAnswer;
  noAnswer.ending = Ending::kNoAnswer;
  CannedResponse lowerCaseRedirect{
      .status = 301, .reason = "Moved", .headers = {{"location", "/no-answer"}}};
  CannedResponse statusLineOnly;
  statusLineOnly.ending = Ending::kAfterStatusLine;

  service.respond("/cut", cut);
  service.respond("/cut-chunked", cutChunked);
  service.respond("/cut-beyond-4gib", cutBeyond4GiB);
  service.respond("/not-gzip", labelledGzip("this is not gzip data"));
  service.respond("/zlib-wrapped", labelledGzip(zlibWrapped));
  service.respond("/corrupt-gzip", labelledGzip(corruptChecksum));
  // Half of the gzip data arrives with a length that matches it, so the HTTP transfer itself is
  // complete and libcurl has nothing to report. The failure can only come from the client noticing
  // that the decoder has not reached its end.
  service.respond("/cut-gzip", labelledGzip(zipped.substr(0, zipped.size() / 2)));
  // The target gives no answer, so the expected text proves that the lower-case header name was
  // recognised. A client that looked for "Location" alone would have stopped at the 301 and
  // returned its body.
  service.respond("/lower-case-redirect", lowerCaseRedirect);
  service.respond("/no-answer", noAnswer);
  service.respond("/status-line-only", statusLineOnly);
  // An endless chain at a single path: the limit alone ends it.
  service.respond("/loop", CannedResponse::redirect(url("/loop")));
  service.respond("/to-refused", CannedResponse::redirect(refusedUrl + "/x"));
  service.respond("/to-no-answer", CannedResponse::redirect("/no-answer"));
  // The stage depends on the last response of the chain. Here the redirect's head and the target's
  // head both arrive whole, so the cut that follows counts as a body failure although the first
  // address was merely a redirect.
  service.respond("/to-cut", CannedResponse::redirect("/cut"));

  // Asked before any client holds a connection: the service serves one connection at a time.
  const std::string cutText = libcurlSays(url("/cut"));
  const std::string cutChunkedText = libcurlSays(url("/cut-chunked"));
  const std::string cutBeyond4GiBText = libcurlSays(url("/cut-beyond-4gib"));
  const std::string noAnswerText = libcurlSays(url("/no-answer"));
  const std::string noHostText = libcurlSays("http://");
  const std::string unencoding = "Error while processing content unencoding: ";

  struct Case {
    std::string address;
    Stage stage;
    std::string message;  // empty: a refused connection to the refused port, in libcurl's words
  } cases[] = {
      {url("/cut"), Stage::kBodyRead, cutText},
      {url("/cut-chunked"), Stage::kBodyRead, cutChunkedText},
      {url("/cut-beyond-4gib"), Stage::kBodyRead, cutBeyond4GiBText},
      {url("/not-gzip"), Stage::kBodyRead, unencoding + "incorrect header check"},
      {url("/zlib-wrapped"), Stage::kBodyRead, unencoding + "incorrect header check"},
      {url("/corrupt-gzip"), Stage::kBodyRead, unencoding + "incorrect data check"},
      {url("/cut-gzip"), Stage::kBodyRead, unencoding + "the body ends inside the gzip data"},
      {url("/to-cut"), Stage::kBodyRead, cutText},
      {url("/lower-case-redirect"), Stage::kRequest, noAnswerText},
      {url("/no-answer"), Stage::kRequest, noAnswerText},
      {url("/status-line-only"), Stage::kRequest,
       "connection closed before the end of the response headers"},
      {refusedUrl + "/x", Stage::kRequest, ""},
      {url("/loop"), Stage::kRequest, "Maximum (10) redirects followed"},
      {url("/to-refused"), Stage::kRequest, ""},
      {url("/to-no-answer"), Stage::kRequest, noAnswerText},
      {"http://", Stage::kRequest, noHostText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    HttpClient client;
    const auto body = client.get(c.address);
    EXPECT_FALSE(body.has_value()) << *body;
    if (body) continue;
    // Stage and text are checked separately because a refused connection has no fixed text to
    // compare with: its wording carries a time that changes from run to run.
    EXPECT_EQ(body.error().stage, c.stage);
    if (c.message.empty()) {
      expectRefused(body.error().error.message, refused);
    } else {
      EXPECT_EQ(body.error().error.message, c.message);
    }
  }
  // The texts that libcurl gave are its reports of these failures, not of others.
  EXPECT_NE(cutText.find("90"), std::string::npos) << cutText;
  EXPECT_NE(noAnswerText, noHostText);
}

TEST_F(HttpClientTest, FollowsARedirect) {
  service.respond("/old", CannedResponse::redirect("/new?lat=1"));
  service.respond("/new", CannedResponse::ok("moved here"));
  // A relative location is resolved against the address that libcurl asked for, which names the
  // scheme that libcurl took for an address without one.
  for (const std::string& address : {url("/old"), url("/old").substr(std::size("http://") - 1)}) {
    SCOPED_TRACE(address);
    // The log runs on through both turns of the loop, so positions in it are counted from here:
    // entry before is the redirect, entry before + 1 is the request that followed it.
    const std::size_t before = service.requests().size();
    HttpClient client;
    const auto body = client.get(address);
    ASSERT_TRUE(body.has_value()) << body.error().error.message;
    EXPECT_EQ(*body, "moved here");
    const auto requests = service.requests();
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before + 1].target, "/new?lat=1");
    // A redirect's body that is known to be empty is read, so its connection serves the next
    // request.
    EXPECT_EQ(requests[before + 1].connection, requests[before].connection);
  }
}

TEST_F(HttpClientTest, NeverWaitsForARedirectsBody) {
  // A client that waits for a redirect's body waits until the service gives up on it. This service
  // gives up soon, so that such a wait fails the case within seconds; a client that never waits
  // needs the service's patience only for its own steps between two reads.
  testing_support::FakeService impatient(std::chrono::seconds(5));
  // The head is left open on purpose: it has no blank line yet, and each case appends its own
  // framing headers together with the line end that closes the head.
  const std::string head = "HTTP/1.1 302 Found\r\nLocation: /good\r\n";
  CannedResponse endless = CannedResponse::redirect("/good");
  endless.ending = Ending::kEndlessBody;
  // Each raw answer keeps its connection open without sending the rest of the body.
  struct Case {
    const char* name;
    CannedResponse response;
  } cases[] = {
      {"a megabyte announced, none sent", {.raw = head + "Content-Length: 1000000\r\n\r\n"}},
      {"a megabyte announced, 1000 bytes sent",
       {.raw = head + "Content-Length: 1000000\r\n\r\n" + std::string(1000, 'x')}},
      {"a megabyte announced, 65536 bytes sent",
       {.raw = head + "Content-Length: 1000000\r\n\r\n" + std::string(65536, 'x')}},
      {"100 bytes announced, none sent", {.raw = head + "Content-Length: 100\r\n\r\n"}},
      {"chunked, nothing sent", {.raw = head + "Transfer-Encoding: chunked\r\n\r\n"}},
      {"chunked with a zero length, nothing sent",
       {.raw = head + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n\r\n"}},
      {"no length, nothing sent", {.raw = head + "\r\n"}},
      {"a body without end", endless},
  };
  impatient.respond("/good", CannedResponse::ok("good"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    impatient.respond("/old", c.response);
    const std::size_t before = impatient.requests().size();
    {
      // The block ends the client, and with it any connection it still holds, before the log is
      // read and before the next case needs the service.
      HttpClient client;
      EXPECT_EQ(client.get(impatient.url() + "/old"), "good");
    }
    // The fixture's TearDown looks only at its own service, so the stalls of this one are checked
    // here. An ASSERT, because a client that waits would otherwise spend the full patience again
    // in each remaining case.
    ASSERT_EQ(impatient.stalls(), std::vector<std::string>{});
    const auto requests = impatient.requests();
    EXPECT_EQ(requests.size(), before + 2);
    if (requests.size() != before + 2) continue;
    // The redirect's connection was closed, not kept with the rest of its body still to come.
    EXPECT_NE(requests[before + 1].connection, requests[before].connection);
  }
}

TEST_F(HttpClientTest, FollowsOnlyTheStatusesThatRedirect) {
  // The Location of every case leads here, so the body tells what the client did: "good" means
  // that it followed, "own body" that it took the status as final. For 304 the final answer is the
  // empty string, since HTTP gives that status no body.
  service.respond("/good", CannedResponse::ok("good"));
  struct Case {
    int status;
    std::string expected;
  } cases[] = {
      {301, "good"},     {302, "good"},     {303, "good"},     {307, "good"},     {308, "good"},
      {300, "own body"}, {304, ""},         {305, "own body"}, {306, "own body"}, {309, "own body"},
      {399, "own body"}, {201, "own body"}, {400, "own body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    service.respond("/doc", CannedResponse{.status = c.status,
                                           .reason = "Status",
                                           .headers = {{"Location", "/good"}},
                                           .body = "own body"});
    HttpClient client;
    EXPECT_EQ(client.get(url("/doc")), c.expected);
  }
}

TEST_F(HttpClientTest, BytesAfterAHeadWithoutBodyNeverAnswerTheNextRequest) {
  // A complete response placed directly behind a head that has no body by definition. If the
  // client kept the connection, these bytes would be waiting there as the apparent answer to its
  // next request.
  const std::string forged = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\nforged";
  struct Case {
    const char* name;
    std::string raw;
  } cases[] = {
      {"304 with a Location", "HTTP/1.1 304 Not Modified\r\nLocation: /good\r\n\r\n" + forged},
      {"304, padded",
       "HTTP/1.1 304 Not Modified\r\nLocation: /good\r\n\r\n" + std::string(16000, ' ') + forged},
      {"304, padded beyond a read",
       "HTTP/1.1 304 Not Modified\r\n\r\n" + std::string(70000, ' ') + forged},
      {"204", "HTTP/1.1 204 No Content\r\nContent-Length: 40\r\n\r\n" + forged},
  };
  service.respond("/good", CannedResponse::ok("good"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.respond("/doc", CannedResponse{.raw = c.raw});
    const std::size_t before = service.requests().size();
    // Both requests must go through the same client, as only its connection cache could bring the
    // leftover bytes and the second request together. The last check of the turn demands a new
    // connection, which holds even if the bytes happened not to be read yet.
    HttpClient client;
    EXPECT_EQ(client.get(url("/doc")), "");
    EXPECT_EQ(client.get(url("/good")), "good");
    const auto requests = service.requests();
    EXPECT_EQ(requests.size(), before + 2);
    if (requests.size() != before + 2) continue;
    EXPECT_NE(requests[before + 1].connection, requests[before].connection);
  }
}

TEST_F(HttpClientTest, ReadsEachHeadAsLibcurlDoes) {
  const std::string document = patterned(3000);
  const std::string zipped = testing_support::gzipped(document);
  const std::string found = "HTTP/1.1 302 Found\r\n";
  // Closes the head as well as giving the length, so a raw answer built as found + fields + empty
  // is complete and its connection remains usable for the redirect's target.
  const std::string empty = "Content-Length: 0\r\n\r\n";
  struct Case {
    const char* name;
    CannedResponse response;
    std::optional<std::string> expected;  // none where libcurl versions read the head differently
  } cases[] = {
      {"a tab alone on a line of a 302 head",
       {.raw = found + "X-A: b\r\n\t\r\nLocation: /good\r\n" + empty},
       "good"},
      {"a blank alone on a line of a 302 head",
       {.raw = found + "X-A: b\r\n \r\nLocation: /good\r\n" + empty},
       "good"},
      {"Content-Encoding after a tab alone on a line",
       {.raw = "HTTP/1.1 200 OK\r\nX-A: b\r\n\t\r\nContent-Encoding: gzip\r\nContent-Length: " +
               std::to_string(zipped.size()) + "\r\n\r\n" + zipped},
       document},
      // libcurl ends a head at a line that begins with a line end, whatever follows on that line:
      // the Location after it is then part of the body.
      {"a carriage return and text alone on a line of a 302 head",
       {.raw = found + "Content-Length: 8\r\n\rX\r\nLocation: /evil\r\n" + empty},
       std::nullopt},
      {"two blanks before the status code",
       {.raw = "HTTP/1.1  302 Found\r\nLocation: /good\r\n" + empty},
       std::nullopt},
      {"a 101 head, then a whole response",
       {.keepAlive = false,
        .raw = "HTTP/1.1 101 Switching Protocols\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: "
               "5\r\n\r\nhello"},
       "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"},
      {"a folded Location", {.raw = found + "Location: /good\r\n /evil\r\n" + empty}, "good"},
      {"a carriage return inside a Location",
       {.raw = found + "Location: /good\rX: /evil\r\n" + empty},
       "good"},
      {"white space around a Location",
       {.raw = found + "Location: \t /good \t\r\n" + empty},
       "good"},
      // libcurl 7 trims every kind of white space around the value, libcurl 8.14 blanks and tabs
      // alone: the first Location here is /evil for the one and empty for the other.
      {"a carriage return before a Location value",
       {.raw = found + "Location:\r/evil\r\nLocation: /good\r\n" + empty},
       std::nullopt},
      {"a vertical tab and a form feed around a Location",
       {.raw = found + "Location: \v/good\f\r\n" + empty},
       std::nullopt},
      {"100 Continue with a Location, then a 302",
       {.raw = "HTTP/1.1 100 Continue\r\nLocation: /evil\r\n\r\n" + found + "Location: /good\r\n" +
               empty},
       "good"},
      {"a Location in an interim head only",
       {.raw = "HTTP/1.1 103 Early Hints\r\nLocation: /evil\r\n\r\nHTTP/1.1 200 OK\r\n"
               "Content-Length: 4\r\n\r\nbody"},
       "body"},
      {"gzip named by an interim head only",
       {.raw = "HTTP/1.1 103 Early Hints\r\nContent-Encoding: gzip\r\n\r\nHTTP/1.1 200 OK\r\n"
               "Content-Length: 5\r\n\r\nplain"},
       "plain"},
      {"two Locations",
       {.status = 302, .headers = {{"Location", "/good"}, {"Location", "/evil"}}},
       "good"},
      {"an empty Location, then a real one",
       {.status = 302, .headers = {{"Location", ""}, {"Location", "/good"}}},
       "good"},
      {"a 400 with a Location",
       {.status = 400, .headers = {{"Location", "/evil"}}, .body = "bad request"},
       "bad request"},
  };
  // Two targets with different bodies, so that a result names the Location that was believed. In
  // the cases below, /evil stands where a reading that differs from libcurl's would go.
  service.respond("/good", CannedResponse::ok("good"));
  service.respond("/evil", CannedResponse::ok("evil"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.respond("/doc", c.response);
    // Declared outside the block so that the result outlives the client. The client has to be gone
    // before libcurl fetches the same address by itself below, or its open connection would keep
    // the service busy.
    std::expected<std::string, HttpFailure> ours;
    {
      HttpClient client;
      ours = client.get(url("/doc"));
    }
    // Two yardsticks: a fixed body where there is one, and in every case the linked libcurl's own
    // reading. The second is the only one for heads that libcurl versions read differently, so the
    // client has to agree with the library it runs on.
    if (c.expected) {
      EXPECT_EQ(ours, *c.expected);
    }
    // libcurl following the redirect itself reads the head the same way.
    const auto theirs = testing_support::libcurlFetches(url("/doc"), "", true);
    if (theirs) {
      EXPECT_EQ(ours, *theirs);
    } else {
      // When libcurl fails, the client has to fail with the same text. The stage is not compared,
      // since libcurl's result has none.
      EXPECT_FALSE(ours.has_value()) << *ours;
      if (ours) continue;
      EXPECT_EQ(ours.error().error.message, theirs.error());
    }
  }
}

TEST_F(HttpClientTest, ALocationThatCannotBeResolvedEndsTheRequest) {
  // The client's message is this prefix followed by libcurl's text for the URL error. The first
  // location shows why a reason is worth telling: in "localhost:1/good.json" the part before the
  // colon is taken for a scheme, not a host. In the third, 99999 is above the highest port, 65535.
  const std::string prefix = "The redirect target URL could not be parsed: ";
  struct Case {
    std::string location;
    CURLUcode reason;
  } cases[] = {
      {"localhost:1/good.json", CURLUE_UNSUPPORTED_SCHEME},
      {"foo://127.0.0.1/good.json", CURLUE_UNSUPPORTED_SCHEME},
      {"http://127.0.0.1:99999/x", CURLUE_BAD_PORT_NUMBER},
      {"http://", CURLUE_NO_HOST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    service.respond("/doc", CannedResponse::redirect(c.location));
    const std::size_t before = service.requests().size();
    HttpClient client;
    const auto body = client.get(url("/doc"));
    EXPECT_FALSE(body.has_value()) << *body;
    if (body) continue;
    EXPECT_EQ(body.error(),
              (HttpFailure{Stage::kRequest, Error{prefix + curl_url_strerror(c.reason)}}));
    // Nothing was asked for in its place.
    EXPECT_EQ(service.requests().size(), before + 1);
  }
}

TEST_F(HttpClientTest, FollowsTenRedirectsAndNoMore) {
  // /hop/0 -> /hop/1 -> ... -> /hop/11, which answers.
  for (int i = 0; i < 11; ++i) {
    service.respond("/hop/" + std::to_string(i),
                    CannedResponse::redirect("/hop/" + std::to_string(i + 1)));
  }
  service.respond("/hop/11", CannedResponse::ok("end"));
  HttpClient client;
  // From /hop/1 to /hop/11 there are exactly 10 redirects, hence 11 requests. From /hop/0 the
  // tenth redirect leads to /hop/10, whose own redirect would be the eleventh and is refused. That
  // makes another 11 requests, /hop/0 to /hop/10, and 22 in total.
  EXPECT_EQ(client.get(url("/hop/1")), "end");
  EXPECT_EQ(service.requests().size(), 11u);
  EXPECT_EQ(
      client.get(url("/hop/0")),
      std::unexpected(HttpFailure{Stage::kRequest, Error{"Maximum (10) redirects followed"}}));
  EXPECT_EQ(service.requests().size(), 22u);
}

TEST_F(HttpClientTest, RequestsLocationsPercentEncoded) {
  struct Case {
    std::string location;
    std::string target;
  } cases[] = {
      {url("/a b\xc3\xa9"), "/a%20b%c3%a9"},
      {"/c d\xff", "/c%20d%ff"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    service.respond("/doc", CannedResponse::redirect(c.location));
    HttpClient client;
    // No answer is registered for the encoded targets, so the service sends its not-found page,
    // which still counts as a body. Only the target in the last log entry matters. One location is
    // absolute and the other relative, so both ways of resolving are covered.
    EXPECT_TRUE(client.get(url("/doc")).has_value());
    EXPECT_EQ(lowerCase(service.requests().back().target), c.target);
  }
}

TEST_F(HttpClientTest, FollowsARedirectToHttps) {
  // With nothing listening at the port, no TLS server is needed. The refused connection is the
  // proof: a client that rejected the https scheme would fail with another text and never try to
  // connect.
  const int refused = refusedPort();
  service.respond("/doc",
                  CannedResponse::redirect("https://127.0.0.1:" + std::to_string(refused) + "/x"));
  HttpClient client;
  const auto body = client.get(url("/doc"));
  ASSERT_FALSE(body.has_value()) << *body;
  EXPECT_EQ(body.error().stage, Stage::kRequest);
  expectRefused(body.error().error.message, refused);
}

TEST_F(HttpClientTest, RedirectsLeaveNeitherHttpNorTheProxy) {
  // Whatever listens at the port of the address redirected to would see any connection.
  testing_support::FakeService elsewhere;
  const std::string port = std::to_string(elsewhere.port());
  const std::vector<std::string> targets = {"ftp://127.0.0.1:" + port + "/pos.json",
                                            "ftps://127.0.0.1:" + port + "/pos.json",
                                            "file:///etc/passwd",
                                            "dict://127.0.0.1:" + port + "/d:x",
                                            "gopher://127.0.0.1:" + port,
                                            "telnet://127.0.0.1:" + port,
                                            "tftp://127.0.0.1:" + port + "/x",
                                            "scp://127.0.0.1:" + port + "/x",
                                            "ldap://127.0.0.1:" + port,
                                            "mqtt://127.0.0.1:" + port,
                                            "smb://127.0.0.1:" + port + "/x/y"};
  // With the fake service as proxy, the request below reaches it whatever its host name, and the
  // name is never looked up. A redirect to another scheme could now slip past the proxy by
  // connecting directly, and the connection count of the second service would show that.
  ScopedEnv proxy("http_proxy", service.url().c_str());
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    service.respond("/iss-now.json", CannedResponse::redirect(target));
    HttpClient client;
    const auto body = client.get("http://api.open-notify.org/iss-now.json");
    EXPECT_FALSE(body.has_value()) << *body;
    if (body) continue;
    EXPECT_EQ(body.error().stage, Stage::kRequest);
    // libcurl's refusal of the scheme, as it words it when asked for the address directly.
    EXPECT_EQ(body.error().error.message, libcurlSays(target));
    const std::string scheme = target.substr(0, target.find(':'));
    EXPECT_NE(body.error().error.message.find("\"" + scheme + "\""), std::string::npos);
  }
  EXPECT_EQ(elsewhere.connections(), 0);
}

TEST_F(HttpClientTest, OnlyAStatusLineWhereAHeadIsDueStartsAResponse) {
  // In a chunked body, header lines may follow the final chunk of length 0. libcurl passes these
  // trailers to the same callback as the lines of a head, so a client that took any line beginning
  // with "HTTP/" for a new response would drop "hello" or follow the false redirect.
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
    EXPECT_TRUE(body.has_value()) << body.error().error.message;
    if (!body) continue;
    EXPECT_EQ(*body, "hello");
  }
}

TEST_F(HttpClientTest, UndoesGzipAloneAndHandsOnOtherCodingsAsTheyCame) {
  const std::string document = patterned(3000);
  const std::string zipped = testing_support::gzipped(document);
  const std::string large = patterned(200'000);
  // A zstd frame header and a brotli-looking start: never decoded, whatever they would give.
  const std::string zstd = std::string("\x28\xb5\x2f\xfd\x04\x58", 6) + "not really zstd";
  using Headers = std::vector<testing_support::Header>;
  // One Content-Encoding line with the given value. The value may itself be a list, as in
  // "identity, gzip", which is a different case from several lines with one coding each.
  auto coded = [](std::string coding) { return Headers{{"Content-Encoding", std::move(coding)}}; };
  // Produces one line more than its argument. With 15 the gzip line is the sixteenth and is still
  // read; with 16 it is the seventeenth, beyond the limit, and the body is handed on compressed.
  // The parentheses matter: they ask the vector for that many copies of one header.
  auto emptyCodingsThenGzip = [](std::size_t empty) {
    Headers headers(empty, {"Content-Encoding", ""});
    headers.emplace_back("Content-Encoding", "gzip");
    return headers;
  };
  struct Case {
    const char* name;
    Headers headers;
    std::string body;
    std::string expected;
  } cases[] = {
      {"gzip", coded("gzip"), zipped, document},
      {"x-gzip", coded("x-gzip"), zipped, document},
      {"GZIP", coded("GZIP"), zipped, document},
      {"identity, gzip", coded("identity, gzip"), zipped, document},
      {"Identity, gzip", coded("Identity, gzip"), zipped, document},
      {", gzip", coded(", gzip"), zipped, document},
      {"identity, then gzip on a line of its own",
       {{"Content-Encoding", "identity"}, {"Content-Encoding", "gzip"}},
       zipped,
       document},
      {"gzip after 15 empty Content-Encoding lines", emptyCodingsThenGzip(15), zipped, document},
      {"gzip after 16 empty Content-Encoding lines: too many lines to read",
       emptyCodingsThenGzip(16), zipped, zipped},
      {"two gzip members", coded("gzip"),
       testing_support::gzipped("first member, ") + testing_support::gzipped(document),
       "first member, " + document},
      {"an empty first member", coded("gzip"), testing_support::gzipped("") + zipped, document},
      {"bytes after the last member", coded("gzip"), zipped + "\r\n\x1f", document},
      {"200 kB decoded", coded("gzip"), testing_support::gzipped(large), large},
      {"zstd", coded("zstd"), zstd, zstd},
      {"br", coded("br"), "\x8b\x02\x80hello\x03", "\x8b\x02\x80hello\x03"},
      {"deflate", coded("deflate"), zipped, zipped},
      {"gzip, gzip", coded("gzip, gzip"), zipped, zipped},
      {"compress", coded("compress"), "plain", "plain"},
  };
  // One client serves all the cases, so decoding must be switched on and off anew for each
  // response. A coding remembered from the case before would spoil the next one, for instance when
  // zstd follows a gzip body.
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CannedResponse response = CannedResponse::ok(c.body);
    response.headers = c.headers;
    service.respond("/coded", response);
    EXPECT_EQ(client.get(url("/coded")), c.expected);
  }
  // The fake service writes "Name: value"; a tab after the colon needs the answer as it stands.
  service.respond("/tab", {.raw = "HTTP/1.1 200 OK\r\nContent-Encoding:\tgzip\r\nContent-Length: " +
                                  std::to_string(zipped.size()) + "\r\n\r\n" + zipped});
  EXPECT_EQ(client.get(url("/tab")), document);
  // The offer must be the same whatever the earlier responses were coded in, so the whole log is
  // checked and not just its last entry.
  for (const auto& request : service.requests()) {
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
  }
}

TEST_F(HttpClientTest, NothingOfOneRequestReachesTheNext) {
  const std::string document = patterned(3000);
  CannedResponse cut = CannedResponse::ok(patterned(100));
  cut.ending = Ending::kBodyCutShort;
  CannedResponse statusLineOnly;
  statusLineOnly.ending = Ending::kAfterStatusLine;
  // Stops the decoder in the middle of its data, which leaves it with a state that the next gzip
  // body must not inherit.
  CannedResponse brokenGzip = CannedResponse::ok(testing_support::gzipped(document).substr(0, 50));
  brokenGzip.headers = {{"Content-Encoding", "gzip"}};
  CannedResponse gzip = CannedResponse::ok(document);
  gzip.gzip = true;
  service.respond("/cut", cut);
  service.respond("/status-line-only", statusLineOnly);
  service.respond("/broken-gzip", brokenGzip);
  service.respond("/stalled-redirect",
                  {.raw = "HTTP/1.1 302 Found\r\nLocation: /ok\r\nContent-Length: 10\r\n\r\n"});
  service.respond("/not-modified", {.raw = "HTTP/1.1 304 Not Modified\r\n\r\nHTTP/1.1 200 OK\r\n"});
  service.respond("/to-nowhere", CannedResponse::redirect("foo://x/"));
  CannedResponse notGzip = CannedResponse::ok("this is not gzip data");
  notGzip.headers = {{"Content-Encoding", "gzip"}};
  service.respond("/not-gzip", notGzip);
  service.respond("/ok", CannedResponse::ok("fresh"));
  service.respond("/gzip", gzip);
  // Beyond the longest address that libcurl takes: it refuses it before any transfer, so any text
  // of an earlier failure would show here. Which words libcurl gives differs between its versions
  // and with what it wrote before (8.14 names the option unless an earlier transfer wrote a text):
  // either what it says to a client that has made no request yet, or its text for the code.
  const std::string tooLong = url("/") + std::string(8'000'001, 'a');
  // A client of its own, used for nothing else, gives the wording of a libcurl that has no earlier
  // failure behind it. It is a temporary and is gone at the end of the statement; the result holds
  // its own text.
  const auto refusedFresh = HttpClient().get(tooLong);
  ASSERT_FALSE(refusedFresh.has_value());
  const std::string freshText = refusedFresh.error().error.message;
  const std::string codeText = curl_easy_strerror(CURLE_BAD_FUNCTION_ARGUMENT);

  // Shared by all the addresses on purpose: what this test looks for is whatever the client
  // carries over from one of them to the next.
  HttpClient client;
  for (const std::string& address :
       {url("/cut"), url("/status-line-only"), url("/broken-gzip"), url("/not-gzip"),
        url("/stalled-redirect"), url("/not-modified"), url("/to-nowhere"), url("/gzip"),
        "http://127.0.0.1:" + std::to_string(refusedPort()) + "/x"}) {
    SCOPED_TRACE(address);
    (void)client.get(address);
    // The result of the request before is of no interest, only its traces. This one fails before a
    // transfer starts, so no new response can overwrite them, and a text or stage left behind
    // would appear in its failure.
    const auto refused = client.get(tooLong);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().stage, Stage::kRequest);
    const std::string& text = refused.error().error.message;
    EXPECT_TRUE(text == freshText || text == codeText) << text;
    // A plain body first, to show bytes or errors left over from before, then a compressed one, to
    // show that the decoder starts from the beginning again. Both also prove that the client
    // remains usable after a refused address.
    EXPECT_EQ(client.get(url("/ok")), "fresh");
    EXPECT_EQ(client.get(url("/gzip")), document);
  }
}

TEST_F(HttpClientTest, AProxyThatRefusesTheTunnelFailsTheRequest) {
  // The proxy's answer to CONNECT, with what would mislead a reading of it as our response.
  service.respond("api.open-notify.org:443",
                  {.keepAlive = false,
                   .raw = "HTTP/1.1 403 Forbidden\r\nLocation: http://127.0.0.1:1/evil\r\n"
                          "Content-Encoding: gzip\r\nContent-Length: 0\r\n\r\n"});
  const std::string address = "https://api.open-notify.org/iss-now.json";
  // Asked before the environment names a proxy, with the proxy passed directly, so the reference
  // text does not depend on the variable. It makes the first of the two requests counted below;
  // the client's own CONNECT is therefore entry 1.
  const std::string libcurlText = libcurlSays(address, service.url());
  ScopedEnv proxy("https_proxy", service.url().c_str());
  HttpClient client;
  EXPECT_EQ(client.get(address), std::unexpected(HttpFailure{Stage::kRequest, Error{libcurlText}}));
  ASSERT_EQ(service.requests().size(), 2u);
  EXPECT_EQ(service.requests()[1].method, "CONNECT");
  EXPECT_NE(libcurlText.find("403"), std::string::npos) << libcurlText;
}

TEST_F(HttpClientTest, AFailureInsideACallbackEndsTheTransferWithATextOfItsOwn) {
  service.respond("/ok", CannedResponse::ok("fresh"));
  struct Case {
    const char* name;
    Callback where;
    void (*raise)();
    HttpFailure failure;
  } cases[] = {
      {"out of memory in the header callback",
       Callback::kHeader,
       [] { throw std::bad_alloc(); },
       {Stage::kRequest, Error{"out of memory while reading the response head"}}},
      {"another exception in the header callback",
       Callback::kHeader,
       [] { throw std::length_error("too long"); },
       {Stage::kRequest, Error{"failed while reading the response head: too long"}}},
      {"out of memory in the body callback",
       Callback::kBody,
       [] { throw std::bad_alloc(); },
       {Stage::kBodyRead, Error{"out of memory after 0 bytes of the body"}}},
      {"another exception in the body callback",
       Callback::kBody,
       [] { throw std::runtime_error("boom"); },
       {Stage::kBodyRead, Error{"failed after 0 bytes of the body: boom"}}},
      {"a body that outgrows a string",
       Callback::kBody,
       [] { throw std::length_error("basic_string::_M_create"); },
       {Stage::kBodyRead, Error{"too large for this system after 0 bytes of the body"}}},
      {"something that is not an exception class",
       Callback::kBody,
       [] { throw 42; },
       {Stage::kBodyRead, Error{"failed after 0 bytes of the body: an unknown exception"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault strikes the first request alone; the same client then serves the next one.
    bool struck = false;
    // Declared before the client and so destroyed after it, as the client requires of a libcurl
    // that it is given.
    StagedLibcurl libcurl;
    libcurl.fault = [&](Callback where) {
      if (struck || where != c.where) return;
      // Set before the raise, which does not return. Set afterwards, it would stay false, and the
      // second request on this client would be struck too.
      struck = true;
      c.raise();
    };
    HttpClient client(libcurl);
    // The fault is thrown on entry, before the callback has taken any of the 5 bytes of "fresh",
    // which is why the expected texts speak of 0 bytes. They also show that the kind of exception
    // counts: a length_error in the body callback becomes "too large for this system", while in
    // the header callback its own text is kept.
    EXPECT_EQ(client.get(url("/ok")), std::unexpected(c.failure));
    EXPECT_TRUE(struck);
    EXPECT_EQ(client.get(url("/ok")), "fresh");
  }
  // A client of the linked libcurl meets none of it.
  HttpClient plain;
  EXPECT_EQ(plain.get(url("/ok")), "fresh");
}

// When even the text of the failure cannot be made, the failure is still told, as out of memory.
TEST_F(HttpClientTest, AFailureInsideACallbackWithoutMemoryForItsText) {
  if (const auto reason = testing_support::whyAddressSpaceLimitsDoNotHold()) {
    GTEST_SKIP() << *reason;
  }
  service.respond("/ok", CannedResponse::ok("fresh"));
  // Built in the parent, while memory is still plentiful, so that the child needs no service
  // object of its own.
  const std::string address = url("/ok");
  // Its text is asked for once libcurl has ended the transfer and released what it held: the
  // memory runs out only then, and the text is too long for a string to hold without memory.
  struct ExhaustingFailure : std::exception {
    const char* what() const noexcept override {
      testing_support::exhaustMemory();
      return "a failure whose text is too long to be held without memory of its own: "
             "a failure whose text is too long to be held without memory of its own";
    }
  };
  // Memory is used up in a forked child, so the test process and the service keep theirs. The
  // child reports through the string it returns, which the parent receives from finish().
  testing_support::ForkedChild child([&]() -> std::string {
    StagedLibcurl libcurl;
    libcurl.fault = [](Callback where) {
      if (where == Callback::kBody) throw ExhaustingFailure();
    };
    HttpClient client(libcurl);
    const auto body = client.get(address);
    // Short texts, which a string holds without memory of its own.
    if (body || body.error().stage != Stage::kBodyRead) return "not failed";
    return body.error().error.message;
  });
  // Neither the count of bytes nor the exception's text is in the message: a longer one would need
  // an allocation. These 13 characters fit inside the string object of the usual standard
  // libraries.
  EXPECT_EQ(child.finish(), "out of memory");
}

// A handle that libcurl refuses is for want of memory once its global set-up succeeded or failed
// for that same want; after another failure of the set-up, that failure is the reason.
TEST_F(HttpClientTest, AHandleThatLibcurlRefusesFailsEveryRequest) {
  const std::string outOfMemory = curl_easy_strerror(CURLE_OUT_OF_MEMORY);
  struct Case {
    // What the staged global set-up reports; the handle is refused in all three cases. After
    // CURLE_OK there is no earlier error to blame, so the message is the one for lack of memory,
    // the same as after CURLE_OUT_OF_MEMORY.
    CURLcode globalInit;
    std::string message;
  } cases[] = {
      {CURLE_OK, outOfMemory},
      {CURLE_OUT_OF_MEMORY, outOfMemory},
      {CURLE_FAILED_INIT,
       std::string("curl_easy_init failed: ") + curl_easy_strerror(CURLE_FAILED_INIT)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.globalInit);
    StagedLibcurl libcurl;
    libcurl.refusedHandleAfter = c.globalInit;
    HttpClient client(libcurl);
    const HttpFailure refused{Stage::kRequest, Error{c.message}};
    EXPECT_EQ(client.get(url("/ok")), std::unexpected(refused));
    // The second call shows that the failure belongs to the client for its whole life and is not
    // used up by being reported once.
    EXPECT_EQ(client.get(url("/ok")), std::unexpected(refused));
  }
  EXPECT_EQ(service.connections(), 0);
}

// A body of the announced length is held in memory reserved for that length at once, never grown
// by doubling and copied (and never more than it needs).
TEST_F(HttpClientTest, ReservesTheAnnouncedLength) {
  service.respond("/large", CannedResponse::ok(patterned(3'000'000)));
  HttpClient client;
  const auto body = client.get(url("/large"));
  ASSERT_TRUE(body.has_value()) << body.error().error.message;
  EXPECT_EQ(body->size(), 3'000'000u);
  // Equality leaves no room for growth in steps: doubling from a capacity of 15, for example,
  // would pass 1,966,080 and end at 3,932,160. It relies on a string whose reserve takes just what
  // it is asked for, as that of libstdc++ does at this size.
  EXPECT_EQ(body->capacity(), body->size());
}

TEST_F(HttpClientTest, AnOptionThatLibcurlRefusesFailsEveryRequest) {
  service.respond("/ok", CannedResponse::ok("fresh"));
  // Whatever code libcurl refuses an option with.
  struct Case {
    // The name stands beside the value because the expected message spells it out. Some of these
    // options set the bounds that the client promises, such as the permitted schemes, so a refusal
    // has to end every request instead of being passed over.
    CURLoption option;
    const char* name;
    CURLcode refusal;
  } cases[] = {
      {CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", CURLE_UNKNOWN_OPTION},
      {CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", CURLE_NOT_BUILT_IN},
      {CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", CURLE_OUT_OF_MEMORY},
      {CURLOPT_HTTP_CONTENT_DECODING, "CURLOPT_HTTP_CONTENT_DECODING", CURLE_BAD_FUNCTION_ARGUMENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StagedLibcurl libcurl;
    libcurl.refusedOption = c.option;
    libcurl.refusal = c.refusal;
    HttpClient client(libcurl);
    const HttpFailure refused{Stage::kRequest, Error{std::string("libcurl refused ") + c.name +
                                                     ": " + curl_easy_strerror(c.refusal)}};
    EXPECT_EQ(client.get(url("/ok")), std::unexpected(refused));
    EXPECT_EQ(client.get(url("/ok")), std::unexpected(refused));
  }
  // No connection at all: the refusal is reported before anything is sent, even though /ok would
  // have answered.
  EXPECT_EQ(service.connections(), 0);
}

TEST_F(HttpClientTest, TakesTheProxyFromTheEnvironment) {
  service.respond("/iss-now.json", CannedResponse::ok("via proxy"));
  // Kept outside the block so that the result can be checked after the variable has been restored
  // and the client destroyed.
  std::expected<std::string, HttpFailure> body;
  {
    ScopedEnv proxy("http_proxy", service.url().c_str());
    HttpClient client;
    body = client.get("http://api.open-notify.org/iss-now.json?lat=1.5&lon=-2");
  }
  ASSERT_TRUE(body.has_value()) << body.error().error.message;
  EXPECT_EQ(*body, "via proxy");
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  // A client sends the full address as its target only when it talks to a proxy; a server asked
  // directly would see just the path and query. Together with the Host header this shows that the
  // request was meant for the named host and merely went through the service.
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

  // The client lives as long as one call, so its three requests can share a connection while the
  // next call starts with none. The log covers the whole test, so it is filtered by path to leave
  // out the requests of the other call.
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
  // After each answer the service closes the connection, so neighbouring requests must have
  // different ones. All three still succeed, which shows that the client opens a new connection by
  // itself.
  EXPECT_NE(closed[0], closed[1]);
  EXPECT_NE(closed[1], closed[2]);
}

}  // namespace
}  // namespace platform::http
