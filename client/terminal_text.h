// TerminalText: what hwinfo prints of the bytes that came from the wire (a
// reply's message, an error status's message), made safe for a terminal.
//
// A service, or whatever answers on its port, must not be able to drive the
// user's terminal: ESC-introduced sequences (CSI up to its final byte;
// OSC, DCS, SOS, PM and APC up to BEL or the string terminator; any other
// ESC with its intermediate bytes and final byte), the other C0 controls, DEL and the C1
// controls (U+0080 to U+009F as UTF-8) are dropped. Printable ASCII and
// every other byte (UTF-8 text) pass unchanged; so do newline and tab when
// `keep_line_breaks` (a reply's message, whose machine id ends with a
// newline), never in a one-line error message. Stateless; thread-safe.
#ifndef HWINFO_CLIENT_TERMINAL_TEXT_H_
#define HWINFO_CLIENT_TERMINAL_TEXT_H_

#include <string>
#include <string_view>

namespace hwinfo_client {

std::string TerminalText(std::string_view wire, bool keep_line_breaks);

}  // namespace hwinfo_client

#endif  // HWINFO_CLIENT_TERMINAL_TEXT_H_
