#include "platform/format.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "platform/ascii.h"
#include "platform/utf8.h"

namespace platform {
namespace {

using ascii::appendHex;

std::optional<std::string_view> specialName(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  return std::nullopt;
}

// std::to_chars with a precision rounds the exact binary value, ties to even, and is independent
// of the locale. The largest double needs 309 integer digits.
std::string fixedPoint(double value, int decimals) {
  if (auto special = specialName(value)) return std::string(*special);
  char buffer[400];
  auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  return std::string(buffer, result.ptr);
}

// Takes the place of the output where only the length of what would be written is wanted.
struct ByteCount {
  std::size_t size = 0;

  ByteCount& operator+=(char) {
    ++size;
    return *this;
  }
  ByteCount& operator+=(std::string_view bytes) {
    size += bytes.size();
    return *this;
  }
};

// Letters, marks, numbers, punctuation, symbols and the ASCII blank; every other space, separator,
// format, surrogate, private-use or unassigned character would be invisible or ambiguous.
bool isPrintable(char32_t character) {
  // Every ASCII character from the blank to the tilde is one of those; the table lookup is by far
  // the largest cost of quoting a long text.
  if (character < 0x80) return character >= 0x20 && character < 0x7F;
  utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(character));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

template <class Sink>
void appendQuotedRune(Sink& out, char32_t character, std::string_view bytes) {
  switch (character) {
    case U'"':
      out += "\\\"";
      return;
    case U'\\':
      out += "\\\\";
      return;
    case U'\a':
      out += "\\a";
      return;
    case U'\b':
      out += "\\b";
      return;
    case U'\f':
      out += "\\f";
      return;
    case U'\n':
      out += "\\n";
      return;
    case U'\r':
      out += "\\r";
      return;
    case U'\t':
      out += "\\t";
      return;
    case U'\v':
      out += "\\v";
      return;
  }
  if (character < 0x20 || character == 0x7F) {
    out += "\\x";
    appendHex(out, character, 2);
  } else if (isPrintable(character)) {
    out += bytes;
  } else if (character <= 0xFFFF) {
    out += "\\u";
    appendHex(out, character, 4);
  } else {
    out += "\\U";
    appendHex(out, character, 8);
  }
}

enum class Verb { kValue, kSource, kInteger, kTwoDecimals };

struct VerbToken {
  Verb verb;
  std::size_t length;
};

// rest starts just after a percent sign.
std::optional<VerbToken> readVerb(std::string_view rest) {
  if (rest.starts_with("v")) return VerbToken{Verb::kValue, 1};
  if (rest.starts_with("#v")) return VerbToken{Verb::kSource, 2};
  if (rest.starts_with("d")) return VerbToken{Verb::kInteger, 1};
  if (rest.starts_with("0.2f")) return VerbToken{Verb::kTwoDecimals, 4};
  return std::nullopt;
}

// The letter that names a verb in the fault markers.
char verbLetter(Verb verb) {
  switch (verb) {
    case Verb::kInteger:
      return 'd';
    case Verb::kTwoDecimals:
      return 'f';
    default:
      return 'v';
  }
}

// The operands are written straight into an output that is allocated once: a quoted network
// document can be as large as the body it came in, and every temporary copy of it, or every copy
// made while the output grows, adds that much to the peak memory.
template <class Sink>
void appendQuoted(Sink& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    // ASCII is most of any text and decodes to itself.
    const auto first = static_cast<unsigned char>(text.front());
    if (first < 0x80) {
      appendQuotedRune(out, first, text.substr(0, 1));
      text.remove_prefix(1);
      continue;
    }
    utf8::Rune rune = utf8::decode(text);
    if (rune.valid) {
      appendQuotedRune(out, rune.value, text.substr(0, rune.length));
    } else {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
    }
    text.remove_prefix(rune.length);
  }
  out += '"';
}

void appendPlain(std::string& out, const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      out += arg.text();
      return;
    case FormatArg::Kind::kInteger:
      out += std::to_string(arg.integer());
      return;
    case FormatArg::Kind::kFloat:
      out += formatFloat(arg.floating());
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

void appendSource(std::string& out, const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      appendQuoted(out, arg.text());
      return;
    case FormatArg::Kind::kRecord: {
      out += arg.record().typeName;
      out += '{';
      const char* separator = "";
      for (const auto& [name, value] : arg.record().fields) {
        out += separator;
        out += name;
        out += ':';
        appendQuoted(out, value);
        separator = ", ";
      }
      out += '}';
      return;
    }
    default:
      appendPlain(out, arg);
  }
}

std::string_view kindName(const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      return "string";
    case FormatArg::Kind::kInteger:
      return "int";
    case FormatArg::Kind::kFloat:
      return "float64";
    case FormatArg::Kind::kRecord:
      return arg.record().typeName;
  }
  return {};
}

// At least what an operand adds to the output under any verb, fault markers included, for all but
// the largest numbers.
std::size_t sizeHint(const FormatArg& arg) {
  constexpr std::size_t kMarkerAndNumber = 48;
  ByteCount count;
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      appendQuoted(count, arg.text());
      break;
    case FormatArg::Kind::kRecord:
      count += arg.record().typeName;
      for (const auto& [name, value] : arg.record().fields) {
        count += name;
        appendQuoted(count, value);
        count += ":, ";
      }
      break;
    default:
      break;
  }
  return count.size + kMarkerAndNumber;
}

// "string=abc": how an operand shows inside a fault marker.
void appendDescription(std::string& out, const FormatArg& arg) {
  out += kindName(arg);
  out += '=';
  appendPlain(out, arg);
}

void appendOperand(std::string& out, Verb verb, const FormatArg& arg) {
  using Kind = FormatArg::Kind;
  switch (verb) {
    case Verb::kValue:
      appendPlain(out, arg);
      return;
    case Verb::kSource:
      appendSource(out, arg);
      return;
    case Verb::kInteger:
      if (arg.kind() == Kind::kInteger) {
        out += std::to_string(arg.integer());
        return;
      }
      break;
    case Verb::kTwoDecimals:
      if (arg.kind() == Kind::kFloat) {
        out += fixedPoint(arg.floating(), 2);
        return;
      }
      break;
  }
  out += "%!";
  out += verbLetter(verb);
  out += '(';
  appendDescription(out, arg);
  out += ')';
}

}  // namespace

std::string formatArgs(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::size_t size = pattern.size();
  for (const FormatArg& arg : args) size += sizeHint(arg);
  std::string out;
  out.reserve(size);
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
    auto token = readVerb(rest);
    if (!token) {
      // Not a verb this formatter knows: the percent sign is an ordinary byte.
      out += '%';
      pos = percent + 1;
      continue;
    }
    if (next == args.end()) {
      out += "%!";
      out += verbLetter(token->verb);
      out += "(MISSING)";
    } else {
      appendOperand(out, token->verb, *next++);
    }
    pos = percent + 1 + token->length;
  }
  if (next != args.end()) {
    out += "%!(EXTRA ";
    for (const char* separator = ""; next != args.end(); ++next, separator = ", ") {
      out += separator;
      appendDescription(out, *next);
    }
    out += ")";
  }
  return out;
}

std::string quote(std::string_view text) {
  std::string out;
  appendQuoted(out, text);
  return out;
}

std::string formatFloat(double value) {
  if (auto special = specialName(value)) return std::string(*special);
  // Without a precision, std::to_chars gives the shortest digits that read back to the same value,
  // and its scientific form already has the shape wanted here: 5e-05, 1.5e+300.
  char buffer[32];
  auto scientific =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view text(buffer, scientific.ptr);
  int exponent = 0;
  std::string_view exponentText = text.substr(text.find('e') + 1);
  if (exponentText.starts_with('+')) exponentText.remove_prefix(1);
  std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
  if (exponent < -4 || exponent >= 6) return std::string(text);

  auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, fixed.ptr);
}

std::string fixedSixDecimals(double value) { return fixedPoint(value, 6); }

}  // namespace platform
