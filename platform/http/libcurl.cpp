#include "platform/http/libcurl.h"

#include <curl/curl.h>

#include <mutex>
#include <variant>

namespace platform::http {

CURLcode Libcurl::globalInit() {
  // curl_global_init is not thread-safe, and never undone: libcurl stays usable for the process.
  static std::once_flag once;
  static CURLcode result = CURLE_OK;
  std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
  return result;
}

CURL* Libcurl::easyInit() { return curl_easy_init(); }

CURLcode Libcurl::setOption(CURL* handle, CURLoption option, OptionValue value) {
  return std::visit([&](auto given) { return curl_easy_setopt(handle, option, given); }, value);
}

void Libcurl::enteringCallback(Callback /*where*/) {}

Libcurl& Libcurl::linked() {
  static Libcurl library;
  return library;
}

}  // namespace platform::http
