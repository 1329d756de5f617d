#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/require.h"
#include "fuzz/utf8_oracle.h"
#include "platform/text/format.h"
#include "platform/text/quote.h"

namespace {

using fuzzing::require;

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The value of the digits lowercase hex digits at the front of text, consumed.
std::uint32_t takeHex(std::string_view& text, std::size_t digits) {
  require(text.size() >= digits, "an escape cut short");
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < digits; ++i) {
    const int digit = hexDigit(text[i]);
    require(digit >= 0, "an escape with a digit that is no lowercase hex digit");
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  text.remove_prefix(digits);
  return value;
}

char simpleEscape(char letter) {
  switch (letter) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case 'a':
      return '\a';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'v':
      return '\v';
    default:
      return 0;
  }
}

// Reads the quoted form back into the bytes it stands for, requiring on the way that it is
// well-formed UTF-8 without a raw control character (C0, DEL or C1) and that every quote and
// backslash inside is escaped.
std::string unquote(std::string_view quoted) {
  require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"',
          "not enclosed in double quotes");
  std::string_view text = quoted.substr(1, quoted.size() - 2);
  std::string out;
  while (!text.empty()) {
    const std::size_t length = fuzzing::utf8::wellFormedLength(text);
    require(length > 0, "ill-formed UTF-8 in the output");
    const char32_t c = fuzzing::utf8::scalarValue(text.substr(0, length));
    require(c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F), "a raw control character");
    require(c != '"', "an unescaped quote inside");
    if (c != '\\') {
      out.append(text.substr(0, length));
      text.remove_prefix(length);
      continue;
    }
    require(text.size() >= 2, "a backslash at the end");
    const char letter = text[1];
    text.remove_prefix(2);
    if (letter == 'x') {
      // A single byte: a control character or one that is not well-formed UTF-8.
      out += static_cast<char>(takeHex(text, 2));
    } else if (letter == 'u' || letter == 'U') {
      const char32_t escaped = takeHex(text, letter == 'u' ? 4 : 8);
      require(escaped <= 0x10FFFF && !(escaped >= 0xD800 && escaped <= 0xDFFF),
              "an escape of no character");
      fuzzing::utf8::append(out, escaped);
    } else {
      const char plain = simpleEscape(letter);
      require(plain != 0, "an unknown escape");
      out += plain;
    }
  }
  return out;
}

// The pieces that formatArgsTo hands on, joined.
struct Joined final : platform::text::FormatOutput {
  void write(std::string_view bytes) override {
    require(bytes.size() <= 4096 || bytes.find('\\') == std::string_view::npos,
            "a piece longer than a batch that holds an escape");
    text += bytes;
  }
  std::string text;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string quoted = platform::text::quote(text);
  require(unquote(quoted) == text, "the quoted form does not read back");
  require(platform::text::quotedSize(text) == quoted.size(), "quotedSize is not the quoted size");
  // In place: the text at the end of memory that holds its quoted form.
  std::string memory(quoted.size() - text.size(), '\0');
  memory.append(text);
  const std::size_t front = quoted.size() - text.size();
  platform::text::quoteInPlace({memory.data(), front}, {memory.data() + front, text.size()});
  require(memory == quoted, "the quoted form differs when made in place");
  Joined streamed;
  platform::text::formatArgsTo(streamed, "%#v", {platform::text::FormatArg(text)});
  require(streamed.text == quoted, "the quoted form differs when written in pieces");
  return 0;
}
