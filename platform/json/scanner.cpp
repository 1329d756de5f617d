#include "platform/json/scanner.h"

#include <bitset>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/text/ascii.h"
#include "platform/text/utf8.h"

namespace platform::json::detail {
namespace {

// Bounds the scanner's stack, and with it what hostile input can make it hold.
constexpr std::size_t kMaxDepth = 10000;

using text::ascii::appendHex;
using text::ascii::isDigit;
using text::ascii::isHexDigit;
using text::ascii::isOneOf;

// The byte as it appears between the single quotes of a syntax error. Bytes from 0x80 up are
// shown as the characters U+0080..U+00FF, so a stray byte-order mark reads as 'ï'.
std::string quoteByte(unsigned char byte) {
  switch (byte) {
    case '\'':
      return R"('\'')";
    case '"':
      return R"('"')";
    case '\\':
      return R"('\\')";
    case '\a':
      return R"('\a')";
    case '\b':
      return R"('\b')";
    case '\f':
      return R"('\f')";
    case '\n':
      return R"('\n')";
    case '\r':
      return R"('\r')";
    case '\t':
      return R"('\t')";
    case '\v':
      return R"('\v')";
    default:
      break;
  }
  std::string out = "'";
  if (byte < 0x20 || byte == 0x7F) {
    out += "\\x";
    appendHex(out, byte, 2);
  } else if (byte < 0x80) {
    out += static_cast<char>(byte);
  } else if (byte <= 0xA0 || byte == 0xAD) {
    out += "\\u";
    appendHex(out, byte, 4);
  } else {
    text::utf8::append(out, byte);
  }
  out += '\'';
  return out;
}

std::unexpected<Error> invalid(char byte, std::string_view context) {
  return std::unexpected(Error{"invalid character " + quoteByte(static_cast<unsigned char>(byte)) +
                               " " + std::string(context)});
}

std::unexpected<Error> unexpectedEnd() { return std::unexpected(Error{"unexpected EOF"}); }

// Each scan function starts at the value's first byte and returns the offset just past it.

std::expected<std::size_t, Error> scanString(std::string_view in, std::size_t pos) {
  ++pos;
  while (pos < in.size()) {
    const char c = in[pos];
    if (c == '"') {
      return pos + 1;
    }
    if (static_cast<unsigned char>(c) < 0x20) {
      return invalid(c, "in string literal");
    }
    if (c != '\\') {
      ++pos;
      continue;
    }
    if (++pos == in.size()) {
      break;
    }
    const char escape = in[pos++];
    if (escape == 'u') {
      for (int i = 0; i < 4; ++i, ++pos) {
        if (pos == in.size()) {
          return unexpectedEnd();
        }
        if (!isHexDigit(in[pos])) {
          return invalid(in[pos], "in \\u hexadecimal character escape");
        }
      }
    } else if (!isOneOf(escape, "\"\\/bfnrt")) {
      return invalid(escape, "in string escape code");
    }
  }
  return unexpectedEnd();
}

std::size_t skipDigits(std::string_view in, std::size_t pos) {
  while (pos < in.size() && isDigit(in[pos])) {
    ++pos;
  }
  return pos;
}

// A number ends at the first byte that cannot continue it; whether that byte may follow a value
// is for the caller to judge.
std::expected<std::size_t, Error> scanNumber(std::string_view in, std::size_t pos) {
  if (in[pos] == '-') {
    if (++pos == in.size()) {
      return unexpectedEnd();
    }
    if (!isDigit(in[pos])) {
      return invalid(in[pos], "in numeric literal");
    }
  }
  pos = in[pos] == '0' ? pos + 1 : skipDigits(in, pos);
  if (pos < in.size() && in[pos] == '.') {
    if (++pos == in.size()) {
      return unexpectedEnd();
    }
    if (!isDigit(in[pos])) {
      return invalid(in[pos], "after decimal point in numeric literal");
    }
    pos = skipDigits(in, pos);
  }
  if (pos < in.size() && (in[pos] == 'e' || in[pos] == 'E')) {
    ++pos;
    if (pos < in.size() && (in[pos] == '+' || in[pos] == '-')) {
      ++pos;
    }
    if (pos == in.size()) {
      return unexpectedEnd();
    }
    if (!isDigit(in[pos])) {
      return invalid(in[pos], "in exponent of numeric literal");
    }
    pos = skipDigits(in, pos);
  }
  return pos;
}

std::expected<std::size_t, Error> scanLiteral(std::string_view in, std::size_t pos,
                                              std::string_view word) {
  for (std::size_t i = 1; i < word.size(); ++i) {
    if (pos + i == in.size()) {
      return unexpectedEnd();
    }
    if (in[pos + i] != word[i]) {
      return invalid(in[pos + i],
                     "in literal " + std::string(word) + " (expecting '" + word[i] + "')");
    }
  }
  return pos + word.size();
}

std::expected<std::size_t, Error> scanScalar(std::string_view in, std::size_t pos) {
  switch (in[pos]) {
    case '"':
      return scanString(in, pos);
    case 't':
      return scanLiteral(in, pos, "true");
    case 'f':
      return scanLiteral(in, pos, "false");
    case 'n':
      return scanLiteral(in, pos, "null");
    default:
      if (in[pos] == '-' || isDigit(in[pos])) {
        return scanNumber(in, pos);
      }
      return invalid(in[pos], "looking for beginning of value");
  }
}

// What the scanner expects next; each state names the text of the syntax error it gives.
enum class Expect {
  kValue,
  kValueOrArrayEnd,
  kKey,
  kKeyOrObjectEnd,
  kColon,
  kObjectCommaOrEnd,
  kArrayCommaOrEnd,
};

std::size_t skipSpace(std::string_view in, std::size_t pos) {
  while (pos < in.size() && isSpace(in[pos])) {
    ++pos;
  }
  return pos;
}

// One pass over a value from its first byte: the containers open around the current token and what
// may come next. Each step reads one token and says whether it ended a value; a failed step leaves
// its error in error_.
class ValueScan {
 public:
  ValueScan(std::string_view in, std::size_t pos) : in_(in), pos_(pos) {}

  // The offset just past the value.
  std::expected<std::size_t, Error> run() {
    for (;;) {
      pos_ = skipSpace(in_, pos_);
      if (pos_ == in_.size()) {
        return unexpectedEnd();
      }
      switch (step(in_[pos_])) {
        case Step::kFailed:
          return std::unexpected(std::move(error_));
        case Step::kValueEnded:
          if (depth_ == 0) {
            return pos_;
          }
          expect_ = isObject_[depth_ - 1] ? Expect::kObjectCommaOrEnd : Expect::kArrayCommaOrEnd;
          break;
        case Step::kGoOn:
          break;
      }
    }
  }

 private:
  enum class Step { kGoOn, kValueEnded, kFailed };

  // c is the byte at pos_.
  Step step(char c) {
    switch (expect_) {
      case Expect::kValueOrArrayEnd:
      case Expect::kValue:
        return valueOrArrayEnd(c);
      case Expect::kKeyOrObjectEnd:
      case Expect::kKey:
        return keyOrObjectEnd(c);
      case Expect::kColon:
        return colon(c);
      case Expect::kObjectCommaOrEnd:
      case Expect::kArrayCommaOrEnd:
        return commaOrEnd(c);
    }
    return Step::kGoOn;
  }

  Step valueOrArrayEnd(char c) {
    if (expect_ == Expect::kValueOrArrayEnd && c == ']') {
      return close();
    }
    if (c == '{' || c == '[') {
      return open(c);
    }
    return scanned(scanScalar(in_, pos_), Step::kValueEnded);
  }

  Step keyOrObjectEnd(char c) {
    if (expect_ == Expect::kKeyOrObjectEnd && c == '}') {
      return close();
    }
    if (c != '"') {
      return fail(invalid(c, "looking for beginning of object key string"));
    }
    expect_ = Expect::kColon;
    return scanned(scanString(in_, pos_), Step::kGoOn);
  }

  Step colon(char c) {
    if (c != ':') {
      return fail(invalid(c, "after object key"));
    }
    ++pos_;
    expect_ = Expect::kValue;
    return Step::kGoOn;
  }

  Step commaOrEnd(char c) {
    const bool inObject = expect_ == Expect::kObjectCommaOrEnd;
    if (c == ',') {
      ++pos_;
      expect_ = inObject ? Expect::kKey : Expect::kValue;
      return Step::kGoOn;
    }
    if (c == (inObject ? '}' : ']')) {
      return close();
    }
    return fail(invalid(c, inObject ? "after object key:value pair" : "after array element"));
  }

  Step open(char c) {
    if (depth_ == kMaxDepth) {
      return fail(invalid(c, "exceeded max depth"));
    }
    isObject_[depth_++] = c == '{';
    ++pos_;
    expect_ = c == '{' ? Expect::kKeyOrObjectEnd : Expect::kValueOrArrayEnd;
    return Step::kGoOn;
  }

  Step close() {
    --depth_;
    ++pos_;
    return Step::kValueEnded;
  }

  // Moves past a token that a scan function read, or keeps its error.
  Step scanned(std::expected<std::size_t, Error> end, Step then) {
    if (!end) {
      return fail(std::unexpected(std::move(end.error())));
    }
    pos_ = *end;
    return then;
  }

  Step fail(std::unexpected<Error> error) {
    error_ = std::move(error.error());
    return Step::kFailed;
  }

  std::string_view in_;
  std::size_t pos_;
  // One bit per open container: set for an object, clear for an array.
  std::bitset<kMaxDepth> isObject_;
  std::size_t depth_ = 0;
  Expect expect_ = Expect::kValue;
  Error error_;
};

}  // namespace

std::expected<ValidatedValue, Error> Scanner::firstValue(std::string_view in) {
  const std::size_t start = skipSpace(in, 0);
  if (start == in.size()) {
    return std::unexpected(Error{"EOF"});
  }
  auto end = ValueScan(in, start).run();
  if (!end) {
    return std::unexpected(std::move(end.error()));
  }
  return ValidatedValue(in.substr(0, *end));
}

}  // namespace platform::json::detail
