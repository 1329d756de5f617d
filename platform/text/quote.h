#pragma once

// The quoted form of a text, as %#v prints it: double quotes around it, and an escape for every
// character that would not read as itself.

#include <span>
#include <string>
#include <string_view>

#include "platform/text/fixed_text.h"

namespace platform::text {

// text double-quoted, with escapes for quotes, backslashes, control characters, invalid UTF-8
// (\xNN) and other non-printable characters (\uNNNN, \UNNNNNNNN).
std::string quote(std::string_view text);

// quote(text), made in the text's own memory and in `front`, the memory before it: the quoted form
// then reads from the start of `front` to the end of `text`, so front.size() must be the quoted
// size less text.size(). Allocates nothing.
void quoteInPlace(std::span<char> front, std::span<char> text);

// One piece of a quoted text: a run of the text's bytes that stand as they are, or one escape.
struct QuotedPiece {
  std::string_view plain;
  FixedText<10> escape;

  std::string_view bytes() const { return plain.empty() ? escape.view() : plain; }
};

// The next piece of text's quoted form; takes the bytes it stands for off the front of text,
// which must not be empty.
QuotedPiece takeQuotedPiece(std::string_view& text);

// Appends quote(text) to anything that takes a char and a std::string_view through +=, piece
// after piece, so that a large text is never copied whole first.
template <class Out>
void appendQuoted(Out& out, std::string_view text) {
  out += '"';
  while (!text.empty()) out += takeQuotedPiece(text).bytes();
  out += '"';
}

}  // namespace platform::text
