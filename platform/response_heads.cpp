#include "platform/response_heads.h"

#include <cstddef>
#include <memory>

#include "platform/ascii.h"

namespace platform {
namespace {

using ascii::equalsIgnoringCase;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The white space that libcurl trims from a header value (its ISSPACE).
bool isSpace(char c) { return isBlank(c) || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// A Location value as libcurl itself takes it from the header line: from the first character
// after the white space up to the first line end, without the white space at its end. The value
// that curl_easy_header gives may differ: an empty one can come as a lone carriage return.
std::string_view locationValue(std::string_view stored) {
  stored = trimmed(stored);
  return trimmed(stored.substr(0, stored.find_first_of("\r\n")));
}

// An interim head: libcurl waits for another head after it. 101 is final for libcurl when no
// protocol switch was asked for, and none ever is here.
bool isInterim(long status) { return status >= 100 && status < 200 && status != 101; }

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
    curl_header* header = nullptr;
    for (std::size_t i = 0;
         curl_easy_header(handle, "Content-Encoding", i, CURLH_HEADER, -1, &header) == CURLHE_OK;
         ++i) {
      if (!contentEncoding_.empty()) contentEncoding_ += ',';
      contentEncoding_ += header->value;
    }
    return true;
  }
  // libcurl keeps the first Location of a 3xx head that is not empty. The line that adds a
  // Location to libcurl's store is that Location's own line; a folded continuation line after it
  // adds none and is not part of the address libcurl follows.
  if (location_ || status < 300 || status >= 400) return false;
  curl_header* header = nullptr;
  if (curl_easy_header(handle, "Location", locationsSeen_, CURLH_HEADER, -1, &header) !=
      CURLHE_OK) {
    return false;
  }
  locationsSeen_ = header->amount;
  if (const std::string_view value = locationValue(header->value); !value.empty()) {
    location_ = std::string(value);
  }
  return false;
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
  if (url == nullptr) throw std::bad_alloc();
  CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, base.c_str(), 0);
  // The flags with which libcurl resolves an address that it follows.
  if (code == CURLUE_OK) {
    code = curl_url_set(url.get(), CURLUPART_URL, location.c_str(),
                        CURLU_URLENCODE | CURLU_ALLOW_SPACE);
  }
  char* resolved = nullptr;
  if (code == CURLUE_OK) code = curl_url_get(url.get(), CURLUPART_URL, &resolved, 0);
  if (code == CURLUE_OUT_OF_MEMORY) throw std::bad_alloc();
  if (code != CURLUE_OK) {
    return std::unexpected(Error{std::string("The redirect target URL could not be parsed: ") +
                                 curl_url_strerror(code)});
  }
  const std::unique_ptr<char, decltype(&curl_free)> owned(resolved, curl_free);
  return std::string(resolved);
}

}  // namespace platform
