#include "platform/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/gzip_decoder.h"
#include "platform/response_heads.h"

namespace platform {
namespace {

using Stage = HttpFailure::Stage;

constexpr int kMaxRedirects = 10;

// Only these schemes, for the request and for any address a server redirects to.
constexpr const char* kProtocols = "http,https";

// A redirect's own body is read and dropped up to this size, so that a small one leaves its
// connection ready for the next request; the transfer of a longer or endless one is cut off.
constexpr std::size_t kRedirectBodyLimit = 64 * 1024;

// Content-Length is a claim, not a promise: memory is reserved for all of it at once only up to
// this size. A larger claim is reserved once the body has grown to a quarter of it.
constexpr std::size_t kLargestReservation = std::size_t{64} << 20;

void initialiseCurlOnce() {
  // curl_global_init is not thread-safe, and never undone: libcurl stays usable for the process.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The absolute address that a Location value points to, resolved against the address that was
// asked for as libcurl resolves it; the value as it stands when that fails, so that the request
// for it fails.
std::string redirectAddress(CURL* handle, const std::string& location) {
  char* asked = nullptr;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  char* resolved = nullptr;
  if (curl_easy_getinfo(handle, CURLINFO_EFFECTIVE_URL, &asked) != CURLE_OK || asked == nullptr ||
      url == nullptr || curl_url_set(url.get(), CURLUPART_URL, asked, 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                   CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK ||
      curl_url_get(url.get(), CURLUPART_URL, &resolved, 0) != CURLUE_OK) {
    return location;
  }
  std::string address = resolved;
  curl_free(resolved);
  return address;
}

// One response: its body, or the address that it redirects to.
struct Response {
  std::string body;
  std::optional<std::string> redirectTo;
};

}  // namespace

// Lives on the heap so that the addresses handed to libcurl (error buffer, callback data) stay put
// when the client is moved.
struct HttpClient::Transfer {
  CURL* handle = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};

  ResponseHeads heads;

  // Decided when the body begins: a redirect's body is dropped, a gzip body decoded.
  bool bodyBegun = false;
  bool redirect = false;
  std::unique_ptr<GzipDecoder> gzip;
  curl_off_t announced = -1;
  std::size_t redirectBodyBytes = 0;
  std::string body;

  // Why a callback stopped the transfer. Set without allocating: an allocation may be what failed.
  bool outOfMemory = false;
  std::optional<Error> decodingFailure;

  ~Transfer() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }

  void reset() {
    errorBuffer[0] = '\0';
    heads = ResponseHeads();
    bodyBegun = false;
    redirect = false;
    gzip.reset();
    announced = -1;
    redirectBodyBytes = 0;
    body = std::string();
    outOfMemory = false;
    decodingFailure.reset();
  }

  std::expected<Response, HttpFailure> perform(const std::string& url) {
    reset();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    const CURLcode code = curl_easy_perform(handle);

    if (!heads.finalHeadEnded()) {
      if (code == CURLE_OK) {
        return failed(Stage::kRequest,
                      Error{"connection closed before the end of the response headers"});
      }
      return failed(Stage::kRequest, errorFor(code));
    }
    // Whatever became of a redirect's own body, it is not the body the caller wants.
    if (const auto location = heads.redirectLocation()) {
      return Response{{}, redirectAddress(handle, *location)};
    }
    if (code != CURLE_OK) return failed(Stage::kBodyRead, errorFor(code));
    if (gzip) {
      if (auto ended = gzip->finish(); !ended) return failed(Stage::kBodyRead, ended.error());
    }
    return Response{std::exchange(body, std::string()), std::nullopt};
  }

  std::unexpected<HttpFailure> failed(Stage stage, Error error) {
    body = std::string();
    return std::unexpected(HttpFailure{stage, std::move(error)});
  }

  Error errorFor(CURLcode code) const {
    if (outOfMemory) {
      return Error{"out of memory after " + std::to_string(body.size()) + " bytes of the body"};
    }
    if (decodingFailure) return *decodingFailure;
    if (errorBuffer[0] != '\0') return Error{errorBuffer};
    return Error{curl_easy_strerror(code)};
  }

  void beginBody() {
    bodyBegun = true;
    redirect = heads.redirectLocation().has_value();
    if (redirect) return;
    if (isGzipAlone(heads.contentEncoding())) gzip = std::make_unique<GzipDecoder>();
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) {
      announced = -1;
    }
  }

  // False stops the transfer.
  bool onBodyBytes(std::string_view bytes) {
    if (!bodyBegun) beginBody();
    if (redirect) {
      redirectBodyBytes += bytes.size();
      return redirectBodyBytes <= kRedirectBodyLimit;
    }
    if (gzip) {
      auto decoded = gzip->decode(bytes, body);
      if (!decoded) decodingFailure = std::move(decoded.error());
      return decoded.has_value();
    }
    makeRoom(bytes.size());
    body.append(bytes);
    return true;
  }

  // Grows the body as strings grow, but to the announced length where that is near enough, so that
  // a body of the announced length needs no further copy. Each growth copies the body while the old
  // copy is still held; jumping to the claim from a quarter of it or more keeps that copy smaller
  // than the finished body, so that the peak memory of a read is about the body's size.
  void makeRoom(std::size_t more) {
    const std::size_t needed = body.size() + more;
    if (needed <= body.capacity()) return;
    std::size_t next = std::max(needed, body.capacity() * 2);
    if (announced > 0 && static_cast<std::uint64_t>(announced) >= needed) {
      const auto claimed = static_cast<std::size_t>(announced);
      if (claimed <= kLargestReservation || claimed / 2 <= next) next = claimed;
    }
    body.reserve(next);
  }

  // No exception may unwind through libcurl: a callback that meets one stops the transfer instead.
  static std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    try {
      transfer.heads.onLine(std::string_view(data, size * count));
      return size * count;
    } catch (...) {
      transfer.outOfMemory = true;
      return 0;
    }
  }

  static std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* self) {
    auto& transfer = *static_cast<Transfer*>(self);
    try {
      return transfer.onBodyBytes(std::string_view(data, size * count)) ? size * count : 0;
    } catch (...) {
      transfer.outOfMemory = true;
      return 0;
    }
  }
};

HttpClient::HttpClient() : transfer_(std::make_unique<Transfer>()) {
  initialiseCurlOnce();
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return;
  transfer_->handle = handle;
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer_->errorBuffer);
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kProtocols);
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
  // Redirects are followed in get(), which can drop a redirect's body without reading all of it.
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
  // Offers gzip alone; undoing it is ours, so that libcurl decodes nothing that was not offered.
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(handle, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // A proxy's CONNECT answer is not a response head of ours.
  curl_easy_setopt(handle, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, Transfer::receiveHeader);
  curl_easy_setopt(handle, CURLOPT_HEADERDATA, transfer_.get());
  curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Transfer::receiveBody);
  curl_easy_setopt(handle, CURLOPT_WRITEDATA, transfer_.get());
}

HttpClient::~HttpClient() = default;
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;

std::expected<std::string, HttpFailure> HttpClient::get(const std::string& url) {
  Transfer& transfer = *transfer_;
  if (transfer.handle == nullptr) {
    return std::unexpected(HttpFailure{Stage::kRequest, Error{"curl_easy_init failed"}});
  }
  std::string address = url;
  for (int redirects = 0;; ++redirects) {
    auto response = transfer.perform(address);
    if (!response) return std::unexpected(std::move(response.error()));
    if (!response->redirectTo) return std::move(response->body);
    if (redirects == kMaxRedirects) {
      return std::unexpected(
          HttpFailure{Stage::kRequest,
                      Error{"Maximum (" + std::to_string(kMaxRedirects) + ") redirects followed"}});
    }
    address = std::move(*response->redirectTo);
  }
}

}  // namespace platform
