// Percent-encoding ("%XX" for a byte), as grpc-message carries text and as
// URL query strings carry keys and values. Pure functions; thread-safe.
#ifndef HWINFO_BASE_PERCENT_ENCODING_H_
#define HWINFO_BASE_PERCENT_ENCODING_H_

#include <optional>
#include <string>
#include <string_view>

namespace base {

// The value of the hex digit `c` (either case), or -1.
int HexDigitValue(char c);

// Encodes every byte outside printable ASCII (0x20 to 0x7E), and '%'
// itself, as "%XX" with capital hex digits: the form grpc-message requires.
std::string PercentEncode(std::string_view text);

// What PercentDecode does with a '%' not followed by two hex digits.
enum class MalformedEscape {
  kKeep,  // keep it as it stands: a received grpc-message is never dropped
  kFail,  // the whole text is malformed: a query string is refused
};

// Decodes "%XX" escapes; with `plus_is_space`, '+' is a space (form
// encoding). Empty only when `malformed` is kFail and an escape is broken.
std::optional<std::string> PercentDecode(std::string_view text, MalformedEscape malformed, bool plus_is_space = false);

}  // namespace base

#endif  // HWINFO_BASE_PERCENT_ENCODING_H_
