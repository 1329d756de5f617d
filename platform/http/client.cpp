#include "platform/http/client.h"

#include <curl/curl.h>

#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/http/body_growth.h"
#include "platform/http/client_seam.h"
#include "platform/http/gzip_decoder.h"
#include "platform/http/response_heads.h"

namespace platform::http {
namespace {

using Stage = HttpFailure::Stage;
using seam::Callback;

constexpr int kMaxRedirects = 10;

// Only these schemes, for the request and for any address a server redirects to.
constexpr const char* kProtocols = "http,https";

// What curl_global_init said. It is not thread-safe, and never undone: libcurl stays usable for
// the process.
CURLcode initialiseCurlOnce() {
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One response: its body, or the address that it redirects to.
struct Response {
  std::string body;
  std::optional<std::string> redirectTo;
};

// The state of one response of a transfer, begun afresh for each.
struct Hop {
  ResponseHeads heads;
  // Decided when the final head ends.
  bool redirect = false;
  std::unique_ptr<GzipDecoder> gzip;
  curl_off_t announced = -1;
  // The header callback ended the transfer when the final head ended: a redirect, whose body is
  // never waited for, or a response without a body, whose connection must not serve again.
  bool stoppedAtHeadEnd = false;
  std::string body;

  // Why a callback stopped the transfer, kept without allocating: an allocation may be what failed.
  std::exception_ptr callbackFailure;
  Callback failedIn = Callback::kHeader;
  std::optional<Error> decodingFailure;
};

// What a callback that met an exception reports. Memory may still be short while the text is
// made; then it is only "out of memory", which a string holds without allocating.
Error callbackError(const Hop& hop) {
  try {
    const bool inBody = hop.failedIn == Callback::kBody;
    const std::string where =
        inBody ? "after " + std::to_string(hop.body.size()) + " bytes of the body"
               : std::string("while reading the response head");
    try {
      std::rethrow_exception(hop.callbackFailure);
    } catch (const std::bad_alloc&) {
      return Error{"out of memory " + where};
    } catch (const std::length_error& e) {
      // In the body, only its growth throws this: the body outgrew the largest string that this
      // system holds, which 32-bit addresses reach at about 1 GiB.
      if (inBody) return Error{"too large for this system " + where};
      return Error{"failed " + where + ": " + e.what()};
    } catch (const std::exception& e) {
      return Error{"failed " + where + ": " + e.what()};
    } catch (...) {
      return Error{"failed " + where + ": an unknown exception"};
    }
  } catch (const std::bad_alloc&) {
    return Error{"out of memory"};
  }
}

}  // namespace

// The easy handle, with what libcurl points to from it (error buffer, callback data) and the state
// of the response under way. Lives on the heap so that those stay put.
struct HttpClient::Easy {
  std::unique_ptr<CURL, EasyCleanup> handle;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Set when the handle could not be made or did not take one of the options that bound it; every
  // request then fails instead of running unbounded.
  std::optional<Error> setupFailure;
  const seam::Seam seam;
  Hop hop;

  explicit Easy(seam::Seam testSeam) : seam(std::move(testSeam)) {
    const CURLcode initialised = seam.refusedHandleAfter
                                     ? static_cast<CURLcode>(*seam.refusedHandleAfter)
                                     : initialiseCurlOnce();
    if (!seam.refusedHandleAfter) handle.reset(curl_easy_init());
    if (handle == nullptr) {
      // Once libcurl's global set-up has succeeded, or failed for want of memory (curl_easy_init
      // tries it again), a handle can only be refused for want of memory.
      const bool outOfMemory = initialised == CURLE_OK || initialised == CURLE_OUT_OF_MEMORY;
      setupFailure = Error{outOfMemory ? curl_easy_strerror(CURLE_OUT_OF_MEMORY)
                                       : "curl_easy_init failed: " +
                                             std::string(curl_easy_strerror(initialised))};
      return;
    }
    CURL* h = handle.get();
    setOption(h, CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", errorBuffer);
    setOption(h, CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", kProtocols);
    setOption(h, CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", kProtocols);
    // Redirects are followed in get(), which need not wait for a redirect's body.
    setOption(h, CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L);
    // Offers gzip alone; undoing it is ours, so that libcurl decodes nothing that was not offered.
    setOption(h, CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", "gzip");
    setOption(h, CURLOPT_HTTP_CONTENT_DECODING, "CURLOPT_HTTP_CONTENT_DECODING", 0L);
    // A proxy's CONNECT answer is not a response head of ours.
    setOption(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS", 1L);
    setOption(h, CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION",
              &Easy::receive<Callback::kHeader>);
    setOption(h, CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", static_cast<void*>(this));
    setOption(h, CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", &Easy::receive<Callback::kBody>);
    setOption(h, CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", static_cast<void*>(this));
  }

  template <typename Value>
  void setOption(CURL* h, CURLoption option, const char* name, Value value) {
    if (setupFailure) return;
    const CURLcode code =
        option == seam.refusedOption ? CURLE_UNKNOWN_OPTION : curl_easy_setopt(h, option, value);
    if (code != CURLE_OK) {
      setupFailure =
          Error{std::string("libcurl refused ") + name + ": " + curl_easy_strerror(code)};
    }
  }

  std::expected<Response, HttpFailure> perform(const std::string& url) {
    hop = {};
    errorBuffer[0] = '\0';
    CURL* h = handle.get();
    if (const CURLcode code = curl_easy_setopt(h, CURLOPT_URL, url.c_str()); code != CURLE_OK) {
      return failed(Stage::kRequest, errorFor(code));
    }
    const CURLcode code = curl_easy_perform(h);

    if (hop.callbackFailure) {
      const Stage stage = hop.failedIn == Callback::kBody ? Stage::kBodyRead : Stage::kRequest;
      return failed(stage, callbackError(hop));
    }
    if (!hop.heads.finalHeadEnded()) {
      if (code == CURLE_OK) {
        return failed(Stage::kRequest,
                      Error{"connection closed before the end of the response headers"});
      }
      return failed(Stage::kRequest, errorFor(code));
    }
    // Whatever became of a redirect's own body, it is not the body the caller wants.
    if (hop.redirect) {
      char* asked = nullptr;
      if (curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &asked) != CURLE_OK || asked == nullptr) {
        asked = const_cast<char*>(url.c_str());
      }
      auto address = resolveLocation(asked, *hop.heads.redirectLocation());
      if (!address) return failed(Stage::kRequest, std::move(address.error()));
      return Response{{}, std::move(*address)};
    }
    if (hop.stoppedAtHeadEnd) return Response{};
    if (code != CURLE_OK) return failed(Stage::kBodyRead, errorFor(code));
    if (hop.gzip) {
      if (auto ended = hop.gzip->finish(); !ended) return failed(Stage::kBodyRead, ended.error());
    }
    return Response{std::exchange(hop.body, std::string()), std::nullopt};
  }

  std::unexpected<HttpFailure> failed(Stage stage, Error error) {
    hop.body = std::string();
    return std::unexpected(HttpFailure{stage, std::move(error)});
  }

  Error errorFor(CURLcode code) const {
    if (hop.decodingFailure) return *hop.decodingFailure;
    if (errorBuffer[0] != '\0') return Error{errorBuffer};
    return Error{curl_easy_strerror(code)};
  }

  // False stops the transfer.
  bool onHeaderLine(std::string_view line) {
    if (!hop.heads.onLine(handle.get(), line)) return true;
    // The final head has ended; the body, if any, follows.
    if (curl_easy_getinfo(handle.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &hop.announced) !=
        CURLE_OK) {
      hop.announced = -1;
    }
    const long status = hop.heads.status();
    if (hop.heads.redirectLocation()) {
      hop.redirect = true;
      // A body known to be empty is read to its end, which keeps the connection for the next
      // request; any other is not waited for, and its connection is closed with the transfer.
      hop.stoppedAtHeadEnd = hop.announced != 0;
      return !hop.stoppedAtHeadEnd;
    }
    if (hasNoBody(status)) {
      // Bytes that a server sent after such a head would be read as the answer to the next
      // request on the connection, so the connection ends here.
      hop.stoppedAtHeadEnd = true;
      return false;
    }
    if (isGzipAlone(hop.heads.contentEncoding())) hop.gzip = std::make_unique<GzipDecoder>();
    return true;
  }

  bool onBodyBytes(std::string_view bytes) {
    if (hop.gzip) {
      auto decoded = hop.gzip->decode(bytes, hop.body);
      if (!decoded) hop.decodingFailure = std::move(decoded.error());
      return decoded.has_value();
    }
    makeRoom(bytes.size());
    hop.body.append(bytes);
    return true;
  }

  void makeRoom(std::size_t more) {
    std::string& body = hop.body;
    if (more > body.max_size() - body.size()) throw std::length_error("the body outgrew a string");
    body.reserve(
        grownBodyCapacity(body.size(), more, body.capacity(), hop.announced, body.max_size()));
  }

  // libcurl's header and body callbacks. No exception may unwind through libcurl: a callback that
  // meets one stops the transfer instead.
  template <Callback kWhere>
  static std::size_t receive(char* data, std::size_t size, std::size_t count, void* self) {
    auto& easy = *static_cast<Easy*>(self);
    try {
      if (easy.seam.fault) easy.seam.fault(kWhere);
      const std::string_view bytes(data, size * count);
      const bool goOn =
          kWhere == Callback::kHeader ? easy.onHeaderLine(bytes) : easy.onBodyBytes(bytes);
      return goOn ? bytes.size() : 0;
    } catch (...) {
      easy.hop.callbackFailure = std::current_exception();
      easy.hop.failedIn = kWhere;
      return 0;
    }
  }
};

HttpClient::HttpClient(seam::Seam seam) : easy_(std::make_unique<Easy>(std::move(seam))) {}

HttpClient::~HttpClient() = default;

std::expected<std::string, HttpFailure> HttpClient::get(const std::string& url) {
  Easy& easy = *easy_;
  if (easy.setupFailure) {
    return std::unexpected(HttpFailure{Stage::kRequest, *easy.setupFailure});
  }
  std::string address = url;
  for (int redirects = 0;; ++redirects) {
    auto response = easy.perform(address);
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

}  // namespace platform::http
