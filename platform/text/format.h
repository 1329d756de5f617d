#pragma once

// The format verbs. Each pattern is checked against the kinds of its operands when it is compiled;
// a text can be counted without being made, and handed on in pieces.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/error.h"

namespace platform::text {

// The %#v form of a record: its package-qualified type name and its text fields in declaration
// order, e.g. geo.Place{Name:"Berlin", Zone:"Europe/Berlin"}.
struct RecordText {
  std::string_view typeName;
  std::span<const std::pair<std::string_view, std::string_view>> fields;
};

// A character type: its values are characters, not numbers.
template <class T>
concept Character = std::same_as<T, char> || std::same_as<T, wchar_t> || std::same_as<T, char8_t> ||
    std::same_as<T, char16_t> || std::same_as<T, char32_t>;

// An integer type whose every value is also a signed 64-bit value.
template <class T>
concept Int64Range = std::integral<T> && !std::same_as<T, bool> && !Character<T> &&
                     (std::numeric_limits<T>::max() <= std::numeric_limits<std::int64_t>::max());

// One operand of format(): a text, an error, a signed integer, a 64-bit float or a record.
// It refers to a text, error or record without copying it, so one made of a temporary does not
// compile. Neither does a char ('x' would print 120) or an integer beyond the signed 64-bit range
// (it would print negative): convert such a value where it is passed.
class FormatArg {
 public:
  enum class Kind { kText, kInteger, kFloat, kRecord };

  FormatArg(std::string_view text) : kind_(Kind::kText), text_(text) {}
  FormatArg(const std::string& text) : kind_(Kind::kText), text_(text) {}
  FormatArg(const char* text) : kind_(Kind::kText), text_(text) {}
  FormatArg(const Error& error) : kind_(Kind::kText), text_(error.message) {}
  template <Int64Range I>
  FormatArg(I value) : kind_(Kind::kInteger), integer_(static_cast<std::int64_t>(value)) {}
  // Deleted rather than left out, so that these never convert to double instead.
  template <Character C>
  FormatArg(C) = delete;
  template <std::unsigned_integral U>
  requires(!Int64Range<U> && !Character<U> && !std::same_as<U, bool>) FormatArg(U)
  = delete;
  FormatArg(double value) : kind_(Kind::kFloat), float_(value) {}
  FormatArg(const RecordText& record) : kind_(Kind::kRecord), record_(&record) {}
  FormatArg(std::string&&) = delete;
  FormatArg(Error&&) = delete;
  FormatArg(RecordText&&) = delete;

  Kind kind() const { return kind_; }
  std::string_view text() const { return text_; }
  std::int64_t integer() const { return integer_; }
  double floating() const { return float_; }
  const RecordText& record() const { return *record_; }

 private:
  Kind kind_;
  std::string_view text_;
  std::int64_t integer_ = 0;
  double float_ = 0;
  const RecordText* record_ = nullptr;
};

// The verbs of a format text: %v, %#v, %d and %0.2f.
enum class FormatVerb { kValue, kSource, kInteger, kTwoDecimals };

struct FormatVerbToken {
  FormatVerb verb;
  std::size_t length;
};

// The verb that rest, just after a percent sign, starts with; none when the percent sign is an
// ordinary byte.
constexpr std::optional<FormatVerbToken> readFormatVerb(std::string_view rest) {
  if (rest.starts_with("v")) return FormatVerbToken{FormatVerb::kValue, 1};
  if (rest.starts_with("#v")) return FormatVerbToken{FormatVerb::kSource, 2};
  if (rest.starts_with("d")) return FormatVerbToken{FormatVerb::kInteger, 1};
  if (rest.starts_with("0.2f")) return FormatVerbToken{FormatVerb::kTwoDecimals, 4};
  return std::nullopt;
}

// A verb of a pattern: which one, where it starts and where the text after it starts.
struct FoundFormatVerb {
  FormatVerb verb;
  std::size_t start;
  std::size_t end;
};

// The first verb of pattern from pos on; %% is a percent sign, and a percent sign that starts no
// verb an ordinary byte.
constexpr std::optional<FoundFormatVerb> findFormatVerb(std::string_view pattern,
                                                        std::size_t pos = 0) {
  for (pos = pattern.find('%', pos); pos != std::string_view::npos; pos = pattern.find('%', pos)) {
    const std::string_view rest = pattern.substr(pos + 1);
    if (rest.starts_with('%')) {
      pos += 2;
    } else if (const auto token = readFormatVerb(rest)) {
      return FoundFormatVerb{token->verb, pos, pos + 1 + token->length};
    } else {
      ++pos;
    }
  }
  return std::nullopt;
}

// %v and %#v take any operand, %d only an integer and %0.2f only a float.
constexpr bool verbTakes(FormatVerb verb, FormatArg::Kind kind) {
  switch (verb) {
    case FormatVerb::kInteger:
      return kind == FormatArg::Kind::kInteger;
    case FormatVerb::kTwoDecimals:
      return kind == FormatArg::Kind::kFloat;
    default:
      return true;
  }
}

// The kind of operand that FormatArg makes of a T.
template <class T>
consteval FormatArg::Kind formatKind() {
  using U = std::remove_cvref_t<T>;
  if constexpr (Int64Range<U>) {
    return FormatArg::Kind::kInteger;
  } else if constexpr (std::is_arithmetic_v<U>) {
    return FormatArg::Kind::kFloat;
  } else if constexpr (std::same_as<U, RecordText>) {
    return FormatArg::Kind::kRecord;
  } else {
    return FormatArg::Kind::kText;
  }
}

// Never defined: a pattern that reaches it fails to compile, and the compiler names it.
void formatPatternDoesNotFitItsOperands();

// A format text whose verbs fit operands of the given kinds, one verb per operand in order; it
// is checked when the code is compiled, so it can only be made of a constant text.
template <FormatArg::Kind... Kinds>
class FormatPattern {
 public:
  template <class S>
  requires std::convertible_to<const S&, std::string_view>
  consteval FormatPattern(const S& text) : text_(text) {
    if (!fits(text_)) formatPatternDoesNotFitItsOperands();
  }

  static constexpr bool fits(std::string_view pattern) {
    constexpr std::array<FormatArg::Kind, sizeof...(Kinds)> kinds{Kinds...};
    std::size_t next = 0;
    for (auto found = findFormatVerb(pattern); found; found = findFormatVerb(pattern, found->end)) {
      if (next == kinds.size() || !verbTakes(found->verb, kinds[next])) return false;
      ++next;
    }
    return next == kinds.size();
  }

  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

// The pattern for operands of the types Args.
template <class... Args>
using PatternFor = FormatPattern<formatKind<Args>()...>;

// Fills a format text the way the console texts are written: %v, %#v, %d and %0.2f, each taking
// the next operand in order; every other byte is copied unchanged, and %% is one percent sign.
// The pattern must fit its operands, as PatternFor makes sure where format() is called; one that
// does not is a fault of the program, and the formatter aborts on it.
std::string formatArgs(std::string_view pattern, std::initializer_list<FormatArg> args);

template <class... Args>
requires(std::constructible_from<FormatArg, const Args&>&&...) std::string
    format(PatternFor<Args...> pattern, const Args&... args) {
  return formatArgs(pattern.text(), {FormatArg(args)...});
}

// Where formatArgsTo hands its output, piece after piece.
class FormatOutput {
 public:
  virtual void write(std::string_view bytes) = 0;

 protected:
  ~FormatOutput() = default;
};

// The text of formatArgs, handed to out in pieces as it is made instead of built in memory: a
// quoted operand can be four times as large as the operand itself. Allocates nothing and throws
// nothing of its own. Small pieces are gathered into pieces of up to 4 KiB; a larger one (a %v
// operand, a part of the pattern, a run of quoted text without escapes) comes whole.
void formatArgsTo(FormatOutput& out, std::string_view pattern,
                  std::initializer_list<FormatArg> args);
void formatArgsTo(FormatOutput& out, std::string_view pattern, std::span<const FormatArg> args);

// The length of the text of formatArgs, found without making it; SIZE_MAX if it is longer.
// Allocates nothing.
std::size_t formattedSize(std::string_view pattern, std::initializer_list<FormatArg> args);
std::size_t formattedSize(std::string_view pattern, std::span<const FormatArg> args);

// %v of a 64-bit float: the shortest digits that read back to the same value; exponent form when
// the decimal exponent is below -4 or at least 6 (5e-05, 1e+06); NaN, +Inf, -Inf.
std::string formatFloat(double value);

// Fixed point with exactly six decimals, correctly rounded (ties to even), never exponent form;
// "-" for negative values including negative zero; NaN, +Inf, -Inf for the special values.
std::string fixedSixDecimals(double value);

}  // namespace platform::text
