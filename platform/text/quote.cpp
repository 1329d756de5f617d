#include "platform/text/quote.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/text/ascii.h"
#include "platform/text/fixed_text.h"
#include "platform/text/utf8.h"

namespace platform::text {
namespace {

using Escape = FixedText<10>;

// Printable ASCII other than the two characters that quoting escapes.
bool isPlainAscii(unsigned char byte) {
  return byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\';
}

// Letters, marks, numbers, punctuation, symbols and the ASCII blank; every other space, separator,
// format, surrogate, private-use or unassigned character would be invisible or ambiguous.
bool isPrintable(char32_t character) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(character));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

// prefix and the lowest `digits` hexadecimal digits of value: \x01, \u00a0, \U000f0000.
Escape hexEscape(std::string_view prefix, char32_t value, int digits) {
  // Lets ascii::appendHex write into the escape.
  struct Digits {
    Escape escape;
    Digits& operator+=(char digit) {
      escape.append({&digit, 1});
      return *this;
    }
  } out;
  out.escape.append(prefix);
  ascii::appendHex(out, static_cast<std::uint32_t>(value), digits);
  return out.escape;
}

Escape escapeOf(char32_t character) {
  Escape escape;
  switch (character) {
    case U'"':
      return escape.append("\\\"");
    case U'\\':
      return escape.append("\\\\");
    case U'\a':
      return escape.append("\\a");
    case U'\b':
      return escape.append("\\b");
    case U'\f':
      return escape.append("\\f");
    case U'\n':
      return escape.append("\\n");
    case U'\r':
      return escape.append("\\r");
    case U'\t':
      return escape.append("\\t");
    case U'\v':
      return escape.append("\\v");
    default:
      break;
  }
  if (character < 0x20 || character == 0x7F) return hexEscape("\\x", character, 2);
  if (character <= 0xFFFF) return hexEscape("\\u", character, 4);
  return hexEscape("\\U", character, 8);
}

// Writes from the start of `front` on into `text`. Where `text` holds the text being quoted, the
// quoted form never overtakes the part still to be read: no piece is shorter than what it stands
// for, and the two end together.
class InPlace {
 public:
  InPlace(std::span<char> front, std::span<char> text)
      : next_(front.data()), end_(front.data() + front.size()), text_(text) {}

  InPlace& operator+=(char byte) { return *this += std::string_view(&byte, 1); }
  InPlace& operator+=(std::string_view bytes) {
    while (!bytes.empty()) {
      if (next_ == end_) {
        // A front of the wrong size: what does not fit is dropped rather than written past.
        if (inText_) return *this;
        inText_ = true;
        next_ = text_.data();
        end_ = text_.data() + text_.size();
        continue;
      }
      const std::size_t taken = std::min(bytes.size(), static_cast<std::size_t>(end_ - next_));
      // memmove: a run of plain bytes is moved within the text itself.
      std::memmove(next_, bytes.data(), taken);
      next_ += taken;
      bytes.remove_prefix(taken);
    }
    return *this;
  }

 private:
  char* next_;
  char* end_;
  std::span<char> text_;
  bool inText_ = false;
};

}  // namespace

QuotedPiece takeQuotedPiece(std::string_view& text) {
  QuotedPiece piece;
  std::size_t plain = 0;
  while (plain < text.size()) {
    // ASCII is most of any text and decodes to itself; the category lookup is the costly part.
    const auto byte = static_cast<unsigned char>(text[plain]);
    if (byte < 0x80) {
      if (!isPlainAscii(byte)) break;
      ++plain;
      continue;
    }
    const utf8::Rune rune = utf8::decode(text.substr(plain));
    if (!rune.valid || !isPrintable(rune.value)) break;
    plain += rune.length;
  }
  if (plain > 0) {
    piece.plain = text.substr(0, plain);
    text.remove_prefix(plain);
    return piece;
  }
  const auto first = static_cast<unsigned char>(text.front());
  const utf8::Rune rune = first < 0x80 ? utf8::Rune{first, 1, true} : utf8::decode(text);
  piece.escape = rune.valid ? escapeOf(rune.value) : hexEscape("\\x", first, 2);
  text.remove_prefix(rune.length);
  return piece;
}

std::string quote(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

void quoteInPlace(std::span<char> front, std::span<char> text) {
  InPlace out(front, text);
  appendQuoted(out, std::string_view(text.data(), text.size()));
}

}  // namespace platform::text
