#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "platform/http/response_heads.h"

// The input is a whole response as a hostile server would send it. libcurl reads it from a loopback
// connection, with the header reading of the client following its header callback; the two
// readings must agree: the body begins only after the head that the client takes as final, no
// head follows that one, and a redirect is followed to the address that libcurl follows, or refused
// where libcurl refuses it, with libcurl's reason.
namespace {

using fuzzing::require;

// A loopback listener for the whole run; libcurl connects to it, and the response is written to
// the accepted end before libcurl sends its request.
struct Listener {
  int socket = -1;
  int port = 0;

  Listener() {
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    require(bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                listen(socket, 4) == 0 &&
                getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0,
            "no loopback listener");
    port = ntohs(address.sin_port);
  }
};

struct Transfer {
  CURL* handle = nullptr;
  std::string_view response;
  int served = -1;
  platform::http::ResponseHeads heads;
  bool bodyBegun = false;
};

const Listener& listener() {
  static const Listener instance;
  return instance;
}

int serve(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(self);
  // The response is served once, on the first connection.
  if (transfer.served >= 0) return CURL_PREREQFUNC_OK;
  transfer.served = accept4(listener().socket, nullptr, nullptr, SOCK_CLOEXEC);
  if (transfer.served < 0) return CURL_PREREQFUNC_ABORT;
  std::string_view rest = transfer.response;
  while (!rest.empty()) {
    const ssize_t sent = send(transfer.served, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent <= 0) return CURL_PREREQFUNC_ABORT;
    rest.remove_prefix(static_cast<std::size_t>(sent));
  }
  shutdown(transfer.served, SHUT_WR);
  return CURL_PREREQFUNC_OK;
}

// Where libcurl follows a redirect of the response, found by letting it follow. The first
// connection is served the response; every other one fails before it is made, and any address
// connects to loopback, so that nothing but the listener is ever reached and no name is looked up.
// Either the address that libcurl went on to, or libcurl's reason for not going on.
struct Followed {
  std::optional<std::string> address;
  std::string refusal;
};

curl_socket_t firstSocketOnly(void* self, curlsocktype, curl_sockaddr* address) {
  bool& opened = *static_cast<bool*>(self);
  if (opened) return CURL_SOCKET_BAD;
  opened = true;
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::optional<Followed> libcurlFollows(std::string_view response, const std::string& asked) {
  Transfer transfer;
  transfer.response = response;
  CURL* handle = curl_easy_init();
  char error[CURL_ERROR_SIZE] = {};
  bool opened = false;
  const std::string loopback = "::127.0.0.1:" + std::to_string(listener().port);
  curl_slist* connectTo = curl_slist_append(nullptr, loopback.c_str());
  curl_easy_setopt(handle, CURLOPT_URL, asked.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(handle, CURLOPT_CONNECT_TO, connectTo);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETFUNCTION, firstSocketOnly);
  curl_easy_setopt(handle, CURLOPT_OPENSOCKETDATA, &opened);
  curl_easy_setopt(handle, CURLOPT_FORBID_REUSE, 1L);
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, serve);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(
      handle, CURLOPT_WRITEFUNCTION,
      +[](char*, std::size_t size, std::size_t count, void*) { return size * count; });
  curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 1L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
  const CURLcode code = curl_easy_perform(handle);
  char* effective = nullptr;
  curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &effective);
  std::optional<Followed> followed;
  if (code != CURLE_OK) {
    constexpr std::string_view kUnparsed = "The redirect target URL could not be parsed: ";
    followed = std::string_view(error).starts_with(kUnparsed)
                   ? Followed{std::nullopt, std::string(error)}
                   : Followed{std::string(effective != nullptr ? effective : ""), {}};
  }
  curl_easy_cleanup(handle);
  curl_slist_free_all(connectTo);
  if (transfer.served >= 0) close(transfer.served);
  return followed;
}

long responseCode(CURL* handle) {
  long code = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
  return code;
}

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  const bool endedBefore = transfer.heads.finalHeadEnded();
  transfer.heads.onLine(transfer.handle, std::string_view(data, size * count));
  if (endedBefore) {
    require(responseCode(transfer.handle) == transfer.heads.status(),
            "libcurl read another head after the one taken as final");
  }
  return size * count;
}

std::size_t onBody(char*, std::size_t size, std::size_t count, void* self) {
  auto& transfer = *static_cast<Transfer*>(self);
  if (!transfer.bodyBegun) {
    transfer.bodyBegun = true;
    require(transfer.heads.finalHeadEnded(), "body bytes before the end of the final head");
    require(responseCode(transfer.handle) == transfer.heads.status(),
            "the body belongs to another head");
  }
  return size * count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Transfer transfer;
  transfer.response = std::string_view(reinterpret_cast<const char*>(data), size);
  transfer.handle = curl_easy_init();
  CURL* handle = transfer.handle;
  const std::string asked = "http://127.0.0.1:" + std::to_string(listener().port) + "/dir/doc?x=1";
  curl_easy_setopt(handle, CURLOPT_URL, asked.c_str());
  curl_easy_setopt(handle, CURLOPT_PROXY, "");
  curl_easy_setopt(handle, CURLOPT_PREREQFUNCTION, serve);
  curl_easy_setopt(handle, CURLOPT_PREREQDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl_easy_setopt(handle, CURLOPT_TIMEOUT, 10L);
  const CURLcode code = curl_easy_perform(handle);

  const platform::http::ResponseHeads& heads = transfer.heads;
  if (heads.finalHeadEnded()) {
    require(responseCode(handle) == heads.status(), "libcurl ended on another head");
  }
  require(heads.finalHeadEnded() || !transfer.bodyBegun, "a body without a final head");
  const bool redirected =
      code == CURLE_OK && heads.finalHeadEnded() && platform::http::isRedirection(heads.status());
  curl_easy_cleanup(handle);
  if (transfer.served >= 0) close(transfer.served);
  if (!redirected) return 0;

  // A transfer that ends without an error went nowhere else.
  const std::optional<Followed> followed = libcurlFollows(transfer.response, asked);
  const auto location = heads.redirectLocation();
  require(location.has_value() == followed.has_value(), "the redirects differ");
  if (location) {
    const auto resolved = platform::http::resolveLocation(asked, *location);
    if (followed->address) {
      require(resolved.has_value() && *resolved == *followed->address,
              "the redirect addresses differ");
    } else {
      require(!resolved.has_value() && resolved.error().message == followed->refusal,
              "the refusals of a redirect address differ");
    }
  }
  return 0;
}
