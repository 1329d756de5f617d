#include "platform/text/quote.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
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

// The escape of each byte that is an ASCII character or no part of valid UTF-8, made once: most
// escapes in a long text are these.
struct ByteEscape {
  char bytes[4];
  std::size_t size;
};
constexpr auto kByteEscapes = [] {
  constexpr char kDigits[] = "0123456789abcdef";
  std::array<ByteEscape, 256> table{};
  for (std::size_t byte = 0; byte < table.size(); ++byte) {
    table[byte] = {{'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0xF]}, 4};
  }
  // Each character that has a short escape, and its letter.
  for (const std::string_view pair :
       {"\"\"", "\\\\", "\aa", "\bb", "\ff", "\nn", "\rr", "\tt", "\vv"}) {
    table[static_cast<unsigned char>(pair[0])] = {{'\\', pair[1]}, 2};
  }
  return table;
}();

// Copies an escape to where there is room for the whole of its buffer: a copy of a fixed size,
// which needs no call.
template <class Escape>
char* appendEscape(char* to, const Escape& escape) {
  std::memcpy(to, escape.bytes, sizeof escape.bytes);
  return to + escape.size;
}

// \uNNNN or \UNNNNNNNN: a character beyond ASCII that does not print.
FixedText<10> characterEscape(char32_t character) {
  struct Digits {
    FixedText<10> text;
    // Lets ascii::appendHex write into the text.
    Digits& operator+=(char digit) {
      text.append({&digit, 1});
      return *this;
    }
  } out;
  const bool small = character <= 0xFFFF;
  out.text.append(small ? "\\u" : "\\U");
  ascii::appendHex(out, static_cast<std::uint32_t>(character), small ? 4 : 8);
  return out.text;
}

// The bytes at the front of a text that stand as they are, and the character after them.
struct Run {
  std::size_t length;
  utf8::Rune stop;
};

Run plainRun(std::string_view text) {
  std::size_t length = 0;
  while (length < text.size()) {
    // ASCII is most of any text and decodes to itself; the category lookup is the costly part.
    const auto byte = static_cast<unsigned char>(text[length]);
    if (byte < 0x80) {
      if (!isPlainAscii(byte)) return {length, {byte, 1, true}};
      ++length;
      continue;
    }
    const utf8::Rune rune = utf8::decode(text.substr(length));
    if (!rune.valid || !isPrintable(rune.value)) return {length, rune};
    length += rune.length;
  }
  return {length, {0, 0, false}};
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

std::string_view takeQuotedPiece(std::string_view& text, QuoteBuffer& buffer) {
  // A run this long is handed on as it stands; a shorter one is copied with the escapes around it,
  // since a piece of its own costs more than the copy.
  constexpr std::size_t kLongRun = 32;
  char* next = buffer.bytes;
  const char* const end = buffer.bytes + sizeof buffer.bytes;
  while (!text.empty()) {
    // An escaped ASCII byte, the most common escape, needs no run to be looked for.
    if (const auto first = static_cast<unsigned char>(text.front());
        first < 0x80 && !isPlainAscii(first)) {
      if (end - next < 10) break;
      next = appendEscape(next, kByteEscapes[first]);
      text.remove_prefix(1);
      continue;
    }
    const Run run = plainRun(text);
    if (run.length >= kLongRun) {
      if (next != buffer.bytes) break;
      const std::string_view plain = text.substr(0, run.length);
      text.remove_prefix(run.length);
      return plain;
    }
    // Room for the run and the longest escape, \UNNNNNNNN.
    if (static_cast<std::size_t>(end - next) < run.length + 10) break;
    next = std::ranges::copy(text.substr(0, run.length), next).out;
    text.remove_prefix(run.length);
    if (text.empty()) break;
    const auto first = static_cast<unsigned char>(text.front());
    next = run.stop.valid && first >= 0x80 ? appendEscape(next, characterEscape(run.stop.value))
                                           : appendEscape(next, kByteEscapes[first]);
    text.remove_prefix(run.stop.length);
  }
  return {buffer.bytes, next};
}

std::size_t quotedSize(std::string_view text) {
  std::size_t size = 2;
  const auto add = [&size](std::size_t more) {
    size = more > SIZE_MAX - size ? SIZE_MAX : size + more;
  };
  while (!text.empty()) {
    if (const auto first = static_cast<unsigned char>(text.front());
        first < 0x80 && !isPlainAscii(first)) {
      add(kByteEscapes[first].size);
      text.remove_prefix(1);
      continue;
    }
    const Run run = plainRun(text);
    add(run.length);
    text.remove_prefix(run.length);
    if (text.empty()) break;
    const auto first = static_cast<unsigned char>(text.front());
    // \uNNNN or \UNNNNNNNN, as characterEscape makes them.
    const std::size_t wide = run.stop.value <= 0xFFFF ? 6 : 10;
    add(run.stop.valid && first >= 0x80 ? wide : kByteEscapes[first].size);
    text.remove_prefix(run.stop.length);
  }
  return size;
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
