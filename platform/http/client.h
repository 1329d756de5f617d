#pragma once

// GET over libcurl, one transfer per address: redirects followed and gzip undone by us, the whole
// body read whatever the status (doc/ARCHITECTURE.md says why).

#include <expected>
#include <memory>
#include <string>

#include "platform/error.h"

namespace platform::http {

class Libcurl;

// A failed GET. The stage tells whether the request itself failed (bad address, name lookup,
// connection, redirect limit, no complete response head) or the response head arrived and reading
// the body then failed; callers report the two differently. The error carries libcurl's own text,
// or ours for what we check ourselves.
struct [[nodiscard]] HttpFailure {
  enum class Stage { kRequest, kBodyRead };

  Stage stage;
  Error error;

  bool operator==(const HttpFailure&) const = default;
};

// GET over libcurl, with what a server may make it do held in bounds:
// - http and https only, for the request and for every redirect;
// - redirects followed on 301, 302, 303, 307 and 308, up to 10, as soon as their head has ended;
//   another status is the final answer, whatever Location it carries;
// - gzip offered and undone, and no other coding: a body in another coding arrives as it came;
// - no overall time limit; proxy from the environment (http_proxy, no_proxy, ...).
// One client holds one easy handle and its connection cache for its whole life, so successive
// requests to the same host reuse the connection. Libcurl keeps pointers into the client, which
// therefore cannot be copied or moved. Not for use from two threads at once.
class HttpClient {
 public:
  // A client of the linked libcurl.
  HttpClient();
  // A client of the given libcurl (libcurl.h), which must outlive it.
  explicit HttpClient(Libcurl& libcurl);
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The whole response body, whatever the status code, without a size limit: running out of
  // memory is a failure to read the body.
  [[nodiscard]] std::expected<std::string, HttpFailure> get(const std::string& url);

 private:
  struct Easy;
  std::unique_ptr<Easy> easy_;
};

}  // namespace platform::http
