#pragma once

// The fake ISS service on a loopback port: canned answers per path, and a record of each request.
// It gives up on a client after 60 s and records what it waited for, which the fixtures check.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

using Header = std::pair<std::string, std::string>;

// data with the gzip coding, as a server sends it for Content-Encoding: gzip.
std::string gzipped(const std::string& data);

// What the fake service answers for one path.
struct CannedResponse {
  // How the answer ends; everything but kComplete closes the connection.
  enum class Ending {
    kComplete,
    kBodyCutShort,     // announces missingBytes more than it sends, then closes
    kNoAnswer,         // closes without sending a byte
    kAfterStatusLine,  // sends the status line only, then closes
    kEndlessBody,      // after the head, body bytes until the client goes away
  };

  int status = 200;
  std::string reason = "OK";
  std::vector<Header> headers{};  // sent after the status line, before the framing headers
  std::string body{};
  bool gzip = false;      // body sent gzip-compressed with Content-Encoding: gzip
  bool chunked = false;   // Transfer-Encoding: chunked instead of Content-Length
  bool keepAlive = true;  // false: Connection: close, and the connection ends after the answer
  Ending ending = Ending::kComplete;
  std::uint64_t missingBytes = 90;  // for kBodyCutShort
  // How long the service waits before it answers, as a slow server would.
  std::chrono::milliseconds delay{0};
  // When set, the whole answer as it stands instead of the above. The connection then stays open
  // (so a body that the answer announces and does not send stalls), unless keepAlive is false.
  std::string raw{};

  static CannedResponse ok(std::string body);
  // A 302 to `location`; a location that leads back to the same path makes a redirect loop.
  static CannedResponse redirect(std::string location);
};

struct RecordedRequest {
  std::string method;
  std::string target;           // as sent: "/x?a=1", or "http://host/x?a=1" when reached as a proxy
  std::string path;             // without scheme, host and query: "/x"
  std::string query;            // after the '?', empty when there is none
  std::vector<Header> headers;  // in the order and spelling sent
  int connection = 0;           // index of the connection it came on, from 0
  // On the wall clock, so that other processes' clock readings compare with them: when the
  // request was complete, and when its answer had been handed to the kernel (zero until then).
  std::chrono::system_clock::time_point received;
  std::chrono::system_clock::time_point answered;

  // The value of the first header with this name, compared without regard to case; empty if none.
  std::string header(const std::string& name) const;
};

// An HTTP/1.1 server on 127.0.0.1 with a port the system picks, serving canned responses by path
// on one thread. Connections are served one after the other, each until the client closes it: a
// client that keeps an idle connection open and opens another would hold that one back, so the
// service closes the idle one at once and records it in stalls(). The service waits for
// a client for its patience at most: a connection that stays silent so long, whose client takes
// nothing of an answer for so long, or is still reading an endless body after so long, is closed
// and recorded in stalls(), so that a client or a test that waits for what never comes ends within
// that bound and can say what it waited for. Unknown paths get a
// 404 with a small HTML page. Requests may come in origin form or, when the service is used as an
// HTTP proxy, in absolute form.
class FakeService {
 public:
  // As patient as a test is with a run of the tool (kLongestRun in child_process.h): a slow or
  // emulated run may pause so long between two requests, and only a failing test waits it out.
  static constexpr std::chrono::milliseconds kPatience{300'000};

  explicit FakeService(std::chrono::milliseconds patience = kPatience);
  ~FakeService();
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>", for addresses and for http_proxy.
  std::string url() const;

  void respond(const std::string& path, CannedResponse response);
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far, whether or not a request came on them.
  int connections() const;
  // Waits until the service has seen the end of every connection accepted so far, at most for
  // timeout; false if one is still open then. What a connection brought is only complete after
  // its end: strayBytes(), for one.
  bool waitUntilConnectionsEnd(std::chrono::milliseconds timeout) const;
  // Bytes that came after the last complete request of a connection and formed no request.
  std::string strayBytes() const;
  // What the service gave up waiting for, one line per connection that it closed after its
  // patience; empty when no connection stalled.
  std::vector<std::string> stalls() const;

 private:
  void serve();
  void serveConnection(int socket, int connection);
  // Waits, for the service's patience at most, while the connection is idle between requests: true
  // when, before it brings anything or ends, the client opens another connection.
  bool heldBackAnother(int socket) const;
  bool answer(int socket, const RecordedRequest& request);
  CannedResponse responseFor(const std::string& path) const;
  void recordStall(std::string what);
  bool sendAnswer(int socket, std::string_view answer, const RecordedRequest& request);

  int listener_ = -1;
  int stopRead_ = -1;
  int stopWrite_ = -1;
  int port_ = 0;
  std::chrono::milliseconds patience_;
  mutable std::mutex mutex_;
  std::map<std::string, CannedResponse> responses_;
  std::vector<RecordedRequest> requests_;
  int connections_ = 0;
  int endedConnections_ = 0;
  mutable std::condition_variable connectionEnded_;
  std::string strayBytes_;
  std::vector<std::string> stalls_;
  std::thread thread_;
};

}  // namespace testing_support
