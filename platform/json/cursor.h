#pragma once

// Internal to the JSON reader: include platform/json/reader.h instead.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/scanner.h"
#include "platform/json/schema.h"

namespace platform::json::detail {

// Reads a value that the scanner has checked, front to back. It therefore never meets a syntax
// error and checks no bounds: every step relies on the value being valid JSON, which is why it
// can only be made from a ValidatedValue. The caller asks for what the value holds in order:
// peek, then one read, skip or enter that fits the kind.
class Cursor {
 public:
  explicit Cursor(const ValidatedValue& value) : text_(value.text()) {}

  // Kind of the next value, with the whitespace before it consumed.
  Kind peek();
  void skipValue();
  // Decodes escapes; ill-formed UTF-8 and lone surrogates become U+FFFD.
  void readString(std::string& out);
  // The number's literal exactly as written.
  std::string_view readNumber();

  void enterObject();
  // Consumes the separator before the next member and reads its key into key; false once the
  // closing brace has been consumed.
  bool nextMember(std::string& key);
  void enterArray();
  // Consumes the separator before the next element; false once the closing bracket has been
  // consumed.
  bool nextElement();

 private:
  void skipWhitespace();
  void skipString();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace platform::json::detail
