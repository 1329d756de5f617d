#include "platform/format.h"

#include <utf8proc.h>

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>

#include "platform/utf8.h"

namespace platform {
namespace {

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

void appendHex(std::string& out, std::uint32_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
    out += kDigits[(value >> shift) & 0xF];
  }
}

// Letters, marks, numbers, punctuation, symbols and the ASCII blank; every other space, separator,
// format, surrogate, private-use or unassigned character would be invisible or ambiguous.
bool isPrintable(char32_t character) {
  if (character == U' ') return true;
  utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(character));
  return category >= UTF8PROC_CATEGORY_LU && category <= UTF8PROC_CATEGORY_SO;
}

void appendQuotedRune(std::string& out, char32_t character, std::string_view bytes) {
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

std::string plainText(const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      return std::string(arg.text());
    case FormatArg::Kind::kInteger:
      return std::to_string(arg.integer());
    case FormatArg::Kind::kFloat:
      return formatFloat(arg.floating());
    case FormatArg::Kind::kRecord: {
      std::string out = "{";
      const char* separator = "";
      for (const auto& [name, value] : arg.record().fields) {
        out += separator;
        out += value;
        separator = " ";
      }
      return out + "}";
    }
  }
  return {};
}

std::string sourceText(const FormatArg& arg) {
  switch (arg.kind()) {
    case FormatArg::Kind::kText:
      return quote(arg.text());
    case FormatArg::Kind::kRecord: {
      std::string out(arg.record().typeName);
      out += '{';
      const char* separator = "";
      for (const auto& [name, value] : arg.record().fields) {
        out += separator;
        out += name;
        out += ':';
        out += quote(value);
        separator = ", ";
      }
      return out + "}";
    }
    default:
      return plainText(arg);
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

// "string=abc": how an operand shows inside a fault marker.
std::string describe(const FormatArg& arg) {
  return std::string(kindName(arg)) + "=" + plainText(arg);
}

void appendOperand(std::string& out, Verb verb, const FormatArg& arg) {
  using Kind = FormatArg::Kind;
  switch (verb) {
    case Verb::kValue:
      out += plainText(arg);
      return;
    case Verb::kSource:
      out += sourceText(arg);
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
  out += "(" + describe(arg) + ")";
}

}  // namespace

std::string formatArgs(std::string_view pattern, std::initializer_list<FormatArg> args) {
  std::string out;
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
      out += describe(*next);
    }
    out += ")";
  }
  return out;
}

std::string quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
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
