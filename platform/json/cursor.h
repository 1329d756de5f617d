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
  // The steps of readString, each at the byte it reads from and consuming what it appends.
  void appendPlainRun(std::string& out);
  // One UTF-8 sequence as it stands, or U+FFFD for an ill-formed one.
  void appendMultibyte(std::string& out);
  void appendEscaped(std::string& out);
  // The character of a \u escape, just past the "\u": a surrogate pair when a low-half escape
  // follows a high half at once, else U+FFFD for a lone surrogate.
  char32_t readUnicodeEscape();

  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace platform::json::detail
