#include "platform/text/number_parse.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/text/ascii.h"
#include "platform/text/quote.h"

namespace platform::text {
namespace {

Error parseError(std::string_view text, std::string_view reason) {
  return Error{"parsing " + quote(text) + ": " + std::string(reason)};
}

// Walks the grammar once and collects the text that strtod will read, with the digit separators
// left out. strtod alone would also take blanks, "nan(...)", hex without an exponent and, under
// another locale, a comma; the check here keeps the accepted forms exact.
class NumberScanner {
 public:
  explicit NumberScanner(std::string_view text) : text_(text) {}

  // The text without underscores, or nothing when the grammar does not hold.
  std::optional<std::string> scan() {
    takeSign();
    bool hex = takePrefix();
    auto isDigit = hex ? ascii::isHexDigit : ascii::isDigit;
    std::size_t mantissaDigits = takeDigits(isDigit, hex);
    if (take('.')) mantissaDigits += takeDigits(isDigit, false);
    if (mantissaDigits == 0) return std::nullopt;
    if (take(hex ? 'p' : 'e')) {
      takeSign();
      if (takeDigits(ascii::isDigit, false) == 0) return std::nullopt;
    } else if (hex) {
      return std::nullopt;
    }
    if (pos_ != text_.size()) return std::nullopt;
    return std::move(cleaned_);
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }

  bool take(char wanted) {
    if (atEnd() || ascii::toLower(text_[pos_]) != wanted) return false;
    cleaned_ += text_[pos_++];
    return true;
  }

  void takeSign() {
    if (!take('+')) take('-');
  }

  bool takePrefix() {
    if (text_.substr(pos_, 2) != "0x" && text_.substr(pos_, 2) != "0X") return false;
    cleaned_ += "0x";
    pos_ += 2;
    return true;
  }

  // A run of digits in which an underscore stands between two digits, or right after the 0x
  // prefix before a digit. Returns the number of digits.
  std::size_t takeDigits(bool (*isDigit)(char), bool afterPrefix) {
    std::size_t digits = 0;
    bool separatorAllowed = afterPrefix;
    while (!atEnd()) {
      char c = text_[pos_];
      if (isDigit(c)) {
        cleaned_ += c;
        ++digits;
        separatorAllowed = true;
      } else if (c == '_' && separatorAllowed && pos_ + 1 < text_.size() &&
                 isDigit(text_[pos_ + 1])) {
        separatorAllowed = false;
      } else {
        break;
      }
      ++pos_;
    }
    return digits;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string cleaned_;
};

std::optional<double> specialValue(std::string_view text) {
  bool negative = text.starts_with('-');
  bool hasSign = negative || text.starts_with('+');
  std::string_view word = hasSign ? text.substr(1) : text;
  if (ascii::equalsIgnoringCase(word, "inf") || ascii::equalsIgnoringCase(word, "infinity")) {
    double infinity = std::numeric_limits<double>::infinity();
    return negative ? -infinity : infinity;
  }
  if (!hasSign && ascii::equalsIgnoringCase(word, "nan")) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return std::nullopt;
}

}  // namespace

std::expected<double, Error> parseFloat(std::string_view text) {
  if (auto special = specialValue(text)) return *special;
  std::optional<std::string> number = NumberScanner(text).scan();
  if (!number) return std::unexpected(parseError(text, "invalid syntax"));

  // Nobody calls setlocale, so strtod reads the C locale's decimal point. ERANGE also comes with
  // underflow; only an infinite result for a finite text is out of range.
  errno = 0;
  char* end = nullptr;
  double value = std::strtod(number->c_str(), &end);
  if (end != number->c_str() + number->size()) {
    return std::unexpected(parseError(text, "invalid syntax"));
  }
  if (errno == ERANGE && std::isinf(value)) {
    return std::unexpected(parseError(text, "value out of range"));
  }
  return value;
}

}  // namespace platform::text
