/*
 * Fetches a URL with the linked libcurl and compares messages with the texts it gives.
 * libcurlFetches runs one transfer and returns the body or an error text, and libcurlSays keeps
 * only the error text. saysLikeLibcurl walks a message and such a text in step, letting nothing
 * but the number in "after N ms" differ.
 */
#include "tests/support/libcurl_says.h"

#include <curl/curl.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "tests/support/text_shape.h"

namespace testing_support {

std::expected<std::string, std::string> libcurlFetches(const std::string& url,
                                                       const std::string& proxy,
                                                       bool followRedirects) {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                   &curl_easy_cleanup);
  if (!handle) return std::unexpected("curl_easy_init failed");
  // libcurl writes its detailed message here during the transfer. It starts out empty so that the
  // return below can tell whether there is one, and otherwise fall back on the general text for
  // the code.
  char buffer[CURL_ERROR_SIZE] = {};
  std::string body;
  curl_easy_setopt(handle.get(), CURLOPT_ERRORBUFFER, buffer);
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, followRedirects ? 1L : 0L);
  curl_easy_setopt(handle.get(), CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  // The unary plus turns the lambda into a plain function pointer, which a variadic call needs.
  // Returning any other count than the bytes offered would make libcurl fail the transfer.
  curl_easy_setopt(
      handle.get(), CURLOPT_WRITEFUNCTION,
      +[](char* data, size_t size, size_t count, void* into) -> size_t {
        static_cast<std::string*>(into)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &body);
  const CURLcode code = curl_easy_perform(handle.get());
  if (code == CURLE_OK) return body;
  return std::unexpected(buffer[0] != '\0' ? buffer : curl_easy_strerror(code));
}

std::string libcurlSays(const std::string& url, const std::string& proxy) {
  const auto fetched = libcurlFetches(url, proxy);
  return fetched ? "" : fetched.error();
}

bool saysLikeLibcurl(std::string_view said, std::string_view text) {
  constexpr std::string_view kAfter = "after ";
  constexpr std::string_view kMs = " ms";
  while (!text.empty()) {
    // The number of digits, not their value: for "after 1503 ms" it is 4, and 6 + 4 + 3 = 13
    // characters are skipped. Each side skips its own length, so 0 matches 1503.
    const std::size_t time =
        text.starts_with(kAfter) ? leadingDigits(text.substr(kAfter.size())) : 0;
    if (time > 0 && text.substr(kAfter.size() + time).starts_with(kMs)) {
      const std::size_t saidTime =
          said.starts_with(kAfter) ? leadingDigits(said.substr(kAfter.size())) : 0;
      if (saidTime == 0 || !said.substr(kAfter.size() + saidTime).starts_with(kMs)) return false;
      text.remove_prefix(kAfter.size() + time + kMs.size());
      said.remove_prefix(kAfter.size() + saidTime + kMs.size());
      continue;
    }
    if (said.empty() || said.front() != text.front()) return false;
    text.remove_prefix(1);
    said.remove_prefix(1);
  }
  // Whatever is left of said has no counterpart in text, such as a trailing "!".
  return said.empty();
}

}  // namespace testing_support
