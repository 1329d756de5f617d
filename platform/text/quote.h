#pragma once

// The quoted form of a text, as %#v prints it: double quotes around it, and an escape for every
// character that would not read as itself.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace platform::text {

// text double-quoted, with escapes for quotes, backslashes, control characters, invalid UTF-8
// (\xNN) and other non-printable characters (\uNNNN, \UNNNNNNNN).
std::string quote(std::string_view text);

// The size of quote(text), found without making it; SIZE_MAX if it is larger.
std::size_t quotedSize(std::string_view text);

// quote(text), made in the text's own memory and in `front`, the memory before it: the quoted form
// then reads from the start of `front` to the end of `text`, so front.size() must be the quoted
// size less text.size(). Allocates nothing.
void quoteInPlace(std::span<char> front, std::span<char> text);

// Where takeQuotedPiece writes escapes.
struct QuoteBuffer {
  char bytes[256];
};

// The next piece of text's quoted form, taking the bytes it stands for off the front of text,
// which must not be empty: a long run of text's own bytes that stand as they are, or escapes and
// the short runs between them, written into buffer.
std::string_view takeQuotedPiece(std::string_view& text, QuoteBuffer& buffer);

// Appends quote(text) to anything that takes a char and a std::string_view through +=, piece
// after piece, so that a large text is never copied whole first.
template <class Out>
void appendQuoted(Out& out, std::string_view text) {
  QuoteBuffer buffer;
  out += '"';
  while (!text.empty()) out += takeQuotedPiece(text, buffer);
  out += '"';
}

}  // namespace platform::text
