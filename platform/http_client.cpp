#include "platform/http_client.h"

#include <curl/curl.h>
#include <strings.h>

#include <cstddef>
#include <mutex>
#include <string_view>

namespace platform {
namespace {

// Content-Length is only a hint for reserving memory; a larger claim is not trusted with an
// allocation up front, the body then grows as it arrives.
constexpr curl_off_t kLargestReservation = curl_off_t{1} << 30;

void initialiseCurlOnce() {
  // curl_global_init is not thread-safe, and never undone: libcurl stays usable for the process.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// "HTTP/1.1 302 Found" -> 302; 0 when the line has no status code.
int statusCodeOf(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  int code = 0;
  for (char c : statusLine.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

}  // namespace

// Lives on the heap so that the addresses handed to libcurl (error buffer, callback data) stay put
// when the client is moved.
struct HttpClient::Transfer {
  CURL* handle = nullptr;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  std::string body;
  bool reserved = false;

  // libcurl reports success when the peer closes after the status line, and it reports a body cut
  // short the same way as a failed request; following the response heads tells the cases apart.
  bool inHead = false;
  int status = 0;
  bool hasLocation = false;
  bool finalHeadEnded = false;

  ~Transfer() {
    if (handle != nullptr) curl_easy_cleanup(handle);
  }

  void startRequest() {
    errorBuffer[0] = '\0';
    startHead();
  }

  void startHead() {
    body.clear();
    reserved = false;
    inHead = false;
    status = 0;
    hasLocation = false;
    finalHeadEnded = false;
  }

  void onHeaderLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      startHead();
      inHead = true;
      status = statusCodeOf(line);
    } else if (!inHead) {
      // Trailers of a chunked body.
    } else if (trimmed(line).empty()) {
      inHead = false;
      // An interim 1xx head is followed by another, and libcurl follows a 3xx with a Location:
      // neither is the response whose body the caller gets.
      const bool interim = status >= 100 && status < 200;
      const bool followed = status >= 300 && status < 400 && hasLocation;
      finalHeadEnded = !interim && !followed;
    } else if (startsWithIgnoringCase(line, "location:")) {
      hasLocation = !trimmed(line.substr(9)).empty();
    }
  }

  void onBodyBytes(std::string_view bytes) {
    if (!reserved) {
      reserved = true;
      curl_off_t announced = -1;
      if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) == CURLE_OK &&
          announced > 0 && announced <= kLargestReservation) {
        body.reserve(static_cast<std::size_t>(announced));
      }
    }
    body.append(bytes);
  }

  Error errorFor(CURLcode code) const {
    if (errorBuffer[0] != '\0') return Error{errorBuffer};
    return Error{curl_easy_strerror(code)};
  }

  static std::size_t receiveHeader(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<Transfer*>(self)->onHeaderLine(std::string_view(data, size * count));
    return size * count;
  }

  static std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<Transfer*>(self)->onBodyBytes(std::string_view(data, size * count));
    return size * count;
  }
};

HttpClient::HttpClient() : transfer_(std::make_unique<Transfer>()) {
  initialiseCurlOnce();
  CURL* handle = curl_easy_init();
  if (handle == nullptr) return;
  transfer_->handle = handle;
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, transfer_->errorBuffer);
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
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
  using Stage = HttpFailure::Stage;
  Transfer& transfer = *transfer_;
  if (transfer.handle == nullptr) {
    return std::unexpected(HttpFailure{Stage::kRequest, Error{"curl_easy_init failed"}});
  }
  transfer.startRequest();
  curl_easy_setopt(transfer.handle, CURLOPT_URL, url.c_str());
  const CURLcode code = curl_easy_perform(transfer.handle);

  if (code == CURLE_OK && !transfer.finalHeadEnded) {
    return std::unexpected(HttpFailure{
        Stage::kRequest, Error{"connection closed before the end of the response headers"}});
  }
  if (code != CURLE_OK) {
    const bool bodyRead = transfer.finalHeadEnded && code != CURLE_TOO_MANY_REDIRECTS;
    return std::unexpected(
        HttpFailure{bodyRead ? Stage::kBodyRead : Stage::kRequest, transfer.errorFor(code)});
  }
  std::string body = std::move(transfer.body);
  transfer.body = std::string();
  return body;
}

}  // namespace platform
