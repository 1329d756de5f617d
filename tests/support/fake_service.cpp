#include "tests/support/fake_service.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/wait_readable.h"

namespace testing_support {
namespace {

// Bodies longer than this are sent as several chunks when a response is chunked.
constexpr std::size_t kChunkSize = 1000;

[[noreturn]] void throwErrno(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// strncasecmp would stop at a NUL byte inside either text and call the rest equal.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  // The parameters are unsigned char because tolower is undefined for negative values other than
  // EOF. Texts of different length compare as unequal.
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

// The result is a view into the caller's text and lives no longer than that.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::string gzipped(const std::string& data) {
  z_stream stream{};
  // 16 added to the window bits asks zlib for the gzip wrapper instead of zlib's own.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  // deflateBound gives the worst-case size for this stream, so a single deflate call with Z_FINISH
  // can complete; total_out then cuts the string to its real length.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int result = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  // Tested only after deflateEnd, so that zlib's memory is released before the throw as well.
  if (result != Z_STREAM_END) throw std::runtime_error("deflate failed");
  return out;
}

namespace {

// A body of 2500 bytes becomes chunks with the sizes 3e8, 3e8 and 1f4 (1000, 1000 and 500 in
// hexadecimal). An empty body gives just the final zero chunk. Without `terminated` that chunk is
// left out, which tells the client that the body is incomplete.
std::string chunkedFraming(std::string_view body, bool terminated) {
  std::string out;
  char size[32];
  for (std::size_t at = 0; at < body.size(); at += kChunkSize) {
    const std::string_view chunk = body.substr(at, kChunkSize);
    (void)std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());  // at most 16 digits
    out.append(size).append(chunk).append("\r\n");
  }
  if (terminated) out.append("0\r\n\r\n");
  return out;
}

// Splits the request target into path and query; an absolute-form target ("http://host/p?q")
// loses its scheme and authority first.
void splitTarget(RecordedRequest& request) {
  std::string_view rest = request.target;
  if (const std::size_t scheme = rest.find("://");
      scheme != std::string_view::npos && rest.find('/') > scheme) {
    rest.remove_prefix(scheme + 3);
    const std::size_t pathStart = rest.find_first_of("/?#");
    rest.remove_prefix(pathStart == std::string_view::npos ? rest.size() : pathStart);
  }
  rest = rest.substr(0, rest.find('#'));
  const std::size_t question = rest.find('?');
  request.path = std::string(rest.substr(0, question));
  if (request.path.empty()) request.path = "/";
  if (question != std::string_view::npos) request.query = std::string(rest.substr(question + 1));
}

// Parses a request head (request line and header lines, without the blank line that ends it).
// Tolerant: bare LF line ends, folded continuation lines, lines without a colon are skipped.
std::optional<RecordedRequest> parseHead(std::string_view head) {
  RecordedRequest request;
  bool first = true;
  while (!head.empty()) {
    const std::size_t lineEnd = head.find('\n');
    std::string_view line = head.substr(0, lineEnd);
    head.remove_prefix(lineEnd == std::string_view::npos ? head.size() : lineEnd + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (first) {
      first = false;
      // Without any space, space1 + 1 wraps round to 0 and the second search fails as well, so the
      // check below covers both cases. What follows the second space, normally the HTTP version,
      // is not looked at.
      const std::size_t space1 = line.find(' ');
      const std::size_t space2 = line.find(' ', space1 + 1);
      if (space1 == std::string_view::npos || space2 == std::string_view::npos) return {};
      request.method = std::string(line.substr(0, space1));
      request.target = std::string(line.substr(space1 + 1, space2 - space1 - 1));
      continue;
    }
    if ((line.starts_with(' ') || line.starts_with('\t')) && !request.headers.empty()) {
      // The continuation joins the previous header's value, with one space in place of the line
      // break and indentation.
      request.headers.back().second.append(" ").append(trimmed(line));
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    request.headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                                 std::string(trimmed(line.substr(colon + 1))));
  }
  // The head was empty, so there was no request line.
  if (first) return {};
  splitTarget(request);
  return request;
}

// Repeats until everything is sent, as send may take only part of the data. MSG_NOSIGNAL turns a
// closed connection into an error instead of a SIGPIPE that would end the test process. On false,
// errno is still that of the failed send, which sendAnswer relies on.
bool sendAll(int socket, std::string_view data) {
  while (!data.empty()) {
    const ssize_t sent = send(socket, data.data(), data.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Ends the connection with an orderly close, so the client sees the end of the stream rather
// than a reset.
void closeGracefully(int socket) { shutdown(socket, SHUT_WR); }

// What responseFor falls back to for a path that has no response set.
CannedResponse notFound() {
  CannedResponse response;
  response.status = 404;
  response.reason = "Not Found";
  response.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  response.body =
      "<html><head><title>404 Not Found</title></head>\n"
      "<body><h1>Not Found</h1></body></html>\n";
  return response;
}

}  // namespace

CannedResponse CannedResponse::ok(std::string body) {
  CannedResponse response;
  response.body = std::move(body);
  return response;
}

CannedResponse CannedResponse::redirect(std::string location) {
  CannedResponse response;
  response.status = 302;
  response.reason = "Found";
  response.headers = {{"Location", std::move(location)}};
  return response;
}

// Returns the first header of that name. A missing header and one with an empty value both give an
// empty string.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (equalsIgnoringCase(key, name)) return value;
  }
  return {};
}

// The thread starts last, because serve() uses the listener and the stop pipe at once. The socket
// already listens by then, so a client may connect as soon as the constructor returns, and the
// kernel queues it until the thread accepts.
FakeService::FakeService(std::chrono::milliseconds patience) : patience_(patience) {
  int stopPipe[2];
  if (pipe2(stopPipe, O_CLOEXEC) != 0) throwErrno("pipe2");
  stopRead_ = stopPipe[0];
  stopWrite_ = stopPipe[1];

  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener_ < 0) throwErrno("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port; getsockname below reads it back for url().
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    throwErrno("bind");
  }
  if (listen(listener_, 16) != 0) throwErrno("listen");
  if (getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throwErrno("getsockname");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

FakeService::~FakeService() {
  if (thread_.joinable()) {
    const char stop = 's';
    // The byte makes stopRead_ readable, which the thread's waits watch beside their sockets. A
    // send that is blocked at that moment does not see it and ends by its send timeout, so the
    // join can take that long.
    while (write(stopWrite_, &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  // Only after the join, because the thread uses these descriptors until it returns.
  for (int fd : {listener_, stopRead_, stopWrite_}) {
    if (fd >= 0) close(fd);
  }
}

std::string FakeService::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Replaces an earlier response for the same path. The key is the path without the query, since
// answer() looks up request.path.
void FakeService::respond(const std::string& path, CannedResponse response) {
  std::lock_guard lock(mutex_);
  responses_[path] = std::move(response);
}

// Hands out a copy made under the lock, so the caller can walk through it while the thread records
// more.
std::vector<RecordedRequest> FakeService::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

int FakeService::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// True at once when no connection has been accepted yet, as both counts are 0 then; a connection
// still in the listen queue is not counted. The wait releases mutex_, so serve() can update the
// counts meanwhile.
bool FakeService::waitUntilConnectionsEnd(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return connectionEnded_.wait_for(lock, timeout,
                                   [this] { return endedConnections_ == connections_; });
}

std::string FakeService::strayBytes() const {
  std::lock_guard lock(mutex_);
  return strayBytes_;
}

std::vector<std::string> FakeService::stalls() const {
  std::lock_guard lock(mutex_);
  return stalls_;
}

void FakeService::recordStall(std::string what) {
  std::lock_guard lock(mutex_);
  stalls_.push_back(std::move(what));
}

// Returns a copy, so answer() can work without the lock while a test replaces the response.
CannedResponse FakeService::responseFor(const std::string& path) const {
  std::lock_guard lock(mutex_);
  const auto found = responses_.find(path);
  return found == responses_.end() ? notFound() : found->second;
}

void FakeService::serve() {
  // The number also advances when accept4 fails, so it can run ahead of connections_.
  for (int connection = 0;; ++connection) {
    if (waitReadable(listener_, stopRead_) != Wait::kReady) return;
    const int socket = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Whole seconds and the rest in microseconds: 2500 ms becomes 2 s and 500,000 µs. The timeout
    // bounds the blocking sends in sendAll.
    const timeval sendTimeout{.tv_sec = static_cast<time_t>(patience_.count() / 1000),
                              .tv_usec = static_cast<suseconds_t>(patience_.count() % 1000 * 1000)};
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &sendTimeout, sizeof sendTimeout);
    {
      // The lock ends before serveConnection, which takes mutex_ itself and would deadlock
      // otherwise.
      std::lock_guard lock(mutex_);
      ++connections_;
    }
    serveConnection(socket, connection);
    close(socket);
    {
      std::lock_guard lock(mutex_);
      // Counted after the close, so a test woken by waitUntilConnectionsEnd finds the socket
      // already closed on this side.
      ++endedConnections_;
    }
    connectionEnded_.notify_all();
  }
}

// Waits up to patience_ for something to happen on an idle connection. True only when a new
// connection is waiting while this one is silent and no stop was asked for. When the time runs out
// it returns false, and the caller's next wait, with no time left, records that stall.
bool FakeService::heldBackAnother(int socket) const {
  for (;;) {
    pollfd fds[] = {{socket, POLLIN, 0}, {listener_, POLLIN, 0}, {stopRead_, POLLIN, 0}};
    const int ready = poll(fds, 3, static_cast<int>(patience_.count()));
    if (ready < 0 && errno == EINTR) continue;
    // What the connection brought, even its end, comes first: a client that closed one connection
    // and opened the next held nothing back.
    return ready > 0 && fds[0].revents == 0 && fds[2].revents == 0 && fds[1].revents != 0;
  }
}

// `pending` holds the bytes received but not yet used. Each round either answers one complete
// request from it or waits for more bytes, so several requests that arrive together are answered
// in order before the socket is read again.
void FakeService::serveConnection(int socket, int connection) {
  std::string pending;
  char buffer[16384];
  std::string lastRequest;
  for (;;) {
    // A request head ends at the first empty line; accept bare LF line ends as well.
    std::size_t headEnd = pending.find("\r\n\r\n");
    std::size_t separator = 4;
    // npos is the largest value, so a bare separator wins when it is the only one found or comes
    // first, and the comparison fails when neither is there.
    if (const std::size_t bare = pending.find("\n\n"); bare < headEnd) {
      headEnd = bare;
      separator = 2;
    }
    std::optional<std::size_t> bodyLength;
    std::optional<RecordedRequest> request;
    if (headEnd != std::string::npos) {
      request = parseHead(std::string_view(pending).substr(0, headEnd));
      if (!request) {
        sendAll(socket,
                "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        closeGracefully(socket);
        return;
      }
      const std::string announced = request->header("Content-Length");
      std::size_t length = 0;
      // A missing or non-numeric Content-Length leaves length at 0, so the request is taken to
      // have no body.
      std::from_chars(announced.data(), announced.data() + announced.size(), length);
      bodyLength = length;
    }
    // A head of 60 bytes with a separator of 4 and a Content-Length of 10 is complete at 74 bytes.
    // Until then the head is parsed again after each read.
    if (request && pending.size() >= headEnd + separator + *bodyLength) {
      // Takes out the request with its body, which is not recorded; what remains belongs to the
      // next request.
      pending.erase(0, headEnd + separator + *bodyLength);
      request->connection = connection;
      request->received = std::chrono::system_clock::now();
      std::size_t index = 0;
      {
        std::lock_guard lock(mutex_);
        // An index stays valid when the vector grows, while a reference kept across the answer
        // would not. Recording before answering means that a test which has its answer also finds
        // the request.
        index = requests_.size();
        requests_.push_back(*request);
      }
      lastRequest = request->method + " " + request->target;
      // Called without the lock, because responseFor and recordStall take mutex_ themselves.
      const bool keepOpen = answer(socket, *request);
      {
        std::lock_guard lock(mutex_);
        requests_[index].answered = std::chrono::system_clock::now();
      }
      if (!keepOpen) return;
      continue;
    }

    // Only an empty buffer means idle; with part of a request in it, the client gets the full
    // patience below to send the rest.
    if (pending.empty() && heldBackAnother(socket)) {
      const std::string after =
          lastRequest.empty() ? "since it was accepted" : "after the answer to " + lastRequest;
      recordStall("connection " + std::to_string(connection) + ": idle " + after +
                  " while the client opened another connection, which it held back; closed it");
      return;
    }
    // Between requests, heldBackAnother has already waited for the service's patience.
    const auto patience = pending.empty() ? std::chrono::milliseconds(0) : patience_;
    if (const Wait wait = waitReadable(socket, stopRead_, patience); wait != Wait::kReady) {
      // Any other outcome ends the connection without a record, as when the service is being
      // stopped.
      if (wait == Wait::kTimedOut) {
        const std::string after =
            lastRequest.empty() ? "since it was accepted" : "after the answer to " + lastRequest;
        recordStall("connection " + std::to_string(connection) + ": nothing came from the client " +
                    "for " + std::to_string(patience_.count()) + " ms " + after +
                    " (a client waiting for more than the service sends, or an idle connection "
                    "that held back the next one); closed it");
      }
      return;
    }
    const ssize_t received = recv(socket, buffer, sizeof buffer, 0);
    if (received < 0 && errno == EINTR) continue;
    if (received <= 0) {
      // The client closed or the connection failed: what is left in `pending` never became a
      // complete request and is kept for strayBytes().
      std::lock_guard lock(mutex_);
      strayBytes_ += pending;
      return;
    }
    pending.append(buffer, static_cast<std::size_t>(received));
  }
}

// Needs errno as sendAll left it, so nothing may come between the two. Other errors, such as a
// client that closed early, are not recorded as stalls.
bool FakeService::sendAnswer(int socket, std::string_view answer, const RecordedRequest& request) {
  if (sendAll(socket, answer)) return true;
  // The socket's send timeout: the client took nothing more of the answer for the patience.
  if (errno == EAGAIN || errno == EWOULDBLOCK) {
    recordStall("the client took nothing more of the answer to " + request.method + " " +
                request.target + " for " + std::to_string(patience_.count()) + " ms; closed it");
  }
  return false;
}

// Sends the canned answer; false when the connection is to end afterwards.
bool FakeService::answer(int socket, const RecordedRequest& request) {
  const CannedResponse response = responseFor(request.path);
  std::this_thread::sleep_for(response.delay);
  using Ending = CannedResponse::Ending;
  if (response.ending == Ending::kNoAnswer) {
    closeGracefully(socket);
    return false;
  }
  if (!response.raw.empty()) {
    if (!sendAnswer(socket, response.raw, request)) return false;
    if (!response.keepAlive) closeGracefully(socket);
    return response.keepAlive;
  }
  const std::string statusLine =
      "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  if (response.ending == Ending::kAfterStatusLine) {
    sendAll(socket, statusLine);
    closeGracefully(socket);
    return false;
  }

  const std::string body = response.gzip ? gzipped(response.body) : response.body;
  const bool cutShort = response.ending == Ending::kBodyCutShort;
  const bool keepAlive =
      response.keepAlive && !cutShort && !equalsIgnoringCase(request.header("Connection"), "close");
  std::string message = statusLine;
  for (const auto& [name, value] : response.headers) {
    message.append(name).append(": ").append(value).append("\r\n");
  }
  if (response.gzip) message += "Content-Encoding: gzip\r\n";
  if (response.chunked) {
    message += "Transfer-Encoding: chunked\r\n";
  } else {
    const std::uint64_t announced = response.ending == Ending::kEndlessBody
                                        ? std::uint64_t{1'000'000'000'000}
                                        : body.size() + (cutShort ? response.missingBytes : 0);
    message += "Content-Length: " + std::to_string(announced) + "\r\n";
  }
  if (!keepAlive) message += "Connection: close\r\n";
  message += "\r\n";
  message += response.chunked ? chunkedFraming(body, !cutShort) : body;

  if (!sendAnswer(socket, message, request)) return false;
  if (response.ending == Ending::kEndlessBody) {
    // A client may stop reading without closing: each send waits for room or for the stop.
    const std::string filler(65536, ' ');
    const auto giveUp = std::chrono::steady_clock::now() + patience_;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          giveUp - std::chrono::steady_clock::now());
      const Wait wait =
          left.count() > 0 ? waitFor(socket, POLLOUT, stopRead_, left) : Wait::kTimedOut;
      if (wait == Wait::kTimedOut) {
        recordStall("the client was still reading the endless body of " + request.method + " " +
                    request.target + " after " + std::to_string(patience_.count()) +
                    " ms; closed it");
      }
      if (wait != Wait::kReady) break;
      const ssize_t sent = send(socket, filler.data(), filler.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (sent <= 0) break;
    }
    return false;
  }
  if (!keepAlive) closeGracefully(socket);
  return keepAlive;
}

}  // namespace testing_support
