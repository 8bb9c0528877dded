// The two hardware probes: the host's machine id and its CPU serial number.
//
// Each call opens, reads and closes its file anew; nothing is cached. Each
// prints its console lines (see server/console.h) and reports failure
// through the status beside the value; neither throws. Stateless and thread-safe.
#ifndef HWINFO_SERVER_HARDWARE_HARDWARE_H_
#define HWINFO_SERVER_HARDWARE_HARDWARE_H_

#include <string>
#include <string_view>

#include "base/status.h"

namespace hardware {

// A probe's value together with its status: ok when the probe succeeded;
// otherwise NOT_FOUND, PERMISSION_DENIED or UNAVAILABLE with "PATH: reason",
// the text of its console line, and an empty value.
struct ProbeResult {
  std::string value;
  base::Status status;
};

// The most GetMachineId reads: far above any real identifier (33 bytes),
// so that a huge file put in its place costs a bounded amount of memory.
inline constexpr size_t kMaxMachineIdBytes = 65536;

// Reads /etc/machine-id whole and returns its bytes unchanged, the trailing
// newline included. On failure: "open file error: ..." (missing, unreadable,
// or not a regular file) or "read file error: ..." (longer than
// kMaxMachineIdBytes), and an empty value.
ProbeResult GetMachineId();

// Returns the value of the last line of /proc/cpuinfo that contains "Serial"
// (see ScanSerialNumber). The status is an error only when the file cannot
// be opened or is not a regular file.
ProbeResult GetCpuSerialNumber();

// Longest line the scanner accepts, its end-of-line marker included.
inline constexpr size_t kMaxLineBytes = 65536;

// Scans the open file `fd` line by line for the CPU serial number: every line
// containing "Serial" (case-sensitive, anywhere) that has a colon sets the
// value to the text after its first colon, up to a second colon if any,
// trimmed of Unicode white space; a later line wins. A matching line without
// exactly one colon prints "Unexpected format". A read error or a line longer
// than kMaxLineBytes ends the scan with "read file error: ..." and keeps the
// value found so far. Does not close `fd`.
std::string ScanSerialNumber(int fd);

// Removes leading and trailing Unicode white space (ASCII blanks and
// controls \t \n \v \f \r, U+0085, U+00A0, and the Unicode space separators).
std::string_view TrimUnicodeSpace(std::string_view s);

}  // namespace hardware

#endif  // HWINFO_SERVER_HARDWARE_HARDWARE_H_
