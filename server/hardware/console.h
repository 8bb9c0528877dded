// Console lines on standard output.
//
// Every line goes out whole in a single write(2), so lines written by
// concurrent callers may come in any order but never interleave within a
// line. A write that fails (standard output closed, or a pipe whose reader has
// gone) is dropped: the console must never stop the service.
// Thread-safe.
#ifndef HWINFO_SERVER_HARDWARE_CONSOLE_H_
#define HWINFO_SERVER_HARDWARE_CONSOLE_H_

#include <string_view>

namespace hardware {

// Writes `text` followed by a newline.
void WriteConsoleLine(std::string_view text);

// Writes `label`, one blank, `detail` and a newline ("open file error: ...").
void WriteConsoleLine(std::string_view label, std::string_view detail);

}  // namespace hardware

#endif  // HWINFO_SERVER_HARDWARE_CONSOLE_H_
