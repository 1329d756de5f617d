/*
 * Walks JSON text in place with a single position that the methods move forward. Callers peek at
 * the kind, then read, enter or skip that value, and loop on nextMember or nextElement until it
 * returns false. The text must already be well-formed JSON, because most steps look at the next
 * character without checking for the end.
 */
#include "platform/json/cursor.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/json/scanner.h"
#include "platform/json/schema.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::json::detail {
namespace {

// Expects hex digits only: "00e9" gives 14 * 16 + 9 = 233.
unsigned hexValue(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) {
    value = value * 16 + text::ascii::hexDigitValue(c);
  }
  return value;
}

bool isHighSurrogate(unsigned value) { return value >= 0xD800 && value <= 0xDBFF; }
bool isLowSurrogate(unsigned value) { return value >= 0xDC00 && value <= 0xDFFF; }

}  // namespace

void Cursor::skipWhitespace() {
  while (pos_ < text_.size() && isSpace(text_[pos_])) {
    ++pos_;
  }
}

// Leaves the position on the value's first character. readNumber and readString start right there
// and skip no whitespace themselves, so they rely on this having run.
Kind Cursor::peek() {
  skipWhitespace();
  switch (text_[pos_]) {
    case '{':
      return Kind::kObject;
    case '[':
      return Kind::kArray;
    case '"':
      return Kind::kString;
    case 't':
    case 'f':
      return Kind::kBool;
    case 'n':
      return Kind::kNull;
    default:
      return Kind::kNumber;
  }
}

void Cursor::skipString() {
  ++pos_;
  for (;;) {
    pos_ = text_.find_first_of("\"\\", pos_);
    if (text_[pos_] == '"') {
      ++pos_;
      return;
    }
    pos_ += 2;
  }
}

// Counts brackets instead of descending, so nesting costs no stack however deep it goes.
void Cursor::skipValue() {
  // A scalar finishes in one round with depth still 0. For [1,{"a":2}] it goes 1, 2, 1, 0 and the
  // loop stops behind the last bracket.
  std::size_t depth = 0;
  do {
    skipWhitespace();
    const char c = text_[pos_];
    if (c == '"') {
      skipString();
    } else if (c == '{' || c == '[') {
      ++depth;
      ++pos_;
    } else if (c == '}' || c == ']') {
      --depth;
      ++pos_;
    } else if (c == ',' || c == ':') {
      ++pos_;
    } else {
      // A number or a literal: it runs to the next separator or to the end of the value.
      while (pos_ < text_.size() && !isSpace(text_[pos_]) &&
             !text::ascii::isOneOf(text_[pos_], ",:]}")) {
        ++pos_;
      }
    }
  } while (depth > 0);
}

std::string_view Cursor::readNumber() {
  const std::size_t start = pos_;
  while (pos_ < text_.size() &&
         (text::ascii::isDigit(text_[pos_]) || text::ascii::isOneOf(text_[pos_], "+-.eE"))) {
    ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

// Replaces what out held. Each round copies a plain run, possibly empty, then handles the one
// quote, escape or multibyte character that stopped it.
void Cursor::readString(std::string& out) {
  out.clear();
  ++pos_;
  for (;;) {
    appendPlainRun(out);
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c == '\\') {
      appendEscaped(out);
    } else {
      appendMultibyte(out);
    }
  }
}

// The bytes up to the next quote, backslash or non-ASCII byte stand for themselves.
void Cursor::appendPlainRun(std::string& out) {
  std::size_t plain = pos_;
  while (text_[plain] != '"' && text_[plain] != '\\' &&
         static_cast<unsigned char>(text_[plain]) < 0x80) {
    ++plain;
  }
  out.append(text_, pos_, plain - pos_);
  pos_ = plain;
}

// Invalid UTF-8 becomes the replacement character instead of an error.
void Cursor::appendMultibyte(std::string& out) {
  text::utf8::Rune rune = text::utf8::decode(text_.substr(pos_));
  if (rune.valid) {
    out.append(text_, pos_, rune.length);
  } else {
    text::utf8::append(out, text::utf8::kReplacement);
  }
  pos_ += rune.length;
}

void Cursor::appendEscaped(std::string& out) {
  const char escape = text_[pos_ + 1];
  // Moves past the escape letter before the switch, since readUnicodeEscape expects to start at
  // the four digits.
  pos_ += 2;
  switch (escape) {
    case 'b':
      out += '\b';
      break;
    case 'f':
      out += '\f';
      break;
    case 'n':
      out += '\n';
      break;
    case 'r':
      out += '\r';
      break;
    case 't':
      out += '\t';
      break;
    case 'u':
      text::utf8::append(out, readUnicodeEscape());
      break;
    default:  // '"', '\\' and '/' stand for themselves
      out += escape;
      break;
  }
}

char32_t Cursor::readUnicodeEscape() {
  const unsigned value = hexValue(text_.substr(pos_, 4));
  pos_ += 4;
  if (isLowSurrogate(value)) {
    return text::utf8::kReplacement;
  }
  if (!isHighSurrogate(value)) {
    return value;
  }
  // Only a low surrogate escape right after completes the pair; anything else is read on its own.
  if (text_.substr(pos_, 2) != "\\u") {
    return text::utf8::kReplacement;
  }
  const unsigned low = hexValue(text_.substr(pos_ + 2, 4));
  if (!isLowSurrogate(low)) {
    return text::utf8::kReplacement;
  }
  pos_ += 6;
  return 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
}

void Cursor::enterObject() {
  skipWhitespace();
  ++pos_;
}

// Takes the comma before a member rather than after it, so the first call and later ones work
// alike. After true the caller must consume the value before calling again; false means the
// closing brace has been passed.
bool Cursor::nextMember(std::string& key) {
  skipWhitespace();
  if (text_[pos_] == '}') {
    ++pos_;
    return false;
  }
  if (text_[pos_] == ',') {
    ++pos_;
    skipWhitespace();
  }
  readString(key);
  skipWhitespace();
  ++pos_;  // the colon
  return true;
}

void Cursor::enterArray() {
  skipWhitespace();
  ++pos_;
}

// Follows the same contract as nextMember. Whitespace after the comma is left for the peek or
// skipValue that comes next.
bool Cursor::nextElement() {
  skipWhitespace();
  if (text_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (text_[pos_] == ',') {
    ++pos_;
  }
  return true;
}

}  // namespace platform::json::detail
