/*
 * Supplies the parts of JSON binding that do not depend on the target type: converting integer
 * literals, matching member keys to fields and wording type mismatches. Binder calls them while it
 * walks a document, and they keep no state of their own.
 */
#include "platform/json/binder.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/json/schema.h"
#include "platform/text/ascii.h"

namespace platform::json::detail {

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
    // A point or exponent ends the attempt here, so "1.0" and "1e3" are refused although their
    // values are whole.
    if (!text::ascii::isDigit(c)) {
      return std::nullopt;
    }
    const int digit = c - '0';
    if (negative) {
      // Tests before multiplying, as signed overflow is undefined. At -922337203685477580 a
      // further 8 gives exactly kMin and passes; for 9 the limit becomes -922337203685477579 and
      // the literal is refused.
      if (value < (kMin + digit) / 10) {
        return std::nullopt;
      }
      value = value * 10 - digit;
    } else {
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

std::size_t matchField(std::span<const std::string_view> keys, std::string_view key) {
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] == key) {
      return i;
    }
  }
  // Runs only after all keys failed to match exactly: with keys "ID" and "id", the key "id" must
  // give 1, not 0.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (text::ascii::equalsIgnoringCase(keys[i], key)) {
      return i;
    }
  }
  return keys.size();
}

// With root record A and field keys b and c the text names "field A.b.c"; an element of a list or
// map is called just "value", even below a field.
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

}  // namespace platform::json::detail
