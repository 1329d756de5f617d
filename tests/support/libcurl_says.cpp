#include "tests/support/libcurl_says.h"

#include <curl/curl.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace testing_support {

std::expected<std::string, std::string> libcurlFetches(const std::string& url,
                                                       const std::string& proxy,
                                                       bool followRedirects) {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(),
                                                                   &curl_easy_cleanup);
  if (!handle) return std::unexpected("curl_easy_init failed");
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

std::string libcurlPattern(const std::string& text) {
  constexpr std::string_view kSpecial = ".^$|()[]{}*+?\\";
  constexpr std::string_view kAfter = "after ";
  std::string pattern;
  for (std::string_view rest = text; !rest.empty();) {
    if (rest.starts_with(kAfter)) {
      const std::size_t end = rest.find_first_not_of("0123456789", kAfter.size());
      if (end != kAfter.size() && end != std::string_view::npos &&
          rest.substr(end).starts_with(" ms")) {
        pattern += R"(after \d+ ms)";
        rest.remove_prefix(end + 3);
        continue;
      }
    }
    if (kSpecial.find(rest.front()) != std::string_view::npos) pattern += '\\';
    pattern += rest.front();
    rest.remove_prefix(1);
  }
  return pattern;
}

}  // namespace testing_support
