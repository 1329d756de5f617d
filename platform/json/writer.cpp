/*
 * Appends JSON string and integer tokens to the end of the caller's buffer, leaving what it
 * already holds. Strings are consumed from the front, ASCII bytes singly and other text one
 * decoded rune at a time.
 */
#include "platform/json/writer.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/text/ascii.h"
#include "platform/text/fixed_text.h"
#include "platform/text/utf8.h"

namespace platform::json {
namespace {

void writeUnicodeEscape(std::string& out, char32_t character) {
  out += "\\u";
  text::ascii::appendHex(out, character, 4);
}

}  // namespace

void writeString(std::string& out, std::string_view text) {
  out += '"';
  while (!text.empty()) {
    // Where char is signed, bytes from 0x80 up would otherwise be negative and pass as ASCII.
    const auto byte = static_cast<unsigned char>(text.front());
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '<':
        case '>':
        case '&':
          writeUnicodeEscape(out, byte);
          break;
        default:
          if (byte < 0x20) {
            writeUnicodeEscape(out, byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      text.remove_prefix(1);
      continue;
    }
    const text::utf8::Rune rune = text::utf8::decode(text);
    if (!rune.valid) {
      writeUnicodeEscape(out, text::utf8::kReplacement);
    } else if (rune.value == 0x2028 || rune.value == 0x2029) {
      writeUnicodeEscape(out, rune.value);
    } else {
      out.append(text.substr(0, rune.length));
    }
    // The length must be nonzero even for an invalid rune, or the loop would never end.
    text.remove_prefix(rune.length);
  }
  out += '"';
}

// The temporary that decimal returns lives until the append is done, so the view stays valid.
void writeInteger(std::string& out, std::int64_t value) { out += text::decimal(value).view(); }

}  // namespace platform::json
