#pragma once

#include <curl/curl.h>

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::http {

// Follows the response heads of one libcurl transfer from its header callback, taking the status
// and the codings from what libcurl itself read (CURLINFO_RESPONSE_CODE, curl_easy_header). The
// Location is read from its line here, by the rule with which the linked libcurl version takes the
// address that it follows, so that this reading and libcurl's do not differ. Interim 1xx heads are
// passed over, as libcurl passes them over; what comes after the final head (trailers) changes
// nothing.
class ResponseHeads {
 public:
  // One line as libcurl hands it to the header callback, line end included, with the handle of
  // the transfer. True when the line ended the final head.
  bool onLine(CURL* handle, std::string_view line);

  // True once the final head (not an interim one) has ended with its empty line.
  [[nodiscard]] bool finalHeadEnded() const { return ended_; }
  // The status code of the final head, as libcurl read it; 0 before it ended.
  [[nodiscard]] long status() const { return ended_ ? status_ : 0; }
  // The Location that libcurl takes from a redirect's head (the first one that is not empty),
  // as sent; only once the final head ended, and only for the statuses that redirect.
  [[nodiscard]] std::optional<std::string> redirectLocation() const;
  // The Content-Encoding values of the final head, joined by commas; empty before it ended.
  [[nodiscard]] const std::string& contentEncoding() const { return contentEncoding_; }

 private:
  void readCodings(CURL* handle);

  bool ended_ = false;
  long status_ = 0;
  std::optional<std::string> location_;
  std::string contentEncoding_;
};

// The redirections that RFC 9110 defines with a Location to follow: 301, 302, 303, 307, 308.
[[nodiscard]] bool isRedirection(long status);

// 204 and 304, whose body is empty whatever the head announces.
[[nodiscard]] bool hasNoBody(long status);

// True when the codings of a Content-Encoding value come to gzip alone, once.
[[nodiscard]] bool isGzipAlone(std::string_view codings);

// The absolute address that a Location value leads to from `base`, resolved as libcurl resolves
// the addresses it follows (blanks and bytes beyond ASCII percent-encoded); the URL API's reason
// when the value cannot be resolved.
[[nodiscard]] std::expected<std::string, Error> resolveLocation(const std::string& base,
                                                                const std::string& location);

}  // namespace platform::http
