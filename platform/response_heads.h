#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Follows the response heads of one HTTP transfer through the lines that libcurl hands to its
// header callback: interim 1xx heads, the final head, and the trailers of a chunked body after
// it. libcurl reports success when the peer closes after the status line, and a body cut short the
// same way as a failed request; whether the final head ended tells the cases apart.
class ResponseHeads {
 public:
  // One line as libcurl passes it, line end included. Only a status line where a head is due
  // begins one: a trailer never does, whatever it looks like.
  void onLine(std::string_view line);

  // True once the head of the final response (not an interim one) has ended with its empty line.
  [[nodiscard]] bool finalHeadEnded() const { return state_ == State::kEnded; }
  // The status code of the latest head; 0 before the first, or when its status line has none.
  [[nodiscard]] int status() const { return status_; }
  // The first non-empty Location value of a final 3xx head: the address it redirects to, as sent.
  [[nodiscard]] std::optional<std::string> redirectLocation() const;
  // The Content-Encoding values of the latest head, joined by commas.
  [[nodiscard]] const std::string& contentEncoding() const { return contentEncoding_; }

 private:
  enum class State { kDue, kReading, kEnded };
  void endHead();

  State state_ = State::kDue;
  int status_ = 0;
  std::string contentEncoding_;
  std::optional<std::string> location_;
};

// True when the codings of a Content-Encoding value come to gzip alone, once.
[[nodiscard]] bool isGzipAlone(std::string_view codings);

}  // namespace platform
