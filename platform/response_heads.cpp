#include "platform/response_heads.h"

#include <cstddef>

#include "platform/ascii.h"

namespace platform {
namespace {

using ascii::equalsIgnoringCase;

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

// "HTTP/1.1 302 Found" -> 302; 0 when the line has no status code.
int statusCodeOf(std::string_view statusLine) {
  const std::size_t space = statusLine.find(' ');
  if (space == std::string_view::npos) return 0;
  int code = 0;
  for (char c : statusLine.substr(space + 1, 3)) {
    if (!ascii::isDigit(c)) return 0;
    code = code * 10 + (c - '0');
  }
  return code;
}

}  // namespace

void ResponseHeads::onLine(std::string_view line) {
  switch (state_) {
    case State::kDue:
      if (!line.starts_with("HTTP/")) return;
      state_ = State::kReading;
      status_ = statusCodeOf(line);
      contentEncoding_.clear();
      location_.reset();
      return;
    case State::kReading:
      if (trimmed(line).empty()) {
        endHead();
      } else if (startsWithIgnoringCase(line, "content-encoding:")) {
        if (!contentEncoding_.empty()) contentEncoding_ += ',';
        contentEncoding_ += trimmed(line.substr(17));
      } else if (startsWithIgnoringCase(line, "location:") && !location_) {
        // The first non-empty Location counts, as in libcurl.
        if (const std::string_view value = trimmed(line.substr(9)); !value.empty()) {
          location_ = std::string(value);
        }
      }
      return;
    case State::kEnded:
      return;
  }
}

void ResponseHeads::endHead() {
  // An interim 1xx head is followed by another.
  state_ = status_ >= 100 && status_ < 200 ? State::kDue : State::kEnded;
}

std::optional<std::string> ResponseHeads::redirectLocation() const {
  if (state_ != State::kEnded || status_ < 300 || status_ >= 400) return std::nullopt;
  return location_;
}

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

}  // namespace platform
