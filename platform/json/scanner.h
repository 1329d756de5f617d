#pragma once

// Internal to the JSON reader: include platform/json/reader.h instead.

#include <expected>
#include <string_view>

#include "platform/error.h"

namespace platform::json::detail {

// JSON whitespace: the bytes that may stand between tokens.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Input whose first JSON value the scanner has checked in full: the value, with any whitespace
// before it and nothing after it. Only Scanner makes one, so holding one is the proof that every
// byte of it is valid JSON; Cursor reads it without checks of its own.
class ValidatedValue {
 public:
  std::string_view text() const { return text_; }

 private:
  friend class Scanner;
  explicit ValidatedValue(std::string_view text) : text_(text) {}

  std::string_view text_;
};

class Scanner {
 public:
  // Checks the syntax of the first JSON value in input, after any leading JSON whitespace. Bytes
  // after that value are never looked at. Fails with "EOF" when there is no value at all,
  // "unexpected EOF" when input stops inside it, or an "invalid character ..." text naming the
  // offending byte and what was expected there.
  [[nodiscard]] static std::expected<ValidatedValue, Error> firstValue(std::string_view input);
};

}  // namespace platform::json::detail
