#include "platform/http/response_heads.h"

#include <curl/curl.h>

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/text/ascii.h"

namespace platform::http {
namespace {

using text::ascii::equalsIgnoringCase;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The white space that libcurl trims from a header value: up to 8.12.1 it trims every ISSPACE
// character; from 8.13.0, whose header parsing moved to its new string parser, it trims with
// trimblanks, blanks and tabs alone (a CR, vertical tab or form feed beside a Location stays part
// of it, or ends it).
bool trimsEverySpace() {
  static const bool every = curl_version_info(CURLVERSION_NOW)->version_num < 0x080d00;
  return every;
}

bool isSpace(char c) {
  return isBlank(c) || (trimsEverySpace() && (c == '\n' || c == '\v' || c == '\f' || c == '\r'));
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

// A header value as libcurl takes it from its line to follow a redirect: after the white space
// that follows the colon, up to the first line end, without the white space at its end.
std::string_view headerValue(std::string_view afterColon) {
  afterColon = trimmed(afterColon);
  return trimmed(afterColon.substr(0, afterColon.find_first_of("\r\n")));
}

// An interim head: libcurl waits for another head after it. 101 is final for libcurl when no
// protocol switch was asked for, and none ever is here.
bool isInterim(long status) { return status >= 100 && status < 200 && status != 101; }

// Each call of libcurl's header API walks every header of the transfer. A head of more
// Content-Encoding lines than this (libcurl itself refuses more than five codings) is not read
// for codings, so that a head of many thousand lines costs no more than linear time.
constexpr std::size_t kMostCodingHeaders = 16;

}  // namespace

bool ResponseHeads::onLine(CURL* handle, std::string_view line) {
  if (ended_ || line.empty()) return false;
  long status = 0;
  if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) status = 0;
  // libcurl ends a head at a line that begins with a line end, whatever follows on it.
  if (line.front() == '\r' || line.front() == '\n') {
    if (isInterim(status)) return false;
    ended_ = true;
    status_ = status;
    readCodings(handle);
    return true;
  }
  // libcurl follows the first Location of a 3xx head whose value is not empty, taken from its own
  // line: a folded continuation line is no part of it, although curl_easy_header joins the two.
  constexpr std::string_view kLocation = "Location:";
  if (location_ || status < 300 || status >= 400 || !startsWithIgnoringCase(line, kLocation)) {
    return false;
  }
  if (const std::string_view value = headerValue(line.substr(kLocation.size())); !value.empty()) {
    location_ = std::string(value);
  }
  return false;
}

void ResponseHeads::readCodings(CURL* handle) {
  curl_header* header = nullptr;
  if (curl_easy_header(handle, "Content-Encoding", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
    return;
  }
  const std::size_t amount = header->amount;
  if (amount > kMostCodingHeaders) {
    // Not gzip alone, so the body arrives as it came.
    contentEncoding_ = "(too many Content-Encoding lines)";
    return;
  }
  for (std::size_t i = 0; i < amount; ++i) {
    if (i > 0) {
      if (curl_easy_header(handle, "Content-Encoding", i, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        break;
      }
      contentEncoding_ += ',';
    }
    contentEncoding_ += header->value;
  }
}

std::optional<std::string> ResponseHeads::redirectLocation() const {
  if (!ended_ || !isRedirection(status_)) return std::nullopt;
  return location_;
}

bool isRedirection(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool hasNoBody(long status) { return status == 204 || status == 304; }

bool isGzipAlone(std::string_view codings) {
  int gzip = 0;
  while (!codings.empty()) {
    const std::size_t comma = codings.find(',');
    const std::string_view coding = trimmed(codings.substr(0, comma));
    codings.remove_prefix(comma == std::string_view::npos ? codings.size() : comma + 1);
    if (coding.empty() || equalsIgnoringCase(coding, "identity")) continue;
    if (!equalsIgnoringCase(coding, "gzip") && !equalsIgnoringCase(coding, "x-gzip")) return false;
    ++gzip;
  }
  return gzip == 1;
}

std::expected<std::string, Error> resolveLocation(const std::string& base,
                                                  const std::string& location) {
  const std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  CURLUcode code = url == nullptr ? CURLUE_OUT_OF_MEMORY
                                  : curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0);
  // The flags with which libcurl resolves an address that it follows.
  if (code == CURLUE_OK) {
    code = curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                        CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  }
  char* resolved = nullptr;
  if (code == CURLUE_OK) code = curl_url_get(url.get(), CURLUPART_URL, &resolved, 0);
  if (code != CURLUE_OK) {
    return std::unexpected(Error{std::string("The redirect target URL could not be parsed: ") +
                                 curl_url_strerror(code)});
  }
  const std::unique_ptr<char, decltype(&curl_free)> owned(resolved, curl_free);
  return std::string(resolved);
}

}  // namespace platform::http
