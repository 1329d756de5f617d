#pragma once

// The JSON reader's entry points. The scanner checks every byte of the first value; the cursor and
// the binder behind it read only a value that the scanner has checked.

#include <cstddef>
#include <expected>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/json/binder.h"
#include "platform/json/cursor.h"
#include "platform/json/scanner.h"

namespace platform::json {

// Checks the syntax of the first JSON value in input, after any leading JSON whitespace, and
// returns the offset just past its end. Bytes after that value are never looked at. Fails with
// "EOF" when there is no value at all, "unexpected EOF" when input stops inside it, or an
// "invalid character ..." text naming the offending byte and what was expected there.
[[nodiscard]] inline std::expected<std::size_t, Error> scanFirstValue(std::string_view input) {
  auto value = detail::Scanner::firstValue(input);
  if (!value) return std::unexpected(std::move(value.error()));
  return value->text().size();
}

// Binds the first JSON value of input into target (schema.h describes the member types).
// The value's syntax is checked in full before anything is stored. JSON null gives its target
// the zero value (empty text, 0, an absent list, a record of zero values), also where it repeats
// a key that an earlier member had filled; a value of a kind that its target cannot hold ends
// decoding with a type-mismatch error, even where the rest of the document would have bound.
template <class T>
[[nodiscard]] std::expected<void, Error> decode(std::string_view input, T& target) {
  auto value = detail::Scanner::firstValue(input);
  if (!value) return std::unexpected(std::move(value.error()));
  detail::Cursor cursor(*value);
  return detail::Binder(cursor).value(target);
}

}  // namespace platform::json
