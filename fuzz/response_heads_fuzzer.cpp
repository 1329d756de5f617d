#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "platform/response_heads.h"

// The input is a whole response as a hostile server would send it. libcurl reads it from a loopback
// connection, with the header reading of the client following its header callback; the two
// readings must agree: the body begins only after the head that the client takes as final, no
// head follows that one, and the client finds the same redirect address that libcurl would follow.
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
  platform::ResponseHeads heads;
  bool bodyBegun = false;
};

const Listener& listener() {
  static const Listener instance;
  return instance;
}

int serve(void* self, char*, char*, int, int) {
  auto& transfer = *static_cast<Transfer*>(self);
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

  const platform::ResponseHeads& heads = transfer.heads;
  if (heads.finalHeadEnded()) {
    require(responseCode(handle) == heads.status(), "libcurl ended on another head");
  }
  require(heads.finalHeadEnded() || !transfer.bodyBegun, "a body without a final head");
  if (code == CURLE_OK && heads.finalHeadEnded() && platform::isRedirection(heads.status())) {
    // libcurl works out the address that it would follow at the end of a whole transfer.
    char* wouldFollow = nullptr;
    curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &wouldFollow);
    const auto location = heads.redirectLocation();
    require(location.has_value() == (wouldFollow != nullptr), "the redirects differ");
    if (location) {
      const auto resolved = platform::resolveLocation(asked, *location);
      // Where resolving fails, libcurl hands on the value as it stands.
      require(resolved ? *resolved == wouldFollow : *location == wouldFollow,
              "the redirect addresses differ");
    }
  }
  curl_easy_cleanup(handle);
  if (transfer.served >= 0) close(transfer.served);
  return 0;
}
