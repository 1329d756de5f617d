#include "platform/http/client.h"

#include <curl/curl.h>

#include <cstddef>
#include <exception>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/http/body_growth.h"
#include "platform/http/gzip_decoder.h"
#include "platform/http/libcurl.h"
#include "platform/http/response_heads.h"

namespace platform::http {
namespace {

using Stage = HttpFailure::Stage;
using Callback = Libcurl::Callback;

constexpr int kMaxRedirects = 10;

// Only these schemes, for the request and for any address a server redirects to.
constexpr const char* kProtocols = "http,https";

struct EasyCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

// One response: its body, or the address that it redirects to.
struct Response {
  std::string body;
  std::optional<std::string> redirectTo;
};

// The state of one response while libcurl's callbacks hand it over, begun afresh for each.
struct ResponseState {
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

  // One line of a head, with the handle of its transfer. False stops the transfer.
  bool onHeaderLine(CURL* handle, std::string_view line) {
    if (!heads.onLine(handle, line)) return true;
    // The final head has ended; the body, if any, follows.
    if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK) {
      announced = -1;
    }
    if (heads.redirectLocation()) {
      redirect = true;
      // A body known to be empty is read to its end, which keeps the connection for the next
      // request; any other is not waited for, and its connection is closed with the transfer.
      stoppedAtHeadEnd = announced != 0;
      return !stoppedAtHeadEnd;
    }
    if (hasNoBody(heads.status())) {
      // Bytes that a server sent after such a head would be read as the answer to the next
      // request on the connection, so the connection ends here.
      stoppedAtHeadEnd = true;
      return false;
    }
    if (isGzipAlone(heads.contentEncoding())) gzip = std::make_unique<GzipDecoder>();
    return true;
  }

  // A piece of the body. False stops the transfer.
  bool onBodyBytes(std::string_view bytes) {
    if (gzip) {
      auto decoded = gzip->decode(bytes, body);
      if (!decoded) decodingFailure = std::move(decoded.error());
      return decoded.has_value();
    }
    makeRoom(bytes.size());
    body.append(bytes);
    return true;
  }

  void makeRoom(std::size_t more) {
    if (more > body.max_size() - body.size()) throw std::length_error("the body outgrew a string");
    body.reserve(grownBodyCapacity(body.size(), more, body.capacity(), announced, body.max_size()));
  }

  // What a callback that met an exception reports. Memory may still be short while the text is
  // made; then it is only "out of memory", which a string holds without allocating.
  Error callbackError() const {
    try {
      const bool inBody = failedIn == Callback::kBody;
      const std::string where = inBody
                                    ? "after " + std::to_string(body.size()) + " bytes of the body"
                                    : std::string("while reading the response head");
      try {
        std::rethrow_exception(callbackFailure);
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
};

}  // namespace

// The easy handle, with what libcurl points to from it (error buffer, callback data) and the state
// of the response under way. Lives on the heap so that those stay put.
struct HttpClient::Easy {
  Libcurl& libcurl;
  std::unique_ptr<CURL, EasyCleanup> handle;
  char errorBuffer[CURL_ERROR_SIZE] = {};
  // Set when the handle could not be made or did not take one of the options that bound it; every
  // request then fails instead of running unbounded.
  std::optional<Error> setupFailure;
  ResponseState state;

  explicit Easy(Libcurl& library) : libcurl(library) {
    setupFailure = makeHandle();
    if (!setupFailure) setupFailure = setBounds();
  }

  std::optional<Error> makeHandle() {
    const CURLcode initialised = libcurl.globalInit();
    handle.reset(libcurl.easyInit());
    if (handle != nullptr) return std::nullopt;
    // Once libcurl's global set-up has succeeded, or failed for want of memory (curl_easy_init
    // tries it again), a handle can only be refused for want of memory.
    if (initialised == CURLE_OK || initialised == CURLE_OUT_OF_MEMORY) {
      return Error{curl_easy_strerror(CURLE_OUT_OF_MEMORY)};
    }
    return Error{"curl_easy_init failed: " + std::string(curl_easy_strerror(initialised))};
  }

  // The options that hold what a server may make the client do in bounds, and the client's own
  // callbacks; the first one refused is the failure.
  std::optional<Error> setBounds() {
    const struct {
      CURLoption option;
      const char* name;
      Libcurl::OptionValue value;
    } options[] = {
        {CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", static_cast<void*>(errorBuffer)},
        {CURLOPT_PROTOCOLS_STR, "CURLOPT_PROTOCOLS_STR", kProtocols},
        {CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", kProtocols},
        // Redirects are followed in get(), which need not wait for a redirect's body.
        {CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", 0L},
        // Offers gzip alone; undoing it is ours, so that libcurl decodes nothing that was not
        // offered.
        {CURLOPT_ACCEPT_ENCODING, "CURLOPT_ACCEPT_ENCODING", "gzip"},
        {CURLOPT_HTTP_CONTENT_DECODING, "CURLOPT_HTTP_CONTENT_DECODING", 0L},
        // A proxy's CONNECT answer is not a response head of ours.
        {CURLOPT_SUPPRESS_CONNECT_HEADERS, "CURLOPT_SUPPRESS_CONNECT_HEADERS", 1L},
        {CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", &Easy::receive<Callback::kHeader>},
        {CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", static_cast<void*>(this)},
        {CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", &Easy::receive<Callback::kBody>},
        {CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", static_cast<void*>(this)},
    };
    for (const auto& [option, name, value] : options) {
      if (const CURLcode code = libcurl.setOption(handle.get(), option, value); code != CURLE_OK) {
        return Error{std::string("libcurl refused ") + name + ": " + curl_easy_strerror(code)};
      }
    }
    return std::nullopt;
  }

  // One transfer: the response to url, or where it redirects.
  std::expected<Response, HttpFailure> perform(const std::string& url) {
    state = {};
    errorBuffer[0] = '\0';
    CURL* h = handle.get();
    if (const CURLcode code = curl_easy_setopt(h, CURLOPT_URL, url.c_str()); code != CURLE_OK) {
      return failed(Stage::kRequest, errorFor(code));
    }
    const CURLcode code = curl_easy_perform(h);

    if (state.callbackFailure) {
      const Stage stage = state.failedIn == Callback::kBody ? Stage::kBodyRead : Stage::kRequest;
      return failed(stage, state.callbackError());
    }
    if (!state.heads.finalHeadEnded()) {
      if (code == CURLE_OK) {
        return failed(Stage::kRequest,
                      Error{"connection closed before the end of the response headers"});
      }
      return failed(Stage::kRequest, errorFor(code));
    }
    // Whatever became of a redirect's own body, it is not the body the caller wants.
    if (state.redirect) return redirection(url);
    if (state.stoppedAtHeadEnd) return Response{};
    if (code != CURLE_OK) return failed(Stage::kBodyRead, errorFor(code));
    if (state.gzip) {
      if (auto ended = state.gzip->finish(); !ended) return failed(Stage::kBodyRead, ended.error());
    }
    return Response{std::exchange(state.body, std::string()), std::nullopt};
  }

  // The address that a redirect leads to, resolved against the address that libcurl asked for.
  std::expected<Response, HttpFailure> redirection(const std::string& url) {
    char* asked = nullptr;
    if (curl_easy_getinfo(handle.get(), CURLINFO_EFFECTIVE_URL, &asked) != CURLE_OK ||
        asked == nullptr) {
      asked = const_cast<char*>(url.c_str());
    }
    auto address = resolveLocation(asked, *state.heads.redirectLocation());
    if (!address) return failed(Stage::kRequest, std::move(address.error()));
    return Response{{}, std::move(*address)};
  }

  std::unexpected<HttpFailure> failed(Stage stage, Error error) {
    state.body = std::string();
    return std::unexpected(HttpFailure{stage, std::move(error)});
  }

  Error errorFor(CURLcode code) const {
    if (state.decodingFailure) return *state.decodingFailure;
    if (errorBuffer[0] != '\0') return Error{errorBuffer};
    return Error{curl_easy_strerror(code)};
  }

  // libcurl's header and body callbacks. No exception may unwind through libcurl: a callback that
  // meets one stops the transfer instead.
  template <Callback kWhere>
  static std::size_t receive(char* data, std::size_t size, std::size_t count, void* self) {
    auto& easy = *static_cast<Easy*>(self);
    try {
      easy.libcurl.enteringCallback(kWhere);
      const std::string_view bytes(data, size * count);
      const bool goOn = kWhere == Callback::kHeader
                            ? easy.state.onHeaderLine(easy.handle.get(), bytes)
                            : easy.state.onBodyBytes(bytes);
      return goOn ? bytes.size() : 0;
    } catch (...) {
      easy.state.callbackFailure = std::current_exception();
      easy.state.failedIn = kWhere;
      return 0;
    }
  }
};

HttpClient::HttpClient() : HttpClient(Libcurl::linked()) {}

HttpClient::HttpClient(Libcurl& libcurl) : easy_(std::make_unique<Easy>(libcurl)) {}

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
