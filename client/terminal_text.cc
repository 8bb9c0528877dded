#include "client/terminal_text.h"

namespace hwinfo_client {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kBell = '\x07';

// The length of the escape sequence at the start of `s` (which begins with
// ESC), the whole rest when it does not end.
size_t EscapeSequenceLength(std::string_view s) {
  if (s.size() < 2) return s.size();
  const char kind = s[1];
  if (kind == '[') {  // CSI: parameter and intermediate bytes, then a final byte
    for (size_t i = 2; i < s.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(s[i]);
      if (c >= 0x40 && c <= 0x7e) return i + 1;
    }
    return s.size();
  }
  if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_') {  // strings: to BEL or ESC '\'
    for (size_t i = 2; i < s.size(); ++i) {
      if (s[i] == kBell) return i + 1;
      if (s[i] == kEscape && i + 1 < s.size() && s[i + 1] == '\\') return i + 2;
    }
    return s.size();
  }
  // Any other: intermediate bytes (0x20-0x2f), then one final byte.
  size_t i = 1;
  while (i < s.size() && static_cast<unsigned char>(s[i]) >= 0x20 && static_cast<unsigned char>(s[i]) <= 0x2f) ++i;
  return i < s.size() ? i + 1 : s.size();
}

}  // namespace

std::string TerminalText(std::string_view wire, bool keep_line_breaks) {
  std::string text;
  text.reserve(wire.size());
  for (size_t i = 0; i < wire.size();) {
    const unsigned char c = static_cast<unsigned char>(wire[i]);
    if (c == kEscape) {
      i += EscapeSequenceLength(wire.substr(i));
    } else if (c == 0xc2 && i + 1 < wire.size() && static_cast<unsigned char>(wire[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(wire[i + 1]) <= 0x9f) {
      i += 2;  // a C1 control in UTF-8
    } else if (c < 0x20 || c == 0x7f) {
      if (keep_line_breaks && (c == '\n' || c == '\t')) text.push_back(static_cast<char>(c));
      ++i;
    } else {
      text.push_back(static_cast<char>(c));
      ++i;
    }
  }
  return text;
}

}  // namespace hwinfo_client
