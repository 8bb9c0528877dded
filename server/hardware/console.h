// Console lines on standard output.
//
// A caller never waits for standard output: a line is queued whole and a
// writer thread of the console's own writes the queued lines in order, each
// line whole (a batch of whole lines per write). When standard output stalls
// (a pipe whose reader stopped reading) lines queue up to kMaxQueuedBytes;
// lines beyond that are dropped and counted, and the queued ones arrive once
// the reader resumes. A write that fails (standard output closed or broken)
// drops its lines and never stops the process.
// Thread-safe.
#ifndef HWINFO_SERVER_HARDWARE_CONSOLE_H_
#define HWINFO_SERVER_HARDWARE_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace hardware {

// Queues `text` followed by a newline.
void WriteConsoleLine(std::string_view text);

// Queues `label`, one blank, `detail` and a newline ("open file error: ...").
void WriteConsoleLine(std::string_view label, std::string_view detail);

// Waits until every line queued so far has been written (or dropped).
void FlushConsole();

// Lines dropped because the queue was full, since the process started.
uint64_t DroppedConsoleLines();

// The most the queue holds while standard output does not take it.
inline constexpr size_t kMaxQueuedBytes = 1 << 20;

}  // namespace hardware

#endif  // HWINFO_SERVER_HARDWARE_CONSOLE_H_
