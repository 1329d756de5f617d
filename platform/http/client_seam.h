#pragma once

#include <functional>
#include <optional>

namespace platform::http::seam {

// Where a fault is injected: libcurl's header callback or its body callback.
enum class Callback { kHeader, kBody };

// For tests alone: what one client is made to meet that nothing else provokes reliably. It is
// handed to the client that it concerns when that client is made, and the default is none of it.
struct Seam {
  // Called first in every header and body callback of the client, so that what it throws takes
  // the path of a failure inside that callback. Empty: none.
  std::function<void(Callback)> fault{};
  // A curl_easy_setopt option (a CURLoption value) that libcurl refuses to this client, as a
  // libcurl without it would. 0: none.
  int refusedOption = 0;
  // Makes curl_easy_init refuse this client's handle after curl_global_init said this (a CURLcode
  // value). Empty: libcurl's own answers.
  std::optional<int> refusedHandleAfter{};
};

}  // namespace platform::http::seam
