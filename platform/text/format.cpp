#include "platform/text/format.h"

#include <charconv>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/text/fixed_text.h"
#include "platform/text/quote.h"

namespace platform::text {
namespace {

std::optional<std::string_view> specialName(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return std::nullopt;
}

// std::to_chars with a precision rounds the exact binary value, ties to even, and is independent
// of the locale. The largest double needs 309 integer digits.
FixedText<400> fixedPoint(double value, int decimals) {
  FixedText<400> text;
  if (auto special = specialName(value)) return text.append(*special);
  auto result =
      std::to_chars(text.bytes, text.bytes + 400, value, std::chars_format::fixed, decimals);
  text.size = static_cast<std::size_t>(result.ptr - text.bytes);
  return text;
}

FixedText<32> shortestFloat(double value) {
  FixedText<32> text;
  if (auto special = specialName(value)) return text.append(*special);
  // Without a precision, std::to_chars gives the shortest digits that read back to the same value,
  // and its scientific form already has the shape wanted here: 5e-05, 1.5e+300.
  char* const end = text.bytes + 32;
  auto scientific = std::to_chars(text.bytes, end, value, std::chars_format::scientific);
  const std::string_view written(text.bytes, scientific.ptr);
  int exponent = 0;
  std::string_view exponentText = written.substr(written.find('e') + 1);
  if (exponentText.starts_with('+')) exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  if (exponent >= -4 && exponent < 6) {
    scientific = std::to_chars(text.bytes, end, value, std::chars_format::fixed);
  }
  text.size = static_cast<std::size_t>(scientific.ptr - text.bytes);
  return text;
}

// Takes the place of the output where only the length of what would be written is wanted. Stops
// at SIZE_MAX, which a quoted text of a quarter of the address space can reach.
struct ByteCount {
  std::size_t size = 0;

  ByteCount& operator+=(char) {
    if (size != SIZE_MAX) ++size;
    return *this;
  }
  ByteCount& operator+=(std::string_view bytes) {
    add(bytes.size());
    return *this;
  }
  void add(std::size_t more) { size = more > SIZE_MAX - size ? SIZE_MAX : size + more; }
};

// The quoted form of text; for a count only its size, which needs no escape to be made.
template <class Sink>
void appendQuotedText(Sink& out, std::string_view text) {
  if constexpr (std::same_as<Sink, ByteCount>) {
    out.add(quotedSize(text));
  } else {
    appendQuoted(out, text);
  }
}

template <class Sink>
void appendPlain(Sink& out, const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      out += arg.text();
      return;
    case FormatArg::Kind::kInteger:
      out += decimal(arg.integer()).view();
      return;
    case FormatArg::Kind::kFloat:
      out += shortestFloat(arg.floating()).view();
      return;
    case FormatArg::Kind::kRecord: {
      out += '{';
      const char* separator = "";
      for (const auto& [name, value] : arg.record().fields) {
        out += separator;
        out += value;
        separator = " ";
      }
      out += '}';
      return;
    }
  }
}

template <class Sink>
void appendSource(Sink& out, const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      appendQuotedText(out, arg.text());
      return;
    case FormatArg::Kind::kRecord: {
      out += arg.record().typeName;
      out += '{';
      const char* separator = "";
      for (const auto& [name, value] : arg.record().fields) {
        out += separator;
        out += name;
        out += ':';
        appendQuotedText(out, value);
        separator = ", ";
      }
      out += '}';
      return;
    }
    default:
      appendPlain(out, arg);
  }
}

template <class Sink>
void appendOperand(Sink& out, FormatVerb verb, const FormatArg& arg) {
  switch (verb) {
    case FormatVerb::kValue:
      appendPlain(out, arg);
      return;
    case FormatVerb::kSource:
      appendSource(out, arg);
      return;
    case FormatVerb::kInteger:
      out += decimal(arg.integer()).view();
      return;
    case FormatVerb::kTwoDecimals:
      out += fixedPoint(arg.floating(), 2).view();
      return;
  }
}

template <class Sink>
void formatInto(Sink& out, std::string_view pattern, std::span<const FormatArg> args) {
  auto next = args.begin();
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    std::size_t percent = pattern.find('%', pos);
    if (percent == std::string_view::npos) {
      out += pattern.substr(pos);
      break;
    }
    out += pattern.substr(pos, percent - pos);
    std::string_view rest = pattern.substr(percent + 1);
    if (rest.starts_with('%')) {
      out += '%';
      pos = percent + 2;
      continue;
    }
    auto token = readFormatVerb(rest);
    if (!token) {
      // Not a verb this formatter knows: the percent sign is an ordinary byte.
      out += '%';
      pos = percent + 1;
      continue;
    }
    // The callers' patterns are checked against their operands when they are compiled; only a
    // list of operands made by hand can get here without a fitting one.
    if (next == args.end() || !verbTakes(token->verb, next->kind())) std::abort();
    appendOperand(out, token->verb, *next++);
    pos = percent + 1 + token->length;
  }
  if (next != args.end()) std::abort();
}

// Gathers the small pieces of formatArgsTo into batches for the output.
class Batches {
 public:
  explicit Batches(FormatOutput& out) : out_(out) {}

  Batches& operator+=(char byte) {
    if (used_ == sizeof buffer_) flush();
    buffer_[used_++] = byte;
    return *this;
  }
  Batches& operator+=(std::string_view bytes) {
    if (bytes.size() > sizeof buffer_ - used_) {
      flush();
      if (bytes.size() >= sizeof buffer_) {
        out_.write(bytes);
        return *this;
      }
    }
    bytes.copy(buffer_ + used_, bytes.size());
    used_ += bytes.size();
    return *this;
  }
  void flush() {
    if (used_ > 0) out_.write(std::string_view(buffer_, used_));
    used_ = 0;
  }

 private:
  FormatOutput& out_;
  char buffer_[4096];
  std::size_t used_ = 0;
};

std::span<const FormatArg> spanOf(std::initializer_list<FormatArg> args) {
  return {args.begin(), args.size()};
}

}  // namespace

std::string formatArgs(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string out;
  formatInto(out, pattern, spanOf(args));
  return out;
}

void formatArgsTo(FormatOutput& out, std::string_view pattern, std::span<const FormatArg> args) {
  Batches batches(out);
  formatInto(batches, pattern, args);
  batches.flush();
}

void formatArgsTo(FormatOutput& out, std::string_view pattern,
                  std::initializer_list<FormatArg> args) {
  formatArgsTo(out, pattern, spanOf(args));
}

std::size_t formattedSize(std::string_view pattern, std::span<const FormatArg> args) {
  ByteCount count;
  formatInto(count, pattern, args);
  return count.size;
}

std::size_t formattedSize(std::string_view pattern, std::initializer_list<FormatArg> args) {
  return formattedSize(pattern, spanOf(args));
}

std::string formatFloat(double value) { return std::string(shortestFloat(value).view()); }

std::string fixedSixDecimals(double value) { return std::string(fixedPoint(value, 6).view()); }

}  // namespace platform::text
