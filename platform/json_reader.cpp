/*
 * Reads JSON in two passes: a scanner checks the grammar of the first value and finds its end,
 * then a cursor walks the accepted range and takes out keys, strings and numbers without checking
 * again. The cursor indexes its text freely, so it must be built on a range that scanFirstValue
 * has accepted, as decode does. All cursor calls share one position and must follow document
 * order: peek, then the read, enter or skip call that fits the kind. The functions at the end
 * convert integers, match keys to fields and word type-mismatch errors.
 */
#include "platform/json_reader.h"

#include <bitset>
#include <limits>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace platform::json {
namespace {

// Bounds the scanner's stack, and with it what hostile input can make it hold.
constexpr std::size_t kMaxDepth = 10000;

using ascii::appendHex;
using ascii::isDigit;
using ascii::isHexDigit;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isOneOf(char c, std::string_view set) { return set.find(c) != std::string_view::npos; }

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
    // Appending the raw byte would make the error text ill-formed UTF-8. As a code point, 0xEF
    // becomes the two bytes C3 AF.
    utf8::append(out, byte);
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
    // The cast keeps bytes from 0x80 up out of this test where char is signed. They pass
    // unexamined: ill-formed UTF-8 is no syntax error here, and readString replaces it later.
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
      // Only the four digits are checked. Whether surrogates pair up is left to readString.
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
  // A leading zero stands alone, so 01 ends after the 0. In an array the 1 then fails as "after
  // array element"; at top level the scan succeeds with the offset just past the 0.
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
    // The sign is optional, and input that stops after 1e or after 1e+ meets the same end check
    // below.
    if (++pos < in.size() && (in[pos] == '+' || in[pos] == '-')) {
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
  // The caller chose the word by its first byte, so comparing starts at the second. For trux the
  // error names 'x' and says that 'e' was expected.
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
  // Holds just after '[' and differs from kValue so that [] is accepted while [1,] is not.
  kValueOrArrayEnd,
  kKey,
  kKeyOrObjectEnd,
  kColon,
  kObjectCommaOrEnd,
  kArrayCommaOrEnd,
};

}  // namespace

// Runs as a state machine with its own stack of bits, so nesting uses no call stack. Each turn
// skips whitespace and takes one token; when that token ends a value, the enclosing container
// decides the next state. For {"a":[1]} the states are kValue, kKeyOrObjectEnd, kColon, kValue,
// kValueOrArrayEnd, kArrayCommaOrEnd and kObjectCommaOrEnd, and the result is 9.
std::expected<std::size_t, Error> scanFirstValue(std::string_view in) {
  std::size_t pos = 0;
  while (pos < in.size() && isSpace(in[pos])) {
    ++pos;
  }
  // Kept apart from the end check in the loop, which reports input that stops after a value has
  // begun.
  if (pos == in.size()) {
    return std::unexpected(Error{"EOF"});
  }
  // One bit per open container: set for an object, clear for an array.
  std::bitset<kMaxDepth> isObject;
  std::size_t depth = 0;
  Expect expect = Expect::kValue;
  for (;;) {
    while (pos < in.size() && isSpace(in[pos])) {
      ++pos;
    }
    if (pos == in.size()) {
      return unexpectedEnd();
    }
    const char c = in[pos];
    bool valueEnded = false;
    switch (expect) {
      case Expect::kValueOrArrayEnd:
      case Expect::kValue:
        if (expect == Expect::kValueOrArrayEnd && c == ']') {
          // Cannot underflow: this state is entered only by opening an array, which raised depth.
          --depth;
          ++pos;
          valueEnded = true;
        } else if (c == '{' || c == '[') {
          // Must come before the write below, which would otherwise index past the bitset. 10000
          // open containers are accepted and the next one is refused.
          if (depth == kMaxDepth) {
            return invalid(c, "exceeded max depth");
          }
          // Assigns the bit either way, since a closed container at the same depth may have left
          // it set.
          isObject[depth++] = c == '{';
          ++pos;
          expect = c == '{' ? Expect::kKeyOrObjectEnd : Expect::kValueOrArrayEnd;
        } else {
          auto end = scanScalar(in, pos);
          if (!end) {
            return end;
          }
          pos = *end;
          valueEnded = true;
        }
        break;
      case Expect::kKeyOrObjectEnd:
      case Expect::kKey:
        if (expect == Expect::kKeyOrObjectEnd && c == '}') {
          --depth;
          ++pos;
          valueEnded = true;
        } else if (c == '"') {
          auto end = scanString(in, pos);
          if (!end) {
            return end;
          }
          pos = *end;
          expect = Expect::kColon;
        } else {
          return invalid(c, "looking for beginning of object key string");
        }
        break;
      case Expect::kColon:
        if (c != ':') {
          return invalid(c, "after object key");
        }
        ++pos;
        expect = Expect::kValue;
        break;
      case Expect::kObjectCommaOrEnd:
      case Expect::kArrayCommaOrEnd: {
        const bool inObject = expect == Expect::kObjectCommaOrEnd;
        if (c == ',') {
          ++pos;
          // After a comma the closing bracket is no longer an option, which is what refuses a
          // trailing comma.
          expect = inObject ? Expect::kKey : Expect::kValue;
        } else if (c == (inObject ? '}' : ']')) {
          --depth;
          ++pos;
          valueEnded = true;
        } else {
          return invalid(c, inObject ? "after object key:value pair" : "after array element");
        }
        break;
      }
    }
    if (valueEnded) {
      // Returns before looking at the next byte, so whatever follows the outermost value cannot
      // cause an error.
      if (depth == 0) {
        return pos;
      }
      // With depth already lowered, the top bit belongs to the container around the value just
      // ended: after [{} it is the array's, so a comma or ']' must follow.
      expect = isObject[depth - 1] ? Expect::kObjectCommaOrEnd : Expect::kArrayCommaOrEnd;
    }
  }
}

namespace detail {
namespace {

unsigned hexValue(std::string_view digits) {
  unsigned value = 0;
  for (char c : digits) {
    value = value * 16 + ascii::hexDigitValue(c);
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
    // Only '-' or a digit can be left, as the scanner refuses any other first byte.
    default:
      return Kind::kNumber;
  }
}

void Cursor::skipString() {
  ++pos_;
  for (;;) {
    // The scanner has seen the closing quote, so the search cannot come back empty.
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
  // For [1,{"a":2}] depth runs 1, 2, 1, 0. A scalar leaves it at 0 and ends the loop after one
  // turn. Strings are skipped whole, so brackets inside them do not count.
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
      while (pos_ < text_.size() && !isSpace(text_[pos_]) && !isOneOf(text_[pos_], ",:]}")) {
        ++pos_;
      }
    }
  } while (depth > 0);
}

std::string_view Cursor::readNumber() {
  // Does not skip whitespace itself: the position must already be at the number, where peek leaves
  // it.
  const std::size_t start = pos_;
  while (pos_ < text_.size() && (isDigit(text_[pos_]) || isOneOf(text_[pos_], "+-.eE"))) {
    ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

// Must start at the opening quote. Runs of plain ASCII are copied in one append, and only a quote,
// a backslash or a byte from 0x80 up gets handled on its own. The closing quote is what stops the
// inner loop, so it has no bounds check.
void Cursor::readString(std::string& out) {
  out.clear();
  ++pos_;
  for (;;) {
    std::size_t plain = pos_;
    while (text_[plain] != '"' && text_[plain] != '\\' &&
           static_cast<unsigned char>(text_[plain]) < 0x80) {
      ++plain;
    }
    out.append(text_, pos_, plain - pos_);
    pos_ = plain;
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return;
    }
    if (c != '\\') {
      utf8::Rune rune = utf8::decode(text_.substr(pos_));
      if (rune.valid) {
        out.append(text_, pos_, rune.length);
      } else {
        utf8::append(out, utf8::kReplacement);
      }
      // Ill-formed bytes must advance the position too, or the loop would never end.
      pos_ += rune.length;
      continue;
    }
    const char escape = text_[pos_ + 1];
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
      case 'u': {
        unsigned value = hexValue(text_.substr(pos_, 4));
        pos_ += 4;
        char32_t character = value;
        if (isHighSurrogate(value)) {
          character = utf8::kReplacement;
          // Only a low surrogate escape right after completes the pair; anything else is read on
          // its own.
          if (text_.substr(pos_, 2) == "\\u") {
            unsigned low = hexValue(text_.substr(pos_ + 2, 4));
            if (isLowSurrogate(low)) {
              character = 0x10000 + ((value - 0xD800) << 10) + (low - 0xDC00);
              pos_ += 6;
            }
          }
        } else if (isLowSurrogate(value)) {
          character = utf8::kReplacement;
        }
        utf8::append(out, character);
        break;
      }
      default:  // '"', '\\' and '/' stand for themselves
        out += escape;
        break;
    }
  }
}

void Cursor::enterObject() {
  skipWhitespace();
  ++pos_;
}

// Leaves the position just past the colon. The caller must consume the value, by reading or
// skipping it, before the next call, which expects a comma or the closing brace there.
bool Cursor::nextMember(std::string& key) {
  skipWhitespace();
  if (text_[pos_] == '}') {
    ++pos_;
    return false;
  }
  if (text_[pos_] == ',') {
    ++pos_;
    // readString takes the byte at the position for the opening quote, so the space after the
    // comma has to go first.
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

bool Cursor::nextElement() {
  skipWhitespace();
  if (text_[pos_] == ']') {
    ++pos_;
    return false;
  }
  if (text_[pos_] == ',') {
    // Whitespace after the comma may stay, as both peek and skipValue skip it.
    ++pos_;
  }
  return true;
}

std::optional<std::int64_t> parseInt64(std::string_view literal) {
  const bool negative = !literal.empty() && literal[0] == '-';
  std::string_view digits = negative ? literal.substr(1) : literal;
  if (digits.empty()) {
    return std::nullopt;
  }
  // Accumulates towards the sign's side so that the most negative value fits too.
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  for (char c : digits) {
    // Refuses '.', 'e' and 'E' as well, so 1.0 and 1e3 give no value although they are whole
    // numbers.
    if (!isDigit(c)) {
      return std::nullopt;
    }
    const int digit = c - '0';
    if (negative) {
      // Tests before multiplying, because signed overflow is undefined. Division truncates towards
      // zero, which is the right bound here: with value -922337203685477580 a last digit 8 passes,
      // and 9 is refused.
      if (value < (kMin + digit) / 10) {
        return std::nullopt;
      }
      value = value * 10 - digit;
    } else {
      // The mirror case: after 922337203685477580 a last digit 7 reaches the maximum, and 8 is
      // refused.
      if (value > (kMax - digit) / 10) {
        return std::nullopt;
      }
      value = value * 10 + digit;
    }
  }
  return value;
}

std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::kObject:
      return "object";
    case Kind::kArray:
      return "array";
    case Kind::kString:
      return "string";
    case Kind::kNumber:
      return "number";
    case Kind::kBool:
      return "bool";
    case Kind::kNull:
      return "null";
  }
  return {};
}

// Exact matches are tried over all keys first, so with the keys id and ID a member ID fills the
// second field, while Id falls through to the second loop and fills the first.
std::size_t matchField(std::span<const std::string_view> keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) {
      return i;
    }
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (ascii::equalsIgnoringCase(keys[i], key)) {
      return i;
    }
  }
  return keys.size();
}

// A text value met in the integer field start of a record Pass gives "cannot decode string into
// field Pass.start of type int64". List positions and map keys do not appear in the path, and a
// value held directly by a list or map is called just "value".
Error mismatch(const Context& context, std::string_view found, const std::string& typeName) {
  std::string text = "cannot decode " + std::string(found) + " into ";
  if (context.inField) {
    text += "field ";
    text += context.rootRecord;
    for (std::string_view key : context.fieldKeys) {
      text += '.';
      text += key;
    }
  } else {
    text += "value";
  }
  return Error{text + " of type " + typeName};
}

}  // namespace detail
}  // namespace platform::json
